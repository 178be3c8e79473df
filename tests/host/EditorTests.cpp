// The plug-in's window as a VST3 host meets it: through JUCE's hosting, and through the
// module's edit controller, whose IPlugView tells the host the window's size and that
// it cannot be resized. Only HostWindow opens a native window; it needs an X display
// (run it under xvfb-run) and skips without one.
#include "HostRig.h"
#include "MessageLoop.h"
#include "Vst3Module.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>

namespace
{
using namespace Steinberg;

TEST (HostedEditor, JuceHostingReportsThatThePluginHasAWindow)
{
    auto instance = plumora::test::loadPlumora();
    ASSERT_NE (instance, nullptr);

    // JUCE's hosting answers this by asking the module's controller for its view.
    EXPECT_TRUE (instance->hasEditor());
    EXPECT_TRUE (instance->hasEditor()) << "a second view could not be made after the first was released";
}

// The built module loaded with dlopen, a component and its edit controller created from
// its factory and connected to each other, as a VST3 host sets up a plug-in.
class ModuleController : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (module.handle, nullptr) << dlerror();
        ASSERT_TRUE (module.entered);
        ASSERT_NE (module.factory, nullptr);

        plugin = std::make_unique<plumora::test::Plugin> (*module.factory);
        ASSERT_NE (plugin->component, nullptr);
        ASSERT_NE (plugin->controller, nullptr);
        ASSERT_TRUE (plugin->connected);
        controller = plugin->controller;
    }

    void TearDown() override { plugin.reset(); }

    IPlugView* createEditorView() { return controller->createView (Vst::ViewType::kEditor); }

    plumora::test::Module module;
    std::unique_ptr<plumora::test::Plugin> plugin;
    Vst::IEditController* controller = nullptr;
};

TEST_F (ModuleController, EditorViewIs507By380AndCannotBeResized)
{
    auto* view = createEditorView();
    ASSERT_NE (view, nullptr);

    ViewRect size {};
    ASSERT_EQ (view->getSize (&size), kResultTrue);
    EXPECT_EQ (size.getWidth(), 507);
    EXPECT_EQ (size.getHeight(), 380);
    EXPECT_EQ (view->canResize(), kResultFalse);

    // A host that tries another size anyway is told the window's own.
    ViewRect wanted { 0, 0, 800, 600 };
    ASSERT_EQ (view->checkSizeConstraint (&wanted), kResultTrue);
    EXPECT_EQ (wanted.getWidth(), 507);
    EXPECT_EQ (wanted.getHeight(), 380);

    EXPECT_EQ (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ (view->isPlatformTypeSupported (kPlatformTypeHWND), kResultFalse);

    view->release();
}

TEST_F (ModuleController, OffersOnlyTheEditorViewAndOneAtATime)
{
    EXPECT_EQ (controller->createView ("some other view"), nullptr);
    EXPECT_EQ (controller->createView (nullptr), nullptr);

    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE (round);
        auto* view = createEditorView();
        ASSERT_NE (view, nullptr);
        EXPECT_EQ (createEditorView(), nullptr) << "a second window while the first is open";

        ViewRect size {};
        EXPECT_EQ (view->getSize (&size), kResultTrue);
        EXPECT_EQ (size.getWidth(), 507);
        view->release();
    }
}

//==============================================================================
// Xlib's default error handler ends the process, and a bare X server with no window
// manager answers some of JUCE's embedding requests with errors that do no harm. The
// handler is set in the libX11 both JUCE copies (the host's and the module's) load.
bool makeXErrorsNonFatal()
{
    auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (x11 == nullptr)
        return false;

    using ErrorHandler = int (*) (void*, void*);
    auto initThreads = reinterpret_cast<int (*)()> (dlsym (x11, "XInitThreads"));
    auto setErrorHandler = reinterpret_cast<ErrorHandler (*) (ErrorHandler)> (dlsym (x11, "XSetErrorHandler"));
    if (initThreads == nullptr || setErrorHandler == nullptr)
        return false;

    initThreads();
    setErrorHandler ([] (void*, void*) { return 0; });
    return true;
}

TEST (HostWindow, OpensAtItsOwnSizeAndClosesCleanly)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display; run under xvfb-run to open the window";

    ASSERT_TRUE (makeXErrorsNonFatal());

    auto instance = plumora::test::loadPlumora();
    ASSERT_NE (instance, nullptr);

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        std::unique_ptr<juce::AudioProcessorEditor> window (instance->createEditorIfNeeded());
        ASSERT_NE (window, nullptr);

        // As a host shows a plug-in's window: on the desktop, then visible, which embeds
        // the plug-in's own native window into it.
        window->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        window->setVisible (true);
        plumora::host::dispatchMessagesFor (300);

        ASSERT_NE (window->getPeer(), nullptr);
        EXPECT_EQ (window->getWidth(), 507);
        EXPECT_EQ (window->getHeight(), 380);
        EXPECT_FALSE (window->isResizable());

        window.reset();
        plumora::host::dispatchMessagesFor (100);
        EXPECT_EQ (instance->getActiveEditor(), nullptr);
    }
}
} // namespace

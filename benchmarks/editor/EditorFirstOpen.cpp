// The plug-in's window opened as a host opens it, first and then again, in one process:
// what each opening costs in CPU time, from creating the editor to a little after it is
// shown (so through its first paint). The first opening also pays for what JUCE sets up
// the first time it lays out text; the second shows the window's own cost. Run it under
// an X display (xvfb-run) and in a fresh process for each figure, since the first opening
// is the one that matters.
//
// usage: plumora-editor-first-open PATH/TO/Plumora.vst3 [ROUNDS]
// prints: one line per opening, "open N: CPU ms, wall ms"
#include "MessageLoop.h"
#include "PluginHost.h"

#include <dlfcn.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace
{
constexpr int shownForMs = 500; // long enough for the first paint and the window's own timers to settle

double cpuMilliseconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto ms = [] (const timeval& t) { return (double) t.tv_sec * 1000.0 + (double) t.tv_usec / 1000.0; };
    return ms (usage.ru_utime) + ms (usage.ru_stime);
}

// Xlib's default error handler ends the process, and a bare X server with no window
// manager answers some of JUCE's embedding requests with harmless errors. The handler is
// set in the libX11 both JUCE copies (the host's and the module's) load.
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
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: plumora-editor-first-open PATH/TO/Plumora.vst3 [ROUNDS]\n");
        return 2;
    }
    const auto rounds = argc > 2 ? std::atoi (argv[2]) : 2;
    if (std::getenv ("DISPLAY") == nullptr || ! makeXErrorsNonFatal())
    {
        std::fprintf (stderr, "plumora-editor-first-open: needs an X display (run it under xvfb-run)\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    plumora::host::PluginHost host;
    juce::String error;
    auto instance = host.load (juce::File (juce::String (argv[1])), 48000.0, 512, error);
    if (instance == nullptr)
    {
        std::fprintf (stderr, "plumora-editor-first-open: %s\n", error.toRawUTF8());
        return 1;
    }

    for (int round = 1; round <= rounds; ++round)
    {
        const auto cpuBefore = cpuMilliseconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        {
            std::unique_ptr<juce::AudioProcessorEditor> window (instance->createEditorIfNeeded());
            if (window == nullptr)
                return 1;
            window->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            window->setVisible (true);
            plumora::host::dispatchMessagesFor (shownForMs);
        }
        const auto wallMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - wallBefore).count();
        std::printf ("open %d: %.1f CPU ms, %.1f wall ms\n", round, cpuMilliseconds() - cpuBefore, wallMs);
        plumora::host::dispatchMessagesFor (100);
    }
    return 0;
}

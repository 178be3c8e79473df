// The parameters as a VST3 host reads them from the module's edit controller, straight
// through the SDK's interfaces: the step count decides whether a host draws a control
// and records its automation in steps or continuously.
#include "HostRig.h"
#include "Vst3Module.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using namespace Steinberg;
using plumora::test::Module;
using plumora::test::Plugin;

// VST3's TChar and JUCE's CharType are distinct types holding the same UTF-16 units, hence the
// cast. Reading runs to the terminating zero, so s must be terminated.
juce::String text (const Vst::TChar* s)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (s)));
}

struct ParameterCase
{
    const char* title;
    // Steps between positions, not positions: 4 gives five values, 1 gives an on/off switch and 0
    // means continuous.
    int32 stepCount;
    double defaultNormalised;
    bool isBypass;
};

// Rows stand in the controller's index order, because the test pairs row i with parameter i.
const ParameterCase parameterTable[] = {
    { "Detune", 4, 0.0, false },
    { "Warmth", 0, 0.0, false },
    { "Dry Wet", 0, 1.0, false },
    { "Output", 0, 2.0 / 3.0, false },
    { "Bypass", 1, 0.0, true },
};

TEST (ControllerParameters, DetuneHasFourStepsAndTheOthersAsBefore)
{
    Module module;
    ASSERT_NE (module.factory, nullptr) << dlerror();
    // Declared after module, so it is destroyed first, while the library its objects came from is
    // still loaded.
    Plugin plugin (*module.factory);
    ASSERT_NE (plugin.controller, nullptr);
    ASSERT_NE (plugin.controllerPoint, nullptr);

    // Fatal on a mismatch, since the loop below would otherwise read past the end of the table.
    ASSERT_EQ (plugin.controller->getParameterCount(), (int32) std::size (parameterTable));
    for (int32 i = 0; i < plugin.controller->getParameterCount(); ++i)
    {
        const auto& expected = parameterTable[i];
        SCOPED_TRACE (expected.title);
        Vst::ParameterInfo info {};
        ASSERT_EQ (plugin.controller->getParameterInfo (i, info), kResultOk);
        EXPECT_EQ (text (info.title), expected.title);
        EXPECT_EQ (info.stepCount, expected.stepCount);
        EXPECT_NEAR (info.defaultNormalizedValue, expected.defaultNormalised, 1.0e-6);
        EXPECT_TRUE ((info.flags & Vst::ParameterInfo::kCanAutomate) != 0);
        EXPECT_EQ ((info.flags & Vst::ParameterInfo::kIsBypass) != 0, expected.isBypass);
    }
}

TEST (ControllerParameters, EachOfDetunesStepsIsAQuarterOfTheRange)
{
    Module module;
    ASSERT_NE (module.factory, nullptr) << dlerror();
    Plugin plugin (*module.factory);
    ASSERT_NE (plugin.controller, nullptr);
    Vst::ParameterInfo detune {};
    ASSERT_EQ (plugin.controller->getParameterInfo (0, detune), kResultOk);

    // A host places step k of a control with stepCount 4 at k / 4.
    for (int k = 0; k <= detune.stepCount; ++k)
    {
        // The cast forces floating-point division: k = 1 gives 0.25, where integers would give 0.
        const auto normalised = (double) k / detune.stepCount;
        Vst::String128 shown {};
        ASSERT_EQ (plugin.controller->getParamStringByValue (detune.id, normalised, shown), kResultOk);
        // The shown text counts from one, so k = 2, at 0.5, reads "3".
        EXPECT_EQ (text (shown), juce::String (k + 1));

        // Kept in a named variable because toUTF16 points into storage the string owns, which must
        // outlive the call below.
        const auto typed = juce::String (k + 1);
        // Starts outside the 0 to 1 range, so a call that reports success without writing a value
        // still fails the check.
        Vst::ParamValue read = -1.0;
        ASSERT_EQ (plugin.controller->getParamValueByString (detune.id, const_cast<Vst::TChar*> (reinterpret_cast<const Vst::TChar*> (typed.toUTF16().getAddress())), read), kResultOk);
        EXPECT_NEAR (read, normalised, 1.0e-9);

        ASSERT_EQ (plugin.controller->setParamNormalized (detune.id, normalised), kResultOk);
        // Exact comparison works because quarters have exact binary representations.
        EXPECT_EQ (plugin.controller->getParamNormalized (detune.id), normalised);
    }
}
} // namespace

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

juce::String text (const Vst::TChar* s)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (s)));
}

// A component and its edit controller, created, initialised and connected to each
// other as a host does before it asks for the parameters.
class Plugin
{
public:
    explicit Plugin (IPluginFactory& factory)
    {
        for (int32 i = 0; i < factory.countClasses(); ++i)
        {
            PClassInfo info {};
            if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory.createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
        }
        if (component == nullptr || component->initialize (nullptr) != kResultOk)
            return;

        TUID controllerId {};
        if (component->getControllerClassId (controllerId) != kResultOk
            || factory.createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)) != kResultOk
            || controller->initialize (nullptr) != kResultOk)
            return;

        component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint));
        controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint));
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }
    }

    ~Plugin()
    {
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        for (auto* point : { componentPoint, controllerPoint })
            if (point != nullptr)
                point->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    Plugin (const Plugin&) = delete;
    Plugin& operator= (const Plugin&) = delete;

    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
};

struct ParameterCase
{
    const char* title;
    int32 stepCount;
    double defaultNormalised;
    bool isBypass;
};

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
    Plugin plugin (*module.factory);
    ASSERT_NE (plugin.controller, nullptr);
    ASSERT_NE (plugin.controllerPoint, nullptr);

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
        const auto normalised = (double) k / detune.stepCount;
        Vst::String128 shown {};
        ASSERT_EQ (plugin.controller->getParamStringByValue (detune.id, normalised, shown), kResultOk);
        EXPECT_EQ (text (shown), juce::String (k + 1));

        const auto typed = juce::String (k + 1);
        Vst::ParamValue read = -1.0;
        ASSERT_EQ (plugin.controller->getParamValueByString (detune.id, const_cast<Vst::TChar*> (reinterpret_cast<const Vst::TChar*> (typed.toUTF16().getAddress())), read), kResultOk);
        EXPECT_NEAR (read, normalised, 1.0e-9);

        ASSERT_EQ (plugin.controller->setParamNormalized (detune.id, normalised), kResultOk);
        EXPECT_EQ (plugin.controller->getParamNormalized (detune.id), normalised);
    }
}
} // namespace

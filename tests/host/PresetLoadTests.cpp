// Loading a preset the way a DAW that guards its plug-in with a lock does: the host
// holds a non-recursive lock around setState / setComponentState, and its own
// restartComponent takes the same lock. A plug-in that sends the notice from inside
// setComponentState would hang such a host for good; this host gives up after a while
// instead, so the fault shows as a failure, not as a hung test.
#include "Vst3Module.h"
#include "fixtures/state/StateFixtures.h"

#include <juce_core/juce_core.h>
#include <public.sdk/source/common/memorystream.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace
{
using namespace Steinberg;
using plumora::test::Module;
using plumora::test::Plugin;
using plumora::test::StateFixture;

constexpr auto lockPatience = std::chrono::seconds (2);
constexpr auto noticePatience = std::chrono::seconds (10);
constexpr int numPlumoraParameters = 4;

// A lock that its holder cannot take twice: a second take, from any thread, waits.
class HostLock
{
public:
    bool tryLockFor (std::chrono::milliseconds patience)
    {
        std::unique_lock lock (mutex);
        if (! freed.wait_for (lock, patience, [this] { return ! held; }))
            return false;
        held = true;
        return true;
    }

    void unlock()
    {
        {
            const std::scoped_lock lock (mutex);
            held = false;
        }
        freed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable freed;
    bool held = false;
};

class LockingHost final : public Vst::IComponentHandler
{
public:
    explicit LockingHost (Vst::IEditController& c) : controller (c) {}

    HostLock lock;
    std::atomic<int> lockTimeouts { 0 };

    // What the host learnt in its last kParamValuesChanged notice.
    std::array<juce::String, numPlumoraParameters> waitForNotice()
    {
        std::unique_lock guard (noticeMutex);
        noticed.wait_for (guard, noticePatience, [this] { return notices > 0; });
        return learnt;
    }

    int noticeCount()
    {
        const std::scoped_lock guard (noticeMutex);
        return notices;
    }

    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        if (! lock.tryLockFor (lockPatience))
        {
            ++lockTimeouts;
            return kResultFalse;
        }
        if ((flags & Vst::kParamValuesChanged) != 0)
        {
            const auto values = readValues (controller);
            const std::scoped_lock guard (noticeMutex);
            learnt = values;
            ++notices;
            noticed.notify_all();
        }
        lock.unlock();
        return kResultOk;
    }

    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (queried, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
        {
            addRef();
            *obj = static_cast<Vst::IComponentHandler*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // Owned by the test, which outlives the plug-in's references.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    // The four values as the controller shows them.
    static std::array<juce::String, numPlumoraParameters> readValues (Vst::IEditController& controller)
    {
        std::array<juce::String, numPlumoraParameters> texts;
        for (int32 i = 0; i < numPlumoraParameters; ++i)
        {
            Vst::ParameterInfo info {};
            Vst::String128 shown {};
            if (controller.getParameterInfo (i, info) == kResultOk
                && controller.getParamStringByValue (info.id, controller.getParamNormalized (info.id), shown) == kResultOk)
                texts[(size_t) i] = juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (shown)));
        }
        return texts;
    }

private:
    Vst::IEditController& controller;
    std::mutex noticeMutex;
    std::condition_variable noticed;
    std::array<juce::String, numPlumoraParameters> learnt;
    int notices = 0;
};

std::array<juce::String, numPlumoraParameters> textsOf (const StateFixture& fixture)
{
    std::array<juce::String, numPlumoraParameters> texts;
    for (size_t i = 0; i < texts.size(); ++i)
        texts[i] = fixture.texts[i];
    return texts;
}

class PresetLoadUnderHostLock : public ::testing::TestWithParam<StateFixture>
{};

TEST_P (PresetLoadUnderHostLock, ReturnsWithoutTakingTheLockAndTheHostLearnsTheValues)
{
    const auto& fixture = GetParam();
    juce::MemoryBlock block;
    ASSERT_TRUE (juce::File (PLUMORA_STATE_FIXTURES).getChildFile (juce::String (fixture.name) + ".bin").loadFileAsData (block));

    Module module;
    ASSERT_NE (module.factory, nullptr) << dlerror();
    Plugin plugin (*module.factory);
    ASSERT_NE (plugin.controller, nullptr);
    ASSERT_TRUE (plugin.connected);
    LockingHost host (*plugin.controller);
    ASSERT_EQ (plugin.controller->setComponentHandler (&host), kResultOk);

    MemoryStream stream (block.getData(), (TSize) block.getSize());
    ASSERT_TRUE (host.lock.tryLockFor (lockPatience));
    const auto componentResult = plugin.component->setState (&stream);
    stream.seek (0, IBStream::kIBSeekSet, nullptr);
    const auto controllerResult = plugin.controller->setComponentState (&stream);
    const auto noticesInsideTheLock = host.noticeCount();
    host.lock.unlock();

    EXPECT_EQ (componentResult, kResultOk);
    EXPECT_EQ (controllerResult, kResultOk);
    EXPECT_EQ (host.lockTimeouts.load(), 0) << "restartComponent was called while the host held its lock";
    EXPECT_EQ (noticesInsideTheLock, 0);
    // A host that reads the values back as soon as the call returns has them already...
    EXPECT_EQ (LockingHost::readValues (*plugin.controller), textsOf (fixture));
    // ...and one that waits for the notice learns them from it.
    EXPECT_EQ (host.waitForNotice(), textsOf (fixture));
    EXPECT_EQ (host.lockTimeouts.load(), 0);

    plugin.controller->setComponentHandler (nullptr);
}

INSTANTIATE_TEST_SUITE_P (SavedStates,
                          PresetLoadUnderHostLock,
                          ::testing::ValuesIn (plumora::test::stateFixtures),
                          [] (const auto& testInfo) {
    return juce::String (testInfo.param.name).removeCharacters ("-").toStdString();
});
} // namespace

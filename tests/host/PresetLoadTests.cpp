// Loading a preset the way a DAW that guards its plug-in with a lock does: the host
// holds a non-recursive lock around setState / setComponentState, and its own
// restartComponent takes the same lock. A plug-in that sends the notice from inside
// setComponentState would hang such a host for good; this host gives up after a while
// instead, so the fault shows as a failure, not as a hung test.
#include "Vst3Module.h"
#include "fixtures/state/StateFixtures.h"

#include <juce_core/juce_core.h>
#include <pluginterfaces/gui/iplugview.h>
#include <public.sdk/source/common/memorystream.h>

#include <poll.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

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

    std::thread::id noticeThread()
    {
        const std::scoped_lock guard (noticeMutex);
        return lastNoticeThread;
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
            lastNoticeThread = std::this_thread::get_id();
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
    std::thread::id lastNoticeThread;
    int notices = 0;
};

// The run loop a Linux host hands its plug-ins, run by the thread that calls pumpUntil:
// the plug-in's file descriptors are polled, and their handlers called, there.
class HostRunLoop final : public Linux::IRunLoop
{
public:
    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        handlers.push_back ({ handler, fd });
        return kResultOk;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        std::erase_if (handlers, [handler] (const auto& entry) { return entry.handler == handler; });
        return kResultOk;
    }

    // No timers: the wrapper's notices travel through its descriptors.
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler*, Linux::TimerInterval) override { return kResultOk; }
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler*) override { return kResultOk; }

    void pumpUntil (const std::function<bool()>& done, std::chrono::milliseconds patience)
    {
        constexpr int pollMilliseconds = 10;
        const auto until = std::chrono::steady_clock::now() + patience;
        while (! done() && std::chrono::steady_clock::now() < until)
        {
            std::vector<pollfd> fds;
            for (const auto& entry : handlers)
                fds.push_back ({ entry.fd, POLLIN, 0 });
            if (poll (fds.data(), fds.size(), pollMilliseconds) <= 0)
                continue;
            const auto ready = handlers;
            for (size_t i = 0; i < fds.size(); ++i)
                if ((fds[i].revents & POLLIN) != 0)
                    ready[i].handler->onFDIsSet (ready[i].fd);
        }
    }

    bool attached() const { return ! handlers.empty(); }

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (queried, Linux::IRunLoop::iid) || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
        {
            *obj = static_cast<Linux::IRunLoop*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // Owned by the test, which outlives the module.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    struct Entry
    {
        Linux::IEventHandler* handler;
        Linux::FileDescriptor fd;
    };
    std::vector<Entry> handlers;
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

// A host that gives the plug-in its run loop makes its own thread the plug-in's message
// thread, as Ardour does: the notice must still wait until the call has returned, and
// then come on that thread.
TEST (PresetLoadOnTheHostsRunLoop, TheNoticeComesOnTheHostsThreadOnceTheLockIsReleased)
{
    const auto& fixture = plumora::test::stateFixtures[1];
    juce::MemoryBlock block;
    ASSERT_TRUE (juce::File (PLUMORA_STATE_FIXTURES).getChildFile (juce::String (fixture.name) + ".bin").loadFileAsData (block));

    HostRunLoop runLoop;
    Module module;
    ASSERT_NE (module.factory, nullptr) << dlerror();
    IPluginFactory3* factory3 = nullptr;
    ASSERT_EQ (module.factory->queryInterface (IPluginFactory3::iid, reinterpret_cast<void**> (&factory3)), kResultOk);
    factory3->setHostContext (&runLoop);
    factory3->release();
    {
        Plugin plugin (*module.factory);
        ASSERT_NE (plugin.controller, nullptr);
        ASSERT_TRUE (runLoop.attached());
        LockingHost host (*plugin.controller);
        ASSERT_EQ (plugin.controller->setComponentHandler (&host), kResultOk);
        runLoop.pumpUntil ([] { return false; }, std::chrono::milliseconds (100)); // whatever the set-up queued
        const auto noticesBefore = host.noticeCount();

        MemoryStream stream (block.getData(), (TSize) block.getSize());
        ASSERT_TRUE (host.lock.tryLockFor (lockPatience));
        EXPECT_EQ (plugin.component->setState (&stream), kResultOk);
        stream.seek (0, IBStream::kIBSeekSet, nullptr);
        EXPECT_EQ (plugin.controller->setComponentState (&stream), kResultOk);
        const auto noticesInsideTheLock = host.noticeCount() - noticesBefore;
        host.lock.unlock();

        runLoop.pumpUntil ([&] { return host.noticeCount() > noticesBefore; }, noticePatience);
        EXPECT_EQ (host.lockTimeouts.load(), 0) << "restartComponent was called while the host held its lock";
        EXPECT_EQ (noticesInsideTheLock, 0);
        ASSERT_GT (host.noticeCount(), noticesBefore) << "the notice never came";
        EXPECT_EQ (host.noticeThread(), std::this_thread::get_id());
        EXPECT_EQ (host.waitForNotice(), textsOf (fixture));
        plugin.controller->setComponentHandler (nullptr);
    }
    runLoop.pumpUntil ([] { return false; }, std::chrono::milliseconds (50));
}

INSTANTIATE_TEST_SUITE_P (SavedStates,
                          PresetLoadUnderHostLock,
                          ::testing::ValuesIn (plumora::test::stateFixtures),
                          [] (const auto& testInfo) {
    return juce::String (testInfo.param.name).removeCharacters ("-").toStdString();
});
} // namespace

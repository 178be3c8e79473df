// The audio callback must never allocate, free or wait for a lock once it is warmed
// up: any of these can stall the host's audio thread long enough to drop out. Every
// processBlock call below runs inside a watch that counts such calls on this thread
// (tests/support/AudioThreadWatch.h), and the watch itself is checked to catch them.
#include "processor/ParameterIds.h"
#include "processor/PlumoraAudioProcessor.h"
#include "support/AudioThreadWatch.h"
#include "support/ProgramMaterial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <mutex>
#include <numeric>
#include <optional>
#include <semaphore.h>
#include <shared_mutex>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <linux/futex.h>
#include <vector>

namespace
{
using plumora::test::AudioThreadCounts;
using plumora::test::ScopedAudioThreadWatch;

constexpr double sampleRate = 48000.0;
constexpr int maximumBlockSize = 1024;

// Long enough for the voices' and the dry path's circular buffers to wrap several
// times and for every ramp and glide to finish.
constexpr double secondsPerCase = 1.0;
constexpr int minimumBlocksPerCase = 48;

//==============================================================================
// What a host does around the callback: it owns the audio memory, fills it with the
// next input and hands the plug-in a buffer that refers to it.
class HostSide
{
public:
    HostSide (PlumoraAudioProcessor& processorToDrive, int channelsToUse, bool bypassedByHost)
        : processor (processorToDrive),
          numChannels (channelsToUse),
          bypassed (bypassedByHost),
          material (plumora::test::makeProgramMaterial (channelsToUse, sampleRate, secondsPerCase)),
          storage (channelsToUse, maximumBlockSize)
    {
    }

    void process (int numSamples)
    {
        refill (numSamples);
        callback();
    }

    AudioThreadCounts processWatched (int numSamples)
    {
        refill (numSamples);

        const ScopedAudioThreadWatch watch;
        callback();
        return watch.counts();
    }

private:
    // A host's bypass switch makes the framework call processBlockBypassed instead.
    void callback()
    {
        if (bypassed)
            processor.processBlockBypassed (block, midi);
        else
            processor.processBlock (block, midi);
    }

    void refill (int numSamples)
    {
        const auto available = material.getNumSamples();

        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < numSamples; ++i)
                storage.setSample (channel, i, material.getSample (channel, (position + i) % available));

        position = (position + numSamples) % available;
        block.setDataToReferTo (storage.getArrayOfWritePointers(), numChannels, 0, numSamples);
    }

    PlumoraAudioProcessor& processor;
    int numChannels;
    bool bypassed;
    juce::AudioBuffer<float> material;
    juce::AudioBuffer<float> storage;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    int position = 0;
};

void useChannels (PlumoraAudioProcessor& processor, int numChannels)
{
    const auto set = juce::AudioChannelSet::canonicalChannelSet (numChannels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    ASSERT_TRUE (processor.setBusesLayout (layout));
}

juce::RangedAudioParameter& parameter (PlumoraAudioProcessor& processor, const char* id)
{
    auto* found = processor.apvts.getParameter (id);

    if (found == nullptr)
    {
        ADD_FAILURE() << "no parameter " << id;
        std::abort();
    }

    return *found;
}

const std::array<const char*, 4> allParameterIds { plumora::ParameterIds::detune,
                                                   plumora::ParameterIds::warmth,
                                                   plumora::ParameterIds::mix,
                                                   plumora::ParameterIds::output };

// A mid setting in which every stage does real work: detuned, warm, half wet, trimmed.
void holdDetunedSetting (PlumoraAudioProcessor& processor)
{
    constexpr float detuneStep = 4.0f;
    constexpr float warmthPercent = 60.0f;
    constexpr float mixPercent = 50.0f;
    constexpr float outputDb = -6.0f;

    const std::array<float, 4> values { detuneStep, warmthPercent, mixPercent, outputDb };

    for (size_t p = 0; p < allParameterIds.size(); ++p)
    {
        auto& param = parameter (processor, allParameterIds[p]);
        param.setValueNotifyingHost (param.convertTo0to1 (values[p]));
    }
}

// Host automation: every parameter gets a new value before every block, on a sequence
// that visits every detune step and restarts every ramp.
void moveEveryParameter (PlumoraAudioProcessor& processor, int blockIndex)
{
    constexpr float goldenStep = 0.618034f;
    constexpr float offsetPerParameter = 0.25f;

    for (size_t p = 0; p < allParameterIds.size(); ++p)
    {
        const auto phase = static_cast<float> (blockIndex) * goldenStep + static_cast<float> (p) * offsetPerParameter;
        parameter (processor, allParameterIds[p]).setValueNotifyingHost (phase - std::floor (phase));
    }
}

//==============================================================================
enum class Automation
{
    heldAtDefaults,  // detune 1: the voices take their unity path
    heldDetuned,     // the voices shift, the warmth stage saturates
    movingEveryBlock // glides and ramps restart all the time
};

const char* nameOf (Automation automation)
{
    switch (automation)
    {
        case Automation::heldAtDefaults:
            return "HeldAtDefaults";
        case Automation::heldDetuned:
            return "HeldDetuned";
        case Automation::movingEveryBlock:
            return "MovingEveryBlock";
    }

    return "";
}

// Block sizes a host may send after preparing for maximumBlockSize, cycled in order.
struct BlockPattern
{
    const char* name;
    std::vector<int> sizes;
};

// What hosts that follow a sequencer's events send: every size, in no order.
std::vector<int> varyingBlockSizes()
{
    return { 1, maximumBlockSize, 17, 512, maximumBlockSize - 1, 64, 2, 256 };
}

std::vector<BlockPattern> blockPatterns()
{
    return {
        { "SingleSample", { 1 } },
        { "Small", { 64 } },
        { "Odd", { 333 } },
        { "Maximum", { maximumBlockSize } },
        { "Varying", varyingBlockSizes() },
    };
}

int blocksToRun (const std::vector<int>& sizes)
{
    const auto total = std::accumulate (sizes.begin(), sizes.end(), 0);
    const auto meanSize = static_cast<double> (total) / static_cast<double> (sizes.size());
    return std::max (minimumBlocksPerCase, static_cast<int> (std::ceil (sampleRate * secondsPerCase / meanSize)));
}

struct Offence
{
    int blockIndex;
    int blockSize;
    AudioThreadCounts counts;
};

std::string describe (const Offence& offence)
{
    return "block " + std::to_string (offence.blockIndex) + " of " + std::to_string (offence.blockSize)
           + " samples: " + std::to_string (offence.counts.allocations) + " allocations, "
           + std::to_string (offence.counts.deallocations) + " deallocations, "
           + std::to_string (offence.counts.locks) + " locks";
}

// Drives an already prepared processor the way a host does: one warm-up block at the
// prepared maximum (the callback may size itself for the largest block it has seen),
// then watched blocks. Returns the first block that allocated, freed or locked.
std::optional<Offence> runWatched (PlumoraAudioProcessor& processor, int numChannels, int largestBlock,
                                   const std::vector<int>& sizes, Automation automation, int& samplesWatched,
                                   bool bypassed = false)
{
    HostSide host (processor, numChannels, bypassed);
    host.process (largestBlock);

    std::optional<Offence> firstOffence;
    const auto numBlocks = blocksToRun (sizes);

    for (int b = 0; b < numBlocks; ++b)
    {
        if (automation == Automation::movingEveryBlock)
            moveEveryParameter (processor, b);

        const auto size = sizes[static_cast<size_t> (b) % sizes.size()];
        const auto counts = host.processWatched (size);
        samplesWatched += size;

        if (! counts.isClean() && ! firstOffence.has_value())
            firstOffence = Offence { b, size, counts };
    }

    return firstOffence;
}

//==============================================================================
using CallbackCase = std::tuple<int, BlockPattern, Automation>;

class RealtimeCallback : public ::testing::TestWithParam<CallbackCase>
{};

TEST_P (RealtimeCallback, NeitherAllocatesNorFreesNorLocksOnceWarmedUp)
{
    const auto& [numChannels, pattern, automation] = GetParam();

    PlumoraAudioProcessor processor;
    useChannels (processor, numChannels);

    if (automation == Automation::heldDetuned)
        holdDetunedSetting (processor);

    processor.prepareToPlay (sampleRate, maximumBlockSize);

    int samplesWatched = 0;
    const auto offence = runWatched (processor, numChannels, maximumBlockSize, pattern.sizes, automation, samplesWatched);

    EXPECT_GE (samplesWatched, static_cast<int> (sampleRate * secondsPerCase));
    EXPECT_FALSE (offence.has_value()) << describe (*offence);
}

INSTANTIATE_TEST_SUITE_P (Cases, RealtimeCallback,
                          ::testing::Combine (::testing::Values (1, 2),
                                              ::testing::ValuesIn (blockPatterns()),
                                              ::testing::Values (Automation::heldAtDefaults,
                                                                 Automation::heldDetuned,
                                                                 Automation::movingEveryBlock)),
                          [] (const auto& testInfo) {
    const auto channels = std::get<0> (testInfo.param);
    return std::string (channels == 1 ? "Mono" : "Stereo")
           + std::get<1> (testInfo.param).name
           + nameOf (std::get<2> (testInfo.param));
});

// Bypassed by the host, the callback still runs every block and must be as clean.
class BypassedRealtimeCallback : public ::testing::TestWithParam<int>
{};

TEST_P (BypassedRealtimeCallback, NeitherAllocatesNorFreesNorLocks)
{
    const auto numChannels = GetParam();

    PlumoraAudioProcessor processor;
    useChannels (processor, numChannels);
    processor.prepareToPlay (sampleRate, maximumBlockSize);

    int samplesWatched = 0;
    const auto offence = runWatched (processor, numChannels, maximumBlockSize, varyingBlockSizes(),
                                     Automation::movingEveryBlock, samplesWatched, true);

    EXPECT_FALSE (offence.has_value()) << describe (*offence);
}

INSTANTIATE_TEST_SUITE_P (Layouts, BypassedRealtimeCallback, ::testing::Values (1, 2),
                          [] (const auto& testInfo) { return std::string (testInfo.param == 1 ? "Mono" : "Stereo"); });

// A host that changes sample rate, layout and block size re-prepares while stopped; the
// new, larger sizes must be reserved by the preparation, not by the first blocks after.
TEST (RealtimeCallbackAfterRepreparation, StaysCleanAtANewRateLayoutAndLargerMaximum)
{
    constexpr double firstRate = 44100.0;
    constexpr int firstMaximum = 256;
    constexpr double secondRate = 96000.0;
    constexpr int secondMaximum = maximumBlockSize;

    PlumoraAudioProcessor processor;
    int samplesWatched = 0;

    useChannels (processor, 1);
    processor.prepareToPlay (firstRate, firstMaximum);
    const auto firstOffence = runWatched (processor, 1, firstMaximum, { firstMaximum, 100 }, Automation::movingEveryBlock, samplesWatched);
    EXPECT_FALSE (firstOffence.has_value()) << "mono at 44.1 kHz: " << describe (*firstOffence);

    processor.releaseResources();
    useChannels (processor, 2);
    processor.prepareToPlay (secondRate, secondMaximum);
    const auto secondOffence = runWatched (processor, 2, secondMaximum, { secondMaximum, 1, 700 }, Automation::movingEveryBlock, samplesWatched);
    EXPECT_FALSE (secondOffence.has_value()) << "stereo at 96 kHz: " << describe (*secondOffence);
}

// A block longer than the preparation promised may make the callback grow its scratch
// memory, once. The watch must see that growth inside processBlock itself, and the next
// block of the same size must be clean again.
TEST (RealtimeCallbackOutgrowingItsPreparation, AllocatesForTheFirstLongerBlockOnly)
{
    if (! plumora::test::mallocFamilyIsWatched())
        GTEST_SKIP() << "the sanitizer owns malloc in this build, and AudioBuffer allocates with it";

    constexpr int preparedMaximum = 256;
    constexpr int longerBlock = maximumBlockSize;

    PlumoraAudioProcessor processor;
    processor.prepareToPlay (sampleRate, preparedMaximum);
    HostSide host (processor, 2, false);
    host.process (preparedMaximum);

    const auto firstLonger = host.processWatched (longerBlock);
    const auto secondLonger = host.processWatched (longerBlock);
    const auto backToPrepared = host.processWatched (preparedMaximum);

    EXPECT_GT (firstLonger.allocations, 0u);
    EXPECT_TRUE (secondLonger.isClean()) << secondLonger.allocations << " allocations";
    EXPECT_TRUE (backToPrepared.isClean()) << backToPrepared.allocations << " allocations";
}

//==============================================================================
// The watch itself: each of these must be seen, or a clean result above means nothing.
// Keep the compiler from eliding a new/delete pair or a computation.
void* volatile escapedBlock = nullptr;
volatile float escapedValue = 0.0f;

enum class Expected
{
    nothing,
    allocation,
    lock
};

struct WatchCase
{
    const char* name;
    Expected expected;
    bool needsMallocHooks;
    std::function<void()> action;
};

struct alignas (64) CacheLineBlock
{
    float values[16];
};

std::vector<WatchCase> watchCases()
{
    return {
        { "ArithmeticAndAtomics", Expected::nothing, false, [] {
             std::atomic<int> counter { 0 };
             std::array<float, 64> values {};
             juce::FloatVectorOperations::fill (values.data(), 0.5f, static_cast<int> (values.size()));
             counter.fetch_add (static_cast<int> (values[3] * 2.0f));
             escapedValue = static_cast<float> (counter.load()) + values[7];
         } },
        { "OperatorNew", Expected::allocation, false, [] {
             auto* value = new int (1);
             escapedBlock = value;
             delete value;
         } },
        { "ArrayNew", Expected::allocation, false, [] {
             auto* values = new float[256];
             escapedBlock = values;
             delete[] values;
         } },
        { "AlignedNew", Expected::allocation, false, [] {
             auto* block = new CacheLineBlock();
             escapedBlock = block;
             delete block;
         } },
        { "NothrowNew", Expected::allocation, false, [] {
             auto* value = new (std::nothrow) double (1.0);
             escapedBlock = value;
             delete value;
         } },
        { "VectorGrowth", Expected::allocation, false, [] {
             std::vector<float> values;
             values.push_back (1.0f);
             escapedBlock = values.data();
         } },
        { "JuceString", Expected::allocation, false, [] {
             const auto text = juce::String (std::to_string (escapedBlock != nullptr ? 12345 : 54321)) + " samples";
             escapedBlock = const_cast<char*> (text.toRawUTF8());
         } },
        { "Malloc", Expected::allocation, true, [] {
             escapedBlock = std::malloc (128);
             std::free (escapedBlock);
         } },
        { "Calloc", Expected::allocation, true, [] {
             escapedBlock = std::calloc (32, sizeof (float));
             std::free (escapedBlock);
         } },
        { "Realloc", Expected::allocation, true, [] {
             escapedBlock = std::realloc (nullptr, 64);
             escapedBlock = std::realloc (escapedBlock, 4096);
             std::free (escapedBlock);
         } },
        { "PosixMemalign", Expected::allocation, true, [] {
             void* block = nullptr;
             if (posix_memalign (&block, 64, 256) == 0)
                 escapedBlock = block;
             std::free (block);
         } },
        { "AlignedAlloc", Expected::allocation, true, [] {
             escapedBlock = std::aligned_alloc (64, 256);
             std::free (escapedBlock);
         } },
        // How the callback's own scratch buffer would allocate if a block outgrew it.
        { "JuceAudioBufferGrowing", Expected::allocation, true, [] {
             juce::AudioBuffer<float> buffer;
             buffer.setSize (2, maximumBlockSize, false, false, true);
             escapedBlock = buffer.getWritePointer (0);
         } },
        { "StdMutex", Expected::lock, false, [] {
             std::mutex mutex;
             const std::scoped_lock lock (mutex);
         } },
        { "JuceCriticalSection", Expected::lock, false, [] {
             juce::CriticalSection section;
             const juce::ScopedLock lock (section);
         } },
        { "SharedMutex", Expected::lock, false, [] {
             std::shared_mutex mutex;
             const std::shared_lock lock (mutex);
         } },
        { "Semaphore", Expected::lock, false, [] {
             sem_t semaphore;
             sem_init (&semaphore, 0, 1);
             sem_wait (&semaphore);
             sem_destroy (&semaphore);
         } },
        { "Futex", Expected::lock, false, [] {
             int word = 0;
             syscall (SYS_futex, &word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
         } },
        // The back-off of juce::SpinLock under contention.
        { "ThreadYield", Expected::lock, false, [] {
             juce::Thread::yield();
         } },
    };
}

class AudioThreadWatchCatches : public ::testing::TestWithParam<WatchCase>
{};

TEST_P (AudioThreadWatchCatches, WhatTheActionDoes)
{
    const auto& watchCase = GetParam();

    if (watchCase.needsMallocHooks && ! plumora::test::mallocFamilyIsWatched())
        GTEST_SKIP() << "the sanitizer owns malloc in this build";

    AudioThreadCounts counts;
    {
        const ScopedAudioThreadWatch watch;
        watchCase.action();
        counts = watch.counts();
    }

    switch (watchCase.expected)
    {
        case Expected::nothing:
            EXPECT_TRUE (counts.isClean()) << counts.allocations << " allocations, " << counts.locks << " locks";
            break;
        case Expected::allocation:
            EXPECT_GT (counts.allocations, 0u);
            EXPECT_GT (counts.deallocations, 0u);
            EXPECT_FALSE (counts.isClean());
            break;
        case Expected::lock:
            EXPECT_GT (counts.locks, 0u);
            EXPECT_FALSE (counts.isClean());
            break;
    }
}

INSTANTIATE_TEST_SUITE_P (Actions, AudioThreadWatchCatches, ::testing::ValuesIn (watchCases()),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (AudioThreadWatch, CatchesTheLockOfAParameterWrite)
{
    // A host that wrote parameters from inside the callback would take JUCE's listener lock.
    PlumoraAudioProcessor processor;
    auto& mix = parameter (processor, plumora::ParameterIds::mix);

    AudioThreadCounts counts;
    {
        const ScopedAudioThreadWatch watch;
        mix.setValueNotifyingHost (0.25f);
        counts = watch.counts();
    }

    EXPECT_GT (counts.locks, 0u);
}

TEST (AudioThreadWatch, CountsOnlyTheWatchedThread)
{
    std::atomic<bool> go { false };
    std::atomic<bool> done { false };
    AudioThreadCounts workerCounts;

    std::thread worker ([&] {
        while (! go.load (std::memory_order_acquire))
        {}

        const ScopedAudioThreadWatch workerWatch;
        std::vector<float> values (maximumBlockSize);
        std::mutex mutex;
        {
            const std::scoped_lock lock (mutex);
            escapedBlock = values.data();
        }
        workerCounts = workerWatch.counts();
        done.store (true, std::memory_order_release);
    });

    AudioThreadCounts mainCounts;
    {
        const ScopedAudioThreadWatch watch;
        go.store (true, std::memory_order_release);

        while (! done.load (std::memory_order_acquire))
        {}

        mainCounts = watch.counts();
    }

    worker.join();

    EXPECT_TRUE (mainCounts.isClean()) << mainCounts.allocations << " allocations, " << mainCounts.locks << " locks";
    EXPECT_GT (workerCounts.allocations, 0u);
    EXPECT_GT (workerCounts.locks, 0u);
}

// The soak puts every allocation down to the module that made it, by the caller the
// watch tells its observer: an allocation made here is this program's, and one the C
// library makes on our behalf is the C library's.
std::array<std::uintptr_t, 8> observedCallers {};
std::size_t numObserved = 0;

void recordCaller (std::uintptr_t caller) noexcept
{
    if (numObserved < observedCallers.size())
        observedCallers[numObserved] = caller;

    ++numObserved;
}

std::string moduleOf (std::uintptr_t address)
{
    Dl_info info {};

    if (address != 0 && dladdr (reinterpret_cast<void*> (address), &info) != 0 && info.dli_fname != nullptr)
        return info.dli_fname;

    return "unknown";
}

TEST (AudioThreadWatch, TellsTheObserverWhoCalled)
{
    if (! plumora::test::callersAreKnown())
        GTEST_SKIP() << "the sanitizer's allocator hooks do not say who called";

    numObserved = 0;
    int* volatile number = nullptr;
    char* volatile copy = nullptr;
    AudioThreadCounts counts;
    {
        const ScopedAudioThreadWatch watch (recordCaller);
        number = new int (1);   // by this program
        copy = strdup ("copy"); // by the C library, which calls malloc
        counts = watch.counts();
    }
    delete number;
    std::free (copy);

    ASSERT_EQ (counts.allocations, 2u);
    ASSERT_EQ (numObserved, counts.allocations + counts.deallocations);

    const auto thisProgram = moduleOf (reinterpret_cast<std::uintptr_t> (&moduleOf));
    EXPECT_EQ (moduleOf (observedCallers[0]), thisProgram);
    EXPECT_NE (moduleOf (observedCallers[1]), thisProgram);
    EXPECT_NE (moduleOf (observedCallers[1]).find ("libc.so"), std::string::npos) << moduleOf (observedCallers[1]);
}
} // namespace

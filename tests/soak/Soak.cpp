/*
 * Hosts the plug-in through a randomised but repeatable session and records what goes wrong. The
 * run function loads it, locates its code for the allocation counter and hands it to a Run, whose
 * audio thread prepares, feeds and checks it while the calling thread acts as the message thread.
 * Preparation is passed over to the message thread, and the audio thread waits for it, so the two
 * never set up and process at once. Each thread draws from its own generator, which keeps the
 * audio plan independent of message timing. Both report through one Outcome, whose failure list is
 * guarded by a lock.
 */
#include "Soak.h"

#include "AllocationCounter.h"
#include "MessageLoop.h"
#include "PluginHost.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

namespace plumora::soak
{
namespace
{
//==============================================================================
// The plan of a run comes from this generator alone, so one seed gives one plan on
// every machine (the standard distributions are not the same across libraries).
class Random
{
public:
    explicit Random (std::uint64_t seed) : state (seed) {}

    // Every helper below takes exactly one number from here. Adding, removing or reordering a draw
    // therefore changes the rest of the plan for a given seed.
    std::uint64_t next() noexcept
    {
        // splitmix64
        auto z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    // In [0, 1).
    double unit() noexcept
    {
        // Keeping the top 53 bits fills a double's precision exactly. The largest result is (2^53
        // - 1) / 2^53, which is still below 1.
        constexpr double scale = 1.0 / 9007199254740992.0; // 2^-53
        return static_cast<double> (next() >> 11) * scale;
    }

    // In [low, high], both included.
    int between (int low, int high) noexcept
    {
        // Needs high >= low, since a span of 0 would divide by zero. For between (0, 3) the span
        // is 4, and a draw of 10 gives 2.
        const auto span = static_cast<std::uint64_t> (high - low) + 1;
        return low + static_cast<int> (next() % span);
    }

    // As unit() stays below 1, a probability of 0 never succeeds and 1 always does.
    bool chance (double probability) noexcept { return unit() < probability; }

    template <typename T, std::size_t n>
    const T& pick (const std::array<T, n>& items) noexcept
    {
        return items[static_cast<std::size_t> (between (0, static_cast<int> (n) - 1))];
    }

private:
    std::uint64_t state;
};

//==============================================================================
constexpr std::array<double, 8> commonRates { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
constexpr double lowestRate = 22050.0;
constexpr double highestRate = 192000.0;
constexpr std::array<int, 18> maximumBlockSizes { 1, 2, 3, 5, 16, 32, 61, 64, 100, 128, 256, 441, 512, 997, 1024, 2048, 4096, 8192 };
// Must stay the largest entry of maximumBlockSizes: the host buffer is sized from it, 8192 x 4 =
// 32768 samples per channel.
constexpr int largestMaximumBlock = 8192;
constexpr int largestOverrunFactor = 4;
constexpr int largestHostBlock = largestMaximumBlock * largestOverrunFactor;
constexpr int smallMaximumBlock = 64; // below this, keep the stretch short: it is slow to host
constexpr int maxChannels = 2;
// Also serves as the index of Bypass, which follows directly after the plug-in's own parameters.
constexpr int numPluginParameters = 4;
// Reaching this many failures also ends the audio loop, so a badly broken plug-in does not fill
// the report for the whole run.
constexpr std::size_t maxFailures = 20;
constexpr std::size_t statePoolSize = 8;
constexpr int messageSliceMs = 2;

// The normalised values that find edge cases: the ends, just inside them, the middle,
// and values outside the range that a careless host may send.
constexpr float justAboveZero = 1.0e-7f;
// The largest float below 1.
constexpr float justBelowOne = 0.99999994f;
constexpr std::array<float, 4> outOfRange { -0.5f, -1.0e-6f, 1.000001f, 1.5f };

// A sieve: for a limit of 10 it returns 2, 3, 5, 7, in ascending order, which hostBlockSize needs
// for its binary search. A limit of 1 gives an empty list.
std::vector<int> primesUpTo (int limit)
{
    std::vector<bool> composite (static_cast<std::size_t> (limit) + 1, false);
    std::vector<int> primes;
    for (int n = 2; n <= limit; ++n)
    {
        if (composite[static_cast<std::size_t> (n)])
            continue;
        primes.push_back (n);
        // Multiples below n * n have a smaller prime factor and are already marked. The 64-bit
        // type keeps the square from overflowing once n passes 46340.
        for (auto multiple = static_cast<std::int64_t> (n) * n; multiple <= limit; multiple += n)
            composite[static_cast<std::size_t> (multiple)] = true;
    }
    return primes;
}

//==============================================================================
// A transport that is always rolling: with it, JUCE's VST3 wrapper leaves parameter
// values to the audio thread's change queue, as in a DAW during playback.
class RollingPlayHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing.load (std::memory_order_relaxed));
        info.setTimeInSamples (samplePosition);
        info.setBpm (bpm);
        return info;
    }

    // Atomic because the message thread toggles it in chaosStep while the audio side reads it.
    std::atomic<bool> playing { true };
    std::int64_t samplePosition = 0; // audio thread only

private:
    static constexpr double bpm = 120.0;
};

//==============================================================================
// The test signal: a run of one kind of sound at a time, all of it finite.
class Signal
{
public:
    // Always draws four numbers, whatever kind comes up. The phase is kept, so a tone goes on from
    // where the last run stopped.
    void restart (Random& random, double sampleRate)
    {
        rate = sampleRate;
        kind = static_cast<Kind> (random.between (0, static_cast<int> (Kind::count) - 1));
        constexpr double lowestTone = 20.0;
        constexpr double toneHeadroom = 0.45;
        // Spreads the frequency evenly over octaves instead of hertz. At 48000 Hz the range is 20
        // to 21600 Hz, and a draw of 0.5 gives about 657 Hz.
        frequency = lowestTone * std::pow (rate * toneHeadroom / lowestTone, random.unit());
        constexpr double quietest = 1.0e-3, loudest = 2.0;
        // Also logarithmic, from 0.001 to 2, so quiet levels come up as often as loud ones; a draw
        // of 0.5 gives about 0.045.
        amplitude = static_cast<float> (quietest * std::pow (loudest / quietest, random.unit()));
        constexpr double shortestRun = 0.05, longestRun = 2.0;
        samplesLeft = static_cast<std::int64_t> (rate * (shortestRun + (longestRun - shortestRun) * random.unit()));
    }

    void fill (Random& random, juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
    {
        // Samples are the outer loop, so for noise the draws alternate between the channels. The
        // number of draws depends on the channel count and block length, both of which come from
        // the same plan.
        for (int i = 0; i < numSamples; ++i)
        {
            if (samplesLeft-- <= 0)
                restart (random, rate);
            for (int ch = 0; ch < numChannels; ++ch)
                buffer.setSample (ch, i, sample (random, ch));
            // The phase is counted in cycles and wrapped to [0, 1), which keeps its precision over
            // long runs and lets the square wave switch at 0.5.
            phase += frequency / rate;
            phase -= std::floor (phase);
        }
    }

private:
    enum class Kind
    {
        sine,
        noise,
        silence,
        impulses,
        fullScaleSquare,
        directCurrent,
        hotNoise,
        denormalNoise,
        // Not a sound: it gives restart the number of kinds, so new kinds belong above it.
        count
    };

    float noise (Random& random) { return static_cast<float> (random.unit() * 2.0 - 1.0); }

    float sample (Random& random, int channel)
    {
        constexpr double twoPi = 6.283185307179586;
        constexpr float hotGain = 16.0f;          // +24 dBFS
        constexpr float denormalScale = 1.0e-39f; // below the smallest normal float
        constexpr double impulseSpacing = 0.37;   // of a second
        switch (kind)
        {
            case Kind::sine:
                // The channel number shifts the phase by one radian, so left and right differ and
                // swapped or copied channels change the output.
                return amplitude * static_cast<float> (std::sin (twoPi * phase + channel));
            case Kind::noise:
                return amplitude * noise (random);
            case Kind::silence:
                return 0.0f;
            case Kind::impulses:
                // samplesLeft counts down by one per sample, so the remainder falls below 1 once
                // per spacing. At 48000 Hz that is one impulse every 17760 samples.
                return (std::fmod (static_cast<double> (samplesLeft), rate * impulseSpacing) < 1.0) ? 1.0f : 0.0f;
            case Kind::fullScaleSquare:
                return phase < 0.5 ? 1.0f : -1.0f;
            case Kind::directCurrent:
                return channel == 0 ? 1.0f : -1.0f;
            case Kind::hotNoise:
                return hotGain * noise (random);
            case Kind::denormalNoise:
                return denormalScale * noise (random);
            case Kind::count:
                break;
        }
        return 0.0f;
    }

    Kind kind = Kind::silence;
    double rate = 48000.0, frequency = 440.0, phase = 0.0;
    float amplitude = 0.0f;
    std::int64_t samplesLeft = 0;
};

struct Change
{
    // Samples from the start of the host block, always below its length, or 0 for an empty block.
    int offset;
    int parameter; // index into the hosted instance's parameters; the last is Bypass
    float value;
};

//==============================================================================
class Run
{
public:
    // The message thread's generator gets a seed of its own derived from the same option, so its
    // draws cannot shift the audio plan however the threads interleave.
    Run (const Options& o, juce::AudioPluginInstance& p)
        : options (o), plugin (p), random (o.seed), chaosRandom (o.seed ^ 0x5eed5eed5eed5eedull),
          primes (primesUpTo (largestHostBlock))
    {
        // Sized once for the largest block that can be drawn, so no later block has to grow it.
        hostBuffer.setSize (maxChannels, largestHostBlock);
        midi.ensureSize (1024);
        plugin.setPlayHead (&playHead);
    }

    // The play head is a member of this object while the plug-in lives on after it, so the pointer
    // must be taken back here.
    ~Run() { plugin.setPlayHead (nullptr); }

    Outcome go()
    {
        const auto& params = plugin.getParameters();
        // Changes address parameters by index and treat the last as Bypass, so a different list
        // would make the whole plan meaningless.
        if (params.size() != numPluginParameters + 1 || params.getLast()->getName (100) != "Bypass")
        {
            fail ("expected four parameters and then Bypass; the instance has " + std::to_string (params.size()));
            return outcome;
        }

        std::thread audio ([this] { audioThread(); });
        // The calling thread must keep dispatching until the audio thread is done. That thread
        // waits for work posted here, so joining it straight away would block both forever.
        while (! audioFinished.load())
        {
            host::dispatchMessagesFor (messageSliceMs);
            if (options.hostChaos)
                chaosStep();
        }
        audio.join();
        // The editor is destroyed here, on the message thread that created it and while the
        // plug-in still exists.
        editor.reset();
        // Messages posted by the last blocks (parameter updates for the controller).
        host::dispatchMessagesFor (messageSliceMs);

        const std::lock_guard lock (failureLock);
        return outcome;
    }

private:
    //==========================================================================
    // Audio thread.
    void audioThread()
    {
        // Checked between host blocks, so the run ends with the first block that reaches the
        // requested length, or earlier when too many failures have piled up.
        while (outcome.audioSeconds < options.minutesOfAudio * 60.0 && ! tooManyFailures())
        {
            // The count starts at 0, so the first pass prepares before a block is processed.
            if (samplesLeftInPreparation <= 0)
                prepareAnew();

            if (random.chance (reactivationChance))
                reactivate();
            if (random.chance (offlineToggleChance))
                plugin.setNonRealtime (! plugin.isNonRealtime());

            hostBlock();
            checkLatency ("while processing");
        }
        // Set last: from here on the audio thread no longer needs the message thread, which may
        // stop dispatching.
        audioFinished.store (true);
    }

    static constexpr double reactivationChance = 0.0005;
    static constexpr double offlineToggleChance = 0.002;

    void prepareAnew()
    {
        // Four times in five a usual rate, otherwise one anywhere between the limits, usually not
        // a whole number.
        rate = random.chance (0.8) ? random.pick (commonRates)
                                   : lowestRate + (highestRate - lowestRate) * random.unit();
        maximumBlock = random.pick (maximumBlockSizes);
        const bool mono = random.chance (0.2);
        constexpr double shortStretch = 0.3, longStretch = 12.0, shortestStretch = 0.02;
        // At 48000 Hz a maximum block of 32 lasts at most 0.32 s, or 15360 samples, while one of
        // 64 or more can last 12.02 s, or 576960 samples.
        const auto seconds = shortestStretch + (maximumBlock < smallMaximumBlock ? shortStretch : longStretch) * random.unit();
        samplesLeftInPreparation = static_cast<std::int64_t> (seconds * rate);
        signal.restart (random, rate);

        // All random draws are made before this point, on the audio thread. The callback may read
        // rate and maximumBlock without a lock because the audio thread waits until it has
        // finished.
        onMessageThread ([this, mono] {
            // As hosts do: stop, change the layout while inactive, prepare again.
            plugin.releaseResources();
            auto layout = plugin.getBusesLayout();
            const auto set = mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            layout.inputBuses.getReference (0) = set;
            layout.outputBuses.getReference (0) = set;
            // A refused layout is reported and the run goes on with the layout the plug-in has.
            if (! plugin.setBusesLayout (layout))
                fail ("the host could not set the " + set.getDescription().toStdString() + " layout");
            plugin.prepareToPlay (rate, maximumBlock);
        });
        // Asks the plug-in rather than trusting the requested layout, so the blocks fit it even
        // after a refusal.
        channels = juce::jmin (maxChannels, juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()));
        ++outcome.preparations;
        trace ("prepared at %.1f Hz for blocks of %d, %d channels", rate, maximumBlock, channels);
        afterPreparation ("after preparing at " + std::to_string (rate) + " Hz, maximum block " + std::to_string (maximumBlock));
    }

    // Stops and restarts in the middle of a stretch, keeping the rate, maximum block and remaining
    // samples, so the signal runs on across the restart.
    void reactivate()
    {
        const bool viaReset = random.chance (0.5);
        onMessageThread ([this, viaReset] {
            if (viaReset)
            {
                // setProcessing (false), setActive (false), setActive (true), setProcessing (true)
                plugin.reset();
            }
            else
            {
                plugin.releaseResources();
                plugin.prepareToPlay (rate, maximumBlock);
            }
        });
        ++outcome.reactivations;
        trace (viaReset ? "deactivated and activated" : "released and prepared again");
        afterPreparation (viaReset ? "after deactivating and activating" : "after releasing and preparing again");
    }

    void afterPreparation (const std::string& when)
    {
        // A new preparation starts the allocation allowance afresh; see checkAllocations.
        largestSincePreparation = 0;
        firstBlockSincePreparation = true;
        // A negative value means that no latency has been recorded yet. The first one becomes the
        // reference for the rest of the run unless the options name one.
        if (outcome.firstLatency < 0)
            outcome.firstLatency = plugin.getLatencySamples();
        checkLatency (when);
    }

    void checkLatency (const std::string& when) { checkLatency (when.c_str()); }

    // Takes a plain pointer so that the check after every host block builds no string unless it
    // fails.
    void checkLatency (const char* when)
    {
        const auto latency = plugin.getLatencySamples();
        const auto expected = options.expectedLatency >= 0 ? options.expectedLatency : outcome.firstLatency;
        if (latency != expected)
            fail ("latency " + std::to_string (latency) + " instead of " + std::to_string (expected) + " " + std::string (when));
    }

    // Returns nothing 6 % of the time, 1 to 8 samples 12 %, a prime 12 %, the announced maximum 15
    // %, the overrun limit 5 %, something between those two 10 %, and otherwise an ordinary size
    // up to the maximum. With a maximum of 512 and factor 2, the limit is 1024; with factor 1 it
    // equals the maximum.
    int hostBlockSize()
    {
        const auto largest = maximumBlock * juce::jlimit (1, largestOverrunFactor, options.blockOverrunFactor);
        const auto r = random.unit();
        if (r < 0.06)
            return 0;
        if (r < 0.18)
            return random.between (1, juce::jmin (8, largest));
        if (r < 0.30)
        {
            // Counts the primes that do not exceed the limit: 4 of them for 10. A limit of 1 has
            // none, hence the fallback to a single sample.
            const auto end = std::upper_bound (primes.begin(), primes.end(), largest);
            const auto count = static_cast<int> (end - primes.begin());
            return count > 0 ? primes[static_cast<std::size_t> (random.between (0, count - 1))] : 1;
        }
        if (r < 0.45)
            return maximumBlock;
        if (r < 0.50)
            return largest;
        if (r < 0.60)
            return random.between (maximumBlock, largest);
        return random.between (1, maximumBlock);
    }

    float randomValue (bool bypass)
    {
        // Bypass is a switch, so it mostly gets exactly 0 or 1; one time in ten it gets a value in
        // between.
        if (bypass)
            return random.chance (0.9) ? (random.chance (0.5) ? 1.0f : 0.0f) : static_cast<float> (random.unit());

        // More than half of the values are ends, near-ends or out of range; the last 16 % are the
        // exact middle.
        const auto r = random.unit();
        if (r < 0.35)
            return static_cast<float> (random.unit());
        if (r < 0.50)
            return 0.0f;
        if (r < 0.65)
            return 1.0f;
        if (r < 0.72)
            return justAboveZero;
        if (r < 0.79)
            return justBelowOne;
        if (r < 0.84)
            return random.pick (outOfRange);
        return 0.5f;
    }

    void planChanges (int numSamples)
    {
        // clear() keeps the vector's capacity, so later plans reuse its memory.
        changes.clear();
        const auto r = random.unit();
        // An empty block gets one point 30 % of the time. Others get none 45 % of the time, 1 to 3
        // points 35 % and 4 to 12 points 20 %; with up to three changes at each point, that is 36
        // at most.
        const int points = numSamples == 0 ? (r < 0.3 ? 1 : 0)
                                           : (r < 0.45 ? 0 : r < 0.8 ? random.between (1, 3)
                                                                     : random.between (4, 12));
        for (int i = 0; i < points; ++i)
        {
            const auto offset = numSamples > 0 ? random.between (0, numSamples - 1) : 0;
            const auto numAtOnce = random.between (1, 3);
            for (int j = 0; j < numAtOnce; ++j)
            {
                const bool bypass = random.chance (0.1);
                const auto index = bypass ? numPluginParameters : random.between (0, numPluginParameters - 1);
                changes.push_back ({ offset, index, randomValue (bypass) });
            }
        }
        // hostBlock walks the changes in order of offset. The sort must be stable: two changes of
        // one parameter at the same offset keep their drawn order, so the same value ends up last
        // everywhere.
        std::stable_sort (changes.begin(), changes.end(), [] (const Change& a, const Change& b) { return a.offset < b.offset; });
    }

    void hostBlock()
    {
        const auto numSamples = hostBlockSize();
        // The signal is drawn before the changes; swapping the two lines would give every seed a
        // different plan.
        signal.fill (random, hostBuffer, channels, numSamples);
        planChanges (numSamples);
        ++outcome.hostBlocks;
        if (numSamples == 0)
            ++outcome.emptyBlocks;
        if (numSamples > maximumBlock)
            ++outcome.blocksOverMaximum;

        // JUCE's VST3 hosting sends every parameter set since the last block at the start
        // of the next one, one value each, and its plug-in side applies only the last
        // value a block brings. A change inside a host block therefore becomes a split:
        // set the value, then process the rest of the block as a block of its own.
        auto next = changes.begin();
        // With 100 samples and changes at 0, 30 and 30, the first change is applied, samples 0 to
        // 29 are processed, the other two are applied, and 30 to 99 follow.
        int start = 0;
        // The body runs at least once, so an empty host block still reaches the plug-in as a call
        // with 0 samples.
        do
        {
            for (; next != changes.end() && next->offset == start; ++next)
                applyChange (*next);
            const auto end = next != changes.end() ? next->offset : numSamples;
            process (start, end - start);
            start = end;
        } while (start < numSamples);

        // May go below 0, since a stretch ends at a block boundary. An empty block moves neither
        // this count nor the time.
        samplesLeftInPreparation -= numSamples;
        outcome.audioSeconds += numSamples / rate;
    }

    void applyChange (const Change& change)
    {
        plugin.getParameters()[change.parameter]->setValue (change.value);
        ++outcome.parameterChanges;
        if (change.parameter == numPluginParameters)
            ++outcome.bypassChanges;
    }

    void process (int start, int numSamples)
    {
        trace ("block of %d", numSamples);
        // A view into hostBuffer, not a copy: the plug-in overwrites its input, and each split
        // sees its own part of the host block.
        juce::AudioBuffer<float> block (hostBuffer.getArrayOfWritePointers(), channels, start, numSamples);

        // Nothing but processBlock runs inside the counted call, so the strings and reports of the
        // checks afterwards are not charged to it.
        const auto counts = countAllocations ([&] { plugin.processBlock (block, midi); });

        ++outcome.processCalls;
        playHead.samplePosition += numSamples;
        checkAllocations (counts, numSamples);
        checkAndHash (block);
    }

    void checkAllocations (const AllocationCounts& counts, int numSamples)
    {
        // The first block after a preparation and every new largest block may allocate. After a
        // preparation, blocks of 64, 128 and 100 samples leave just the 100 checked. Exempt blocks
        // do not enter the totals below either.
        const bool mayAllocate = firstBlockSincePreparation || numSamples > largestSincePreparation;
        firstBlockSincePreparation = false;
        largestSincePreparation = juce::jmax (largestSincePreparation, numSamples);
        if (mayAllocate)
            return;

        // Calls by the host, JUCE's message posting and the dynamic linker are tallied for the
        // report but do not fail the run.
        outcome.hostSideAllocations += counts.byHost;
        outcome.attachmentMessageAllocations += counts.byPluginMessagePost;
        outcome.dynamicLinkerAllocations += counts.byDynamicLinker;
        if (counts.byPlugin + counts.byOther > 0)
        {
            char where[512];
            fail (std::to_string (counts.byPlugin) + " allocations or frees by the plug-in and "
                  + std::to_string (counts.byOther) + " in libraries, in a block of " + std::to_string (numSamples)
                  + " samples (largest since preparation " + std::to_string (largestSincePreparation)
                  + "), first from " + describeAddress (counts.firstCaller, where, sizeof (where)));
        }
    }

    void checkAndHash (const juce::AudioBuffer<float>& block)
    {
        constexpr std::uint64_t fnvPrime = 0x100000001b3ull;
        constexpr std::uint64_t fnvOffset = 0xcbf29ce484222325ull;
        // 0 stands for nothing hashed yet. The hash then runs on from block to block over the
        // whole run.
        auto hash = outcome.outputHash == 0 ? fnvOffset : outcome.outputHash;
        // Mixing in the length makes the same samples split differently give a different hash.
        hash = (hash ^ static_cast<std::uint64_t> (block.getNumSamples())) * fnvPrime;
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
        {
            const auto* data = block.getReadPointer (ch);
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                // One report per block is enough. The early return leaves the stored hash as it
                // was before this block.
                if (! std::isfinite (data[i]))
                {
                    fail ("output " + std::to_string (data[i]) + " for finite input at channel " + std::to_string (ch)
                          + ", sample " + std::to_string (i) + " of a " + std::to_string (block.getNumSamples())
                          + "-sample block, " + std::to_string (outcome.audioSeconds) + " s into the run");
                    return;
                }
                std::uint32_t bits;
                // Hashing the bits instead of the values makes even 0 and -0 count as different,
                // as a bit-for-bit comparison needs.
                std::memcpy (&bits, data + i, sizeof (bits));
                hash = (hash ^ bits) * fnvPrime;
            }
        }
        outcome.outputHash = hash;
    }

    // Runs `work` on the host's message thread and waits, as a host's audio engine
    // stops and waits while the plug-in is set up again.
    template <typename Work>
    void onMessageThread (Work&& work)
    {
        juce::WaitableEvent done;
        // Capturing by reference is sound because this function does not return before the
        // callback has signalled. It must not be called from the message thread, which would then
        // wait for itself.
        juce::MessageManager::callAsync ([&] {
            work();
            done.signal();
        });
        done.wait();
    }

    //==========================================================================
    // Message thread.
    void chaosStep()
    {
        constexpr double saveChance = 0.15, loadChance = 0.1, damageChance = 0.2;
        constexpr double openChance = 0.05, closeChance = 0.05, transportChance = 0.01;

        // Each action has its own draw, so one step can save, load and touch the editor in turn.
        if (chaosRandom.chance (saveChance))
        {
            juce::MemoryBlock saved;
            plugin.getStateInformation (saved);
            if (saved.isEmpty())
                fail ("the hosted instance saved an empty state");
            // The pool is a ring: the ninth save, with stateSaves at 8, overwrites slot 0.
            savedStates[static_cast<std::size_t> (outcome.stateSaves % statePoolSize)] = std::move (saved);
            ++outcome.stateSaves;
        }

        if (outcome.stateSaves > 0 && chaosRandom.chance (loadChance))
        {
            // After three saves slots 0 to 2 can be drawn; from the eighth save on, all eight.
            const auto available = static_cast<int> (juce::jmin (outcome.stateSaves, static_cast<std::uint64_t> (statePoolSize)));
            // A copy, so that cutting it short below leaves the saved state in the pool whole.
            auto state = savedStates[static_cast<std::size_t> (chaosRandom.between (0, available - 1))];
            // Damage means truncation: the plug-in gets between 0 bytes and one byte less than it
            // saved, and has to cope.
            if (chaosRandom.chance (damageChance) && state.getSize() > 1)
                state.setSize (static_cast<std::size_t> (chaosRandom.between (0, static_cast<int> (state.getSize()) - 1)));
            plugin.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            ++outcome.stateLoads;
        }

        if (editor == nullptr && options.openEditor && chaosRandom.chance (openChance))
        {
            // The unique_ptr takes ownership. If no editor comes back it stays empty, and a later
            // step tries again.
            editor.reset (plugin.createEditor());
            if (editor != nullptr)
            {
                outcome.editorCouldBeCreated = true;
                ++outcome.editorsOpened;
            }
        }
        else if (editor != nullptr && chaosRandom.chance (closeChance))
        {
            editor.reset();
        }

        // A stopped transport lets JUCE's wrapper take values from the controller too.
        if (chaosRandom.chance (transportChance))
            playHead.playing.store (! playHead.playing.load());
    }

    //==========================================================================
    template <typename... Args>
    void trace (const char* format, Args... args) const
    {
        // With tracing off nothing is formatted or written, so the calls can stay in the block
        // path.
        if (! options.trace)
            return;
        std::fprintf (stderr, format, args...);
        std::fputc ('\n', stderr);
    }

    // Called from both threads, hence the lock. Once the list is full, further failures are
    // dropped.
    void fail (const std::string& what)
    {
        const std::lock_guard lock (failureLock);
        if (outcome.failures.size() < maxFailures)
            outcome.failures.push_back (what);
    }

    bool tooManyFailures()
    {
        const std::lock_guard lock (failureLock);
        return outcome.failures.size() >= maxFailures;
    }

    // Both are references, so the options and the plug-in must outlive this object.
    const Options& options;
    juce::AudioPluginInstance& plugin;
    Random random;      // audio thread: everything that decides what the plug-in hears
    Random chaosRandom; // message thread: state and editor actions
    const std::vector<int> primes;

    RollingPlayHead playHead;
    Signal signal;
    juce::AudioBuffer<float> hostBuffer;
    juce::MidiBuffer midi;
    std::vector<Change> changes;

    // The audio thread writes these three; callbacks on the message thread read the first two
    // while it waits.
    double rate = 48000.0;
    int maximumBlock = 512;
    int channels = maxChannels;
    std::int64_t samplesLeftInPreparation = 0;
    int largestSincePreparation = 0;
    bool firstBlockSincePreparation = true;

    std::array<juce::MemoryBlock, statePoolSize> savedStates;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    std::atomic<bool> audioFinished { false };
    // Guards the failure list. Each other field of the outcome is written by one thread, and the
    // whole is copied out after the join.
    std::mutex failureLock;
    Outcome outcome;
};
} // namespace

Outcome run (const Options& options)
{
    host::PluginHost pluginHost;
    juce::String error;
    constexpr double loadRate = 48000.0;
    constexpr int loadBlock = 512;
    // This rate and block size serve for loading; the first preparation in the run replaces them
    // before audio is processed.
    auto plugin = pluginHost.load (options.module, loadRate, loadBlock, error);
    if (plugin == nullptr)
    {
        Outcome outcome;
        outcome.failures.push_back ("could not load " + options.module.getFullPathName().toStdString() + ": " + error.toStdString());
        return outcome;
    }
    // Has to come after loading, since it searches the libraries already mapped, and before the
    // run, whose counting reads the ranges it fills.
    if (! locateModule ("Plumora.so"))
    {
        Outcome outcome;
        outcome.failures.push_back ("Plumora.so is not among the loaded libraries");
        return outcome;
    }

    Outcome outcome;
    {
        // The inner scope ends the Run first, which detaches its play head before the plug-in is
        // released.
        Run soak (options, *plugin);
        outcome = soak.go();
    }
    plugin->releaseResources();
    return outcome;
}
} // namespace plumora::soak

// Saving and loading on the main thread while the audio thread processes blocks and
// receives automation. Built with ThreadSanitizer as well, where any data race fails it.
#include "processor/ParameterIds.h"
#include "processor/PlumoraAudioProcessor.h"
#include "processor/StateBlocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace
{
namespace ids = plumora::ParameterIds;
using namespace plumora::test;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
// Must stay a multiple of holdEvery for the hold count at the end to come out: 2000 rounds with a
// hold in every hundredth give 20 holds.
constexpr int stateRounds = 2000;
// Every this many rounds the main thread stays inside the container's lock until the
// audio thread has finished this many more blocks.
constexpr int holdEvery = 100;
constexpr int blocksWhileHeld = 20;
// Bounds each hold, so an audio thread stuck on the lock ends as a counted stall and not as a test
// that hangs.
constexpr auto holdTimeout = std::chrono::seconds (20);

// An id outside the table throws, so a saved child with an unexpected name cannot slip past the
// range check.
const ParameterGrid& rangeOf (const std::string& id)
{
    for (const auto& range : parameterGrids)
        if (id == range.id)
            return range;
    throw std::runtime_error ("no parameter " + id);
}

// Calls back inside the load, while the container's lock is held, and then waits for
// the audio thread to move on: if processBlock ever took that lock, it would not.
struct LockHolder final : juce::AudioProcessorValueTreeState::Listener
{
    explicit LockHolder (const std::atomic<long>& blocks) : blocksDone (blocks) {}

    // The thread check comes first so that a call from another thread cannot use up the flag. The
    // exchange then clears it, which limits an armed round to one hold however often the listener
    // is called.
    void parameterChanged (const juce::String&, float) override
    {
        if (std::this_thread::get_id() != mainThread || ! holdNext.exchange (false))
            return;

        // Progress is measured from the moment the lock is held: with 500 blocks done, the wait
        // ends at 520 or at the deadline.
        const auto target = blocksDone.load() + blocksWhileHeld;
        const auto deadline = std::chrono::steady_clock::now() + holdTimeout;

        while (blocksDone.load() < target && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        ++holds;
        if (blocksDone.load() < target)
            ++stalls;
    }

    const std::atomic<long>& blocksDone;
    // Taken at construction, so the holder must be created on the thread that will do the loading.
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<bool> holdNext { false };
    // Plain ints are enough: they are written on the main thread alone, after the check above, and
    // read there too.
    int holds = 0, stalls = 0;
};

TEST (StateWhileAudioRuns, NoRaceNoTornValueAndTheAudioThreadNeverWaits)
{
    PlumoraAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    // The main thread owns detune and mix, the audio thread's automation warmth and output.
    const Bytes blocks[] = {
        stateBlock ({ param ("detune", "2"), param ("mix", "30") }),
        stateBlock ({ param ("detune", "4"), param ("mix", "70.4") }),
    };
    const float expectedDetune[] = { 2.0f, 4.0f };
    const float expectedMix[] = { 30.0f, 70.4f };

    std::atomic<long> blocksDone { 0 };
    std::atomic<bool> stop { false };
    std::mutex faultsLock;
    std::vector<std::string> audioFaults;

    LockHolder holder (blocksDone);
    processor.apvts.addParameterListener (ids::detune, &holder);

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        auto* warmth = processor.apvts.getParameter (ids::warmth);
        auto* output = processor.apvts.getParameter (ids::output);

        for (long block = 0; ! stop.load(); ++block)
        {
            // Host automation delivered with the block, sweeping both parameters.
            const auto phase = static_cast<float> (block % 1000) / 1000.0f;
            // Block 250 has phase 0.25, which sends warmth 0.25 and output 0.75, both normalised;
            // after 1000 blocks the sweep starts again.
            warmth->setValueNotifyingHost (phase);
            output->setValueNotifyingHost (1.0f - phase);

            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, 0.5f * std::sin (0.05f * static_cast<float> (block * blockSize + i)));

            processor.processBlock (buffer, midi);

            for (const auto& range : parameterGrids)
            {
                // Reads all four, including the two the main thread may be loading at this moment.
                // A half-written or unsnapped value would most likely fall outside the range or
                // off the grid.
                const auto value = processor.apvts.getRawParameterValue (range.id)->load();
                if (! isLegal (range, value))
                {
                    const std::scoped_lock lock (faultsLock);
                    audioFaults.push_back (std::string (range.id) + " read as " + std::to_string (value));
                }
            }

            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                    {
                        const std::scoped_lock lock (faultsLock);
                        audioFaults.emplace_back ("non-finite output sample");
                        // Moves both counters to their ends to leave both loops, so a bad block
                        // adds one fault and not hundreds.
                        i = blockSize;
                        c = buffer.getNumChannels();
                    }

            // Counted after the block is processed and checked; this is the progress LockHolder
            // waits for.
            blocksDone.fetch_add (1);
        }
    });

    for (int round = 0; round < stateRounds; ++round)
    {
        const auto which = static_cast<size_t> (round % 2);
        // Arms the holder in rounds 99, 199 and so on up to 1999. It is disarmed after the load,
        // so an unused hold cannot leak into a later one.
        holder.holdNext = (round % holdEvery) == holdEvery - 1;
        processor.setStateInformation (blocks[which].data(), static_cast<int> (blocks[which].size()));
        holder.holdNext = false;

        EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (ids::detune)->load(), expectedDetune[which]) << round;
        EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (ids::mix)->load(), expectedMix[which]) << round;

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        const auto* bytes = static_cast<const std::uint8_t*> (saved.getData());
        // Fatal, because the parse below skips 8 header bytes and drops the final zero, which
        // needs a block of proper size.
        ASSERT_EQ (framingFault (bytes, saved.getSize()), "") << round;

        const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8,
                                                                 static_cast<int> (saved.getSize()) - 9));
        ASSERT_NE (xml, nullptr) << round;
        int children = 0;
        for (auto* child : xml->getChildIterator())
        {
            const auto id = child->getStringAttribute ("id").toStdString();
            // The fallback of -1000 lies below every range, so a child saved without a value fails
            // the legality check.
            const auto value = static_cast<float> (child->getDoubleAttribute ("value", -1000.0));
            ++children;
            EXPECT_TRUE (isLegal (rangeOf (id), value)) << round << " " << id << " saved as " << value;
            if (id == "detune")
            {
                EXPECT_FLOAT_EQ (value, expectedDetune[which]) << round;
            }
            if (id == "mix")
            {
                EXPECT_FLOAT_EQ (value, expectedMix[which]) << round;
            }
        }
        // The appended warmth and output children must not pile up over the rounds.
        EXPECT_EQ (children, 4) << round;
    }

    stop = true;
    // After the join the faults can be read without their mutex, and the audio thread no longer
    // uses the locals it captured by reference.
    audio.join();
    processor.apvts.removeParameterListener (ids::detune, &holder);

    // Shows that the holds really took place; without it, zero stalls could also mean that the
    // listener was never called.
    EXPECT_EQ (holder.holds, stateRounds / holdEvery);
    EXPECT_EQ (holder.stalls, 0) << "the audio thread made no progress while a load held the state lock";
    EXPECT_GT (blocksDone.load(), static_cast<long> (holder.holds * blocksWhileHeld));
    EXPECT_TRUE (audioFaults.empty()) << audioFaults.size() << " faults, first: " << (audioFaults.empty() ? "" : audioFaults.front());
}
} // namespace

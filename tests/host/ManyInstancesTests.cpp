// Many instances of the built module at once: 32 of them, fed the same audio and the
// same automation on 8 threads together, must each give exactly what one instance
// gives on its own. Any state shared between instances, or anything else that depends
// on what the other instances are doing, shows up as a difference.
#include "HostRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <thread>

namespace
{
constexpr int numInstances = 32;
constexpr int numThreads = 8;
constexpr double sampleRate = 48000.0;
constexpr int maximumBlock = 512;
constexpr int numChannels = 2;
// Under user-mode emulation (the aarch64 run) a quarter as many blocks: the case is
// about instances apart, which a hundred blocks of every size and Bypass show as well,
// and at full length it alone takes a minute of the emulated run.
constexpr bool emulated = sizeof (PLUMORA_TEST_EMULATOR) > 1;
constexpr int numBlocks = emulated ? 100 : 400;
constexpr int numPluginParameters = 4; // the hosted instance adds Bypass after them

// Block sizes that do not divide one another, so block edges fall everywhere.
constexpr std::array<int, 7> blockSizes { 512, 1, 317, 64, 0, 499, 128 };

int blockSize (int block) { return blockSizes[static_cast<std::size_t> (block) % blockSizes.size()]; }

// The automation every instance gets before block `block`: a slow sweep of each
// parameter, and Bypass on for a few blocks now and then.
float automation (int block, int parameter)
{
    if (parameter == numPluginParameters)
    {
        constexpr int bypassPeriod = 53, bypassLength = 3;
        return (block % bypassPeriod) < bypassLength ? 1.0f : 0.0f;
    }
    const auto phase = 0.013 * block * (parameter + 1) + parameter;
    return static_cast<float> (0.5 + 0.5 * std::sin (phase));
}

struct Rendering
{
    std::vector<float> samples;
    int latency = -1;
};

// A plug-in instance and the audio it is fed, advanced one block at a time.
class Player
{
public:
    explicit Player (std::unique_ptr<juce::AudioPluginInstance> p) : plugin (std::move (p))
    {
        if (plugin == nullptr)
            return;
        plugin->prepareToPlay (sampleRate, maximumBlock);
        rendering.latency = plugin->getLatencySamples();
        buffer.setSize (numChannels, maximumBlock);
    }

    ~Player()
    {
        if (plugin != nullptr)
            plugin->releaseResources();
    }

    bool isValid() const { return plugin != nullptr; }

    void renderBlock()
    {
        const auto numSamples = blockSize (block);
        auto& params = plugin->getParameters();
        for (int p = 0; p < params.size(); ++p)
            params[p]->setValue (automation (block, p));

        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), numChannels, 0, numSamples);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                view.setSample (ch, i, input (ch, position + i));

        plugin->processBlock (view, midi);

        for (int ch = 0; ch < numChannels; ++ch)
            rendering.samples.insert (rendering.samples.end(), view.getReadPointer (ch), view.getReadPointer (ch) + numSamples);
        position += numSamples;
        ++block;
    }

    Rendering rendering;

private:
    // A tone, a second tone an octave and a bit up on the right, and a little noise.
    static float input (int channel, std::int64_t n)
    {
        constexpr double toneHz = 219.0, twoPi = 6.283185307179586;
        constexpr double rightRatio = 2.03;
        const auto t = static_cast<double> (n) / sampleRate;
        const auto tone = std::sin (twoPi * toneHz * (channel == 0 ? 1.0 : rightRatio) * t);
        const auto hashed = static_cast<std::uint32_t> (n) * 2654435761u + static_cast<std::uint32_t> (channel) * 40503u;
        const auto noise = static_cast<double> (hashed >> 8) / 16777216.0 - 0.5;
        constexpr double toneLevel = 0.5, noiseLevel = 0.05;
        return static_cast<float> (toneLevel * tone + noiseLevel * noise);
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::int64_t position = 0;
    int block = 0;
};

// Where two renderings first differ, or -1.
std::ptrdiff_t firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return static_cast<std::ptrdiff_t> (std::min (a.size(), b.size()));
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            return static_cast<std::ptrdiff_t> (i);
    return -1;
}

TEST (ManyInstances, ThirtyTwoOnEightThreadsEachMatchOneAloneBitForBit)
{
    // The reference: one instance, alone in the process's audio work.
    Rendering reference;
    {
        Player alone (plumora::test::loadPlumora (sampleRate, maximumBlock));
        ASSERT_TRUE (alone.isValid());
        std::thread ([&] { for (int b = 0; b < numBlocks; ++b) alone.renderBlock(); }).join();
        reference = alone.rendering;
    }
    ASSERT_FALSE (reference.samples.empty());
    const auto loudest = std::max_element (reference.samples.begin(), reference.samples.end(),
                                           [] (float a, float b) { return std::abs (a) < std::abs (b); });
    ASSERT_GT (std::abs (*loudest), 0.0f) << "the lone instance gave only silence: nothing to compare";

    // Loading and preparing belong on the message thread, as in a host. The message
    // thread then only waits, so no parameter value reaches an instance any other way
    // than through its own block's change queue.
    std::vector<std::unique_ptr<Player>> players;
    for (int i = 0; i < numInstances; ++i)
    {
        players.push_back (std::make_unique<Player> (plumora::test::loadPlumora (sampleRate, maximumBlock)));
        ASSERT_TRUE (players.back()->isValid()) << "instance " << i;
    }

    // Each thread plays its share block by block, so all 32 are in flight together.
    std::vector<std::thread> threads;
    for (int t = 0; t < numThreads; ++t)
    {
        threads.emplace_back ([&players, t] {
            for (int b = 0; b < numBlocks; ++b)
                for (auto i = static_cast<std::size_t> (t); i < players.size(); i += numThreads)
                    players[i]->renderBlock();
        });
    }
    for (auto& thread : threads)
        thread.join();

    for (std::size_t i = 0; i < players.size(); ++i)
    {
        const auto& rendering = players[i]->rendering;
        EXPECT_EQ (rendering.latency, reference.latency) << "instance " << i;
        const auto at = firstDifference (rendering.samples, reference.samples);
        EXPECT_EQ (at, -1) << "instance " << i << " differs from the lone instance at sample " << at
                           << " of " << reference.samples.size();
    }
}
} // namespace

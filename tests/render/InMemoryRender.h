#pragma once

// The renderer as it was before it streamed: the whole input in memory, run through the
// module in blocks, the whole output kept. The tests hold the streaming renderer to it
// bit for bit, and use its `offline` switch to render as a real-time host would.
#include <juce_audio_basics/juce_audio_basics.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace plumora::test
{
struct InMemorySettings
{
    std::filesystem::path plugin;
    std::vector<std::pair<std::string, float>> parameters; // command-line ID and plain value
    int blockSize = 512;
    bool align = false;
    bool offline = true;
};

// The stereo output, or an empty buffer (and a test failure) if the module did not load.
juce::AudioBuffer<float> renderInMemory (const juce::AudioBuffer<float>& input, double sampleRate, const InMemorySettings& settings);
} // namespace plumora::test

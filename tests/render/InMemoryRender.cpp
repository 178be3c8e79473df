/*
 * Loads a plug-in, sets its stereo buses and parameters, and only then prepares it and feeds it
 * the input followed by silence for its latency and tail. Blocks pass in order through one reused
 * buffer, and the wanted part of each is copied to its place in the result. A failed load ends the
 * render; a refused layout or unknown parameter is recorded as a test failure and the render goes
 * on.
 */
#include "InMemoryRender.h"

#include "Options.h"
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <cmath>

namespace plumora::test
{
namespace
{
constexpr int stereo = 2;
constexpr double maxTailSeconds = 30.0;
} // namespace

juce::AudioBuffer<float> renderInMemory (const juce::AudioBuffer<float>& input, double sampleRate, const InMemorySettings& settings)
{
    host::PluginHost pluginHost;
    juce::String error;
    auto plugin = pluginHost.load (juce::File (juce::String (settings.plugin.string())), sampleRate, settings.blockSize, error);
    EXPECT_NE (plugin, nullptr) << error;
    if (plugin == nullptr)
        return {};

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_TRUE (plugin->setBusesLayout (layout));
    for (const auto& [id, plain] : settings.parameters)
    {
        const auto* definition = render::findParameter (id);
        EXPECT_NE (definition, nullptr) << id;
        auto* parameter = definition != nullptr ? render::findHostParameter (*plugin, *definition) : nullptr;
        EXPECT_NE (parameter, nullptr) << id;
        if (parameter != nullptr)
            parameter->setValueNotifyingHost (render::toNormalised (*definition, plain));
    }
    plugin->setNonRealtime (settings.offline);
    plugin->prepareToPlay (sampleRate, settings.blockSize);

    const auto latency = plugin->getLatencySamples();
    const auto tailSeconds = plugin->getTailLengthSeconds();
    // The cap keeps the buffer finite even for an infinite tail: at 48000 Hz it is at most 1440000
    // samples.
    const auto tail = tailSeconds > 0.0 ? (int) std::ceil (std::min (tailSeconds, maxTailSeconds) * sampleRate) : 0;
    const auto inputLength = input.getNumSamples();
    const auto totalLength = inputLength + latency + tail;
    const auto dropped = settings.align ? latency : 0;
    juce::AudioBuffer<float> output (stereo, totalLength - dropped);

    juce::AudioBuffer<float> block (stereo, settings.blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < totalLength; start += settings.blockSize)
    {
        const auto length = std::min (settings.blockSize, totalLength - start);
        block.clear();
        // Past the input's end this is 0 and the cleared block stays silent. With 1000 input
        // samples and blocks of 512, the second block takes 488.
        const auto fromInput = std::clamp (inputLength - start, 0, length);
        for (int ch = 0; ch < stereo; ++ch)
            if (fromInput > 0)
                block.copyFrom (ch, 0, input, std::min (ch, input.getNumChannels() - 1), start, fromInput);
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), stereo, length);
        plugin->processBlock (view, midi);
        midi.clear();
        // With 600 samples dropped and blocks of 512, the first block has a keepLength of -88 and
        // is skipped; the second copies 424 samples from offset 88 to output position 0.
        const auto keepFrom = std::max (start, dropped);
        const auto keepLength = start + length - keepFrom;
        for (int ch = 0; ch < stereo && keepLength > 0; ++ch)
            output.copyFrom (ch, keepFrom - dropped, view, ch, keepFrom - start, keepLength);
    }
    plugin->releaseResources();
    return output;
}
} // namespace plumora::test

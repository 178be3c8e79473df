#include "Renderer.h"

#include "PluginHost.h"

#include <cmath>

namespace plumora::render
{
namespace
{
constexpr int stereo = 2;
constexpr double maxTailSeconds = 30.0; // an "infinite" tail still ends somewhere
constexpr float rangeTolerance = 1.0e-3f;
constexpr int textLength = 64;
constexpr const char* separator = " \xc2\xb7 "; // a middle dot

juce::AudioProcessorParameter* findHostParameter (juce::AudioPluginInstance& plugin, const ParameterDefinition& definition)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (textLength) == juce::String (definition.hostName.data(), definition.hostName.size()))
            return parameter;
    return nullptr;
}

// The module's ends of the range, read from its own texts: if they differ from ours the
// plain values typed on the command line would land in the wrong place.
std::optional<std::string> checkRange (juce::AudioProcessorParameter& parameter, const ParameterDefinition& definition)
{
    const auto low = parameter.getText (0.0f, textLength).getFloatValue();
    const auto high = parameter.getText (1.0f, textLength).getFloatValue();
    if (std::abs (low - definition.minimum) > rangeTolerance || std::abs (high - definition.maximum) > rangeTolerance)
        return "the module's " + std::string (definition.hostName) + " parameter spans " + juce::String (low).toStdString() + " to "
               + juce::String (high).toStdString() + ", not " + describeRange (definition) + "; is --plugin a Plumora build?";
    return std::nullopt;
}

int tailSamplesOf (const juce::AudioPluginInstance& plugin, double sampleRate)
{
    const auto seconds = plugin.getTailLengthSeconds();
    if (! std::isfinite (seconds) || seconds <= 0.0)
        return seconds > 0.0 ? (int) std::ceil (maxTailSeconds * sampleRate) : 0;
    return (int) std::ceil (std::min (seconds, maxTailSeconds) * sampleRate);
}
} // namespace

std::optional<RenderResult> renderThroughPlugin (const juce::AudioBuffer<float>& input,
                                                 double sampleRate,
                                                 const RenderSettings& settings,
                                                 const std::function<void (double)>& progress,
                                                 std::string& error)
{
    const juce::File bundle (juce::String (std::filesystem::absolute (settings.plugin).string()));
    if (! bundle.exists())
    {
        error = "no plug-in at '" + settings.plugin.string() + "' (build Plumora_VST3, or give --plugin PATH)";
        return std::nullopt;
    }

    host::PluginHost pluginHost;
    juce::String loadError;
    auto plugin = pluginHost.load (bundle, sampleRate, settings.blockSize, loadError);
    if (plugin == nullptr)
    {
        error = "cannot load the plug-in '" + settings.plugin.string() + "': " + loadError.toStdString();
        return std::nullopt;
    }

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    if (! plugin->setBusesLayout (layout))
    {
        error = "the plug-in refuses a stereo in, stereo out layout";
        return std::nullopt;
    }

    // Parameters go in before preparation, so the module starts at them rather than
    // gliding there from its defaults during the first milliseconds.
    for (const auto& setting : settings.parameters)
    {
        auto* parameter = findHostParameter (*plugin, *setting.definition);
        if (parameter == nullptr)
        {
            error = "the plug-in has no parameter named '" + std::string (setting.definition->hostName) + "'";
            return std::nullopt;
        }
        if (auto rangeError = checkRange (*parameter, *setting.definition))
        {
            error = *rangeError;
            return std::nullopt;
        }
        parameter->setValueNotifyingHost (toNormalised (*setting.definition, setting.plain));
    }

    plugin->setNonRealtime (true);
    plugin->prepareToPlay (sampleRate, settings.blockSize);

    RenderResult result;
    result.latencySamples = plugin->getLatencySamples();
    result.tailSamples = tailSamplesOf (*plugin, sampleRate);
    for (const auto& definition : parameterDefinitions())
        if (auto* parameter = findHostParameter (*plugin, definition))
            result.parameterSummary += (result.parameterSummary.empty() ? "" : separator)
                                       + (parameter->getName (textLength) + " " + parameter->getCurrentValueAsText()).toStdString();

    const auto inputLength = input.getNumSamples();
    const auto totalLength = inputLength + result.latencySamples + result.tailSamples;
    const auto dropped = settings.align ? result.latencySamples : 0;
    result.output.setSize (stereo, totalLength - dropped);

    juce::AudioBuffer<float> block (stereo, settings.blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < totalLength; start += settings.blockSize)
    {
        const auto length = std::min (settings.blockSize, totalLength - start);
        block.clear();
        const auto fromInput = std::clamp (inputLength - start, 0, length);
        for (int ch = 0; ch < stereo; ++ch)
            if (fromInput > 0)
                block.copyFrom (ch, 0, input, std::min (ch, input.getNumChannels() - 1), start, fromInput);

        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), stereo, length);
        plugin->processBlock (view, midi);
        midi.clear();

        // Keep what falls after the dropped latency.
        const auto keepFrom = std::max (start, dropped);
        const auto keepLength = start + length - keepFrom;
        for (int ch = 0; ch < stereo && keepLength > 0; ++ch)
            result.output.copyFrom (ch, keepFrom - dropped, view, ch, keepFrom - start, keepLength);

        if (progress)
            progress ((double) (start + length) / (double) totalLength);
    }

    plugin->releaseResources();
    return result;
}
} // namespace plumora::render

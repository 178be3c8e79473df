#include "Renderer.h"

#include "PluginHost.h"

#include <array>
#include <cmath>

namespace plumora::render
{
namespace
{
constexpr int stereo = 2;
constexpr double maxTailSeconds = 30.0;     // an "infinite" tail still ends somewhere
constexpr float defaultTolerance = 1.0e-3f; // of the normalised range
constexpr int textLength = 64;
constexpr const char* separator = " \xc2\xb7 "; // a middle dot

// The module's default, as its host reports it: a module whose range or default differs
// from the table would put the plain values typed on the command line in the wrong place.
std::optional<std::string> checkDefault (const juce::AudioProcessorParameter& parameter, const ParameterDefinition& definition)
{
    const auto expected = toNormalised (definition, definition.defaultValue);
    if (std::abs (parameter.getDefaultValue() - expected) > defaultTolerance)
        return "the module's " + std::string (definition.id) + " parameter starts at " + juce::String (parameter.getDefaultValue()).toStdString()
               + " of its range, not at " + juce::String (expected).toStdString() + "; is --plugin a Plumora build?";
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

std::optional<std::string> moduleMissing (const std::filesystem::path& plugin)
{
    std::error_code error;
    if (std::filesystem::exists (plugin, error))
        return std::nullopt;
    return "no plug-in at '" + plugin.string() + "' (build Plumora_VST3, or give --plugin PATH)";
}

std::unique_ptr<LoadedModule> LoadedModule::load (const RenderSettings& settings, double sampleRate, std::string& error)
{
    if (auto missing = moduleMissing (settings.plugin))
    {
        error = std::move (*missing);
        return nullptr;
    }
    const juce::File bundle (juce::String (std::filesystem::absolute (settings.plugin).string()));

    host::PluginHost pluginHost;
    juce::String loadError;
    std::unique_ptr<LoadedModule> module (new LoadedModule());
    module->plugin = pluginHost.load (bundle, sampleRate, settings.blockSize, loadError);
    auto* plugin = module->plugin.get();
    if (plugin == nullptr)
    {
        error = "cannot load the plug-in '" + settings.plugin.string() + "': " + loadError.toStdString();
        return nullptr;
    }

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    if (! plugin->setBusesLayout (layout))
    {
        error = "the plug-in refuses a stereo in, stereo out layout";
        return nullptr;
    }

    for (const auto& setting : settings.parameters)
    {
        auto* parameter = findHostParameter (*plugin, *setting.definition);
        if (parameter == nullptr)
        {
            error = "the plug-in has no parameter '" + std::string (setting.definition->id) + "'";
            return nullptr;
        }
        if (auto defaultError = checkDefault (*parameter, *setting.definition))
        {
            error = *defaultError;
            return nullptr;
        }
        parameter->setValueNotifyingHost (toNormalised (*setting.definition, setting.plain));
    }

    // JUCE's VST3 host passes this on as the offline process mode, both when it sets
    // up processing and in every process call.
    plugin->setNonRealtime (settings.offline);
    plugin->prepareToPlay (sampleRate, settings.blockSize);

    module->blockSize = settings.blockSize;
    module->align = settings.align;
    module->latency = plugin->getLatencySamples();
    module->tail = tailSamplesOf (*plugin, sampleRate);
    for (const auto& definition : parameterDefinitions())
        if (auto* parameter = findHostParameter (*plugin, definition))
            module->summary += (module->summary.empty() ? "" : separator)
                               + (parameter->getName (textLength) + " " + parameter->getCurrentValueAsText()).toStdString();
    return module;
}

LoadedModule::~LoadedModule()
{
    if (plugin != nullptr)
        plugin->releaseResources();
}

int64_t LoadedModule::outputFrames (int64_t inputFrames) const
{
    return inputFrames + latency + tail - (align ? latency : 0);
}

bool LoadedModule::render (AudioSource& source, const RenderTarget& target, std::string& error)
{
    const auto inputLength = source.numFrames();
    const auto totalLength = inputLength + latency + tail;
    const auto dropped = (int64_t) (align ? latency : 0);
    const auto inputChannels = source.numChannels();

    juce::AudioBuffer<float> block (stereo, blockSize);
    juce::MidiBuffer midi;
    for (int64_t start = 0; start < totalLength; start += blockSize)
    {
        const auto length = (int) std::min<int64_t> (blockSize, totalLength - start);
        block.clear();
        const auto fromInput = (int) std::clamp<int64_t> (inputLength - start, 0, length);
        if (fromInput > 0)
        {
            if (! source.read (block.getArrayOfWritePointers(), fromInput, error))
                return false;
            if (target.input)
                target.input (block.getArrayOfReadPointers(), fromInput);
            if (inputChannels == 1)
                block.copyFrom (1, 0, block, 0, 0, fromInput);
        }

        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), stereo, length);
        plugin->processBlock (view, midi);
        midi.clear();

        // Keep what falls after the dropped latency.
        const auto keepFrom = std::max (start, dropped);
        const auto keepLength = (int) (start + length - keepFrom);
        if (keepLength > 0)
        {
            const std::array<const float*, stereo> kept { view.getReadPointer (0, (int) (keepFrom - start)),
                                                          view.getReadPointer (1, (int) (keepFrom - start)) };
            if (! target.output (kept.data(), keepLength, error))
                return false;
        }
        if (target.progress)
            target.progress (start + length, totalLength);
    }
    return true;
}
} // namespace plumora::render

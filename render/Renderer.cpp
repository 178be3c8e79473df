// Loading, setting and preparing the module, then feeding it blocks.
#include "Renderer.h"

#include "Console.h"
#include "PluginHost.h"

#include <array>
#include <cmath>

namespace plumora::render
{
namespace
{
// Prepares a plug-in for stereo rendering and pushes a source through it in blocks. load() settles
// the bus layout and parameters before prepareToPlay, then records the latency and tail that
// render() needs to size its loop. render() feeds the input followed by silence, processes each
// block in place and passes the result to the target, leaving out the first latency frames when
// aligning. Failures come back as a null module or false, with the reason in the error string.
constexpr int stereo = 2;
constexpr double maxTailSeconds = 30.0;     // an "infinite" tail still ends somewhere
constexpr float defaultTolerance = 1.0e-3f; // of the normalised range
constexpr int textLength = 64;

// A module whose range or default differs from the table's would put the plain values
// typed on the command line in the wrong place.
std::optional<std::string> checkDefault (const juce::AudioProcessorParameter& parameter, const ParameterDefinition& definition)
{
    const auto expected = toNormalised (definition, definition.defaultValue);
    // Both sides are normalised, so the tolerance means a thousandth of the parameter's range
    // whatever its unit.
    if (std::abs (parameter.getDefaultValue() - expected) <= defaultTolerance)
        return std::nullopt;
    return "the module's " + std::string (definition.id) + " parameter starts at " + juce::String (parameter.getDefaultValue()).toStdString()
           + " of its range, not at " + juce::String (expected).toStdString() + "; is --plugin a Plumora build?";
}
} // namespace

std::optional<std::string> moduleMissing (const std::filesystem::path& plugin)
{
    // With an error code, exists() reports a failed lookup as false instead of throwing, so a path
    // that cannot be examined counts as missing.
    std::error_code error;
    if (std::filesystem::exists (plugin, error))
        return std::nullopt;
    return "no plug-in at " + quoted (plugin) + " (build Plumora_VST3, or give --plugin PATH)";
}

std::unique_ptr<LoadedModule> LoadedModule::load (const RenderSettings& settings, double sampleRate, std::string& error)
{
    const auto fail = [&error] (std::string why) {
        error = std::move (why);
        return std::unique_ptr<LoadedModule>();
    };
    if (auto missing = moduleMissing (settings.plugin))
        return fail (*missing);
    juce::String loadError;
    std::unique_ptr<LoadedModule> module (new LoadedModule());
    // juce::File expects an absolute path, while --plugin may give a relative one.
    const juce::File bundle (std::filesystem::absolute (settings.plugin).string());
    module->plugin = host::PluginHost().load (bundle, sampleRate, settings.blockSize, loadError);
    auto* plugin = module->plugin.get();
    if (plugin == nullptr)
        return fail ("cannot load the plug-in " + quoted (settings.plugin) + ": " + loadError.toStdString());
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    if (! plugin->setBusesLayout (layout))
        return fail ("the plug-in refuses a stereo in, stereo out layout");
    for (const auto& setting : settings.parameters)
    {
        auto* parameter = findHostParameter (*plugin, *setting.definition);
        if (parameter == nullptr)
            return fail ("the plug-in has no parameter '" + std::string (setting.definition->id) + "'");
        // Checked only for parameters being set; the others keep the module's own defaults.
        if (auto wrongDefault = checkDefault (*parameter, *setting.definition))
            return fail (*wrongDefault);
        parameter->setValueNotifyingHost (toNormalised (*setting.definition, setting.plain));
    }
    // JUCE's VST3 host passes this on as the offline process mode, both when it sets up
    // processing and in every process call.
    plugin->setNonRealtime (settings.offline);
    plugin->prepareToPlay (sampleRate, settings.blockSize);

    module->blockSize = settings.blockSize;
    module->align = settings.align;
    // Read after prepareToPlay, since a plug-in may work out its latency there from the sample
    // rate and block size.
    module->latency = plugin->getLatencySamples();
    const auto tailSeconds = plugin->getTailLengthSeconds();
    // At 48000 Hz an infinite tail becomes 30 * 48000 = 1440000 frames. A tail that is zero,
    // negative or not a number gives 0 through the test below.
    const auto tailSecondsKept = std::isfinite (tailSeconds) ? std::min (tailSeconds, maxTailSeconds) : maxTailSeconds;
    module->tail = tailSeconds > 0.0 ? (int) std::ceil (tailSecondsKept * sampleRate) : 0;
    // Goes through the whole table, not just the parameters set, so the summary shows defaults as
    // well; entries the module lacks are passed over.
    for (const auto& definition : parameterDefinitions())
        if (auto* parameter = findHostParameter (*plugin, definition))
            module->summary += (module->summary.empty() ? "" : " \xc2\xb7 ") // a middle dot
                               + (parameter->getName (textLength) + " " + parameter->getCurrentValueAsText()).toStdString();
    return module;
}

LoadedModule::~LoadedModule()
{
    // The plug-in is null when loading it failed, as the object is made first.
    if (plugin != nullptr)
        plugin->releaseResources();
}

bool LoadedModule::render (AudioSource& source, const RenderTarget& target, std::string& error)
{
    const auto inputLength = source.numFrames();
    const auto totalLength = inputLength + latency + tail;
    // With 1000 input frames, latency 100 and tail 500, the loop processes 1600 frames and outputs
    // 1500 when aligned, which matches outputFrames().
    const auto dropped = (int64_t) (align ? latency : 0);
    juce::AudioBuffer<float> block (stereo, blockSize);
    juce::MidiBuffer midi;
    for (int64_t start = 0; start < totalLength; start += blockSize)
    {
        const auto length = (int) std::min<int64_t> (blockSize, totalLength - start);
        // The block still holds the previous output, because processing is in place. Clearing it
        // makes everything after the input's end silence.
        block.clear();
        // For 1000 input frames in blocks of 512 this gives 512, 488, then 0 for the latency and
        // tail.
        if (const auto fromInput = (int) std::clamp<int64_t> (inputLength - start, 0, length); fromInput > 0)
        {
            if (! source.read (block.getArrayOfWritePointers(), fromInput, error))
                return false;
            // Must come before processBlock, which overwrites the input. A mono source's samples
            // are not yet copied to the second channel here.
            if (target.input)
                target.input (block.getArrayOfReadPointers(), fromInput);
            if (source.numChannels() == 1)
                block.copyFrom (1, 0, block, 0, 0, fromInput);
        }
        // Refers to the block's own memory without copying, and is shorter for the last block, so
        // the module processes exactly totalLength frames.
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), stereo, length);
        plugin->processBlock (view, midi);
        // A plug-in may leave MIDI output in this buffer, which would otherwise be fed back to it
        // with the next block.
        midi.clear();

        // Keep what falls after the dropped latency.
        if (const auto keepFrom = (int) (std::max (start, dropped) - start); keepFrom < length)
        {
            // Dropping 700 frames in blocks of 512 skips the first block, starts the second at 188
            // and passes on its last 324 frames; later blocks go out whole.
            const std::array<const float*, stereo> kept { view.getReadPointer (0, keepFrom), view.getReadPointer (1, keepFrom) };
            if (! target.output (kept.data(), length - keepFrom, error))
                return false;
        }
        // Counts processed frames, dropped ones included, so it reaches totalLength at the last
        // block.
        if (target.progress)
            target.progress (start + length, totalLength);
    }
    return true;
}
} // namespace plumora::render

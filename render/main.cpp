// plumora-render: runs an audio file (or a built-in demo) through the built Plumora.vst3
// in a VST3 host, offline, and writes the result as a WAV with a picture beside it.
#include "DemoSignal.h"
#include "InputReader.h"
#include "Options.h"
#include "OutputPaths.h"
#include "Picture.h"
#include "ProgressBar.h"
#include "Renderer.h"
#include "TemporaryFile.h"
#include "WavWriter.h"

#include "PluginHost.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <iostream>

namespace
{
using namespace plumora::render;

int failWith (ExitCode code, const std::string& message)
{
    std::fprintf (stderr, "plumora-render: %s\n", message.c_str());
    return (int) code;
}

// Samples a 24-bit file cannot hold; a float file keeps them.
int64_t countOverFullScale (const juce::AudioBuffer<float>& audio)
{
    int64_t count = 0;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            count += std::abs (audio.getSample (ch, i)) > 1.0f ? 1 : 0;
    return count;
}

std::string describeTiming (double sampleRate, int latency, bool aligned, bool floatOutput, int lengthSamples)
{
    const auto seconds = juce::String ((double) lengthSamples / sampleRate, 2);
    return (seconds + " s at " + juce::String ((int) sampleRate) + " Hz, " + (floatOutput ? "32-bit float" : "24-bit")
            + " stereo  \xc2\xb7  latency " + juce::String (latency) + " samples, "
            + (aligned ? "removed (aligned with the input)" : "kept (output delayed)"))
        .toStdString();
}

int run (const Options& options)
{
    const auto picturePath = options.picture ? std::optional (picturePathFor (options.output)) : std::nullopt;
    if (auto problem = checkOutputPath (options.input, options.output, picturePath))
        return failWith (ExitCode::output, *problem);

    juce::AudioBuffer<float> input;
    double sampleRate = demoSampleRate;
    if (options.input.has_value())
    {
        std::string error;
        auto read = readInput (*options.input, error);
        if (! read.has_value())
            return failWith (ExitCode::input, error);
        input = std::move (read->audio);
        sampleRate = read->sampleRate;
    }
    else
    {
        input = synthesiseDemo();
    }

    // Claim the output's folder before the long part, so an unwritable path fails at once.
    std::string error;
    auto wavFile = TemporaryFile::create (options.output, error);
    if (wavFile == nullptr)
        return failWith (ExitCode::output, error);
    std::unique_ptr<TemporaryFile> pngFile;
    if (picturePath.has_value() && (pngFile = TemporaryFile::create (*picturePath, error)) == nullptr)
        return failWith (ExitCode::output, error);

    ProgressBar progressBar ((double) input.getNumSamples() / sampleRate);
    const RenderSettings settings { options.plugin, options.parameters, options.blockSize, options.align };
    auto rendered = renderThroughPlugin (
        input, sampleRate, settings, [&] (double f) { progressBar.update (f); }, error);
    if (! rendered.has_value())
        return failWith (ExitCode::plugin, error);

    if (! writeWav (*wavFile, rendered->output, sampleRate, options.floatOutput, error))
        return failWith (ExitCode::output, error);
    if (const auto clipped = countOverFullScale (rendered->output); clipped > 0 && ! options.floatOutput)
        std::fprintf (stderr, "plumora-render: warning: %lld samples went past full scale and were clipped; use --float or a lower --output\n",
                      (long long) clipped);

    const auto timing = describeTiming (sampleRate, rendered->latencySamples, options.align, options.floatOutput,
                                        rendered->output.getNumSamples());
    if (pngFile != nullptr)
    {
        const PictureText text { options.output.filename().string(), rendered->parameterSummary, timing };
        const auto image = drawPicture (input, rendered->output, sampleRate, options.align ? 0 : rendered->latencySamples, text);
        const auto png = encodePng (image);
        if (png.isEmpty())
            return failWith (ExitCode::output, "cannot encode the picture");
        if (! pngFile->writeAll (png.getData(), png.getSize(), error))
            return failWith (ExitCode::output, error);
    }

    if (! wavFile->commit (error) || (pngFile != nullptr && ! pngFile->commit (error)))
        return failWith (ExitCode::output, error);

    std::cout << "plumora-render: wrote " << options.output.string() << (picturePath ? " and " + picturePath->string() : "")
              << " (" << timing << ")\n"
              << "plumora-render: rendered with " << rendered->parameterSummary << "\n";
    return (int) ExitCode::ok;
}
} // namespace

int main (int argc, char** argv)
{
    const std::vector<std::string> args (argv + 1, argv + argc);
    const auto parsed = parseArguments (args, plumora::host::bundleFolderOf (juce::File (PLUMORA_DEFAULT_VST3)).getFullPathName().toStdString());
    if (! parsed.options.has_value())
        return failWith (parsed.code, parsed.error + " (see --help)");
    if (parsed.options->help)
    {
        std::cout << usageText();
        return (int) ExitCode::ok;
    }

    try
    {
        const juce::ScopedJuceInitialiser_GUI juceRunning;
        return run (*parsed.options);
    }
    catch (const std::exception& e)
    {
        return failWith (ExitCode::plugin, std::string ("render failed: ") + e.what());
    }
}

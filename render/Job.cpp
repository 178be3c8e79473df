// One file's render, step by step; see Job.h for the order and the commit point.
#include "Job.h"

#include "AudioWriter.h"
#include "DemoSignal.h"
#include "InputReader.h"
#include "Picture.h"
#include "TemporaryFile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <csignal>

namespace plumora::render
{
namespace
{
// The built-in demo, held in memory: it is six seconds long.
class DemoSource final : public AudioSource
{
public:
    DemoSource() : audio (synthesiseDemo()) {}
    int numChannels() const override { return audio.getNumChannels(); }
    int64_t numFrames() const override { return audio.getNumSamples(); }
    bool read (float* const* channels, int frames, std::string&) override
    {
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            juce::FloatVectorOperations::copy (channels[ch], audio.getReadPointer (ch, position), frames);
        position += frames;
        return true;
    }
    bool canSeek() const override { return true; }
    bool seek (int64_t frame, std::string&) override
    {
        position = (int) std::clamp<int64_t> (frame, 0, audio.getNumSamples());
        return true;
    }

private:
    juce::AudioBuffer<float> audio;
    int position = 0;
};

std::string describeTiming (double sampleRate, int latency, bool aligned, const OutputFormat& format, int64_t lengthSamples)
{
    const auto seconds = juce::String ((double) lengthSamples / sampleRate, 2);
    return (seconds + " s at " + juce::String ((int) sampleRate) + " Hz, " + describeFormat (format)
            + " stereo  \xc2\xb7  latency " + juce::String (latency) + " samples, "
            + (aligned ? "removed (aligned with the input)" : "kept (output delayed)"))
        .toStdString();
}

// The commit point. From here a stop signal is ignored, in every thread at once: the
// outputs are placed and the render ends as a success. Before it, a stop signal ends the
// process with no output in place (the temporary files' handler removes them).
void passCommitPoint()
{
    for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP })
        std::signal (signalNumber, SIG_IGN);
}
} // namespace

std::string wroteLine (const Job& job, const JobResult& result)
{
    return "wrote " + job.output.string() + (job.picture ? " and " + job.picture->string() : "") + " (" + result.timing + ")";
}

ExitCode runJob (const Job& job, JobReport& report, std::string& error)
{
    std::unique_ptr<AudioSource> source;
    double sampleRate = demoSampleRate;
    if (job.input.has_value())
    {
        auto file = InputFile::open (*job.input, error);
        if (file == nullptr)
            return ExitCode::input;
        sampleRate = file->sampleRate();
        source = std::move (file);
    }
    else
    {
        source = std::make_unique<DemoSource>();
    }

    // The module first: a module that crashes while loading then leaves no file at all.
    report.loadingModule (false);
    auto module = LoadedModule::load (job.settings, sampleRate, error);
    if (module == nullptr)
        return ExitCode::plugin;
    report.loadingModule (true);

    // Claim the outputs' folders before the long part, so an unwritable path fails at once.
    auto wavFile = TemporaryFile::create (job.output, error);
    if (wavFile == nullptr)
        return ExitCode::output;
    std::unique_ptr<TemporaryFile> pngFile;
    if (job.picture.has_value())
    {
        if ((pngFile = TemporaryFile::create (*job.picture, error)) == nullptr)
            return ExitCode::output;
    }

    const auto outputFrames = module->outputFrames (source->numFrames());
    auto wav = AudioWriter::open (*wavFile, job.format, sampleRate, outputFrames, error);
    if (wav == nullptr)
        return ExitCode::output;

    std::unique_ptr<PictureAnalysis> picture;
    if (pngFile != nullptr)
        picture = std::make_unique<PictureAnalysis> (sampleRate, source->numChannels(), source->numFrames(), outputFrames,
                                                     module->outputOffset(), module->latencySamples() + job.settings.blockSize,
                                                     ! source->canSeek());

    report.started (source->numFrames(), sampleRate);
    bool writeFailed = false;
    RenderTarget target;
    if (picture != nullptr)
        target.input = [&] (const float* const* channels, int frames) { picture->addInput (channels, frames); };
    target.output = [&] (const float* const* channels, int frames, std::string& writeError) {
        if (picture != nullptr)
            picture->addOutput (channels, frames);
        writeFailed = ! wav->write (channels, frames, writeError);
        return ! writeFailed;
    };
    const auto inputFrames = source->numFrames();
    target.progress = [&] (int64_t done, int64_t) { report.progress (std::min (done, inputFrames)); };

    if (! module->render (*source, target, error))
        return ! writeFailed ? ExitCode::input : wav->refusedTheRender() ? ExitCode::plugin
                                                                         : ExitCode::output;
    if (! wav->finish (error))
        return ExitCode::output;
    if (const auto clipped = wav->clippingWarning (job.output))
        report.warning (*clipped);

    const auto timing = describeTiming (sampleRate, module->latencySamples(), job.settings.align, job.format, outputFrames);
    JobResult result;
    if (picture != nullptr)
    {
        // The close-up's stretch, read again: the output from the file just written, as it
        // will be heard, and the input unless the analysis had to hold it.
        const auto stretch = picture->closeUpStretch();
        const auto channels = picture->stretchChannels();
        auto written = InputFile::open (wavFile->temporaryPath(), error);
        if (written == nullptr || ! readStretch (*written, stretch.outputStart, stretch.length, channels.data(), error))
        {
            error = "cannot read back '" + job.output.string() + "' for its picture: " + error;
            return ExitCode::output;
        }
        written.reset();
        if (! picture->holdsInput() && ! readStretch (*source, stretch.inputStart, stretch.length, channels.data() + 2, error))
            return ExitCode::input;

        const PictureText text { job.output.filename().string(), module->parameterSummary(), timing };
        const auto png = encodePng (picture->draw (text));
        const auto& reading = picture->closeUpReading();
        result.closeUp = "the strongest partial lies at " + juce::String (reading.fundamentalHz, 1).toStdString()
                         + " Hz; peaks around it: input " + oneDecimal (reading.inputCents) + " c, left "
                         + oneDecimal (reading.leftCents) + " c, right "
                         + oneDecimal (reading.rightCents) + " c";
        if (png.empty())
        {
            error = "cannot encode the picture '" + job.picture->string() + "'";
            return ExitCode::output;
        }
        if (! pngFile->writeAll (png.data(), png.size(), error))
            return ExitCode::output;
    }

    passCommitPoint();
    if (! TemporaryFile::commitTogether ({ wavFile.get(), pngFile.get() }, error))
        return ExitCode::output;

    result.timing = timing;
    result.parameters = module->parameterSummary();
    report.finished (result);
    return ExitCode::ok;
}
} // namespace plumora::render

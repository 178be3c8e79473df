// One file's render, step by step (see Job.h for the order and the commit point), and
// the report a batch's job sends its batch.
#include "Job.h"

#include "AudioWriter.h"
#include "DemoSignal.h"
#include "InputReader.h"
#include "Picture.h"
#include "TemporaryFile.h"
#include "Console.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <csignal>
#include <unistd.h>

namespace plumora::render
{
namespace
{
constexpr int64_t progressSteps = 100;

// The built-in demo, held in memory: it is six seconds long.
class DemoSource final : public AudioSource
{
public:
    DemoSource() : audio (synthesiseDemo()) {}
    int numChannels() const override { return audio.getNumChannels(); }
    int64_t numFrames() const override { return audio.getNumSamples(); }
    bool read (float* const* channels, int frames, std::string&) override
    {
        // Copies straight from memory without a check against the end, so the caller must keep
        // `frames` within what is left.
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            juce::FloatVectorOperations::copy (channels[ch], audio.getReadPointer (ch, position), frames);
        position += frames;
        return true;
    }
    bool canSeek() const override { return true; }
    bool seek (int64_t frame, std::string&) override
    {
        // A frame out of range goes to the nearest end and still succeeds, where InputFile::seek()
        // fails.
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

// JSON holds Unicode text; a file's name may hold any bytes. Free text is made printable
// (plain UTF-8) before it travels, which is how the batch would print it anyway.
juce::var text (const std::string& value)
{
    return juce::String::fromUTF8 (printable (value).c_str());
}

// A batch's job's report: each event a JSON object on one line of its channel.
class ChannelReport final : public JobReport
{
public:
    explicit ChannelReport (int fdIn) : fd (fdIn) {}
    void started (int64_t frames, double sampleRate) override { send ("started", { { "frames", (juce::int64) frames }, { "sampleRate", sampleRate } }); }
    void progress (int64_t done) override { send ("progress", { { "frames", (juce::int64) done } }); }
    void warning (const std::string& message) override { send ("warning", { { "text", text (message) } }); }
    void finished (const JobResult& result) override
    {
        send ("finished", { { "timing", text (result.timing) }, { "parameters", text (result.parameters) }, { "closeUp", text (result.closeUp) } });
    }
    void loadingModule (bool loaded) override { send (loaded ? "loaded" : "loading", {}); }
    void failed (ExitCode code, const std::string& message) { send ("failed", { { "code", (int) code }, { "message", text (message) } }); }

private:
    void send (const char* event, std::initializer_list<std::pair<const char*, juce::var>> fields) const
    {
        auto line = "{\"event\":" + juce::JSON::toString (juce::String (event));
        for (const auto& [key, value] : fields)
            line << "," << juce::JSON::toString (juce::String (key)) << ":" << juce::JSON::toString (value, true);
        // A blocking pipe takes the whole line; if the batch is gone, the job ends with it.
        const auto bytes = (line + "}\n").toStdString();
        [[maybe_unused]] const auto written = ::write (fd, bytes.data(), bytes.size());
    }

    int fd;
};
} // namespace

Job jobFor (const Options& options, const OutputFormat& format, std::optional<std::filesystem::path> input, std::filesystem::path output)
{
    Job job;
    job.input = std::move (input);
    job.output = std::move (output);
    if (options.picture)
        job.picture = picturePathFor (job.output);
    job.settings = { options.plugin, options.parameters, options.blockSize, options.align, true };
    job.format = format;
    return job;
}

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
        source = std::make_unique<DemoSource>();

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
    if (job.picture.has_value() && (pngFile = TemporaryFile::create (*job.picture, error)) == nullptr)
        return ExitCode::output;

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
    int64_t reported = 0;
    target.progress = [&] (int64_t done, int64_t) {
        done = std::min (done, inputFrames);
        if (done == reported || (done < inputFrames && (done - reported) * progressSteps < inputFrames))
            return;
        reported = done;
        report.progress (done);
    };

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
        auto written = InputFile::open (wavFile->temporaryPath(), error);
        if (written == nullptr || ! picture->readStretch (*written, PictureAnalysis::writtenOutput, error))
        {
            error = "cannot read back " + quoted (job.output) + " for its picture: " + error;
            return ExitCode::output;
        }
        written.reset();
        if (! picture->readStretch (*source, PictureAnalysis::input, error))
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
            error = "cannot encode the picture " + quoted (*job.picture);
            return ExitCode::output;
        }
        if (! pngFile->writeAll (png.data(), png.size(), error))
            return ExitCode::output;
    }

    // The commit point. From here a stop signal is ignored, in every thread at once: the
    // outputs are placed and the render ends as a success. Before it, a stop signal ends
    // the process with no output in place (the temporary files' handler removes them).
    for (const auto signalNumber : stopSignals)
        std::signal (signalNumber, SIG_IGN);
    if (! TemporaryFile::commitTogether ({ wavFile.get(), pngFile.get() }, error))
        return ExitCode::output;

    result.timing = timing;
    result.parameters = module->parameterSummary();
    report.finished (result);
    return ExitCode::ok;
}

ExitCode runJob (const Job& job, int channel)
{
    ExitCode code = ExitCode::plugin;
    ChannelReport report (channel);
    try
    {
        const juce::ScopedJuceInitialiser_GUI juceRunning;
        std::string error;
        code = runJob (job, report, error);
        if (code != ExitCode::ok)
            report.failed (code, error);
    }
    catch (const std::exception& e)
    {
        report.failed (code, "render of " + quoted (job.input.value_or ("demo")) + " failed: " + e.what());
    }
    return code;
}
} // namespace plumora::render

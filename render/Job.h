#pragma once

// One file's render, in the order of its steps: every destination checked, the module
// loaded, the audio streamed through it into temporary files, and the outputs committed
// together at one point that a stop signal cannot split.
#include "Options.h"
#include "OutputFormat.h"
#include "Renderer.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace plumora::render
{
struct Job
{
    std::optional<std::filesystem::path> input; // none: the demo
    std::filesystem::path output;
    std::optional<std::filesystem::path> picture;
    RenderSettings settings;
    OutputFormat format;
};

// The render of `input` (none: the demo) into `output`, with the picture beside it unless
// the command line said no, and the module set as it said.
Job jobFor (const Options& options, const OutputFormat& format, std::optional<std::filesystem::path> input, std::filesystem::path output);

// What a good render has to say.
struct JobResult
{
    std::string timing;     // "6.00 s at 48000 Hz, 24-bit stereo  ·  latency ..."
    std::string parameters; // "Detune 3 · Warmth 40.0 · ...": the module's own reading of its settings
    std::string closeUp;    // what the picture's close-up shows, in numbers; empty without a picture
};

// "wrote OUT and PICTURE (timing)"
std::string wroteLine (const Job& job, const JobResult& result);

// What a render says as it goes, to a terminal or to the batch that started it.
class JobReport
{
public:
    JobReport() = default;
    virtual ~JobReport() = default;
    JobReport (const JobReport&) = delete;
    JobReport& operator= (const JobReport&) = delete;
    virtual void started (int64_t inputFrames, double sampleRate) = 0;
    virtual void progress (int64_t inputFramesDone) = 0; // each hundredth of the input
    virtual void warning (const std::string& text) = 0;
    virtual void finished (const JobResult& result) = 0; // after the outputs are in place
    // When the module is being loaded, and when it has loaded: a crash in between is the
    // module's, and will happen to every job of a batch.
    virtual void loadingModule (bool loaded) { (void) loaded; }
};

// Renders one file, streaming: the input is read, run through the module and written a
// block at a time, the picture gathered as the audio passes. The outputs appear whole
// or not at all. On failure `error` holds one line naming the file. A SIGINT, SIGTERM or
// SIGHUP before the outputs are committed ends the process with no output in place; one
// after it waits for the process to end, which then succeeds.
ExitCode runJob (const Job& job, JobReport& report, std::string& error);

// The same, as a batch's job: JUCE started for it, and every event told to the batch on
// the pipe `channel` as one JSON object per line: {"event":"started","frames":N,
// "sampleRate":R}, "progress" (frames), "warning" (text), "loading", "loaded",
// "finished" (timing, parameters, closeUp) or "failed" (code, message).
ExitCode runJob (const Job& job, int channel);
} // namespace plumora::render

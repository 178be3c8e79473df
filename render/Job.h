#pragma once

#include "Options.h"
#include "OutputFormat.h"
#include "Renderer.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace plumora::render
{
// One file's render: where it reads and writes, and what it is told on the way.
struct Job
{
    std::optional<std::filesystem::path> input; // none: the demo
    std::filesystem::path output;
    std::optional<std::filesystem::path> picture;
    RenderSettings settings;
    OutputFormat format;
};

// What a render says as it goes, to a terminal or to the batch that started it.
class JobReport
{
public:
    JobReport() = default;
    virtual ~JobReport() = default;
    JobReport (const JobReport&) = delete;
    JobReport& operator= (const JobReport&) = delete;
    JobReport (JobReport&&) = delete;
    JobReport& operator= (JobReport&&) = delete;
    virtual void started (int64_t inputFrames, double sampleRate) = 0;
    virtual void progress (int64_t inputFramesDone) = 0;
    virtual void warning (const std::string& text) = 0;
    virtual void finished (const std::string& text) = 0; // the lines a good render ends with
};

// Renders one file, streaming: the input is read, run through the module and written a
// block at a time, the picture gathered as the audio passes. The outputs appear whole
// or not at all. On failure `error` holds one line naming the file.
ExitCode runJob (const Job& job, JobReport& report, std::string& error);
} // namespace plumora::render

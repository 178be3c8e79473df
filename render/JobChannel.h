#pragma once

// How a batch's job tells its parent what happened: one JSON object per line, on a pipe
// of its own. The parent never reads the text meant for a person to learn what happened;
// that text travels as fields, to be printed as it is.
#include "Job.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plumora::render
{
// The job's end: a JobReport that sends each event down the pipe `fd`.
class ChannelReport final : public JobReport
{
public:
    explicit ChannelReport (int fdIn) : fd (fdIn) {}
    void started (int64_t frames, double sampleRate) override;
    void progress (int64_t done) override;
    void warning (const std::string& text) override;
    void finished (const JobResult& result) override;
    void loadingModule (bool loaded) override;
    void failed (ExitCode code, const std::string& message);

private:
    void send (const std::string& message);

    int fd;
    int64_t total = 0, sent = 0;
};

// The parent's end: what one job has said so far.
struct JobNews
{
    int64_t frames = 0;
    double sampleRate = 0.0;
    int64_t framesDone = 0;
    bool loadingModule = false;        // between "loading" and "loaded"
    std::vector<std::string> warnings; // not yet printed
    std::optional<JobResult> result;
    std::optional<std::string> failure;
};

class ChannelReader
{
public:
    // Takes bytes as they come from the pipe; each complete line updates `news`.
    void take (const char* bytes, size_t size, JobNews& news);

private:
    std::string pending; // a line not yet complete
};
} // namespace plumora::render

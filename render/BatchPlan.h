#pragma once

// A batch planned before any job starts: its inputs found (a folder stands for its audio
// files), every output named and checked, and every refusal of the whole batch made
// before anything is made on disk.
#include "JobChannel.h"
#include "Options.h"
#include "OutputFormat.h"

#include <optional>
#include <string>
#include <vector>

namespace plumora::render
{
struct Failure
{
    ExitCode code;
    std::string message;
};

struct BatchEntry
{
    Job job;
    std::optional<Failure> failure; // known before it runs: the file is skipped
    JobNews news;                   // what its job has said; the length is known already
};

// Fills `entries`, one per input file, each written in `format`, and makes the output
// folder. Returns why the whole batch is refused (nothing made then), or nothing.
std::optional<Failure> planBatch (const Options& options, const OutputFormat& format, std::vector<BatchEntry>& entries);

// The name quoted as the batch's messages show it.
std::string quoted (const std::filesystem::path& path);
} // namespace plumora::render

#pragma once

// A batch: several inputs, or a folder, each rendered in a process of its own.
#include "Options.h"
#include "OutputFormat.h"

namespace plumora::render
{
// True when the command line asks for a batch: several inputs, a folder, or --out-dir.
bool isBatch (const Options& options);

// Renders every input (a folder stands for its audio files) into the output folder, or
// beside each input, `options.jobs` at once, each in a process of its own so a job's
// failure or crash touches no other. A file that cannot be read or written is named on
// stderr and skipped; the rest are rendered. On a terminal one line shows the whole
// batch's progress; otherwise each file gets one line as it finishes. SIGINT, SIGTERM
// and SIGHUP stop every job, and no partial file stays behind. Returns the exit code.
int runBatch (const Options& options, const OutputFormat& format);
} // namespace plumora::render

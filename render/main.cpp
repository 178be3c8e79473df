// plumora-render: runs audio files (or a built-in demo) through the built Plumora.vst3
// in a VST3 host, offline, and writes each result as a WAV with a picture beside it.
#include "Batch.h"
#include "InputReader.h"
#include "Job.h"
#include "Options.h"
#include "OutputFormat.h"
#include "OutputPaths.h"
#include "ProgressBar.h"

#include "PluginHost.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <iostream>
#include <sstream>

namespace
{
using namespace plumora::render;

int failWith (ExitCode code, const std::string& message)
{
    std::fprintf (stderr, "plumora-render: %s\n", message.c_str());
    return (int) code;
}

void printLines (std::FILE* stream, const std::string& prefix, const std::string& text)
{
    std::istringstream lines (text);
    for (std::string line; std::getline (lines, line);)
        std::fprintf (stream, "plumora-render: %s%s\n", prefix.c_str(), line.c_str());
    std::fflush (stream);
}

// A single render's report: a bar on a terminal, the result on stdout.
class TerminalReport final : public JobReport
{
public:
    void started (int64_t frames, double sampleRate) override
    {
        total = frames;
        bar = std::make_unique<ProgressBar> ((double) frames / sampleRate);
    }
    void progress (int64_t done) override
    {
        if (bar != nullptr && total > 0)
            bar->update ((double) done / (double) total);
    }
    void warning (const std::string& text) override
    {
        bar.reset();
        printLines (stderr, "warning: ", text);
    }
    void finished (const std::string& text) override
    {
        bar.reset();
        printLines (stdout, "", text);
    }

private:
    std::unique_ptr<ProgressBar> bar;
    int64_t total = 0;
};

std::string formatList()
{
    std::string text;
    for (const auto& format : readableFormats())
    {
        std::string line = "  " + format.name;
        for (size_t i = 0; i < format.extensions.size(); ++i)
            line += (i == 0 ? "  (." : ", .") + format.extensions[i] + (i + 1 == format.extensions.size() ? ")" : "");
        text += line + "\n";
    }
    return text;
}

int renderOne (const Options& options, const OutputFormat& format)
{
    Job job;
    if (! options.inputs.empty())
        job.input = options.inputs.front();
    job.output = options.output;
    if (options.picture)
        job.picture = picturePathFor (options.output);
    job.settings = { options.plugin, options.parameters, options.blockSize, options.align, true };
    job.format = format;

    if (auto problem = checkOutputPath (job.input, job.output, job.picture))
        return failWith (ExitCode::output, *problem);

    const juce::ScopedJuceInitialiser_GUI juceRunning;
    TerminalReport report;
    std::string error;
    const auto code = runJob (job, report, error);
    if (code != ExitCode::ok)
        return failWith (code, error);
    return (int) ExitCode::ok;
}
} // namespace

int main (int argc, char** argv)
{
    const std::vector<std::string> args (argv + 1, argv + argc);
    const auto parsed = parseArguments (args, plumora::host::bundleFolderOf (juce::File (PLUMORA_DEFAULT_VST3)).getFullPathName().toStdString());
    if (! parsed.options.has_value())
        return failWith (parsed.code, parsed.error + " (see --help)");
    const auto& options = *parsed.options;
    if (options.help)
    {
        std::cout << usageText (formatList());
        return (int) ExitCode::ok;
    }
    // The format is settled before anything renders, so a depth it cannot hold is refused
    // while nothing has been written.
    // An ending from --format (or its default) is an option's value, one from -o a path.
    const auto batch = isBatch (options);
    const auto format = options.outputGiven ? chooseOutputFormat (options.output, options.bits, options.floatOutput)
                                            : chooseBatchFormat (options.format, options.bits, options.floatOutput);
    if (! format.format.has_value())
        return failWith (format.code, format.error);

    try
    {
        if (batch)
            return runBatch (options, *format.format);
        return renderOne (options, *format.format);
    }
    catch (const std::exception& e)
    {
        return failWith (ExitCode::plugin, std::string ("render failed: ") + e.what());
    }
}

// plumora-render: runs audio files (or a built-in demo) through the built Plumora.vst3 in a
// VST3 host, offline, and writes each result with a picture beside it.
#include "Batch.h"
#include "Console.h"
#include "InputReader.h"
#include "Job.h"
#include "OutputPaths.h"
#include "PluginHost.h"
#include "ProgressBar.h"
#include "TemporaryFile.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace
{
using namespace plumora::render;

int failWith (ExitCode code, const std::string& message)
{
    printLine (stderr, message);
    return (int) code;
}

// Before every static object's constructor, since some (JUCE's) open descriptors.
[[gnu::constructor (101)]] void reopenAtLoad()
{
    reopenClosedStandardStreams();
}

// From the render's start until runJob returns: a module that calls exit() meanwhile would
// otherwise end the program with 0, nothing written and the temporary files left.
bool renderUnderWay = false;

extern "C" void reportExitDuringRender()
{
    if (! renderUnderWay)
        return;
    removePendingTemporaries();
    printLine (stderr, "the plug-in ended the program during the render; nothing was written");
    _exit ((int) ExitCode::plugin);
}

// A single render's report: a bar on a terminal, the result on stdout.
class TerminalReport final : public JobReport
{
public:
    explicit TerminalReport (const Job& jobIn) : job (jobIn) {}
    void started (int64_t frames, double sampleRate) override
    {
        // The temporary files exist now, and their handler comes after this one.
        const auto name = job.input.has_value() ? quoted (*job.input) : "the demo";
        reportCrashesAs ("the render of " + name + " crashed; nothing was written", (int) ExitCode::plugin);
        // Registered after the module's own exit handlers, so it runs before them.
        static const bool exitReported = std::atexit (reportExitDuringRender) == 0;
        static_cast<void> (exitReported);
        renderUnderWay = true;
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
        printLine (stderr, "warning: " + text);
    }
    void loadingModule (bool loaded) override
    {
        if (loaded)
            stopReportingCrashes();
        else
            reportCrashesAs ("the plug-in " + quoted (job.settings.plugin) + " crashed while loading", (int) ExitCode::plugin);
    }
    void finished (const JobResult& result) override
    {
        stopReportingCrashes();
        bar.reset();
        for (const auto& line : { wroteLine (job, result), result.parameters.empty() ? "" : "rendered with " + result.parameters, result.closeUp })
            if (! line.empty())
                printLine (stdout, line);
    }

private:
    const Job& job;
    std::unique_ptr<ProgressBar> bar;
    int64_t total = 0;
};

std::string formatList()
{
    std::string text;
    for (const auto& format : readableFormats())
    {
        text += "  " + format.name;
        for (size_t i = 0; i < format.extensions.size(); ++i)
            text += (i == 0 ? "  (." : ", .") + format.extensions[i];
        text += format.extensions.empty() ? "\n" : ")\n";
    }
    return text;
}

int renderOne (const Options& options, const OutputFormat& format)
{
    const auto input = options.inputs.empty() ? std::nullopt : std::optional (options.inputs.front());
    const auto job = jobFor (options, format, input, options.output);
    if (auto problem = checkOutputPath (job.input, job.output, job.picture))
        return failWith (ExitCode::output, *problem);

    const juce::ScopedJuceInitialiser_GUI juceRunning;
    TerminalReport report (job);
    std::string error;
    const auto code = runJob (job, report, error);
    renderUnderWay = false;
    return code == ExitCode::ok ? 0 : failWith (code, error);
}

// The bundle to load when --plugin is not given. An installed renderer (bin/ beside
// lib/vst3/, as the .deb lays them out) loads the bundle installed with it; one in the
// build tree loads the bundle built with it. The kernel's link names the program however
// it was started (through PATH, a relative path or a symbolic link).
std::string defaultPlugin()
{
    std::error_code error;
    const auto installed = std::filesystem::read_symlink ("/proc/self/exe", error).parent_path().parent_path() / "lib" / "vst3" / "Plumora.vst3";
    if (! error && std::filesystem::is_directory (installed, error))
        return installed.string();
    return plumora::host::bundleFolderOf (juce::File (PLUMORA_DEFAULT_VST3)).getFullPathName().toStdString();
}
} // namespace

int main (int argc, char** argv)
{
    std::signal (SIGPIPE, SIG_IGN); // a write to a closed pipe then fails with EPIPE instead of killing us
    const auto parsed = parseArguments ({ argv + 1, argv + argc }, defaultPlugin());
    if (! parsed.options.has_value())
        return failWith (parsed.code, parsed.error + " (see --help)");
    const auto& options = *parsed.options;
    if (options.help)
    {
        std::cout << usageText (formatList());
        return 0;
    }
    // Settled before anything renders, so a depth the format cannot hold is refused while
    // nothing has been written. An ending from -o is a path's, one from --format an option's.
    const auto format = options.outputGiven ? chooseOutputFormat (options.output, options.bits, options.floatOutput)
                                            : chooseBatchFormat (options.format, options.bits, options.floatOutput);
    if (! format.format.has_value())
        return failWith (format.code, format.error);
    try
    {
        const auto code = isBatch (options) ? runBatch (options, *format.format) : renderOne (options, *format.format);
        // A render whose lines could not all be printed has still written its files.
        if (const auto problem = standardOutputProblem(); problem.has_value() && code == 0)
            return failWith (ExitCode::output, *problem + " (the files were written)");
        return code;
    }
    catch (const std::exception& e)
    {
        return failWith (ExitCode::plugin, std::string ("render failed: ") + e.what());
    }
}

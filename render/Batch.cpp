// The batch: every input's job planned and checked first, then run N at once, each in a
// process of its own that reports through a JobChannel; the parent prints what people read.
#include "Batch.h"

#include "BatchPlan.h"
#include "Console.h"
#include "Job.h"
#include "TemporaryFile.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sched.h>
#include <set>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plumora::render
{
namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto redrawInterval = std::chrono::milliseconds (100);
constexpr long secondsPerMinute = 60;
constexpr int pollTimeoutMs = 100;
constexpr std::array stopSignals { SIGINT, SIGTERM, SIGHUP };

// --- Signals: the handler only notes the signal and wakes the loop through a pipe. ---
int wakeWrite = -1;
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void noteStop (int signalNumber)
{
    if (stopSignal == 0)
        stopSignal = signalNumber;
    const char byte = 's';
    [[maybe_unused]] const auto ignored = ::write (wakeWrite, &byte, 1);
}

int coreCount()
{
    cpu_set_t set;
    CPU_ZERO (&set);
    if (sched_getaffinity (0, sizeof (set), &set) == 0)
        return std::max (1, CPU_COUNT (&set));
    return (int) std::max (1L, sysconf (_SC_NPROCESSORS_ONLN));
}

// A job's process as the batch sees it.
struct Running
{
    size_t entry;
    pid_t pid;
    int fd;
    ChannelReader reader;
};

[[noreturn]] void runChild (const Job& job, int fd)
{
    // Die with the batch, and die of the stopping signals as a single render does.
    prctl (PR_SET_PDEATHSIG, SIGTERM);
    for (const auto signalNumber : stopSignals)
        std::signal (signalNumber, SIG_DFL);
    if (stopSignal != 0)
        _exit (1);

    ExitCode code = ExitCode::plugin;
    ChannelReport report (fd);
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
        report.failed (code, std::string ("render of ") + quoted (job.input.value_or ("demo")) + " failed: " + e.what());
    }
    _exit ((int) code);
}

std::string clockText (double seconds)
{
    const auto whole = (long) std::lround (std::max (0.0, seconds));
    constexpr long secondsPerHour = 3600;
    std::array<char, 32> text {};
    if (whole >= secondsPerHour)
        std::snprintf (text.data(), text.size(), "%ld:%02ld:%02ld", whole / secondsPerHour, whole / secondsPerMinute % secondsPerMinute,
                       whole % secondsPerMinute);
    else
        std::snprintf (text.data(), text.size(), "%ld:%02ld", whole / secondsPerMinute, whole % secondsPerMinute);
    return text.data();
}

class Batch
{
public:
    Batch (const Options& optionsIn, const OutputFormat& formatIn)
        : options (optionsIn), format (formatIn), terminal (isatty (STDERR_FILENO) != 0)
    {
    }

    int run();

private:
    void fail (size_t entry, const Failure& failure);
    void start (size_t entry);
    void readFrom (Running& job);
    void reap (Running& job);
    void stopEveryJob();
    void clearAfter (const Running& job);
    void drawProgress (bool force);
    void clearProgress();

    const Options& options;
    OutputFormat format;
    bool terminal;
    std::vector<BatchEntry> entries;
    std::vector<Running> running;
    std::set<ExitCode> failedKinds;
    size_t finishedCount = 0, renderedCount = 0;
    std::string parameters;    // as the module read them, from the first job that rendered
    bool moduleFailed = false; // every job would fail alike: none more is started
    Clock::time_point began = Clock::now(), lastDraw {};
    bool progressShown = false;
};

void Batch::fail (size_t index, const Failure& failure)
{
    clearProgress();
    printLine (stderr, failure.message);
    failedKinds.insert (failure.code);
    entries[index].news.framesDone = entries[index].news.frames;
    ++finishedCount;
}

void Batch::start (size_t index)
{
    std::array<int, 2> fds {};
    if (pipe (fds.data()) != 0)
    {
        fail (index, { ExitCode::plugin, "cannot start the render of " + quoted (*entries[index].job.input) + ": " + std::strerror (errno) });
        return;
    }
    std::fflush (stdout);
    std::fflush (stderr);
    const auto pid = fork();
    if (pid == 0)
    {
        close (fds[0]);
        close (wakeWrite);
        for (const auto& other : running)
            close (other.fd);
        runChild (entries[index].job, fds[1]);
    }
    close (fds[1]);
    if (pid < 0)
    {
        close (fds[0]);
        fail (index, { ExitCode::plugin, "cannot start the render of " + quoted (*entries[index].job.input) + ": " + std::strerror (errno) });
        return;
    }
    running.push_back ({ index, pid, fds[0], {} });
}

void Batch::readFrom (Running& job)
{
    std::array<char, 4096> buffer {};
    const auto got = ::read (job.fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR)
        return;
    if (got <= 0)
    {
        reap (job);
        return;
    }
    auto& news = entries[job.entry].news;
    job.reader.take (buffer.data(), (size_t) got, news);
    for (const auto& warning : news.warnings)
    {
        clearProgress();
        printLine (stderr, "warning: " + warning);
    }
    news.warnings.clear();
}

void Batch::reap (Running& job)
{
    close (job.fd);
    job.fd = -1;
    int status = 0;
    while (waitpid (job.pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    auto& entry = entries[job.entry];
    const auto rendered = WIFEXITED (status) && WEXITSTATUS (status) == (int) ExitCode::ok && entry.news.result.has_value();
    if (! rendered)
        clearAfter (job);
    // An output in place is always told, even while the batch stops.
    if (rendered)
    {
        entry.news.framesDone = entry.news.frames;
        ++finishedCount;
        ++renderedCount;
        if (parameters.empty())
            parameters = entry.news.result->parameters;
        if (! terminal)
            printLine (stdout, wroteLine (entry.job, *entry.news.result));
        return;
    }
    if (stopSignal != 0)
        return;

    Failure failure { ExitCode::plugin, entry.news.failure.value_or ("the render of " + quoted (*entry.job.input) + " stopped") };
    if (WIFEXITED (status) && WEXITSTATUS (status) != (int) ExitCode::ok)
        failure.code = (ExitCode) WEXITSTATUS (status);
    else if (WIFSIGNALED (status))
        failure.message += std::string (" on signal ") + strsignal (WTERMSIG (status));

    // A module that fails to load fails every job alike: said once, and the batch ends.
    if (entry.news.loadingModule)
    {
        if (WIFSIGNALED (status))
            failure.message = "the plug-in " + quoted (options.plugin) + " crashed while loading (" + strsignal (WTERMSIG (status)) + ")";
        const auto firstToSayIt = ! moduleFailed;
        moduleFailed = true;
        if (! firstToSayIt)
        {
            ++finishedCount;
            return;
        }
    }
    fail (job.entry, failure);
}

// A job killed outright (SIGKILL, as the out-of-memory killer sends) had no chance to
// remove its temporary files; they carry its process ID, so they are found and removed.
void Batch::clearAfter (const Running& job)
{
    const auto& planned = entries[job.entry].job;
    removeLeftoverTemporaries (planned.output, job.pid);
    if (planned.picture.has_value())
        removeLeftoverTemporaries (*planned.picture, job.pid);
}

void Batch::stopEveryJob()
{
    // Every job removes its own temporary files as it dies of the signal; one past its
    // commit point ignores it and places its outputs, so its channel is read to the end.
    for (const auto& job : running)
        kill (job.pid, SIGTERM);
    for (auto& job : running)
    {
        std::array<char, 4096> buffer {};
        for (ssize_t got = 0; (got = ::read (job.fd, buffer.data(), buffer.size())) > 0 || (got < 0 && errno == EINTR);)
            if (got > 0)
                job.reader.take (buffer.data(), (size_t) got, entries[job.entry].news);
        reap (job);
    }
    running.clear();
    clearProgress();
}

void Batch::clearProgress()
{
    if (progressShown)
    {
        std::fprintf (stderr, "\r\033[K");
        progressShown = false;
    }
}

void Batch::drawProgress (bool force)
{
    if (! terminal)
        return;
    const auto now = Clock::now();
    if (! force && now - lastDraw < redrawInterval)
        return;
    lastDraw = now;

    double total = 0.0, done = 0.0;
    for (const auto& entry : entries)
        if (entry.news.sampleRate > 0.0)
        {
            total += (double) entry.news.frames / entry.news.sampleRate;
            done += (double) entry.news.framesDone / entry.news.sampleRate;
        }
    const auto elapsed = std::chrono::duration<double> (now - began).count();
    std::string line = "plumora-render: " + std::to_string (finishedCount) + " of " + std::to_string (entries.size()) + " files, "
                       + clockText (done) + " of " + clockText (total) + " of audio";
    if (done > 0.0 && done < total)
        line += ", about " + clockText (elapsed * (total - done) / done) + " left";
    std::fprintf (stderr, "\r\033[K%s", line.c_str());
    std::fflush (stderr);
    progressShown = true;
}

int Batch::run()
{
    if (const auto refused = planBatch (options, format, entries))
    {
        printLine (stderr, refused->message);
        return (int) refused->code;
    }

    std::array<int, 2> wake {};
    if (pipe (wake.data()) != 0)
    {
        printLine (stderr, std::string ("cannot start the batch: ") + std::strerror (errno));
        return (int) ExitCode::plugin;
    }
    wakeWrite = wake[1];
    for (const auto signalNumber : stopSignals)
    {
        struct sigaction action
        {};
        action.sa_handler = noteStop;
        sigemptyset (&action.sa_mask);
        sigaction (signalNumber, &action, nullptr);
    }

    const auto jobs = (size_t) (options.jobs > 0 ? options.jobs : coreCount());
    size_t next = 0;
    while (stopSignal == 0 && ((next < entries.size() && ! moduleFailed) || ! running.empty()))
    {
        while (stopSignal == 0 && ! moduleFailed && next < entries.size() && running.size() < jobs)
        {
            if (entries[next].failure.has_value())
                fail (next, *entries[next].failure);
            else
                start (next);
            ++next;
        }
        drawProgress (false);

        std::vector<pollfd> fds { { wake[0], POLLIN, 0 } };
        for (const auto& job : running)
            fds.push_back ({ job.fd, POLLIN, 0 });
        if (poll (fds.data(), fds.size(), pollTimeoutMs) < 0 && errno != EINTR)
            break;
        for (size_t i = 1; i < fds.size(); ++i)
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                readFrom (running[i - 1]);
        running.erase (std::remove_if (running.begin(), running.end(), [] (const Running& job) { return job.fd < 0; }), running.end());
    }

    if (stopSignal != 0)
    {
        stopEveryJob();
        std::signal (stopSignal, SIG_DFL);
        raise (stopSignal);
        return 128 + stopSignal;
    }

    drawProgress (true);
    clearProgress();
    // When no input held a file to render (an empty folder), its refusal says it all.
    if (std::any_of (entries.begin(), entries.end(), [] (const auto& entry) { return ! entry.failure.has_value(); }))
        printLine (stdout, "rendered " + std::to_string (renderedCount) + " of " + std::to_string (entries.size()) + " files"
                               + (options.outDir ? " into " + quoted (*options.outDir) : std::string())
                               + (parameters.empty() ? "" : ", rendered with " + parameters));
    if (failedKinds.empty())
        return (int) ExitCode::ok;
    return (int) (failedKinds.size() == 1 ? *failedKinds.begin() : ExitCode::mixed);
}
} // namespace

bool isBatch (const Options& options)
{
    std::error_code error;
    return options.outDir.has_value() || options.inputs.size() > 1
           || (options.inputs.size() == 1 && ! options.outputGiven && fs::is_directory (options.inputs.front(), error));
}

int runBatch (const Options& options, const OutputFormat& format)
{
    return Batch (options, format).run();
}
} // namespace plumora::render

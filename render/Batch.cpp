// The batch: every input's job planned and checked first, then run N at once, each in a
// process of its own that tells the parent what happened as one JSON object per line on
// a pipe of its own. The parent prints what people read from those fields, never reading
// text meant for a person.
#include "Batch.h"

#include "Console.h"
#include "InputReader.h"
#include "Job.h"
#include "OutputPaths.h"
#include "ProgressBar.h"
#include "TemporaryFile.h"

#include <juce_core/juce_core.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <poll.h>
#include <sched.h>
#include <set>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plumora::render
{
namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using FileIdentity = std::pair<dev_t, ino_t>;

constexpr std::string_view renderedStemSuffix = "-plumora";
constexpr auto redrawInterval = std::chrono::milliseconds (100);
constexpr int pollTimeoutMs = 100;
constexpr size_t readSize = 4096;

struct Failure
{
    ExitCode code;
    std::string message;
};

// One input's job, from its plan to what it said while it ran.
struct Entry
{
    Job job;
    std::optional<Failure> failure; // known before it runs: the file is skipped
    pid_t pid = -1;
    int fd = -1;         // its channel, while it runs
    std::string pending; // a line of the channel not yet complete
    int64_t frames = 0, framesDone = 0;
    double sampleRate = 0.0;
    bool loadingModule = false; // between "loading" and "loaded"
    std::optional<JobResult> result;
    std::optional<std::string> said; // why it failed, in its own words
};

sigset_t stopSignalSet()
{
    sigset_t set;
    sigemptyset (&set);
    for (const auto signalNumber : stopSignals)
        sigaddset (&set, signalNumber);
    return set;
}

std::optional<FileIdentity> identityOf (const fs::path& path)
{
    struct stat status
    {};
    if (stat (path.c_str(), &status) != 0)
        return std::nullopt;
    return FileIdentity (status.st_dev, status.st_ino);
}

// A folder stands for its audio files: not its subfolders, hidden files or earlier renders.
void addInput (std::vector<Entry>& entries, const fs::path& input)
{
    std::error_code error;
    if (! fs::is_directory (input, error))
    {
        entries.emplace_back().job.input = input;
        return;
    }
    std::vector<fs::path> found;
    for (const auto& item : fs::directory_iterator (input, error))
    {
        const auto stem = item.path().stem().string();
        const auto earlierRender = stem.size() > renderedStemSuffix.size() && stem.ends_with (renderedStemSuffix)
                                   && chooseOutputFormat (item.path(), {}, false).format.has_value();
        if (item.path().filename().string().front() != '.' && ! earlierRender && hasAudioFileName (item.path()) && item.is_regular_file (error))
            found.push_back (item.path());
    }
    std::sort (found.begin(), found.end());
    for (const auto& path : found)
        addInput (entries, path);
    if (found.empty())
    {
        auto& entry = entries.emplace_back();
        entry.job.input = input;
        entry.failure = Failure { ExitCode::input, "cannot read the input folder " + quoted (input) + ": it holds no audio files"
                                                       + (error ? " (" + error.message() + ")" : std::string()) };
    }
}

// Names and checks every entry's outputs. Every refusal of the whole batch, returned,
// comes before anything is made on disk.
std::optional<Failure> plan (const Options& options, const OutputFormat& format, std::vector<Entry>& entries)
{
    for (const auto& input : options.inputs)
        addInput (entries, input);
    if (auto missing = moduleMissing (options.plugin))
        return Failure { ExitCode::plugin, *missing };

    std::map<std::string, fs::path> claimed; // output, as written, to the input writing it
    for (auto& entry : entries)
    {
        auto& job = entry.job;
        const auto name = outputNameFor (*job.input, extensionOf (format.container));
        job = jobFor (options, format, job.input, options.outDir.value_or (job.input->parent_path()) / name);
        if (entry.failure.has_value())
            continue;
        const auto key = fs::weakly_canonical (fs::absolute (job.output)).string();
        if (const auto earlier = claimed.find (key); earlier != claimed.end())
            return Failure { ExitCode::usage, "the inputs " + quoted (earlier->second) + " and " + quoted (*job.input) + " would both write "
                                                  + quoted (job.output) + "; rename one or render them into different folders" };
        claimed.emplace (key, *job.input);
    }

    if (const auto& dir = options.outDir)
    {
        std::error_code error;
        if (fs::exists (*dir, error) && ! fs::is_directory (*dir, error))
            return Failure { ExitCode::output, "cannot write into the output folder " + quoted (*dir) + ": it is not a folder" };
        if (! fs::exists (*dir, error) && ! fs::create_directories (*dir, error))
            return Failure { ExitCode::output, "cannot make the output folder " + quoted (*dir) + ": " + error.message() };
    }

    std::set<FileIdentity> inputs;
    for (const auto& entry : entries)
        if (const auto identity = identityOf (*entry.job.input))
            inputs.insert (*identity);
    for (auto& entry : entries)
    {
        const auto& job = entry.job;
        // Never onto any input of the batch, under any name or through any link.
        for (const auto& target : { std::optional (job.output), job.picture })
            if (const auto identity = target ? identityOf (*target) : std::nullopt; identity && inputs.count (*identity) > 0 && ! entry.failure)
                entry.failure = Failure { ExitCode::output, "the output " + quoted (*target) + " would overwrite an input of the batch; skipping " + quoted (*job.input) };
        if (entry.failure.has_value())
            continue;
        if (auto problem = checkOutputPath (job.input, job.output, job.picture))
            entry.failure = Failure { ExitCode::output, *problem };
        // The length, for the batch's progress; a file that cannot be opened fails in its job.
        // Only of a regular file: a pipe is read once, by its job, which reports the length.
        SF_INFO info {};
        std::error_code notRegular;
        if (! std::filesystem::is_regular_file (*job.input, notRegular))
            continue;
        if (SNDFILE* file = sf_open (job.input->c_str(), SFM_READ, &info))
        {
            entry.frames = std::max<sf_count_t> (0, info.frames);
            entry.sampleRate = info.samplerate;
            sf_close (file);
        }
    }
    return std::nullopt;
}

class Batch
{
public:
    explicit Batch (const Options& optionsIn) : options (optionsIn) {}

    int run (const OutputFormat& format)
    {
        if (const auto refused = plan (options, format, entries))
        {
            printLine (stderr, refused->message);
            return (int) refused->code;
        }
        // The stop signals are held, and read from a descriptor polled with the jobs'
        // channels: no handler is needed, none is missed and no call is interrupted.
        const auto stops = stopSignalSet();
        sigprocmask (SIG_BLOCK, &stops, nullptr);
        if ((signals = signalfd (-1, &stops, 0)) < 0)
        {
            printLine (stderr, std::string ("cannot start the batch: ") + std::strerror (errno));
            return (int) ExitCode::plugin;
        }
        cpu_set_t cores;
        const auto cpus = sched_getaffinity (0, sizeof (cores), &cores) == 0 ? CPU_COUNT (&cores) : 1;
        const auto jobs = (size_t) (options.jobs > 0 ? options.jobs : cpus);

        for (size_t next = 0; stopSignal == 0 && ((next < entries.size() && ! moduleFailed) || running > 0);)
        {
            for (; stopSignal == 0 && ! moduleFailed && next < entries.size() && running < jobs; ++next)
            {
                if (entries[next].failure.has_value())
                    fail (*entries[next].failure);
                else
                    start (entries[next]);
            }
            drawProgress (false);
            std::vector<pollfd> fds { { signals, POLLIN, 0 } };
            std::vector<Entry*> polled;
            for (auto& entry : entries)
                if (entry.fd >= 0)
                {
                    fds.push_back ({ entry.fd, POLLIN, 0 });
                    polled.push_back (&entry);
                }
            if (poll (fds.data(), fds.size(), pollTimeoutMs) < 0)
                break;
            signalfd_siginfo stop {};
            if ((fds[0].revents & POLLIN) != 0 && ::read (signals, &stop, sizeof (stop)) == sizeof (stop))
                stopSignal = (int) stop.ssi_signo;
            for (size_t i = 0; i < polled.size(); ++i)
                if ((fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                    listen (*polled[i]);
        }

        if (stopSignal != 0)
        {
            // Every job removes its own temporary files as it dies of the signal; one past
            // its commit point ignores it and places its outputs, so its channel is read
            // to the end.
            for (const auto& entry : entries)
                if (entry.fd >= 0)
                    kill (entry.pid, SIGTERM);
            for (auto& entry : entries)
                while (entry.fd >= 0)
                    listen (entry);
            line.clear();
            std::signal (stopSignal, SIG_DFL);
            sigprocmask (SIG_UNBLOCK, &stops, nullptr);
            raise (stopSignal);
            return 128 + stopSignal;
        }

        drawProgress (true);
        line.clear();
        // When no input held a file to render (an empty folder), its refusal says it all.
        if (std::any_of (entries.begin(), entries.end(), [] (const auto& entry) { return ! entry.failure.has_value(); }))
            printLine (stdout, "rendered " + std::to_string (renderedCount) + " of " + std::to_string (entries.size()) + " files"
                                   + (options.outDir ? " into " + quoted (*options.outDir) : std::string())
                                   + (parameters.empty() ? "" : ", rendered with " + parameters));
        if (failedKinds.empty())
            return (int) ExitCode::ok;
        return (int) (failedKinds.size() == 1 ? *failedKinds.begin() : ExitCode::mixed);
    }

private:
    void fail (const Failure& failure)
    {
        line.clear();
        printLine (stderr, failure.message);
        failedKinds.insert (failure.code);
        ++finishedCount;
    }

    void start (Entry& entry)
    {
        std::array<int, 2> ends { -1, -1 };
        std::fflush (stdout);
        std::fflush (stderr);
        if (pipe (ends.data()) == 0)
            entry.pid = fork();
        if (entry.pid == 0)
        {
            close (ends[0]);
            close (signals);
            for (const auto& other : entries)
                if (other.fd >= 0)
                    close (other.fd);
            // Die with the batch, and of the stop signals as a single render does.
            prctl (PR_SET_PDEATHSIG, SIGTERM);
            const auto stops = stopSignalSet();
            sigprocmask (SIG_UNBLOCK, &stops, nullptr);
            _exit ((int) runJob (entry.job, ends[1]));
        }
        if (entry.pid < 0)
        {
            fail ({ ExitCode::plugin, "cannot start the render of " + quoted (*entry.job.input) + ": " + std::strerror (errno) });
            close (ends[0]);
            close (ends[1]);
            return;
        }
        close (ends[1]);
        entry.fd = ends[0];
        ++running;
    }

    // Reads what the job has said; at the end of its channel, the job has ended.
    void listen (Entry& entry)
    {
        std::array<char, readSize> buffer {};
        const auto got = ::read (entry.fd, buffer.data(), buffer.size());
        if (got <= 0)
        {
            reap (entry);
            return;
        }
        entry.pending.append (buffer.data(), (size_t) got);
        for (auto end = entry.pending.find ('\n'); end != std::string::npos; end = entry.pending.find ('\n'))
        {
            hear (entry, juce::JSON::parse (juce::String::fromUTF8 (entry.pending.data(), (int) end)));
            entry.pending.erase (0, end + 1);
        }
    }

    void hear (Entry& entry, const juce::var& said)
    {
        const auto event = said["event"].toString();
        const auto field = [&said] (const char* name) { return said[name].toString().toStdString(); };
        if (event == "started")
        {
            entry.frames = (juce::int64) said["frames"];
            entry.sampleRate = (double) said["sampleRate"];
        }
        else if (event == "progress")
            entry.framesDone = (juce::int64) said["frames"];
        else if (event == "warning")
        {
            line.clear();
            printLine (stderr, "warning: " + field ("text"));
        }
        else if (event == "loading" || event == "loaded")
            entry.loadingModule = event == "loading";
        else if (event == "finished")
            entry.result = JobResult { field ("timing"), field ("parameters"), field ("closeUp") };
        else if (event == "failed")
            entry.said = field ("message");
    }

    void reap (Entry& entry)
    {
        close (entry.fd);
        entry.fd = -1;
        --running;
        int status = 0;
        waitpid (entry.pid, &status, 0);
        entry.framesDone = entry.frames;
        // An output in place is always told, even while the batch stops.
        if (WIFEXITED (status) && WEXITSTATUS (status) == (int) ExitCode::ok && entry.result.has_value())
        {
            ++finishedCount;
            ++renderedCount;
            if (parameters.empty())
                parameters = entry.result->parameters;
            if (! line.onTerminal())
                printLine (stdout, wroteLine (entry.job, *entry.result));
            return;
        }
        // A job killed outright (SIGKILL, as the out-of-memory killer sends) had no chance
        // to remove its temporary files; they carry its process ID.
        removeLeftoverTemporaries (entry.job.output, entry.pid);
        if (entry.job.picture.has_value())
            removeLeftoverTemporaries (*entry.job.picture, entry.pid);
        if (stopSignal != 0)
            return;

        Failure failure { ExitCode::plugin, entry.said.value_or ("the render of " + quoted (*entry.job.input) + " stopped") };
        if (WIFEXITED (status) && WEXITSTATUS (status) != (int) ExitCode::ok)
            failure.code = (ExitCode) WEXITSTATUS (status);
        else if (WIFSIGNALED (status))
            failure.message += std::string (" on signal ") + strsignal (WTERMSIG (status));
        // A module that fails to load fails every job alike: said once, and the batch ends.
        if (entry.loadingModule)
        {
            if (WIFSIGNALED (status))
                failure.message = "the plug-in " + quoted (options.plugin) + " crashed while loading (" + strsignal (WTERMSIG (status)) + ")";
            if (std::exchange (moduleFailed, true))
            {
                ++finishedCount;
                return;
            }
        }
        fail (failure);
    }

    // Redrawn every so often, and at once when a file is done.
    void drawProgress (bool force)
    {
        const auto now = Clock::now();
        if (! line.onTerminal() || (! force && finishedCount == drawnFinished && now - lastDraw < redrawInterval))
            return;
        lastDraw = now;
        drawnFinished = finishedCount;
        double audio = 0.0, audioDone = 0.0;
        for (const auto& entry : entries)
            if (entry.sampleRate > 0.0)
            {
                audio += (double) entry.frames / entry.sampleRate;
                audioDone += (double) entry.framesDone / entry.sampleRate;
            }
        line.show (batchProgressText (finishedCount, entries.size(), audioDone, audio, std::chrono::duration<double> (now - began).count()));
    }

    const Options& options;
    std::vector<Entry> entries;
    int signals = -1, stopSignal = 0;
    size_t running = 0, finishedCount = 0, renderedCount = 0, drawnFinished = 0;
    std::set<ExitCode> failedKinds;
    std::string parameters;    // as the module read them, from the first job that rendered
    bool moduleFailed = false; // every job would fail alike: none more is started
    ProgressLine line;
    Clock::time_point began = Clock::now(), lastDraw {};
};
} // namespace

// An output folder or several inputs make a batch. A single folder does so only when no output was
// given.
bool isBatch (const Options& options)
{
    std::error_code error;
    return options.outDir.has_value() || options.inputs.size() > 1
           || (options.inputs.size() == 1 && ! options.outputGiven && fs::is_directory (options.inputs.front(), error));
}

int runBatch (const Options& options, const OutputFormat& format)
{
    return Batch (options).run (format);
}
} // namespace plumora::render

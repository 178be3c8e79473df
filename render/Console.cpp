// The one printer of plumora-render's lines, and the report of a crash.
#include "Console.h"

#include "TerminalText.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace plumora::render
{
namespace
{
constexpr std::string_view programPrefix = "plumora-render: ";
int standardOutputError = 0; // errno of the first failed write to stdout

// The crash report, made before the crash: a handler may only write and exit.
constexpr std::array crashSignals { SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL };
constexpr size_t crashLineBytes = 4096;
std::array<char, crashLineBytes> crashLine {};
size_t crashLineLength = 0;
int crashExitCode = 1;
// What each signal did before: the temporary files' handler, which removes them.
std::array<struct sigaction, crashSignals.size()> crashedBefore {};

void writeAll (std::string_view text)
{
    while (! text.empty())
    {
        const auto written = ::write (STDERR_FILENO, text.data(), text.size());
        if (written <= 0 && errno != EINTR)
            return;
        if (written > 0)
            text.remove_prefix ((size_t) written);
    }
}

extern "C" void reportCrash (int signalNumber)
{
    writeAll ({ crashLine.data(), crashLineLength });
    switch (signalNumber)
    {
        case SIGSEGV:
            writeAll ("Segmentation fault");
            break;
        case SIGBUS:
            writeAll ("Bus error");
            break;
        case SIGABRT:
            writeAll ("Aborted");
            break;
        case SIGFPE:
            writeAll ("Floating point exception");
            break;
        default:
            writeAll ("Illegal instruction");
            break;
    }
    writeAll (")\n");
    // The earlier handler clears up; the signal it raises again stays blocked in here, and
    // the process ends with the exit code instead.
    for (size_t i = 0; i < crashSignals.size(); ++i)
    {
        const auto earlier = crashedBefore[i].sa_handler;
        if (crashSignals[i] == signalNumber && earlier != SIG_DFL && earlier != SIG_IGN && earlier != reportCrash)
            earlier (signalNumber);
    }
    _exit (crashExitCode);
}
} // namespace

void ignoreBrokenPipes()
{
    std::signal (SIGPIPE, SIG_IGN);
}

void reopenClosedStandardStreams()
{
    for (const auto fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
    {
        if (fcntl (fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number: this one, as those below it are open by now.
        if (open ("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) == fd && fd == STDOUT_FILENO)
            standardOutputError = EBADF;
    }
}

void printLine (std::FILE* stream, std::string_view line)
{
    // Once stdout has failed, later lines are dropped: the reader is gone.
    if (stream == stdout && standardOutputError != 0)
        return;
    std::string text (programPrefix);
    text.append (printable (line)).append ("\n");
    errno = 0;
    const auto failed = std::fputs (text.c_str(), stream) < 0 || std::fflush (stream) != 0;
    if (failed && stream == stdout)
    {
        standardOutputError = errno != 0 ? errno : EIO;
        std::clearerr (stdout);
    }
}

void reportCrashesAs (std::string_view line, int exitCode)
{
    auto text = std::string (programPrefix) + printable (line) + " (";
    text.resize (std::min (text.size(), crashLineBytes));
    std::copy (text.begin(), text.end(), crashLine.begin());
    crashLineLength = text.size();
    crashExitCode = exitCode;
    struct sigaction action
    {};
    action.sa_handler = reportCrash;
    sigemptyset (&action.sa_mask);
    for (size_t i = 0; i < crashSignals.size(); ++i)
    {
        struct sigaction earlier
        {};
        sigaction (crashSignals[i], &action, &earlier);
        if (earlier.sa_handler != reportCrash)
            crashedBefore[i] = earlier;
    }
}

void stopReportingCrashes()
{
    for (size_t i = 0; i < crashSignals.size(); ++i)
        sigaction (crashSignals[i], &crashedBefore[i], nullptr);
}

std::optional<std::string> standardOutputProblem()
{
    if (standardOutputError == 0 && std::fflush (stdout) != 0)
        standardOutputError = errno != 0 ? errno : EIO;
    if (standardOutputError == 0)
        return std::nullopt;
    return std::string ("cannot write to the standard output: ") + std::strerror (standardOutputError);
}
} // namespace plumora::render

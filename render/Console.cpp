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

// The crash report is made before the crash: a handler may only write and exit.
constexpr std::array crashSignals { SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL };
std::array<char, 4096> crashLine {};
size_t crashLineLength = 0;
int crashExitCode = 1;
std::array<struct sigaction, crashSignals.size()> crashedBefore {};

void writeAll (const char* text, size_t length)
{
    while (length > 0)
    {
        const auto written = std::max<ssize_t> (::write (STDERR_FILENO, text, length), 0);
        if (written == 0 && errno != EINTR)
            return;
        text += written;
        length -= (size_t) written;
    }
}

extern "C" void reportCrash (int signalNumber)
{
    const char* name = sigdescr_np (signalNumber); // an entry of a table: safe in a handler
    writeAll (crashLine.data(), crashLineLength);
    writeAll (name, std::strlen (name));
    writeAll (")\n", 2);
    // The earlier handler clears up; the signal it raises again stays blocked in here, and
    // the process ends with the exit code instead.
    for (size_t i = 0; i < crashSignals.size(); ++i)
        if (const auto earlier = crashedBefore[i].sa_handler; crashSignals[i] == signalNumber && earlier != SIG_DFL && earlier != SIG_IGN)
            earlier (signalNumber);
    _exit (crashExitCode);
}
} // namespace

void reopenClosedStandardStreams()
{
    for (const auto fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
        // open() takes the lowest free number: this one, as those below it are open by now.
        if (fcntl (fd, F_GETFD) == -1 && errno == EBADF && open ("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) == STDOUT_FILENO)
            standardOutputError = EBADF;
}

void printLine (std::FILE* stream, std::string_view line)
{
    if (stream == stdout && standardOutputError != 0)
        return; // the reader is gone
    const auto text = std::string (programPrefix) + printable (line) + "\n";
    errno = 0;
    if ((std::fputs (text.c_str(), stream) < 0 || std::fflush (stream) != 0) && stream == stdout)
    {
        standardOutputError = errno != 0 ? errno : EIO;
        std::clearerr (stdout);
    }
}

void reportCrashesAs (std::string_view line, int exitCode)
{
    const auto text = std::string (programPrefix) + printable (line) + " (";
    crashLineLength = std::min (text.size(), crashLine.size());
    std::copy_n (text.begin(), crashLineLength, crashLine.begin());
    crashExitCode = exitCode;
    struct sigaction action
    {};
    action.sa_handler = reportCrash;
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

// The one printer of plumora-render's lines, its escaping (a small UTF-8 reader that lets
// printable text through), and the report of a crash.
#include "Console.h"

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
constexpr unsigned char firstPrintable = 0x20, deleteCharacter = 0x7f; // ASCII's printable run
int standardOutputError = 0;                                           // errno of the first failed write to stdout

// The length of the well-formed UTF-8 sequence at the start of `text` if it encodes a
// printable character, else 0: a stray byte, an overlong form, a surrogate, a C1 control.
size_t printableSequence (std::string_view text)
{
    const auto lead = (unsigned char) text[0];
    const size_t length = lead < 0xc2 ? 0 : lead < 0xe0 ? 2
                                        : lead < 0xf0   ? 3
                                        : lead < 0xf5   ? 4
                                                        : 0;
    if (length == 0 || text.size() < length)
        return 0;
    char32_t codePoint = lead & (0x7fu >> length);
    for (size_t i = 1; i < length; ++i)
    {
        if (((unsigned char) text[i] & 0xc0u) != 0x80u)
            return 0;
        codePoint = (codePoint << 6) | ((unsigned char) text[i] & 0x3fu);
    }
    constexpr std::array<char32_t, 5> shortestForm { 0, 0, 0xa0, 0x800, 0x10000 }; // 0x80 to 0x9f are C1 controls
    const auto surrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;
    return codePoint >= shortestForm[length] && codePoint <= 0x10ffff && ! surrogate ? length : 0;
}

// The crash report is made before the crash: a handler may only write and exit.
constexpr size_t crashLineBytes = 4096;
std::array<char, crashLineBytes> crashLine {};
size_t crashLineLength = 0;
int crashExitCode = 1;
using SignalAction = struct sigaction;
std::array<SignalAction, crashSignals.size()> crashedBefore {};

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

std::string printable (std::string_view text)
{
    constexpr std::string_view hexDigits = "0123456789abcdef";
    std::string out;
    while (! text.empty())
    {
        const auto byte = (unsigned char) text[0];
        const auto length = byte >= firstPrintable && byte < deleteCharacter ? 1 : printableSequence (text);
        if (length > 0)
            out.append (text.substr (0, length));
        else if (byte == '\n' || byte == '\r' || byte == '\t')
            out.append (byte == '\n' ? "\\n" : byte == '\r' ? "\\r"
                                                            : "\\t");
        else
            out.append ("\\x").append (1, hexDigits[byte >> 4]).append (1, hexDigits[byte & 0xfu]);
        text.remove_prefix (std::max<size_t> (length, 1));
    }
    return out;
}

// Built by appending: GCC 12 warns wrongly (-Wrestrict) about "literal" + std::string&&.
std::string quoted (const std::filesystem::path& path)
{
    std::string text (1, '\'');
    text += path.string();
    text += '\'';
    return text;
}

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
    SignalAction action {};
    action.sa_handler = reportCrash;
    for (size_t i = 0; i < crashSignals.size(); ++i)
    {
        SignalAction earlier {};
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

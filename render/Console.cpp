#include "Console.h"

#include "TerminalText.h"

#include <cerrno>
#include <csignal>
#include <cstring>

namespace plumora::render
{
namespace
{
constexpr std::string_view programPrefix = "plumora-render: ";
int standardOutputError = 0; // errno of the first failed write to stdout
} // namespace

void ignoreBrokenPipes()
{
    std::signal (SIGPIPE, SIG_IGN);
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

std::optional<std::string> standardOutputProblem()
{
    if (standardOutputError == 0 && std::fflush (stdout) != 0)
        standardOutputError = errno != 0 ? errno : EIO;
    if (standardOutputError == 0)
        return std::nullopt;
    return std::string ("cannot write to the standard output: ") + std::strerror (standardOutputError);
}
} // namespace plumora::render

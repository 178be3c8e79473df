#pragma once

// Every line plumora-render prints goes through here: after the program's name, with what
// came from outside made printable, so no name can move the cursor or fake a line. A closed
// standard output (a pipe whose reader left) is remembered rather than fatal, so the work
// finishes and the failure is told at the end. And the report of a crash.
#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plumora::render
{
// Text from outside (a file's name, a library's message) with every control character
// (newline, tab, ESC, DEL, the C1 controls) and every byte that is not UTF-8 written out as
// \n, \r, \t or \xNN. Printable UTF-8 passes unchanged.
std::string printable (std::string_view text);

// A path as the renderer's messages name it: 'PATH'.
std::string quoted (const std::filesystem::path& path);

// The signals that stop a render (someone asking it to end) and those of a crash: the
// batch, a job's commit point, the temporary files' handler and the crash report all act
// on these same ones.
inline constexpr std::array stopSignals { SIGINT, SIGTERM, SIGHUP };
inline constexpr std::array crashSignals { SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL };

// Puts /dev/null on any of descriptors 0, 1 and 2 that is closed, before anything else can
// take its number (and receive the lines meant for the terminal).
void reopenClosedStandardStreams();

// "plumora-render: LINE", flushed; a newline inside `line` shows as \n.
void printLine (std::FILE* stream, std::string_view line);

// Until stopReportingCrashes(), a crash (SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL) prints
// "LINE (the signal's name)", lets the handler that was there before clear up (the
// temporary files') and ends the process with `exitCode`.
void reportCrashesAs (std::string_view line, int exitCode);
void stopReportingCrashes(); // puts back what was there before

// Why standard output could not be written, or nothing when every line reached it.
std::optional<std::string> standardOutputProblem();
} // namespace plumora::render

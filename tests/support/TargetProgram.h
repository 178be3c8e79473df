#pragma once

// A program a test starts is built for the same CPU as the test itself. In a cross build
// that CPU is not the build machine's, so the program starts through the emulator that
// CTest runs the tests under (CMAKE_CROSSCOMPILING_EMULATOR, compiled in as
// PLUMORA_TEST_EMULATOR, empty in a native build).
#include <sstream>
#include <string>
#include <vector>

namespace plumora::test
{
// The words that start `program`: the emulator's, if any, then the program's path.
inline std::vector<std::string> commandFor (const std::string& program)
{
    std::vector<std::string> words;
    std::istringstream emulator (PLUMORA_TEST_EMULATOR);
    for (std::string word; emulator >> word;)
        words.push_back (word);
    words.push_back (program);
    return words;
}
} // namespace plumora::test

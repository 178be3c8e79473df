#pragma once

// Shared by the tests that run the built plumora-render as a user would: a scratch
// folder, audio files made and read back with libsndfile, and one run of the tool.
#include <juce_audio_basics/juce_audio_basics.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace plumora::test
{
struct ToolRun
{
    int exitCode = -1;    // -1 when a signal ended it
    int signalNumber = 0; // the signal that ended it, if one did
    std::string out, err;
};

// Runs plumora-render with these arguments, no shell involved in the arguments' meaning.
// With `fileSizeLimit` (bytes) the tool runs under that limit on every file it writes,
// with SIGXFSZ ignored, so a write past it fails as on a full disk.
ToolRun runRenderer (const std::vector<std::string>& args, long fileSizeLimit = -1);

// Runs it with its standard output on a pipe that nobody reads any more, as
// `plumora-render ... | head -1` leaves it once head has exited.
ToolRun runRendererIntoClosedPipe (const std::vector<std::string>& args);

// Runs it with descriptor `descriptor` (0, 1 or 2) closed, as `... >&-` starts it.
ToolRun runRendererWithClosed (const std::vector<std::string>& args, int descriptor);

// Runs it and sends it `signalNumber` after `delay`, as a user's Ctrl-C or kill would.
ToolRun runRendererAndSignal (const std::vector<std::string>& args, int signalNumber, std::chrono::microseconds delay);

// Starts plumora-render without waiting for it (its output goes to /dev/null); the
// caller signals and reaps it.
int startRenderer (const std::vector<std::string>& args);

// Stops a process started by startRenderer and says how it ended (its wait status).
int stopRenderer (int pid, int signalNumber);

// A fresh folder, removed with everything in it when the object goes.
struct ScratchFolder
{
    ScratchFolder();
    ~ScratchFolder();
    std::filesystem::path operator/ (const std::string& name) const { return path / name; }
    std::vector<std::string> entries() const; // file names, hidden ones included
    std::filesystem::path path;
};

struct AudioFile
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    int format = 0; // libsndfile's SF_FORMAT_* of the file
};

// `format` is a libsndfile SF_FORMAT_* combination, e.g. SF_FORMAT_FLAC | SF_FORMAT_PCM_16.
void writeAudio (const std::filesystem::path& path, const juce::AudioBuffer<float>& audio, double sampleRate, int format);
AudioFile readAudio (const std::filesystem::path& path);

// A second of a test signal that is not silent anywhere: two inharmonic partials and a
// little deterministic noise, at -12 dBFS or so, one or two (different) channels.
juce::AudioBuffer<float> testSignal (int channels, int length, double sampleRate);

struct ModuleTiming
{
    int latencySamples = -1;
    int tailSamples = -1;
};

// What the built module reports after preparation, asked through the VST3 host directly.
ModuleTiming moduleTiming (double sampleRate, int blockSize);
} // namespace plumora::test

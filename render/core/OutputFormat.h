#pragma once

// What kind of file an output is: its container, named by its ending, and the depth of its
// samples. Decided before anything renders, so a format that cannot hold what was asked
// is refused while nothing has been written.
#include "Options.h"

#include <filesystem>
#include <optional>
#include <string>

namespace plumora::render
{
enum class Container
{
    wav,
    flac,
    aiff,
    caf,
    ogg, // Vorbis
    opus,
};

enum class SampleDepth
{
    pcm16, // TPDF-dithered from the float render
    pcm24,
    float32,
    lossy, // the codec decides
};

struct OutputFormat
{
    Container container = Container::wav;
    SampleDepth depth = SampleDepth::pcm24;
};

struct FormatChoice
{
    std::optional<OutputFormat> format; // empty on error
    ExitCode code = ExitCode::ok;
    std::string error; // one line, without the program name
};

// The format `output`'s ending names, at the depth `bits` asks (none: 24-bit, or the
// codec's own for Ogg and Opus); `floatOutput` (--float) is the same as 32-bit float.
// An ending we do not write is an output error; a depth the container cannot hold, or any
// depth for a lossy container, is a usage error.
FormatChoice chooseOutputFormat (const std::filesystem::path& output, std::optional<BitDepth> bits, bool floatOutput);

// The format --format EXT names for outputs named after their inputs; every error is a
// usage error, the ending having come as an option.
FormatChoice chooseBatchFormat (const std::string& extension, std::optional<BitDepth> bits, bool floatOutput);

std::string extensionOf (Container container); // "flac"

// How the timing line names the format: "24-bit" for a WAV, as always, "24-bit FLAC",
// "Ogg Vorbis".
std::string describeFormat (const OutputFormat& format);

// libsndfile's format word (major type and subtype).
int libraryFormatOf (const OutputFormat& format);

// Why the container cannot hold the sample rate, or nothing when it can.
std::optional<std::string> checkSampleRate (const OutputFormat& format, double sampleRate);
} // namespace plumora::render

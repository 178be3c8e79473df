// The formats the renderer writes, by ending, and what each can hold: one table.
#include "OutputFormat.h"

#include "OutputPaths.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace plumora::render
{
namespace
{
// One row for each container, from which the functions below take names, limits and library codes.
// A new format needs a row here, a Container value in the same position, and its ending in the
// messages that list the formats.
struct Facts
{
    Container container;
    std::string_view extension, name;
    // The codec bits are zero for containers whose sample depth can be chosen; withDepth tells
    // lossy formats by that alone.
    int library; // libsndfile's major type, with the codec for the lossy ones
    bool holdsFloat;
    double maxRate;
    std::string_view rateLimit; // how a refusal names maxRate
};
// The libraries' limits, found by writing at the edges: FLAC's header holds rates up to
// 655350 Hz, Vorbis's encoder sets itself up to 200 kHz, Opus codes only five rates.
constexpr double anyRate = 1.0e9;
// The rows must stand in the order of the Container enum, because factsOf uses the enum value as
// the index. Extensions are lower-case, as findByEnding lowers what it looks for.
constexpr std::array table {
    Facts { Container::wav, "wav", "WAV", SF_FORMAT_WAV, true, anyRate, "" },
    Facts { Container::flac, "flac", "FLAC", SF_FORMAT_FLAC, false, 655350.0, "FLAC holds sample rates up to 655350 Hz" },
    Facts { Container::aiff, "aiff", "AIFF", SF_FORMAT_AIFF, true, anyRate, "" },
    Facts { Container::caf, "caf", "CAF", SF_FORMAT_CAF, true, anyRate, "" },
    Facts { Container::ogg, "ogg", "Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false, 200000.0, "Ogg Vorbis holds sample rates up to 200 kHz" },
    Facts { Container::opus, "opus", "Ogg Opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, false, 48000.0, "Opus holds only 8, 12, 16, 24 and 48 kHz" },
};
constexpr std::array opusRates { 8000.0, 12000.0, 16000.0, 24000.0, 48000.0 };

const Facts& factsOf (Container container)
{
    return table[(size_t) container];
}

bool holdsRate (const Facts& facts, double rate)
{
    // For Opus the upper limit is not enough: 44100 is below 48000 but is not among the five
    // rates, so it is refused. The rates are compared exactly.
    return rate <= facts.maxRate && (facts.container != Container::opus || std::find (opusRates.begin(), opusRates.end(), rate) != opusRates.end());
}

const Facts* findByEnding (std::string extension)
{
    // The cast to unsigned char matters: tolower is undefined for the negative values a plain char
    // can have.
    std::transform (extension.begin(), extension.end(), extension.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    // The one second spelling. The table then needs a single AIFF row, and extensionOf gives
    // "aiff" for both.
    if (extension == "aif")
        extension = "aiff";
    const auto found = std::find_if (table.begin(), table.end(), [&] (const auto& facts) { return facts.extension == extension; });
    return found == table.end() ? nullptr : &*found;
}

FormatChoice refuse (ExitCode code, std::string error)
{
    return { std::nullopt, code, std::move (error) };
}

// Settles the sample depth for a container already found. Both choosers end here, so -o and
// --format follow the same depth rules.
FormatChoice withDepth (const Facts& facts, std::optional<BitDepth> bits, bool floatOutput)
{
    // The flag wins over `bits`; parseArguments has already refused a --float that contradicts
    // --bits.
    if (floatOutput)
        bits = BitDepth::float32;
    const std::string name (facts.name);
    // Any depth asked of a lossy format is refused, even 16, rather than ignored. This comes
    // before the float check, so Ogg and Opus get the message that fits them.
    if ((facts.library & SF_FORMAT_SUBMASK) != 0) // a codec named: lossy
        return bits ? refuse (ExitCode::usage, name + " is lossy and has no bit depth to set; leave out --bits and --float")
                    : FormatChoice { OutputFormat { facts.container, SampleDepth::lossy }, ExitCode::ok, {} };
    if (bits == BitDepth::float32 && ! facts.holdsFloat)
        return refuse (ExitCode::usage, name + " cannot hold float samples; use --bits 16 or 24, or write .wav, .aiff or .caf");
    // No depth asked falls through to 24-bit.
    const auto depth = bits == BitDepth::pcm16 ? SampleDepth::pcm16 : bits == BitDepth::float32 ? SampleDepth::float32
                                                                                                : SampleDepth::pcm24;
    return { OutputFormat { facts.container, depth }, ExitCode::ok, {} };
}
} // namespace

FormatChoice chooseOutputFormat (const std::filesystem::path& output, std::optional<BitDepth> bits, bool floatOutput)
{
    // extension() includes the dot, which substr (1) removes below. A file named just ".wav" has
    // no ending by the filesystem library's rules, and "take." has the ending "."; both are
    // refused.
    const auto ending = output.extension().string();
    if (const auto* facts = ending.empty() ? nullptr : findByEnding (ending.substr (1)))
        return withDepth (*facts, bits, floatOutput);
    return refuse (ExitCode::output, cannotWrite ("the output", output,
                                                  (ending.empty() ? std::string ("its name has no ending") : "the renderer does not write " + ending + " files")
                                                      + "; it writes .wav, .flac, .aiff (.aif), .caf, .ogg (Vorbis), .opus"));
}

FormatChoice chooseBatchFormat (const std::string& extension, std::optional<BitDepth> bits, bool floatOutput)
{
    // An empty extension counts as "wav", the same as the default of Options::format.
    if (const auto* facts = findByEnding (extension.empty() ? "wav" : extension))
        return withDepth (*facts, bits, floatOutput);
    return refuse (ExitCode::usage, "bad format '" + extension + "': --format takes wav, flac, aiff, caf, ogg or opus");
}

std::string extensionOf (Container container)
{
    return std::string (factsOf (container).extension);
}

std::string describeFormat (const OutputFormat& format)
{
    std::string name (factsOf (format.container).name);
    if (format.depth == SampleDepth::lossy)
        return name;
    const std::string depth = format.depth == SampleDepth::pcm16 ? "16-bit" : format.depth == SampleDepth::pcm24 ? "24-bit"
                                                                                                                 : "32-bit float";
    // WAV is left unnamed, so a 24-bit WAV reads "24-bit" and a FLAC of that depth "24-bit FLAC".
    return format.container == Container::wav ? depth : depth + " " + name;
}

int libraryFormatOf (const OutputFormat& format)
{
    // In the order of SampleDepth, which is the index. The last entry is 0 because a lossy row
    // already carries its codec: FLAC at 16 bits is SF_FORMAT_FLAC | SF_FORMAT_PCM_16, while Opus
    // stays as the table has it.
    constexpr std::array<int, 4> subtypes { SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT, 0 };
    return factsOf (format.container).library | subtypes[(size_t) format.depth];
}

std::optional<std::string> checkSampleRate (const OutputFormat& format, double sampleRate)
{
    const auto& facts = factsOf (format.container);
    if (holdsRate (facts, sampleRate))
        return std::nullopt;
    // WAV and CAF hold every rate; the others are suggested where they hold this one.
    auto text = std::string (facts.rateLimit) + ", not " + std::to_string ((int) sampleRate) + " Hz; write ";
    // Opus at 44100 Hz ends in "write .ogg, .flac, .wav or .caf"; FLAC at 700000 Hz in "write .wav
    // or .caf", as Ogg Vorbis cannot hold that rate either.
    for (const auto other : { Container::ogg, Container::flac })
        if (other != format.container && holdsRate (factsOf (other), sampleRate))
            text += '.' + extensionOf (other) + ", ";
    return text + ".wav or .caf";
}
} // namespace plumora::render

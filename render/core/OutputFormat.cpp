// The formats the renderer writes, by ending, and what each can hold.
#include "OutputFormat.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace plumora::render
{
namespace
{
struct ContainerFacts
{
    Container container;
    std::string_view extension, name;
    bool lossy, holdsFloat;
};
constexpr std::array containers {
    ContainerFacts { Container::wav, "wav", "WAV", false, true },
    ContainerFacts { Container::flac, "flac", "FLAC", false, false },
    ContainerFacts { Container::aiff, "aiff", "AIFF", false, true },
    ContainerFacts { Container::caf, "caf", "CAF", false, true },
    ContainerFacts { Container::ogg, "ogg", "Ogg Vorbis", true, false },
    ContainerFacts { Container::opus, "opus", "Ogg Opus", true, false },
};
constexpr std::string_view endingsWritten = ".wav, .flac, .aiff (.aif), .caf, .ogg (Vorbis), .opus";

// The libraries' limits, found by writing at the edges: FLAC's header holds rates up to
// 655350 Hz, Vorbis's encoder sets itself up to 200 kHz, Opus codes only five rates.
constexpr double flacMaxRate = 655350.0;
constexpr double vorbisMaxRate = 200000.0;
constexpr std::array opusRates { 8000.0, 12000.0, 16000.0, 24000.0, 48000.0 };

const ContainerFacts& factsOf (Container container)
{
    return *std::find_if (containers.begin(), containers.end(), [&] (const auto& facts) { return facts.container == container; });
}

std::string lowerCase (std::string text)
{
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return text;
}

const ContainerFacts* findContainer (std::string extension)
{
    extension = lowerCase (extension);
    if (extension == "aif")
        extension = "aiff";
    const auto found = std::find_if (containers.begin(), containers.end(), [&] (const auto& facts) { return facts.extension == extension; });
    return found == containers.end() ? nullptr : &*found;
}

FormatChoice refuse (ExitCode code, std::string error)
{
    return { std::nullopt, code, std::move (error) };
}

FormatChoice withDepth (const ContainerFacts& facts, std::optional<BitDepth> bits, bool floatOutput)
{
    if (floatOutput)
        bits = BitDepth::float32;
    if (facts.lossy)
    {
        if (bits.has_value())
            return refuse (ExitCode::usage, std::string (facts.name) + " is lossy and has no bit depth to set; leave out --bits and --float");
        return { OutputFormat { facts.container, SampleDepth::lossy }, ExitCode::ok, {} };
    }
    const auto depth = bits == BitDepth::pcm16 ? SampleDepth::pcm16 : bits == BitDepth::float32 ? SampleDepth::float32
                                                                                                : SampleDepth::pcm24;
    if (depth == SampleDepth::float32 && ! facts.holdsFloat)
        return refuse (ExitCode::usage,
                       std::string (facts.name) + " cannot hold float samples; use --bits 16 or 24, or write .wav, .aiff or .caf");
    return { OutputFormat { facts.container, depth }, ExitCode::ok, {} };
}
} // namespace

FormatChoice chooseOutputFormat (const std::filesystem::path& output, std::optional<BitDepth> bits, bool floatOutput)
{
    const auto ending = output.extension().string();
    const auto* facts = ending.empty() ? nullptr : findContainer (ending.substr (1));
    if (facts == nullptr)
        return refuse (ExitCode::output, "cannot write the output '" + output.string() + "': "
                                             + (ending.empty() ? std::string ("its name has no ending") : "the renderer does not write " + ending + " files")
                                             + "; it writes " + std::string (endingsWritten));
    return withDepth (*facts, bits, floatOutput);
}

FormatChoice chooseBatchFormat (const std::string& extension, std::optional<BitDepth> bits, bool floatOutput)
{
    const auto* facts = findContainer (extension.empty() ? "wav" : extension);
    if (facts == nullptr)
        return refuse (ExitCode::usage, "bad format '" + extension + "': --format takes wav, flac, aiff, caf, ogg or opus");
    return withDepth (*facts, bits, floatOutput);
}

std::string extensionOf (Container container)
{
    return std::string (factsOf (container).extension);
}

std::string describeFormat (const OutputFormat& format)
{
    const auto& facts = factsOf (format.container);
    if (format.depth == SampleDepth::lossy)
        return std::string (facts.name);
    const std::string depth = format.depth == SampleDepth::pcm16 ? "16-bit" : format.depth == SampleDepth::pcm24 ? "24-bit"
                                                                                                                 : "32-bit float";
    return format.container == Container::wav ? depth : depth + " " + std::string (facts.name);
}

namespace
{
// The formats to suggest instead, each only where it holds the rate.
std::string formatsHolding (double sampleRate, bool withVorbis)
{
    std::string list = withVorbis && sampleRate <= vorbisMaxRate ? ".ogg, " : "";
    if (sampleRate <= flacMaxRate)
        list += ".flac, ";
    return list + ".wav or .caf";
}
} // namespace

std::optional<std::string> checkSampleRate (const OutputFormat& format, double sampleRate)
{
    const auto rate = std::to_string ((int) sampleRate) + " Hz; write ";
    if (format.container == Container::flac && sampleRate > flacMaxRate)
        return "FLAC holds sample rates up to 655350 Hz, not " + rate + formatsHolding (sampleRate, false);
    if (format.container == Container::ogg && sampleRate > vorbisMaxRate)
        return "Ogg Vorbis holds sample rates up to 200 kHz, not " + rate + formatsHolding (sampleRate, false);
    if (format.container == Container::opus && std::find (opusRates.begin(), opusRates.end(), sampleRate) == opusRates.end())
        return "Opus holds only 8, 12, 16, 24 and 48 kHz, not " + rate + formatsHolding (sampleRate, true);
    return std::nullopt;
}
} // namespace plumora::render

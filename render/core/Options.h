#pragma once

// The renderer's command line read into Options, its exit codes, the names it gives outputs
// that the command line does not name, and the module's parameters as it offers them: the
// ID typed is the plug-in's own, and the plain range the one it maps linearly onto 0 ... 1.
#include "processor/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumora::render
{
using ParameterDefinition = plumora::ParameterInfo;

inline const auto& parameterDefinitions()
{
    return plumora::parameterTable;
}

const ParameterDefinition* findParameter (std::string_view id); // nullptr when none has it

// nullptr when the module has none: a VST3 host sees the number derived from the ID.
juce::AudioProcessorParameter* findHostParameter (juce::AudioPluginInstance& plugin, const ParameterDefinition& definition);

float toNormalised (const ParameterDefinition& definition, float plain);

// "1 to 5", "0 to 100 %", "-24 to 12 dB": what messages say a parameter takes.
std::string describeRange (const ParameterDefinition& definition);

// What the process returns; the tests and scripts tell failures apart by it.
enum class ExitCode
{
    ok = 0,
    usage = 2,  // bad option, parameter or value
    input = 3,  // the input cannot be read or is not audio we take
    output = 4, // the output cannot be written where asked
    plugin = 5, // the module did not load or would not render
    mixed = 6,  // a batch in which files failed in more than one of these ways
};

inline constexpr int defaultBlockSize = 512;

enum class BitDepth
{
    pcm16,
    pcm24,
    float32,
};

struct ParameterSetting
{
    const ParameterDefinition* definition = nullptr;
    float plain = 0.0f;
};

struct Options
{
    std::vector<std::filesystem::path> inputs; // files or folders; none: the built-in demo signal
    std::filesystem::path output;              // with one input and no --out-dir
    bool outputGiven = false;                  // -o was given
    std::optional<std::filesystem::path> outDir;
    int jobs = 0; // renders at once in a batch; 0: one per core
    std::filesystem::path plugin;
    std::vector<ParameterSetting> parameters; // those given or set by --preset, in the table's order
    int blockSize = defaultBlockSize;
    bool align = false;
    bool floatOutput = false;     // --float or --bits 32f
    std::optional<BitDepth> bits; // none: the format's own default (24-bit PCM where it has one)
    std::string format = "wav";   // of outputs named after their inputs: --format, lower-case
    bool picture = true;
    bool help = false;
};

struct ParseResult
{
    std::optional<Options> options; // empty on error
    ExitCode code = ExitCode::ok;
    std::string error; // one line, without the program name
};

// Reads the command line (without the program name); `defaultPlugin` is the bundle used
// when --plugin is not given. Checks syntax and value ranges only; paths are checked later.
ParseResult parseArguments (const std::vector<std::string>& args, const std::filesystem::path& defaultPlugin);

// The output's name for an input rendered into a folder: "take-plumora.wav".
std::filesystem::path outputNameFor (const std::filesystem::path& input, const std::string& extension = "wav");

// The picture written beside an output.
std::filesystem::path picturePathFor (const std::filesystem::path& output);

// The help; `formats` lists the input formats this build reads, one per line.
std::string usageText (const std::string& formats);
} // namespace plumora::render

// The command line: CLI11 splits it into options and inputs ("--name value" and
// "--name=value", "--" ends the options); the checks below turn the values into Options,
// each refusal one line in the renderer's own words.
#include "Options.h"

#include "FactoryPresetLookup.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>

namespace plumora::render
{
namespace
{
constexpr std::string_view demoStem = "plumora-demo";
constexpr std::string_view renderedStemSuffix = "-plumora";

std::optional<float> parseNumber (std::string_view text)
{
    if (text.size() > 1 && text.front() == '+')
        text.remove_prefix (1);
    float value = 0.0f;
    const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

std::optional<int> parseWholeNumber (std::string_view text)
{
    if (text.size() > 1 && text.front() == '+')
        text.remove_prefix (1);
    int value = 0;
    const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string rangeText (const ParameterDefinition& definition)
{
    return std::string (definition.id) + " takes " + (definition.wholeSteps ? "a whole step from " : "") + describeRange (definition);
}

std::string knownParameterList()
{
    std::string list;
    for (const auto& definition : parameterDefinitions())
        list += (list.empty() ? "--" : ", --") + std::string (definition.id);
    return list;
}

ParseResult fail (std::string message)
{
    return { std::nullopt, ExitCode::usage, std::move (message) };
}

// "--name=value" names the option "--name".
std::string optionNameIn (const std::string& argument)
{
    return argument.substr (0, argument.find ('='));
}

using Problem = std::optional<std::string>;
using Reading = std::function<Problem (const std::string& value)>;

// A whole number from `low` to `high` into `target`; a bad one is refused as "bad WHAT
// 'VALUE': RULE".
Reading wholeNumber (int& target, int low, int high, const std::string& what, const std::string& rule)
{
    return [&target, low, high, what, rule] (const std::string& value) -> Problem {
        const auto number = parseWholeNumber (value);
        if (! number.has_value() || *number < low || *number > high)
            return "bad " + what + " '" + value + "': " + rule;
        target = *number;
        return std::nullopt;
    };
}

// Takes the value as it is.
template <typename Target>
Reading verbatim (Target& target)
{
    return [&target] (const std::string& value) -> Problem {
        target = value;
        return std::nullopt;
    };
}

Reading parameter (std::vector<ParameterSetting>& settings, const ParameterDefinition& definition)
{
    return [&settings, &definition] (const std::string& value) -> Problem {
        const auto name = "--" + std::string (definition.id);
        if (std::any_of (settings.begin(), settings.end(), [&] (const auto& earlier) { return earlier.definition == &definition; }))
            return name + " is given more than once";
        std::optional<float> plain;
        if (! definition.wholeSteps)
            plain = parseNumber (value);
        else if (const auto step = parseWholeNumber (value))
            plain = (float) *step;
        if (! plain.has_value())
            return "bad value '" + value + "' for " + name + ": " + rangeText (definition);
        if (*plain < definition.minimum || *plain > definition.maximum)
            return name + " " + value + " is out of range: " + rangeText (definition);
        settings.push_back ({ &definition, *plain });
        return std::nullopt;
    };
}

// What the command line gave, as CLI11 split it, read into `options` in the order given.
class CommandLine
{
public:
    explicit CommandLine (Options& options);
    std::optional<ParseResult> parse (const std::vector<std::string>& args);

    std::optional<std::filesystem::path> output;
    bool jobsGiven = false, formatGiven = false;
    const presets::FactoryPreset* preset = nullptr; // the last --preset

private:
    // Every value an option is given is kept, so that a repeated parameter can be refused;
    // a repeated option takes its last value.
    void flag (const std::string& names, bool& target, bool value);
    void valued (const std::string& names, Reading read);

    CLI::App app;
    std::map<const CLI::Option*, Reading> readers;
};

void CommandLine::flag (const std::string& names, bool& target, bool value)
{
    auto* option = app.add_flag (names)->multi_option_policy (CLI::MultiOptionPolicy::TakeAll);
    // A flag given alone reads as "true"; anything else came after an '='.
    readers[option] = [option, &target, value] (const std::string& given) -> Problem {
        if (given != "true")
            return option->get_name() + " takes no value";
        target = value;
        return std::nullopt;
    };
}

void CommandLine::valued (const std::string& names, Reading read)
{
    auto* option = app.add_option (names)->multi_option_policy (CLI::MultiOptionPolicy::TakeAll);
    readers[option] = [this, option, read = std::move (read)] (const std::string& given) -> Problem {
        // An option of ours in the value's place means the value was left out.
        const auto namesAnOption = given.size() > 1 && given.front() == '-' && app.get_option_no_throw (given.substr (0, given.find ('='))) != nullptr;
        if (given.empty() || namesAnOption)
            return option->get_name() + " needs a value";
        return read (given);
    };
}

CommandLine::CommandLine (Options& options)
{
    app.set_help_flag(); // the help is ours, printed by the caller
    app.allow_extras();  // unknown options are named in our words
    flag ("-h,--help", options.help, true);
    flag ("--align", options.align, true);
    flag ("--float", options.floatOutput, true);
    flag ("--no-picture", options.picture, false);
    valued ("-o,--out", verbatim (output));
    valued ("--out-dir", verbatim (options.outDir));
    valued ("--plugin", verbatim (options.plugin));
    valued ("--block", wholeNumber (options.blockSize, 1, maxBlockSize, "block size", "--block takes a whole number of samples from 1 to " + std::to_string (maxBlockSize)));
    valued ("-j,--jobs", [this, jobs = wholeNumber (options.jobs, 1, maxJobs, "job count", "-j takes a whole number from 1 to " + std::to_string (maxJobs))] (const std::string& value) {
        jobsGiven = true;
        return jobs (value);
    });
    valued ("--bits", [&options] (const std::string& value) -> Problem {
        static const std::map<std::string, BitDepth> depths { { "16", BitDepth::pcm16 }, { "24", BitDepth::pcm24 }, { "32f", BitDepth::float32 } };
        if (depths.count (value) == 0)
            return "bad bit depth '" + value + "': --bits takes 16, 24 or 32f";
        options.bits = depths.at (value);
        return std::nullopt;
    });
    valued ("--format", [this, &options] (const std::string& value) -> Problem {
        auto extension = value.front() == '.' ? value.substr (1) : value;
        std::transform (extension.begin(), extension.end(), extension.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
        if (extension.empty() || extension.find ('/') != std::string::npos)
            return "bad format '" + value + "': --format takes a file extension such as wav or flac";
        options.format = extension;
        formatGiven = true;
        return std::nullopt;
    });
    for (const auto& definition : parameterDefinitions())
        valued ("--" + std::string (definition.id), parameter (options.parameters, definition));
    // Its own reading: an empty name is refused with the names, as an unknown one is.
    auto* presetOption = app.add_option ("--preset")->multi_option_policy (CLI::MultiOptionPolicy::TakeAll);
    readers[presetOption] = [this] (const std::string& value) -> Problem {
        preset = findFactoryPreset (value);
        if (preset == nullptr)
            return "unknown preset '" + value + "' (presets: " + factoryPresetNames() + ")";
        return std::nullopt;
    };
    auto* inputs = app.add_option ("inputs")->expected (0, CLI::detail::expected_max_vector_size)->allow_extra_args();
    readers[inputs] = [&options] (const std::string& value) -> Problem {
        if (value.empty())
            return "an input path is empty";
        options.inputs.emplace_back (value);
        return std::nullopt;
    };
}

// Nothing when every value was read; otherwise the refusal.
std::optional<ParseResult> CommandLine::parse (const std::vector<std::string>& args)
{
    std::vector<std::string> reversed (args.rbegin(), args.rend()); // CLI11 reads from the back
    try
    {
        app.parse (reversed);
    }
    catch (const CLI::ArgumentMismatch&)
    {
        // Only an option that ends the command line can be missing its value.
        const auto name = optionNameIn (args.back());
        if (name == "--preset")
            return fail (name + " needs a value (presets: " + factoryPresetNames() + ")");
        const auto* definition = name.rfind ("--", 0) == 0 ? findParameter (std::string_view (name).substr (2)) : nullptr;
        return fail (name + " needs a value" + (definition != nullptr ? " (" + describeRange (*definition) + ")" : ""));
    }
    catch (const CLI::ParseError& e)
    {
        return fail (e.what());
    }

    // CLI11 lists the "--" that ended the options among what it did not take.
    auto unknown = app.remaining();
    unknown.erase (std::remove (unknown.begin(), unknown.end(), "--"), unknown.end());
    if (! unknown.empty())
    {
        const auto name = optionNameIn (unknown.front());
        if (name.rfind ("--", 0) == 0)
            return fail ("unknown option or parameter ID '" + name + "' (parameters: " + knownParameterList() + ")");
        return fail ("unknown option '" + name + "'");
    }

    std::map<const CLI::Option*, size_t> valuesRead;
    for (const auto* option : app.parse_order())
        if (auto problem = readers.at (option) (option->results().at (valuesRead[option]++)))
            return fail (std::move (*problem));
    return std::nullopt;
}

// The checks between options, once each has been read.
Problem checkTogether (Options& options, const CommandLine& given)
{
    if (given.output.has_value() && (options.inputs.size() > 1 || options.outDir.has_value()))
        return "-o names one output: with several inputs or --out-dir, outputs are named after their inputs";
    if (given.output.has_value() && given.formatGiven)
        return "-o names its output's format by its extension; --format is for outputs named after their inputs";
    if (options.outDir.has_value() && options.inputs.empty())
        return "--out-dir needs at least one input";
    if (given.jobsGiven && options.inputs.empty())
        return "-j needs inputs to share out";
    if (options.floatOutput && options.bits.has_value() && *options.bits != BitDepth::float32)
        return "--float asks for 32-bit float: it cannot go with --bits " + std::string (*options.bits == BitDepth::pcm16 ? "16" : "24");
    if (options.bits == BitDepth::float32)
        options.floatOutput = true;
    return std::nullopt;
}
} // namespace

ParseResult parseArguments (const std::vector<std::string>& args, const std::filesystem::path& defaultPlugin)
{
    Options options;
    options.plugin = defaultPlugin;
    CommandLine given (options);
    if (auto refused = given.parse (args))
        return std::move (*refused);
    if (auto problem = checkTogether (options, given))
        return fail (std::move (*problem));
    // A preset sets the values the command line did not give itself.
    if (given.preset != nullptr)
        for (size_t i = 0; i < parameterDefinitions().size(); ++i)
        {
            const auto* definition = &parameterDefinitions()[i];
            if (std::none_of (options.parameters.begin(), options.parameters.end(), [&] (const auto& set) { return set.definition == definition; }))
                options.parameters.push_back ({ definition, given.preset->values[i] });
        }

    const auto single = options.inputs.size() == 1 ? std::optional (options.inputs.front()) : std::nullopt;
    options.output = given.output.value_or (defaultOutputFor (single, options.format));
    options.outputGiven = given.output.has_value();
    return { std::move (options), ExitCode::ok, {} };
}

std::filesystem::path defaultOutputFor (const std::optional<std::filesystem::path>& input, const std::string& extension)
{
    if (! input.has_value())
        return std::string (demoStem) + "." + extension;
    return input->parent_path() / outputNameFor (*input, extension);
}

std::filesystem::path outputNameFor (const std::filesystem::path& input, const std::string& extension)
{
    return input.stem().string() + std::string (renderedStemSuffix) + "." + extension;
}

std::filesystem::path picturePathFor (const std::filesystem::path& output)
{
    auto picture = output;
    picture.replace_extension (".png");
    return picture;
}

std::string usageText (const std::string& formats)
{
    std::string text = "usage: plumora-render [options] [INPUT]\n"
                       "       plumora-render [options] INPUT... [--out-dir DIR] [-j N]\n"
                       "\n"
                       "Renders INPUT (an audio file, mono or stereo, at its own sample rate) through the\n"
                       "Plumora VST3 module, offline. With no INPUT it renders a built-in 6 s demo.\n"
                       "The output is stereo at the input's rate; mono input feeds both channels.\n"
                       "Several inputs, or a folder (its audio files, not its subfolders, and not earlier\n"
                       "renders named *-plumora.EXT), make a batch: N files render at once, a file that\n"
                       "fails is named on stderr and skipped, and the others are rendered.\n"
                       "\n"
                       "  -o, --out PATH     the file to write, its format named by its ending: .wav,\n"
                       "                     .flac, .aiff (.aif), .caf, .ogg (Vorbis) or .opus (default:\n"
                       "                     INPUT-plumora.wav beside INPUT, or plumora-demo.wav); a PNG\n"
                       "                     of the result goes beside it\n"
                       "  --out-dir DIR      write every output into DIR as NAME-plumora.wav (and .png),\n"
                       "                     making DIR if needed (default: beside each input)\n"
                       "  -j, --jobs N       render N files at once (default: one per core)\n";
    // The ranges come from the same table the checks use, so the help cannot drift from them.
    constexpr size_t optionColumn = 21;
    for (const auto& definition : parameterDefinitions())
    {
        auto line = "  --" + std::string (definition.id) + " VALUE";
        line.resize (std::max (line.size() + 1, optionColumn), ' ');
        text.append (line).append (describeRange (definition)).append ("\n");
    }
    text.append ("                     (parameters not given keep the module's defaults)\n"
                 "  --preset NAME      start from a factory preset (any case); --detune, --warmth,\n"
                 "                     --mix and --output given too override its values. Presets:\n");
    for (const auto& preset : presets::factoryPresets)
        text.append ("                       ").append (preset.name).append ("\n");
    text.append ("  --align            remove the module's latency so the output lines up with INPUT\n");
    text.append ("  --block N          host block size in samples, 1 to ").append (std::to_string (maxBlockSize));
    text.append (" (default ").append (std::to_string (defaultBlockSize)).append (")\n");
    text.append ("  --format EXT       the ending, so the format, of outputs named after their inputs\n"
                 "                     (default wav)\n"
                 "  --bits 16|24|32f   the sample depth of a WAV, FLAC, AIFF or CAF (default 24;\n"
                 "                     16 is dithered; FLAC holds no float; Ogg and Opus take none)\n"
                 "  --float            write 32-bit float instead of 24-bit (the same as --bits 32f)\n"
                 "  --no-picture       write no PNG\n"
                 "  --plugin PATH      the Plumora.vst3 bundle to load (default: the one built with this tool)\n"
                 "  -h, --help         show this text\n"
                 "  --                 ends the options: what follows is an input, even if it\n"
                 "                     starts with '-'\n"
                 "\n"
                 "Input formats (those this system's libsndfile reads):\n");
    text.append (formats);
    text.append ("\n"
                 "Exit codes: 0 done; 2 bad usage (also two inputs that would write the same output);\n"
                 "3 an input cannot be read; 4 an output cannot be written; 5 the module did not\n"
                 "load or render; 6 files of a batch failed in more than one of these ways.\n"
                 "A batch renders what it can and exits with the kind of failure it met. An\n"
                 "interrupted render (SIGINT, SIGTERM) stops every job and leaves no partial file.\n");
    return text;
}
} // namespace plumora::render

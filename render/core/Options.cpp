// The command line, through CLI11: it splits "--name value" and "--name=value", ends the
// options at "--" and lays out the help; each value given is read, in order, by the option's
// own reader, which refuses a bad one with one line in the renderer's words. Then the
// parameters: found in the table, in the module, and described.
#include "Options.h"

#include "FactoryPresets.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <stdexcept>

namespace plumora::render
{
namespace
{
// The limit is inclusive: "--block 65536" is read and "--block 65537" refused. The help and the
// refusal build their text from this constant, so changing it here changes the check and both
// texts together.
constexpr int maxBlockSize = 65536;
constexpr int maxJobs = 1024;
constexpr size_t helpColumn = 21; // where the help's descriptions start

// Thrown by the readers for a bad value and by parseInto and checkTogether for everything else.
// readEach catches and stores the readers' refusals; the others reach parseArguments, which turns
// the text into a usage error.
struct Refusal : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A whole number or a finite float, all of the text, a leading '+' allowed.
template <typename Number>
std::optional<Number> numberIn (std::string_view text)
{
    // std::from_chars accepts a leading '-' but no '+', so the '+' is dropped first. A lone "+"
    // keeps its sign and then fails to parse.
    if (text.size() > 1 && text.front() == '+')
        text.remove_prefix (1);
    Number value {};
    const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);
    // Three ways to fail: no number or one too large for the type, text left over ("12x", or "3.5"
    // read as an int), and "inf" or "nan", which from_chars takes for a float.
    if (error != std::errc() || end != text.data() + text.size() || ! std::isfinite ((double) value))
        return std::nullopt;
    return value;
}

std::string presetNames()
{
    return CLI::detail::join (
        presets::factoryPresets, [] (const auto& preset) { return std::string (preset.name); }, ", ");
}

const presets::FactoryPreset* findPreset (const std::string& name)
{
    // Both sides are lowered, so the case typed does not matter. The pointer is into
    // factoryPresets itself and nothing has to free it.
    for (const auto& preset : presets::factoryPresets)
        if (CLI::detail::to_lower (preset.name) == CLI::detail::to_lower (name))
            return &preset;
    return nullptr;
}

std::string rangeText (const ParameterDefinition& definition)
{
    return std::string (definition.id) + " takes " + (definition.wholeSteps ? "a whole step from " : "") + describeRange (definition);
}

// What the command line gave besides Options' own fields.
struct Given
{
    // Kept apart from Options::output, which always ends up with a name: only this tells whether
    // -o was typed, which checkTogether and outputGiven depend on.
    std::optional<std::filesystem::path> output;
    // One slot per row of parameterTable, at the same index. An empty slot means not typed, which
    // is what lets a preset fill it later.
    std::array<std::optional<float>, parameterTable.size()> parameters;
    const presets::FactoryPreset* preset = nullptr; // the last --preset
    CLI::Option* inputs = nullptr;
    // Each value's refusal or nothing, by option in the order given: the first on the
    // command line is the one told.
    std::map<const CLI::Option*, std::vector<std::optional<std::string>>> refusals;
};

using Reader = std::function<void (const std::string& value)>;

// The stored callback refers to `given`, so `given` must outlive the parse. Catching the refusal
// here lets the remaining values be read, so that parseInto can choose which refusal to tell by
// command-line order rather than by the order CLI11 processes its options.
void readEach (Given& given, CLI::Option* option, Reader read)
{
    option->each ([&given, option, read = std::move (read)] (const std::string& value) {
        auto& told = given.refusals[option];
        try
        {
            read (value);
            // An accepted value gets an empty entry too. The n-th entry must belong to the
            // option's n-th value, because parseInto finds refusals by that index.
            told.emplace_back();
        }
        catch (const Refusal& refusal)
        {
            told.emplace_back (refusal.what());
        }
    });
}

// A repeated option is read value by value, so the last one counts.
void valued (Given& given, CLI::App& app, const std::string& names, const std::string& argument, const std::string& help, Reader read)
{
    // The option is given no variable to fill: the reader is the only thing that stores its value.
    // It must be added after option_defaults() is set, since an option copies the defaults when it
    // is created.
    auto* option = app.add_option (names, help)->type_name (argument);
    readEach (given, option, [&app, option, read = std::move (read)] (const std::string& value) {
        // An option of ours in the value's place means the value was left out.
        if (value.empty() || (value.size() > 1 && value[0] == '-' && app.get_option_no_throw (value.substr (0, value.find ('='))) != nullptr))
            throw Refusal (option->get_name() + " needs a value");
        read (value);
    });
}

void flag (Given& given, CLI::App& app, const std::string& names, const std::string& help, bool& target, bool value)
{
    auto* option = app.add_flag (names, help);
    // Given alone a flag reads as "true"; anything else came after an '='.
    readEach (given, option, [option, &target, value] (const std::string& text) {
        // "--align=true" therefore passes like a plain "--align", while "--align=no" is refused.
        if (text != "true")
            throw Refusal (option->get_name() + " takes no value");
        target = value;
    });
}

Reader wholeNumber (int& target, int low, int high, const std::string& what, const std::string& rule)
{
    // The texts are captured by value because callers pass temporaries, but the target by
    // reference, so it must still exist when the command line is parsed. A refused number leaves
    // the target as it was.
    return [&target, low, high, what, rule] (const std::string& value) {
        const auto number = numberIn<int> (value);
        if (! number.has_value() || *number < low || *number > high)
            throw Refusal ("bad " + what + " '" + value + "': " + rule);
        target = *number;
    };
}

// Builds the reader for one parameter. Unlike the other valued options, a repeated parameter is
// refused instead of the last one counting. The slot is filled only by a value that passed every
// check, so it also serves as the mark that the parameter was given.
Reader parameter (std::optional<float>& target, const ParameterDefinition& definition)
{
    return [&target, &definition] (const std::string& value) {
        const auto name = "--" + std::string (definition.id);
        if (target.has_value())
            throw Refusal (name + " is given more than once");
        auto plain = numberIn<float> (value);
        // A whole-step parameter must also read as an int: "3" keeps its value, while "3.0" and
        // "2.5" become empty and are refused just below.
        if (definition.wholeSteps)
            plain = numberIn<int> (value).has_value() ? plain : std::nullopt;
        if (! plain.has_value())
            throw Refusal ("bad value '" + value + "' for " + name + ": " + rangeText (definition));
        // Both ends of the range are allowed. With a range of -24 to 12, "12" is taken and "12.5"
        // refused.
        if (*plain < definition.minimum || *plain > definition.maximum)
            throw Refusal (name + " " + value + " is out of range: " + rangeText (definition));
        target = plain;
    };
}

// CLI11's layout, without its usage line: ours opens the description.
class HelpLayout final : public CLI::Formatter
{
public:
    HelpLayout() { column_width (helpColumn); }
    std::string make_usage (const CLI::App*, std::string) const override { return {}; }
};

// Declares every option on `app`, for parsing and for the help alike. The readers keep references
// to `app`, `options` and `given`, so all three must stay in place until parsing is over.
void describe (CLI::App& app, Options& options, Given& given)
{
    app.description ("usage: plumora-render [options] [INPUT]\n"
                     "       plumora-render [options] INPUT... [--out-dir DIR] [-j N]\n"
                     "\n"
                     "Renders INPUT (an audio file, mono or stereo, at its own sample rate) through the\n"
                     "Plumora VST3 module, offline. With no INPUT it renders a built-in 6 s demo.\n"
                     "The output is stereo at the input's rate; mono input feeds both channels.\n"
                     "Several inputs, or a folder (its audio files, not its subfolders, and not earlier\n"
                     "renders named *-plumora.EXT), make a batch: N files render at once, a file that\n"
                     "fails is named on stderr and skipped, and the others are rendered.");
    app.formatter (std::make_shared<HelpLayout>());
    // CLI11 gives each App its own -h,--help. It has to go before the flag of the same names is
    // added below, as CLI11 refuses a name that is taken.
    app.set_help_flag(); // the caller prints the help, with the formats read at run time
    app.allow_extras();  // unknown options are named in our words
    // This must come before the options are added. Under CLI11's usual policy a repeated
    // single-value option raises ArgumentMismatch, which parseInto would report as a missing
    // value.
    app.option_defaults()->multi_option_policy (CLI::MultiOptionPolicy::TakeAll);
    // First, so that its hidden group does not end the help's list.
    given.inputs = app.add_option ("inputs")->expected (0, CLI::detail::expected_max_vector_size);
    given.inputs->allow_extra_args()->group ("");
    valued (given, app, "-o,--out", "PATH",
            "the file to write, its format named by its ending: .wav,\n"
            ".flac, .aiff (.aif), .caf, .ogg (Vorbis) or .opus (default:\n"
            "INPUT-plumora.wav beside INPUT, or plumora-demo.wav); a PNG\n"
            "of the result goes beside it",
            [&given] (const std::string& value) { given.output = value; });
    valued (given, app, "--out-dir", "DIR",
            "write every output into DIR as NAME-plumora.wav (and .png),\n"
            "making DIR if needed (default: beside each input)",
            [&options] (const std::string& value) { options.outDir = value; });
    // No default is checked here: Options::jobs stays 0 when -j is absent, and 0 cannot be typed,
    // so it keeps its meaning of one per core.
    const auto jobRule = "-j takes a whole number from 1 to " + std::to_string (maxJobs);
    valued (given, app, "-j,--jobs", "N", "render N files at once (default: one per core)", wholeNumber (options.jobs, 1, maxJobs, "job count", jobRule));
    for (size_t i = 0; i < parameterTable.size(); ++i)
    {
        // The note about the module's defaults hangs on the last row, so it closes the parameter
        // list whatever the table holds.
        const auto last = i + 1 == parameterTable.size();
        const auto help = describeRange (parameterTable[i]) + (last ? "\n(parameters not given keep the module's defaults)" : "");
        valued (given, app, "--" + std::string (parameterTable[i].id), "VALUE", help, parameter (given.parameters[i], parameterTable[i]));
    }
    // Read on its own: an empty name is refused with the names, as an unknown one is.
    std::string presetHelp = "start from a factory preset (any case); --detune, --warmth,\n"
                             "--mix and --output given too override its values. Presets:";
    for (const auto& preset : presets::factoryPresets)
        presetHelp.append ("\n  ").append (preset.name);
    // The description is set by its own call because add_option would take a non-const string as
    // the variable to store the value in. This uses readEach directly, since valued would refuse
    // an empty name before the preset names could be listed.
    readEach (given, app.add_option ("--preset")->description (presetHelp)->type_name ("NAME"), [&given] (const std::string& value) {
        if ((given.preset = findPreset (value)) == nullptr)
            throw Refusal ("unknown preset '" + value + "' (presets: " + presetNames() + ")");
    });
    flag (given, app, "--align", "remove the module's latency so the output lines up with INPUT", options.align, true);
    const auto blockRange = "1 to " + std::to_string (maxBlockSize);
    valued (given, app, "--block", "N", "host block size in samples, " + blockRange + " (default " + std::to_string (defaultBlockSize) + ")",
            wholeNumber (options.blockSize, 1, maxBlockSize, "block size", "--block takes a whole number of samples from " + blockRange));
    valued (given, app, "--format", "EXT", "the ending, so the format, of outputs named after their inputs\n(default wav)",
            [&options] (const std::string& value) {
        // front() needs a non-empty value, which valued has already made sure of. ".FLAC" becomes
        // "flac", and a lone "." becomes empty and is refused.
        auto extension = CLI::detail::to_lower (value.front() == '.' ? value.substr (1) : value);
        // The extension is pasted onto a file name, so a '/' would turn it into a path. Whether
        // the renderer writes such a format is not decided here but in chooseBatchFormat.
        if (extension.empty() || extension.find ('/') != std::string::npos)
            throw Refusal ("bad format '" + value + "': --format takes a file extension such as wav or flac");
        options.format = extension;
    });
    valued (given, app, "--bits", "16|24|32f",
            "the sample depth of a WAV, FLAC, AIFF or CAF (default 24;\n"
            "16 is dithered; FLAC holds no float; Ogg and Opus take none)",
            [&options] (const std::string& value) {
        static const std::map<std::string, BitDepth> depths { { "16", BitDepth::pcm16 }, { "24", BitDepth::pcm24 }, { "32f", BitDepth::float32 } };
        // The match is exact, so "32" and "32F" are refused. Checking first also keeps at() from
        // throwing.
        if (depths.count (value) == 0)
            throw Refusal ("bad bit depth '" + value + "': --bits takes 16, 24 or 32f");
        options.bits = depths.at (value);
    });
    flag (given, app, "--float", "write 32-bit float instead of 24-bit (the same as --bits 32f)", options.floatOutput, true);
    flag (given, app, "--no-picture", "write no PNG", options.picture, false);
    valued (given, app, "--plugin", "PATH", "the Plumora.vst3 bundle to load (default: the one built with this tool)",
            [&options] (const std::string& value) { options.plugin = value; });
    flag (given, app, "-h,--help", "show this text", options.help, true);
    app.footer ("  --                 ends the options: what follows is an input, even if it\n"
                "                     starts with '-'");
}

// The checks between options, once each has been read.
void checkTogether (Options& options, const CLI::App& app, const Given& given)
{
    // Needs options.inputs already filled, so parseInto calls this last. The rules run from top to
    // bottom and only the first one broken is told.
    if (given.output.has_value() && (options.inputs.size() > 1 || options.outDir.has_value()))
        throw Refusal ("-o names one output: with several inputs or --out-dir, outputs are named after their inputs");
    // Asks CLI11 for the count, because options.format starts as "wav" and cannot show whether
    // --format was typed.
    if (given.output.has_value() && app.count ("--format") > 0)
        throw Refusal ("-o names its output's format by its extension; --format is for outputs named after their inputs");
    if (options.outDir.has_value() && options.inputs.empty())
        throw Refusal ("--out-dir needs at least one input");
    if (app.count ("--jobs") > 0 && options.inputs.empty())
        throw Refusal ("-j needs inputs to share out");
    // --float with --bits 32f agrees and passes; only 16 or 24 contradicts it, which is why the
    // message needs just those two names.
    if (options.floatOutput && options.bits.has_value() && *options.bits != BitDepth::float32)
        throw Refusal (std::string ("--float asks for 32-bit float: it cannot go with --bits ") + (*options.bits == BitDepth::pcm16 ? "16" : "24"));
    // Folds both spellings into one flag, so --bits 32f alone also sets floatOutput. An empty
    // `bits` compares unequal and leaves the flag alone.
    options.floatOutput = options.floatOutput || options.bits == BitDepth::float32;
}

// Fills `options` and `given`, or throws a Refusal. The steps decide which problem is told first:
// a missing value at the end, then an unknown option, then the first bad value on the command
// line, then an empty input, then options that do not go together.
void parseInto (Options& options, Given& given, const std::vector<std::string>& args)
{
    CLI::App app;
    describe (app, options, given);
    // {"--mix", "50", "a.wav"} is handed over as {"a.wav", "50", "--mix"}.
    std::vector<std::string> reversed (args.rbegin(), args.rend()); // CLI11 reads from the back
    try
    {
        app.parse (reversed);
    }
    catch (const CLI::ArgumentMismatch&)
    {
        // Only an option that ends the command line can be missing its value.
        const auto name = args.back().substr (0, args.back().find ('='));
        // rfind at position 0 tests only the start of the text, so it means "begins with --", and
        // it guards the substr (2) that strips the dashes. A known parameter then gets its range
        // as the hint.
        const auto* definition = name.rfind ("--", 0) == 0 ? findParameter (std::string_view (name).substr (2)) : nullptr;
        const auto hint = name == "--preset" ? " (presets: " + presetNames() + ")" : definition != nullptr ? " (" + describeRange (*definition) + ")"
                                                                                                           : "";
        throw Refusal (name + " needs a value" + hint);
    }
    catch (const CLI::ParseError& e)
    {
        throw Refusal (e.what());
    }
    // With allow_extras, CLI11 collects what it did not recognise instead of throwing. This is
    // looked at before the stored refusals, so an unknown option is told ahead of a bad value that
    // stood before it.
    auto unknown = app.remaining();
    std::erase (unknown, "--"); // CLI11 lists the "--" that ended the options among what it did not take
    if (! unknown.empty())
    {
        // Cuts "--foo=3" to "--foo". Without an '=' find gives npos and the whole text is kept.
        const auto name = unknown.front().substr (0, unknown.front().find ('='));
        const auto parameters = CLI::detail::join (
            parameterTable, [] (const auto& p) { return "--" + std::string (p.id); }, ", ");
        if (name.rfind ("--", 0) != 0)
            throw Refusal ("unknown option '" + name + "'");
        throw Refusal ("unknown option or parameter ID '" + name + "' (parameters: " + parameters + ")");
    }
    // Counts how many values of each option have been passed while walking the command line again.
    // For "--block 64 --jobs 0 --block 0" the first --block has an empty entry, so the refusal
    // told is that of --jobs, though the second --block was refused too.
    std::map<const CLI::Option*, size_t> valuesSeen;
    for (const auto* option : app.parse_order())
    {
        // operator[] makes an empty list for the positional inputs, which have no reader; the size
        // check below then skips them.
        const auto& told = given.refusals[option];
        if (const auto index = valuesSeen[option]++; index < told.size() && told[index].has_value())
            throw Refusal (*told[index]);
    }
    for (const auto& input : given.inputs->results())
        if (input.empty())
            throw Refusal ("an input path is empty");
        else
            options.inputs.emplace_back (input);
    checkTogether (options, app, given);
}
} // namespace

const ParameterDefinition* findParameter (std::string_view id)
{
    // The match is exact, case included, unlike that of preset names. The pointer is into
    // parameterTable, so it can be kept in Options and ParameterSetting.
    const auto found = std::find_if (parameterTable.begin(), parameterTable.end(), [id] (const auto& p) { return p.id == id; });
    return found == parameterTable.end() ? nullptr : &*found;
}

juce::AudioProcessorParameter* findHostParameter (juce::AudioPluginInstance& plugin, const ParameterDefinition& definition)
{
    // JUCE's VST3 wrapper publishes a number hashed from the parameter's text ID, so the same
    // conversion is made here and the numbers are compared as text. Only hosted parameters have an
    // ID to ask for, hence the cast. The plug-in keeps ownership of the result.
    const auto hostId = juce::String (juce::VST3ClientExtensions::convertJuceParameterId (definition.id));
    for (auto* parameter : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter); hosted != nullptr && hosted->getParameterID() == hostId)
            return parameter;
    return nullptr;
}

float toNormalised (const ParameterDefinition& definition, float plain)
{
    // For a range of -24 to 12, -6 gives 18 / 36 = 0.5. The maximum must lie above the minimum, or
    // this divides by zero; the clamp holds values outside the range to its ends.
    return std::clamp ((plain - definition.minimum) / (definition.maximum - definition.minimum), 0.0f, 1.0f);
}

std::string describeRange (const ParameterDefinition& definition)
{
    // The shortest text that reads back as the value: "12", "0.5", "-24".
    const auto shortest = [] (float value) {
        // to_chars writes no terminating zero, so the string is built up to the pointer it
        // returns. 32 characters are ample for the shortest form of a float.
        std::array<char, 32> text {};
        return std::string (text.data(), std::to_chars (text.data(), text.data() + text.size(), value).ptr);
    };
    auto range = shortest (definition.minimum) + " to " + shortest (definition.maximum);
    return std::string_view (definition.unit).empty() ? range : range + " " + definition.unit;
}

// Each parameter takes the typed value first, then the preset's, and is left out when neither has
// one, so the module keeps its own default. With --preset and "--mix 40", mix is 40 and the rest
// come from the preset, wherever --preset stood on the line.
ParseResult parseArguments (const std::vector<std::string>& args, const std::filesystem::path& defaultPlugin)
{
    Options options;
    options.plugin = defaultPlugin;
    Given given;
    try
    {
        parseInto (options, given, args);
    }
    catch (const Refusal& refusal)
    {
        // Whatever was read before the refusal is dropped: a caller gets either complete Options
        // or an error text, not both.
        return { std::nullopt, ExitCode::usage, refusal.what() };
    }
    // A preset sets the values the command line did not give itself.
    for (size_t i = 0; i < parameterTable.size(); ++i)
        if (const auto plain = given.parameters[i].has_value() || given.preset == nullptr ? given.parameters[i] : given.preset->values[i])
            options.parameters.push_back ({ &parameterTable[i], *plain });
    // Without -o, one input "music/take.wav" gives "music/take-plumora.wav", and no input gives
    // "plumora-demo." with the chosen format. Nothing here looks at the disk.
    options.outputGiven = given.output.has_value();
    if (options.outputGiven)
        options.output = *given.output;
    else if (options.inputs.size() == 1)
        options.output = options.inputs.front().parent_path() / outputNameFor (options.inputs.front(), options.format);
    else
        options.output = "plumora-demo." + options.format;
    return { std::move (options), ExitCode::ok, {} };
}

std::filesystem::path outputNameFor (const std::filesystem::path& input, const std::string& extension)
{
    // stem() drops only the last ending: "take.v2.wav" gives "take.v2-plumora.wav". "take.wav" and
    // "take.flac" in one folder give the same name.
    return input.stem().string() + "-plumora." + extension;
}

std::filesystem::path picturePathFor (const std::filesystem::path& output)
{
    // Works on a copy, as replace_extension changes the path it is called on. Outputs that differ
    // only in their ending share one picture name.
    return std::filesystem::path (output).replace_extension (".png");
}

std::string usageText (const std::string& formats)
{
    // These two are never read: describe needs somewhere for its readers to point, and nothing is
    // parsed here. Going through describe keeps the help in step with the options parseInto
    // accepts.
    Options options;
    Given given;
    CLI::App app;
    describe (app, options, given);
    // footer() replaces the text, so the "--" entry set by describe is fetched and put back in
    // front.
    app.footer (app.get_footer() + "\n\nInput formats (those this system's libsndfile reads):\n" + formats
                + "\n"
                  "Exit codes: 0 done; 2 bad usage (also two inputs that would write the same output);\n"
                  "3 an input cannot be read; 4 an output cannot be written; 5 the module did not\n"
                  "load or render; 6 files of a batch failed in more than one of these ways.\n"
                  "A batch renders what it can and exits with the kind of failure it met. An\n"
                  "interrupted render (SIGINT, SIGTERM) stops every job and leaves no partial file.");
    return app.help();
}
} // namespace plumora::render

/*
 * Turns the command line into an Options value, or into an exit code with a message, and builds
 * the help text. parseArguments walks the arguments once from left to right and returns at the
 * first fault; rules that involve several options wait until the walk is over, because inputs and
 * options may come in any order. Options without a branch of their own are looked up as
 * parameters, whose definitions also supply the ranges quoted in errors and help. Paths are
 * handled purely as text, so nothing here checks that an input exists or that an output can be
 * written.
 */
#include "Options.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace plumora::render
{
namespace
{
// usageText spells this name and the suffix below out again in its fixed text, so a change here
// needs one there.
constexpr std::string_view demoOutputName = "plumora-demo.wav";
constexpr std::string_view renderedSuffix = "-plumora.wav";

// Accepts the text only when all of it is one finite number: "1.5" and "1e3" pass, "1.5dB" does
// not. from_chars ignores the locale, so the decimal mark is a point on every system.
std::optional<float> parseNumber (std::string_view text)
{
    // from_chars refuses a leading plus, so "+3" is cut to "3". A lone "+" is left as it is and
    // fails below.
    if (text.size() > 1 && text.front() == '+')
        text.remove_prefix (1);
    float value = 0.0f;
    const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);
    // from_chars also reads "nan" and "inf". NaN compares false with both ends of a range and
    // would slip through the check in parseArguments, so it has to stop here.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

// Refuses "3.0" as well as "3x", because parsing stops before the end of the text, and refuses
// numbers too large for an int. Limits are the caller's business.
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

std::string parameterError (const ParameterDefinition& definition, std::string_view value)
{
    const auto takes = definition.wholeSteps ? "a whole step from " : "";
    return "--" + std::string (definition.id) + " " + std::string (value) + " is out of range: "
           + std::string (definition.id) + " takes " + takes + describeRange (definition);
}

std::string knownParameterList()
{
    std::string list;
    for (const auto& definition : parameterDefinitions())
        list += (list.empty() ? "--" : ", --") + std::string (definition.id);
    return list;
}

// The empty Options is what marks a failure.
ParseResult fail (ExitCode code, std::string message)
{
    return { std::nullopt, code, std::move (message) };
}
} // namespace

// Asking for help only sets a flag, so a bad argument after it still fails the parse. A repeated
// built-in option overwrites the earlier value, while a repeated parameter is an error.
ParseResult parseArguments (const std::vector<std::string>& args, const std::filesystem::path& defaultPlugin)
{
    Options options;
    options.plugin = defaultPlugin;
    std::optional<std::filesystem::path> output;
    // Records that the option was typed at all, whatever its value, for the check after the loop.
    bool jobsGiven = false;

    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& arg = args[i];

        // A lone "-" counts as an input path too. A negative number after an option does not get
        // here, since takeValue has already consumed it.
        if (arg.size() < 2 || arg[0] != '-')
        {
            if (arg.empty())
                return fail (ExitCode::usage, "an input path is empty");
            options.inputs.emplace_back (arg);
            continue;
        }

        // "--name=value" and "--name value" both work.
        std::string name = arg;
        std::optional<std::string> attached;
        // Only the long form is split, and at the first equals sign: "--out=a=b.wav" gives "--out"
        // and "a=b.wav", whereas "-o=b.wav" stays whole and ends as an unknown option.
        if (const auto equals = arg.find ('='); arg.rfind ("--", 0) == 0 && equals != std::string::npos)
        {
            name = arg.substr (0, equals);
            attached = arg.substr (equals + 1);
        }

        // Moves i past a separate value so that the loop does not read it again as an argument;
        // call it at most once per argument. The next argument is taken even if it starts with a
        // dash, which is what lets "-6" be a value.
        const auto takeValue = [&]() -> std::optional<std::string> {
            if (attached.has_value())
                return attached;
            if (i + 1 < args.size())
                return args[++i];
            return std::nullopt;
        };
        // Returns the error message, so an empty result means success. The target stays untouched
        // on failure.
        const auto flag = [&] (bool& target) -> std::optional<std::string> {
            if (attached.has_value())
                return name + " takes no value";
            target = true;
            return std::nullopt;
        };

        std::optional<std::string> flagError;
        if (name == "-h" || name == "--help")
            flagError = flag (options.help);
        else if (name == "--align")
            flagError = flag (options.align);
        else if (name == "--float")
            flagError = flag (options.floatOutput);
        else if (name == "--no-picture")
        {
            // flag can only set its target to true, so the inverted option goes through a local.
            bool noPicture = false;
            flagError = flag (noPicture);
            options.picture = options.picture && ! noPicture;
        }
        else if (name == "-o" || name == "--out" || name == "--plugin" || name == "--block" || name == "--out-dir" || name == "-j"
                 || name == "--jobs")
        {
            const auto value = takeValue();
            // Catches "--out=" as well as an empty next argument. Parameters need no such test, as
            // their number parsers refuse empty text.
            if (! value.has_value() || value->empty())
                return fail (ExitCode::usage, name + " needs a value");

            if (name == "--block")
            {
                const auto block = parseWholeNumber (*value);
                if (! block.has_value() || *block < 1 || *block > maxBlockSize)
                    return fail (ExitCode::usage, "bad block size '" + *value + "': --block takes a whole number of samples from 1 to "
                                                      + std::to_string (maxBlockSize));
                options.blockSize = *block;
            }
            else if (name == "-j" || name == "--jobs")
            {
                const auto jobs = parseWholeNumber (*value);
                if (! jobs.has_value() || *jobs < 1 || *jobs > maxJobs)
                    return fail (ExitCode::usage, "bad job count '" + *value + "': " + name + " takes a whole number from 1 to "
                                                      + std::to_string (maxJobs));
                options.jobs = *jobs;
                jobsGiven = true;
            }
            else if (name == "--out-dir")
                options.outDir = std::filesystem::path (*value);
            else if (name == "--plugin")
                options.plugin = *value;
            else
                output = std::filesystem::path (*value);
        }
        else if (name.rfind ("--", 0) == 0)
        {
            // The pointer is stored in the result, so the definition must outlive the returned
            // Options.
            const auto* definition = findParameter (std::string_view (name).substr (2));
            if (definition == nullptr)
                return fail (ExitCode::usage, "unknown option or parameter ID '" + name + "' (parameters: " + knownParameterList() + ")");

            // Definitions are compared by address, which relies on findParameter giving the same
            // pointer for the same ID.
            for (const auto& earlier : options.parameters)
                if (earlier.definition == definition)
                    return fail (ExitCode::usage, name + " is given more than once");

            const auto value = takeValue();
            if (! value.has_value())
                return fail (ExitCode::usage, name + " needs a value (" + describeRange (*definition) + ")");

            // Still empty after both branches when the text is not a number of the kind wanted;
            // "2.5" for a whole-step parameter is refused, not rounded.
            std::optional<float> plain;
            if (definition->wholeSteps)
            {
                if (const auto step = parseWholeNumber (*value))
                    plain = (float) *step;
            }
            else
            {
                plain = parseNumber (*value);
            }

            if (! plain.has_value())
                return fail (ExitCode::usage, "bad value '" + *value + "' for " + name + ": " + std::string (definition->id) + " takes "
                                                  + (definition->wholeSteps ? "a whole step from " : "") + describeRange (*definition));
            // Both ends of the range are allowed.
            if (*plain < definition->minimum || *plain > definition->maximum)
                return fail (ExitCode::usage, parameterError (*definition, *value));

            options.parameters.push_back ({ definition, *plain });
        }
        else
        {
            return fail (ExitCode::usage, "unknown option '" + name + "'");
        }

        if (flagError.has_value())
            return fail (ExitCode::usage, *flagError);
    }

    // A folder counts as one input here, as paths are not looked up.
    if (output.has_value() && (options.inputs.size() > 1 || options.outDir.has_value()))
        return fail (ExitCode::usage, "-o names one output: with several inputs or --out-dir, outputs are named after their inputs");
    if (options.outDir.has_value() && options.inputs.empty())
        return fail (ExitCode::usage, "--out-dir needs at least one input");
    if (jobsGiven && options.inputs.empty())
        return fail (ExitCode::usage, "-j needs inputs to share out");
    // With no input or several, output falls back to the demo name, and --out-dir is not applied
    // to it either; outputGiven tells whether the user chose the path.
    const auto single = options.inputs.size() == 1 ? std::optional (options.inputs.front()) : std::nullopt;
    options.output = output.value_or (defaultOutputFor (single));
    options.outputGiven = output.has_value();
    return { std::move (options), ExitCode::ok, {} };
}

// "songs/take.flac" gives "songs/take-plumora.wav"; a bare "take.flac" has an empty parent and
// stays in the working directory.
std::filesystem::path defaultOutputFor (const std::optional<std::filesystem::path>& input)
{
    if (! input.has_value())
        return { demoOutputName };
    return input->parent_path() / outputNameFor (*input);
}

// Drops only the last extension, so "mix.v2.flac" becomes "mix.v2-plumora.wav". "take.wav" and
// "take.flac" get the same name, so a caller writing several outputs to one folder has to watch
// for clashes.
std::filesystem::path outputNameFor (const std::filesystem::path& input)
{
    return input.stem().string() + std::string (renderedSuffix);
}

// Replaces the last extension or adds one if there is none: "a.wav" and "a" both give "a.png".
std::filesystem::path picturePathFor (const std::filesystem::path& output)
{
    auto picture = output;
    picture.replace_extension (".png");
    return picture;
}

// The formats text goes in unchanged with one line break after it, so it must end in its own
// newline to get a blank line before the exit codes.
std::string usageText (const std::string& formats)
{
    std::string text = "usage: plumora-render [options] [INPUT]\n"
                       "       plumora-render [options] INPUT... [--out-dir DIR] [-j N]\n"
                       "\n"
                       "Renders INPUT (an audio file, mono or stereo, at its own sample rate) through the\n"
                       "Plumora VST3 module, offline. With no INPUT it renders a built-in 6 s demo.\n"
                       "The output is a stereo WAV at the input's rate; mono input feeds both channels.\n"
                       "Several inputs, or a folder (its audio files, not its subfolders, and not earlier\n"
                       "renders named *-plumora.wav), make a batch: N files render at once, a file that\n"
                       "fails is named on stderr and skipped, and the others are rendered.\n"
                       "\n"
                       "  -o, --out PATH     the WAV to write (default: INPUT-plumora.wav beside INPUT,\n"
                       "                     or plumora-demo.wav); a PNG of the result goes beside it\n"
                       "  --out-dir DIR      write every output into DIR as NAME-plumora.wav (and .png),\n"
                       "                     making DIR if needed (default: beside each input)\n"
                       "  -j, --jobs N       render N files at once (default: one per core)\n";
    // The ranges come from the same table the checks use, so the help cannot drift from them.
    constexpr size_t optionColumn = 21;
    for (const auto& definition : parameterDefinitions())
    {
        auto line = "  --" + std::string (definition.id) + " VALUE";
        // Pads to the column where the fixed lines start their descriptions. An 8-letter ID makes
        // 18 characters and is padded to 21; a 12-letter one makes 22 and gets a single space, so
        // the name and range never touch.
        line.resize (std::max (line.size() + 1, optionColumn), ' ');
        text.append (line).append (describeRange (definition)).append ("\n");
    }
    text.append ("                     (parameters not given keep the module's defaults)\n"
                 "  --align            remove the module's latency so the output lines up with INPUT\n");
    // The limit is the same constant parseArguments checks against.
    text.append ("  --block N          host block size in samples, 1 to ").append (std::to_string (maxBlockSize));
    text.append (" (default ").append (std::to_string (defaultBlockSize)).append (")\n");
    text.append ("  --float            write 32-bit float instead of 24-bit\n"
                 "  --no-picture       write no PNG\n"
                 "  --plugin PATH      the Plumora.vst3 bundle to load (default: the one built with this tool)\n"
                 "  -h, --help         show this text\n"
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

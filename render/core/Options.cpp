#include "Options.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace plumora::render
{
namespace
{
constexpr std::string_view demoOutputName = "plumora-demo.wav";
constexpr std::string_view renderedSuffix = "-plumora.wav";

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

ParseResult fail (ExitCode code, std::string message)
{
    return { std::nullopt, code, std::move (message) };
}
} // namespace

ParseResult parseArguments (const std::vector<std::string>& args, const std::filesystem::path& defaultPlugin)
{
    Options options;
    options.plugin = defaultPlugin;
    std::optional<std::filesystem::path> output;

    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& arg = args[i];

        if (arg.size() < 2 || arg[0] != '-')
        {
            if (options.input.has_value())
                return fail (ExitCode::usage, "more than one input given: '" + options.input->string() + "' and '" + arg + "'");
            if (arg.empty())
                return fail (ExitCode::usage, "the input path is empty");
            options.input = std::filesystem::path (arg);
            continue;
        }

        // "--name=value" and "--name value" both work.
        std::string name = arg;
        std::optional<std::string> attached;
        if (const auto equals = arg.find ('='); arg.rfind ("--", 0) == 0 && equals != std::string::npos)
        {
            name = arg.substr (0, equals);
            attached = arg.substr (equals + 1);
        }

        const auto takeValue = [&]() -> std::optional<std::string> {
            if (attached.has_value())
                return attached;
            if (i + 1 < args.size())
                return args[++i];
            return std::nullopt;
        };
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
            bool noPicture = false;
            flagError = flag (noPicture);
            options.picture = options.picture && ! noPicture;
        }
        else if (name == "-o" || name == "--out" || name == "--plugin" || name == "--block")
        {
            const auto value = takeValue();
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
            else if (name == "--plugin")
                options.plugin = *value;
            else
                output = std::filesystem::path (*value);
        }
        else if (name.rfind ("--", 0) == 0)
        {
            const auto* definition = findParameter (std::string_view (name).substr (2));
            if (definition == nullptr)
                return fail (ExitCode::usage, "unknown option or parameter ID '" + name + "' (parameters: " + knownParameterList() + ")");

            for (const auto& earlier : options.parameters)
                if (earlier.definition == definition)
                    return fail (ExitCode::usage, name + " is given more than once");

            const auto value = takeValue();
            if (! value.has_value())
                return fail (ExitCode::usage, name + " needs a value (" + describeRange (*definition) + ")");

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

    options.output = output.value_or (defaultOutputFor (options.input));
    return { std::move (options), ExitCode::ok, {} };
}

std::filesystem::path defaultOutputFor (const std::optional<std::filesystem::path>& input)
{
    if (! input.has_value())
        return std::filesystem::path (demoOutputName);
    return input->parent_path() / (input->stem().string() + std::string (renderedSuffix));
}

std::filesystem::path picturePathFor (const std::filesystem::path& output)
{
    auto picture = output;
    picture.replace_extension (".png");
    return picture;
}

std::string usageText()
{
    std::string text = "usage: plumora-render [options] [INPUT]\n"
                       "\n"
                       "Renders INPUT (WAV, AIFF or FLAC, mono or stereo, at its own sample rate) through\n"
                       "the Plumora VST3 module, offline. With no INPUT it renders a built-in 6 s demo.\n"
                       "The output is a stereo WAV at the input's rate; mono input feeds both channels.\n"
                       "\n"
                       "  -o, --out PATH     the WAV to write (default: INPUT-plumora.wav beside INPUT,\n"
                       "                     or plumora-demo.wav); a PNG of the result goes beside it\n";
    // The ranges come from the same table the checks use, so the help cannot drift from them.
    constexpr size_t optionColumn = 21;
    for (const auto& definition : parameterDefinitions())
    {
        auto line = "  --" + std::string (definition.id) + " VALUE";
        line.resize (std::max (line.size() + 1, optionColumn), ' ');
        text.append (line).append (describeRange (definition)).append ("\n");
    }
    text.append ("                     (parameters not given keep the module's defaults)\n"
                 "  --align            remove the module's latency so the output lines up with INPUT\n");
    text.append ("  --block N          host block size in samples, 1 to ").append (std::to_string (maxBlockSize));
    text.append (" (default ").append (std::to_string (defaultBlockSize)).append (")\n");
    text.append ("  --float            write 32-bit float instead of 24-bit\n"
                 "  --no-picture       write no PNG\n"
                 "  --plugin PATH      the Plumora.vst3 bundle to load (default: the one built with this tool)\n"
                 "  -h, --help         show this text\n");
    return text;
}
} // namespace plumora::render

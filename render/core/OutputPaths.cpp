/*
 * Decides whether an output path can be tried and words the refusal if not, reading the file
 * system but changing nothing. The checks go from the path's own text, through a clash with the
 * input, to what is on disk; the first to fail gives the message. Queries report through an error
 * code instead of throwing.
 */
#include "OutputPaths.h"

#include <algorithm>
#include <cctype>

namespace plumora::render
{
namespace
{
namespace fs = std::filesystem;

bool hasWavExtension (const fs::path& path)
{
    auto extension = path.extension().string();
    // Lower-cased so that "Take.WAV" passes; tolower needs an unsigned char because a negative
    // char is undefined there.
    std::transform (extension.begin(), extension.end(), extension.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return extension == ".wav";
}

// Built by appending: GCC 12 warns wrongly (-Wrestrict) about "literal" + std::string&&.
std::string quoted (const fs::path& path)
{
    std::string text (1, '\'');
    text += path.string();
    text += '\'';
    return text;
}

fs::path canonicalOrSelf (const fs::path& path)
{
    std::error_code error;
    auto canonical = fs::weakly_canonical (fs::absolute (path, error), error);
    // The weak form also resolves a path whose last parts do not exist yet, as with an output
    // still to be written.
    return error ? path.lexically_normal() : canonical;
}
} // namespace

bool sameFile (const fs::path& a, const fs::path& b)
{
    std::error_code error;
    // Only this test catches a hard link, whose two names have different canonical paths.
    if (fs::exists (a, error) && fs::exists (b, error) && fs::equivalent (a, b, error))
        return true;
    return canonicalOrSelf (a) == canonicalOrSelf (b);
}

std::optional<std::string> checkOutputPath (const std::optional<fs::path>& input,
                                            const fs::path& output,
                                            const std::optional<fs::path>& picture)
{
    const auto shown = quoted (output);
    if (! hasWavExtension (output))
        return "the output " + shown + " must be a .wav file";

    if (input.has_value())
    {
        if (sameFile (*input, output))
            return "the output " + shown + " is the input; choose another output path";
        if (picture.has_value() && sameFile (*input, *picture))
            return "the picture " + quoted (*picture) + " would overwrite the input; choose another output path";
    }

    std::error_code error;
    if (fs::is_directory (output, error))
        return "cannot write the output " + shown + ": it is a folder";

    // A bare "take.wav" has an empty parent, which would not count as existing, so "." stands in.
    const auto folder = output.parent_path().empty() ? fs::path (".") : output.parent_path();
    if (! fs::exists (folder, error))
        return "cannot write the output " + shown + ": the folder " + quoted (folder) + " does not exist";
    if (! fs::is_directory (folder, error))
        return "cannot write the output " + shown + ": " + quoted (folder) + " is not a folder";

    // An existing regular file passes and may be replaced.
    if (fs::exists (output, error) && ! fs::is_regular_file (output, error))
        return "cannot write the output " + shown + ": it is not a regular file";
    return std::nullopt;
}
} // namespace plumora::render

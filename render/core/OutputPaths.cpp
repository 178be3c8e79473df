// Where the renderer agrees to write: checked before anything renders.
#include "OutputPaths.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace plumora::render
{
namespace
{
namespace fs = std::filesystem;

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
    return error ? path.lexically_normal() : canonical;
}

// True when both paths name the same file, even through symlinks, "..", or hard links.
bool sameFile (const fs::path& a, const fs::path& b)
{
    std::error_code error;
    if (fs::exists (a, error) && fs::exists (b, error) && fs::equivalent (a, b, error))
        return true;
    return canonicalOrSelf (a) == canonicalOrSelf (b);
}

// Why no file can be put at `target`: what a rename would meet only after the render.
std::optional<std::string> checkDestination (const std::string& what, const fs::path& target)
{
    const auto shown = quoted (target);
    std::error_code error;
    if (fs::is_directory (target, error))
        return "cannot write " + what + " " + shown + ": it is a folder";

    const auto folder = target.parent_path().empty() ? fs::path (".") : target.parent_path();
    if (! fs::exists (folder, error))
        return "cannot write " + what + " " + shown + ": the folder " + quoted (folder) + " does not exist";
    if (! fs::is_directory (folder, error))
        return "cannot write " + what + " " + shown + ": " + quoted (folder) + " is not a folder";
    if (access (folder.c_str(), W_OK | X_OK) != 0)
        return "cannot write " + what + " " + shown + ": " + std::strerror (errno);

    if (fs::exists (fs::symlink_status (target, error)) && ! fs::is_regular_file (target, error))
        return "cannot write " + what + " " + shown + ": it is not a regular file";
    return std::nullopt;
}
} // namespace

std::optional<std::string> checkOutputPath (const std::optional<fs::path>& input,
                                            const fs::path& output,
                                            const std::optional<fs::path>& picture)
{
    if (input.has_value())
    {
        if (sameFile (*input, output))
            return "the output " + quoted (output) + " is the input; choose another output path";
        if (picture.has_value() && sameFile (*input, *picture))
            return "the picture " + quoted (*picture) + " would overwrite the input; choose another output path";
    }
    if (auto problem = checkDestination ("the output", output))
        return problem;
    if (picture.has_value())
        return checkDestination ("the picture", *picture);
    return std::nullopt;
}
} // namespace plumora::render

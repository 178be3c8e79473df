// Where the renderer agrees to write: checked before anything renders.
#include "OutputPaths.h"

#include "Console.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace plumora::render
{
namespace
{
namespace fs = std::filesystem;

// True when both paths name the same file, even through symlinks, "..", or hard links.
bool sameFile (const fs::path& a, const fs::path& b)
{
    std::error_code error;
    // equivalent() compares the files themselves, which catches hard links, but it reports an
    // error when a path does not exist. An output not yet written is then compared by name below.
    if (fs::equivalent (a, b, error))
        return true;
    const auto canonical = [] (const fs::path& path) {
        std::error_code failed;
        // Made absolute first, so that a relative and a full spelling compare equal.
        // weakly_canonical resolves the part that exists and tidies the rest.
        auto resolved = fs::weakly_canonical (fs::absolute (path, failed), failed);
        return failed ? path.lexically_normal() : resolved;
    };
    return canonical (a) == canonical (b);
}

// Why no file can be put at `target`: what a rename would meet only after the render.
std::optional<std::string> checkDestination (const std::string& what, const fs::path& target)
{
    const auto refuse = [&] (const std::string& reason) { return cannotWrite (what, target, reason); };
    // A bare file name has an empty parent path, which stands for the current folder.
    const auto folder = target.parent_path().empty() ? fs::path (".") : target.parent_path();
    std::error_code error;
    if (fs::is_directory (target, error))
        return refuse ("it is a folder");
    if (! fs::exists (folder, error))
        return refuse ("the folder " + quoted (folder) + " does not exist");
    if (! fs::is_directory (folder, error))
        return refuse (quoted (folder) + " is not a folder");
    // Making a new entry in a folder takes both write and search permission on it. errno is read
    // at once, before another call can change it.
    if (access (folder.c_str(), W_OK | X_OK) != 0)
        return refuse (std::strerror (errno));
    // symlink_status looks at the link itself, so a link to nothing counts as existing and is
    // refused, as is a device or a pipe. An existing regular file passes.
    if (fs::exists (fs::symlink_status (target, error)) && ! fs::is_regular_file (target, error))
        return refuse ("it is not a regular file");
    return std::nullopt;
}
} // namespace

std::string cannotWrite (const std::string& what, const fs::path& target, const std::string& reason)
{
    auto text = "cannot write " + what + " ";
    text += quoted (target);
    text += ": ";
    return text + reason;
}

std::optional<std::string> checkOutputPath (const std::optional<fs::path>& input, const fs::path& output, const std::optional<fs::path>& picture)
{
    // The input is compared first, so writing over it is refused by name even where the folder
    // would allow it. No input means the demo, which has nothing to overwrite.
    if (input && sameFile (*input, output))
        return "the output " + quoted (output) + " is the input; choose another output path";
    if (input && picture && sameFile (*input, *picture))
        return "the picture " + quoted (*picture) + " would overwrite the input; choose another output path";
    if (auto problem = checkDestination ("the output", output))
        return problem;
    return picture ? checkDestination ("the picture", *picture) : std::nullopt;
}
} // namespace plumora::render

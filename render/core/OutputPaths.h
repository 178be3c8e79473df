#pragma once

// Where the renderer agrees to write.

#include <filesystem>
#include <optional>
#include <string>

namespace plumora::render
{
// Why the output or the picture beside it cannot be put where asked, or nothing when both
// can: checked before anything renders, so a render never fails at its end after one of
// its files has replaced an earlier one. Compares canonical paths, so a symlink or a hard
// link to the input counts as the input: a render never overwrites what it reads.
std::optional<std::string> checkOutputPath (const std::optional<std::filesystem::path>& input,
                                            const std::filesystem::path& output,
                                            const std::optional<std::filesystem::path>& picture);

// "cannot write WHAT 'TARGET': REASON", WHAT being "the output" or "the picture": every
// file the renderer cannot write is told of in these words.
std::string cannotWrite (const std::string& what, const std::filesystem::path& target, const std::string& reason);
} // namespace plumora::render

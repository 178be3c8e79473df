#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace plumora::render
{
// A file written under a hidden temporary name in the target's folder and renamed onto
// the target only by commit(), so a render that fails half-way leaves nothing behind and
// an earlier file of that name stays whole. Removed on destruction unless committed,
// and by SIGINT, SIGTERM or SIGHUP while it is pending.
class TemporaryFile
{
public:
    static std::unique_ptr<TemporaryFile> create (const std::filesystem::path& target, std::string& error);
    ~TemporaryFile();

    TemporaryFile (const TemporaryFile&) = delete;
    TemporaryFile& operator= (const TemporaryFile&) = delete;

    int descriptor() const { return fd; }
    const std::filesystem::path& temporaryPath() const { return temporary; }
    bool writeAll (const void* data, size_t size, std::string& error);

    // Flushes to disk and renames onto the target.
    bool commit (std::string& error);

private:
    TemporaryFile (std::filesystem::path targetIn, std::filesystem::path temporaryIn, int fdIn);

    std::filesystem::path target, temporary;
    int fd = -1;
    bool committed = false;
    int pendingSlot = -1; // in the table an interrupting signal clears
};
} // namespace plumora::render

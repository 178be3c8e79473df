#pragma once

// Outputs written under a hidden temporary name in the target's folder and renamed onto
// their targets only when every one of them is whole, so a render that fails half-way,
// crashes or is interrupted leaves nothing behind and earlier files stay as they were.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace plumora::render
{
// Removed on destruction unless committed, and by SIGINT, SIGTERM, SIGHUP or a crash
// (SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL) while pending. The hidden name,
// `.NAME.PID.XXXXXX`, holds the process ID, so whoever started a process that was killed
// outright can clear up after it; create() itself first clears what dead processes left
// for the same target.
class TemporaryFile
{
public:
    static std::unique_ptr<TemporaryFile> create (const std::filesystem::path& target, std::string& error);
    ~TemporaryFile();
    TemporaryFile (const TemporaryFile&) = delete;
    TemporaryFile& operator= (const TemporaryFile&) = delete;
    TemporaryFile (TemporaryFile&&) = delete;
    TemporaryFile& operator= (TemporaryFile&&) = delete;

    // Buffered, so that small writes reach the kernel in large runs.
    FILE* stream() const { return file.get(); }
    bool writeAll (const void* data, size_t size, std::string& error);
    const std::filesystem::path& temporaryPath() const { return temporary; }
    const std::filesystem::path& targetPath() const { return target; }
    // "cannot write the output 'NAME': " (or "the picture"), then `reason`.
    std::string cannotWrite (const std::string& reason) const;

    // Flushes every file to disk and puts each onto its target, all or none: when one
    // cannot be placed, or SIGINT, SIGTERM or SIGHUP arrives meanwhile, the targets
    // already replaced get their earlier files back. Null entries are passed over.
    static bool commitTogether (const std::vector<TemporaryFile*>& files, std::string& error);
    bool commit (std::string& error) { return commitTogether ({ this }, error); }

private:
    TemporaryFile (std::filesystem::path targetIn, std::filesystem::path temporaryIn, FILE* fileIn);
    bool finishWriting (std::string& error);
    void releaseSlot();

    std::filesystem::path target, temporary;
    std::vector<char> buffer;                                         // the stream's, so it outlives it
    std::unique_ptr<FILE, int (*) (FILE*)> file { nullptr, &fclose }; // flushed and synced before it counts
    bool committed = false;
    int pendingSlot = -1; // in the table an interrupting signal clears
};

// Removes the temporary files process `pid` left for `target` (it was killed by SIGKILL,
// which no handler sees), or with 0 those of every process that no longer runs: a live
// process's files are its own. Returns how many it removed.
int removeLeftoverTemporaries (const std::filesystem::path& target, pid_t pid);

// Removes every temporary file not yet committed, as the signal handler does; safe in a
// signal handler or at exit.
void removePendingTemporaries();
} // namespace plumora::render

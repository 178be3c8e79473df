/*
 * Writes to a uniquely named hidden file beside the target and renames it over the target on
 * commit. The constructor tries to take a slot in a static table of paths, which the signal
 * handler walks to unlink what is still pending. create() installs the handlers before that, and
 * commit() or the destructor gives the slot back.
 */
#include "TemporaryFile.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plumora::render
{
namespace
{
// The temporary files alive now, for the signal handler: an interrupted render removes
// them too. A handler may only call async-signal-safe functions (unlink, signal, raise),
// so the paths live in a fixed table of C strings.
constexpr int maxPending = 4;
constexpr size_t maxPathBytes = 4096;
std::array<std::array<char, maxPathBytes>, maxPending> pendingPaths {};
std::array<volatile std::sig_atomic_t, maxPending> pendingInUse {};
constexpr std::array interruptions { SIGINT, SIGTERM, SIGHUP };

extern "C" void removePendingAndStop (int signalNumber)
{
    for (int i = 0; i < maxPending; ++i)
        if (pendingInUse[(size_t) i] != 0)
            unlink (pendingPaths[(size_t) i].data());
    // With the default action restored, raising the signal again ends the process as if there had
    // been no handler. The signal is blocked while the handler runs, so it takes effect on return.
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}

void installHandlersOnce()
{
    static const bool installed = [] {
        for (const auto signalNumber : interruptions)
        {
            struct sigaction action
            {};
            action.sa_handler = removePendingAndStop;
            sigemptyset (&action.sa_mask);
            sigaction (signalNumber, &action, nullptr);
        }
        return true;
    }();
    juce::ignoreUnused (installed);
}

// Returns the slot taken, or -1 when the path has 4096 bytes or more, leaving no room for its
// terminator, or when all four slots are in use. The file still works without a slot, but a signal
// does not remove it.
int registerPending (const std::string& path)
{
    if (path.size() >= maxPathBytes)
        return -1;
    for (int i = 0; i < maxPending; ++i)
    {
        if (pendingInUse[(size_t) i] == 0)
        {
            // The path goes in before the flag, as the handler reads only slots whose flag is set.
            std::memcpy (pendingPaths[(size_t) i].data(), path.c_str(), path.size() + 1);
            pendingInUse[(size_t) i] = 1;
            return i;
        }
    }
    return -1;
}

void unregisterPending (int slot)
{
    if (slot >= 0)
        pendingInUse[(size_t) slot] = 0;
}

std::string describe (const std::filesystem::path& target, int code)
{
    std::string text = "cannot write the output '";
    text += target.string();
    text += "': ";
    text += std::strerror (code);
    return text;
}
} // namespace

std::unique_ptr<TemporaryFile> TemporaryFile::create (const std::filesystem::path& target, std::string& error)
{
    // For 'out.wav' the pattern is './.out.wav.XXXXXX'. Staying in the target's folder keeps the
    // rename within one file system, as rename() requires.
    const auto folder = target.parent_path().empty() ? std::filesystem::path (".") : target.parent_path();
    std::string hiddenName (1, '.');
    hiddenName += target.filename().string();
    hiddenName += ".XXXXXX";
    const auto pattern = (folder / hiddenName).string();
    std::vector<char> name (pattern.begin(), pattern.end());
    name.push_back ('\0');

    const int fd = mkstemp (name.data());
    if (fd < 0)
    {
        error = describe (target, errno);
        return nullptr;
    }
    installHandlersOnce();
    return std::unique_ptr<TemporaryFile> (new TemporaryFile (target, std::filesystem::path (name.data()), fd));
}

TemporaryFile::TemporaryFile (std::filesystem::path targetIn, std::filesystem::path temporaryIn, int fdIn)
    : target (std::move (targetIn)), temporary (std::move (temporaryIn)), fd (fdIn), pendingSlot (registerPending (temporary.string()))
{
}

TemporaryFile::~TemporaryFile()
{
    if (fd >= 0)
        close (fd);
    // The slot is released after the removal, so a signal in between still finds the path.
    if (! committed)
        std::remove (temporary.c_str());
    unregisterPending (pendingSlot);
}

bool TemporaryFile::writeAll (const void* data, size_t size, std::string& error)
{
    const auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto written = ::write (fd, bytes, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            error = describe (target, errno);
            return false;
        }
        // write() may take fewer bytes than asked; the loop goes on from there.
        bytes += written;
        size -= (size_t) written;
    }
    return true;
}

bool TemporaryFile::commit (std::string& error)
{
    // mkstemp makes the file private; the result gets the mode any new file would get.
    constexpr mode_t newFileMode = 0666;
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives 0666
    // & ~022 = 0644.
    const auto mask = umask (0);
    umask (mask);
    // Synced before the rename, so the target's name does not come to stand for data still on its
    // way to disk.
    if (fchmod (fd, newFileMode & ~mask) != 0 || fsync (fd) != 0 || close (fd) != 0)
    {
        error = describe (target, errno);
        fd = -1;
        return false;
    }
    fd = -1;
    if (std::rename (temporary.c_str(), target.c_str()) != 0)
    {
        error = describe (target, errno);
        return false;
    }
    committed = true;
    unregisterPending (pendingSlot);
    pendingSlot = -1;
    return true;
}
} // namespace plumora::render

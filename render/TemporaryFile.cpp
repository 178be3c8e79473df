// Temporary outputs: their hidden names, the signal handler that removes them, and the
// commit that puts several in place together or not at all.
#include "TemporaryFile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plumora::render
{
namespace
{
namespace fs = std::filesystem;

// The temporary files alive now, for the signal handler. A handler may only call
// async-signal-safe functions (unlink, signal, raise), so the paths live in a fixed
// table of C strings.
constexpr int maxPending = 4;
constexpr size_t maxPathBytes = PATH_MAX;
std::array<std::array<char, maxPathBytes>, maxPending> pendingPaths {};
std::array<volatile std::sig_atomic_t, maxPending> pendingInUse {};
constexpr std::array interruptions { SIGINT, SIGTERM, SIGHUP };
constexpr std::array crashes { SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL };
constexpr std::string_view randomPart = "XXXXXX";

// The thread that makes the files, and the only one that may act on a stop: it holds
// stops back while the table and the files disagree, which another thread cannot see.
std::atomic<pid_t> filesThread { 0 };
static_assert (std::atomic<pid_t>::is_always_lock_free, "read in a signal handler");

bool isInterruption (int signalNumber)
{
    return std::find (interruptions.begin(), interruptions.end(), signalNumber) != interruptions.end();
}

extern "C" void removePendingAndStop (int signalNumber)
{
    // A stop the kernel gave another thread (a loaded module starts some) goes on to the
    // files' thread, which takes it as soon as it is not holding stops back.
    const auto owner = filesThread.load();
    if (isInterruption (signalNumber) && owner != 0 && owner != gettid())
    {
        const auto savedErrno = errno; // that thread goes on with its own work
        const auto passedOn = syscall (SYS_tgkill, getpid(), owner, signalNumber) == 0;
        errno = savedErrno;
        if (passedOn)
            return;
    }
    removePendingTemporaries();
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber); // delivered as the handler returns, with the default action
}

void installHandlersOnce()
{
    static const bool installed = [] {
        struct sigaction action
        {};
        action.sa_handler = removePendingAndStop;
        action.sa_flags = SA_RESTART; // a thread that passes a stop on carries on undisturbed
        sigemptyset (&action.sa_mask);
        for (const auto signalNumber : interruptions)
            sigaction (signalNumber, &action, nullptr);
        for (const auto signalNumber : crashes)
            sigaction (signalNumber, &action, nullptr);
        // A file-size limit then fails the write with EFBIG, reported like a full disk,
        // rather than killing the process past any handler's reach.
        std::signal (SIGXFSZ, SIG_IGN);
        return true;
    }();
    static_cast<void> (installed);
}

int registerPending (const std::string& path)
{
    if (path.size() >= maxPathBytes)
        return -1;
    for (int i = 0; i < maxPending; ++i)
    {
        if (pendingInUse[(size_t) i] == 0)
        {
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

std::string describe (const fs::path& target, int code)
{
    // The renderer writes no audio as .png, so such a target is the picture.
    std::string text = target.extension() == ".png" ? "cannot write the picture '" : "cannot write the output '";
    text += target.string();
    text += "': ";
    text += std::strerror (code);
    return text;
}

fs::path folderOf (const fs::path& target)
{
    return target.parent_path().empty() ? fs::path (".") : target.parent_path();
}

// ".NAME.PID.", with NAME cut (on a character boundary) so that the whole name, random
// part included, stays within the folder's longest name: any name the folder takes as an
// output can be rendered.
std::string hiddenPrefix (const fs::path& target, pid_t pid)
{
    const auto limit = pathconf (folderOf (target).c_str(), _PC_NAME_MAX);
    const auto longest = (size_t) (limit > 0 ? limit : NAME_MAX);
    std::string tail (1, '.');
    tail += std::to_string (pid);
    tail += '.';
    auto name = target.filename().string();
    const auto room = longest - 1 - tail.size() - randomPart.size();
    if (name.size() > room)
    {
        name.resize (room);
        while (! name.empty() && ((unsigned char) name.back() & 0xc0) == 0x80)
            name.pop_back();
        if (! name.empty() && ((unsigned char) name.back() & 0x80) != 0)
            name.pop_back(); // the lead byte of the character just cut
    }
    std::string prefix (1, '.');
    prefix += name;
    prefix += tail;
    return prefix;
}

// Clears what processes killed outright (SIGKILL, a module's _exit) left for `target`,
// found by the process ID in the hidden name. A live process's files are its own.
void removeDeadProcessesLeftovers (const fs::path& target)
{
    std::vector<pid_t> dead;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator (folderOf (target), error))
    {
        const auto name = entry.path().filename().string();
        if (name.size() < randomPart.size() + 4 || name.front() != '.')
            continue;
        const auto end = name.size() - randomPart.size() - 1; // the dot before the random part
        const auto start = name.rfind ('.', end - 1);
        pid_t pid = 0;
        if (name[end] != '.' || start == std::string::npos || start == 0)
            continue;
        const auto parsed = std::from_chars (name.data() + start + 1, name.data() + end, pid);
        if (parsed.ec == std::errc() && parsed.ptr == name.data() + end && pid > 0 && pid != getpid() && kill (pid, 0) != 0
            && errno == ESRCH)
            dead.push_back (pid);
    }
    std::sort (dead.begin(), dead.end());
    dead.erase (std::unique (dead.begin(), dead.end()), dead.end());
    for (const auto pid : dead)
        removeLeftoverTemporaries (target, pid);
}

// Holds SIGINT, SIGTERM and SIGHUP back on this thread while alive; one that arrives
// meanwhile is delivered as it ends.
class ScopedInterruptionsHeld
{
public:
    ScopedInterruptionsHeld()
    {
        sigset_t held;
        sigemptyset (&held);
        for (const auto signalNumber : interruptions)
            sigaddset (&held, signalNumber);
        pthread_sigmask (SIG_BLOCK, &held, &previous);
    }
    ~ScopedInterruptionsHeld() { pthread_sigmask (SIG_SETMASK, &previous, nullptr); }
    ScopedInterruptionsHeld (const ScopedInterruptionsHeld&) = delete;
    ScopedInterruptionsHeld& operator= (const ScopedInterruptionsHeld&) = delete;
    ScopedInterruptionsHeld (ScopedInterruptionsHeld&&) = delete;
    ScopedInterruptionsHeld& operator= (ScopedInterruptionsHeld&&) = delete;

private:
    sigset_t previous {};
};

// Whether an interruption that would stop the process came while they were held back.
// One the process ignores (a job past its commit point) is still queued while held, and
// must not undo the commit.
bool interruptionPending()
{
    sigset_t pending;
    sigpending (&pending);
    for (const auto signalNumber : interruptions)
    {
        struct sigaction current
        {};
        sigaction (signalNumber, nullptr, &current);
        if (sigismember (&pending, signalNumber) == 1 && current.sa_handler != SIG_IGN)
            return true;
    }
    return false;
}
} // namespace

std::unique_ptr<TemporaryFile> TemporaryFile::create (const fs::path& target, std::string& error)
{
    const auto pattern = (folderOf (target) / (hiddenPrefix (target, getpid()) + std::string (randomPart))).string();
    std::vector<char> name (pattern.begin(), pattern.end());
    name.push_back ('\0');

    removeDeadProcessesLeftovers (target);
    installHandlersOnce();
    filesThread = gettid();
    // The file exists from mkostemp on, but the handler knows it only once it is in the
    // table: an interruption in between would leave it behind, so it waits until then.
    const ScopedInterruptionsHeld held;
    const int fd = mkostemp (name.data(), O_CLOEXEC);
    if (fd < 0)
    {
        error = describe (target, errno);
        return nullptr;
    }
    return std::unique_ptr<TemporaryFile> (new TemporaryFile (target, fs::path (name.data()), fd));
}

TemporaryFile::TemporaryFile (fs::path targetIn, fs::path temporaryIn, int fdIn)
    : target (std::move (targetIn)), temporary (std::move (temporaryIn)), fd (fdIn), pendingSlot (registerPending (temporary.string()))
{
}

TemporaryFile::~TemporaryFile()
{
    if (fd >= 0)
        close (fd);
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
        bytes += written;
        size -= (size_t) written;
    }
    return true;
}

bool TemporaryFile::finishWriting (std::string& error)
{
    // mkstemp makes the file private; the result gets the mode any new file would get.
    constexpr mode_t newFileMode = 0666;
    const auto mask = umask (0);
    umask (mask);
    const auto failed = fchmod (fd, newFileMode & ~mask) != 0 || fsync (fd) != 0;
    const auto code = errno;
    const auto closeFailed = close (fd) != 0;
    fd = -1;
    if (failed || closeFailed)
        error = describe (target, failed ? code : errno);
    return ! failed && ! closeFailed;
}

bool TemporaryFile::commitTogether (const std::vector<TemporaryFile*>& given, std::string& error)
{
    std::vector<TemporaryFile*> files;
    std::copy_if (given.begin(), given.end(), std::back_inserter (files), [] (auto* file) { return file != nullptr; });

    // Held back until every file is placed or put back, so an interruption cannot land
    // half-way; one that came meanwhile undoes the commit and then stops the process.
    const ScopedInterruptionsHeld held;

    enum class Placed
    {
        not_yet,
        exchanged,
        fresh,
        replaced
    };
    std::vector<Placed> placed (files.size(), Placed::not_yet);
    const auto undo = [&] {
        for (size_t i = 0; i < files.size(); ++i)
        {
            const auto& file = *files[i];
            if (placed[i] == Placed::exchanged)
                renameat2 (AT_FDCWD, file.temporary.c_str(), AT_FDCWD, file.target.c_str(), RENAME_EXCHANGE);
            else if (placed[i] == Placed::fresh)
                std::rename (file.target.c_str(), file.temporary.c_str());
        }
    };

    bool ok = true;
    for (auto* file : files)
        ok = ok && file->finishWriting (error);
    for (size_t i = 0; ok && i < files.size(); ++i)
    {
        const auto& file = *files[i];
        struct stat status
        {};
        if (lstat (file.target.c_str(), &status) == 0 && S_ISDIR (status.st_mode))
        {
            error = describe (file.target, EISDIR);
            ok = false;
        }
        // Swapped, the earlier file waits under the temporary name until all are placed.
        else if (renameat2 (AT_FDCWD, file.temporary.c_str(), AT_FDCWD, file.target.c_str(), RENAME_EXCHANGE) == 0)
            placed[i] = Placed::exchanged;
        else if (errno == ENOENT && renameat2 (AT_FDCWD, file.temporary.c_str(), AT_FDCWD, file.target.c_str(), RENAME_NOREPLACE) == 0)
            placed[i] = Placed::fresh;
        // A file system that cannot swap: replaced, with no way back.
        else if ((errno == EINVAL || errno == ENOSYS) && std::rename (file.temporary.c_str(), file.target.c_str()) == 0)
            placed[i] = Placed::replaced;
        else
        {
            error = describe (file.target, errno);
            ok = false;
        }
    }
    if (ok && interruptionPending())
    {
        error = "interrupted";
        ok = false;
    }
    if (! ok)
        undo();
    else
        for (size_t i = 0; i < files.size(); ++i)
        {
            auto& file = *files[i];
            if (placed[i] == Placed::exchanged)
                unlink (file.temporary.c_str());
            file.committed = true;
            unregisterPending (file.pendingSlot);
            file.pendingSlot = -1;
        }
    return ok;
}

void removePendingTemporaries()
{
    for (int i = 0; i < maxPending; ++i)
        if (pendingInUse[(size_t) i] != 0)
            unlink (pendingPaths[(size_t) i].data());
}

int removeLeftoverTemporaries (const fs::path& target, pid_t pid)
{
    const auto prefix = hiddenPrefix (target, pid);
    int removed = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator (folderOf (target), error))
    {
        const auto name = entry.path().filename().string();
        if (name.size() == prefix.size() + randomPart.size() && name.compare (0, prefix.size(), prefix) == 0
            && fs::remove (entry.path(), error))
            ++removed;
    }
    return removed;
}
} // namespace plumora::render

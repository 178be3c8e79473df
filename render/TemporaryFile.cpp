// Temporary outputs: their hidden names, the signal handler that removes them, and the
// commit that puts several in place together or not at all.
#include "TemporaryFile.h"

#include "Console.h"
#include "OutputPaths.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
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
std::array<std::array<char, PATH_MAX>, maxPending> pendingPaths {};
std::array<volatile std::sig_atomic_t, maxPending> pendingInUse {};
constexpr std::string_view randomPart = "XXXXXX";
// libsndfile writes a few kilobytes at a time; the kernel's write path costs more per
// call and zeroes partly written pages, so bytes leave in whole runs of this size.
constexpr size_t streamBufferBytes = 128 << 10;

// The thread that makes the files, and the only one that may act on a stop: it holds
// stops back while the table and the files disagree, which another thread cannot see.
std::atomic<pid_t> filesThread { 0 };
static_assert (std::atomic<pid_t>::is_always_lock_free, "read in a signal handler");

extern "C" void removePendingAndStop (int signalNumber)
{
    // A stop the kernel gave another thread (a loaded module starts some) goes on to the
    // files' thread, which takes it as soon as it is not holding stops back.
    const auto owner = filesThread.load();
    const auto isInterruption = std::find (stopSignals.begin(), stopSignals.end(), signalNumber) != stopSignals.end();
    if (isInterruption && owner != 0 && owner != gettid())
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
        for (const auto signalNumber : stopSignals)
            sigaction (signalNumber, &action, nullptr);
        for (const auto signalNumber : crashSignals)
            sigaction (signalNumber, &action, nullptr);
        // A file-size limit then fails the write with EFBIG, reported like a full disk,
        // rather than killing the process past any handler's reach.
        std::signal (SIGXFSZ, SIG_IGN);
        return true;
    }();
    static_cast<void> (installed);
}

// Holds SIGINT, SIGTERM and SIGHUP back on this thread; returns the mask to restore, when
// one that arrived meanwhile is delivered.
sigset_t holdInterruptions()
{
    sigset_t held, previous;
    sigemptyset (&held);
    for (const auto signalNumber : stopSignals)
        sigaddset (&held, signalNumber);
    pthread_sigmask (SIG_BLOCK, &held, &previous);
    return previous;
}

// Whether an interruption that would stop the process came while they were held back.
// One the process ignores (a job past its commit point) is still queued while held, and
// must not undo the commit.
bool interruptionPending()
{
    sigset_t pending;
    sigpending (&pending);
    return std::any_of (stopSignals.begin(), stopSignals.end(), [&] (int signalNumber) {
        struct sigaction current
        {};
        sigaction (signalNumber, nullptr, &current);
        return sigismember (&pending, signalNumber) == 1 && current.sa_handler != SIG_IGN;
    });
}

std::string describe (const fs::path& target, const std::string& reason)
{
    // The renderer writes no audio as .png, so such a target is the picture.
    return cannotWrite (target.extension() == ".png" ? "the picture" : "the output", target, reason);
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
    // Built by appending: GCC 12 warns wrongly (-Wrestrict) about "literal" + std::string&&.
    std::string tail (1, '.');
    tail += std::to_string (pid);
    tail += '.';
    auto name = target.filename().string();
    const auto room = (size_t) (limit > 0 ? limit : NAME_MAX) - 1 - tail.size() - randomPart.size();
    if (name.size() > room)
    {
        name.resize (room);
        while (! name.empty() && ((unsigned char) name.back() & 0xc0) == 0x80)
            name.pop_back();
        if (! name.empty() && ((unsigned char) name.back() & 0x80) != 0)
            name.pop_back(); // the lead byte of the character just cut
    }
    name.insert (0, 1, '.');
    return name + tail;
}

} // namespace

int removeLeftoverTemporaries (const fs::path& target, pid_t pid)
{
    int removed = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator (folderOf (target), error))
    {
        const auto name = entry.path().filename().string();
        const auto end = name.size() - std::min (name.size(), randomPart.size() + 1); // the dot before the random part
        const auto start = end == 0 ? std::string::npos : name.rfind ('.', end - 1);
        pid_t owner = 0;
        if (start == std::string::npos || std::from_chars (name.data() + start + 1, name.data() + end, owner).ptr != name.data() + end || owner <= 0)
            continue;
        const auto left = pid != 0 ? owner == pid : owner != getpid() && kill (owner, 0) != 0 && errno == ESRCH;
        const auto prefix = left ? hiddenPrefix (target, owner) : std::string();
        if (left && name.size() == prefix.size() + randomPart.size() && name.starts_with (prefix) && fs::remove (entry.path(), error))
            ++removed;
    }
    return removed;
}

std::unique_ptr<TemporaryFile> TemporaryFile::create (const fs::path& target, std::string& error)
{
    auto name = (folderOf (target) / (hiddenPrefix (target, getpid()) + std::string (randomPart))).string();
    removeLeftoverTemporaries (target, 0);
    installHandlersOnce();
    filesThread = gettid();
    // The file exists from mkostemp on, but the handler knows it only once it is in the
    // table: an interruption in between would leave it behind, so it waits until then.
    const auto previous = holdInterruptions();
    const int fd = mkostemp (name.data(), O_CLOEXEC);
    FILE* stream = fd < 0 ? nullptr : fdopen (fd, "w+");
    error = stream == nullptr ? describe (target, std::strerror (errno)) : std::string();
    if (stream == nullptr && fd >= 0)
    {
        close (fd);
        unlink (name.c_str());
    }
    std::unique_ptr<TemporaryFile> file (stream == nullptr ? nullptr : new TemporaryFile (target, name, stream));
    pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    if (file == nullptr)
        return nullptr;
    // glibc takes a size only with a buffer of ours; given none, it takes 4 KiB.
    file->buffer.resize (streamBufferBytes);
    setvbuf (stream, file->buffer.data(), _IOFBF, streamBufferBytes);
    return file;
}

TemporaryFile::TemporaryFile (fs::path targetIn, fs::path temporaryIn, FILE* fileIn)
    : target (std::move (targetIn)), temporary (std::move (temporaryIn)), file (fileIn, &fclose)
{
    const auto& path = temporary.native();
    for (int i = 0; i < maxPending && pendingSlot < 0 && path.size() < PATH_MAX; ++i)
        if (pendingInUse[(size_t) i] == 0)
        {
            std::memcpy (pendingPaths[(size_t) i].data(), path.c_str(), path.size() + 1);
            pendingInUse[(size_t) i] = 1;
            pendingSlot = i;
        }
}

TemporaryFile::~TemporaryFile()
{
    file.reset();
    if (! committed)
        unlink (temporary.c_str());
    releaseSlot();
}

void TemporaryFile::releaseSlot()
{
    if (pendingSlot >= 0)
        pendingInUse[(size_t) pendingSlot] = 0;
    pendingSlot = -1;
}

std::string TemporaryFile::cannotWrite (const std::string& reason) const
{
    return describe (target, reason);
}

bool TemporaryFile::writeAll (const void* data, size_t size, std::string& error)
{
    if (fwrite (data, 1, size, file.get()) == size)
        return true;
    error = describe (target, std::strerror (errno));
    return false;
}

bool TemporaryFile::finishWriting (std::string& error)
{
    // mkstemp makes the file private; the result gets the mode any new file would get.
    constexpr mode_t newFileMode = 0666;
    const auto mask = umask (0);
    umask (mask);
    // Flushed and synced, the stream has nothing left for its closing to fail on.
    const auto failed = fflush (file.get()) != 0 || fchmod (fileno (file.get()), newFileMode & ~mask) != 0 || fsync (fileno (file.get())) != 0;
    if (failed)
        error = describe (target, std::strerror (errno));
    file.reset();
    return ! failed;
}

bool TemporaryFile::commitTogether (const std::vector<TemporaryFile*>& given, std::string& error)
{
    std::vector<TemporaryFile*> files;
    std::copy_if (given.begin(), given.end(), std::back_inserter (files), [] (auto* entry) { return entry != nullptr; });

    // Held back until every file is placed or put back, so an interruption cannot land
    // half-way; one that came meanwhile undoes the commit and then stops the process.
    const auto previous = holdInterruptions();
    enum class Placed
    {
        notYet,
        exchanged, // the earlier file waits under the temporary name until all are placed
        fresh,
        replaced, // on a file system that cannot swap: no way back
    };
    std::vector<Placed> placed (files.size(), Placed::notYet);
    bool ok = std::all_of (files.begin(), files.end(), [&] (auto* entry) { return entry->finishWriting (error); });
    for (size_t i = 0; ok && i < files.size(); ++i)
    {
        const auto* from = files[i]->temporary.c_str();
        const auto* to = files[i]->target.c_str();
        struct stat status
        {};
        if (lstat (to, &status) == 0 && S_ISDIR (status.st_mode))
            errno = EISDIR;
        else if (renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0)
            placed[i] = Placed::exchanged;
        else if (errno == ENOENT && renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
            placed[i] = Placed::fresh;
        else if ((errno == EINVAL || errno == ENOSYS) && std::rename (from, to) == 0)
            placed[i] = Placed::replaced;
        if (placed[i] == Placed::notYet)
        {
            error = describe (files[i]->target, std::strerror (errno));
            ok = false;
        }
    }
    if (ok && interruptionPending())
    {
        error = "interrupted";
        ok = false;
    }
    for (size_t i = 0; i < files.size(); ++i)
    {
        auto& file = *files[i];
        if (! ok && placed[i] == Placed::exchanged)
            renameat2 (AT_FDCWD, file.temporary.c_str(), AT_FDCWD, file.target.c_str(), RENAME_EXCHANGE);
        else if (! ok && placed[i] == Placed::fresh)
            std::rename (file.target.c_str(), file.temporary.c_str());
        else if (ok)
        {
            if (placed[i] == Placed::exchanged)
                unlink (file.temporary.c_str());
            file.committed = true;
            file.releaseSlot();
        }
    }
    pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    return ok;
}

void removePendingTemporaries()
{
    for (int i = 0; i < maxPending; ++i)
        if (pendingInUse[(size_t) i] != 0)
            unlink (pendingPaths[(size_t) i].data());
}
} // namespace plumora::render

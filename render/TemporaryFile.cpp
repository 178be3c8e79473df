#include "TemporaryFile.h"

#include <cerrno>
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
    return std::unique_ptr<TemporaryFile> (new TemporaryFile (target, std::filesystem::path (name.data()), fd));
}

TemporaryFile::TemporaryFile (std::filesystem::path targetIn, std::filesystem::path temporaryIn, int fdIn)
    : target (std::move (targetIn)), temporary (std::move (temporaryIn)), fd (fdIn)
{
}

TemporaryFile::~TemporaryFile()
{
    if (fd >= 0)
        close (fd);
    if (! committed)
        std::remove (temporary.c_str());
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

bool TemporaryFile::commit (std::string& error)
{
    // mkstemp makes the file private; the result gets the mode any new file would get.
    constexpr mode_t newFileMode = 0666;
    const auto mask = umask (0);
    umask (mask);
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
    return true;
}
} // namespace plumora::render

#include "WavWriter.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace plumora::render
{
namespace
{
constexpr int chunkFrames = 16384;
constexpr int stereo = 2;
constexpr int64_t wavLimitBytes = 0xffffffffLL - 1024; // room for the header in a 32-bit size
} // namespace

// libsndfile writes through these, so a failed write reports the output's own name and
// the system's reason (a full disk, a file-size limit) rather than a generic error.
struct WavStreamIo
{
    static WavStream& self (void* data) { return *static_cast<WavStream*> (data); }

    static sf_count_t length (void* data)
    {
        struct stat status
        {};
        return fstat (self (data).file.descriptor(), &status) == 0 ? (sf_count_t) status.st_size : -1;
    }
    static sf_count_t seek (sf_count_t offset, int whence, void* data)
    {
        return (sf_count_t) lseek (self (data).file.descriptor(), (off_t) offset, whence);
    }
    static sf_count_t read (void* buffer, sf_count_t count, void* data)
    {
        const auto got = ::read (self (data).file.descriptor(), buffer, (size_t) count);
        return got < 0 ? 0 : (sf_count_t) got;
    }
    static sf_count_t write (const void* buffer, sf_count_t count, void* data)
    {
        auto& stream = self (data);
        std::string error;
        if (! stream.file.writeAll (buffer, (size_t) count, error))
        {
            if (stream.ioError.empty())
                stream.ioError = error;
            return 0;
        }
        return count;
    }
    static sf_count_t tell (void* data)
    {
        return (sf_count_t) lseek (self (data).file.descriptor(), 0, SEEK_CUR);
    }
};

std::unique_ptr<WavStream> WavStream::open (TemporaryFile& file, double sampleRate, bool floatSamples, int64_t expectedFrames,
                                            std::string& error)
{
    const auto bytesPerFrame = (int64_t) stereo * (floatSamples ? 4 : 3);
    SF_INFO info {};
    info.samplerate = (int) sampleRate;
    info.channels = stereo;
    info.format = (expectedFrames * bytesPerFrame > wavLimitBytes ? SF_FORMAT_RF64 : SF_FORMAT_WAV)
                  | (floatSamples ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);

    std::unique_ptr<WavStream> stream (new WavStream (file));
    static SF_VIRTUAL_IO io { WavStreamIo::length, WavStreamIo::seek, WavStreamIo::read, WavStreamIo::write, WavStreamIo::tell };
    stream->out = sf_open_virtual (&io, SFM_WRITE, &info, stream.get());
    if (stream->out == nullptr)
    {
        error = ! stream->ioError.empty() ? stream->ioError : "cannot write the output: " + std::string (sf_strerror (nullptr));
        return nullptr;
    }
    sf_command (stream->out, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    stream->interleaved.resize ((size_t) chunkFrames * stereo);
    return stream;
}

WavStream::~WavStream()
{
    if (out != nullptr)
        sf_close (out);
}

bool WavStream::write (const float* const* channels, int frames, std::string& error)
{
    int done = 0;
    while (done < frames)
    {
        const auto take = std::min (frames - done, chunkFrames - buffered);
        for (int ch = 0; ch < stereo; ++ch)
        {
            const auto* in = channels[ch] + done;
            auto* to = interleaved.data() + (size_t) buffered * stereo + (size_t) ch;
            for (int i = 0; i < take; ++i)
            {
                to[(size_t) i * stereo] = in[i];
                over += std::abs (in[i]) > 1.0f ? 1 : 0;
            }
        }
        buffered += take;
        done += take;
        if (buffered == chunkFrames && ! flush (error))
            return false;
    }
    return true;
}

bool WavStream::flush (std::string& error)
{
    if (buffered > 0 && sf_writef_float (out, interleaved.data(), buffered) != buffered)
    {
        error = ! ioError.empty() ? ioError : "cannot write the output: " + std::string (sf_strerror (out));
        return false;
    }
    buffered = 0;
    return true;
}

bool WavStream::finish (std::string& error)
{
    if (! flush (error))
        return false;
    const auto closed = sf_close (out);
    out = nullptr;
    if (closed != 0 || ! ioError.empty())
    {
        error = ! ioError.empty() ? ioError : "cannot write the output: could not finish the file";
        return false;
    }
    return true;
}
} // namespace plumora::render

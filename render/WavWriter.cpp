/*
 * Turns blocks of separate left and right samples into an encoded sound file through two buffers.
 * write() interleaves frames into a chunk, flush() hands full chunks to libsndfile, and the
 * callbacks in WavStreamIo collect the encoded bytes in larger runs before they go to the
 * TemporaryFile. The callbacks cannot return a message, so the first failure is kept in ioError
 * for the calls that report errors. finish() has to come last, as it empties both buffers in turn,
 * and the TemporaryFile must outlive the stream.
 */
#include "WavWriter.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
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
constexpr int64_t writeRunBytes = 128 << 10;
} // namespace

// libsndfile writes through these, so a failed write reports the output's own name and
// the system's reason (a full disk, a file-size limit) rather than a generic error.
struct WavStreamIo
{
    static WavStream& self (void* data) { return *static_cast<WavStream*> (data); }

    static sf_count_t length (void* data)
    {
        auto& stream = self (data);
        struct stat status
        {};
        // Pending bytes go out first, or the size would leave them out.
        if (! stream.flushBytes() || fstat (stream.file.descriptor(), &status) != 0)
            return -1;
        return (sf_count_t) status.st_size;
    }
    static sf_count_t seek (sf_count_t offset, int whence, void* data)
    {
        auto& stream = self (data);
        if (! stream.flushBytes())
            return -1;
        const auto at = lseek (stream.file.descriptor(), (off_t) offset, whence);
        if (at >= 0)
            stream.position = (int64_t) at;
        return (sf_count_t) at;
    }
    static sf_count_t read (void* buffer, sf_count_t count, void* data)
    {
        auto& stream = self (data);
        if (! stream.flushBytes())
            return 0;
        const auto got = ::read (stream.file.descriptor(), buffer, (size_t) count);
        if (got > 0)
            stream.position += got;
        return got < 0 ? 0 : (sf_count_t) got;
    }
    static sf_count_t write (const void* buffer, sf_count_t count, void* data)
    {
        return self (data).writeBytes (static_cast<const char*> (buffer), count) ? count : 0;
    }
    // Counts the bytes still pending, which the descriptor's own offset would not show.
    static sf_count_t tell (void* data) { return (sf_count_t) self (data).position; }
};

std::unique_ptr<WavStream> WavStream::open (TemporaryFile& file, double sampleRate, bool floatSamples, int64_t expectedFrames,
                                            std::string& error)
{
    // Decided from the announced length, as the format is fixed once the file is open. At 6 bytes
    // a frame in 24 bits, 715827711 frames still fit a plain WAV and one more makes it RF64.
    const auto bytesPerFrame = (int64_t) stereo * (floatSamples ? 4 : 3);
    SF_INFO info {};
    info.samplerate = (int) sampleRate;
    info.channels = stereo;
    info.format = (expectedFrames * bytesPerFrame > wavLimitBytes ? SF_FORMAT_RF64 : SF_FORMAT_WAV)
                  | (floatSamples ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);

    std::unique_ptr<WavStream> stream (new WavStream (file));
    stream->pendingBytes.reserve ((size_t) writeRunBytes);
    static SF_VIRTUAL_IO io { WavStreamIo::length, WavStreamIo::seek, WavStreamIo::read, WavStreamIo::write, WavStreamIo::tell };
    // libsndfile hands this pointer back to the callbacks, which may already run during the open,
    // so the stream must stay at one address.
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
    // Closing an unfinished stream can still call the callbacks, so it happens here, while the
    // members they use are alive.
    if (out != nullptr)
        sf_close (out);
}

namespace
{
// Samples past full scale, counted apart from the copying so that both loops vectorise.
int countOverFullScale (const float* samples, int count)
{
    int beyond = 0;
    // Exactly 1.0 or -1.0 does not count. Channels are counted apart, so one frame can add two.
    for (int i = 0; i < count; ++i)
        beyond += std::abs (samples[i]) > 1.0f ? 1 : 0;
    return beyond;
}
} // namespace

bool WavStream::write (const float* const* channels, int frames, std::string& error)
{
    int done = 0;
    while (done < frames)
    {
        // Takes what still fits the chunk. With 16000 frames buffered and 1000 coming in, 384 fill
        // it and are flushed, and the other 616 wait in the emptied chunk.
        const auto take = std::min (frames - done, chunkFrames - buffered);
        const auto* left = channels[0] + done;
        const auto* right = channels[1] + done;
        auto* to = interleaved.data() + (size_t) buffered * stereo;
        for (int i = 0; i < take; ++i)
        {
            to[(size_t) i * stereo] = left[i];
            to[(size_t) i * stereo + 1] = right[i];
        }
        over += countOverFullScale (left, take) + countOverFullScale (right, take);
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

bool WavStream::writeBytes (const char* bytes, int64_t count)
{
    // The descriptor stands at pendingAt while bytes wait; a write elsewhere sends them first.
    if (! pendingBytes.empty() && position != pendingAt + (int64_t) pendingBytes.size() && ! flushBytes())
        return false;
    if (pendingBytes.empty())
        pendingAt = position;
    while (count > 0)
    {
        const auto end = pendingAt + (int64_t) pendingBytes.size();
        // Stops at the next multiple of 131072 in the file, not in the buffer. From offset 100,
        // 131072 bytes are split into 130972, which end on the multiple and are flushed, and 100
        // that stay pending. The buffer thus never outgrows its reserved size.
        const auto take = std::min (count, writeRunBytes - end % writeRunBytes);
        pendingBytes.insert (pendingBytes.end(), bytes, bytes + take);
        position += take;
        bytes += take;
        count -= take;
        if ((pendingAt + (int64_t) pendingBytes.size()) % writeRunBytes == 0 && ! flushBytes())
            return false;
    }
    return true;
}

bool WavStream::flushBytes()
{
    // With nothing to send, an earlier failure still counts as one.
    if (pendingBytes.empty())
        return ioError.empty();
    std::string error;
    const auto written = file.writeAll (pendingBytes.data(), pendingBytes.size(), error);
    // The bytes are dropped even when the write failed; ioError keeps the first reason, so
    // finish() fails whatever later writes do.
    pendingAt += (int64_t) pendingBytes.size();
    pendingBytes.clear();
    if (! written && ioError.empty())
        ioError = error;
    return written;
}

bool WavStream::finish (std::string& error)
{
    if (! flush (error))
        return false;
    // Closing writes the final header through the callbacks, which may leave bytes pending, so
    // flushBytes() must follow it. Clearing the handle keeps the destructor from closing it twice.
    const auto closed = sf_close (out);
    out = nullptr;
    if (closed != 0 || ! flushBytes() || ! ioError.empty())
    {
        error = ! ioError.empty() ? ioError : "cannot write the output: could not finish the file";
        return false;
    }
    return true;
}
} // namespace plumora::render

#pragma once

#include "TemporaryFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sf_private_tag;

namespace plumora::render
{
// Writes a stereo WAV (24-bit PCM, or 32-bit float) into a TemporaryFile a block at a
// time; the caller commits the file after finish(). Samples beyond full scale are clipped
// in 24-bit files rather than wrapped, and counted. A file too big for a WAV's 32-bit
// sizes is written as RF64. Every failed write names the output and the system's reason.
class WavStream
{
public:
    static std::unique_ptr<WavStream> open (TemporaryFile& file, double sampleRate, bool floatSamples, int64_t expectedFrames,
                                            std::string& error);
    ~WavStream();
    WavStream (const WavStream&) = delete;
    WavStream& operator= (const WavStream&) = delete;
    WavStream (WavStream&&) = delete;
    WavStream& operator= (WavStream&&) = delete;

    bool write (const float* const* channels, int frames, std::string& error);
    bool finish (std::string& error); // writes what is buffered and the final header

    // Samples past full scale so far: clipped in a 24-bit file.
    int64_t overFullScale() const { return over; }

private:
    explicit WavStream (TemporaryFile& fileIn) : file (fileIn) {}
    bool flush (std::string& error);
    bool writeBytes (const char* bytes, int64_t count); // through the buffer below
    bool flushBytes();                                  // writes the buffer out; false on failure


    TemporaryFile& file;
    sf_private_tag* out = nullptr;
    std::vector<float> interleaved;
    int buffered = 0;
    int64_t over = 0;
    std::string ioError; // the first failure the I/O callbacks met
    // libsndfile hands over a few kilobytes at a time; the kernel's write path costs more
    // per call and zeroes partly written pages, so bytes leave in runs that end on
    // multiples of their size (128 KiB: runs of a megabyte cost the kernel more again on
    // long files, in the large pages it then allocates).
    std::vector<char> pendingBytes;
    int64_t pendingAt = 0; // the file offset of pendingBytes' first byte
    int64_t position = 0;  // libsndfile's idea of where the file stands
    friend struct WavStreamIo;
};
} // namespace plumora::render

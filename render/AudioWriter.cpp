// Every output format through libsndfile, writing through our own I/O callbacks so that a
// failure names the output and the system's reason.
#include "AudioWriter.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace plumora::render
{
namespace
{
constexpr int chunkFrames = 16384;
constexpr int stereo = 2;
constexpr int64_t sizeLimitBytes = 0xffffffffLL - 1024; // room for the header in a 32-bit size
constexpr int64_t writeRunBytes = 128 << 10;
constexpr size_t textBytes = 32; // room for a number in a message
// Full scale in steps of each depth, and the shift to libsndfile's 32-bit integers.
constexpr float pcm16Scale = 32768.0f;
constexpr float pcm16Max = 32767.0f;
constexpr int pcm16Shift = 1 << 16;
constexpr float pcm24Scale = 8388608.0f;
constexpr float pcm24Max = 8388607.0f;
constexpr int pcm24Shift = 1 << 8;
// The loudest peak a lossy file keeps, +40 dBFS. Found by writing a sine and reading it
// back: Vorbis loses level above +46 dBFS, Opus decodes to silence above +60.
constexpr float lossyPeakLimit = 100.0f;

int subtypeOf (SampleDepth depth)
{
    switch (depth)
    {
        case SampleDepth::pcm16:
            return SF_FORMAT_PCM_16;
        case SampleDepth::pcm24:
            return SF_FORMAT_PCM_24;
        case SampleDepth::float32:
            return SF_FORMAT_FLOAT;
        case SampleDepth::lossy:
            break;
    }
    return 0;
}

int64_t bytesPerFrame (SampleDepth depth)
{
    const int64_t bytesPerSample = depth == SampleDepth::pcm16 ? 2 : depth == SampleDepth::pcm24 ? 3
                                                                                                 : 4;
    return stereo * bytesPerSample;
}

// libsndfile's format word, or 0 for a format too long for the file's sizes.
int libraryFormatOf (const OutputFormat& format, int64_t expectedFrames)
{
    const auto tooBig = expectedFrames * bytesPerFrame (format.depth) > sizeLimitBytes;
    switch (format.container)
    {
        case Container::wav:
            return (tooBig ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | subtypeOf (format.depth);
        case Container::aiff:
            return tooBig ? 0 : SF_FORMAT_AIFF | subtypeOf (format.depth);
        case Container::flac:
            return SF_FORMAT_FLAC | subtypeOf (format.depth);
        case Container::caf:
            return SF_FORMAT_CAF | subtypeOf (format.depth);
        case Container::ogg:
            return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        case Container::opus:
            return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    }
    return 0;
}

// Scales to whole steps of a depth and rounds to the nearest, halves away from zero,
// holding the ends of the range. Built from a truncation and an exact remainder rather
// than std::nearbyint, which without SSE4.1 is a call per sample, and in two passes,
// since GCC vectorises each alone but not both in one loop.
void toSteps (float* samples, int* steps, size_t count, float scale, float lowest, float highest, int shift)
{
    for (size_t i = 0; i < count; ++i)
    {
        const auto scaled = samples[i] * scale;
        const auto held = scaled < lowest ? lowest : scaled;
        samples[i] = held > highest ? highest : held;
    }
    for (size_t i = 0; i < count; ++i)
    {
        const auto whole = (int) samples[i];
        const auto rest = samples[i] - (float) whole;
        steps[i] = (whole + (rest >= 0.5f ? 1 : 0) - (rest <= -0.5f ? 1 : 0)) * shift;
    }
}

// Uniform in [0, 1), from a xorshift generator: cheap, and the same sequence every run.
float nextUniform (uint32_t& state)
{
    constexpr float toUnit = 1.0f / 4294967296.0f;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return (float) state * toUnit;
}

// Samples past full scale and the largest magnitude, counted apart from the copying so
// that each loop vectorises.
int countOverFullScale (const float* samples, int count, float& peak)
{
    // On the bits of the magnitudes, which order as the magnitudes do: integer compares
    // and maxima vectorise where float ones would not.
    constexpr uint32_t signBit = 0x80000000U;
    constexpr uint32_t fullScaleBits = 0x3f800000U; // 1.0f
    int beyond = 0;
    uint32_t largest = 0;
    for (int i = 0; i < count; ++i)
    {
        uint32_t bits = 0;
        std::memcpy (&bits, samples + i, sizeof (bits));
        bits &= ~signBit;
        beyond += (int) (bits > fullScaleBits);
        largest = std::max (largest, bits);
    }
    float largestMagnitude = 0.0f;
    std::memcpy (&largestMagnitude, &largest, sizeof (largest));
    peak = std::max (peak, largestMagnitude);
    return beyond;
}
} // namespace

// libsndfile writes through these, so a failed write reports the output's own name and
// the system's reason (a full disk, a file-size limit) rather than a generic error.
struct AudioWriterIo
{
    static AudioWriter& self (void* data) { return *static_cast<AudioWriter*> (data); }

    static sf_count_t length (void* data)
    {
        auto& stream = self (data);
        struct stat status
        {};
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
    static sf_count_t tell (void* data) { return (sf_count_t) self (data).position; }
};

std::unique_ptr<AudioWriter> AudioWriter::open (TemporaryFile& file, const OutputFormat& format, double sampleRate,
                                                int64_t expectedFrames, std::string& error)
{
    if (auto rateProblem = checkSampleRate (format, sampleRate))
    {
        error = "cannot write the output '" + file.targetPath().string() + "': " + *rateProblem;
        return nullptr;
    }
    SF_INFO info {};
    info.samplerate = (int) sampleRate;
    info.channels = stereo;
    info.format = libraryFormatOf (format, expectedFrames);
    if (info.format == 0)
    {
        error = "cannot write the output '" + file.targetPath().string() + "': the render is too long for AIFF's 4 GB; write .wav, .caf or .flac";
        return nullptr;
    }

    std::unique_ptr<AudioWriter> writer (new AudioWriter (file, format));
    writer->rate = sampleRate;
    writer->pendingBytes.reserve ((size_t) writeRunBytes);
    static SF_VIRTUAL_IO io { AudioWriterIo::length, AudioWriterIo::seek, AudioWriterIo::read, AudioWriterIo::write, AudioWriterIo::tell };
    writer->out = sf_open_virtual (&io, SFM_WRITE, &info, writer.get());
    if (writer->out == nullptr)
    {
        error = ! writer->ioError.empty() ? writer->ioError
                                          : "cannot write the output '" + file.targetPath().string() + "': " + sf_strerror (nullptr);
        return nullptr;
    }
    sf_command (writer->out, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    writer->interleaved.resize ((size_t) chunkFrames * stereo);
    if (format.depth == SampleDepth::pcm16 || format.depth == SampleDepth::pcm24)
        writer->quantised.resize (writer->interleaved.size());
    return writer;
}

AudioWriter::~AudioWriter()
{
    if (out != nullptr)
        sf_close (out);
}

bool AudioWriter::write (const float* const* channels, int frames, std::string& error)
{
    int done = 0;
    while (done < frames)
    {
        const auto take = std::min (frames - done, chunkFrames - buffered);
        const auto* left = channels[0] + done;
        const auto* right = channels[1] + done;
        auto* to = interleaved.data() + (size_t) buffered * stereo;
        for (int i = 0; i < take; ++i)
        {
            to[(size_t) i * stereo] = left[i];
            to[(size_t) i * stereo + 1] = right[i];
        }
        over += countOverFullScale (left, take, peak) + countOverFullScale (right, take, peak);
        if (! std::isfinite (peak))
        {
            error = describeNonFinite (left, right, take);
            return false;
        }
        if (format.depth == SampleDepth::lossy && peak > lossyPeakLimit)
        {
            refused = true;
            std::array<char, textBytes> peakText {};
            std::snprintf (peakText.data(), peakText.size(), "%+.1f dBFS", 20.0 * std::log10 ((double) peak));
            error = "the render peaks at " + std::string (peakText.data()) + ", past the +40 dBFS that " + describeFormat (format)
                    + " keeps; '" + file.targetPath().string() + "' is not written: use a lower --output or a --float WAV";
            return false;
        }
        framesTaken += take;
        buffered += take;
        done += take;
        if (buffered == chunkFrames && ! flush (error))
            return false;
    }
    return true;
}

bool AudioWriter::flush (std::string& error)
{
    if (buffered == 0)
        return true;
    sf_count_t written = 0;
    if (format.depth == SampleDepth::pcm16 || format.depth == SampleDepth::pcm24)
    {
        // Rounded here, not by libsndfile, whose containers round differently: every
        // container then holds the same samples. 16 bits get triangular dither of one
        // step either way, so that what lies below the last bit stays as noise rather
        // than turning into distortion.
        const auto count = (size_t) buffered * stereo;
        if (format.depth == SampleDepth::pcm24)
            toSteps (interleaved.data(), quantised.data(), count, pcm24Scale, -pcm24Scale, pcm24Max, pcm24Shift);
        else
        {
            for (size_t i = 0; i < count; ++i)
                interleaved[i] += (nextUniform (ditherState) - nextUniform (ditherState)) / pcm16Scale;
            toSteps (interleaved.data(), quantised.data(), count, pcm16Scale, -pcm16Scale, pcm16Max, pcm16Shift);
        }
        written = sf_writef_int (out, quantised.data(), buffered);
    }
    else
    {
        written = sf_writef_float (out, interleaved.data(), buffered);
    }
    if (written != buffered)
    {
        error = ! ioError.empty() ? ioError : "cannot write the output '" + file.targetPath().string() + "': " + sf_strerror (out);
        return false;
    }
    buffered = 0;
    return true;
}

// A NaN or an infinity would play as silence, a click or nothing at all: the module was
// fed something far past full scale, or is at fault.
std::string AudioWriter::describeNonFinite (const float* left, const float* right, int count)
{
    refused = true;
    int at = 0;
    while (at < count && std::isfinite (left[at]) && std::isfinite (right[at]))
        ++at;
    const auto sample = at < count && ! std::isfinite (left[at]) ? left[at] : right[std::min (at, count - 1)];
    const auto frame = framesTaken + at;
    std::array<char, textBytes> time {};
    std::snprintf (time.data(), time.size(), "%.3f s", (double) frame / rate);
    return "the module's output holds " + std::string (std::isnan (sample) ? "a NaN" : "an infinite value") + " at " + time.data() + " (frame "
           + std::to_string (frame) + "), from an input far past full scale or a fault in the module; '" + file.targetPath().string()
           + "' is not written";
}

std::optional<std::string> AudioWriter::clippingWarning (const std::filesystem::path& output) const
{
    if (over == 0 || format.depth == SampleDepth::float32)
        return std::nullopt;
    const auto peakDb = 20.0f * std::log10 (peak);
    std::array<char, textBytes> peakBuffer {};
    std::snprintf (peakBuffer.data(), peakBuffer.size(), "%+.1f dBFS", (double) peakDb);
    const std::string peakText = peakBuffer.data();
    auto samples = std::to_string (over);
    samples += over == 1 ? " sample of '" : " samples of '";
    samples += output.string();
    samples += '\'';
    if (format.depth == SampleDepth::lossy)
        return samples + " went past full scale (peak " + peakText + "), where players will clip them; use a lower --output";
    return samples + " went past full scale and were clipped (peak " + peakText + "); use --float or a lower --output";
}

bool AudioWriter::writeBytes (const char* bytes, int64_t count)
{
    // The descriptor stands at pendingAt while bytes wait; a write elsewhere sends them first.
    if (! pendingBytes.empty() && position != pendingAt + (int64_t) pendingBytes.size() && ! flushBytes())
        return false;
    if (pendingBytes.empty())
        pendingAt = position;
    while (count > 0)
    {
        const auto end = pendingAt + (int64_t) pendingBytes.size();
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

bool AudioWriter::flushBytes()
{
    if (pendingBytes.empty())
        return ioError.empty();
    std::string error;
    const auto written = file.writeAll (pendingBytes.data(), pendingBytes.size(), error);
    pendingAt += (int64_t) pendingBytes.size();
    pendingBytes.clear();
    if (! written && ioError.empty())
        ioError = error;
    return written;
}

bool AudioWriter::finish (std::string& error)
{
    if (! flush (error))
        return false;
    const auto closed = sf_close (out);
    out = nullptr;
    if (closed != 0 || ! flushBytes() || ! ioError.empty())
    {
        error = ! ioError.empty() ? ioError : "cannot write the output '" + file.targetPath().string() + "': could not finish the file";
        return false;
    }
    return true;
}
} // namespace plumora::render

// Every output format through libsndfile, writing through the temporary file's stream so
// that a failure names the output and the system's reason.
#include "AudioWriter.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numeric>
#include <sys/stat.h>

namespace plumora::render
{
namespace
{
constexpr int stereo = 2;
constexpr int64_t sizeLimitBytes = 0xffffffffLL - 1024; // room for the header in a 32-bit size
// Full scale in steps of each depth, and the shift to libsndfile's 32-bit integers.
constexpr float pcm16Scale = 32768.0f;
constexpr float pcm24Scale = 8388608.0f;
constexpr int pcm16Shift = 1 << 16;
constexpr int pcm24Shift = 1 << 8;
// The loudest peak a lossy file keeps, +40 dBFS. Found by writing a sine and reading it
// back: Vorbis loses level above +46 dBFS, Opus decodes to silence above +60.
constexpr float lossyPeakLimit = 100.0f;

// Scales to whole steps and rounds to the nearest, halves away from zero, holding the
// ends of the range. Built from a truncation and an exact remainder rather than
// std::nearbyint, which without SSE4.1 is a call per sample, and in two passes, since GCC
// vectorises each alone but not both in one loop.
void toSteps (float* samples, int* steps, size_t count, float scale, int shift)
{
    const auto highest = scale - 1.0f;
    for (size_t i = 0; i < count; ++i)
    {
        const auto scaled = samples[i] * scale;
        const auto held = scaled < -scale ? -scale : scaled;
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

// How many samples lie past full scale, and the largest magnitude so far (a NaN counts
// above an infinity). On the bits of the magnitudes as signed integers, which order as
// the magnitudes do: those compares and maxima vectorise on any x86-64, float ones not.
// Eight running counts and maxima, so that each vector step does not wait on the last.
int countOverFullScale (const float* samples, size_t count, float& peak)
{
    constexpr int32_t magnitudeBits = 0x7fffffff;
    constexpr int32_t fullScaleBits = 0x3f800000; // 1.0f
    constexpr size_t runs = 8;
    std::array<int, runs> beyond {};
    std::array<int32_t, runs> largest {};
    const auto take = [&] (size_t i, size_t run) {
        int32_t bits = 0;
        std::memcpy (&bits, samples + i, sizeof (bits));
        bits &= magnitudeBits;
        beyond[run] += bits > fullScaleBits ? 1 : 0;
        largest[run] = std::max (largest[run], bits);
    };
    size_t i = 0;
    for (; i + runs <= count; i += runs)
        for (size_t run = 0; run < runs; ++run)
            take (i + run, run);
    for (; i < count; ++i)
        take (i, 0);

    float largestMagnitude = 0.0f;
    const auto largestBits = *std::max_element (largest.begin(), largest.end());
    std::memcpy (&largestMagnitude, &largestBits, sizeof (largestBits));
    peak = std::max (peak, largestMagnitude);
    return std::accumulate (beyond.begin(), beyond.end(), 0);
}

std::string decibels (float magnitude)
{
    std::array<char, 32> text {};
    std::snprintf (text.data(), text.size(), "%+.1f dBFS", 20.0 * std::log10 ((double) magnitude));
    return text.data();
}
} // namespace

std::unique_ptr<AudioWriter> AudioWriter::open (TemporaryFile& file, const OutputFormat& format, double sampleRate,
                                                int64_t expectedFrames, std::string& error)
{
    if (auto rateProblem = checkSampleRate (format, sampleRate))
    {
        error = file.cannotWrite (*rateProblem);
        return nullptr;
    }
    const auto bytesPerSample = format.depth == SampleDepth::pcm16 ? 2 : format.depth == SampleDepth::pcm24 ? 3
                                                                                                            : 4;
    const auto tooBig = expectedFrames * stereo * bytesPerSample > sizeLimitBytes;
    if (tooBig && format.container == Container::aiff)
    {
        error = file.cannotWrite ("the render is too long for AIFF's 4 GB; write .wav, .caf or .flac");
        return nullptr;
    }
    SF_INFO info {};
    info.samplerate = (int) sampleRate;
    info.channels = stereo;
    info.format = libraryFormatOf (format);
    if (tooBig && format.container == Container::wav)
        info.format = (info.format & ~SF_FORMAT_TYPEMASK) | SF_FORMAT_RF64;

    // libsndfile writes through the temporary file's stream; the first failed call's errno
    // is kept, so the message gives the system's reason (a full disk, a file-size limit).
    static constexpr auto stream = [] (void* data) { return static_cast<AudioWriter*> (data)->file.stream(); };
    static constexpr auto failed = [] (void* data, sf_count_t result) {
        auto& writer = *static_cast<AudioWriter*> (data);
        writer.systemError = writer.systemError != 0 ? writer.systemError : errno;
        return result;
    };
    static constexpr auto length = [] (void* data) -> sf_count_t {
        struct stat status
        {};
        return fflush (stream (data)) == 0 && fstat (fileno (stream (data)), &status) == 0 ? status.st_size : failed (data, -1);
    };
    static constexpr auto seek = [] (sf_count_t offset, int whence, void* data) {
        return fseeko (stream (data), offset, whence) == 0 ? ftello (stream (data)) : failed (data, -1);
    };
    static constexpr auto readBytes = [] (void* buffer, sf_count_t count, void* data) { return (sf_count_t) fread (buffer, 1, (size_t) count, stream (data)); };
    static constexpr auto writeBytes = [] (const void* buffer, sf_count_t count, void* data) {
        const auto written = (sf_count_t) fwrite (buffer, 1, (size_t) count, stream (data));
        return written == count ? written : failed (data, written);
    };
    static constexpr auto tell = [] (void* data) -> sf_count_t { return ftello (stream (data)); };
    static SF_VIRTUAL_IO io { length, seek, readBytes, writeBytes, tell };
    std::unique_ptr<AudioWriter> writer (new AudioWriter (file, format));
    writer->rate = sampleRate;
    writer->out = { sf_open_virtual (&io, SFM_WRITE, &info, writer.get()), &sf_close };
    if (writer->out == nullptr)
    {
        error = writer->failure();
        return nullptr;
    }
    return writer;
}

std::string AudioWriter::failure() const
{
    return file.cannotWrite (systemError != 0 ? std::strerror (systemError) : sf_strerror (out.get()));
}

bool AudioWriter::write (const float* const* channels, int frames, std::string& error)
{
    const auto count = (size_t) frames * stereo;
    interleaved.resize (count);
    for (size_t i = 0; i < (size_t) frames; ++i)
    {
        interleaved[i * stereo] = channels[0][i];
        interleaved[i * stereo + 1] = channels[1][i];
    }
    over += countOverFullScale (interleaved.data(), count, peak);
    if (! std::isfinite (peak))
    {
        error = refuseNonFinite (channels, frames);
        return false;
    }
    if (format.depth == SampleDepth::lossy && peak > lossyPeakLimit)
    {
        refused = true;
        error = "the render peaks at " + decibels (peak) + ", past the +40 dBFS that " + describeFormat (format) + " keeps; '"
                + file.targetPath().string() + "' is not written: use a lower --output or a --float WAV";
        return false;
    }
    framesTaken += frames;

    sf_count_t written = 0;
    if (format.depth == SampleDepth::pcm16 || format.depth == SampleDepth::pcm24)
    {
        // Rounded here, not by libsndfile, whose containers round differently: every
        // container then holds the same samples. 16 bits get triangular dither of one
        // step either way, so that what lies below the last bit stays as noise rather
        // than turning into distortion.
        steps.resize (count);
        if (format.depth == SampleDepth::pcm24)
            toSteps (interleaved.data(), steps.data(), count, pcm24Scale, pcm24Shift);
        else
        {
            for (auto& sample : interleaved)
                sample += (nextUniform (ditherState) - nextUniform (ditherState)) / pcm16Scale;
            toSteps (interleaved.data(), steps.data(), count, pcm16Scale, pcm16Shift);
        }
        written = sf_writef_int (out.get(), steps.data(), frames);
    }
    else
    {
        written = sf_writef_float (out.get(), interleaved.data(), frames);
    }
    if (written != frames)
        error = failure();
    return written == frames;
}

// A NaN or an infinity would play as silence, a click or nothing at all: the module was
// fed something far past full scale, or is at fault.
std::string AudioWriter::refuseNonFinite (const float* const* channels, int frames)
{
    refused = true;
    int at = 0;
    while (at + 1 < frames && std::isfinite (channels[0][at]) && std::isfinite (channels[1][at]))
        ++at;
    const auto sample = std::isfinite (channels[0][at]) ? channels[1][at] : channels[0][at];
    const auto frame = framesTaken + at;
    std::array<char, 32> time {};
    std::snprintf (time.data(), time.size(), "%.3f s", (double) frame / rate);
    return "the module's output holds " + std::string (std::isnan (sample) ? "a NaN" : "an infinite value") + " at " + time.data() + " (frame "
           + std::to_string (frame) + "), from an input far past full scale or a fault in the module; '" + file.targetPath().string()
           + "' is not written";
}

std::optional<std::string> AudioWriter::clippingWarning (const std::filesystem::path& output) const
{
    if (over == 0 || format.depth == SampleDepth::float32)
        return std::nullopt;
    const auto samples = std::to_string (over) + (over == 1 ? " sample of '" : " samples of '") + output.string() + "' went past full scale";
    if (format.depth == SampleDepth::lossy)
        return samples + " (peak " + decibels (peak) + "), where players will clip them; use a lower --output";
    return samples + " and were clipped (peak " + decibels (peak) + "); use --float or a lower --output";
}

bool AudioWriter::finish (std::string& error)
{
    // The header is written as libsndfile closes; the stream then sends what it holds.
    const auto closed = sf_close (out.release()) == 0 && fflush (file.stream()) == 0;
    if (! closed && systemError == 0)
        systemError = errno != 0 ? errno : EIO;
    if (systemError != 0)
        error = file.cannotWrite (std::strerror (systemError));
    return systemError == 0;
}
} // namespace plumora::render

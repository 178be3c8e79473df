// Reading inputs through libsndfile, a chunk at a time, refusing what is damaged with one
// line that says why.
#include "InputReader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <mpg123.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

// libsndfile gives no way to quieten its MP3 decoder, which prints its notes about
// damaged frames straight onto stderr, around and before our own line saying what is
// wrong. libsndfile makes each decoder through mpg123_new: this definition comes first,
// makes it through the library's own, and sets it quiet.
extern "C" mpg123_handle* mpg123_new (const char* decoder, int* error)
{
    using Make = mpg123_handle* (*) (const char*, int*);
    static const auto make = reinterpret_cast<Make> (dlsym (RTLD_NEXT, "mpg123_new"));
    auto* handle = make != nullptr ? make (decoder, error) : nullptr;
    if (handle != nullptr)
        mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    else if (make == nullptr && error != nullptr)
        *error = MPG123_ERR;
    return handle;
}

namespace plumora::render
{
namespace
{
constexpr int minSampleRate = 8000;
constexpr int maxSampleRate = 768000;
constexpr int chunkFrames = 8192;

std::string lowerCase (std::string text)
{
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char can give for non-ASCII bytes in a file name.
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return text;
}

std::string seconds (int64_t frame, double rate)
{
    std::array<char, 32> text {};
    std::snprintf (text.data(), text.size(), "%.3f s", (double) frame / rate);
    return text.data();
}

bool isMpeg (int format)
{
    return (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
}

// libsndfile reads a WAV or AIFF whose audio chunk was cut short as far as it goes; the
// chunk's size as its header gives it says how much is missing. A size of 0 or all ones
// is how streaming writers say "unknown" and is not a cut.
std::optional<std::string> cutShort (SNDFILE* file, const SF_INFO& info)
{
    constexpr uint32_t unknownLength = 0xffffffffU;
    constexpr uint32_t aiffSoundHeader = 8; // SSND's offset and block size come first
    // Bytes per sample by subtype number (PCM_S8, 16, 24, 32, U8, FLOAT, DOUBLE), 1 for the
    // two laws; 0 where it varies.
    constexpr std::array<int, 8> pcmBytes { 0, 1, 2, 3, 4, 1, 4, 8 };
    const auto subtype = info.format & SF_FORMAT_SUBMASK;
    auto sampleBytes = subtype == SF_FORMAT_ULAW || subtype == SF_FORMAT_ALAW ? 1 : 0;
    if (subtype < (int) pcmBytes.size())
        sampleBytes = pcmBytes[(size_t) subtype];
    const auto major = info.format & SF_FORMAT_TYPEMASK;
    const auto aiff = major == SF_FORMAT_AIFF;
    if ((major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && ! aiff) || sampleBytes == 0)
        return std::nullopt;

    SF_CHUNK_INFO wanted {};
    std::strcpy (wanted.id, aiff ? "SSND" : "data");
    wanted.id_size = 4;
    SF_CHUNK_INFO chunk {};
    auto* found = sf_get_chunk_iterator (file, &wanted);
    if (found == nullptr || sf_get_chunk_size (found, &chunk) != SF_ERR_NO_ERROR || chunk.datalen == 0
        || chunk.datalen == unknownLength || (aiff && chunk.datalen < aiffSoundHeader))
        return std::nullopt;
    const auto frameBytes = (int64_t) sampleBytes * info.channels;
    const auto promised = (int64_t) chunk.datalen - (aiff ? aiffSoundHeader : 0);
    const auto held = (int64_t) info.frames * frameBytes;
    if (held + frameBytes > promised)
        return std::nullopt;
    return "it is cut short: its header promises " + std::to_string (promised) + " bytes of audio, the file holds " + std::to_string (held);
}

// Whether any of the samples is a NaN or an infinity: all exponent bits set. Tested on
// the bits, so the loop vectorises.
bool anyNonFinite (const float* samples, size_t count)
{
    constexpr uint32_t exponentBits = 0x7f800000U;
    uint32_t found = 0;
    for (size_t i = 0; i < count; ++i)
    {
        uint32_t bits = 0;
        std::memcpy (&bits, samples + i, sizeof (bits));
        found |= (uint32_t) ((bits & exponentBits) == exponentBits);
    }
    return found != 0;
}
} // namespace

const std::vector<ReadableFormat>& readableFormats()
{
    // Endings the library's table leaves out but its formats use.
    constexpr std::array<std::pair<int, const char*>, 6> extraEndings { {
        { SF_FORMAT_AIFF, "aif" },
        { SF_FORMAT_OGG, "ogg" },
        { SF_FORMAT_OGG, "opus" },
        { SF_FORMAT_MPEG, "mp3" },
        { SF_FORMAT_MPEG, "mp2" },
        { SF_FORMAT_MPEG, "mp1" },
    } };
    static const auto formats = [&] {
        std::vector<ReadableFormat> list;
        int count = 0;
        sf_command (nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof (count));
        for (int i = 0; i < count; ++i)
        {
            SF_FORMAT_INFO info {};
            info.format = i;
            // Header-less audio cannot be opened without being told its layout.
            if (sf_command (nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof (info)) != 0 || (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW)
                continue;
            ReadableFormat format { info.name, { lowerCase (info.extension) } };
            for (const auto& [major, extension] : extraEndings)
                if (info.format == major && format.extensions.front() != extension)
                    format.extensions.emplace_back (extension);
            list.push_back (std::move (format));
        }
        return list;
    }();
    return formats;
}

bool hasAudioFileName (const std::filesystem::path& path)
{
    const auto extension = lowerCase (path.extension().string());
    return std::any_of (readableFormats().begin(), readableFormats().end(), [&] (const auto& format) {
        return std::any_of (format.extensions.begin(), format.extensions.end(), [&] (const auto& known) { return extension == "." + known; });
    });
}

std::string InputFile::cannotRead (const std::string& reason) const
{
    return "cannot read the input '" + path.string() + "': " + reason;
}

std::unique_ptr<InputFile> InputFile::open (const std::filesystem::path& path, std::string& error)
{
    std::unique_ptr<InputFile> input (new InputFile());
    input->path = path;
    // Opened here and handed over: libsndfile takes paths only up to 1 KiB, the system 4.
    const int descriptor = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status
    {};
    if (descriptor < 0 || fstat (descriptor, &status) != 0 || S_ISDIR (status.st_mode) || (S_ISREG (status.st_mode) && status.st_size == 0))
    {
        std::string reason = errno == ENOENT ? "no such file" : std::strerror (errno);
        if (descriptor >= 0)
        {
            reason = S_ISDIR (status.st_mode) ? "it is a folder" : "the file is empty";
            close (descriptor);
        }
        error = input->cannotRead (reason);
        return nullptr;
    }
    SF_INFO info {};
    input->file = { sf_open_fd (descriptor, SFM_READ, &info, SF_TRUE), &sf_close }; // which closes it on failure
    const auto shown = "the input '" + path.string() + "'";
    if (input->file == nullptr)
        error = input->cannotRead ("it is not audio that can be read (not in a format this libsndfile reads, or damaged)");
    else if (info.channels < 1 || info.channels > 2)
        error = shown + " has " + std::to_string (info.channels) + " channels: the renderer takes mono or stereo";
    else if (info.samplerate < minSampleRate || info.samplerate > maxSampleRate)
        error = shown + " has an unsupported sample rate of " + std::to_string (info.samplerate) + " Hz";
    else if (info.frames <= 0 || info.frames == std::numeric_limits<sf_count_t>::max())
        error = shown + " holds no audio";
    else if (const auto cut = cutShort (input->file.get(), info))
        error = input->cannotRead (*cut);
    else
    {
        input->channels = info.channels;
        input->format = info.format;
        input->frames = info.frames;
        input->rate = info.samplerate;
        // Read again only where that gives the same samples. libsndfile's decoders say
        // they can seek even in a pipe, and its MPEG decoder lands near the frame asked
        // for, not on it (measured: after a seek, thousands of frames differ).
        input->seekable = info.seekable != 0 && S_ISREG (status.st_mode) && ! isMpeg (info.format);
        input->interleaved.resize ((size_t) chunkFrames * (size_t) info.channels);
        return input;
    }
    return nullptr;
}

// Refused rather than repaired: such a sample means whatever wrote the file failed, and
// any repair would be a guess that hides it. Named by its time, so it can be found.
std::string InputFile::describeNonFinite (size_t samples) const
{
    const auto at = (size_t) (std::find_if (interleaved.begin(), interleaved.begin() + (ptrdiff_t) samples, [] (float x) { return ! std::isfinite (x); }) - interleaved.begin());
    const auto frame = done + (int64_t) (at / (size_t) channels);
    const auto sample = interleaved[at];
    // A double past a float's range reads as an infinity; the file itself then is whole.
    std::vector<double> original ((size_t) channels);
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE && std::isinf (sample) && seekable && sf_seek (file.get(), frame, SEEK_SET) == frame
        && sf_readf_double (file.get(), original.data(), 1) == 1 && std::isfinite (original[at % (size_t) channels]))
    {
        std::array<char, 32> value {};
        std::snprintf (value.data(), value.size(), "%.3g", original[at % (size_t) channels]);
        return cannotRead ("it holds a sample too large for a float (" + std::string (value.data()) + ") at " + seconds (frame, rate) + " (frame " + std::to_string (frame) + "); scale it down");
    }
    return cannotRead ("it is damaged: it holds " + std::string (std::isnan (sample) ? "a NaN" : "an infinite value") + " instead of a sample at "
                       + seconds (frame, rate) + " (frame " + std::to_string (frame) + ")");
}

bool InputFile::seek (int64_t frame, std::string& error)
{
    if (! seekable || frame < 0 || frame > frames || sf_seek (file.get(), frame, SEEK_SET) != frame)
    {
        error = "cannot read the input '" + path.string() + "' again from frame " + std::to_string (frame)
                + (seekable ? "" : ": it is not a file that can be read twice, such as a pipe");
        return false;
    }
    done = frame;
    buffered = used = 0;
    return true;
}

bool InputFile::read (float* const* out, int wanted, std::string& error)
{
    for (int written = 0; written < wanted;)
    {
        if (used == buffered)
        {
            const auto got = done < frames ? sf_readf_float (file.get(), interleaved.data(), std::min<int64_t> (chunkFrames, frames - done)) : 0;
            if (got <= 0)
            {
                // An MP3's length is only estimated from its header.
                std::string reason = sf_strerror (file.get());
                reason = sf_error (file.get()) == SF_ERR_NO_ERROR ? "" : ": " + reason.substr (0, reason.find_last_not_of (".\n") + 1);
                error = cannotRead (isMpeg (format) ? "its MPEG audio stops being decodable at " + seconds (done, rate) + " (damaged or cut short)"
                                                    : "it ends after " + std::to_string (done) + " of " + std::to_string (frames) + " frames (damaged or cut short" + reason + ")");
                return false;
            }
            const auto subtype = format & SF_FORMAT_SUBMASK;
            if ((subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE) && anyNonFinite (interleaved.data(), (size_t) got * (size_t) channels))
            {
                error = describeNonFinite ((size_t) got * (size_t) channels);
                return false;
            }
            done += got;
            buffered = (int) got;
            used = 0;
        }
        const auto take = std::min (wanted - written, buffered - used);
        const auto* from = interleaved.data() + (size_t) used * (size_t) channels;
        if (channels == 1)
            std::copy (from, from + take, out[0] + written);
        else
            // Both channels in one pass, with the stride known, so the loop vectorises.
            for (int i = 0; i < take; ++i)
            {
                out[0][written + i] = from[(size_t) i * 2];
                out[1][written + i] = from[(size_t) i * 2 + 1];
            }
        used += take;
        written += take;
    }
    return true;
}
} // namespace plumora::render

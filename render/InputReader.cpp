// Reading inputs through libsndfile, a chunk at a time, refusing what is damaged with one
// line that says why.
#include "InputReader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <mpg123.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cerrno>
#include <cstdint>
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
    if (make == nullptr)
    {
        if (error != nullptr)
            *error = MPG123_ERR;
        return nullptr;
    }
    auto* handle = make (decoder, error);
    if (handle != nullptr)
        mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    return handle;
}

namespace plumora::render
{
namespace
{
constexpr double minSampleRate = 8000.0;
constexpr double maxSampleRate = 768000.0;
constexpr int chunkFrames = 8192;
constexpr int maxChannels = 2;
constexpr size_t libraryPathLimit = 1024;

std::string withoutFinalStop (std::string text)
{
    while (! text.empty() && (text.back() == '.' || text.back() == '\n'))
        text.pop_back();
    return text;
}

std::string lowerCase (std::string text)
{
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return text;
}

// Endings the library's table leaves out but its formats use.
struct ExtraEnding
{
    int majorFormat;
    const char* extension;
};
constexpr std::array extraEndings {
    ExtraEnding { SF_FORMAT_AIFF, "aif" },
    ExtraEnding { SF_FORMAT_OGG, "ogg" },
    ExtraEnding { SF_FORMAT_OGG, "opus" },
    ExtraEnding { SF_FORMAT_MPEG, "mp3" },
    ExtraEnding { SF_FORMAT_MPEG, "mp2" },
    ExtraEnding { SF_FORMAT_MPEG, "mp1" },
};
// The bytes one sample takes where that is fixed, else 0.
int bytesPerSample (int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return 1;
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4;
        case SF_FORMAT_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

// libsndfile reads a WAV or AIFF whose audio chunk was cut short as far as it goes; the
// chunk's size as its header gives it says how much is missing. A size of 0 or all ones
// is how streaming writers say "unknown" and is not a cut.
std::optional<std::string> cutShort (SNDFILE* file, const SF_INFO& info)
{
    constexpr uint32_t unknownLength = 0xffffffffU;
    constexpr uint32_t aiffSoundHeader = 8; // SSND's offset and block size come first
    const auto major = info.format & SF_FORMAT_TYPEMASK;
    const auto aiff = major == SF_FORMAT_AIFF;
    const auto frameBytes = (int64_t) bytesPerSample (info.format) * info.channels;
    if ((major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && ! aiff) || frameBytes == 0)
        return std::nullopt;

    SF_CHUNK_INFO wanted {};
    std::strcpy (wanted.id, aiff ? "SSND" : "data");
    wanted.id_size = 4;
    SF_CHUNK_INFO chunk {};
    auto* found = sf_get_chunk_iterator (file, &wanted);
    if (found == nullptr || sf_get_chunk_size (found, &chunk) != SF_ERR_NO_ERROR || chunk.datalen == 0
        || chunk.datalen == unknownLength || (aiff && chunk.datalen < aiffSoundHeader))
        return std::nullopt;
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

std::string seconds (int64_t frame, double rate)
{
    constexpr size_t textBytes = 32;
    std::array<char, textBytes> text {};
    std::snprintf (text.data(), text.size(), "%.3f s", (double) frame / rate);
    return text.data();
}
} // namespace

const std::vector<ReadableFormat>& readableFormats()
{
    static const auto formats = [] {
        std::vector<ReadableFormat> list;
        int count = 0;
        sf_command (nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof (count));
        for (int i = 0; i < count; ++i)
        {
            SF_FORMAT_INFO info {};
            info.format = i;
            // Header-less audio cannot be opened without being told its layout.
            if (sf_command (nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof (info)) != 0 || info.name == nullptr
                || (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW)
                continue;
            ReadableFormat format { info.name, {} };
            if (info.extension != nullptr)
                format.extensions.push_back (lowerCase (info.extension));
            for (const auto& extra : extraEndings)
                if ((info.format & SF_FORMAT_TYPEMASK) == extra.majorFormat
                    && std::find (format.extensions.begin(), format.extensions.end(), extra.extension) == format.extensions.end())
                    format.extensions.emplace_back (extra.extension);
            list.push_back (std::move (format));
        }
        return list;
    }();
    return formats;
}

bool hasAudioFileName (const std::filesystem::path& path)
{
    auto extension = lowerCase (path.extension().string());
    if (extension.empty())
        return false;
    extension.erase (0, 1);
    for (const auto& format : readableFormats())
        if (std::find (format.extensions.begin(), format.extensions.end(), extension) != format.extensions.end())
            return true;
    return false;
}

std::unique_ptr<InputFile> InputFile::open (const std::filesystem::path& path, std::string& error)
{
    const auto shown = "the input '" + path.string() + "'";
    std::error_code fsError;
    if (! std::filesystem::exists (path, fsError))
    {
        // A name too long for the system is not a missing file.
        error = "cannot read " + shown + ": " + (fsError ? fsError.message() : std::string ("no such file"));
        return nullptr;
    }
    if (std::filesystem::is_directory (path, fsError))
    {
        error = "cannot read " + shown + ": it is a folder";
        return nullptr;
    }
    if (std::filesystem::is_regular_file (path, fsError) && std::filesystem::file_size (path, fsError) == 0)
    {
        error = "cannot read " + shown + ": the file is empty";
        return nullptr;
    }

    // libsndfile takes paths up to its own buffer, 1 KiB, though the system takes four;
    // a longer one is opened here and handed over. The name is given where it fits, since
    // its ending helps libsndfile know an MP3 that starts without a tag.
    SF_INFO info {};
    SNDFILE* opened = nullptr;
    if (path.native().size() < libraryPathLimit)
        opened = sf_open (path.c_str(), SFM_READ, &info);
    else if (const int descriptor = ::open (path.c_str(), O_RDONLY | O_CLOEXEC); descriptor >= 0)
    {
        opened = sf_open_fd (descriptor, SFM_READ, &info, SF_TRUE);
        if (opened == nullptr)
            close (descriptor);
    }
    else
    {
        error = "cannot read " + shown + ": " + std::strerror (errno);
        return nullptr;
    }
    if (opened == nullptr)
    {
        // The file is there and regular, whatever libsndfile's text says (for an MP3 it
        // claims the file does not exist).
        error = "cannot read " + shown + ": it is not audio that can be read (not in a format this libsndfile reads, or damaged)";
        return nullptr;
    }
    std::unique_ptr<InputFile> input (new InputFile());
    input->file = opened;
    input->path = path;

    if (info.channels < 1 || info.channels > maxChannels)
    {
        error = shown + " has " + std::to_string (info.channels) + " channels: the renderer takes mono or stereo";
        return nullptr;
    }
    if (info.samplerate < minSampleRate || info.samplerate > maxSampleRate)
    {
        error = shown + " has an unsupported sample rate of " + std::to_string (info.samplerate) + " Hz";
        return nullptr;
    }
    if (info.frames <= 0 || info.frames == std::numeric_limits<sf_count_t>::max())
    {
        error = shown + " holds no audio";
        return nullptr;
    }
    if (const auto cut = cutShort (opened, info))
    {
        error = "cannot read " + shown + ": " + *cut;
        return nullptr;
    }

    input->channels = info.channels;
    input->frames = info.frames;
    input->rate = info.samplerate;
    // Read again only where that gives the same samples. libsndfile's decoders say they
    // can seek even in a pipe, and its MPEG decoder lands near the frame asked for, not on
    // it (measured: after a seek, thousands of frames differ from a straight read).
    input->seekable = info.seekable != 0 && std::filesystem::is_regular_file (path, fsError)
                      && (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG;
    input->mpeg = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
    const auto subtype = info.format & SF_FORMAT_SUBMASK;
    input->mayHoldNonFinite = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    input->holdsDoubles = subtype == SF_FORMAT_DOUBLE;
    input->interleaved.resize ((size_t) chunkFrames * (size_t) info.channels);
    return input;
}

// Refused rather than repaired: such a sample means whatever wrote the file failed, and
// any repair would be a guess that hides it. Named by its time, so it can be found.
std::string InputFile::describeNonFinite (size_t framesRead) const
{
    const auto count = framesRead * (size_t) channels;
    size_t at = 0;
    while (at < count && std::isfinite (interleaved[at]))
        ++at;
    const auto frame = done + (int64_t) (at / (size_t) channels);
    const auto sample = interleaved[std::min (at, count - 1)];
    // A double past a float's range reads as an infinity; the file itself then is whole.
    std::vector<double> original ((size_t) channels);
    if (holdsDoubles && std::isinf (sample) && seekable && sf_seek (file, frame, SEEK_SET) == frame
        && sf_readf_double (file, original.data(), 1) == 1 && std::isfinite (original[at % (size_t) channels]))
    {
        std::array<char, 32> value {};
        std::snprintf (value.data(), value.size(), "%.3g", original[at % (size_t) channels]);
        return "cannot read the input '" + path.string() + "': it holds a sample too large for a float (" + value.data() + ") at "
               + seconds (frame, rate) + " (frame " + std::to_string (frame) + "); scale it down";
    }
    return "cannot read the input '" + path.string() + "': it is damaged: it holds " + (std::isnan (sample) ? "a NaN" : "an infinite value")
           + " instead of a sample at " + seconds (frame, rate) + " (frame " + std::to_string (frame) + ")";
}

InputFile::~InputFile()
{
    if (file != nullptr)
        sf_close (file);
}

bool InputFile::seek (int64_t frame, std::string& error)
{
    if (! seekable || frame < 0 || frame > frames || sf_seek (file, frame, SEEK_SET) != frame)
    {
        error = "cannot read the input '" + path.string() + "' again from frame " + std::to_string (frame)
                + (seekable ? "" : ": it is not a file that can be read twice, such as a pipe");
        return false;
    }
    done = frame;
    buffered = 0;
    used = 0;
    return true;
}

bool InputFile::read (float* const* out, int wanted, std::string& error)
{
    int written = 0;
    while (written < wanted)
    {
        if (used == buffered)
        {
            const auto want = std::min<int64_t> (chunkFrames, frames - done);
            const auto got = want > 0 ? sf_readf_float (file, interleaved.data(), want) : 0;
            if (got <= 0)
            {
                // An MP3's length is only estimated from its header; libsndfile's reason
                // is a generic one.
                const auto reason = withoutFinalStop (sf_strerror (file));
                error = "cannot read the input '" + path.string() + "': "
                        + (mpeg ? "its MPEG audio stops being decodable at " + seconds (done, rate) + " (damaged or cut short)"
                                : "it ends after " + std::to_string (done) + " of " + std::to_string (frames) + " frames (damaged or cut short"
                                      + (reason == "No Error" ? "" : ": " + reason) + ")");
                return false;
            }
            if (mayHoldNonFinite && anyNonFinite (interleaved.data(), (size_t) got * (size_t) channels))
            {
                error = describeNonFinite ((size_t) got);
                return false;
            }
            done += got;
            buffered = (int) got;
            used = 0;
        }
        const auto take = std::min (wanted - written, buffered - used);
        const auto* from = interleaved.data() + (size_t) used * (size_t) channels;
        if (channels == 1)
        {
            std::copy (from, from + take, out[0] + written);
        }
        else
        {
            // Both channels in one pass, with the stride known, so the loop vectorises.
            auto* left = out[0] + written;
            auto* right = out[1] + written;
            for (int i = 0; i < take; ++i)
            {
                left[i] = from[(size_t) i * maxChannels];
                right[i] = from[(size_t) i * maxChannels + 1];
            }
        }
        used += take;
        written += take;
    }
    return true;
}
} // namespace plumora::render

/*
 * Reads audio files through libsndfile and hands them out as separate float channels, in blocks of
 * the caller's size. open() turns away files the rest could not handle, so read() and seek() can
 * rely on one or two channels and a known length. read() refills an interleaved buffer and splits
 * it from there, so the count of frames taken from the library can run ahead of those handed out,
 * and seek() has to drop what is buffered. The library's format table is gathered once, for
 * matching file names.
 */
#include "InputReader.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <limits>
#include <optional>
#include <sstream>

namespace plumora::render
{
namespace
{
constexpr double minSampleRate = 8000.0;
constexpr double maxSampleRate = 768000.0;
constexpr int chunkFrames = 8192;
constexpr int maxChannels = 2;

// Lets the text be carried on inside a longer message; a loop, because it may end in both a stop
// and a line break.
std::string withoutFinalStop (std::string text)
{
    while (! text.empty() && (text.back() == '.' || text.back() == '\n'))
        text.pop_back();
    return text;
}

std::string lowerCase (std::string text)
{
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char can give for non-ASCII bytes in a file name.
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return text;
}

std::string formatNameOf (int format)
{
    SF_FORMAT_INFO info {};
    info.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command (nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof (info)) == 0 && info.name != nullptr)
        return info.name;
    return "unknown";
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
// libsndfile reads a WAV or AIFF whose audio chunk was cut short as far as it goes and
// notes in its log that the chunk "should be" shorter than its header says. A length of
// 0 or all ones is how streaming writers say "unknown" and is not a cut.
std::optional<std::string> cutShort (SNDFILE* file)
{
    constexpr size_t logBytes = 16384;
    constexpr unsigned long long unknownLength = 0xffffffffULL;
    std::vector<char> log (logBytes, '\0');
    sf_command (file, SFC_GET_LOG_INFO, log.data(), (int) log.size());
    std::istringstream lines (std::string (log.data()));
    for (std::string line; std::getline (lines, line);)
    {
        // Both names are four characters long, which is why the scan below starts at the fifth.
        if (line.rfind ("data", 0) != 0 && line.rfind ("SSND", 0) != 0)
            continue;
        unsigned long long promised = 0, held = 0;
        // Both numbers must be found: "data : 1000 (should be 600)" gives promised 1000 and held
        // 600, a cut, while a line without the bracket yields one number and is passed over.
        if (std::sscanf (line.c_str() + 4, " : %llu (should be %llu)", &promised, &held) == 2 && held < promised
            && promised != 0 && promised != unknownLength)
            return "it is cut short: its header promises " + std::to_string (promised) + " bytes of audio, the file holds "
                   + std::to_string (held);
    }
    return std::nullopt;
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
            // On the way in `format` is an index into the library's list; the call replaces it
            // with the format's own code, which the tests below mask.
            info.format = i;
            // Header-less audio cannot be opened without being told its layout.
            if (sf_command (nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof (info)) != 0 || info.name == nullptr
                || (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW)
                continue;
            ReadableFormat format { info.name, {} };
            if (info.extension != nullptr)
                format.extensions.push_back (lowerCase (info.extension));
            // Adds an ending only if the library did not name it already: where it gives "aiff",
            // the AIFF entry becomes "aiff", "aif".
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

// Goes by the name alone and opens nothing: "Take.WAV" is cut to "wav" and looked up in the lists.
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
        error = "cannot read " + shown + ": no such file";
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

    SF_INFO info {};
    SNDFILE* opened = sf_open (path.c_str(), SFM_READ, &info);
    if (opened == nullptr)
    {
        error = "cannot read " + shown + ": " + withoutFinalStop (sf_strerror (nullptr)) + " (not audio in a format this libsndfile reads, or damaged)";
        return nullptr;
    }
    // The constructor is private, out of make_unique's reach. Once `file` is set, the returns
    // below close the handle through the destructor.
    std::unique_ptr<InputFile> input (new InputFile());
    input->file = opened;
    input->path = path;

    // read() has one path for mono and one for exactly two channels, so raising maxChannels alone
    // would break it.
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
    // read() takes frames - done as what is left, so `frames` must be a real length, neither zero
    // nor the largest value the type holds.
    if (info.frames <= 0 || info.frames == std::numeric_limits<sf_count_t>::max())
    {
        error = shown + " holds no audio";
        return nullptr;
    }
    if (const auto cut = cutShort (opened))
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
    input->format = formatNameOf (info.format);
    input->interleaved.resize ((size_t) chunkFrames * (size_t) info.channels);
    return input;
}

InputFile::~InputFile()
{
    if (file != nullptr)
        sf_close (file);
}

bool InputFile::seek (int64_t frame, std::string& error)
{
    // A frame equal to `frames` is allowed and stands just past the last one.
    if (! seekable || frame < 0 || frame > frames || sf_seek (file, frame, SEEK_SET) != frame)
    {
        error = "cannot read the input '" + path.string() + "' again from frame " + std::to_string (frame)
                + (seekable ? "" : ": it is not a file that can be read twice, such as a pipe");
        return false;
    }
    done = frame;
    // Up to 8191 frames from the old place may still wait here; equal counts make the next read()
    // refill from the new one.
    buffered = 0;
    used = 0;
    return true;
}

// Fills all `wanted` frames or fails, possibly after writing some of them. Asking for 10000 with
// an empty buffer and full chunks to come copies 8192, refills, copies 1808 and leaves 6384 for
// the next call.
bool InputFile::read (float* const* out, int wanted, std::string& error)
{
    int written = 0;
    while (written < wanted)
    {
        if (used == buffered)
        {
            // At the declared end this is 0, so asking for more frames than are left takes the
            // failure path without calling the library.
            const auto want = std::min<int64_t> (chunkFrames, frames - done);
            const auto got = want > 0 ? sf_readf_float (file, interleaved.data(), want) : 0;
            if (got <= 0)
            {
                // Without its stop the library's text for no error is "No Error", which the
                // message leaves out.
                const auto reason = withoutFinalStop (sf_strerror (file));
                error = "cannot read the input '" + path.string() + "': it ends after " + std::to_string (done) + " of "
                        + std::to_string (frames) + " frames (damaged or cut short" + (reason == "No Error" ? "" : ": " + reason) + ")";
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

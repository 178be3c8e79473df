#include "InputReader.h"

#include <sndfile.h>

#include <array>
#include <limits>
#include <memory>

namespace plumora::render
{
namespace
{
constexpr double minSampleRate = 8000.0;
constexpr double maxSampleRate = 768000.0;
constexpr sf_count_t chunkFrames = 16384;
constexpr int maxChannels = 2;

struct SndfileCloser
{
    void operator() (SNDFILE* file) const { sf_close (file); }
};

std::string withoutFinalStop (std::string text)
{
    while (! text.empty() && (text.back() == '.' || text.back() == '\n'))
        text.pop_back();
    return text;
}

std::optional<std::string> takenFormatName (int format)
{
    switch (format & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64:
            return "WAV";
        case SF_FORMAT_AIFF:
            return "AIFF";
        case SF_FORMAT_FLAC:
            return "FLAC";
        default:
            return std::nullopt;
    }
}

std::string formatNameOf (int format)
{
    SF_FORMAT_INFO info {};
    info.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command (nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof (info)) == 0 && info.name != nullptr)
        return info.name;
    return "unknown";
}
} // namespace

std::optional<InputAudio> readInput (const std::filesystem::path& path, std::string& error)
{
    const auto shown = "the input '" + path.string() + "'";
    std::error_code fsError;
    if (! std::filesystem::exists (path, fsError))
    {
        error = "cannot read " + shown + ": no such file";
        return std::nullopt;
    }
    if (std::filesystem::is_directory (path, fsError))
    {
        error = "cannot read " + shown + ": it is a folder";
        return std::nullopt;
    }

    SF_INFO info {};
    std::unique_ptr<SNDFILE, SndfileCloser> file (sf_open (path.c_str(), SFM_READ, &info));
    if (file == nullptr)
    {
        error = "cannot read " + shown + ": " + withoutFinalStop (sf_strerror (nullptr));
        return std::nullopt;
    }

    const auto formatName = takenFormatName (info.format);
    if (! formatName.has_value())
    {
        error = "unsupported input format (" + formatNameOf (info.format) + ") in " + shown + ": the renderer reads WAV, AIFF and FLAC";
        return std::nullopt;
    }
    if (info.channels < 1 || info.channels > maxChannels)
    {
        error = shown + " has " + std::to_string (info.channels) + " channels: the renderer takes mono or stereo";
        return std::nullopt;
    }
    if (info.samplerate < minSampleRate || info.samplerate > maxSampleRate)
    {
        error = shown + " has an unsupported sample rate of " + std::to_string (info.samplerate) + " Hz";
        return std::nullopt;
    }
    if (info.frames <= 0)
    {
        error = shown + " holds no audio";
        return std::nullopt;
    }
    // Room for the latency and the tail after it in an int-indexed buffer.
    if (info.frames > std::numeric_limits<int>::max() / 2)
    {
        error = shown + " is too long to render in one go";
        return std::nullopt;
    }

    InputAudio input;
    input.sampleRate = info.samplerate;
    input.formatName = *formatName;
    input.audio.setSize (info.channels, (int) info.frames);

    std::vector<float> interleaved ((size_t) (chunkFrames * info.channels));
    sf_count_t done = 0;
    while (done < info.frames)
    {
        const auto got = sf_readf_float (file.get(), interleaved.data(), std::min (chunkFrames, info.frames - done));
        if (got <= 0)
            break;
        for (int ch = 0; ch < info.channels; ++ch)
        {
            auto* out = input.audio.getWritePointer (ch, (int) done);
            for (sf_count_t i = 0; i < got; ++i)
                out[i] = interleaved[(size_t) (i * info.channels + ch)];
        }
        done += got;
    }

    if (done != info.frames)
    {
        error = "cannot read " + shown + ": it ends after " + std::to_string (done) + " of " + std::to_string (info.frames)
                + " frames (" + withoutFinalStop (sf_strerror (file.get())) + ")";
        return std::nullopt;
    }
    return input;
}
} // namespace plumora::render

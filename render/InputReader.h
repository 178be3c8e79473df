#pragma once

// Inputs, read through libsndfile, and the formats it reads.
#include "Renderer.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct sf_private_tag;

namespace plumora::render
{
// An audio file read a block at a time with libsndfile: any format the library reads. A
// file cut short, or holding NaN or infinite samples, is refused as damaged.
class InputFile final : public AudioSource
{
public:
    // Opens and checks the file (channels, rate, length), or says in `error` why it cannot.
    static std::unique_ptr<InputFile> open (const std::filesystem::path& path, std::string& error);

    int numChannels() const override { return channels; }
    int64_t numFrames() const override { return frames; }
    bool read (float* const* channels, int frames, std::string& error) override;
    bool canSeek() const override { return seekable; }
    bool seek (int64_t frame, std::string& error) override;

    double sampleRate() const { return rate; }

private:
    InputFile() = default;
    std::string cannotRead (const std::string& reason) const; // "cannot read the input 'NAME': reason"
    std::string describeNonFinite (size_t samples) const;     // of the chunk just read

    std::unique_ptr<sf_private_tag, int (*) (sf_private_tag*)> file { nullptr, nullptr };
    std::filesystem::path path;
    int channels = 0, format = 0; // libsndfile's format word
    int64_t frames = 0, done = 0;
    double rate = 0.0;
    bool seekable = false;
    std::vector<float> interleaved;
    int buffered = 0, used = 0; // frames in `interleaved`, and those handed out
};

// The input formats the libsndfile at hand reads, asked at run time, with their usual
// file name endings: "WAV (Microsoft) .wav".
struct ReadableFormat
{
    std::string name;
    std::vector<std::string> extensions; // lower case, without the dot
};
const std::vector<ReadableFormat>& readableFormats();

// True when the name ends in one of readableFormats()' endings (any case): what a folder
// given as input is searched for.
bool hasAudioFileName (const std::filesystem::path& path);
} // namespace plumora::render

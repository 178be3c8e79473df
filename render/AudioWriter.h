#pragma once

// Writes the stereo render a block at a time into a TemporaryFile, in any format the
// renderer writes (through libsndfile); the caller commits the file after finish().
#include "OutputFormat.h"
#include "TemporaryFile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sf_private_tag;

namespace plumora::render
{
// PCM samples are rounded to the nearest step, the same in every container; beyond full
// scale they are clipped, never wrapped, and counted. 16-bit samples are TPDF-dithered,
// with a fixed seed so one render always gives the same file. A WAV too big for its
// 32-bit sizes is written as RF64. Every failed write names the output and the system's
// reason.
class AudioWriter
{
public:
    static std::unique_ptr<AudioWriter> open (TemporaryFile& file, const OutputFormat& format, double sampleRate,
                                              int64_t expectedFrames, std::string& error);

    bool write (const float* const* channels, int frames, std::string& error);
    bool finish (std::string& error); // writes the final header

    // What a listener should be told once the file is whole: how many samples went past
    // full scale and how far, where the format clips them (or players will).
    std::optional<std::string> clippingWarning (const std::filesystem::path& output) const;

    // Whether write() failed because of what the render holds rather than the disk: a NaN
    // or an infinity, or a peak louder than a lossy codec keeps.
    bool refusedTheRender() const { return refused; }

private:
    AudioWriter (TemporaryFile& fileIn, const OutputFormat& formatIn) : file (fileIn), format (formatIn) {}
    std::string failure() const; // the system's reason for the first failed write, or libsndfile's
    std::string refuseNonFinite (const float* const* channels, int frames);

    TemporaryFile& file;
    OutputFormat format;
    std::unique_ptr<sf_private_tag, int (*) (sf_private_tag*)> out { nullptr, nullptr };
    std::vector<float> interleaved;
    std::vector<int> steps; // PCM output only
    uint32_t ditherState = 1;
    int64_t over = 0, framesTaken = 0;
    double rate = 0.0;
    float peak = 0.0f;
    bool refused = false;
    int systemError = 0; // errno of the first failed call of the stream
};
} // namespace plumora::render

#pragma once

// The module loaded through the VST3 host, set and prepared, and the render of a source
// through it a block at a time.
#include "Options.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plumora::render
{
struct RenderSettings
{
    std::filesystem::path plugin;
    std::vector<ParameterSetting> parameters;
    int blockSize = defaultBlockSize;
    bool align = false;
    bool offline = true; // tell the module it renders offline, as a DAW's export does
};

// Where the input comes from, a block at a time.
class AudioSource
{
public:
    AudioSource() = default;
    virtual ~AudioSource() = default;
    JUCE_DECLARE_NON_COPYABLE (AudioSource)
    JUCE_DECLARE_NON_MOVEABLE (AudioSource)
    virtual int numChannels() const = 0;   // one or two
    virtual int64_t numFrames() const = 0; // as announced before reading
    // Fills `frames` frames into `channels`; false, with the reason in `error`, when the
    // audio ends early or cannot be read.
    virtual bool read (float* const* channels, int frames, std::string& error) = 0;
    virtual bool canSeek() const = 0; // a file can start again elsewhere, a pipe cannot
    virtual bool seek (int64_t frame, std::string& error) = 0;
};

// Where the rendered audio goes as it is made.
struct RenderTarget
{
    std::function<void (const float* const* channels, int frames)> input;                      // as it is fed, optional
    std::function<bool (const float* const* channels, int frames, std::string& error)> output; // stereo
    std::function<void (int64_t framesDone, int64_t framesTotal)> progress;                    // optional
};

// Why no module can be loaded from `plugin`, judged without loading it, or nothing.
std::optional<std::string> moduleMissing (const std::filesystem::path& plugin);

class LoadedModule
{
public:
    // Loads the module, sets the parameters (before preparing it, so it starts at them
    // rather than gliding there from its defaults) and prepares it. Needs the JUCE message
    // manager on this thread.
    static std::unique_ptr<LoadedModule> load (const RenderSettings& settings, double sampleRate, std::string& error);
    ~LoadedModule();
    JUCE_DECLARE_NON_COPYABLE (LoadedModule)
    JUCE_DECLARE_NON_MOVEABLE (LoadedModule)

    int latencySamples() const { return latency; }
    const std::string& parameterSummary() const { return summary; } // "Detune 3 · Warmth 40.0 · ..."
    // The input, then the latency and tail in silence, less the latency when aligned.
    int64_t outputFrames (int64_t inputFrames) const { return inputFrames + tail + (align ? 0 : latency); }
    int outputOffset() const { return align ? 0 : latency; } // where the input's first sample lies

    // Runs the source through the module (mono feeds both channels) and hands each block
    // of output to the target as it comes.
    bool render (AudioSource& source, const RenderTarget& target, std::string& error);

private:
    LoadedModule() = default;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    int blockSize = defaultBlockSize, latency = 0, tail = 0;
    bool align = false;
    std::string summary;
};
} // namespace plumora::render

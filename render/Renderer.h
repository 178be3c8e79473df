#pragma once

#include "Options.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace juce
{
class AudioPluginInstance;
}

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
    AudioSource (const AudioSource&) = delete;
    AudioSource& operator= (const AudioSource&) = delete;
    AudioSource (AudioSource&&) = delete;
    AudioSource& operator= (AudioSource&&) = delete;
    virtual int numChannels() const = 0;   // one or two
    virtual int64_t numFrames() const = 0; // as announced before reading
    // Fills `frames` frames into `channels` (numChannels() of them); false, with the reason
    // in `error`, when the audio ends early or cannot be read.
    virtual bool read (float* const* channels, int frames, std::string& error) = 0;
    // Whether reading can start again elsewhere: a file can, a pipe cannot.
    virtual bool canSeek() const = 0;
    // Moves the next read() to `frame`; false, with the reason in `error`, when it cannot.
    virtual bool seek (int64_t frame, std::string& error) = 0;
};

// Where the rendered audio goes as it is made.
struct RenderTarget
{
    std::function<void (const float* const* channels, int frames)> input;                      // the input as it is fed, optional
    std::function<bool (const float* const* channels, int frames, std::string& error)> output; // stereo
    std::function<void (int64_t framesDone, int64_t framesTotal)> progress;                    // optional
};

// Why no module can be loaded from `plugin`, judged without loading it, or nothing.
std::optional<std::string> moduleMissing (const std::filesystem::path& plugin);

// The module loaded, set and prepared for one render.
class LoadedModule
{
public:
    // Loads the module through the VST3 host, sets the parameters (before preparation, so
    // the module starts at them rather than gliding there from its defaults) and prepares
    // it. Needs the JUCE message manager on this thread.
    static std::unique_ptr<LoadedModule> load (const RenderSettings& settings, double sampleRate, std::string& error);
    ~LoadedModule();
    LoadedModule (const LoadedModule&) = delete;
    LoadedModule& operator= (const LoadedModule&) = delete;
    LoadedModule (LoadedModule&&) = delete;
    LoadedModule& operator= (LoadedModule&&) = delete;

    int latencySamples() const { return latency; }
    int tailSamples() const { return tail; }
    const std::string& parameterSummary() const { return summary; } // "Detune 3 · Warmth 40.0 · ..."

    // What a render of `inputFrames` frames writes: the input, then the latency and tail
    // in silence, less the latency when aligned.
    int64_t outputFrames (int64_t inputFrames) const;
    // Where the input's first sample lies in the output.
    int outputOffset() const { return align ? 0 : latency; }

    // Runs the source through the module in blocks of the settings' size (mono is fed to
    // both channels) and hands each block of output to the target as it comes.
    bool render (AudioSource& source, const RenderTarget& target, std::string& error);

private:
    LoadedModule() = default;

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    int blockSize = defaultBlockSize, latency = 0, tail = 0;
    bool align = false;
    std::string summary;
};
} // namespace plumora::render

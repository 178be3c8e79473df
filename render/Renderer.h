#pragma once

#include "Options.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <filesystem>
#include <functional>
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
};

struct RenderResult
{
    juce::AudioBuffer<float> output; // stereo
    int latencySamples = 0;          // what the module reported after preparation
    int tailSamples = 0;             // rendered after the input's end
    std::string parameterSummary;    // the module's own texts, "Detune 3 · Warmth 40.0 · ..."
};

// Loads the module through the VST3 host and runs `input` (mono is fed to both channels)
// through it offline in blocks of settings.blockSize: the input, then the module's latency
// and tail in silence. With settings.align the first `latency` samples are dropped so the
// result lines up with the input. Needs the JUCE message manager on this thread.
std::optional<RenderResult> renderThroughPlugin (const juce::AudioBuffer<float>& input,
                                                 double sampleRate,
                                                 const RenderSettings& settings,
                                                 const std::function<void (double)>& progress,
                                                 std::string& error);
} // namespace plumora::render

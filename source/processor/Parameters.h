#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace plumora::ParameterRanges
{
inline constexpr int detuneMin = 1;
inline constexpr int detuneMax = 5;
inline constexpr int detuneDefault = 1;

inline constexpr float percentMin = 0.0f;
inline constexpr float percentMax = 100.0f;
inline constexpr float outputMinDb = -24.0f;
inline constexpr float outputMaxDb = 12.0f;

// Every float parameter moves on a grid of 0.1 counted from its range start.
inline constexpr float floatStep = 0.1f;
inline constexpr float linearSkew = 1.0f;

inline constexpr float warmthDefault = 0.0f;
inline constexpr float mixDefault = 100.0f;
inline constexpr float outputDefaultDb = 0.0f;
} // namespace plumora::ParameterRanges

namespace plumora
{
// Detune as hosts should show and automate it: five whole steps, not a continuous
// control. juce::AudioParameterInt does not say it is discrete, and the VST3 step count
// and the LV2 enumeration follow from that alone; range, default, texts and the
// conversions both ways stay the framework's integer parameter's.
class DetuneParameter final : public juce::AudioParameterInt
{
public:
    using juce::AudioParameterInt::AudioParameterInt;

    bool isDiscrete() const override { return true; }
};
} // namespace plumora

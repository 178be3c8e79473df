#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace plumora
{
// A host can send a normalised value that is no number (NaN automation, a broken
// host). Both parameter kinds read it as 0 in their own units, clamped into the range,
// as a saved "nan" reads; stored as it came, the host and the editor would be shown
// NaN and the next save would convert it to int (undefined behaviour).
template <typename Parameter>
float numberOrZero (const Parameter& parameter, float normalised)
{
    return std::isnan (normalised) ? parameter.convertTo0to1 (0.0f) : normalised;
}

// Detune as hosts should show and automate it: five whole steps, not a continuous
// control. juce::AudioParameterInt does not say it is discrete, and the VST3 step count
// and the LV2 enumeration follow from that alone; range, default, texts and the
// conversions both ways stay the framework's integer parameter's.
class DetuneParameter final : public juce::AudioParameterInt
{
public:
    using juce::AudioParameterInt::AudioParameterInt;

    bool isDiscrete() const override { return true; }

protected:
    void setValue (float newValue) override { juce::AudioParameterInt::setValue (numberOrZero (*this, newValue)); }
};

// Warmth, mix and output: the framework's float parameter, but for NaN.
class FloatParameter final : public juce::AudioParameterFloat
{
public:
    using juce::AudioParameterFloat::AudioParameterFloat;

protected:
    void setValue (float newValue) override { juce::AudioParameterFloat::setValue (numberOrZero (*this, newValue)); }
};
} // namespace plumora

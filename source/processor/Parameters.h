#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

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

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class PlumoraAudioProcessor;

// The plug-in window: a fixed face of artwork with four controls on it.
class PlumoraAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    explicit PlumoraAudioProcessorEditor (PlumoraAudioProcessor& p);
    ~PlumoraAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    PlumoraAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlumoraAudioProcessorEditor)
};

#pragma once

#include "PlumoraLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class PlumoraAudioProcessor;

// The plug-in window: a fixed face of artwork with four controls on it, each bound to
// its parameter, and two painted captions under the knobs.
class PlumoraAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    explicit PlumoraAudioProcessorEditor (PlumoraAudioProcessor& p);

    // The same window with the artwork decoded from other bytes. Only the tests use it, to
    // show what the window looks like when the artwork cannot be decoded.
    PlumoraAudioProcessorEditor (PlumoraAudioProcessor& p, const void* artworkData, int artworkSize);

    ~PlumoraAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    void drawLabelPlate (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area);
    void endOpenGestures();

    // Declared in this order so that the attachments go before their sliders and the
    // sliders before the look-and-feel they draw with.
    PlumoraAudioProcessor& audioProcessor;
    PlumoraLookAndFeel lookAndFeel;
    juce::Image background; // null when the artwork did not decode

    juce::Slider detuneSlider;
    juce::Slider warmthSlider;
    juce::Slider mixSlider;
    juce::Slider outputSlider;

    std::unique_ptr<SliderAttachment> detuneAttachment;
    std::unique_ptr<SliderAttachment> warmthAttachment;
    std::unique_ptr<SliderAttachment> mixAttachment;
    std::unique_ptr<SliderAttachment> outputAttachment;

    // The parameters whose slider is being dragged right now: their host automation
    // gesture has begun and not yet ended.
    juce::Array<juce::RangedAudioParameter*> parametersInGesture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlumoraAudioProcessorEditor)
};

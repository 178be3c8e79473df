#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws Plumora's four controls: one knob for dry/wet and output, a flame for warmth
// and a numbered five-step scale for detune. The two vertical sliders are told apart
// by their component name.
class PlumoraLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    // The name that gives a vertical slider the flame; any other name gets the scale.
    static constexpr const char* warmthSliderName = "warmth";

    void drawLinearSlider (juce::Graphics& g,
                           int x,
                           int y,
                           int width,
                           int height,
                           float sliderPos,
                           float minSliderPos,
                           float maxSliderPos,
                           juce::Slider::SliderStyle style,
                           juce::Slider& slider) override;

    int getSliderThumbRadius (juce::Slider& slider) override;

    void drawRotarySlider (juce::Graphics& g,
                           int x,
                           int y,
                           int width,
                           int height,
                           float sliderPosProportional,
                           float rotaryStartAngle,
                           float rotaryEndAngle,
                           juce::Slider& slider) override;

private:
    static void drawWarmthFlame (juce::Graphics& g, juce::Rectangle<float> track, float sliderPos, juce::Slider& slider);
    static void drawDetuneScale (juce::Graphics& g, juce::Rectangle<float> track, float sliderPos);
};

#include "PlumoraAudioProcessorEditor.h"

#include "processor/ParameterIds.h"
#include "processor/PlumoraAudioProcessor.h"

#include "ArtworkLayout.h"
#include "BinaryData.h"

#include <array>
#include <utility>

namespace
{
constexpr int editorWidth = 507;
constexpr int editorHeight = 380;

// The artwork is stretched over the whole face, so a region of the artwork lands on the
// face at its canvas coordinates times the face's share of the canvas.
constexpr double faceScaleX = static_cast<double> (editorWidth) / plumora::artwork::canvasWidth;
constexpr double faceScaleY = static_cast<double> (editorHeight) / plumora::artwork::canvasHeight;

juce::Rectangle<int> onFace (const plumora::artwork::Region& region)
{
    return { juce::roundToInt (region.x * faceScaleX),
             juce::roundToInt (region.y * faceScaleY),
             juce::roundToInt (region.width * faceScaleX),
             juce::roundToInt (region.height * faceScaleY) };
}

// The knobs sweep 288 degrees across the top, from about seven to about five o'clock.
constexpr float knobStartAngle = juce::MathConstants<float>::pi * 1.2f;
// Left above a full turn, not wrapped to 0.8 pi, so that the end stays greater than the start and
// the sweep runs clockwise over the top, from 216 to 504 degrees.
constexpr float knobEndAngle = juce::MathConstants<float>::pi * 2.8f;

constexpr const char* mixSliderName = "mix";
constexpr const char* outputSliderName = "output";

void hideTextBox (juce::Slider& slider)
{
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
}

void makeKnob (juce::Slider& slider)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    hideTextBox (slider);
    slider.setRotaryParameters (knobStartAngle, knobEndAngle, true);
}
} // namespace

// Uses the artwork built into the binary; the other constructor does the work and takes any image
// bytes.
PlumoraAudioProcessorEditor::PlumoraAudioProcessorEditor (PlumoraAudioProcessor& p)
    : PlumoraAudioProcessorEditor (p, BinaryData::PLUMORA_png, BinaryData::PLUMORA_pngSize)
{
}

PlumoraAudioProcessorEditor::PlumoraAudioProcessorEditor (PlumoraAudioProcessor& p,
                                                          const void* artworkData,
                                                          int artworkSize)
    : juce::AudioProcessorEditor (p), audioProcessor (p)
{
    // Calls resized() at once, which places the sliders; they are members and so already exist.
    setSize (editorWidth, editorHeight);

    // Cached by address, so reopening the window does not decode the PNG again.
    background = juce::ImageCache::getFromMemory (artworkData, artworkSize);

    detuneSlider.setSliderStyle (juce::Slider::LinearVertical);
    hideTextBox (detuneSlider);

    warmthSlider.setSliderStyle (juce::Slider::LinearVertical);
    hideTextBox (warmthSlider);

    makeKnob (mixSlider);
    makeKnob (outputSlider);

    // The look-and-feel picks the flame by this name; the detune slider stays unnamed.
    warmthSlider.setName (PlumoraLookAndFeel::warmthSliderName);
    mixSlider.setName (mixSliderName);
    outputSlider.setName (outputSliderName);

    for (auto* slider : { &detuneSlider, &warmthSlider, &mixSlider, &outputSlider })
    {
        // The slider keeps only a pointer to the look-and-feel, which is why the destructor has to
        // take it back.
        slider->setLookAndFeel (&lookAndFeel);
        addAndMakeVisible (*slider);
    }

    namespace ids = plumora::ParameterIds;
    auto& apvts = audioProcessor.apvts;
    // Creating an attachment gives the slider its parameter's range and current value, so no range
    // is set by hand.
    detuneAttachment = std::make_unique<SliderAttachment> (apvts, ids::detune, detuneSlider);
    warmthAttachment = std::make_unique<SliderAttachment> (apvts, ids::warmth, warmthSlider);
    mixAttachment = std::make_unique<SliderAttachment> (apvts, ids::mix, mixSlider);
    outputAttachment = std::make_unique<SliderAttachment> (apvts, ids::output, outputSlider);

    // These pairs must match the attachments above: the parameter noted for a slider has to be the
    // one whose gesture its attachment opens.
    const auto bindings = std::to_array<std::pair<juce::Slider*, const char*>> ({ { &detuneSlider, ids::detune }, { &warmthSlider, ids::warmth }, { &mixSlider, ids::mix }, { &outputSlider, ids::output } });
    for (const auto& [slider, id] : bindings)
    {
        auto* parameter = apvts.getParameter (id);
        // The pointer is captured by value because the loop's variable is gone by the time a drag
        // starts.
        slider->onDragStart = [this, parameter] { parametersInGesture.addIfNotAlreadyThere (parameter); };
        slider->onDragEnd = [this, parameter] { parametersInGesture.removeAllInstancesOf (parameter); };
    }
}

PlumoraAudioProcessorEditor::~PlumoraAudioProcessorEditor()
{
    // Runs in the destructor's body, while the list and the attachments are still alive.
    endOpenGestures();

    // Detached before the members are destroyed, so that no slider is left pointing at a
    // look-and-feel that has gone.
    for (auto* slider : { &detuneSlider, &warmthSlider, &mixSlider, &outputSlider })
        slider->setLookAndFeel (nullptr);
}

// A window closed while a control is held would leave the host's automation gesture
// open: the bindings go before their sliders, so the drag's end never reaches them.
void PlumoraAudioProcessorEditor::endOpenGestures()
{
    // getParameter gives null for an unknown ID, and the drag callbacks would note that null as
    // well.
    for (auto* parameter : parametersInGesture)
        if (parameter != nullptr)
            parameter->endChangeGesture();
    parametersInGesture.clear();
}

void PlumoraAudioProcessorEditor::paint (juce::Graphics& g)
{
    if (background.isValid())
        g.drawImage (background, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    else
        g.fillAll (juce::Colour (0xff8d6b48)); // a brown close to the card's, should the artwork not decode

    drawLabelPlate (g, "DRY / WET", onFace (plumora::artwork::dryWetPlateRegion));
    drawLabelPlate (g, "OUTPUT", onFace (plumora::artwork::outputPlateRegion));
}

void PlumoraAudioProcessorEditor::resized()
{
    namespace artwork = plumora::artwork;
    mixSlider.setBounds (onFace (artwork::mixKnobRegion));
    outputSlider.setBounds (onFace (artwork::outputKnobRegion));
    warmthSlider.setBounds (onFace (artwork::warmthSliderRegion));
    detuneSlider.setBounds (onFace (artwork::detuneSliderRegion));
}

void PlumoraAudioProcessorEditor::drawLabelPlate (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
{
    constexpr float cornerSize = 4.0f;
    constexpr int textInset = 4;

    // The alpha 0xb8 is 184 of 255, so about 28 % of the background shows through the plate.
    g.setColour (juce::Colour (0xb8d6b57d));
    g.fillRoundedRectangle (area.toFloat(), cornerSize);

    g.setColour (juce::Colour (0xff2d2119));
    g.setFont (juce::Font (juce::FontOptions (10.0f).withStyle ("Bold")));
    // Inset by 4 on each side, an 18 pixel high plate leaves 10 for the text, the same as the
    // font's height; the 1 keeps it on a single line.
    g.drawFittedText (text, area.reduced (textInset), juce::Justification::centred, 1);
}

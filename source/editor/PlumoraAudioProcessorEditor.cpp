#include "PlumoraAudioProcessorEditor.h"

#include "processor/PlumoraAudioProcessor.h"

namespace
{
constexpr int editorWidth = 507;
constexpr int editorHeight = 380;
} // namespace

PlumoraAudioProcessorEditor::PlumoraAudioProcessorEditor (PlumoraAudioProcessor& p)
    : juce::AudioProcessorEditor (p), audioProcessor (p)
{
    setSize (editorWidth, editorHeight);
}

PlumoraAudioProcessorEditor::~PlumoraAudioProcessorEditor() = default;

void PlumoraAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff8d6b48));
}

void PlumoraAudioProcessorEditor::resized() {}

#include "PlumoraAudioProcessor.h"

void PlumoraAudioProcessor::prepareToPlay (double, int) {}

void PlumoraAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;
    midiMessages.clear();
}

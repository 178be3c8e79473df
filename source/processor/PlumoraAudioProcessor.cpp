/*
 * Sets up the processor's buses, state tree and parameter pointers, and answers the host's
 * questions about name, tail, MIDI, programs, editor and channel layouts. The pointers taken at
 * construction are what the signal chain reads at preparation and in each block.
 */
#include "PlumoraAudioProcessor.h"

#include "ParameterIds.h"

#include "editor/PlumoraAudioProcessorEditor.h"

namespace
{
// The 1094 samples of latency alone last about 25 ms at 44.1 kHz.
constexpr double tailLengthSeconds = 0.1;
// The root of every saved state. Saved projects and presets depend on it, and loading
// ignores a state under another name, so it never changes.
constexpr const char* stateType = "PLUMORA_CLOUD_110_STATE";
} // namespace

// The class declares apvts before the four pointers, so the tree exists when they are looked up;
// keep that order. An ID absent from the layout would yield a null pointer, which prepareToPlay
// dereferences unchecked.
PlumoraAudioProcessor::PlumoraAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, juce::Identifier (stateType), createParameterLayout()),
      detuneParameter (apvts.getRawParameterValue (plumora::ParameterIds::detune)),
      warmthParameter (apvts.getRawParameterValue (plumora::ParameterIds::warmth)),
      mixParameter (apvts.getRawParameterValue (plumora::ParameterIds::mix)),
      outputParameter (apvts.getRawParameterValue (plumora::ParameterIds::output))
{
}

PlumoraAudioProcessor::~PlumoraAudioProcessor() = default;

const juce::String PlumoraAudioProcessor::getName() const { return "Plumora"; }

// Nothing to free: the delay lines and scratch are members, and prepareToPlay resets the chain's
// state.
void PlumoraAudioProcessor::releaseResources() {}

double PlumoraAudioProcessor::getTailLengthSeconds() const { return tailLengthSeconds; }
bool PlumoraAudioProcessor::acceptsMidi() const { return false; }
bool PlumoraAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* PlumoraAudioProcessor::createEditor()
{
    // The caller takes ownership of the editor.
    return new PlumoraAudioProcessorEditor (*this);
}

bool PlumoraAudioProcessor::hasEditor() const { return true; }

// One unnamed program: the VST3 layer then adds no program parameter.
int PlumoraAudioProcessor::getNumPrograms() { return 1; }
int PlumoraAudioProcessor::getCurrentProgram() { return 0; }
void PlumoraAudioProcessor::setCurrentProgram (int) {}
const juce::String PlumoraAudioProcessor::getProgramName (int) { return {}; }
void PlumoraAudioProcessor::changeProgramName (int, const juce::String&) {}

bool PlumoraAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    // The chain works in place and mixes dry and wet channel by channel, so mono to stereo is
    // refused.
    if (input != output)
        return false;

    // A disabled main bus matches neither set and is refused too.
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

// The framework's processor factory.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PlumoraAudioProcessor();
}

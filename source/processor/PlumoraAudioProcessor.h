#pragma once

#include "engine/DetuneVoices.h"
#include "engine/WarmthStage.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

// The object the host talks to: identity, buses, parameters, saved state, and the
// engine it owns by value.
class PlumoraAudioProcessor final : public juce::AudioProcessor
{
public:
    PlumoraAudioProcessor();
    ~PlumoraAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    // Keeps the engine running and plays the dry input delayed by the reported latency,
    // so a bypassed track stays in time and un-bypassing replays nothing stale.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // The parameters and the state tree; the editor binds its controls to it.
    juce::AudioProcessorValueTreeState apvts;

private:
    // The pieces of one block that the steps below hand each other.
    struct BlockControls
    {
        float detuneTarget;  // position 0 ... 4 the glide heads for
        float warmthPercent; // passed to the warmth stage as it is
    };
    struct BlockChannels
    {
        float* left;
        float* right; // nullptr for a mono block
        float* dryLeft;
        float* dryRight; // nullptr for a mono block
        int numSamples;
    };
    struct DetuneRatios;
    // Per-sample scratch of the steps below, kept here so that no block spends time clearing
    // it: one run's cents and pitch ratios, the output of a mono block's dropped voice, and
    // one run of the ramping gains.
    static constexpr std::size_t mixRunLength = 256;
    struct BlockScratch
    {
        std::array<float, DetuneVoices::chunkLength> cents {};
        std::array<float, DetuneVoices::chunkLength> ratiosDown {};
        std::array<float, DetuneVoices::chunkLength> ratiosUp {};
        std::array<float, DetuneVoices::chunkLength> droppedRight {};
        std::array<float, mixRunLength> dryGains {};
        std::array<float, mixRunLength> wetGains {};
        std::array<float, mixRunLength> outputGains {};
    };

    // Centre delay of the detune voices plus the warmth stage's latency, in samples.
    int totalLatencySamples() const noexcept;

    // One block through the chain, step by step (SignalChain.cpp); while bypassed the
    // output is the latency-aligned dry input and the gains keep ramping.
    void runChain (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages, bool bypassed);
    BlockControls readParameters() noexcept;
    BlockChannels useChannels (juce::AudioBuffer<float>& buffer);
    void delayDry (const BlockChannels& channels) noexcept;
    void runVoices (const BlockChannels& channels, float detuneTarget) noexcept;
    void glideToRatios (float detuneTarget, std::size_t length, DetuneRatios& ratios) noexcept;
    void mixAndOutput (const BlockChannels& channels) noexcept;
    void playDryWhileBypassed (juce::AudioBuffer<float>& buffer, const BlockChannels& channels) noexcept;

    static constexpr std::size_t dryLineLength = 8192; // samples, a power of two
    static constexpr std::uint64_t dryLineMask = dryLineLength - 1;

    // The signal chain, with each stage's delay in samples (docs/signal-flow.md):
    //
    //   input ─┬─ dryDelay (1094) ───────────────────────────────────────────────┬─ equal-power mix ─ outputGain ─ output
    //          │                                                                 │  (dryGain, wetGain)
    //          └─ detuneVoices (centre 1088) ─ warmthStage (4x oversampled, 6) ──┘
    //
    // The dry line delays as much as the wet path's two stages together, so dry and
    // wet meet aligned; the same 1094 samples are the latency the host is told. The
    // members below are the chain's state; SignalChain.cpp runs a block through it.

    // Down-shifted left and up-shifted right voices.
    DetuneVoices detuneVoices;
    // Saturation, tone and blend of the wet signal; adds latencySamples (6) of delay.
    WarmthStage warmthStage;
    // One-pole glide coefficient of the detune position per sample, 0 ... 1 (14 ms).
    float detuneSmoothingCoeff = 0.001f;
    // Glided detune position, 0 ... 4: a fractional index into the cents table.
    float detunePosition = 2.0f;
    // Linear gains, ramped over 20 ms: dry 0 ... 1 and wet 0 ... 1 (equal power), and
    // output 0 ... 4 (-24 ... +12 dB).
    juce::LinearSmoothedValue<float> dryGain { 0.0f };
    juce::LinearSmoothedValue<float> wetGain { 0.0f };
    juce::LinearSmoothedValue<float> outputGain { 0.0f };
    // Circular dry lines of the first and second channel, in signal units.
    std::array<std::array<float, dryLineLength>, 2> dryDelay {};
    // This block's dry input delayed by the total latency, one channel per channel in use.
    juce::AudioBuffer<float> dryBuffer;
    // Write slot shared by both dry lines, 0 ... 8191.
    std::uint64_t dryWriteIndex = 0;
    BlockScratch scratch;

    // The parameters' atomic values, looked up once so the audio thread never searches
    // by name: detune step 1 ... 5, warmth and mix percent 0 ... 100, output dB.
    std::atomic<float>* detuneParameter = nullptr;
    std::atomic<float>* warmthParameter = nullptr;
    std::atomic<float>* mixParameter = nullptr;
    std::atomic<float>* outputParameter = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlumoraAudioProcessor)
};

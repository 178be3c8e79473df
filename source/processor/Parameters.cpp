/*
 * Builds the processor's four host parameters, one integer and three floats, for the constructor
 * to hand to apvts. Limits, defaults and the float grid come from Parameters.h. The ids must stay
 * the constants the constructor looks up: getRawParameterValue returns null for an id the layout
 * lacks.
 */
#include "PlumoraAudioProcessor.h"

#include "Parameters.h"
#include "ParameterIds.h"

// Runs in the constructor's initialiser list before apvts exists, so it is static and reads no
// members.
juce::AudioProcessorValueTreeState::ParameterLayout PlumoraAudioProcessor::createParameterLayout()
{
    namespace ids = plumora::ParameterIds;
    namespace r = plumora::ParameterRanges;

    // Values snap to the nearest step: an output of 0.04 dB lies 240.4 steps above -24, so it
    // becomes step 240, which is 0.0 dB.
    const auto floatRange = [] (float start, float end) {
        return juce::NormalisableRange<float> (start, end, r::floatStep, r::linearSkew);
    };

    // The order here is the order in which hosts list the parameters.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<plumora::DetuneParameter> (juce::ParameterID { ids::detune },
                                                            "Detune",
                                                            r::detuneMin,
                                                            r::detuneMax,
                                                            r::detuneDefault));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ids::warmth },
                                                             "Warmth",
                                                             floatRange (r::percentMin, r::percentMax),
                                                             r::warmthDefault));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ids::mix },
                                                             "Dry Wet",
                                                             floatRange (r::percentMin, r::percentMax),
                                                             r::mixDefault));
    // Held in decibels: the lowest setting, -24 dB, is a gain of about 0.063, so it does not mute.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ids::output },
                                                             "Output",
                                                             floatRange (r::outputMinDb, r::outputMaxDb),
                                                             r::outputDefaultDb));
    return layout;
}

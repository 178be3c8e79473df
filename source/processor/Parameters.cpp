/*
 * Turns each row of the parameter table into a framework parameter and collects them in the layout
 * from which the processor's constructor builds its value tree.
 */
#include "PlumoraAudioProcessor.h"

#include "ParameterTable.h"
#include "Parameters.h"

namespace
{
// A skew of 1 keeps the mapping linear: 50 % warmth sits at normalised 0.5.
constexpr float linearSkew = 1.0f;

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const plumora::ParameterInfo& info)
{
    const juce::ParameterID id { info.id };

    // The integer parameter takes int bounds, hence the rounding; it moves by 1 by itself, so the
    // row's step goes unread here.
    if (info.wholeSteps)
        return std::make_unique<plumora::DetuneParameter> (id,
                                                           info.name,
                                                           juce::roundToInt (info.minimum),
                                                           juce::roundToInt (info.maximum),
                                                           juce::roundToInt (info.defaultValue));

    // Output's 0 dB default, for example, lies at (0 + 24) / 36, about 0.667 normalised.
    return std::make_unique<plumora::FloatParameter> (id,
                                                      info.name,
                                                      juce::NormalisableRange<float> (info.minimum, info.maximum, info.step, linearSkew),
                                                      info.defaultValue);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout PlumoraAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& info : plumora::parameterTable)
        layout.add (makeParameter (info));
    return layout;
}

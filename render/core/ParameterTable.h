#pragma once

#include "processor/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <string>
#include <string_view>

namespace plumora::render
{
// The module's parameters as the renderer offers them: the ID typed on the command line
// is the plug-in's own ID, and the plain range is the one the module maps linearly onto
// the host's normalised 0 ... 1.
using ParameterDefinition = plumora::ParameterInfo;

const std::array<ParameterDefinition, 4>& parameterDefinitions();

// The definition with this ID, or nullptr.
const ParameterDefinition* findParameter (std::string_view id);

// The hosted module's parameter with this definition's ID, or nullptr. A VST3 host sees
// the number the framework derives from the ID, not the ID itself.
juce::AudioProcessorParameter* findHostParameter (juce::AudioPluginInstance& plugin, const ParameterDefinition& definition);

// The host's normalised value for a plain value inside the range.
float toNormalised (const ParameterDefinition& definition, float plain);

// "1 to 5", "0 to 100 %", "-24 to 12 dB": what messages say a parameter takes.
std::string describeRange (const ParameterDefinition& definition);
} // namespace plumora::render

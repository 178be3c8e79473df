#pragma once

// The module's parameters as the renderer offers them: the ID typed on the command line is
// the plug-in's own, and the plain range is the one it maps linearly onto the host's 0 ... 1.
#include "processor/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <string_view>

namespace plumora::render
{
using ParameterDefinition = plumora::ParameterInfo;

inline const auto& parameterDefinitions()
{
    return plumora::parameterTable;
}

const ParameterDefinition* findParameter (std::string_view id); // nullptr when none has it

// nullptr when the module has none: a VST3 host sees the number derived from the ID.
juce::AudioProcessorParameter* findHostParameter (juce::AudioPluginInstance& plugin, const ParameterDefinition& definition);

float toNormalised (const ParameterDefinition& definition, float plain);

// "1 to 5", "0 to 100 %", "-24 to 12 dB": what messages say a parameter takes.
std::string describeRange (const ParameterDefinition& definition);
} // namespace plumora::render

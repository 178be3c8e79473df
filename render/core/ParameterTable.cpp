// Finding, converting and describing the parameters of the table the plug-in is built from.
#include "ParameterTable.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace plumora::render
{
const ParameterDefinition* findParameter (std::string_view id)
{
    const auto found = std::find_if (parameterTable.begin(), parameterTable.end(), [id] (const auto& p) { return p.id == id; });
    // Points into the table itself, so the caller must not free it. The match is exact, case
    // included.
    return found == parameterTable.end() ? nullptr : &*found;
}

juce::AudioProcessorParameter* findHostParameter (juce::AudioPluginInstance& plugin, const ParameterDefinition& definition)
{
    // The hosted parameter gives its ID as text, so the number is turned into a decimal string to
    // compare.
    const auto hostId = juce::String (juce::VST3ClientExtensions::convertJuceParameterId (definition.id));
    for (auto* parameter : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter); hosted != nullptr && hosted->getParameterID() == hostId)
            return parameter;
    return nullptr;
}

float toNormalised (const ParameterDefinition& definition, float plain)
{
    // For -24 to 12, a plain 0 gives 24 / 36, about 0.67, and 20 is held at 1. The range's width
    // is the divisor, so it must not be zero.
    return std::clamp ((plain - definition.minimum) / (definition.maximum - definition.minimum), 0.0f, 1.0f);
}

std::string describeRange (const ParameterDefinition& definition)
{
    // The shortest text that reads back as the value: "12", "0.5", "-24".
    const auto shortest = [] (float value) {
        std::array<char, 32> text {};
        // to_chars writes no terminating zero: the end it returns bounds the string. Any float's
        // shortest form fits in 32 characters.
        return std::string (text.data(), std::to_chars (text.data(), text.data() + text.size(), value).ptr);
    };
    auto range = shortest (definition.minimum) + " to " + shortest (definition.maximum);
    return std::string_view (definition.unit).empty() ? range : range + " " + definition.unit;
}
} // namespace plumora::render

#include "ParameterTable.h"

#include <algorithm>
#include <string>

namespace plumora::render
{
namespace
{
std::string formatPlain (float value)
{
    auto text = std::to_string (value);
    // Trim "12.000000" to "12" and "0.500000" to "0.5".
    text.erase (text.find_last_not_of ('0') + 1);
    if (! text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}
} // namespace

const std::array<ParameterDefinition, 4>& parameterDefinitions()
{
    return plumora::parameterTable;
}

const ParameterDefinition* findParameter (std::string_view id)
{
    const auto& definitions = parameterDefinitions();
    const auto found = std::find_if (definitions.begin(), definitions.end(), [id] (const auto& s) { return s.id == id; });
    return found == definitions.end() ? nullptr : &*found;
}

juce::AudioProcessorParameter* findHostParameter (juce::AudioPluginInstance& plugin, const ParameterDefinition& definition)
{
    const auto hostId = juce::String (juce::VST3ClientExtensions::convertJuceParameterId (definition.id));
    for (auto* parameter : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter); hosted != nullptr && hosted->getParameterID() == hostId)
            return parameter;
    return nullptr;
}

float toNormalised (const ParameterDefinition& definition, float plain)
{
    return std::clamp ((plain - definition.minimum) / (definition.maximum - definition.minimum), 0.0f, 1.0f);
}

std::string describeRange (const ParameterDefinition& definition)
{
    // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) about "literal" + std::string&&.
    auto text = formatPlain (definition.minimum);
    text.append (" to ").append (formatPlain (definition.maximum));
    if (! std::string_view (definition.unit).empty())
        text.append (" ").append (definition.unit);
    return text;
}
} // namespace plumora::render

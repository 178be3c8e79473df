#pragma once

#include <array>
#include <string>
#include <string_view>

namespace plumora::render
{
// One of the module's parameters as the renderer offers it: the ID typed on the command
// line, the name under which the hosted module lists it, and the plain range that the
// module maps linearly onto the host's normalised 0 ... 1.
struct ParameterDefinition
{
    std::string_view id;
    std::string_view hostName;
    float minimum;
    float maximum;
    bool wholeSteps;
    std::string_view unit; // shown after the range in messages; empty for steps
};

const std::array<ParameterDefinition, 4>& parameterDefinitions();

// The definition with this ID, or nullptr.
const ParameterDefinition* findParameter (std::string_view id);

// The host's normalised value for a plain value inside the range.
float toNormalised (const ParameterDefinition& definition, float plain);

// "1 to 5", "0 to 100 %", "-24 to 12 dB": what messages say a parameter takes.
std::string describeRange (const ParameterDefinition& definition);
} // namespace plumora::render

/*
 * Holds the one table of parameters and answers from it: lookup by ID, conversion to the host's 0
 * to 1, and the range as text. Lookups hand out pointers into the table, which is never copied or
 * changed.
 */
#include "ParameterTable.h"

#include "ParameterIds.h"
#include "Parameters.h"

#include <algorithm>
#include <string>

namespace plumora::render
{
namespace
{
std::string formatPlain (float value)
{
    // Six decimals are written, so the trimming of zeros stops at the point: "100.000000" becomes
    // "100." and then "100", not "1".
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
    namespace ids = plumora::ParameterIds;
    namespace r = plumora::ParameterRanges;

    // Built on the first call and kept until the program ends, so pointers from findParameter stay
    // valid.
    static const std::array<ParameterDefinition, 4> definitions { {
        { ids::detune, "Detune", (float) r::detuneMin, (float) r::detuneMax, true, "" },
        { ids::warmth, "Warmth", r::percentMin, r::percentMax, false, "%" },
        { ids::mix, "Dry Wet", r::percentMin, r::percentMax, false, "%" },
        { ids::output, "Output", r::outputMinDb, r::outputMaxDb, false, "dB" },
    } };
    return definitions;
}

const ParameterDefinition* findParameter (std::string_view id)
{
    const auto& definitions = parameterDefinitions();
    const auto found = std::find_if (definitions.begin(), definitions.end(), [id] (const auto& s) { return s.id == id; });
    return found == definitions.end() ? nullptr : &*found;
}

float toNormalised (const ParameterDefinition& definition, float plain)
{
    // For -24 to 12, a plain 0 gives 24 / 36, about 0.667. Values outside the range land on 0 or
    // 1; minimum and maximum must differ.
    return std::clamp ((plain - definition.minimum) / (definition.maximum - definition.minimum), 0.0f, 1.0f);
}

std::string describeRange (const ParameterDefinition& definition)
{
    // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) about "literal" + std::string&&.
    auto text = formatPlain (definition.minimum);
    text.append (" to ").append (formatPlain (definition.maximum));
    if (! definition.unit.empty())
        text.append (" ").append (definition.unit);
    return text;
}
} // namespace plumora::render

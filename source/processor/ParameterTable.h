#pragma once

#include "ParameterIds.h"

#include <array>

// The four parameters, each written down once: the processor's parameter layout is built
// from this table, and the renderer reads the same entries to name, check and set them.
namespace plumora
{
struct ParameterInfo
{
    const char* id;   // the key saved projects store (ParameterIds.h)
    const char* name; // what hosts list
    // Plain range, mapped linearly onto the host's normalised 0 ... 1.
    float minimum;
    float maximum;
    // Whole-step parameters move by 1; the others on a grid of `step` counted from
    // `minimum`, and their texts show as many decimals as the step has.
    bool wholeSteps;
    float step;
    float defaultValue; // plain
    // What the plain value counts. Hosts show bare numbers; the renderer's messages
    // append it ("0 to 100 %"). Empty for steps.
    const char* unit;
};

// In creation order, which is the order in which hosts list them.
inline constexpr std::array<ParameterInfo, 4> parameterTable { {
    { ParameterIds::detune, "Detune", 1.0f, 5.0f, true, 1.0f, 1.0f, "" },
    { ParameterIds::warmth, "Warmth", 0.0f, 100.0f, false, 0.1f, 0.0f, "%" },
    { ParameterIds::mix, "Dry Wet", 0.0f, 100.0f, false, 0.1f, 100.0f, "%" },
    { ParameterIds::output, "Output", -24.0f, 12.0f, false, 0.1f, 0.0f, "dB" },
} };
} // namespace plumora

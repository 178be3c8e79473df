#pragma once

// The factory presets as the renderer's --preset finds them: by name, in any case.
#include "FactoryPresets.h"

#include <string>
#include <string_view>

namespace plumora::render
{
// The preset with this name, ignoring case, or nullptr.
const presets::FactoryPreset* findFactoryPreset (std::string_view name);

// Every preset's name, in the table's order, joined by `separator`.
std::string factoryPresetNames (std::string_view separator = ", ");
} // namespace plumora::render

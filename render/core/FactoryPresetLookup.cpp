/*
 * Scans the preset table from the start, to point at one entry or to join the names.
 */
#include "FactoryPresetLookup.h"

#include <algorithm>
#include <cctype>

namespace plumora::render
{
const presets::FactoryPreset* findFactoryPreset (std::string_view name)
{
    // tolower is undefined for negative values, which a plain char can hold.
    const auto sameLetters = [] (char a, char b) { return std::tolower ((unsigned char) a) == std::tolower ((unsigned char) b); };
    for (const auto& preset : presets::factoryPresets)
    {
        const std::string_view candidate (preset.name);
        // Sizes go first: std::equal would read past a shorter name.
        if (candidate.size() == name.size() && std::equal (candidate.begin(), candidate.end(), name.begin(), sameLetters))
            return &preset;
    }
    return nullptr;
}

std::string factoryPresetNames (std::string_view separator)
{
    std::string names;
    // While names is empty, no separator goes in front.
    for (const auto& preset : presets::factoryPresets)
        names.append (names.empty() ? "" : separator).append (preset.name);
    return names;
}
} // namespace plumora::render

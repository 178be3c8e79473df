#pragma once

// The trailer JUCE's VST3 wrapper appends to every state it saves: eight zero bytes, a
// value tree of its own (the bypass flag), the tree's size and the tag. The wrapper
// strips a well-formed one before the processor sees the block, and hands a damaged
// one through with the rest.
#include "processor/StateBlocks.h"

#include <juce_data_structures/juce_data_structures.h>

namespace plumora::test
{
inline constexpr const char* juceTrailerTag = "JUCEPrivateData";

enum TrailerDamage : std::uint8_t
{
    intactTrailer = 0,
    bypassOn = 1,         // not damage: the flag the tree carries
    oversizedTrailer = 2, // a size far beyond the block
    truncatedTag = 4,     // the tag's last letter lost
};

inline void appendJuceTrailer (Bytes& block, std::uint8_t damage = intactTrailer)
{
    constexpr juce::int64 oversizeFactor = 1000;
    juce::MemoryOutputStream out;
    out.writeInt64 (0);
    juce::ValueTree privateData (juceTrailerTag);
    privateData.setProperty ("Bypass", (damage & bypassOn) != 0, nullptr);
    privateData.writeToStream (out);
    const auto treeSize = static_cast<juce::int64> (out.getDataSize() - sizeof (juce::int64));
    out.writeInt64 ((damage & oversizedTrailer) != 0 ? treeSize * oversizeFactor : treeSize);
    out << ((damage & truncatedTag) != 0 ? juce::String (juceTrailerTag).dropLastCharacters (1) : juce::String (juceTrailerTag));
    const auto* bytes = static_cast<const std::uint8_t*> (out.getData());
    block.insert (block.end(), bytes, bytes + out.getDataSize());
}
} // namespace plumora::test

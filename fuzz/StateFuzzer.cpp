// Arbitrary bytes as a saved state. After each input the four parameters must hold
// legal values (in range, on their grid), and the next save must be a well-formed block
// that loads back to the same values and saves again to the same bytes.
#include "processor/ParameterIds.h"
#include "processor/PlumoraAudioProcessor.h"
#include "processor/StateBlocks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
namespace ids = plumora::ParameterIds;
using namespace plumora::test;

[[noreturn]] void fail (const std::string& what)
{
    std::fprintf (stderr, "state fuzzer: %s\n", what.c_str());
    std::abort();
}

// Every input starts from the same state, so that a finding replays on its own.
const Bytes& startingBlock()
{
    static const Bytes block = stateBlock (fourParams ("4", "62.3", "-6", "37.5"));
    return block;
}

void load (PlumoraAudioProcessor& p, const void* data, size_t size)
{
    p.setStateInformation (data, static_cast<int> (size));
}

Bytes save (PlumoraAudioProcessor& p)
{
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    const auto* bytes = static_cast<const std::uint8_t*> (saved.getData());
    return Bytes (bytes, bytes + saved.getSize());
}

std::vector<float> checkedValues (PlumoraAudioProcessor& p, const char* when)
{
    std::vector<float> values;

    for (const auto& grid : parameterGrids)
    {
        const auto value = p.apvts.getRawParameterValue (grid.id)->load();

        if (! isLegal (grid, value))
            fail (std::string (when) + ": " + grid.id + " holds " + std::to_string (value));

        values.push_back (value);
    }

    return values;
}

void checkSavedBlock (const Bytes& block)
{
    if (const auto fault = framingFault (block.data(), block.size()); ! fault.empty())
        fail ("saved block: " + fault);

    const auto xml = juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (block.data()) + 8,
                                                             static_cast<int> (block.size()) - 9));
    if (xml == nullptr || xml->getTagName() != stateRoot)
        fail ("saved block does not hold the state element");

    for (const auto& range : parameterGrids)
    {
        int found = 0;
        for (auto* child : xml->getChildIterator())
            if (child->getStringAttribute ("id") == range.id)
                if (++found, ! child->hasAttribute ("value"))
                    fail (std::string ("saved block: a child for ") + range.id + " has no value");
        if (found == 0)
            fail (std::string ("saved block: no child for ") + range.id);
    }
}

// Made once and never destroyed: libFuzzer ends the process with exit(), after which
// the framework's own static objects are gone before ours would be.
PlumoraAudioProcessor* first = nullptr;
PlumoraAudioProcessor* second = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juce::MessageManager::getInstance();
    first = new PlumoraAudioProcessor();
    second = new PlumoraAudioProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    load (*first, startingBlock().data(), startingBlock().size());
    load (*first, data, size);
    const auto values = checkedValues (*first, "after the input");

    const auto saved = save (*first);
    checkSavedBlock (saved);

    load (*second, startingBlock().data(), startingBlock().size());
    load (*second, saved.data(), saved.size());
    if (checkedValues (*second, "after reloading the saved block") != values)
        fail ("the saved block loads as other values");
    if (save (*second) != saved)
        fail ("the reloaded state saves as other bytes");

    return 0;
}

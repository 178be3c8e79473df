// Writes the fuzzer's seed corpus into the folder given: blocks the plug-in itself saves
// and hand-made ones along every rule by which a block is loaded, partly loaded or
// ignored.
#include "JuceTrailer.h"
#include "processor/PlumoraAudioProcessor.h"
#include "processor/StateBlocks.h"

#include <cstdio>
#include <fstream>

namespace
{
using namespace plumora::test;

// Gathers every named byte block in one list, then writes each to a file named after its seed. The
// first group comes from one live processor, read before and after its parameters move; the rest
// are built from XML text by the test helpers. The program returns 2 for a wrong argument count
// and 1 when a step on disk reports failure.
Bytes saved (PlumoraAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
    return Bytes (bytes, bytes + block.getSize());
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s SEED_FOLDER\n", argv[0]);
        return 2;
    }

    // Has to outlive the processor below, which relies on JUCE's message manager.
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (! folder.createDirectory())
        return 1;

    std::vector<std::pair<std::string, Bytes>> seeds;

    {
        PlumoraAudioProcessor processor;
        seeds.emplace_back ("saved-fresh", saved (processor));
        // The value is normalised from 0 to 1, so one number suits every parameter whatever its
        // range.
        for (auto* p : processor.getParameters())
            p->setValueNotifyingHost (0.37f);
        seeds.emplace_back ("saved-changed", saved (processor));

        // As a VST3 host hands the block back when the wrapper cannot strip its trailer.
        for (const auto damage : { intactTrailer, oversizedTrailer, truncatedTag })
        {
            auto block = saved (processor);
            appendJuceTrailer (block, damage);
            // The enumerator's number ends the name, so reordering the enum renames these seeds.
            seeds.emplace_back ("saved-with-trailer-" + std::to_string (damage), block);
        }
    }

    const auto full = stateXml (fourParams ("3", "40", "-3.5", "12.5"));
    seeds.emplace_back ("lower-case-root", makeBlock (stateXml (fourParams ("3", "40", "-3.5", "12.5"), "plumora_cloud_110_state")));
    seeds.emplace_back ("missing-mix", stateBlock ({ param ("detune", "3"), param ("output", "-3.5"), param ("warmth", "12.5") }));
    seeds.emplace_back ("valueless-output", stateBlock ({ valueless ("output"), param ("mix", "40") }));
    // -1e999 overflows a double, while nan passes no ordinary range comparison.
    seeds.emplace_back ("out-of-range", stateBlock (fourParams ("2.6", "500", "-1e999", "nan")));
    seeds.emplace_back ("unknown-children", stateBlock ({ param ("width", "80"), Child { "mix", "40", "OTHER" }, param ("MIX", "1") }));
    // The first two decode to 3 and 40, as in full; &amp; gives a bare ampersand, and &LT; is not
    // predefined, since XML entity names are case-sensitive.
    seeds.emplace_back ("references", stateBlock (fourParams ("&#51;", "&#x34;0", "&amp;", "&LT;")));
    seeds.emplace_back ("long-length", makeBlock (full, { .length = 0x7fffffffu }));
    seeds.emplace_back ("no-zero", makeBlock (full, { .length = {}, .magic = stateMagic, .trailingZero = false }));
    seeds.emplace_back ("length-zero", makeBlock (full, { .length = 0 }));
    seeds.emplace_back ("wrong-magic", makeBlock (full, { .length = {}, .magic = stateMagic ^ 1u }));
    seeds.emplace_back ("foreign-root", makeBlock (stateXml (fourParams ("3", "40", "-3.5", "12.5"), "OTHER_STATE")));
    seeds.emplace_back ("cut", makeBlock (full.substr (0, full.size() / 2)));
    // 0xf0 0x90 opens a four-byte UTF-8 sequence whose last two bytes never come.
    seeds.emplace_back ("not-utf8", makeBlock (full + "\xf0\x90"));
    // The only PARAM sits inside the entity, so mix is 0 only for a parser that expands it.
    seeds.emplace_back ("doctype", makeBlock ("<!DOCTYPE x [<!ENTITY e \"<PARAM id='mix' value='0'/>\">]><PLUMORA_CLOUD_110_STATE>&e;</PLUMORA_CLOUD_110_STATE>"));
    seeds.emplace_back ("cdata-comment", makeBlock ("<PLUMORA_CLOUD_110_STATE><!-- c --><![CDATA[x]]><PARAM id='mix' value='7'/></PLUMORA_CLOUD_110_STATE>"));

    // Around the loader's limit of 1024 '<': a flat state just under it, and nesting beyond it.
    std::string flat, deep;
    // 1018 children, the root's two tags and the PARAM make 1021 '<', before the declaration's
    // own.
    for (int i = 0; i < 1018; ++i)
        flat += "<x/>";
    for (int i = 0; i < 1100; ++i)
        deep += "<n>";
    seeds.emplace_back ("many-children", makeBlock (std::string (xmlDeclaration) + " <PLUMORA_CLOUD_110_STATE>" + flat + "<PARAM id=\"mix\" value=\"40\"/></PLUMORA_CLOUD_110_STATE>"));
    // Neither the 1100 nested tags nor the root is ever closed.
    seeds.emplace_back ("deep", makeBlock (std::string (xmlDeclaration) + " <PLUMORA_CLOUD_110_STATE>" + deep + "<PARAM id=\"mix\" value=\"40\"/>"));

    for (const auto& [name, bytes] : seeds)
    {
        // Binary mode keeps newline bytes as they are; seed names must be unique, or a later one
        // replaces the earlier file.
        std::ofstream out (folder.getChildFile (name).getFullPathName().toStdString(), std::ios::binary);
        out.write (reinterpret_cast<const char*> (bytes.data()), static_cast<std::streamsize> (bytes.size()));
        if (! out)
            return 1;
    }

    return 0;
}

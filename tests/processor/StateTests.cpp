// Saving and loading the processor's state: the block's form, round trips, and what
// hand-made, damaged and foreign blocks leave in the four parameters.
#include "processor/ParameterIds.h"
#include "processor/PlumoraAudioProcessor.h"
#include "support/ParameterValues.h"
#include "processor/StateBlocks.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <set>

namespace
{
namespace ids = plumora::ParameterIds;
using namespace plumora::test;

// The order here is detune, warmth, mix, output, while fourParams takes detune, mix, output,
// warmth. So fourParams ("3", "40", "-3.5", "12.5") corresponds to { 3, 12.5, 40, -3.5 }; mind the
// swap when adding a case.
struct Values
{
    float detune, warmth, mix, output;
};

// Lets expectValues print all four values beside a single mismatch. It has to stay in the same
// namespace as Values, since gtest finds it by argument-dependent lookup.
std::ostream& operator<< (std::ostream& os, const Values& v)
{
    return os << "{ detune " << v.detune << ", warmth " << v.warmth << ", mix " << v.mix << ", output " << v.output << " }";
}

// What a processor holds before anything is set or loaded, in plain units. Detune rests on the
// start of its 1 to 5 range and mix on the end of its 0 to 100 range.
constexpr Values defaults { 1.0f, 0.0f, 100.0f, 0.0f };
// What each table case's processor holds before the block arrives: no default, so a
// parameter that falls back to its default or keeps its value shows which it did.
constexpr Values before { 4.0f, 37.5f, 62.3f, -6.0f };

// Takes plain units, not the normalised 0 to 1 that hosts use.
void setValues (PlumoraAudioProcessor& p, const Values& v)
{
    setParameter (p, ids::detune, v.detune);
    setParameter (p, ids::warmth, v.warmth);
    setParameter (p, ids::mix, v.mix);
    setParameter (p, ids::output, v.output);
}

// Reads the live parameter values rather than the state tree, which can lag behind them until the
// next flush or copyState.
Values valuesOf (PlumoraAudioProcessor& p)
{
    return { p.apvts.getRawParameterValue (ids::detune)->load(), p.apvts.getRawParameterValue (ids::warmth)->load(),
             p.apvts.getRawParameterValue (ids::mix)->load(), p.apvts.getRawParameterValue (ids::output)->load() };
}

// Uses EXPECT, so one wrong parameter does not hide the others. The comparison allows a few units
// in the last place, because values such as 62.3 have no exact float form.
void expectValues (const Values& actual, const Values& expected)
{
    EXPECT_FLOAT_EQ (actual.detune, expected.detune) << actual;
    EXPECT_FLOAT_EQ (actual.warmth, expected.warmth) << actual;
    EXPECT_FLOAT_EQ (actual.mix, expected.mix) << actual;
    EXPECT_FLOAT_EQ (actual.output, expected.output) << actual;
}

// The processor takes an int size, hence the cast. For an empty block the size is 0 and the
// pointer may be null, which the "empty" case relies on being ignored.
void load (PlumoraAudioProcessor& p, const Bytes& block)
{
    p.setStateInformation (block.data(), static_cast<int> (block.size()));
}

// Copies the bytes out, because the MemoryBlock that owns them ends with this function.
Bytes save (PlumoraAudioProcessor& p)
{
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    const auto* bytes = static_cast<const std::uint8_t*> (saved.getData());
    return Bytes (bytes, bytes + saved.getSize());
}

// The children of a saved block's state element, as (tag, id, value) texts.
struct SavedChild
{
    std::string tag, id, value;
    // Tells a missing value attribute from an empty one; both read as an empty string in `value`.
    bool hasValue;
};

// Expects a whole saved block: it skips the 8 header bytes and leaves out the final zero byte,
// hence size minus 9. Only direct children of the root are listed. A text that does not parse
// gives an empty list, the same as a root without children.
std::vector<SavedChild> childrenOf (const Bytes& block)
{
    const auto xml = juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (block.data()) + 8,
                                                             static_cast<int> (block.size()) - 9));
    std::vector<SavedChild> children;
    if (xml == nullptr)
        return children;
    for (auto* child : xml->getChildIterator())
        children.push_back ({ child->getTagName().toStdString(), child->getStringAttribute ("id").toStdString(),
                              child->getStringAttribute ("value").toStdString(), child->hasAttribute ("value") });
    return children;
}

//==============================================================================
struct LoadCase
{
    // Also becomes the gtest name once everything but letters and digits is dropped, so two names
    // must differ in more than spaces and punctuation.
    const char* name;
    Bytes block;
    std::optional<Values> expected; // nothing: the block is ignored
};

// Turns into an empty optional in LoadCase::expected, which makes the test compare the whole tree
// as well as the values.
constexpr std::nullopt_t ignored = std::nullopt;

// nested (2) gives <n><n></n></n>. Each level adds two '<' characters, so a depth of 5000 is far
// beyond the loader's limit on openings too.
std::string nested (int depth)
{
    std::string open, close;
    for (int i = 0; i < depth; ++i)
    {
        open += "<n>";
        close += "</n>";
    }
    return open + close;
}

// A state holding `children` and enough unknown children to make `openings` '<'
// characters in all: the loader refuses more than 1024, also when the children it must
// add for parameters the block does not mention would make its next save hold more.
std::string withOpenings (int openings, const std::vector<Child>& children)
{
    // The 3 stands for the '<' of the declaration, of the root's start tag and of its end tag;
    // each child and each filler adds one more. For 1024 openings and four children that makes
    // 1017 fillers. For 1022 and mix alone it makes 1018, and the three children the loader must
    // add bring the total to 1025, one over the limit.
    std::string fillers;
    for (int i = 0; i < openings - 3 - static_cast<int> (children.size()); ++i)
        fillers += "<x/>";
    const auto xml = stateXml (children);
    // Takes off the end tag, which is the root name plus the three characters of "</" and ">",
    // puts the fillers inside the root and closes it again.
    return xml.substr (0, xml.size() - std::string (stateRoot).size() - 3) + fillers + "</" + stateRoot + ">";
}

// The accepted cases come first, then the ignored ones. An accepted case lists all four values, so
// a parameter that the block does not set has to appear with its value from `before`.
std::vector<LoadCase> loadCases()
{
    const auto full = stateXml (fourParams ("3", "40", "-3.5", "12.5"));
    const Values fullValues { 3.0f, 12.5f, 40.0f, -3.5f };
    // Frames the text properly, with a true length and the zero byte, so that only the text
    // decides the outcome. Cases about the framing call makeBlock with options instead.
    const auto withText = [] (std::string text) { return makeBlock (text); };
    const auto bare = [] (std::vector<std::uint8_t> bytes) { return bytes; };

    // The length field still counts the text alone, so these five bytes lie beyond it. 0xff and
    // 0xfe never occur in UTF-8, so reading them as part of the text would spoil a good document.
    auto garbageAfterZero = makeBlock (full);
    for (const std::uint8_t b : std::initializer_list<std::uint8_t> { 0xff, 0xfe, 0x3c, 0x00, 0xc3 })
        garbageAfterZero.push_back (b);

    // Puts one byte that no UTF-8 text can hold in front of the output value; the markup around it
    // stays well formed, so the encoding is the only reason to refuse the block.
    auto invalidUtf8 = stateXml (fourParams ("3", "40", "-3.5", "12.5"));
    invalidUtf8.insert (invalidUtf8.find ("-3.5"), "\xff");

    // Cut inside the last value, so what is left does not parse.
    constexpr size_t cut = 31;
    // The end tag takes 26 of the 31 characters and the quote with "/>" another 3. The last 2 are
    // the ".5" of 12.5, so the text ends in value="12 without a closing quote.
    const auto fullCut = full.substr (0, full.size() - cut);

    // Three kinds of gap give three results: a missing child keeps the value held before (mix
    // 62.3), a child without a value takes the default (output 0), and text without a number reads
    // as 0. That 0 is then clamped like other numbers, which is why "abc" and "nan" leave detune
    // at 1, the start of its range. Among the lengths, 0x7fffffff is accepted though it passes the
    // end of the data, while zero or a set top bit is refused. The repeated attribute case works
    // because stateXml does not escape the quotes in the value.
    return {
        // Accepted, wholly or in part.
        { "full state", withText (full), fullValues },
        { "children in another order", stateBlock ({ param ("warmth", "12.5"), param ("output", "-3.5"), param ("detune", "3"), param ("mix", "40") }), fullValues },
        { "root name in lower case", withText (stateXml (fourParams ("3", "40", "-3.5", "12.5"), "plumora_cloud_110_state")), fullValues },
        { "root name in mixed case", withText (stateXml (fourParams ("3", "40", "-3.5", "12.5"), "Plumora_Cloud_110_State")), fullValues },
        { "no declaration", withText (stateXml (fourParams ("3", "40", "-3.5", "12.5"), stateRoot, false)), fullValues },
        { "mix missing keeps mix", stateBlock ({ param ("detune", "3"), param ("output", "-3.5"), param ("warmth", "12.5") }), Values { 3.0f, 12.5f, 62.3f, -3.5f } },
        { "no children keeps everything", stateBlock ({}), before },
        { "output without value takes its default", stateBlock ({ param ("detune", "3"), param ("mix", "40"), valueless ("output"), param ("warmth", "12.5") }), Values { 3.0f, 12.5f, 40.0f, 0.0f } },
        { "values beyond the ranges are clamped", stateBlock (fourParams ("9", "500", "-99", "-1")), Values { 5.0f, 0.0f, 100.0f, -24.0f } },
        { "values between steps are snapped", stateBlock (fourParams ("2.6", "40.04", "-3.46", "7.26")), Values { 3.0f, 7.3f, 40.0f, -3.5f } },
        { "halfway detune goes to the even step", stateBlock (fourParams ("3.5", "40", "-3.5", "12.5")), Values { 4.0f, 12.5f, 40.0f, -3.5f } },
        { "text without a number reads as zero", stateBlock (fourParams ("abc", "", "loud", "x")), Values { 1.0f, 0.0f, 0.0f, 0.0f } },
        { "leading number of a text", stateBlock (fourParams ("2 steps", " 40 %", "-3.5dB", "1.25e1")), Values { 2.0f, 12.5f, 40.0f, -3.5f } },
        { "nan reads as zero", stateBlock (fourParams ("nan", "NaN", "-nan", "nan")), Values { 1.0f, 0.0f, 0.0f, 0.0f } },
        { "infinities are clamped", stateBlock (fourParams ("inf", "-inf", "1e999", "-1e999")), Values { 5.0f, 0.0f, 0.0f, 12.0f } },
        { "exponents too long for an int read as infinity or zero", stateBlock (fourParams ("1e9999999999", "1e-0000000000099999999999", "-1e9998888888888", " 2.5E+000123456789012")), Values { 5.0f, 100.0f, 0.0f, -24.0f } },
        { "extra child with an unknown id", stateBlock ({ param ("detune", "3"), param ("mix", "40"), param ("output", "-3.5"), param ("warmth", "12.5"), param ("width", "80") }), fullValues },
        { "ids are matched with letter case", stateBlock ({ param ("detune", "3"), param ("MIX", "40"), param ("Output", "-3.5"), param ("warmth", "12.5") }), Values { 3.0f, 12.5f, 62.3f, -6.0f } },
        { "child without id", stateBlock ({ Child { std::nullopt, "2" }, param ("mix", "40") }), Values { 4.0f, 37.5f, 40.0f, -6.0f } },
        { "a repeated id: the last one counts", stateBlock ({ param ("mix", "10"), param ("detune", "3"), param ("mix", "90") }), Values { 3.0f, 37.5f, 90.0f, -6.0f } },
        { "character references in values", stateBlock (fourParams ("&#51;", "&#x34;&#X30;", "&#45;3.5", "12&#46;5")), fullValues },
        { "length beyond the data, zero byte present", makeBlock (full, { .length = 0x7fffffffu }), fullValues },
        { "length beyond the data, no zero byte", makeBlock (full, { .length = static_cast<std::uint32_t> (full.size() + 100), .trailingZero = false }), fullValues },
        { "bytes after the zero byte are not read", garbageAfterZero, fullValues },
        { "comments and a processing instruction before the root", withText (std::string (xmlDeclaration) + " <!-- saved by a host --><?host note?>" + full.substr (std::string (xmlDeclaration).size())), fullValues },
        { "a thousand and twenty elements", withText (withOpenings (1024, fourParams ("3", "40", "-3.5", "12.5"))), fullValues },
        // Ignored.
        { "empty", bare ({}), ignored },
        { "header only", makeBlock ("", { .length = 0, .trailingZero = false }), ignored },
        { "header and a zero byte", makeBlock ("", { .length = 1 }), ignored },
        { "zero right after the header", makeBlock (std::string ("\0", 1) + full), ignored },
        { "wrong magic number", makeBlock (full, { .length = {}, .magic = stateMagic + 1 }), ignored },
        { "magic number big-endian", makeBlock (full, { .length = {}, .magic = 0x56433221u }), ignored },
        { "length zero", makeBlock (full, { .length = 0 }), ignored },
        { "length with the top bit set", makeBlock (full, { .length = 0x80000000u + static_cast<std::uint32_t> (full.size()) }), ignored },
        { "length minus one", makeBlock (full, { .length = 0xffffffffu }), ignored },
        { "length cuts the document short", makeBlock (full, { .length = static_cast<std::uint32_t> (fullCut.size()) }), ignored },
        { "data cut short", makeBlock (fullCut, { .length = static_cast<std::uint32_t> (full.size()), .trailingZero = false }), ignored },
        { "not XML", withText ("Plumora 1.1.0 detune=3 mix=40"), ignored },
        { "unclosed root", withText (std::string (xmlDeclaration) + " <PLUMORA_CLOUD_110_STATE><PARAM id=\"mix\" value=\"40\"/>"), ignored },
        { "another plug-in's root", withText (stateXml (fourParams ("3", "40", "-3.5", "12.5"), "OTHER_PLUGIN_STATE")), ignored },
        { "root name with a suffix", withText (stateXml (fourParams ("3", "40", "-3.5", "12.5"), "PLUMORA_CLOUD_110_STATE_2")), ignored },
        { "state as a child of a foreign root", withText ("<HOST><" + std::string (stateRoot) + "><PARAM id=\"mix\" value=\"40\"/></" + stateRoot + "></HOST>"), ignored },
        { "bytes that are not UTF-8", withText (invalidUtf8), ignored },
        { "UTF-8 sequence cut at the end", withText (full + "\xf0\x90\x80"), ignored },
        { "surrogate encoded in UTF-8", withText (stateXml ({ param ("mix", "40\xed\xa0\x80") })), ignored },
        { "unknown entity", withText (stateXml ({ param ("mix", "40&pct;") })), ignored },
        { "bare ampersand", withText (stateXml ({ param ("mix", "40 & more") })), ignored },
        { "unfinished hex reference at the end", withText (std::string (xmlDeclaration) + " <" + stateRoot + "><PARAM id=\"mix\" value=\"&#x"), ignored },
        { "reference to character zero", withText (stateXml ({ param ("mix", "4&#0;0") })), ignored },
        { "reference beyond Unicode", withText (stateXml ({ param ("mix", "&#x110000;") })), ignored },
        { "markup hidden in an entity", withText (std::string (xmlDeclaration) + " <" + stateRoot + "><PARAM id=\"detune\" value=\"3\"/>&<PARAM id='mix' value='0'/>;</" + stateRoot + ">"), ignored },
        { "repeated attribute", withText (stateXml ({ Child { "mix", "10\" value=\"90" } })), ignored },
        { "processing instruction followed by text inside the state", withText (std::string (xmlDeclaration) + " <" + stateRoot + "><PARAM id=\"mix\" value=\"40\"/><?pi?>text</" + stateRoot + ">"), ignored },
        { "one element too many", withText (withOpenings (1025, fourParams ("3", "40", "-3.5", "12.5"))), ignored },
        { "within the limit until the missing children are added", withText (withOpenings (1022, { param ("mix", "40") })), ignored },
        { "elements nested thousands deep", withText (std::string (xmlDeclaration) + " <" + stateRoot + ">" + nested (5000) + "<PARAM id=\"mix\" value=\"40\"/></" + stateRoot + ">"), ignored },
    };
}

// The instantiated suite is called Table/LoadingABlock, so the plain tests named LoadingABlock
// further down form a suite of their own and do not use this fixture.
class LoadingABlock : public ::testing::TestWithParam<LoadCase>
{};

TEST_P (LoadingABlock, LeavesTheseFourValues)
{
    PlumoraAudioProcessor processor;
    setValues (processor, before);
    // copyState writes the current parameter values into the tree before it copies, so this has to
    // come after setValues. The copy is deep, and the load cannot change it.
    const auto treeBefore = processor.apvts.copyState();

    load (processor, GetParam().block);

    // For an ignored block the expected values are those set before the load. The case without
    // children also expects `before`, but as an accepted block, so its tree is not compared.
    expectValues (valuesOf (processor), GetParam().expected.value_or (before));
    // An ignored block leaves the tree exactly as it was, not only the values.
    if (! GetParam().expected.has_value())
    {
        EXPECT_TRUE (processor.apvts.copyState().isEquivalentTo (treeBefore));
    }
}

INSTANTIATE_TEST_SUITE_P (Table, LoadingABlock, ::testing::ValuesIn (loadCases()),
                          [] (const auto& testInfo) {
    // gtest takes only letters, digits and underscores in a parameter name, so "length minus one"
    // becomes lengthminusone.
    return juce::String (testInfo.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").toStdString();
});

TEST (LoadingABlock, ANullPointerIsIgnored)
{
    PlumoraAudioProcessor processor;
    setValues (processor, before);
    // The size is positive on purpose: a check of the size alone would let the null pointer
    // through.
    processor.setStateInformation (nullptr, 100);
    expectValues (valuesOf (processor), before);
}

//==============================================================================
TEST (SavedBlock, HasTheFramingAndTheSingleLineDocument)
{
    PlumoraAudioProcessor processor;
    const auto block = save (processor);

    // framingFault returns a description, so a failure prints what is wrong with the block instead
    // of a bare false.
    EXPECT_EQ (framingFault (block.data(), block.size()), "");
    // Has to stop the test, because the next line forms an iterator four bytes into the block.
    ASSERT_GE (block.size(), 4u);
    // The magic number 0x21324356 with its low byte first. The bytes are spelled out here so that
    // the check does not rest on the stateMagic constant that framingFault uses.
    EXPECT_EQ (Bytes (block.begin(), block.begin() + 4), (Bytes { 0x56, 0x43, 0x32, 0x21 }));

    const auto text = textOf (block);
    const auto prefix = std::string (xmlDeclaration) + " <PLUMORA_CLOUD_110_STATE>";
    EXPECT_EQ (text.substr (0, prefix.size()), prefix);
    // 26 is the length of the end tag: 23 characters of root name and 3 of markup.
    EXPECT_EQ (text.substr (text.size() - 26), "</PLUMORA_CLOUD_110_STATE>");

    const auto children = childrenOf (block);
    ASSERT_EQ (children.size(), 4u);
    // The order in which a fresh processor writes its children, which is alphabetical by id and
    // differs from the order of Values.
    const char* order[] = { "detune", "mix", "output", "warmth" };
    const float values[] = { 1.0f, 100.0f, 0.0f, 0.0f };
    for (size_t i = 0; i < children.size(); ++i)
    {
        EXPECT_EQ (children[i].tag, "PARAM");
        EXPECT_EQ (children[i].id, order[i]);
        // Needed before the number is read: a missing value would read as 0, which is just what
        // output and warmth should hold.
        ASSERT_TRUE (children[i].hasValue) << order[i];
        // Compared as a number, so the test does not fix how the value is spelled.
        EXPECT_FLOAT_EQ (juce::String (children[i].value).getFloatValue(), values[i]) << order[i];
    }
}

TEST (SavedBlock, ReplacesWhateverTheHostsBlockHeld)
{
    PlumoraAudioProcessor processor;
    juce::MemoryBlock dest;
    dest.setSize (10000, true);
    // The filler is neither zero nor part of a valid header. If the save appended to the old
    // content or left some of it behind, the magic number, the length or the final zero byte would
    // be wrong.
    dest.fillWith (0x5a);
    processor.getStateInformation (dest);
    const auto* bytes = static_cast<const std::uint8_t*> (dest.getData());
    EXPECT_EQ (framingFault (bytes, dest.getSize()), "");
    // The old block had 10000 bytes, so this shows that the save also shrinks it.
    EXPECT_LT (dest.getSize(), 1000u);
}

TEST (SavedBlock, CarriesEveryValueAsSetJustBefore)
{
    // No timer has run between setting and saving: the save itself writes the values.
    PlumoraAudioProcessor processor;
    setValues (processor, { 5.0f, 99.9f, 0.1f, 12.0f });
    PlumoraAudioProcessor other;
    // The values are read from a second processor, so they can only have come through the saved
    // bytes.
    load (other, save (processor));
    expectValues (valuesOf (other), Values { 5.0f, 99.9f, 0.1f, 12.0f });
}

TEST (RoundTrip, FreshStateLoadsAsTheDefaults)
{
    PlumoraAudioProcessor first;
    PlumoraAudioProcessor second;
    // Moves the second processor away from the defaults first; otherwise the test would pass even
    // if the load did nothing.
    setValues (second, before);
    load (second, save (first));
    expectValues (valuesOf (second), defaults);
}

TEST (RoundTrip, RestoresExactlyTheSameValuesAcrossTheGrid)
{
    // Mixes the ends of the ranges with steps right beside them, such as -23.9 and 11.9, and with
    // tenths that a float cannot hold exactly, where a rounding slip would show.
    const Values table[] = {
        { 2.0f, 0.1f, 99.9f, -23.9f },
        { 3.0f, 33.3f, 66.7f, -0.1f },
        { 5.0f, 100.0f, 0.0f, 12.0f },
        { 1.0f, 7.3f, 50.0f, -24.0f },
        { 4.0f, 0.0f, 0.3f, 11.9f },
    };
    for (const auto& values : table)
    {
        PlumoraAudioProcessor first;
        setValues (first, values);
        // Read back rather than taken from the table, so the later comparisons are against what
        // the first processor really held.
        const auto expected = valuesOf (first);
        PlumoraAudioProcessor second;
        load (second, save (first));
        expectValues (valuesOf (second), expected);
        // And a second generation changes nothing either.
        PlumoraAudioProcessor third;
        load (third, save (second));
        expectValues (valuesOf (third), expected);
    }
}

TEST (RoundTrip, AValueKeptThroughALoadIsSavedNotForgotten)
{
    // mix is missing from the block, so it keeps 62.3; the next project must hold 62.3,
    // not a child without a value that would reload as the default of 100.
    PlumoraAudioProcessor processor;
    setValues (processor, before);
    load (processor, stateBlock ({ param ("detune", "3"), param ("output", "-3.5"), param ("warmth", "12.5") }));
    const auto block = save (processor);

    // Covers the mix child too, which the block did not contain and the processor had to add.
    for (const auto& child : childrenOf (block))
        EXPECT_TRUE (child.hasValue) << child.id;

    PlumoraAudioProcessor reopened;
    load (reopened, block);
    expectValues (valuesOf (reopened), Values { 3.0f, 12.5f, 62.3f, -3.5f });
}

TEST (RoundTrip, SavesTheValueTheParameterTookNotTheLoadedText)
{
    PlumoraAudioProcessor processor;
    // Each parameter sits at an end of its range, and the texts below resolve to the same values:
    // 7 to 5, 500 to 100, -1e9 to -24 and abc to 0. No parameter changes, so a save that rewrote
    // only changed parameters would keep the loaded texts.
    setValues (processor, { 5.0f, 0.0f, 100.0f, -24.0f });
    // Each of these leaves its parameter where it already was.
    load (processor, stateBlock (fourParams ("7", "500", "-1e9", "abc")));
    for (const auto& child : childrenOf (save (processor)))
    {
        // Chosen by id, so the order of the children does not matter; the last value is for
        // warmth.
        const auto expected = child.id == "detune" ? 5.0f : child.id == "mix"  ? 100.0f
                                                        : child.id == "output" ? -24.0f
                                                                               : 0.0f;
        EXPECT_FLOAT_EQ (juce::String (child.value).getFloatValue(), expected) << child.id << " " << child.value;
        // The number alone is not enough, since a kept "abc" would also read as warmth's 0.
        EXPECT_TRUE (juce::String (child.value).containsOnly ("0123456789.-")) << child.id << " " << child.value;
    }
}

TEST (RoundTrip, KeepsTheLoadedOrderAndUnknownChildren)
{
    PlumoraAudioProcessor processor;
    load (processor, stateBlock ({ param ("warmth", "12.5"), param ("width", "80"), param ("detune", "3"),
                                   Child { "mix", "40", "OTHER" }, param ("output", "-3.5") }));
    const auto children = childrenOf (save (processor));
    // Still five: the OTHER child counts as the one for mix, so no PARAM child is added for it.
    ASSERT_EQ (children.size(), 5u);
    EXPECT_EQ (children[0].id, "warmth");
    EXPECT_EQ (children[1].id, "width");
    // Compared as text, because no parameter stands behind width and its value has to come back as
    // it was. The mix value below belongs to a parameter and may be written in another spelling.
    EXPECT_EQ (children[1].value, "80");
    EXPECT_EQ (children[2].id, "detune");
    // A child of another type naming a parameter is linked to it like a PARAM child.
    EXPECT_EQ (children[3].tag, "OTHER");
    EXPECT_FLOAT_EQ (juce::String (children[3].value).getFloatValue(), 40.0f);
    EXPECT_EQ (children[4].id, "output");
}

TEST (RoundTrip, AMissingChildIsAppendedWithItsValue)
{
    PlumoraAudioProcessor processor;
    setValues (processor, before);
    load (processor, stateBlock ({ param ("detune", "3") }));
    const auto children = childrenOf (save (processor));
    // One child from the block and three added by the processor. The loaded one stays in front;
    // the order of the added ones is left open.
    ASSERT_EQ (children.size(), 4u);
    EXPECT_EQ (children[0].id, "detune");
    for (size_t i = 1; i < children.size(); ++i)
        EXPECT_TRUE (children[i].hasValue) << children[i].id;
}

TEST (RoundTrip, ARootInLowerCaseIsSavedInOurSpelling)
{
    PlumoraAudioProcessor processor;
    load (processor, makeBlock (stateXml (fourParams ("3", "40", "-3.5", "12.5"), "plumora_cloud_110_state")));
    // The tree's own type takes the usual spelling at the load, before a save is made.
    EXPECT_EQ (processor.apvts.state.getType().toString(), "PLUMORA_CLOUD_110_STATE");
    const auto text = textOf (save (processor));
    EXPECT_NE (text.find ("<PLUMORA_CLOUD_110_STATE>"), std::string::npos) << text;
    EXPECT_EQ (text.find ("plumora_cloud_110_state"), std::string::npos) << text;
}

TEST (RoundTrip, NonAsciiTextInAnUnknownChildSurvives)
{
    PlumoraAudioProcessor processor;
    // The literal is split after \x9f because the following "e" is a hex digit and would be read
    // as part of the escape. The ampersand and angle brackets are given as entities, since
    // stateXml writes texts unescaped.
    load (processor, stateBlock ({ param ("note", "Gr\xc3\xbc\xc3\x9f"
                                                  "e \xe2\x99\xaa &amp; &lt;ok&gt;"),
                                   param ("mix", "40") }));
    // Mix starts at 100, so 40 proves that the block was accepted. If it was ignored, the rest of
    // the test would mean nothing.
    ASSERT_FLOAT_EQ (valuesOf (processor).mix, 40.0f);
    PlumoraAudioProcessor reopened;
    load (reopened, save (processor));
    const auto note = reopened.apvts.state.getChildWithProperty ("id", "note");
    ASSERT_TRUE (note.isValid());
    // The entities come back as plain characters, so the text was decoded on loading and escaped
    // again on saving. fromUTF8 is needed because a plain char literal given to juce::String is
    // meant to be ASCII.
    EXPECT_EQ (note.getProperty ("value").toString(), juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f"
                                                                              "e \xe2\x99\xaa & <ok>"));
    EXPECT_FLOAT_EQ (valuesOf (reopened).mix, 40.0f);
}

//==============================================================================
struct ChangeCounter final : juce::AudioProcessorListener
{
    // A set, so several notices for one parameter still count as one.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.insert (index); }
    // Pure virtual in the listener interface, so it needs a body even though these notices are not
    // of interest here.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    std::set<int> changed;
};

TEST (LoadingABlock, TellsTheHostAboutTheValuesThatChanged)
{
    PlumoraAudioProcessor processor;
    setValues (processor, before);
    ChangeCounter counter;
    // Added only after setValues, so the changes made while preparing the processor are not
    // recorded.
    processor.addListener (&counter);
    // detune and warmth change, mix and output are given their current values.
    load (processor, stateBlock (fourParams ("2", "62.3", "-6", "50")));
    processor.removeListener (&counter);
    // Index 0 is detune and 1 is warmth. The test does not say whether mix and output, which keep
    // their values, may be reported as well.
    EXPECT_EQ (counter.changed.count (0), 1u);
    EXPECT_EQ (counter.changed.count (1), 1u);
}
} // namespace

// The saved state through the built module, as a VST3 host stores and restores it: the
// host's block wraps the component state, which is Plumora's block followed by the VST3
// layer's own trailer.
#include "HostRig.h"
#include "fixtures/state/StateFixtures.h"
#include "processor/StateBlocks.h"

#include <gtest/gtest.h>

namespace
{
using plumora::test::loadPlumora;
using namespace plumora::test;

// Indices 0 to 3 are Detune, Warmth, Dry Wet and Output. Bypass, at index 4, is neither set nor
// compared in these tests.
constexpr int numPlumoraParameters = 4;

Bytes hostState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation (block);
    const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
    return Bytes (bytes, bytes + block.getSize());
}

void restore (juce::AudioPluginInstance& plugin, const Bytes& block)
{
    plugin.setStateInformation (block.data(), static_cast<int> (block.size()));
}

// Values are compared as the text a host shows, so no float tolerance is needed after snapping and
// rounding.
std::vector<juce::String> valueTexts (juce::AudioPluginInstance& plugin)
{
    std::vector<juce::String> texts;
    for (int i = 0; i < numPlumoraParameters; ++i)
        texts.push_back (plugin.getParameters()[i]->getCurrentValueAsText());
    return texts;
}

// The array is taken by reference with its size in the type, so a list with a different number of
// values doesn't compile.
void setNormalised (juce::AudioPluginInstance& plugin, const float (&values)[numPlumoraParameters])
{
    for (int i = 0; i < numPlumoraParameters; ++i)
        plugin.getParameters()[i]->setValueNotifyingHost (values[i]);
}

// detune 4, warmth 37.5, mix 62.3, output -6.0
constexpr float changed[numPlumoraParameters] = { 0.75f, 0.375f, 0.623f, 0.5f };
// Each of these differs from the parameter's default (1, 0.0, 100.0, 0.0), so a restore that does
// nothing and one that resets a value both show up.
const std::vector<juce::String> changedTexts { "4", "37.5", "62.3", "-6.0" };

// The host's block taken apart: the component state split into Plumora's own block
// and the VST3 layer's trailer, and the controller state.
struct HostBlock
{
    // Joined in this order, the two give back the whole component state. Both are empty when the
    // host's block could not be taken apart.
    Bytes plumora, trailer;
    juce::MemoryBlock controller;
};

// A missing child element leaves the block empty instead of failing, so callers have to check the
// size.
juce::MemoryBlock decoded (const juce::XmlElement& xml, const char* name)
{
    juce::MemoryBlock block;
    if (auto* child = xml.getChildByName (name))
        block.fromBase64Encoding (child->getAllSubText());
    return block;
}

// The inverse of pack(). Input that isn't JUCE's binary XML, or whose component state is under 8
// bytes, gives three empty parts.
HostBlock unpack (const Bytes& hostBlock)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostBlock.data(), static_cast<int> (hostBlock.size()));
    if (xml == nullptr)
        return {};
    const auto component = decoded (*xml, "IComponent");
    const auto* bytes = static_cast<const std::uint8_t*> (component.getData());
    // The length is read from bytes 4 to 7 below, so a shorter state has to be turned away first.
    if (component.getSize() < 8)
        return {};
    // The block is a four-byte magic number, a four-byte text length, the text and one closing
    // byte, hence 9 + length: a text of 500 bytes makes a block of 509. The minimum keeps a length
    // larger than the state from putting the split beyond its end.
    const auto plumoraSize = std::min<size_t> (9 + readLittleEndian (bytes + 4), component.getSize());
    return { Bytes (bytes, bytes + plumoraSize), Bytes (bytes + plumoraSize, bytes + component.getSize()),
             decoded (*xml, "IEditController") };
}

// Builds what the host would have saved around any Plumora block, damaged ones included. The
// trailer must come straight after the block, because unpack() finds it by the block's length
// alone.
Bytes pack (const Bytes& plumora, const Bytes& trailer, const juce::MemoryBlock& controller)
{
    juce::MemoryBlock component (plumora.data(), plumora.size());
    component.append (trailer.data(), trailer.size());
    juce::XmlElement xml ("VST3PluginState");
    // JUCE's own Base64 form, which starts with the byte count and is what fromBase64Encoding()
    // reads; standard Base64 would not do here.
    xml.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    xml.createNewChildElement ("IEditController")->addTextElement (controller.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
    return Bytes (bytes, bytes + block.getSize());
}

TEST (HostState, ASecondInstanceRestoresTheSameFourValues)
{
    auto first = loadPlumora();
    ASSERT_NE (first, nullptr);
    setNormalised (*first, changed);
    // Checks the starting point before saving, so that a later mismatch points to the state and
    // not to the setting of the values.
    ASSERT_EQ (valueTexts (*first), changedTexts);
    const auto block = hostState (*first);

    // What the module stored as its component state is Plumora's block, whole.
    const auto parts = unpack (block);
    EXPECT_EQ (framingFault (parts.plumora.data(), parts.plumora.size()), "");
    EXPECT_NE (textOf (parts.plumora).find ("<PLUMORA_CLOUD_110_STATE>"), std::string::npos);
    // Bytes left over after the split show that unpack() ended Plumora's block before the end of
    // the component state.
    EXPECT_FALSE (parts.trailer.empty());

    auto second = loadPlumora();
    ASSERT_NE (second, nullptr);
    // The second instance starts from its defaults, so the changed texts can only have come from
    // the block.
    restore (*second, block);
    EXPECT_EQ (valueTexts (*second), changedTexts);

    // And a third generation from the second's own block.
    auto third = loadPlumora();
    ASSERT_NE (third, nullptr);
    restore (*third, hostState (*second));
    EXPECT_EQ (valueTexts (*third), changedTexts);
}

TEST (HostState, AFreshInstanceRestoresTheDefaultsOverChangedValues)
{
    auto fresh = loadPlumora();
    auto other = loadPlumora();
    ASSERT_NE (fresh, nullptr);
    ASSERT_NE (other, nullptr);
    setNormalised (*other, changed);
    // A parameter missing from a block keeps its current value, as the next test shows with the
    // mix. Defaults therefore have to be written into the saved state, or the 62.3 set here would
    // stay.
    restore (*other, hostState (*fresh));
    EXPECT_EQ (valueTexts (*other), (std::vector<juce::String> { "1", "0.0", "100.0", "0.0" }));
}

TEST (HostState, AHandMadeBlockIsLoadedThroughTheModule)
{
    auto source = loadPlumora();
    auto target = loadPlumora();
    ASSERT_NE (source, nullptr);
    ASSERT_NE (target, nullptr);
    setNormalised (*target, changed);
    // The source instance only lends its trailer and controller state, so that the hand-made part
    // is the one thing that differs from a real saved block.
    const auto parts = unpack (hostState (*source));
    // No mix: it keeps 62.3. detune 2.6 snaps to 3; output 500 is clamped to 12.
    const auto plumora = stateBlock ({ param ("detune", "2.6"), param ("output", "500"), param ("warmth", "12.5") });
    restore (*target, pack (plumora, parts.trailer, parts.controller));
    EXPECT_EQ (valueTexts (*target), (std::vector<juce::String> { "3", "12.5", "62.3", "12.0" }));
}

// Projects saved with Plumora 1.1.0 open through the built module with the values they
// were saved with: each committed fixture, stored as a host stores it.
class HostStateFixture : public ::testing::TestWithParam<StateFixture>
{};

TEST_P (HostStateFixture, LoadsToTheValuesItWasSavedWith)
{
    const auto& fixture = GetParam();
    juce::MemoryBlock file;
    // A fixture that can't be read ends the test here instead of being packed as an empty block.
    ASSERT_TRUE (juce::File (PLUMORA_STATE_FIXTURES).getChildFile (juce::String (fixture.name) + ".bin").loadFileAsData (file));
    const auto* bytes = static_cast<const std::uint8_t*> (file.getData());

    auto source = loadPlumora();
    auto target = loadPlumora();
    ASSERT_NE (source, nullptr);
    ASSERT_NE (target, nullptr);
    // Moves the target off its defaults first, so a fixture that holds defaults still has to be
    // loaded to pass.
    setNormalised (*target, changed);
    const auto parts = unpack (hostState (*source));
    restore (*target, pack (Bytes (bytes, bytes + file.getSize()), parts.trailer, parts.controller));

    EXPECT_EQ (valueTexts (*target), std::vector<juce::String> (fixture.texts.begin(), fixture.texts.end()));
    // The module stores the block it loaded, byte for byte.
    EXPECT_EQ (unpack (hostState (*target)).plumora, Bytes (bytes, bytes + file.getSize()));
}

// GoogleTest allows only letters, digits and underscores in these names, so the hyphens have to
// go.
INSTANTIATE_TEST_SUITE_P (Saved, HostStateFixture, ::testing::ValuesIn (stateFixtures), [] (const auto& testInfo) { return juce::String (testInfo.param.name).removeCharacters ("-").toStdString(); });

struct DamagedCase
{
    const char* name;
    // Only Plumora's part of the component state; the test adds an intact trailer and the host's
    // wrapping with pack().
    Bytes plumora;
};

std::vector<DamagedCase> damagedCases()
{
    // None of these four values appears among the changed texts, so even a partly loaded document
    // would be noticed.
    const auto full = stateXml (fourParams ("3", "40", "-3.5", "12.5"));
    // The elements are never closed, so each one sits inside the one before: 3000 levels, which
    // strains a parser that calls itself once per level.
    std::string deep;
    for (int i = 0; i < 3000; ++i)
        deep += "<n>";
    // The cases spoil the header first, then the text. A length of 0x80000001 is -2147483647 when
    // read as a signed 32-bit number; the bytes f0 90 80 begin a four-byte UTF-8 character and
    // lack its last byte; and "&#x" ends before the first digit of its character reference.
    return {
        { "empty", {} },
        { "header only", makeBlock ("", { .length = 0, .trailingZero = false }) },
        { "wrong magic number", makeBlock (full, { .length = {}, .magic = stateMagic + 1 }) },
        { "length zero", makeBlock (full, { .length = 0 }) },
        { "negative length", makeBlock (full, { .length = 0x80000001u }) },
        { "document cut short", makeBlock (full.substr (0, full.size() - 31)) },
        { "not XML", makeBlock ("\x01\x02garbage\xff\xfe") },
        { "another plug-in's root", makeBlock (stateXml (fourParams ("3", "40", "-3.5", "12.5"), "OTHER_PLUGIN_STATE")) },
        { "not UTF-8", makeBlock (full + "\xf0\x90\x80") },
        { "unfinished reference", makeBlock (std::string (xmlDeclaration) + " <PLUMORA_CLOUD_110_STATE><PARAM id=\"mix\" value=\"&#x") },
        { "nested thousands deep", makeBlock (std::string (xmlDeclaration) + " <PLUMORA_CLOUD_110_STATE>" + deep) },
    };
}

class HostDamagedState : public ::testing::TestWithParam<DamagedCase>
{};

TEST_P (HostDamagedState, ChangesNothing)
{
    auto source = loadPlumora();
    auto target = loadPlumora();
    ASSERT_NE (source, nullptr);
    ASSERT_NE (target, nullptr);
    setNormalised (*target, changed);
    const auto parts = unpack (hostState (*source));
    // With a real trailer in place, the damaged Plumora block is the only thing wrong with what
    // the target is given.
    ASSERT_FALSE (parts.trailer.empty());

    restore (*target, pack (GetParam().plumora, parts.trailer, parts.controller));
    EXPECT_EQ (valueTexts (*target), changedTexts);

    // Still alive and still saving what it holds.
    auto reopened = loadPlumora();
    ASSERT_NE (reopened, nullptr);
    // The reopened instance starts from defaults, so it reads the changed texts only if the target
    // can still save a state that loads.
    restore (*reopened, hostState (*target));
    EXPECT_EQ (valueTexts (*reopened), changedTexts);
}

INSTANTIATE_TEST_SUITE_P (Table, HostDamagedState, ::testing::ValuesIn (damagedCases()),
                          [] (const auto& testInfo) {
    // Spaces, hyphens and apostrophes aren't allowed in GoogleTest names, so "not UTF-8" becomes
    // "notUTF8". Names must still differ from each other once these are gone.
    return juce::String (testInfo.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").toStdString();
});

TEST (HostDamagedState, ForeignHostBlocksChangeNothing)
{
    auto target = loadPlumora();
    ASSERT_NE (target, nullptr);
    setNormalised (*target, changed);

    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    juce::Random random (20261220);
    Bytes noise (4096);
    for (auto& b : noise)
        b = static_cast<std::uint8_t> (random.nextInt (256));

    // This block has the right outer shape with noise as its component state, and no controller
    // state at all.
    juce::XmlElement other ("VST3PluginState");
    other.createNewChildElement ("IComponent")->addTextElement (juce::MemoryBlock (noise.data(), noise.size()).toBase64Encoding());
    juce::MemoryBlock otherBlock;
    juce::AudioProcessor::copyXmlToBinary (other, otherBlock);
    const auto* otherBytes = static_cast<const std::uint8_t*> (otherBlock.getData());

    // Three depths of damage: bytes with no structure, a framed document without the host's
    // wrapping, and proper wrapping around noise. They go into the same target in turn, so the
    // texts are checked after each one.
    for (const auto& block : { noise, makeBlock ("<SOMETHING_ELSE/>"), Bytes (otherBytes, otherBytes + otherBlock.getSize()) })
    {
        restore (*target, block);
        EXPECT_EQ (valueTexts (*target), changedTexts);
    }
}

// The VST3 layer's trailer ends with its own size and name. A damaged size must not send
// the module reading outside the block; the intact Plumora block in front still loads.
struct TrailerCase
{
    const char* name;
    std::uint64_t storedSize; // what the damaged trailer claims its private data holds
};

class HostDamagedTrailer : public ::testing::TestWithParam<TrailerCase>
{};

TEST_P (HostDamagedTrailer, IsIgnoredAndThePlumoraBlockStillLoads)
{
    auto source = loadPlumora();
    auto target = loadPlumora();
    ASSERT_NE (source, nullptr);
    ASSERT_NE (target, nullptr);
    setNormalised (*source, changed);
    const auto parts = unpack (hostState (*source));
    const std::string name = "JUCEPrivateData";
    // Makes sure the subtraction below can't wrap around: the name takes 15 bytes and the size
    // field 8, so more than 23 are needed.
    ASSERT_GT (parts.trailer.size(), name.size() + sizeof (std::uint64_t));

    auto trailer = parts.trailer;
    // The trailer ends with the eight-byte size and then the name, without a terminator. In a
    // trailer of 100 bytes the size starts at 100 - 15 - 8 = 77.
    const auto sizeAt = trailer.size() - name.size() - sizeof (std::uint64_t);
    // Written lowest byte first: 4096 is 0x1000, so byte 1 becomes 0x10 and the other seven become
    // 0.
    for (size_t b = 0; b < sizeof (std::uint64_t); ++b)
        trailer[sizeAt + b] = static_cast<std::uint8_t> (GetParam().storedSize >> (8 * b));

    restore (*target, pack (parts.plumora, trailer, parts.controller));
    EXPECT_EQ (valueTexts (*target), changedTexts);

    // A block that is nothing but the damaged trailer changes nothing.
    auto untouched = loadPlumora();
    ASSERT_NE (untouched, nullptr);
    // The last 23 bytes, size and name, with the private data they describe gone. They are packed
    // in the place of Plumora's block, which is why the trailer passed to pack() is empty.
    const Bytes trailerOnly (trailer.end() - static_cast<std::ptrdiff_t> (name.size() + sizeof (std::uint64_t)), trailer.end());
    restore (*untouched, pack (trailerOnly, {}, parts.controller));
    EXPECT_EQ (valueTexts (*untouched), (std::vector<juce::String> { "1", "0.0", "100.0", "0.0" }));
}

// The last two sizes are aimed at the arithmetic. Huge is 2^64 - 8, so adding the 8 bytes of the
// size field to it wraps to 0 and would look small; TopBitSet turns negative when read as a signed
// number.
INSTANTIATE_TEST_SUITE_P (Table, HostDamagedTrailer, ::testing::Values (TrailerCase { "LargerThanTheBlock", 1u << 20 }, TrailerCase { "JustLargerThanTheBlock", 4096 }, TrailerCase { "Huge", ~std::uint64_t {} - 7 }, TrailerCase { "TopBitSet", std::uint64_t { 1 } << 63 }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace

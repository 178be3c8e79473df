// The module's factory read directly through the VST3 SDK's interfaces, byte for byte,
// as any VST3 host reads it before it creates anything.
#include "HostRig.h"
#include "Vst3Module.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace
{
using namespace Steinberg;
using plumora::test::Module;

// Builds the 16 bytes to compare with a class ID from its four words. Word 0x9182FAEB in second
// place becomes 91 82 FA EB at bytes 4 to 7.
std::array<uint8, 16> classId (uint32 w1, uint32 w2, uint32 w3, uint32 w4)
{
    // The SDK's four-word class ID lays each word out most significant byte first on
    // every platform but Windows COM, which Linux does not use.
    std::array<uint8, 16> id {};
    const uint32 words[] = { w1, w2, w3, w4 };
    // Byte b of a word is found by shifting right 24, 16, 8 and then 0 bits; the cast to uint8
    // drops everything above it.
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            id[(size_t) (w * 4 + b)] = (uint8) (words[w] >> (24 - 8 * b));
    return id;
}

// Packs four characters with the first in the top byte, giving 0x5672646C. With classId's byte
// order the letters then appear in reading order in the ID.
constexpr uint32 vrdl = ('V' << 24) | ('r' << 16) | ('d' << 8) | 'l';
constexpr uint32 plma = ('P' << 24) | ('l' << 16) | ('m' << 8) | 'A';

struct ClassCase
{
    const char* category;
    // The one word in which the three class IDs differ; the test supplies the other three itself.
    uint32 word2;
    const char* subCategories;
};

// Row order is the factory's class index order, so reordering either side breaks the tests that
// look up row i for class i.
const ClassCase classTable[] = {
    { "Audio Module Class", 0x9182FAEB, "Fx|Modulation|Pitch" },
    { "Component Controller Class", 0x1234ABCD, "Fx|Modulation|Pitch" },
    { "Plugin Compatibility Class", 0xC0DEF00D, "" },
};

TEST (ModuleFactory, ReportsTheVendorAndUnicodeFlag)
{
    Module module;
    ASSERT_NE (module.handle, nullptr) << dlerror();
    ASSERT_TRUE (module.entered);
    ASSERT_NE (module.factory, nullptr);

    PFactoryInfo info {};
    ASSERT_EQ (module.factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "Vardel Plugins");
    EXPECT_STREQ (info.url, "https://vardelplugins.example");
    EXPECT_STREQ (info.email, "");
    // Compares the whole flags value, so an additional flag fails the test as surely as a missing
    // kUnicode.
    EXPECT_EQ (info.flags, (int32) PFactoryInfo::kUnicode);
}

TEST (ModuleFactory, ExportsTheThreeClassesByteForByte)
{
    Module module;
    ASSERT_NE (module.factory, nullptr);
    // Has to stop the test on a mismatch, because the loop is bounded by the factory's count and
    // indexes the table with it.
    ASSERT_EQ (module.factory->countClasses(), (int32) std::size (classTable));

    IPluginFactory2* factory2 = nullptr;
    // A successful query returns a counted reference that belongs to the caller, which the release
    // after the loop gives back.
    ASSERT_EQ (module.factory->queryInterface (IPluginFactory2_iid, reinterpret_cast<void**> (&factory2)), kResultOk);
    ASSERT_NE (factory2, nullptr);

    for (int32 i = 0; i < module.factory->countClasses(); ++i)
    {
        const auto& expected = classTable[i];
        SCOPED_TRACE (expected.category);

        PClassInfo2 info {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &info), kResultOk);
        const auto id = classId (0xABCDEF01, expected.word2, vrdl, plma);
        // The ID is raw binary that may contain zero bytes, so all 16 bytes are compared rather
        // than treated as a string.
        EXPECT_EQ (std::memcmp (info.cid, id.data(), id.size()), 0);
        EXPECT_STREQ (info.category, expected.category);
        EXPECT_STREQ (info.name, "Plumora");
        EXPECT_STREQ (info.vendor, "Vardel Plugins");
        EXPECT_STREQ (info.version, "1.1.0");
        EXPECT_STREQ (info.sdkVersion, "VST 3.7.12");
        EXPECT_STREQ (info.subCategories, expected.subCategories);
        EXPECT_EQ (info.classFlags, 0u);
        EXPECT_EQ (info.cardinality, (int32) PClassInfo::kManyInstances);

        // Hosts that know only the base factory interface read this smaller record, so it must
        // carry the same ID, category and name as the extended one.
        PClassInfo plain {};
        ASSERT_EQ (module.factory->getClassInfo (i, &plain), kResultOk);
        EXPECT_EQ (std::memcmp (plain.cid, id.data(), id.size()), 0);
        EXPECT_STREQ (plain.category, expected.category);
        EXPECT_STREQ (plain.name, "Plumora");
    }
    factory2->release();
}

TEST (ModuleFactory, UnicodeClassInfoCarriesTheSameIdentity)
{
    Module module;
    ASSERT_NE (module.factory, nullptr);
    IPluginFactory3* factory3 = nullptr;
    ASSERT_EQ (module.factory->queryInterface (IPluginFactory3_iid, reinterpret_cast<void**> (&factory3)), kResultOk);

    for (int32 i = 0; i < (int32) std::size (classTable); ++i)
    {
        PClassInfoW info {};
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &info), kResultOk);
        // Name, vendor, version and SDK version are UTF-16 in PClassInfoW and need converting,
        // while category and subcategories remain 8-bit and can be compared directly below.
        const auto text = [] (const char16* s) { return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (s))); };
        EXPECT_EQ (text (info.name), "Plumora");
        EXPECT_EQ (text (info.vendor), "Vardel Plugins");
        EXPECT_EQ (text (info.version), "1.1.0");
        EXPECT_EQ (text (info.sdkVersion), "VST 3.7.12");
        EXPECT_STREQ (info.category, classTable[i].category);
        EXPECT_STREQ (info.subCategories, classTable[i].subCategories);
    }
    factory3->release();
}
} // namespace

// Text the default face cannot show is drawn from another installed face that can, which
// JUCE finds through fontconfig; our patch 0006 loads fontconfig only when such a
// fallback is first needed, so this is the path that loads it.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
constexpr juce::juce_wchar scriptCapitalA = 0x1d49c; // in few faces: mathematical ones

bool faceHolds (const juce::Font& font, juce::juce_wchar character)
{
    const auto typeface = font.getTypefacePtr();
    return typeface != nullptr && typeface->getNominalGlyphForCodepoint (character).has_value();
}

bool anyInstalledFaceHolds (juce::juce_wchar character)
{
    for (const auto& family : juce::Font::findAllTypefaceNames())
        for (const auto& style : juce::Font::findAllTypefaceStyles (family))
            if (faceHolds (juce::Font (juce::FontOptions (family, style, 15.0f)), character))
                return true;
    return false;
}
} // namespace

TEST (FontFallback, FindsAnInstalledFaceForWhatTheDefaultLacks)
{
    const juce::Font plain (juce::FontOptions (15.0f));
    ASSERT_FALSE (faceHolds (plain, scriptCapitalA)) << "the default face already holds the character";
    if (! anyInstalledFaceHolds (scriptCapitalA))
        GTEST_SKIP() << "no installed face holds U+1D49C (Debian: fonts-dejavu-extra)";

    const auto text = juce::String::charToString (scriptCapitalA);
    const auto fallback = plain.findSuitableFontForText (text);
    EXPECT_TRUE (faceHolds (fallback, scriptCapitalA)) << fallback.getTypefaceName();
    EXPECT_NE (fallback.getTypefaceName(), plain.getTypefaceName());
}

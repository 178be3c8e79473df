// What laying out text asks of the system. Text the default face cannot show is drawn
// from another installed face that can, which JUCE finds through fontconfig. And JUCE
// reads the user's language for every layout, which must leave the process's locale, a
// host's, as it was (our patch 0007).
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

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

TEST (TextLayout, LeavesTheProcessLocaleAsItWas)
{
    // The environment names another locale than the one the process runs in, as a host's
    // may: the language is read from it, and the process must stay in its own.
    const auto* previous = std::getenv ("LC_ALL");
    const std::optional<std::string> saved = previous != nullptr ? std::optional<std::string> (previous) : std::nullopt;
    ASSERT_EQ (setenv ("LC_ALL", "C.UTF-8", 1), 0);
    const std::string before = std::setlocale (LC_ALL, nullptr);
    EXPECT_NE (before, "C.UTF-8") << "the process already runs in the environment's locale";

    EXPECT_GT (juce::GlyphArrangement::getStringWidth (juce::FontOptions (15.0f), "0.5 dB"), 0.0f);
    EXPECT_EQ (std::setlocale (LC_ALL, nullptr), before);

    if (saved.has_value())
        setenv ("LC_ALL", saved->c_str(), 1);
    else
        unsetenv ("LC_ALL");
}

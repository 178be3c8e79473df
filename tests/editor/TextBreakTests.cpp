// Where laid-out text may break follows each character's Unicode line-breaking class,
// which JUCE reads from its Unicode table: Latin-1 from the table's first entries alone
// (our patch 0005), anything beyond from the whole table. A layout this narrow breaks at
// every opportunity, so its lines show the classes the table gave.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
constexpr float narrowerThanAnyWord = 10.0f;

std::vector<std::string> linesOf (const juce::String& text)
{
    juce::AttributedString attributed (text);
    attributed.setFont (juce::FontOptions (15.0f));
    juce::TextLayout layout;
    layout.createLayout (attributed, narrowerThanAnyWord);
    std::vector<std::string> lines;
    for (const auto& line : layout)
        lines.push_back (text.substring ((int) line.stringRange.getStart(), (int) line.stringRange.getEnd()).toStdString());
    return lines;
}
} // namespace

TEST (TextBreaks, FollowUnicodeInLatin1AndBeyond)
{
    // A no-break space holds its words together, a hyphen and a space break after
    // themselves, a letter with an accent is part of its word, a newline always breaks;
    // U+2010, beyond Latin-1, is a hyphen too.
    const auto text = juce::String::fromUTF8 ("alpha\xc2\xa0"
                                              "beta gamma-delta caf\xc3\xa9 epsilon\nzeta eta\xe2\x80\x90theta");
    const std::vector<std::string> expected { "alpha\xc2\xa0"
                                              "beta ",
                                              "gamma-",
                                              "delta ",
                                              "caf\xc3\xa9 ",
                                              "epsilon\n",
                                              "zeta ",
                                              "eta\xe2\x80\x90",
                                              "theta" };
    EXPECT_EQ (linesOf (text), expected);
}

// What a name looks like once made printable: control characters and stray bytes written
// out, everything a terminal shows as text left as it is.
#include "Console.h"

#include <gtest/gtest.h>

namespace
{
using plumora::render::printable;

// The `shown` text is expected from one pass over `raw` and again from a second pass over the
// result.
struct Shown
{
    std::string raw, shown;
};

class PrintableText : public ::testing::TestWithParam<Shown>
{};

TEST_P (PrintableText, ShowsControlsAndStrayBytesAsEscapes)
{
    EXPECT_EQ (printable (GetParam().raw), GetParam().shown);
    // Holds only if a backslash passes through untouched: "a\nb" gains a backslash and an n on the
    // first pass, and doubling that backslash on the second would fail here.
    EXPECT_EQ (printable (printable (GetParam().raw)), GetParam().shown) << "printing twice changes nothing more";
}

// The NUL row passes its length, 3 + 1 + 3 = 7, because a plain literal would end at the NUL. The
// C1 row splits its literal so that the hex escape cannot swallow the digits of "31m". That row is
// well-formed UTF-8, yet both bytes are escaped.
INSTANTIATE_TEST_SUITE_P (Table, PrintableText,
                          ::testing::Values (Shown { "take 1 (final).wav", "take 1 (final).wav" },
                                             Shown { "caf\xc3\xa9 \xc2\xb7 \xe2\x82\xac \xf0\x9f\x8e\xb8", "caf\xc3\xa9 \xc2\xb7 \xe2\x82\xac \xf0\x9f\x8e\xb8" },
                                             Shown { "a\nb\rc\td", "a\\nb\\rc\\td" },
                                             Shown { "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m" },
                                             Shown { std::string ("nul\0end", 7), "nul\\x00end" },
                                             Shown { "del\x7f", "del\\x7f" },
                                             Shown { "c1 \xc2\x9b"
                                                     "31m",
                                                     "c1 \\xc2\\x9b31m" },
                                             Shown { "latin1 \xe9t\xe9", "latin1 \\xe9t\\xe9" },
                                             Shown { "cut \xe2\x82", "cut \\xe2\\x82" },
                                             Shown { "overlong \xc0\xaf", "overlong \\xc0\\xaf" },
                                             Shown { "surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80" }));
} // namespace

// Escaping for the terminal: a small UTF-8 reader that lets printable text through.
#include "TerminalText.h"

#include <algorithm>
#include <array>

namespace plumora::render
{
namespace
{
// The length of the well-formed UTF-8 sequence at the start of `text` if it encodes a
// printable character, else 0: a stray byte, an overlong form, a surrogate, a C1 control.
size_t printableSequence (std::string_view text)
{
    const auto lead = (unsigned char) text[0];
    const size_t length = lead < 0xc2 ? 0 : lead < 0xe0 ? 2
                                        : lead < 0xf0   ? 3
                                        : lead < 0xf5   ? 4
                                                        : 0;
    if (length == 0 || text.size() < length)
        return 0;
    char32_t codePoint = lead & (0x7fu >> length);
    for (size_t i = 1; i < length; ++i)
    {
        if (((unsigned char) text[i] & 0xc0u) != 0x80u)
            return 0;
        codePoint = (codePoint << 6) | ((unsigned char) text[i] & 0x3fu);
    }
    constexpr std::array<char32_t, 5> shortestForm { 0, 0, 0xa0, 0x800, 0x10000 }; // 0x80 to 0x9f are C1 controls
    const auto surrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;
    return codePoint >= shortestForm[length] && codePoint <= 0x10ffff && ! surrogate ? length : 0;
}
} // namespace

std::string printable (std::string_view text)
{
    constexpr std::string_view hexDigits = "0123456789abcdef";
    std::string out;
    while (! text.empty())
    {
        const auto byte = (unsigned char) text[0];
        const auto length = byte >= 0x20 && byte < 0x7f ? 1 : printableSequence (text);
        if (length > 0)
            out.append (text.substr (0, length));
        else if (byte == '\n' || byte == '\r' || byte == '\t')
            out.append (byte == '\n' ? "\\n" : byte == '\r' ? "\\r"
                                                            : "\\t");
        else
            out.append ("\\x").append (1, hexDigits[byte >> 4]).append (1, hexDigits[byte & 0xfu]);
        text.remove_prefix (std::max<size_t> (length, 1));
    }
    return out;
}
} // namespace plumora::render

// Escaping for the terminal: a small UTF-8 reader that lets printable text through.
#include "TerminalText.h"

namespace plumora::render
{
namespace
{
constexpr unsigned char firstPrintable = 0x20;
constexpr unsigned char deleteCharacter = 0x7f;
constexpr char32_t firstAfterC1 = 0xa0; // U+0080 to U+009F are controls too
constexpr std::string_view hexDigits = "0123456789abcdef";

void appendEscaped (std::string& out, unsigned char byte)
{
    switch (byte)
    {
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            out += "\\x";
            out += hexDigits[byte >> 4];
            out += hexDigits[byte & 0xf];
    }
}

// The length of the well-formed UTF-8 sequence at the start of `text` and the code point
// it encodes, or 0 when it is not one (overlong forms and surrogates included).
size_t sequenceAt (std::string_view text, char32_t& codePoint)
{
    const auto lead = (unsigned char) text[0];
    size_t length = 0;
    char32_t minimum = 0;
    if ((lead & 0xe0) == 0xc0)
    {
        length = 2;
        codePoint = lead & 0x1f;
        minimum = 0x80;
    }
    else if ((lead & 0xf0) == 0xe0)
    {
        length = 3;
        codePoint = lead & 0x0f;
        minimum = 0x800;
    }
    else if ((lead & 0xf8) == 0xf0)
    {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    }
    else
    {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (size_t i = 1; i < length; ++i)
    {
        const auto next = (unsigned char) text[i];
        if ((next & 0xc0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3f);
    }
    constexpr char32_t lastCodePoint = 0x10ffff;
    const auto surrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;
    if (codePoint < minimum || codePoint > lastCodePoint || surrogate)
        return 0;
    return length;
}
} // namespace

std::string printable (std::string_view text)
{
    std::string out;
    out.reserve (text.size());
    while (! text.empty())
    {
        const auto byte = (unsigned char) text[0];
        if (byte < firstPrintable || byte == deleteCharacter)
        {
            appendEscaped (out, byte);
            text.remove_prefix (1);
            continue;
        }
        if (byte < deleteCharacter)
        {
            out += (char) byte;
            text.remove_prefix (1);
            continue;
        }
        char32_t codePoint = 0;
        const auto length = sequenceAt (text, codePoint);
        if (length == 0 || codePoint < firstAfterC1)
        {
            // Byte by byte: a C1 control's two bytes, or one stray byte.
            const auto count = length == 0 ? 1 : length;
            for (size_t i = 0; i < count; ++i)
                appendEscaped (out, (unsigned char) text[i]);
            text.remove_prefix (count);
            continue;
        }
        out.append (text.substr (0, length));
        text.remove_prefix (length);
    }
    return out;
}
} // namespace plumora::render

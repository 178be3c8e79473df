#include "PlumoraAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

// The saved block is the framework's XML-in-binary form: a 4-byte magic number, a 4-byte
// text length, single-line XML text and a zero byte. Saving is the framework's writer.
// Loading reads the block the way the framework's reader does, but first refuses text
// that the framework's XML parser cannot be trusted with (it runs past the end of its
// buffer on some malformed input and recurses once per nesting level), and cleans the
// parsed tree of what would otherwise end up as a NaN parameter or be written back
// differently from how it was read.
namespace
{
// The names the parameter container gives each parameter's child and its properties.
constexpr const char* paramTypeName = "PARAM";
constexpr const char* idPropertyName = "id";
constexpr const char* valuePropertyName = "value";

constexpr juce::uint32 stateBlockMagic = 0x21324356;
constexpr int headerBytes = 8; // magic number, then the text length

// The parser recurses once per nesting level, and every level costs at least one '<'.
// A saved state has seven (declaration, root, four children, closing tag); a block
// with more than this many is not ours and would only put the host's stack at risk.
constexpr size_t maxMarkupOpenings = 1024;

// Unicode's last code point and its surrogate range, which UTF-8 may not encode.
constexpr juce::int64 lastCodePoint = 0x10ffff;
constexpr juce::int64 firstSurrogate = 0xd800;
constexpr juce::int64 lastSurrogate = 0xdfff;

// The most digits the parser reads in a numeric character reference.
constexpr int maxDecimalReferenceDigits = 12;
constexpr int maxHexReferenceDigits = 8;

bool isContinuationByte (juce::uint8 b) noexcept { return (b & 0xc0) == 0x80; }

// Strict UTF-8: no stray continuation bytes, no truncated, overlong or surrogate
// sequences, nothing above U+10FFFF. The framework's string code steps over multi-byte
// sequences by their lead byte alone, so anything looser lets it step past the end.
bool isStrictUtf8 (const juce::uint8* text, size_t numBytes) noexcept
{
    size_t i = 0;

    while (i < numBytes)
    {
        const auto lead = text[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        size_t extra = 0;
        juce::uint8 minSecond = 0x80, maxSecond = 0xbf;

        // One line per lead byte, read as the UTF-8 table it is.
        // clang-format off
        if (lead >= 0xc2 && lead <= 0xdf)       { extra = 1; }
        else if (lead == 0xe0)                  { extra = 2; minSecond = 0xa0; }
        else if (lead == 0xed)                  { extra = 2; maxSecond = 0x9f; }
        else if (lead >= 0xe1 && lead <= 0xef)  { extra = 2; }
        else if (lead == 0xf0)                  { extra = 3; minSecond = 0x90; }
        else if (lead >= 0xf1 && lead <= 0xf3)  { extra = 3; }
        else if (lead == 0xf4)                  { extra = 3; maxSecond = 0x8f; }
        else                                    { return false; }
        // clang-format on

        if (numBytes - i <= extra)
            return false;

        if (text[i + 1] < minSecond || text[i + 1] > maxSecond)
            return false;

        for (size_t k = 2; k <= extra; ++k)
            if (! isContinuationByte (text[i + k]))
                return false;

        i += extra + 1;
    }

    return true;
}

bool startsWithIgnoringCase (const juce::uint8* text, size_t numBytes, const char* word) noexcept
{
    const auto length = std::strlen (word);

    if (numBytes < length)
        return false;

    for (size_t i = 0; i < length; ++i)
        if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) text[i]) != (juce::juce_wchar) word[i])
            return false;

    return true;
}

bool isCodePointAllowed (juce::int64 c) noexcept
{
    return c > 0 && c <= lastCodePoint && (c < firstSurrogate || c > lastSurrogate);
}

// Length of a well-formed reference starting at the '&' (the five named ones, which
// the parser matches without regard to case, or a numeric one naming a real
// character), or 0. Anything else sends the parser down paths that can read past the
// end of the text or re-parse expanded text as markup.
size_t referenceLength (const juce::uint8* text, size_t numBytes) noexcept
{
    for (const auto* name : { "&amp;", "&quot;", "&apos;", "&lt;", "&gt;" })
        if (startsWithIgnoringCase (text, numBytes, name))
            return std::strlen (name);

    if (numBytes < 2 || text[1] != '#')
        return 0;

    const bool hex = numBytes > 2 && (text[2] == 'x' || text[2] == 'X');
    size_t i = hex ? 3 : 2;
    const auto firstDigit = i;
    const auto maxDigits = static_cast<size_t> (hex ? maxHexReferenceDigits : maxDecimalReferenceDigits);
    juce::int64 value = 0;

    while (i < numBytes && i - firstDigit < maxDigits)
    {
        const auto digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) text[i])
                               : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (digit < 0)
            break;

        value = value * (hex ? 16 : 10) + digit;
        ++i;
    }

    if (i == firstDigit || i >= numBytes || text[i] != ';' || ! isCodePointAllowed (value))
        return 0;

    return i + 1;
}

// Whether the framework's parser can be handed this text safely: strict UTF-8, only
// well-formed references, processing instructions only before the first element, and
// a bounded number of elements.
bool isSafeToParse (const juce::uint8* text, size_t numBytes) noexcept
{
    if (! isStrictUtf8 (text, numBytes))
        return false;

    size_t openings = 0;
    bool inElements = false;

    for (size_t i = 0; i < numBytes;)
    {
        if (text[i] == '<')
        {
            if (++openings > maxMarkupOpenings)
                return false;

            const auto next = i + 1 < numBytes ? text[i + 1] : 0;

            // Past the prolog, the parser loops for ever on a processing instruction
            // followed by text.
            if (next == '?' && inElements)
                return false;

            inElements = inElements || (next != '?' && next != '!');
        }

        if (text[i] == '&')
        {
            const auto length = referenceLength (text + i, numBytes - i);

            if (length == 0)
                return false;

            i += length;
            continue;
        }

        ++i;
    }

    return true;
}

// The most exponent digits the framework's number reader is handed. It accumulates them
// in an int, which overflows (undefined behaviour) past nine of them; from four on,
// every exponent already reads as infinity or zero, so a longer run becomes 9999.
constexpr int maxExponentDigits = 4;

// `text` with the exponent of its leading number, as the framework's reader finds that
// number (blanks, a sign, digits with at most one point, then e and a signed run of
// digits), cut to maxExponentDigits digits past its leading zeros. Other texts are
// returned as they are.
juce::String withBoundedExponent (const juce::String& text)
{
    auto p = text.getCharPointer();
    p.incrementToEndOfWhitespace();

    if (*p == '-' || *p == '+')
        ++p;

    bool anyDigit = false, point = false;

    for (;; ++p)
    {
        if (p.isDigit())
            anyDigit = true;
        else if (*p == '.' && ! point)
            point = true;
        else
            break;
    }

    if (! anyDigit || (*p != 'e' && *p != 'E'))
        return text;

    ++p;

    if (*p == '-' || *p == '+')
        ++p;

    while (*p == '0')
        ++p;

    const auto digitsStart = p;
    int digits = 0;

    while (p.isDigit())
    {
        ++p;
        ++digits;
    }

    if (digits <= maxExponentDigits)
        return text;

    const auto start = text.getCharPointer();
    return juce::String (start, digitsStart) + juce::String::repeatedString ("9", maxExponentDigits) + juce::String (p);
}

// The text of a saved block, as the framework's reader would take it, or nothing when
// the block is to be ignored.
std::optional<juce::String> readStateText (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= headerBytes)
        return {};

    if (juce::ByteOrder::littleEndianInt (data) != stateBlockMagic)
        return {};

    const auto declaredLength = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));

    if (declaredLength <= 0)
        return {};

    const auto* text = static_cast<const juce::uint8*> (data) + headerBytes;
    auto length = std::min (static_cast<size_t> (declaredLength), static_cast<size_t> (sizeInBytes - headerBytes));

    // The parser stops at the first zero byte; what follows it is never looked at.
    if (const auto* zero = std::memchr (text, 0, length))
        length = static_cast<size_t> (static_cast<const juce::uint8*> (zero) - text);

    if (length == 0 || ! isSafeToParse (text, length))
        return {};

    return juce::String::fromUTF8 (reinterpret_cast<const char*> (text), static_cast<int> (length));
}

// How many '<' the tree's saved text will hold: the declaration, one per node, and a
// closing tag for each node with children.
size_t savedOpenings (const juce::ValueTree& root)
{
    size_t openings = 1;
    std::vector<juce::ValueTree> pending { root };

    while (! pending.empty())
    {
        const auto node = pending.back();
        pending.pop_back();
        openings += node.getNumChildren() > 0 ? 2u : 1u;

        for (const auto& child : node)
            pending.push_back (child);
    }

    return openings;
}

// The framework writes each property as one attribute and keeps only the last of two
// with the same name, while it reads the first: such a tree would not load again as
// it loaded now. XML does not allow repeated attributes anyway.
bool hasRepeatedPropertyNames (const juce::ValueTree& root)
{
    std::vector<juce::ValueTree> pending { root };

    while (! pending.empty())
    {
        const auto node = pending.back();
        pending.pop_back();

        for (int i = 0; i < node.getNumProperties(); ++i)
            for (int j = i + 1; j < node.getNumProperties(); ++j)
                if (node.getPropertyName (i) == node.getPropertyName (j))
                    return true;

        for (const auto& child : node)
            pending.push_back (child);
    }

    return false;
}
} // namespace

void PlumoraAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // copyState takes the container's lock, writes the values it knows to be pending
    // and copies the tree. It skips values it believes are already in the tree, which
    // after some loads they are not (a child it appended has no value yet, a clamped
    // or unchanged value still has the loaded text), so every parameter's current
    // value is written into the copy here.
    auto state = apvts.copyState();
    const juce::Identifier idProperty (idPropertyName), valueProperty (valuePropertyName);

    for (auto child : state)
        if (const auto* value = apvts.getRawParameterValue (child.getProperty (idProperty).toString()))
            child.setProperty (valueProperty, static_cast<double> (value->load()), nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void PlumoraAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto text = readStateText (data, sizeInBytes);

    if (! text.has_value())
        return;

    const auto xml = juce::parseXML (*text);
    const auto stateType = apvts.state.getType();

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType.toString()))
        return;

    auto loaded = juce::ValueTree::fromXml (*xml);

    if (! loaded.isValid() || hasRepeatedPropertyNames (loaded))
        return;

    // The root's name is accepted in any case, but the tree keeps our own spelling so
    // that the next save writes the same root name as every other save.
    if (loaded.getType() != stateType)
    {
        juce::ValueTree renamed (stateType);
        renamed.copyPropertiesAndChildrenFrom (loaded, nullptr);
        loaded = renamed;
    }

    // The framework reads "nan" as a number and would hand it to the parameter, which
    // neither clamps nor snaps it. Text without a number reads as 0, and so does this.
    // An exponent too long for the framework's reader is cut first (see above).
    const juce::Identifier paramType (paramTypeName), idProperty (idPropertyName), valueProperty (valuePropertyName);

    for (auto child : loaded)
    {
        if (apvts.getParameter (child.getProperty (idProperty).toString()) == nullptr || ! child.hasProperty (valueProperty))
            continue;

        const auto& value = child.getProperty (valueProperty);
        if (value.isString())
            child.setProperty (valueProperty, withBoundedExponent (value.toString()), nullptr);

        if (std::isnan (static_cast<double> (child.getProperty (valueProperty))))
            child.setProperty (valueProperty, 0.0, nullptr);
    }

    // A parameter the block does not mention keeps its value. Left to itself the
    // container would append an empty child for it and so reset it to its default.
    juce::StringArray unmentioned;

    for (const auto* parameter : getParameters())
        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter))
            unmentioned.add (ranged->getParameterID());

    // Matched the way the container links a child to its parameter: by the id's text.
    for (const auto& child : loaded)
        unmentioned.removeString (child.getProperty (idProperty).toString());

    unmentioned.sort (false); // the order in which the container appends its own children

    for (const auto& id : unmentioned)
        loaded.appendChild (juce::ValueTree (paramType, { { idProperty, id },
                                                          { valueProperty, static_cast<double> (apvts.getRawParameterValue (id)->load()) } }),
                            nullptr);

    // What is adopted must load again once saved, so it must save within the limit.
    if (savedOpenings (loaded) > maxMarkupOpenings)
        return;

    // Under the container's lock: swaps the tree in and re-links every parameter to it.
    apvts.replaceState (loaded);
}

#pragma once

// Saved-state blocks assembled byte by byte, so the state tests do not depend on the
// plug-in's own writer to make their input. Shared by the processor, host and fuzz code.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumora::test
{
using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t stateMagic = 0x21324356;
inline constexpr const char* stateRoot = "PLUMORA_CLOUD_110_STATE";
inline constexpr const char* xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// One child of the state element: <tag id="..." value="..."/>, each attribute only when
// given. The texts go in as they are, unescaped.
struct Child
{
    std::optional<std::string> id;
    std::optional<std::string> value;
    std::string tag = "PARAM";
};

inline Child param (std::string id, std::string value) { return { std::move (id), std::move (value) }; }
inline Child valueless (std::string id) { return { std::move (id), std::nullopt }; }

// The four children of a state, in the order a fresh processor writes them.
inline std::vector<Child> fourParams (std::string detune, std::string mix, std::string output, std::string warmth)
{
    return { param ("detune", std::move (detune)), param ("mix", std::move (mix)),
             param ("output", std::move (output)), param ("warmth", std::move (warmth)) };
}

// The single-line state document: declaration, one space, then the root element.
inline std::string stateXml (const std::vector<Child>& children,
                             const std::string& root = stateRoot,
                             bool withDeclaration = true)
{
    std::string xml = withDeclaration ? std::string (xmlDeclaration) + " " : std::string();
    xml += "<" + root + ">";

    for (const auto& child : children)
    {
        xml += "<" + child.tag;
        if (child.id)
            xml += " id=\"" + *child.id + "\"";
        if (child.value)
            xml += " value=\"" + *child.value + "\"";
        xml += "/>";
    }

    return xml + "</" + root + ">";
}

inline void appendLittleEndian (Bytes& bytes, std::uint32_t word)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back (static_cast<std::uint8_t> ((word >> shift) & 0xffu));
}

struct BlockOptions
{
    std::optional<std::uint32_t> length; // the length field; by default the text's size
    std::uint32_t magic = stateMagic;
    bool trailingZero = true;
};

// magic, length, text, zero byte: the saved form, or a damaged one through the options.
inline Bytes makeBlock (std::string_view text, BlockOptions options = {})
{
    Bytes bytes;
    appendLittleEndian (bytes, options.magic);
    appendLittleEndian (bytes, options.length.value_or (static_cast<std::uint32_t> (text.size())));
    bytes.insert (bytes.end(), text.begin(), text.end());
    if (options.trailingZero)
        bytes.push_back (0);
    return bytes;
}

inline Bytes stateBlock (const std::vector<Child>& children) { return makeBlock (stateXml (children)); }

inline std::uint32_t readLittleEndian (const std::uint8_t* p)
{
    return static_cast<std::uint32_t> (p[0]) | (static_cast<std::uint32_t> (p[1]) << 8)
           | (static_cast<std::uint32_t> (p[2]) << 16) | (static_cast<std::uint32_t> (p[3]) << 24);
}

// What is wrong with a block's framing as the plug-in writes it, or empty when nothing:
// magic, length equal to size minus 9, one line of text without zero bytes, zero at the end.
inline std::string framingFault (const std::uint8_t* data, size_t size)
{
    if (size < 10)
        return "shorter than a header, one byte of text and the zero";
    if (readLittleEndian (data) != stateMagic)
        return "wrong magic number";
    if (readLittleEndian (data + 4) != size - 9)
        return "length field is not the size minus 9";
    if (data[size - 1] != 0)
        return "no zero byte at the end";
    for (size_t i = 8; i + 1 < size; ++i)
    {
        if (data[i] == 0)
            return "zero byte inside the text";
        if (data[i] == '\n' || data[i] == '\r')
            return "line break inside the text";
    }
    return {};
}

inline std::string textOf (const Bytes& block)
{
    return std::string (block.begin() + 8, block.end() - 1);
}
// The range and grid of each parameter, by which a loaded value is legal or not.
struct ParameterGrid
{
    const char* id;
    float start, end, step;
};

inline constexpr ParameterGrid parameterGrids[] = {
    { "detune", 1.0f, 5.0f, 1.0f },
    { "warmth", 0.0f, 100.0f, 0.1f },
    { "mix", 0.0f, 100.0f, 0.1f },
    { "output", -24.0f, 12.0f, 0.1f },
};

inline constexpr float gridTolerance = 1.0e-3f; // in steps

// In range and on the grid counted from the range start.
inline bool isLegal (const ParameterGrid& grid, float value)
{
    if (! std::isfinite (value) || value < grid.start || value > grid.end)
        return false;
    const auto steps = (value - grid.start) / grid.step;
    return std::abs (steps - std::round (steps)) < gridTolerance;
}

} // namespace plumora::test

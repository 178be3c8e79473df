#include "PngEncoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <zlib.h>

namespace plumora::render
{
namespace
{
constexpr int bytesPerPixel = 3;
constexpr size_t minMatch = 4; // a shorter run costs about as many bits as a match as in literals
constexpr size_t maxMatch = 258;
constexpr size_t maxDistance = 32768;
constexpr size_t endOfBlock = 256;
constexpr size_t firstLengthSymbol = 257;

constexpr std::array<uint8_t, 8> signature { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
constexpr uint8_t zlibMethod = 0x78;      // deflate, 32 KiB window
constexpr uint8_t zlibFastestFlag = 0x01; // "fastest" level, and the check bits that make 0x7801 a multiple of 31
constexpr uint8_t bitDepth = 8;
constexpr uint8_t colourTypeRgb = 2;
constexpr uint8_t filterNone = 0;

// Deflate's length and distance codes: each code's first value and its extra bits.
constexpr std::array<uint16_t, 29> lengthBase { 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258 };
constexpr std::array<uint8_t, 29> lengthExtraBits { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0 };
constexpr std::array<uint16_t, 30> distanceBase { 1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577 };
constexpr std::array<uint8_t, 30> distanceExtraBits { 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13 };

// Huffman codes go into the stream from their first bit on, the reverse of the
// least-significant-first order everything else takes.
uint32_t reversedBits (uint32_t value, int count)
{
    uint32_t reversed = 0;
    for (int i = 0; i < count; ++i, value >>= 1)
        reversed = (reversed << 1) | (value & 1u);
    return reversed;
}

struct Code
{
    uint32_t bits = 0; // ready to write
    int length = 0;
};

// Deflate's fixed codes, and for every match length its symbol and extra bits.
struct FixedCodes
{
    std::array<Code, 288> symbols;
    std::array<uint8_t, maxMatch + 1> lengthCode {}; // index into lengthBase

    FixedCodes()
    {
        // 0-143: 8 bits from 0x30; 144-255: 9 bits from 0x190; 256-279: 7 bits from 0;
        // 280-287: 8 bits from 0xc0.
        struct Range
        {
            int first, firstCode, length;
        };
        constexpr std::array<Range, 4> ranges { { { 0, 0x30, 8 }, { 144, 0x190, 9 }, { 256, 0x00, 7 }, { 280, 0xc0, 8 } } };
        for (int s = 0; s < (int) symbols.size(); ++s)
        {
            const auto& range = *std::find_if (ranges.rbegin(), ranges.rend(), [s] (const Range& r) { return r.first <= s; });
            symbols[(size_t) s] = { reversedBits ((uint32_t) (range.firstCode + s - range.first), range.length), range.length };
        }
        for (size_t length = 3, code = 0; length <= maxMatch; ++length)
        {
            while (code + 1 < lengthBase.size() && lengthBase[code + 1] <= length)
                ++code;
            lengthCode[length] = (uint8_t) code;
        }
    }
};

struct Distance
{
    uint32_t code = 0; // reversed, 5 bits
    int extraBits = 0;
    uint32_t extra = 0;
};

Distance distanceFor (size_t distance)
{
    size_t code = distanceBase.size() - 1;
    while (distanceBase[code] > distance)
        --code;
    return { reversedBits ((uint32_t) code, 5), distanceExtraBits[code], (uint32_t) (distance - distanceBase[code]) };
}

class BitWriter
{
public:
    explicit BitWriter (std::vector<uint8_t>& out) : bytes (out) {}

    // `count` up to 32 bits, least significant first.
    void put (uint32_t value, int count)
    {
        pending |= (uint64_t) value << used;
        used += count;
        if (used >= 32)
        {
            const std::array<uint8_t, 4> word { (uint8_t) pending, (uint8_t) (pending >> 8), (uint8_t) (pending >> 16), (uint8_t) (pending >> 24) };
            bytes.insert (bytes.end(), word.begin(), word.end());
            pending >>= 32;
            used -= 32;
        }
    }

    // Pads to a whole byte.
    void finish()
    {
        for (; used > 0; used -= 8, pending >>= 8)
            bytes.push_back ((uint8_t) pending);
        used = 0;
        pending = 0;
    }

private:
    std::vector<uint8_t>& bytes;
    uint64_t pending = 0;
    int used = 0;
};

// How many bytes from the start of `a` equal those of `b`, up to `limit`.
size_t sameBytes (const uint8_t* a, const uint8_t* b, size_t limit)
{
    size_t n = 0;
    for (; n + sizeof (uint64_t) <= limit; n += sizeof (uint64_t))
    {
        uint64_t x = 0, y = 0;
        std::memcpy (&x, a + n, sizeof x);
        std::memcpy (&y, b + n, sizeof y);
        if (x != y)
            break;
    }
    while (n < limit && a[n] == b[n])
        ++n;
    return n;
}

void putMatch (BitWriter& out, const FixedCodes& codes, size_t length, const Distance& distance)
{
    while (length > 0)
    {
        // Pieces of at most 258, none left shorter than 3.
        auto piece = std::min (length, maxMatch);
        if (length - piece > 0 && length - piece < 3)
            piece = length - 3;
        const auto code = codes.lengthCode[piece];
        const auto& symbol = codes.symbols[firstLengthSymbol + code];
        out.put (symbol.bits, symbol.length);
        if (lengthExtraBits[code] > 0)
            out.put ((uint32_t) (piece - lengthBase[code]), lengthExtraBits[code]);
        out.put (distance.code, 5);
        if (distance.extraBits > 0)
            out.put (distance.extra, distance.extraBits);
        length -= piece;
    }
}

void putBigEndian (std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back ((uint8_t) (value >> shift));
}

void putChunk (std::vector<uint8_t>& out, std::string_view type, const uint8_t* data, size_t size)
{
    putBigEndian (out, (uint32_t) size);
    const auto typeAt = out.size();
    out.insert (out.end(), type.begin(), type.end());
    out.insert (out.end(), data, data + size);
    putBigEndian (out, (uint32_t) crc32 (0, out.data() + typeAt, (uInt) (4 + size)));
}
} // namespace

std::vector<uint8_t> encodeRgbPng (const uint8_t* rows, int width, int height, ptrdiff_t stride, bool blueFirst)
{
    if (width <= 0 || height <= 0)
        return {};
    static const FixedCodes codes;
    const auto rowBytes = (size_t) width * bytesPerPixel;
    // Each row as PNG stores it, its filter byte first, so a run may start on it.
    const auto lineBytes = rowBytes + 1;
    const auto rowAbove = distanceFor (lineBytes);
    const auto pixelBefore = distanceFor (bytesPerPixel);
    const auto rowMatches = lineBytes <= maxDistance;

    std::vector<uint8_t> stream { zlibMethod, zlibFastestFlag };
    stream.reserve (rowBytes * (size_t) height / 8);
    BitWriter out (stream);
    out.put (1, 1); // the last block
    out.put (1, 2); // with the fixed codes

    std::vector<uint8_t> line (lineBytes, filterNone), above (lineBytes, filterNone);
    auto adler = adler32 (0, nullptr, 0);
    uLong lineAdler = 0; // the last line's checksum of its own
    for (int y = 0; y < height; ++y)
    {
        const auto* source = rows + (ptrdiff_t) y * stride;
        // A row the same as the one above (a third of a picture's, in its margins and
        // panels) is one run, and its checksum the last one's: neither is worked out again.
        if (y > 0 && rowMatches && std::memcmp (source, source - stride, rowBytes) == 0)
        {
            putMatch (out, codes, lineBytes, rowAbove);
            adler = adler32_combine (adler, lineAdler, (z_off_t) lineBytes);
            continue;
        }
        if (blueFirst)
            for (size_t i = 0; i < rowBytes; i += bytesPerPixel)
            {
                line[1 + i] = source[i + 2];
                line[2 + i] = source[i + 1];
                line[3 + i] = source[i];
            }
        else
            std::memcpy (line.data() + 1, source, rowBytes);
        lineAdler = adler32 (adler32 (0, nullptr, 0), line.data(), (uInt) lineBytes);
        adler = adler32_combine (adler, lineAdler, (z_off_t) lineBytes);

        for (size_t i = 0; i < lineBytes;)
        {
            const auto left = lineBytes - i;
            if (y > 0 && rowMatches)
                if (const auto run = sameBytes (line.data() + i, above.data() + i, left); run >= minMatch)
                {
                    putMatch (out, codes, run, rowAbove);
                    i += run;
                    continue;
                }
            if (i >= bytesPerPixel)
                if (const auto run = sameBytes (line.data() + i, line.data() + i - bytesPerPixel, left); run >= minMatch)
                {
                    putMatch (out, codes, run, pixelBefore);
                    i += run;
                    continue;
                }
            const auto& literal = codes.symbols[line[i]];
            out.put (literal.bits, literal.length);
            ++i;
        }
        std::swap (line, above);
    }
    out.put (codes.symbols[endOfBlock].bits, codes.symbols[endOfBlock].length);
    out.finish();
    putBigEndian (stream, (uint32_t) adler);

    std::vector<uint8_t> png (signature.begin(), signature.end());
    png.reserve (stream.size() + 64);
    std::vector<uint8_t> header;
    putBigEndian (header, (uint32_t) width);
    putBigEndian (header, (uint32_t) height);
    // then the compression, filter and interlace methods: 0, the only ones there are
    header.insert (header.end(), { bitDepth, colourTypeRgb, 0, 0, 0 });
    putChunk (png, "IHDR", header.data(), header.size());
    putChunk (png, "IDAT", stream.data(), stream.size());
    putChunk (png, "IEND", nullptr, 0);
    return png;
}
} // namespace plumora::render

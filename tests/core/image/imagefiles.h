/*
 * Builds whole image files in memory from small descriptions. For DDS, a DdsFields value becomes a
 * 128-byte header and the caller supplies the data behind it, often from the block helpers. For
 * HDR and SGI, a picture struct holds the raw values and the encoders write them plain or
 * run-length coded. Sizes, flags and data are not checked against each other, so a test can make a
 * file that contradicts itself by changing one field. The Put helpers write into storage that must
 * already be large enough.
 */
#pragma once
// Small writers of the image formats the loaders read (DDS, Radiance HDR, SGI RGB), so tests make their
// own files, good and broken, byte by byte.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace KELO::Testing {

using Bytes = std::vector<std::uint8_t>;

inline std::string AsString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// ---- DDS -------------------------------------------------------------------------------------------

struct DdsFields {
    std::uint32_t width = 4;
    std::uint32_t height = 4;
    std::optional<std::uint32_t> mipmaps;   // sets the mipmap-count flag
    const char* fourCC = nullptr;           // sets the FourCC pixel flag
    std::uint32_t pixelFlags = 0;
    std::uint32_t bits = 0;
    std::uint32_t masks[4] = {};   // red, green, blue, alpha
    std::uint32_t caps = 0x1000;
    std::uint32_t caps2 = 0;
    std::optional<std::uint32_t> pitch;   // sets the pitch flag
    std::uint32_t flags = 0x1 | 0x1000;   // caps and pixel format
    std::uint32_t headerSize = 124;
    // Exactly four bytes are copied from here, so a replacement needs at least four.
    const char* magic = "DDS ";
};

// Low byte first whatever the host's byte order: 0x1000 is stored as 00 10 00 00.
inline void PutLE32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The 128 bytes are the 4 of the magic and 124 of header. Fields not written below stay zero.
// Changing headerSize changes only the number stored, not the length of the result.
inline std::array<std::uint8_t, 128> DdsHeader(const DdsFields& fields)
{
    std::array<std::uint8_t, 128> h{};
    std::memcpy(h.data(), fields.magic, 4);
    std::uint32_t flags = fields.flags;
    // Having a value sets the flag, even when that value is 0, so "flag set, count 0" and "no
    // flag" are different files.
    if (fields.mipmaps) flags |= 0x20000;
    if (fields.pitch) flags |= 0x8;
    PutLE32(&h[4], fields.headerSize);
    PutLE32(&h[8], flags);
    PutLE32(&h[12], fields.height);
    PutLE32(&h[16], fields.width);
    PutLE32(&h[20], fields.pitch.value_or(0));
    PutLE32(&h[28], fields.mipmaps.value_or(0));
    // The size of the pixel format structure, which starts here and ends before the caps at 108.
    PutLE32(&h[76], 32);
    PutLE32(&h[80], fields.pixelFlags | (fields.fourCC ? 0x4u : 0u));
    if (fields.fourCC) std::memcpy(&h[84], fields.fourCC, 4);
    PutLE32(&h[88], fields.bits);
    for (int i = 0; i < 4; ++i) PutLE32(&h[92 + 4 * i], fields.masks[i]);
    PutLE32(&h[108], fields.caps);
    PutLE32(&h[112], fields.caps2);
    return h;
}

inline DdsFields DxtFields(const char* code, std::uint32_t w, std::uint32_t h, std::optional<std::uint32_t> mips = {})
{
    DdsFields s;
    s.width = w;
    s.height = h;
    s.fourCC = code;
    s.mipmaps = mips;
    return s;
}

// Leaves fourCC, mipmaps and pitch unset, so the header describes uncompressed pixels by masks
// alone.
inline DdsFields RgbFields(std::uint32_t flags, std::uint32_t bits, std::uint32_t r, std::uint32_t g, std::uint32_t b,
                           std::uint32_t a, std::uint32_t w = 4, std::uint32_t h = 4)
{
    DdsFields s;
    s.width = w;
    s.height = h;
    s.pixelFlags = flags;
    s.bits = bits;
    s.masks[0] = r;
    s.masks[1] = g;
    s.masks[2] = b;
    s.masks[3] = a;
    return s;
}

// 0x41 is the RGB flag 0x40 with the alpha flag 0x1. The masks apply to a little-endian word, so a
// pixel's bytes in the data run blue, green, red, alpha.
inline DdsFields Bgra32Fields(std::uint32_t w = 4, std::uint32_t h = 4)
{
    return RgbFields(0x41, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, w, h);
}
inline DdsFields Bgr24Fields(std::uint32_t w = 4, std::uint32_t h = 4)
{
    return RgbFields(0x40, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0, w, h);
}
// One alpha bit on top of three 5-bit colours: 0x7C00 covers bits 10 to 14, and 0x8000 is bit 15.
inline DdsFields Rgb5A1Fields(std::uint32_t w = 4, std::uint32_t h = 4)
{
    return RgbFields(0x41, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, w, h);
}
inline DdsFields Rgb565Fields(std::uint32_t w = 4, std::uint32_t h = 4)
{
    return RgbFields(0x40, 16, 0xF800, 0x07E0, 0x001F, 0, w, h);
}
// One byte per pixel, so the pitch equals the width. The palette is not added here; it has to be
// part of the data given to DdsFile.
inline DdsFields Palette8Fields(std::uint32_t w = 4, std::uint32_t h = 4)
{
    DdsFields s = RgbFields(0x20, 8, 0, 0, 0, 0, w, h);
    s.pitch = w;
    return s;
}

inline std::string DdsFile(const DdsFields& fields, const Bytes& data)
{
    const auto h = DdsHeader(fields);
    return std::string(h.begin(), h.end()) + AsString(data);
}

// One DXT1 block of two 5-6-5 colours and sixteen 2-bit indices (texel i at bits 2i).
inline Bytes Dxt1Block(std::uint16_t c0, std::uint16_t c1, std::uint32_t indices)
{
    Bytes b(8);
    b[0] = c0 & 0xFF;
    b[1] = c0 >> 8;
    b[2] = c1 & 0xFF;
    b[3] = c1 >> 8;
    PutLE32(&b[4], indices);
    return b;
}

// Sixteen 2-bit indices, all the same.
inline std::uint32_t AllIndices(std::uint32_t index)
{
    // Index 1 gives 0x55555555 and index 3 gives 0xFFFFFFFF. An index above 3 would spill into the
    // next texel's bits.
    std::uint32_t v = 0;
    for (int i = 0; i < 16; ++i) v |= index << (2 * i);
    return v;
}

// A DXT3 block: sixteen 4-bit alphas, then a DXT1 colour block.
inline Bytes Dxt3Block(std::uint8_t alpha4, const Bytes& colour)
{
    // Each byte holds two texels, so the nibble is doubled: 0xA becomes 0xAA. alpha4 must stay
    // within 0 to 15.
    Bytes b(8, static_cast<std::uint8_t>(alpha4 | alpha4 << 4));
    b.insert(b.end(), colour.begin(), colour.end());
    return b;
}

// A DXT5 block: two alphas, sixteen 3-bit indices, then a DXT1 colour block.
inline Bytes Dxt5Block(std::uint8_t a0, std::uint8_t a1, std::uint64_t alphaIndices, const Bytes& colour)
{
    Bytes b{a0, a1};
    // Sixteen 3-bit indices take 48 bits, so the low six bytes are stored and the top 16 bits of
    // alphaIndices are dropped.
    for (int i = 0; i < 6; ++i) b.push_back(static_cast<std::uint8_t>(alphaIndices >> (8 * i)));
    b.insert(b.end(), colour.begin(), colour.end());
    return b;
}

inline Bytes Repeat(const Bytes& part, std::size_t times)
{
    Bytes out;
    for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// ---- Radiance HDR ----------------------------------------------------------------------------------

// RGBE pixels, 4 bytes each, row by row from the top.
struct RgbePicture {
    int width = 0;
    int height = 0;
    Bytes rgbe;
    // Does no range check: rgbe must already hold 4 * width * height bytes, as FlatRgbe arranges.
    void Set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t e)
    {
        std::uint8_t* p = &rgbe[4 * (std::size_t(y) * width + x)];
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = e;
    }
};

inline RgbePicture FlatRgbe(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t e)
{
    RgbePicture p{width, height, Bytes(4 * std::size_t(width) * height)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p.Set(x, y, r, g, b, e);
    return p;
}

// Flat scanlines: every pixel's 4 bytes as they are.
inline Bytes EncodeRgbeFlat(const RgbePicture& picture) { return picture.rgbe; }

// New-style run-length scanlines: runs of three or more equal bytes as runs, the rest as literals.
// Widths that run-length data cannot describe (below 8, above 32767) are written flat, as writers must.
inline Bytes EncodeRgbeScanlines(const RgbePicture& picture)
{
    if (picture.width < 8 || picture.width > 0x7FFF) return EncodeRgbeFlat(picture);
    Bytes out;
    const int w = picture.width;
    for (int y = 0; y < picture.height; ++y) {
        // A scanline opens with 2, 2 and the width, high byte first: 300 is stored as 1, 44. The
        // limit of 0x7FFF keeps the third byte below 128.
        out.insert(out.end(), {2, 2, static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w & 0xFF)});
        for (int c = 0; c < 4; ++c) {
            // Each scanline stores its four channels one after another, so the interleaved bytes
            // are gathered per channel first. Runs therefore stop at the end of a channel.
            Bytes channel(w);
            for (int x = 0; x < w; ++x) channel[x] = picture.rgbe[4 * (std::size_t(y) * w + x) + c];
            int x = 0;
            while (x < w) {
                // A count byte above 128 means a run of count - 128, so 127 is the longest that
                // fits in a byte. Counts up to 128 announce literals.
                int run = 1;
                while (x + run < w && run < 127 && channel[x + run] == channel[x]) ++run;
                if (run >= 3) {
                    out.push_back(static_cast<std::uint8_t>(128 + run));
                    out.push_back(channel[x]);
                    x += run;
                    continue;
                }
                int literal = 0;
                // Literals stop where three equal bytes begin, so those become a run. For 5 5 7 7
                // 7 this gives 2, 5, 5 and then 131, 7.
                while (x + literal < w && literal < 128 &&
                       !(x + literal + 2 < w && channel[x + literal] == channel[x + literal + 1] &&
                         channel[x + literal] == channel[x + literal + 2]))
                    ++literal;
                // A count of 0 would not advance x, and the loop would not end.
                if (literal == 0) literal = 1;
                out.push_back(static_cast<std::uint8_t>(literal));
                out.insert(out.end(), channel.begin() + x, channel.begin() + x + literal);
                x += literal;
            }
        }
    }
    return out;
}

// headerLines must bring its own newlines, since the blank line that ends the header follows
// directly. A given resolution replaces only the text; the pixels are still written from the
// picture's own size.
inline std::string HdrFile(const RgbePicture& picture, const std::string& headerLines = "FORMAT=32-bit_rle_rgbe\n",
                           std::optional<std::string> resolution = {})
{
    const std::string res =
        resolution.value_or("-Y " + std::to_string(picture.height) + " +X " + std::to_string(picture.width));
    return "#?RADIANCE\n" + headerLines + "\n" + res + "\n" + AsString(EncodeRgbeScanlines(picture));
}

// The same with every scanline flat.
inline std::string HdrFlatFile(const RgbePicture& picture, const std::string& headerLines = "")
{
    // No FORMAT line is written unless the caller passes one.
    return "#?RADIANCE\n" + headerLines + "\n-Y " + std::to_string(picture.height) + " +X " +
           std::to_string(picture.width) + "\n" + AsString(EncodeRgbeFlat(picture));
}

// ---- SGI RGB ---------------------------------------------------------------------------------------

// Channels of a picture as the file stores them: channel by channel, rows bottom first.
struct SgiChannels {
    int width = 0;
    int height = 0;
    int channels = 0;
    Bytes values;   // channel c, file row r, column x at (c * height + r) * width + x
    // With width 3 and height 2, channel 1, file row 0, column 1 is at (1 * 2 + 0) * 3 + 1 = 7.
    std::uint8_t& At(int c, int fileRow, int x) { return values[(std::size_t(c) * height + fileRow) * width + x]; }
};

inline void PutBE16(Bytes& out, std::size_t at, std::uint16_t v)
{
    out[at] = static_cast<std::uint8_t>(v >> 8);
    out[at + 1] = static_cast<std::uint8_t>(v);
}
inline void PutBE32(Bytes& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The header is always 512 bytes, and its numbers are big-endian. A single channel is stated as
// two dimensions, more as three. Sizes above 65535 lose their high bits in the casts.
inline Bytes SgiHeader(bool runLength, int width, int height, int channels, std::uint8_t bytesPerChannel = 1)
{
    Bytes h(512, 0);
    PutBE16(h, 0, 474);
    h[2] = runLength ? 1 : 0;
    h[3] = bytesPerChannel;
    PutBE16(h, 4, channels == 1 ? 2 : 3);
    PutBE16(h, 6, static_cast<std::uint16_t>(width));
    PutBE16(h, 8, static_cast<std::uint16_t>(height));
    PutBE16(h, 10, static_cast<std::uint16_t>(channels));
    return h;
}

inline Bytes SgiVerbatim(const SgiChannels& c)
{
    Bytes out = SgiHeader(false, c.width, c.height, c.channels);
    out.insert(out.end(), c.values.begin(), c.values.end());
    return out;
}

// Run-length rows, each stored once even when equal rows repeat (they then share an offset).
inline Bytes SgiRunLength(const SgiChannels& c, bool shareEqualRows = true)
{
    const std::size_t rows = std::size_t(c.height) * c.channels;
    Bytes out = SgiHeader(true, c.width, c.height, c.channels);
    // Two tables follow the header, with one 4-byte offset and one 4-byte length per row of each
    // channel. With 6 rows the encoded data starts at 512 + 48 = 560.
    out.resize(512 + 8 * rows);
    std::vector<std::pair<Bytes, std::uint32_t>> stored;   // encoded row, offset
    for (std::size_t entry = 0; entry < rows; ++entry) {
        const std::uint8_t* row = c.values.data() + entry * c.width;
        Bytes encoded;
        int x = 0;
        while (x < c.width) {
            // The high bit of a count byte marks literals, which leaves 127 as the longest run. A
            // lone byte is written as 0x81, one literal: the row 5 5 9 becomes 2, 5, 0x81, 9, 0.
            int run = 1;
            while (x + run < c.width && run < 127 && row[x + run] == row[x]) ++run;
            if (run >= 2) {
                encoded.push_back(static_cast<std::uint8_t>(run));
                encoded.push_back(row[x]);
            } else {
                encoded.push_back(0x81);
                encoded.push_back(row[x]);
            }
            x += run;
        }
        encoded.push_back(0);
        // Zero can stand for "not stored yet", because real offsets lie beyond the 512-byte
        // header.
        std::uint32_t offset = 0;
        for (const auto& [bytes, at] : stored)
            if (shareEqualRows && bytes == encoded) offset = at;
        if (offset == 0) {
            offset = static_cast<std::uint32_t>(out.size());
            out.insert(out.end(), encoded.begin(), encoded.end());
            stored.emplace_back(encoded, offset);
        }
        PutBE32(out, 512 + 4 * entry, offset);
        // The length counts the closing zero as well. This table begins after all the offsets,
        // hence rows + entry.
        PutBE32(out, 512 + 4 * (rows + entry), static_cast<std::uint32_t>(encoded.size()));
    }
    return out;
}

}  // namespace KELO::Testing

/*
 * Works out a picture's width, height and pixel count by walking the header structures in the raw
 * bytes of an image file. The entry function at the bottom picks one parser by the leading bytes
 * and returns its answer as it stands, so a file whose signature matched is not retried as another
 * format. The parsers share no state: each gets the same byte view, checks that a range is present
 * before reading it, and answers none when a field it cannot do without is missing.
 */
#include "image/imagefilesize.h"

#include <algorithm>
#include <cstring>

namespace KELO {

namespace {

// A view that does not own the bytes, so they must outlive it. U8 and the 16-bit and 32-bit
// readers do not check their position: call Has first. Matches and Starts check for themselves.
class Bytes {
public:
    explicit Bytes(std::span<const std::uint8_t> data) : data(data) {}
    // Subtracts rather than testing at + n, which could wrap round for a huge offset and pass.
    // With 10 bytes, 2 bytes at 8 fit and 2 bytes at 9 do not.
    bool Has(std::size_t at, std::size_t n) const { return at <= data.size() && n <= data.size() - at; }
    std::uint8_t U8(std::size_t at) const { return data[at]; }
    std::uint32_t BE16(std::size_t at) const { return std::uint32_t(data[at]) << 8 | data[at + 1]; }
    std::uint32_t LE16(std::size_t at) const { return std::uint32_t(data[at + 1]) << 8 | data[at]; }
    std::uint32_t BE32(std::size_t at) const { return BE16(at) << 16 | BE16(at + 2); }
    std::uint32_t LE32(std::size_t at) const { return LE16(at + 2) << 16 | LE16(at); }
    bool Matches(std::size_t at, const char* magic, std::size_t n) const
    {
        return Has(at, n) && std::memcmp(data.data() + at, magic, n) == 0;
    }
    bool Starts(const char* magic, std::size_t n) const { return Matches(0, magic, n); }
    std::size_t Size() const { return data.size(); }

private:
    std::span<const std::uint8_t> data;
};

ImageFileSize Sized(std::uint32_t width, std::uint32_t height)
{
    // Widened before multiplying: 65536 x 65536 would come out as 0 in 32 bits.
    return {width, height, std::uint64_t(width) * height};
}

std::optional<ImageFileSize> Png(const Bytes& b)
{
    // The signature, then the IHDR chunk: its length, its name, width and height.
    if (!b.Has(0, 24) || !b.Matches(12, "IHDR", 4)) return std::nullopt;
    return Sized(b.BE32(16), b.BE32(20));
}

std::optional<ImageFileSize> Jpeg(const Bytes& b)
{
    // Past the two-byte start marker. At the top of each turn, at should stand on the 0xFF that
    // opens a marker.
    std::size_t at = 2;
    for (;;) {
        if (!b.Has(at, 2)) return std::nullopt;
        if (b.U8(at) != 0xFF) return std::nullopt;
        const std::uint8_t marker = b.U8(at + 1);
        if (marker == 0xFF) {   // fill byte
            // One step only, since this second 0xFF may itself open the real marker: FF FF C0 is
            // read as C0 on the next turn.
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {   // markers without a length
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return std::nullopt;   // scan data or end before any frame
        if (!b.Has(at + 2, 2)) return std::nullopt;
        const std::size_t length = b.BE16(at + 2);
        // Frame headers lie between C0 and CF, but C4 (Huffman tables), C8 (reserved) and CC
        // (arithmetic coding conditioning) share that range and state no size.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // One byte of sample precision follows the length, then the height, and only then the
            // width.
            if (!b.Has(at + 5, 4)) return std::nullopt;
            return Sized(b.BE16(at + 7), b.BE16(at + 5));
        }
        if (length < 2) return std::nullopt;
        // The length counts its own two bytes but not the marker: from 2, a length of 16 leads to
        // the next marker at 20.
        at += 2 + length;
    }
}

// The sub-blocks of a GIF: lengths ending with an empty one; the position after them, or none.
std::optional<std::size_t> SkipSubBlocks(const Bytes& b, std::size_t at)
{
    for (;;) {
        if (!b.Has(at, 1)) return std::nullopt;
        const std::size_t length = b.U8(at);
        at += 1 + length;
        if (length == 0) return at;
    }
}

std::optional<ImageFileSize> Gif(const Bytes& b)
{
    if (!b.Has(0, 13)) return std::nullopt;
    // Every frame is decoded and kept: the pixels of all of them count. Without a frame, the screen's.
    ImageFileSize frames;
    std::size_t at = 13;
    // The low three bits n mean 2 << n colours of 3 bytes: n = 7 gives 256 colours, 768 bytes, so
    // the blocks start at 781.
    if (b.U8(10) & 0x80) at += 3 * (std::size_t(2) << (b.U8(10) & 7));   // the global colour table
    for (;;) {
        if (!b.Has(at, 1) || b.U8(at) == 0x3B) break;   // a cut file: the decoder stops there too
        const std::uint8_t kind = b.U8(at);
        std::optional<std::size_t> next;
        if (kind == 0x21) {
            // An extension is its introducer and a label byte, then sub-blocks.
            if (b.Has(at, 2)) next = SkipSubBlocks(b, at + 2);
        } else if (kind == 0x2C && b.Has(at, 10)) {
            const std::uint32_t width = b.LE16(at + 5), height = b.LE16(at + 7);
            // Added before the frame's data is skipped, so a frame cut off part way still counts.
            frames.pixels += std::uint64_t(width) * height;
            // Width and height follow the frame of the largest area, while pixels is the sum:
            // frames of 100 x 100 and 50 x 20 give 100 x 100 and 11000 pixels.
            if (std::uint64_t(width) * height > std::uint64_t(frames.width) * frames.height) {
                frames.width = width;
                frames.height = height;
            }
            std::size_t data = at + 10;
            if (b.U8(at + 9) & 0x80) data += 3 * (std::size_t(2) << (b.U8(at + 9) & 7));   // a local colour table
            next = SkipSubBlocks(b, data + 1);                                              // after the code size
        }
        // An unknown or cut block ends the walk, and the frames counted so far stand.
        if (!next) break;
        at = *next;
    }
    if (frames.pixels == 0 && frames.width == 0) return Sized(b.LE16(6), b.LE16(8));
    return frames;
}

std::optional<ImageFileSize> Bmp(const Bytes& b)
{
    if (!b.Has(14, 4)) return std::nullopt;
    if (b.LE32(14) == 12) {   // the old header: 16-bit sizes
        if (!b.Has(18, 4)) return std::nullopt;
        return Sized(b.LE16(18), b.LE16(20));
    }
    if (!b.Has(18, 8)) return std::nullopt;
    // Signed: a negative height stores the rows top down.
    const auto width = static_cast<std::int32_t>(b.LE32(18));
    const auto height = static_cast<std::int32_t>(b.LE32(22));
    // Negated as unsigned because -2147483648 has no positive 32-bit signed counterpart; here it
    // gives 2147483648.
    const auto magnitude = [](std::int32_t v) { return v < 0 ? std::uint32_t(0) - std::uint32_t(v) : std::uint32_t(v); };
    return Sized(magnitude(width), magnitude(height));
}

std::optional<ImageFileSize> Tiff(const Bytes& b, bool bigEndian)
{
    const auto u16 = [&](std::size_t at) { return bigEndian ? b.BE16(at) : b.LE16(at); };
    const auto u32 = [&](std::size_t at) { return bigEndian ? b.BE32(at) : b.LE32(at); };
    if (!b.Has(4, 4)) return std::nullopt;
    // Counted from the start of the file. Only this first directory is read.
    const std::size_t directory = u32(4);
    if (!b.Has(directory, 2)) return std::nullopt;
    const std::size_t entries = u16(directory);
    std::optional<std::uint32_t> width, height;
    for (std::size_t k = 0; k < entries; ++k) {
        const std::size_t entry = directory + 2 + 12 * k;
        if (!b.Has(entry, 12)) return std::nullopt;
        const std::uint32_t tag = u16(entry), type = u16(entry + 2);
        // Stays empty for other field types, so a width or height stored as one counts as missing.
        // If a tag repeats, the last entry wins.
        std::optional<std::uint32_t> value;
        if (type == 3) value = u16(entry + 8);   // SHORT, in the first half of the value field
        if (type == 4) value = u32(entry + 8);   // LONG
        if (tag == 256) width = value;
        if (tag == 257) height = value;
    }
    if (!width || !height) return std::nullopt;
    return Sized(*width, *height);
}

std::optional<ImageFileSize> Pnm(const Bytes& b)
{
    // "P1" to "P6", then width and height as decimal numbers between blanks and comments.
    std::size_t at = 2;
    std::uint64_t numbers[2] = {};
    for (std::uint64_t& number : numbers) {
        for (;;) {
            if (!b.Has(at, 1)) return std::nullopt;
            const std::uint8_t c = b.U8(at);
            // Stops on the line end without taking it; the next turn skips it as a blank.
            if (c == '#') {
                while (b.Has(at, 1) && b.U8(at) != '\n' && b.U8(at) != '\r') ++at;
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                ++at;
            } else {
                break;
            }
        }
        if (!b.Has(at, 1) || b.U8(at) < '0' || b.U8(at) > '9') return std::nullopt;
        while (b.Has(at, 1) && b.U8(at) >= '0' && b.U8(at) <= '9') {
            // Held at the 32-bit maximum, so a long run of digits can neither wrap nor be cut to a
            // small number by the casts below.
            number = std::min<std::uint64_t>(number * 10 + (b.U8(at) - '0'), 0xFFFFFFFFu);
            ++at;
        }
    }
    return Sized(std::uint32_t(numbers[0]), std::uint32_t(numbers[1]));
}

std::optional<ImageFileSize> Pcx(const Bytes& b)
{
    if (!b.Has(0, 12)) return std::nullopt;
    const std::uint32_t xMin = b.LE16(4), yMin = b.LE16(6), xMax = b.LE16(8), yMax = b.LE16(10);
    // Both corners belong to the picture, so 0 to 639 is 640 wide. Reversed corners would wrap in
    // the unsigned subtraction.
    if (xMax < xMin || yMax < yMin) return std::nullopt;
    return Sized(xMax - xMin + 1, yMax - yMin + 1);
}

// TGA has no signature: a colour map type of 0 or 1 and one of the image types the decoder reads.
std::optional<ImageFileSize> Tga(const Bytes& b)
{
    if (!b.Has(0, 18) || b.U8(1) > 1) return std::nullopt;
    const std::uint8_t type = b.U8(2);
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return std::nullopt;
    return Sized(b.LE16(12), b.LE16(14));
}

}  // namespace

std::optional<ImageFileSize> ReadImageFileSize(std::span<const std::uint8_t> file)
{
    const Bytes b(file);
    if (b.Starts("\x89PNG\r\n\x1A\n", 8)) return Png(b);
    if (b.Starts("\xFF\xD8", 2)) return Jpeg(b);
    if (b.Starts("GIF87a", 6) || b.Starts("GIF89a", 6)) return Gif(b);
    if (b.Starts("BM", 2)) return Bmp(b);
    // The length is passed because the signature holds a zero byte, which would end an ordinary
    // string comparison early.
    if (b.Starts("II*\0", 4)) return Tiff(b, false);
    if (b.Starts("MM\0*", 4)) return Tiff(b, true);
    if (b.Has(0, 2) && b.U8(0) == 'P' && b.U8(1) >= '1' && b.U8(1) <= '6') return Pnm(b);
    if (b.Has(0, 3) && b.U8(0) == 0x0A && b.U8(2) == 1) return Pcx(b);
    // Tried last: its loose test could also accept files that a signature above identifies.
    return Tga(b);
}

}  // namespace KELO

// The picture sizes image headers state, read without decoding: each format's header, the shapes that
// matter (negative BMP heights, TIFF's two byte orders and field types, GIF frames), and headers that are
// cut short or name no format, which give no size.
#include "image/imagefilesize.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace KELO {
namespace {

// The braces build the string from a list of characters, so zero bytes are kept; a C string would
// end at the first.
std::string BE32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string BE16(std::uint32_t v) { return {char(v >> 8), char(v)}; }
std::string LE16(std::uint32_t v) { return {char(v), char(v >> 8)}; }
// The low half goes first, and LE16 drops the bits above 16: 0x12345678 becomes 78 56 34 12.
std::string LE32(std::uint32_t v) { return LE16(v) + LE16(v >> 16); }

// The explicit lengths keep the zero bytes inside the literals. IHDR's 13 bytes are two 4-byte
// sizes and 5 more; the checksum is written as 0, not computed.
std::string Png(std::uint32_t w, std::uint32_t h)
{
    return std::string("\x89PNG\r\n\x1A\n", 8) + BE32(13) + "IHDR" + BE32(w) + BE32(h) + std::string("\x08\x02\0\0\0", 5) + BE32(0);
}

// The reader has to step over two segments to reach the frame. The table's marker C4 lies close to
// the frame markers but is not one, and the two extra FF bytes are padding before the marker.
// Segment lengths include their own two bytes, and the height precedes the width.
std::string Jpeg(std::uint32_t w, std::uint32_t h, char frameMarker = '\xC0')
{
    const std::string app0 = std::string("\xFF\xE0", 2) + BE16(16) + std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14);
    const std::string table = std::string("\xFF\xC4", 2) + BE16(4) + std::string(2, '\0');
    return std::string("\xFF\xD8", 2) + app0 + table + std::string("\xFF\xFF", 2) + "\xFF" + frameMarker + BE16(11) + "\x08" +
           BE16(h) + BE16(w) + std::string("\x01\x01\x11\x00", 4);
}

// After the descriptor come the code size, one data block of 2 bytes and the empty block that ends
// the frame.
std::string GifFrame(std::uint32_t w, std::uint32_t h)
{
    return "\x2C" + LE16(0) + LE16(0) + LE16(w) + LE16(h) + std::string("\0\x02\x02\x4C\x01\0", 6);
}

// w and h are the logical screen's size, which the frames in blocks may exceed.
std::string Gif(std::uint32_t w, std::uint32_t h, const std::string& blocks)
{
    // A global colour table of 2 entries, then the blocks and the trailer.
    return "GIF89a" + LE16(w) + LE16(h) + std::string("\x80\0\0", 3) + std::string(6, '\0') + blocks + "\x3B";
}

// The pixels would start at 54, after 14 bytes of file header and 40 of info header. A height of
// -200 is stored as 0xFFFFFF38.
std::string Bmp(std::int32_t w, std::int32_t h)
{
    return "BM" + LE32(0) + LE32(0) + LE32(54) + LE32(40) + LE32(std::uint32_t(w)) + LE32(std::uint32_t(h)) + LE16(1) + LE16(24);
}

std::string TiffLE(std::uint32_t w, std::uint32_t h)
{
    // Width as a SHORT, height as a LONG.
    return std::string("II*\0", 4) + LE32(8) + LE16(2) + LE16(256) + LE16(3) + LE32(1) + LE16(w) + LE16(0) + LE16(257) +
           LE16(4) + LE32(1) + LE32(h) + LE32(0);
}

// The field types are swapped against TiffLE: the width is a LONG, so 70000 fits. The SHORT height
// sits in the first two of the four value bytes, with the padding behind it.
std::string TiffBE(std::uint32_t w, std::uint32_t h)
{
    return std::string("MM\0*", 4) + BE32(8) + BE16(2) + BE16(256) + BE16(4) + BE32(1) + BE32(w) + BE16(257) + BE16(3) +
           BE32(1) + BE16(h) + BE16(0) + BE32(0);
}

// The file stores inclusive corners rather than a size: a width of 300 runs from 10 to 309. The
// offset start catches a reader that takes the far corner for the size.
std::string Pcx(std::uint32_t w, std::uint32_t h)
{
    return std::string("\x0A\x05\x01\x08", 4) + LE16(10) + LE16(20) + LE16(10 + w - 1) + LE16(20 + h - 1) + std::string(116, '\0');
}

// The format has no signature at its start. These are the 18 header bytes, with the width at byte
// 12.
std::string Tga(std::uint32_t w, std::uint32_t h)
{
    return std::string("\0\0\x0A", 3) + std::string(9, '\0') + LE16(w) + LE16(h) + "\x18\x20";
}

struct SizeCase {
    const char* what;
    std::string file;
    std::optional<ImageFileSize> want;
};

TEST(ImageFileSize, ReadsTheSizeEachHeaderStates)
{
    const std::uint64_t big = 20000ull * 20000;
    // For a GIF the frames decide: 3000 x 2000 and 4000 x 4000 sum to 22000000 pixels, and the 16
    // x 16 screen is ignored. The PNG cut at 20 bytes ends after its width, and the JPEG cut at 30
    // ends right after its frame marker.
    const SizeCase cases[] = {
        {"PNG", Png(20000, 20000), ImageFileSize{20000, 20000, big}},
        {"JPEG", Jpeg(640, 480), ImageFileSize{640, 480, 640 * 480}},
        {"progressive JPEG", Jpeg(65535, 65535, '\xC2'), ImageFileSize{65535, 65535, 65535ull * 65535}},
        {"GIF: every frame counts", Gif(16, 16, std::string("\x21\xF9\x04\0\0\0\0\0", 8) + GifFrame(3000, 2000) + GifFrame(4000, 4000)),
         ImageFileSize{4000, 4000, 3000ull * 2000 + 4000ull * 4000}},
        {"GIF without frames", Gif(300, 200, ""), ImageFileSize{300, 200, 300 * 200}},
        {"BMP", Bmp(20000, 20000), ImageFileSize{20000, 20000, big}},
        {"BMP top down", Bmp(300, -200), ImageFileSize{300, 200, 300 * 200}},
        {"BMP, old header", "BM" + LE32(0) + LE32(0) + LE32(26) + LE32(12) + LE16(300) + LE16(200), ImageFileSize{300, 200, 300 * 200}},
        {"TIFF, little-endian", TiffLE(20000, 20000), ImageFileSize{20000, 20000, big}},
        {"TIFF, big-endian", TiffBE(70000, 3), ImageFileSize{70000, 3, 210000}},
        {"PNM", "P6\n# made by hand\n 20000\t20000\n255\n", ImageFileSize{20000, 20000, big}},
        {"PCX", Pcx(300, 200), ImageFileSize{300, 200, 300 * 200}},
        {"TGA", Tga(20000, 20000), ImageFileSize{20000, 20000, big}},
        // Cut short, or no format it knows: no size.
        {"PNG cut in its header", Png(20000, 20000).substr(0, 20), std::nullopt},
        {"PNG without IHDR first", std::string("\x89PNG\r\n\x1A\n", 8) + BE32(13) + "IDAT" + BE32(1) + BE32(1), std::nullopt},
        {"JPEG cut before its frame", Jpeg(640, 480).substr(0, 30), std::nullopt},
        {"JPEG scan before any frame", std::string("\xFF\xD8\xFF\xDA", 4) + BE16(8) + std::string(6, '\0'), std::nullopt},
        {"TIFF directory past the end", std::string("II*\0", 4) + LE32(0xFFFFFFF0u), std::nullopt},
        {"TIFF without a height", std::string("II*\0", 4) + LE32(8) + LE16(1) + LE16(256) + LE16(3) + LE32(1) + LE32(5), std::nullopt},
        {"PNM without numbers", "P6\n# nothing\n", std::nullopt},
        {"text", "hello, world: not an image", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const SizeCase& c : cases) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.file.data());
        const std::optional<ImageFileSize> got = ReadImageFileSize({bytes, c.file.size()});
        // Stops the test on a mismatch, so past the next line both optionals hold a value.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
        if (!got) continue;
        EXPECT_EQ(got->width, c.want->width) << c.what;
        EXPECT_EQ(got->height, c.want->height) << c.what;
        EXPECT_EQ(got->pixels, c.want->pixels) << c.what;
    }
}

TEST(ImageFileSize, EveryCutOfAHeaderIsReadWithinItsBytes)
{
    // Under the sanitizers: no prefix of a header is read past its end.
    const std::string files[] = {Png(5, 5), Jpeg(5, 5), Gif(5, 5, GifFrame(5, 5) + GifFrame(5, 5)), Bmp(5, 5), TiffLE(5, 5),
                                 TiffBE(5, 5), "P6 5 5 255\n", Pcx(5, 5), Tga(5, 5)};
    for (const std::string& file : files) {
        // Includes the empty prefix and the whole file.
        for (std::size_t length = 0; length <= file.size(); ++length) {
            // Each prefix gets its own allocation, so a read past its end leaves the buffer and
            // the sanitizer sees it. A view into the longer string would hide that.
            const std::vector<std::uint8_t> prefix(file.begin(), file.begin() + std::ptrdiff_t(length));
            const std::optional<ImageFileSize> got = ReadImageFileSize(prefix);
            if (got) {
                // The GIF's two 5 x 5 frames make 50 pixels, the largest total here. A cut file
                // may give no size or a smaller one, but not a larger one.
                EXPECT_LE(got->pixels, 50u) << length;
            }
        }
    }
}

}  // namespace
}  // namespace KELO

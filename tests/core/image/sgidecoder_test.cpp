/*
 * Encodes small channel patterns as SGI image files, verbatim or run-length, and checks the
 * picture that SgiDecoder makes of them. The file keeps each channel as a plane of its own with
 * the bottom row first, while the decoded picture has interleaved RGB from the top row down and
 * alpha in a separate array, so expected values flip the row index. Damaged files are made by
 * patching or cutting good ones, and have to be refused with one error while the caller's picture
 * stays as it was.
 */
#include "image/sgidecoder.h"

#include "base/loghelper.h"
#include "core/image/imagefiles.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

using namespace Testing;

// Channel c of file row r, column x: distinct values for every place.
SgiChannels Pattern(int width, int height, int channels)
{
    // One byte per value. The cast comes first so that the product is worked out in std::size_t
    // and not in int.
    SgiChannels c{width, height, channels, Bytes(std::size_t(width) * height * channels)};
    // Neighbours differ by 1 along a row, by 7 between rows and by 60 between channels, so a shift
    // by one place in any direction shows. Sums above 255 wrap.
    for (int ch = 0; ch < channels; ++ch)
        for (int r = 0; r < height; ++r)
            for (int x = 0; x < width; ++x) c.At(ch, r, x) = std::uint8_t(ch * 60 + r * 7 + x);
    return c;
}

// The pixel at (x, y), y counted from the top, as (r, g, b, a); a is -1 without alpha.
std::array<int, 4> PixelAt(const SgiPicture& p, int x, int y)
{
    // Colours and alpha are separate arrays: the pixel index is multiplied by 3 for the colours
    // and used directly for alpha. The -1 is a value no byte can have, so missing alpha is not
    // confused with an alpha of 0.
    const std::size_t i = std::size_t(y) * p.width + x;
    return {p.rgb[3 * i], p.rgb[3 * i + 1], p.rgb[3 * i + 2], p.alpha.empty() ? -1 : p.alpha[i]};
}

TEST(SgiDecoder, RecognisesTheMagicNumber)
{
    // Two bytes are enough, since recognition does not need the rest of the header. The number is
    // stored high byte first: 1 * 256 + 218 = 474.
    EXPECT_TRUE(SgiDecoder::CanRead(Bytes{1, 218}));
    EXPECT_TRUE(SgiDecoder::CanRead(SgiVerbatim(Pattern(2, 2, 3))));
    EXPECT_FALSE(SgiDecoder::CanRead(Bytes{218, 1}));
    // Input shorter than the magic number is a plain no, and must not be read past its end.
    EXPECT_FALSE(SgiDecoder::CanRead(Bytes{1}));
    EXPECT_FALSE(SgiDecoder::CanRead(Bytes{}));
}

TEST(SgiDecoder, AVerbatimFileIsReadBottomRowFirst)
{
    // Width and height differ, so exchanging them would show.
    const SgiChannels channels = Pattern(64, 32, 3);
    SgiPicture picture;
    LogCapture capture;
    ASSERT_TRUE(SgiDecoder::Decode(SgiVerbatim(channels), picture));
    EXPECT_EQ(capture.Count(), 0u);
    EXPECT_EQ(picture.width, 64u);
    EXPECT_EQ(picture.height, 32u);
    EXPECT_TRUE(picture.alpha.empty());
    SgiChannels c = channels;
    // With 32 rows, picture row y is file row 31 - y: the top row is the last one stored.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(PixelAt(picture, x, y),
                      (std::array<int, 4>{c.At(0, 31 - y, x), c.At(1, 31 - y, x), c.At(2, 31 - y, x), -1}))
                << x << "," << y;
}

// The mapping is a function pointer, so the lambdas in the table may not capture anything. It gets
// four values even when the file has fewer channels, and ignores those that don't count.
struct ChannelCase {
    const char* what;
    int channels;
    bool alpha;
    // The expected pixel from the file's channels 0-3 at that place.
    std::array<int, 4> (*want)(int c0, int c1, int c2, int c3);
};

const ChannelCase CHANNEL_CASES[] = {
    {"grey", 1, false,
     [](int c0, int, int, int) {
         return std::array<int, 4>{c0, c0, c0, -1};
     }},
    {"grey with alpha", 2, true,
     [](int c0, int c1, int, int) {
         return std::array<int, 4>{c0, c0, c0, c1};
     }},
    {"RGB", 3, false,
     [](int c0, int c1, int c2, int) {
         return std::array<int, 4>{c0, c1, c2, -1};
     }},
    {"RGBA", 4, true,
     [](int c0, int c1, int c2, int c3) {
         return std::array<int, 4>{c0, c1, c2, c3};
     }},
    {"five channels: the fifth is left out", 5, true,
     [](int c0, int c1, int c2, int c3) {
         return std::array<int, 4>{c0, c1, c2, c3};
     }},
};

TEST(SgiDecoder, ChannelCountsGiveGreyRGBAndAlpha)
{
    for (const ChannelCase& c : CHANNEL_CASES) {
        SgiChannels channels = Pattern(5, 3, c.channels);
        // Both encodings of the same channels have to lead to the same pixels.
        for (const bool runLength : {false, true}) {
            const Bytes file = runLength ? SgiRunLength(channels) : SgiVerbatim(channels);
            SgiPicture picture;
            ASSERT_TRUE(SgiDecoder::Decode(file, picture)) << c.what;
            EXPECT_EQ(picture.alpha.empty(), !c.alpha) << c.what;
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < 5; ++x) {
                    // Gives 0 for a channel the file doesn't have, so At is never asked for a
                    // plane that isn't there. The row is flipped as 2 - y because the height is 3.
                    auto at = [&](int ch) { return ch < c.channels ? int(channels.At(ch, 2 - y, x)) : 0; };
                    EXPECT_EQ(PixelAt(picture, x, y), c.want(at(0), at(1), at(2), at(3))) << c.what << " " << runLength;
                }
            }
        }
    }
}

TEST(SgiDecoder, NoChannelCountMeansOneChannel)
{
    SgiChannels channels = Pattern(4, 2, 1);
    Bytes file = SgiVerbatim(channels);
    // Bytes 10 and 11 of the header hold the channel count. The data that follows is still one
    // channel, which is how it has to be read.
    file[10] = file[11] = 0;
    SgiPicture picture;
    ASSERT_TRUE(SgiDecoder::Decode(file, picture));
    EXPECT_EQ(PixelAt(picture, 3, 0),
              (std::array<int, 4>{channels.At(0, 1, 3), channels.At(0, 1, 3), channels.At(0, 1, 3), -1}));
}

TEST(SgiDecoder, RowsThatShareTheirDataDecodeEach)
{
    // Four channels, every row of every channel the same run-length row, stored once.
    SgiChannels channels{16, 8, 4, Bytes(16 * 8 * 4)};
    // Ten equal bytes followed by 10 to 15, so a row needs both a run and a stretch of copied
    // bytes.
    for (int ch = 0; ch < 4; ++ch)
        for (int r = 0; r < 8; ++r)
            for (int x = 0; x < 16; ++x) channels.At(ch, r, x) = std::uint8_t(x < 10 ? 200 : x);
    const Bytes shared = SgiRunLength(channels, true);
    // Makes sure that the rows really are shared; otherwise the decoding below would not test it.
    EXPECT_LT(shared.size(), SgiRunLength(channels, false).size());
    SgiPicture picture;
    ASSERT_TRUE(SgiDecoder::Decode(shared, picture));
    for (int y = 0; y < 8; ++y) {
        // Column 0 comes from the run and column 15 from the copied bytes, so a row that stopped
        // halfway would fail the second check.
        EXPECT_EQ(PixelAt(picture, 0, y), (std::array<int, 4>{200, 200, 200, 200}));
        EXPECT_EQ(PixelAt(picture, 15, y), (std::array<int, 4>{15, 15, 15, 15}));
    }
}

TEST(SgiDecoder, ARunLengthRowThatEndsEarlyLeavesZeros)
{
    // One grey row of 4: a run of 2, then the end mark.
    Bytes file = SgiHeader(true, 4, 1, 1);
    // A run-length file has two tables after the 512-byte header: row offsets, then row lengths,
    // four bytes per entry. With a single row the offset is at 512, the length at 516, and the
    // data starts at 520.
    file.resize(512 + 8);
    PutBE32(file, 512, 520);
    PutBE32(file, 516, 3);
    // A run of two 90s, then the 0 that ends the row, which leaves columns 2 and 3 without data.
    file.insert(file.end(), {2, 90, 0});
    SgiPicture picture;
    ASSERT_TRUE(SgiDecoder::Decode(file, picture));
    EXPECT_EQ(PixelAt(picture, 1, 0), (std::array<int, 4>{90, 90, 90, -1}));
    EXPECT_EQ(PixelAt(picture, 2, 0), (std::array<int, 4>{0, 0, 0, -1}));
}

// A grey run-length file with one row of 4 pixels. With the defaults the table entry describes the
// row correctly; passing an offset or a length makes the table disagree with the bytes that are
// there.
Bytes OneRowFile(const Bytes& row, std::uint32_t offset = 520, std::optional<std::uint32_t> length = {})
{
    Bytes file = SgiHeader(true, 4, 1, 1);
    file.resize(512 + 8);
    PutBE32(file, 512, offset);
    PutBE32(file, 516, length.value_or(static_cast<std::uint32_t>(row.size())));
    file.insert(file.end(), row.begin(), row.end());
    return file;
}

// Overwrites bytes in a copy and keeps the length. The patched range has to lie inside the file.
Bytes Patched(Bytes file, std::size_t at, std::initializer_list<std::uint8_t> bytes)
{
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    return file;
}

TEST(SgiDecoder, RefusesWhatTheFileCannotBackUp)
{
    const Bytes verbatim = SgiVerbatim(Pattern(8, 4, 3));
    const Bytes runLength = SgiRunLength(Pattern(8, 4, 3));
    struct Case {
        const char* what;
        Bytes file;
        std::string message;
    };
    // The cut row tables have 3 * 4 = 12 entries of 4 bytes each, twice, so 96 bytes are needed
    // and 95 are there. In the wrapping case 520 + 0xFFFFFFF0 is 504 in 32 bits, which looks as if
    // it lay inside the file, so the sum must not be formed that way. Runs of 3 and 2 each fit a
    // row of 4, but together make 5. The top bit marks a copy: 0x85 copies 5 bytes, and 0x84 wants
    // 4 where 2 are left.
    const Case cases[] = {
        {"no header", Bytes{1, 218, 0, 1}, "RGB: File is too short for its header."},
        {"wrong magic", Patched(verbatim, 0, {0, 0}), "RGB: Not an SGI image file."},
        {"two bytes per channel", Patched(verbatim, 3, {2}), "RGB: Only 8 bits per channel are supported."},
        {"no bytes per channel", Patched(verbatim, 3, {0}), "RGB: Only 8 bits per channel are supported."},
        {"width 0", Patched(verbatim, 6, {0, 0}), "RGB: Image has no pixels."},
        {"height 0", Patched(verbatim, 8, {0, 0}), "RGB: Image has no pixels."},
        {"more pixels than allowed", Patched(SgiHeader(true, 2, 2, 1), 6, {0xFF, 0xFF, 0xFF, 0xFF}),
         "RGB: Image is too large."},
        {"verbatim rows cut short", Bytes(verbatim.begin(), verbatim.end() - 1), "RGB: File is shorter than its rows."},
        {"verbatim header only", SgiHeader(false, 8, 4, 3), "RGB: File is shorter than its rows."},
        {"verbatim without the rest of the header", Bytes(verbatim.begin(), verbatim.begin() + 12),
         "RGB: File is shorter than its rows."},
        {"row tables cut short", Bytes(runLength.begin(), runLength.begin() + 512 + 8 * 12 - 1),
         "RGB: Row tables run past the end of the file."},
        {"row offset beyond the file", OneRowFile({4, 1, 0}, 5000), "RGB: Row data lies outside the file."},
        {"row length beyond the file", OneRowFile({4, 1, 0}, 520, 4), "RGB: Row data lies outside the file."},
        {"offset and length that wrap", OneRowFile({4, 1, 0}, 520, 0xFFFFFFF0), "RGB: Row data lies outside the file."},
        {"run longer than the row", OneRowFile({5, 1, 0}), "RGB: Run-length row is longer than the image width."},
        {"runs adding up past the row", OneRowFile({3, 1, 2, 1, 0}),
         "RGB: Run-length row is longer than the image width."},
        {"copy longer than the row", OneRowFile({0x85, 1, 2, 3, 4, 5, 0}),
         "RGB: Run-length row is longer than the image width."},
        {"copy past the row's data", OneRowFile({0x84, 1, 2}), "RGB: Run-length row runs past its data."},
        {"run without its value", OneRowFile({4}), "RGB: Run-length row runs past its data."},
    };
    for (const Case& c : cases) {
        LogCapture capture;
        SgiPicture picture;
        // A value that no case would produce, to show that a failed decoding writes nothing to the
        // caller's picture.
        picture.width = 99;
        // The limit of 2^20 pixels lies far below the 65535 x 65535 that one case announces, and
        // far above the sizes in the others.
        EXPECT_FALSE(SgiDecoder::Decode(c.file, picture, 1u << 20)) << c.what;
        EXPECT_EQ(picture.width, 99u) << c.what;   // untouched
        EXPECT_TRUE(capture.Has(c.message, LOG_ERROR))
            << c.what << ": " << (capture.Count() ? capture.Records()[0].text : "");
        EXPECT_EQ(capture.Count(), 1u) << c.what;
    }
}

}  // namespace
}  // namespace KELO

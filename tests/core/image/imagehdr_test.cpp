/*
 * Writes small Radiance HDR pictures in memory or in a temporary directory, has ImageHDR decode
 * them, and compares pixels, sizes, log messages and upload plans with values worked out from the
 * source bytes. Helpers build the inputs: a picture is made, encoded to file bytes, sometimes
 * damaged, then decoded through Load, Read or the constructor that takes bytes. Expected channel
 * values start at Linear, which leaves out the division by the brightest channel and the gamma
 * curve, so a test either stays below 1 or divides by hand, and sets GAMMA=1 or applies the power
 * itself. A LogCapture has to be alive before the decoding whose messages are checked.
 */
#include "image/imagehdr.h"

#include "base/loghelper.h"
#include "base/text/textparser.h"
#include "core/image/imagefiles.h"
#include "image/glenums.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <wx/mstream.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace KELO {
namespace {

using namespace Testing;

// Decodes through the constructor, which can't return a failure, so callers ask IsOk() afterwards.
// The size is passed along with the pointer because picture data may contain zero bytes.
CountedPtr<ImageHDR> FromBytes(const std::string& file)
{
    return CountedPtr<ImageHDR>(
        new ImageHDR(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size())));
}

// The value a channel byte becomes with exposure 1, before the normalisation and the gamma curve.
float Linear(std::uint8_t byte, std::uint8_t e) { return (byte + 0.5f) * std::ldexp(1.0f, e - 128) / 256.0f; }

TEST(ImageHDR, LoadsAStandardFileWithoutMessages)
{
    // Exponent 120 makes the background very dark: 10.5 * 2^-8 / 256 is about 0.00016.
    RgbePicture picture = FlatRgbe(1024, 512, 10, 20, 30, 120);
    // One pixel differs from the rest, so swapped or shifted coordinates would show. Its largest
    // channel is 200.5 / 256 = 0.783, which keeps the picture below 1 and out of the
    // normalisation.
    picture.Set(5, 7, 200, 100, 50, 128);
    TempDir dir;
    const std::string path = dir.Write("sky.hdr", HdrFile(picture, "FORMAT=32-bit_rle_rgbe\n"));
    LogCapture capture;
    CountedPtr<ImageHDR> image(new ImageHDR);
    EXPECT_EQ(image->GetKind(), IMAGE_KIND_HDR);
    ASSERT_TRUE(image->Load(path, 0, 0));
    EXPECT_EQ(capture.Count(), 0u);
    EXPECT_TRUE(image->IsOk());
    EXPECT_EQ(image->GetWidth(), 1024);
    EXPECT_EQ(image->GetHeight(), 512);
    EXPECT_EQ(image->GetPixels().size(), 1024u * 512u * 3u);
    EXPECT_FALSE(image->IsCubeMap());
    EXPECT_EQ(image->GetFileName(0), path);
    // Nothing is above 1, so values are only put through the gamma curve.
    const float power = 1.0f / ImageHDR::DEFAULT_GAMMA;
    // Pixel (5, 7) also proves that x is the column and y the row; in a flat picture any mix-up
    // would go unnoticed.
    const Vector4 p = image->GetPixel(5, 7);
    EXPECT_NEAR(p.x, std::pow(Linear(200, 128), power), 1e-6);
    EXPECT_NEAR(p.y, std::pow(Linear(100, 128), power), 1e-6);
    EXPECT_NEAR(p.z, std::pow(Linear(50, 128), power), 1e-6);
    EXPECT_EQ(p.w, 1);
    EXPECT_NEAR(image->GetPixel(0, 0).x, std::pow(Linear(10, 120), power), 1e-6);
}

TEST(ImageHDR, ChannelValuesFollowExposureGammaAndTheBrightestChannel)
{
    // The header text goes in front of the picture, so each line in it carries its own newline.
    struct Case {
        const char* what;
        std::string header;
        RgbePicture picture;
        float want[3];   // pixel (0, 0)
    };
    // The first pixel is the one compared, the second only raises the maximum. This shows that the
    // divisor comes from the whole picture and not from the pixel itself.
    RgbePicture bright = FlatRgbe(8, 1, 128, 64, 0, 128);
    bright.Set(1, 0, 255, 0, 0, 130);   // (255.5 * 4) / 256 = 3.99: the brightest channel
    const float top = Linear(255, 130);
    // With exponent 128 a byte b becomes (b + 0.5) / 256, so 128 gives 128.5 / 256 = 0.501953 and
    // 0 still gives 0.001953. Exponent 136 multiplies by 256, so byte 0 becomes 0.5, and 0.5^(1/7)
    // = 0.9057 while 0.5^(1/2.2) = 0.7297. In the tiny exposure case 255.5 * 2^127 / 256 / 1e-30
    // is about 1.7e68, far above the float maximum of about 3.4e38, yet the ratios between the
    // channels have to survive.
    const Case cases[] = {
        {"exposure 1, gamma 1", "GAMMA=1\n", FlatRgbe(8, 1, 128, 64, 0, 128), {0.501953f, 0.251953f, 0.001953f}},
        {"exposure 2 halves the values",
         "EXPOSURE=2.0\nGAMMA=1\n",
         FlatRgbe(8, 1, 128, 64, 0, 128),
         {0.250977f, 0.125977f, 0.000977f}},
        {"exposure that is no number counts as 1",
         "EXPOSURE=bright\nGAMMA=1\n",
         FlatRgbe(8, 1, 128, 64, 0, 128),
         {0.501953f, 0.251953f, 0.001953f}},
        {"default gamma 7: 0.5 becomes 0.906", "", FlatRgbe(8, 1, 0, 0, 0, 136), {0.905724f, 0.905724f, 0.905724f}},
        {"gamma 2.2", "GAMMA = 2.2\n", FlatRgbe(8, 1, 0, 0, 0, 136), {0.729740f, 0.729740f, 0.729740f}},
        {"gamma that is no number keeps 7",
         "GAMMA=\n",
         FlatRgbe(8, 1, 0, 0, 0, 136),
         {0.905724f, 0.905724f, 0.905724f}},
        // The largest exponent with a tiny exposure leaves the float range before the normalisation.
        {"tiny exposure",
         "EXPOSURE=1e-30\nGAMMA=1\n",
         FlatRgbe(8, 1, 255, 128, 0, 255),
         {1.0f, 128.5f / 255.5f, 0.5f / 255.5f}},
        {"e 0 is black", "", FlatRgbe(8, 1, 200, 200, 200, 0), {0, 0, 0}},
        {"divided by the brightest channel",
         "GAMMA=1\n",
         bright,
         {Linear(128, 128) / top, Linear(64, 128) / top, Linear(0, 128) / top}},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps the message count from including earlier cases.
        LogCapture capture;
        CountedPtr<ImageHDR> image = FromBytes(HdrFile(c.picture, c.header));
        ASSERT_TRUE(image->IsOk()) << c.what;
        EXPECT_EQ(capture.Count(), 0u) << c.what;
        const Vector4 p = image->GetPixel(0, 0);
        EXPECT_NEAR(p.x, c.want[0], 1e-5) << c.what;
        EXPECT_NEAR(p.y, c.want[1], 1e-5) << c.what;
        EXPECT_NEAR(p.z, c.want[2], 1e-5) << c.what;
    }
    // The brightest channel itself has to land on exactly 1, and the gamma from the header has to
    // be readable afterwards.
    CountedPtr<ImageHDR> image = FromBytes(HdrFile(bright, "GAMMA=1\n"));
    EXPECT_FLOAT_EQ(image->GetPixel(1, 0).x, 1.0f);
    EXPECT_FLOAT_EQ(image->GetGamma(), 1.0f);
}

TEST(ImageHDR, HeaderLinesOfSeveralWordsLoad)
{
    // The VIEW line holds words that begin with a minus sign and numbers, much like a resolution
    // line, and must still be passed over as a header line. EXPOSURE stands last, so reading it
    // correctly shows that the lines before it were consumed whole.
    const std::string header =
        "FORMAT=32-bit_rle_rgbe\n"
        "SOFTWARE= Some Renderer 4.2 (build 7)\n"
        "VIEW= -vtv -vp 0 0 0 -vd 0 1 0 -vu 0 0 1 -vh 45 -vv 45\n"
        "PRIMARIES= 0.640 0.330 0.290 0.600 0.150 0.060 0.333 0.333\n"
        "COLORCORR= 1 1 1\n"
        "PIXASPECT= 1\n"
        "# a comment\n"
        "CAPDATE= 2001:01:01 12:00:00\n"
        "EXPOSURE= 2\n";
    LogCapture capture;
    CountedPtr<ImageHDR> image = FromBytes(HdrFile(FlatRgbe(8, 2, 128, 0, 0, 128), header));
    ASSERT_TRUE(image->IsOk());
    EXPECT_EQ(capture.Count(), 0u);
    // The header has a space between the equals sign and the number, which must not turn the value
    // into the fallback of 1.
    EXPECT_FLOAT_EQ(image->GetExposure(), 2.0f);
    EXPECT_EQ(image->GetHeight(), 2);
}

TEST(ImageHDR, AResolutionLineWithoutTheEmptyLineBeforeItLoads)
{
    // Joined by hand because the resolution line has to follow the FORMAT line directly, with no
    // empty line to mark the end of the header.
    const std::string file =
        "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n-Y 2 +X 8\n" + AsString(EncodeRgbeScanlines(FlatRgbe(8, 2, 1, 2, 3, 128)));
    CountedPtr<ImageHDR> image = FromBytes(file);
    EXPECT_TRUE(image->IsOk());
}

TEST(ImageHDR, OtherOrientationsLoadTheSameBytesWithAWarning)
{
    // Black except for one pixel away from the centre, so a picture that had been mirrored or
    // turned would have it somewhere else.
    RgbePicture picture = FlatRgbe(16, 4, 0, 0, 0, 0);
    picture.Set(3, 1, 90, 80, 70, 128);
    const CountedPtr<ImageHDR> standard = FromBytes(HdrFile(picture));
    // Each string gives Y the size 4 and X the size 16, also the one that names X first. The width
    // is therefore 16 in each case, and the scanlines are read in file order without being turned.
    for (const char* resolution : {"+Y 4 +X 16", "-Y 4 -X 16", "+X 16 -Y 4"}) {
        LogCapture capture;
        CountedPtr<ImageHDR> image = FromBytes(HdrFile(picture, "", std::string(resolution)));
        ASSERT_TRUE(image->IsOk()) << resolution;
        EXPECT_TRUE(capture.Has("ImageHDR::ParseImageHDR texture might be rotated or reversed", LOG_WARNING));
        EXPECT_EQ(image->GetPixel(3, 1), standard->GetPixel(3, 1)) << resolution;
        EXPECT_EQ(image->GetWidth(), 16);
    }
}

// Overwrites bytes in the scanline data and keeps the file's length. Offset 0 is the four-byte
// head of the first run-length scanline, offset 4 its first count byte. The file must be 8 pixels
// wide, since the data is located by the text of the resolution line.
std::string WithScanlineBytes(const std::string& file, std::size_t scanlineOffset, const Bytes& replacement)
{
    // The 5 is the length of the searched text, newline included, which leads to the first data
    // byte.
    const std::size_t data = file.find("+X 8\n") + 5;
    std::string out = file;
    out.replace(data + scanlineOffset, replacement.size(), AsString(replacement));
    return out;
}

// Takes the picture by value, so the caller's picture stays as it was and the result can be used
// inside an expression.
RgbePicture WithPixel(RgbePicture picture, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t e)
{
    picture.Set(x, y, r, g, b, e);
    return picture;
}

// A picture whose every pixel differs, so that a byte read into the wrong place shows.
RgbePicture Gradient(int width, int height)
{
    // Red grows with x and green with y, so in small pictures the two together tell where a pixel
    // belongs. Exponents run from 120 to 128, which keeps each value at or below 255.5 / 256, so
    // the normalisation never interferes.
    RgbePicture p = FlatRgbe(width, height, 0, 0, 0, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.Set(x, y, std::uint8_t(10 + x), std::uint8_t(100 + y), std::uint8_t(x * y), std::uint8_t(120 + (x + y) % 9));
    return p;
}

// Rows first to last of a picture, as a picture of their own.
RgbePicture Rows(const RgbePicture& picture, int first, int last)
{
    // A pixel takes four bytes. The row numbered last is not included: Rows(p, 1, 2) is the second
    // row alone.
    const std::size_t row = 4 * std::size_t(picture.width);
    return {picture.width, last - first, Bytes(picture.rgbe.begin() + first * row, picture.rgbe.begin() + last * row)};
}

TEST(ImageHDR, FlatScanlinesReadTheSameAsRunLengthOnes)
{
    struct Case {
        const char* what;
        RgbePicture picture;
        std::string file;
    };
    // A scanline may be flat where it could be run-length data, and must be where it cannot: narrower
    // than 8 pixels. In a narrow file even bytes that look like a run-length head are a pixel. A file may
    // mix both kinds.
    const RgbePicture wide = Gradient(9, 3);
    // The pixel 2, 2, 0, 4 at the start of the second row is exactly what a run-length head for a
    // width of 4 would look like. The decoder has to look at the width before it looks at the
    // bytes.
    const RgbePicture narrow = WithPixel(Gradient(4, 2), 0, 1, 2, 2, 0, 4);
    // Run-length, flat, run-length: the kind has to be decided anew at each scanline, and a flat
    // one must leave the read position exactly at the next head.
    const std::string mixed = "#?RADIANCE\n\n-Y 3 +X 9\n" + AsString(EncodeRgbeScanlines(Rows(wide, 0, 1))) +
                              AsString(EncodeRgbeFlat(Rows(wide, 1, 2))) +
                              AsString(EncodeRgbeScanlines(Rows(wide, 2, 3)));
    const Case cases[] = {
        {"all flat", wide, HdrFlatFile(wide)},
        {"flat and run-length", wide, mixed},
        {"narrow, so flat", narrow, HdrFile(narrow)},
        {"one pixel wide", Gradient(1, 5), HdrFile(Gradient(1, 5))},
    };
    const float power = 1.0f / ImageHDR::DEFAULT_GAMMA;
    for (const Case& c : cases) {
        LogCapture capture;
        CountedPtr<ImageHDR> image = FromBytes(c.file);
        ASSERT_TRUE(image->IsOk()) << c.what;
        EXPECT_EQ(capture.Count(), 0u) << c.what;
        ASSERT_EQ(image->GetWidth(), c.picture.width) << c.what;
        ASSERT_EQ(image->GetHeight(), c.picture.height) << c.what;
        for (int y = 0; y < c.picture.height; ++y)
            for (int x = 0; x < c.picture.width; ++x) {
                // The four source bytes of the pixel, with the shared exponent last.
                const std::uint8_t* p = &c.picture.rgbe[4 * (std::size_t(y) * c.picture.width + x)];
                const Vector4 got = image->GetPixel(x, y);
                // Nothing exceeds 1, so each value is its byte's through the gamma curve.
                EXPECT_NEAR(got.x, std::pow(Linear(p[0], p[3]), power), 1e-6) << c.what << " " << x << "," << y;
                EXPECT_NEAR(got.y, std::pow(Linear(p[1], p[3]), power), 1e-6) << c.what << " " << x << "," << y;
                EXPECT_NEAR(got.z, std::pow(Linear(p[2], p[3]), power), 1e-6) << c.what << " " << x << "," << y;
            }
    }
    // Compares the whole buffers exactly, without a tolerance, so the encoding of a scanline may
    // not change even the last bit of a value.
    EXPECT_TRUE(std::ranges::equal(FromBytes(mixed)->GetPixels(), FromBytes(HdrFile(wide))->GetPixels()));
}

TEST(ImageHDR, RefusesBrokenFilesWithAMessage)
{
    const std::string good = HdrFile(FlatRgbe(8, 2, 1, 2, 3, 128));
    // The scanlines without the header. Both rows are equal and so encode to the same length,
    // which makes half of this size one scanline and lets the cases cut the file at a scanline
    // boundary or right after the header.
    const std::string data = AsString(EncodeRgbeScanlines(FlatRgbe(8, 2, 1, 2, 3, 128)));
    struct Case {
        const char* what;
        std::string file;
        std::string message;
    };
    // A count byte above 128 announces a run of count - 128 pixels, so 128 + 9 asks for 9 in a row
    // of 8. A count of 9 is a literal that is one too long, and a literal of 0 would make no
    // progress. The size 32767 x 32767 is about 1.07 billion pixels: both numbers fit an int, so
    // it passes as a resolution line and is stopped by the pixel limit instead. Each message names
    // the check expected to stop the file, so the order of the checks matters too.
    const Case cases[] = {
        {"old run-length data", WithScanlineBytes(good, 0, {1, 1, 1}),
         "ImageHDR::ParseNewRLE OLD RLE DATA not supported"},
        {"old run-length pixel in a flat scanline", HdrFlatFile(WithPixel(FlatRgbe(8, 2, 9, 9, 9, 128), 5, 1, 1, 1, 1, 7)),
         "ImageHDR::ParseNewRLE OLD RLE DATA not supported"},
        {"flat scanline that ends early", HdrFlatFile(FlatRgbe(8, 2, 9, 9, 9, 128)).substr(0, good.size() - 1),
         "ImageHDR::ParseNewRLE unexpected end of data"},
        {"flat scanline in place of a run-length one", WithScanlineBytes(good, 0, {200, 2}),
         "ImageHDR::ParseNewRLE unexpected end of data"},
        // No run-length head has the width's top bit: these bytes start a flat scanline, which the
        // run-length data after them cannot fill.
        {"length with its top bit", WithScanlineBytes(good, 0, {2, 2, 0x80, 8}),
         "ImageHDR::ParseNewRLE unexpected end of data"},
        {"other scanline width", WithScanlineBytes(good, 0, {2, 2, 0, 9}),
         "ImageHDR::ParseNewRLE width verification fail"},
        {"run past the scanline", WithScanlineBytes(good, 4, {128 + 9, 1}), "ImageHDR::ParseNewRLE bad scanline data"},
        {"literal past the scanline", WithScanlineBytes(good, 4, {9}), "ImageHDR::ParseNewRLE bad scanline data"},
        {"empty literal", WithScanlineBytes(good, 4, {0}), "ImageHDR::ParseNewRLE bad scanline data"},
        {"data ends in a scanline", good.substr(0, good.size() - 3), "ImageHDR::ParseNewRLE unexpected end of data"},
        {"data ends before a scanline", good.substr(0, good.size() - data.size() / 2),
         "ImageHDR::ParseNewRLE unexpected end of data"},
        {"no data", good.substr(0, good.size() - data.size()), "ImageHDR::ParseNewRLE unexpected end of data"},
        {"no resolution line", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n",
         "ImageHDR::ParseImageHDR unexpected end of header"},
        {"header without end", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n",
         "ImageHDR::ParseImageHDR unexpected end of header"},
        {"empty file", "", "ImageHDR::ParseImageHDR unexpected end of header"},
        {"garbled resolution", "#?RADIANCE\n\n-Y two +X 8\n" + data, "ImageHDR::ParseImageHDR bad resolution line"},
        {"two Y keys", "#?RADIANCE\n\n-Y 2 +Y 8\n" + data, "ImageHDR::ParseImageHDR bad resolution line"},
        {"height 0", "#?RADIANCE\n\n-Y 0 +X 8\n" + data, "ImageHDR::ParseImageHDR bad resolution line"},
        {"negative height", "#?RADIANCE\n\n-Y -2 +X 8\n" + data, "ImageHDR::ParseImageHDR bad resolution line"},
        {"size beyond int", "#?RADIANCE\n\n-Y 2 +X 99999999999\n" + data,
         "ImageHDR::ParseImageHDR bad resolution line"},
        {"too many pixels", "#?RADIANCE\n\n-Y 32767 +X 32767\n" + data, "ImageHDR::ParseImageHDR image too large"},
        {"endless header line", "#?RADIANCE\n" + std::string(70000, 'x'),
         "ImageHDR::ParseImageHDR header line too long"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.Write("broken.hdr", c.file);
        LogCapture capture;
        CountedPtr<ImageHDR> image(new ImageHDR);
        // After a failure the width must still be 0: nothing of a half-read picture may stay
        // behind, even when the header was accepted and the error came in the last scanline.
        EXPECT_FALSE(image->Load(path, 0, 0)) << c.what;
        EXPECT_FALSE(image->IsOk()) << c.what;
        EXPECT_EQ(image->GetWidth(), 0) << c.what;
        EXPECT_TRUE(capture.Has(c.message, LOG_ERROR))
            << c.what << ": " << (capture.Count() ? capture.Records()[0].text : "");
        // One broken file gives one message. This has to be checked before the second decoding
        // below, because the same capture is still listening there.
        EXPECT_EQ(capture.Count(), 1u) << c.what;
        // The same bytes embedded in a scene file.
        EXPECT_FALSE(FromBytes(c.file)->IsOk()) << c.what;
    }
}

TEST(ImageHDR, APictureLimitBoundsWhatAFileMayAnnounce)
{
    // 8 x 4 makes 32 pixels, one more than the limit of 31 given to Read, so this tests the exact
    // edge.
    const std::string file = HdrFile(FlatRgbe(8, 4, 1, 2, 3, 128));
    // The stream reads straight from the string's memory and the parser from the stream, so both
    // have to outlive the reading.
    wxMemoryInputStream stream(file.data(), file.size());
    TextParser parser(&stream, 1000, 100);
    LogCapture capture;
    CountedPtr<ImageHDR> image(new ImageHDR);
    EXPECT_FALSE(image->Read(parser, 31));
    EXPECT_TRUE(capture.Has("ImageHDR::ParseImageHDR image too large", LOG_ERROR));
}

TEST(ImageHDR, AFailedLoadIsAFailureAndKeepsTheGoodImage)
{
    TempDir dir;
    const std::string good = dir.Write("good.hdr", HdrFile(FlatRgbe(8, 2, 1, 2, 3, 128)));
    // The header is valid and announces the same size as the good file, so the failure comes only
    // in the scanline data, after the point where a careless loader would already have replaced
    // the old picture.
    const std::string bad = dir.Write("bad.hdr", "#?RADIANCE\n\n-Y 2 +X 8\n\x01\x01\x01");
    CountedPtr<ImageHDR> image(new ImageHDR);
    ASSERT_TRUE(image->Load(good, 0, 0));
    // Taken between the good and the bad loads, to be compared after both failures.
    const Vector4 before = image->GetPixel(1, 1);
    LogCapture capture;
    EXPECT_FALSE(image->Load(bad, 0, 0));
    // The second way to fail: there is no file to decode at all.
    EXPECT_FALSE(image->Load(dir.File("missing.hdr"), 0, 0));
    // A load has to take effect completely or not at all: pixels, state and file name still belong
    // to the last file that loaded.
    EXPECT_TRUE(image->IsOk());
    EXPECT_EQ(image->GetPixel(1, 1), before);
    EXPECT_EQ(image->GetFileName(0), good);
}

TEST(ImageHDR, ASideOrFlipIsLoggedAndTheFileLoadsWhole)
{
    TempDir dir;
    const std::string path = dir.Write("t.hdr", HdrFile(FlatRgbe(8, 2, 1, 2, 3, 128)));
    LogCapture capture;
    CountedPtr<ImageHDR> image(new ImageHDR);
    // Neither request can be carried out, and each is logged as an error, but the result is still
    // true because the picture itself is usable. Callers can't learn about the ignored arguments
    // from the return value.
    ASSERT_TRUE(image->Load(path, 2, 3));
    EXPECT_TRUE(capture.Has("ImageHDR::Load load into cubeSide not implemented", LOG_ERROR));
    EXPECT_TRUE(capture.Has("ImageHDR::Load flipping image not implemented", LOG_ERROR));
    EXPECT_EQ(image->GetHeight(), 2);
}

TEST(ImageHDR, IsOpaqueAndCannotSave)
{
    LogCapture capture;
    CountedPtr<ImageHDR> image = FromBytes(HdrFile(FlatRgbe(8, 1, 1, 2, 3, 128)));
    ASSERT_TRUE(image->IsOk());
    // The format stores three colours and a shared exponent, so there is no alpha to find, and
    // GetPixel reports 1 for w.
    EXPECT_FALSE(image->HasAlpha(true));
    EXPECT_FALSE(image->HasAlphaFlag());
    EXPECT_FALSE(image->Save("copy.hdr"));
    EXPECT_TRUE(capture.Has("ImageHDR::Save not implemented.", LOG_ERROR));
}

TEST(ImageHDR, PixelsOutsideTheImageAreBlack)
{
    CountedPtr<ImageHDR> empty(new ImageHDR);
    // An image that never loaded has no pixel buffer, so even (0, 0) has to be caught by the range
    // check. The answer is opaque black, not four zeros.
    EXPECT_EQ(empty->GetPixel(0, 0), (Vector4{0, 0, 0, 1}));
    CountedPtr<ImageHDR> image = FromBytes(HdrFile(FlatRgbe(8, 2, 200, 200, 200, 128)));
    // One step outside on each of the four sides, where a comparison that is off by one would
    // show.
    for (auto [x, y] : {std::pair{-1, 0}, {8, 0}, {0, -1}, {0, 2}})
        EXPECT_EQ(image->GetPixel(x, y), (Vector4{0, 0, 0, 1})) << x << "," << y;
    // The last valid pixel, to show that the range check does not cut off the far corner.
    EXPECT_NE(image->GetPixel(7, 1), (Vector4{0, 0, 0, 1}));
}

// A vertical cross of faces face x face: face k filled with bytes (k + 1) * 20, the empty cells black
// (or, for a photograph, noisy).
RgbePicture Cross(int face, bool photograph)
{
    // The grid has three columns and four rows of cells. Exponent 0 makes cells that are not
    // filled later exactly black.
    RgbePicture p = FlatRgbe(3 * face, 4 * face, 0, 0, 0, 0);
    // Column and row of each face, in the order of the cube map targets: +X, -X, +Y, -Y, +Z, -Z.
    // The last one lies at the bottom of the cross. Red tells the face, while green and blue hold
    // the position inside it, so a wrong cell and a wrong turn can be told apart.
    const int cells[6][2] = {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {1, 3}};
    for (int k = 0; k < 6; ++k)
        for (int y = 0; y < face; ++y)
            for (int x = 0; x < face; ++x)
                p.Set(cells[k][0] * face + x, cells[k][1] * face + y, std::uint8_t((k + 1) * 20), std::uint8_t(x),
                      std::uint8_t(y), 128);
    // Fills the whole left column with a pattern that wraps at 256, including the corner cells
    // that are empty in a cross. The proportions stay right, so the content of those cells has to
    // decide.
    if (photograph)
        for (int y = 0; y < 4 * face; ++y)
            for (int x = 0; x < face; ++x) p.Set(x, y, std::uint8_t(x * 7 + y * 13), 9, 9, 128);
    return p;
}

TEST(ImageHDR, RecognisesAVerticalCross)
{
    EXPECT_TRUE(FromBytes(HdrFile(Cross(8, false)))->IsCubeMap());
    // Same size as the picture above, so the 3 : 4 shape alone may not be enough.
    EXPECT_FALSE(FromBytes(HdrFile(Cross(8, true)))->IsCubeMap());
    // Faces too small for the 2-pixel margin of the samples, and faces that are not square.
    EXPECT_FALSE(FromBytes(HdrFile(FlatRgbe(12, 16, 0, 0, 0, 0)))->IsCubeMap());
    // 30 x 32 divides evenly into cells of 10 x 8, which are not square. The line before has cells
    // of 4 x 4, where a margin of 2 on both sides leaves nothing to sample.
    EXPECT_FALSE(FromBytes(HdrFile(FlatRgbe(30, 32, 0, 0, 0, 0)))->IsCubeMap());
    // Cells of 5 x 5 are the smallest that work, as one pixel remains between the margins. An
    // entirely black picture passes, since its corners are empty.
    EXPECT_TRUE(FromBytes(HdrFile(FlatRgbe(15, 20, 0, 0, 0, 0)))->IsCubeMap());

    TempDir dir;
    CountedPtr<ImageHDR> image(new ImageHDR);
    // A file loaded from disk must get the same detection as one given as bytes.
    ASSERT_TRUE(image->Load(dir.Write("cross.hdr", HdrFile(Cross(8, false))), 0, 0));
    EXPECT_TRUE(image->IsCubeMap());
    // Asking for the detection again must give the answer that loading stored.
    EXPECT_TRUE(image->DetectCubeCross());
}

TEST(ImageHDR, CutsTheFacesOutOfTheCross)
{
    // Gamma 1 and values of at most 120.5 / 256 leave the pixels equal to Linear, so the faces can
    // be compared with the bytes directly.
    CountedPtr<ImageHDR> image = FromBytes(HdrFile(Cross(8, false), "GAMMA=1\n"));
    ASSERT_TRUE(image->IsCubeMap());
    EXPECT_EQ(image->GetFaceWidth(), 8);
    EXPECT_EQ(image->GetFaceHeight(), 8);
    for (int face = 0; face < 6; ++face) {
        const std::vector<float> pixels = image->CopyFace(face);
        ASSERT_EQ(pixels.size(), 8u * 8u * 3u);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                // -Z is turned by 180 degrees: its pixel (x, y) comes from (7 - x, 7 - y).
                const int sx = face == 5 ? 7 - x : x, sy = face == 5 ? 7 - y : y;
                // Faces are packed without gaps: three floats per pixel, rows one after the other.
                const float* p = &pixels[3 * (y * 8 + x)];
                EXPECT_NEAR(p[0], Linear(std::uint8_t((face + 1) * 20), 128), 1e-6) << face;
                ASSERT_NEAR(p[1], Linear(std::uint8_t(sx), 128), 1e-6) << face << " " << x << "," << y;
                ASSERT_NEAR(p[2], Linear(std::uint8_t(sy), 128), 1e-6) << face << " " << x << "," << y;
            }
        }
    }
    // Index 6 is one past the last face and gives an empty result. In the pictures below a third
    // of the width 2, or a quarter of the height 3, is less than one pixel.
    EXPECT_TRUE(image->CopyFace(6).empty());
    // Pictures too small for a face have none.
    for (const RgbePicture& small : {Gradient(2, 8), Gradient(9, 3)})
        EXPECT_TRUE(FromBytes(HdrFile(small))->CopyFace(0).empty()) << small.width << " x " << small.height;
}

TEST(ImageHDR, ATurnedFaceOfOddHeightReversesItsMiddleRowToo)
{
    // In a face 5 high, a turn by 180 degrees exchanges rows 0 and 4 and rows 1 and 3. Row 2 stays
    // in place but its pixels still have to be reversed, which code that only swaps pairs of rows
    // would miss.
    CountedPtr<ImageHDR> image = FromBytes(HdrFile(Cross(5, false), "GAMMA=1\n"));
    ASSERT_TRUE(image->IsCubeMap());
    const std::vector<float> face = image->CopyFace(5);
    // The + 1 picks green, which holds the source column: column 0 of the turned face has to show
    // column 4.
    EXPECT_NEAR(face[3 * (2 * 5 + 0) + 1], Linear(4, 128), 1e-6);   // middle row, first pixel from the last
    EXPECT_NEAR(face[3 * (2 * 5 + 4) + 1], Linear(0, 128), 1e-6);
}

TEST(ImageHDR, UploadsAsOneFloatTextureOrSixFaces)
{
    CountedPtr<ImageHDR> image = FromBytes(HdrFile(Cross(8, false)));
    // Mode 0 uploads the picture as it is, even when it is a cross.
    const std::optional<TextureUpload> flat = image->PlanUpload(0, true);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->bindTarget, GLEnum::TEXTURE_2D);
    EXPECT_TRUE(flat->enableTarget);
    EXPECT_TRUE(flat->mipmaps);
    EXPECT_FALSE(flat->maxLevel);
    ASSERT_EQ(flat->images.size(), 1u);
    const TextureImageUpload& all = flat->images[0];
    EXPECT_EQ(all.target, GLEnum::TEXTURE_2D);
    EXPECT_EQ(all.width, 24);
    EXPECT_EQ(all.height, 32);
    EXPECT_EQ(all.internalFormat, GLEnum::RGB);
    EXPECT_EQ(all.format, GLEnum::RGB);
    EXPECT_EQ(all.type, GLEnum::FLOAT);
    EXPECT_EQ(all.components, 3);
    // The plan points into the image's own pixels and copies nothing, so the image must stay alive
    // and unchanged until the upload is done. The size is in bytes, not in floats.
    EXPECT_EQ(static_cast<const void*>(all.data.data()), static_cast<const void*>(image->GetPixels().data()));
    EXPECT_EQ(all.data.size(), image->GetPixels().size_bytes());

    // Mode 1 needs separate face data, because a face is not contiguous inside the cross and -Z is
    // turned as well.
    const std::optional<TextureUpload> cube = image->PlanUpload(1, false);
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->bindTarget, GLEnum::TEXTURE_CUBE_MAP);
    ASSERT_EQ(cube->images.size(), 6u);
    for (int face = 0; face < 6; ++face) {
        const TextureImageUpload& u = cube->images[face];
        // OpenGL numbers the six face targets consecutively, so the face index can be added to the
        // first one.
        EXPECT_EQ(u.target, GLEnum::TEXTURE_CUBE_MAP_POSITIVE_X + face);
        EXPECT_EQ(u.width, 8);
        const std::vector<float> want = image->CopyFace(face);
        ASSERT_EQ(u.data.size(), want.size() * sizeof(float));
        EXPECT_EQ(std::memcmp(u.data.data(), want.data(), u.data.size()), 0) << face;
    }

    LogCapture capture;
    // 24 x 8 is no cross, so there is no plan at all, and a warning instead of six wrong faces.
    EXPECT_FALSE(FromBytes(HdrFile(FlatRgbe(24, 8, 1, 1, 1, 128)))->PlanUpload(1, false));
    EXPECT_TRUE(capture.Has("ImageHDR::BuildOglTexture image is no cube cross, texture not built", LOG_WARNING));
    // An image without pixels has nothing to upload, even as a plain 2D texture.
    EXPECT_FALSE(CountedPtr<ImageHDR>(new ImageHDR)->PlanUpload(0, false));
}

}  // namespace
}  // namespace KELO

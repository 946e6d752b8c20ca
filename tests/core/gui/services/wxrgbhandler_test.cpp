/*
 * Feeds SGI pictures built in memory or in a temporary folder to wxRGBHandler, both directly and
 * through wxImage's search by content. A computed pattern gives the pixels, so the tests can work
 * out which file row and channel an image pixel must come from. Broken input and saving are
 * checked to fail.
 */
#include "gui/services/wxrgbhandler.h"

#include "base/loghelper.h"
#include "core/image/imagefiles.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>

namespace KELO {
namespace {

using namespace Testing;

// A sample is ch * 50 + r * 5 + x, cut to eight bits: channel 1, row 2, column 3 holds 63, while
// channel 2, row 31, column 63 would be 318 and wraps to 62.
SgiChannels Pattern(int width, int height, int channels)
{
    SgiChannels c{width, height, channels, Bytes(std::size_t(width) * height * channels)};
    for (int ch = 0; ch < channels; ++ch)
        for (int r = 0; r < height; ++r)
            for (int x = 0; x < width; ++x) c.At(ch, r, x) = std::uint8_t(ch * 50 + r * 5 + x);
    return c;
}

TEST(wxRGBHandler, IdentifiesItself)
{
    wxRGBHandler handler;
    EXPECT_EQ(handler.GetName(), "RGB file");
    EXPECT_EQ(handler.GetExtension(), "rgb");
    EXPECT_EQ(handler.GetType(), wxBITMAP_TYPE_ANY);
    EXPECT_EQ(static_cast<int>(handler.GetType()), 50);
    EXPECT_EQ(handler.GetMimeType(), "image/rgb");
}

TEST(wxRGBHandler, ClaimsStreamsThatStartWithTheMagicNumber)
{
    wxRGBHandler handler;
    const Bytes file = SgiVerbatim(Pattern(4, 2, 3));
    wxMemoryInputStream good(file.data(), file.size());
    EXPECT_TRUE(handler.CanRead(good));
    EXPECT_EQ(good.TellI(), 0);   // probing leaves the stream where it was
    const std::uint8_t png[] = {0x89, 'P', 'N', 'G'};
    wxMemoryInputStream other(png, sizeof png);
    EXPECT_FALSE(handler.CanRead(other));
    wxMemoryInputStream empty("", 0);
    EXPECT_FALSE(handler.CanRead(empty));
}

TEST(wxRGBHandler, ImagesLoadedByContentReadSGIFiles)
{
    // wxImage keeps one list of handlers for the process and owns what is added, hence the bare
    // new and the search by name first.
    if (!wxImage::FindHandler("RGB file")) wxImage::AddHandler(new wxRGBHandler);
    TempDir dir;
    SgiChannels channels = Pattern(64, 32, 3);
    const std::string path = dir.Write("wall.rgb", AsString(SgiVerbatim(channels)));
    wxImage image;
    // With wxBITMAP_TYPE_ANY wxImage asks the registered handlers whether they can read the
    // stream, so this goes through CanRead.
    ASSERT_TRUE(image.LoadFile(path, wxBITMAP_TYPE_ANY));
    EXPECT_EQ(image.GetWidth(), 64);
    EXPECT_EQ(image.GetHeight(), 32);
    EXPECT_FALSE(image.HasAlpha());
    // The top row of the image is the file's last row.
    EXPECT_EQ(image.GetRed(5, 0), channels.At(0, 31, 5));
    EXPECT_EQ(image.GetGreen(5, 0), channels.At(1, 31, 5));
    EXPECT_EQ(image.GetBlue(5, 31), channels.At(2, 0, 5));

    // Grey and alpha from a run-length file, whatever its name.
    SgiChannels greyAlpha = Pattern(8, 4, 2);
    const std::string other = dir.Write("picture.bin", AsString(SgiRunLength(greyAlpha)));
    ASSERT_TRUE(image.LoadFile(other, wxBITMAP_TYPE_ANY));
    ASSERT_TRUE(image.HasAlpha());
    // Of four rows, image row 1 is file row 4 - 1 - 1 = 2. Channel 0 is the grey that fills the
    // colours, and channel 1 is the alpha.
    EXPECT_EQ(image.GetRed(2, 1), greyAlpha.At(0, 2, 2));
    EXPECT_EQ(image.GetBlue(2, 1), greyAlpha.At(0, 2, 2));
    EXPECT_EQ(image.GetAlpha(2, 1), greyAlpha.At(1, 2, 2));
}

TEST(wxRGBHandler, ABrokenFileIsRefusedAndTheImageLeftEmpty)
{
    Bytes file = SgiVerbatim(Pattern(8, 4, 3));
    file.resize(file.size() - 10);
    wxRGBHandler handler;
    // The image starts out valid, so the IsOk() check below shows that the failed load cleared it.
    wxImage image(3, 3);
    wxMemoryInputStream stream(file.data(), file.size());
    LogCapture capture;
    EXPECT_FALSE(handler.LoadFile(&image, stream));
    EXPECT_FALSE(image.IsOk());
    EXPECT_TRUE(capture.Has("RGB: File is shorter than its rows.", LOG_ERROR));
}

TEST(wxRGBHandler, CannotSave)
{
    wxRGBHandler handler;
    wxImage image(2, 2);
    TempDir dir;
    wxFileOutputStream out(dir.File("x.rgb"));
    EXPECT_FALSE(handler.SaveFile(&image, out));
    const Bytes file = SgiVerbatim(Pattern(2, 2, 1));
    wxMemoryInputStream stream(file.data(), file.size());
    EXPECT_EQ(handler.GetImageCount(stream), 1);
}

}  // namespace
}  // namespace KELO

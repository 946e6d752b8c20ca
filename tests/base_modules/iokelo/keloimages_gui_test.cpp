// Embedded pictures through the GUI library's images: an image file that is smaller than its pixels
// travels as it is and is decoded again on reading, any other picture as raw rows with its alpha.
#include "base_modules/iokelo/kelostreamtesting.h"

#include "gui/services/imagecommon.h"
#include "gui/services/wxpixelimagetoolkit.h"
#include "image/imagedds.h"
#include "iokelo/keloserializer.h"
#include "scene/scenemanager.h"
#include "support/logcapture.h"
#include "support/memorystream.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <cstring>
#include <filesystem>

namespace KELO {
namespace {

using namespace Testing;

// Fixture that swaps in a wx toolkit for the test and restores the old one afterwards. A test
// caches a picture in the scene manager, then sends it through writer and reader with
// ThroughStream.
class KeloImagesTest : public testing::Test {
protected:
    KeloImagesTest() : images(nullptr)
    {
        // wx image handlers are global to the process, so looking for the PNG one first avoids
        // registering them again for the next test.
        if (!wxImage::FindHandler("PNG file")) wxInitAllImageHandlers();
        previous = PixelImageToolkit::Set(&toolkit);
    }
    // Runs before the members are destroyed, so the global toolkit pointer never outlives the
    // toolkit it points to.
    ~KeloImagesTest() override { PixelImageToolkit::Set(previous); }

    // A picture whose pixel (x, y) is (x, y, 7), with alpha 255 - x when asked.
    static wxImage Picture(int w, int h, bool alpha)
    {
        // The false leaves the pixel memory uncleared; the loops below must set every pixel.
        wxImage picture(w, h, false);
        // The alpha channel has to exist before single alpha values can be set.
        if (alpha) picture.SetAlpha();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                picture.SetRGB(x, y, std::uint8_t(x), std::uint8_t(y), 7);
                if (alpha) picture.SetAlpha(x, y, std::uint8_t(255 - x));
            }
        return picture;
    }

    // The image cached under path, written as a block and read back through the reader.
    CountedPtr<Image> ThroughStream(const wxString& path, std::string& bytes)
    {
        // The path must already be in the images cache. The writer yields only the block, so a
        // header is put in front before reading. Unless exactly one image event comes back the
        // result is null, which callers have to assert on.
        wxMemoryOutputStream out;
        OutputIdMap g, n, v;
        KELOSerializer writer(out, g, n, v, &images);
        EXPECT_TRUE(writer.SCENE_IMAGE_ADD(path, -1, true));
        EXPECT_TRUE(writer.Finish());
        bytes = Contents(out);
        ReadResult read;
        ReadStream(read, StreamBytes().Header().Raw(bytes).Bytes());
        EXPECT_TRUE(read.ok);
        const auto posted = read.sink.OfType(Event::SCENE_IMAGE_ADD);
        return posted.size() == 1 ? PayloadOf<Event::SCENE_IMAGE_ADD>(*posted[0]).image : CountedPtr<Image>();
    }

    static void ExpectSamePixels(const Image& a, const Image& b)
    {
        const wxImage* x = static_cast<const ImageCommon&>(a).GetImage();
        const wxImage* y = static_cast<const ImageCommon&>(b).GetImage();
        // A failed ASSERT leaves only this helper; the calling test goes on, marked as failed.
        ASSERT_TRUE(x && y);
        ASSERT_EQ(x->GetWidth(), y->GetWidth());
        ASSERT_EQ(x->GetHeight(), y->GetHeight());
        const std::size_t pixels = std::size_t(x->GetWidth()) * x->GetHeight();
        EXPECT_EQ(std::memcmp(x->GetData(), y->GetData(), 3 * pixels), 0);
        // Must hold before the alpha compare, since testing x alone then covers both pointers.
        ASSERT_EQ(x->HasAlpha(), y->HasAlpha());
        if (x->HasAlpha()) {
            EXPECT_EQ(std::memcmp(x->GetAlpha(), y->GetAlpha(), pixels), 0);
        }
    }

    LogCapture log;
    TempDir dir;
    SceneManager images;
    WxPixelImageToolkit toolkit;
    PixelImageToolkit* previous = nullptr;
};

TEST_F(KeloImagesTest, ACompressedFileTravelsAsItIsAndDecodesToTheSameRows)
{
    const std::string png = dir.File("ramp.png");
    ASSERT_TRUE(Picture(64, 32, true).SaveFile(png, wxBITMAP_TYPE_PNG));
    CountedPtr<Image> original(new ImageCommon);
    ASSERT_TRUE(original->Load(wxString::FromUTF8(png), -1, 0));
    images.AddImage(wxString::FromUTF8(png), original, -1, wxString());

    std::string bytes;
    const CountedPtr<Image> back = ThroughStream(wxString::FromUTF8(png), bytes);
    ASSERT_TRUE(back);
    const std::string file = ReadFile(png);
    EXPECT_NE(bytes.find(file), std::string::npos) << "the PNG file's own bytes";
    // The kind byte follows the name and its length byte, then 1 and 2 more bytes: 1 + 8 + 1 + 2
    // gives index 12.
    EXPECT_EQ(bytes[1 + std::string("ramp.png").size() + 1 + 2], char(2)) << "kind 2";
    EXPECT_FALSE(back->IsCubeMap());
    ExpectSamePixels(*original, *back);
}

TEST_F(KeloImagesTest, APictureWithoutItsFileTravelsAsRawRowsWithAlpha)
{
    CountedPtr<ImageCommon> original(new ImageCommon(std::make_unique<wxImage>(Picture(5, 3, true))));
    // No file exists at this path, so there are no file bytes to copy.
    images.AddImage("/gone/made.png", CountedPtr<Image>(original.Get()), -1, wxString());
    std::string bytes;
    const CountedPtr<Image> back = ThroughStream("/gone/made.png", bytes);
    ASSERT_TRUE(back);
    // For 5 x 3 pixels the colour rows take 5 * 3 * 3 = 45 bytes and the alpha 5 * 3 = 15, 78 in
    // all. The name counts without its directory.
    EXPECT_EQ(bytes.size(), 1 + std::string("made.png").size() + 1 + 2 + 1 + 4 + 45 + 1 + 15);
    ExpectSamePixels(*original, *back);
    EXPECT_TRUE(back->HasAlphaFlag());
}

TEST_F(KeloImagesTest, TheToolkitRefusesWhatIsNoPicture)
{
    // 2 x 2 pixels need 12 colour bytes, one more than given.
    PixelPicture uneven{2, 2, std::vector<std::uint8_t>(11), {}};
    EXPECT_FALSE(toolkit.FromPixels(uneven, -1, false));
    // The colour size is right here, but one pixel comes with two alpha values.
    PixelPicture badAlpha{1, 1, {1, 2, 3}, {1, 2}};
    EXPECT_FALSE(toolkit.FromPixels(badAlpha, -1, false));
    const std::uint8_t junk[] = {1, 2, 3, 4, 5};
    EXPECT_FALSE(toolkit.Decode(junk, -1));
    PixelPicture out;
    EXPECT_FALSE(toolkit.Pixels(ImageDDS(), -1, out));
    PixelPicture side{1, 1, {9, 8, 7}, {}};
    const CountedPtr<Image> cube = toolkit.FromPixels(side, 3, true);
    ASSERT_TRUE(cube);
    EXPECT_TRUE(cube->IsCubeMap());
    // Reads back the same side, 3, that the cube was built with.
    ASSERT_TRUE(toolkit.Pixels(*cube, 3, out));
    EXPECT_EQ(out.rgb, side.rgb);
}

}  // namespace
}  // namespace KELO

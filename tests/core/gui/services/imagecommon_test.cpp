/*
 * Tests how ImageCommon loads, holds, copies, saves and uploads pictures. Most tests write a small
 * generated picture to a temporary directory, load it into one side of an image and look at single
 * pixels whose colour tells where they came from. The upload tests add an OpenGL context and read
 * the texture back. Loading turns the rows bottom first and saving turns them back, while the
 * constructor and the upload leave them as they are. The GLEW header comes first because it must
 * precede any header that includes gl.h.
 */
#include <GL/glew.h>

#include "gui/services/imagecommon.h"

#include "base/loghelper.h"
#include "core/gui/gltestcontext.h"
#include "gui/services/wxrgbhandler.h"
#include "image/imagedds.h"
#include "image/imagefilesize.h"
#include "image/imagepixellimit.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/quantize.h>

#include <array>
#include <cstring>
#include <functional>

namespace KELO {
namespace {

using namespace Testing;

class ImageCommonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The handlers the program registers at start-up.
        if (!wxImage::FindHandler("PNG file")) wxInitAllImageHandlers();
        // The handler list belongs to the whole process and takes ownership of the handler, so one
        // is added only if no earlier test has done so.
        if (!wxImage::FindHandler("RGB file")) wxImage::AddHandler(new wxRGBHandler);
    }

    // A picture whose pixel (x, y) is (x, y, 7), with alpha from alphaOf when given.
    static wxImage Picture(int w, int h, std::function<int(int, int)> alphaOf = nullptr)
    {
        // The false leaves the pixels uncleared, since the loops below write each one. Red gives
        // the column and green the row while both stay under 256, which is how the tests recognise
        // flips and row order.
        wxImage picture(w, h, false);
        if (alphaOf) picture.SetAlpha();
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                picture.SetRGB(x, y, std::uint8_t(x), std::uint8_t(y), 7);
                if (alphaOf) picture.SetAlpha(x, y, std::uint8_t(alphaOf(x, y)));
            }
        }
        return picture;
    }

    // The type is given apart from the name, so the extension does not choose the format written.
    // A failed write is only an EXPECT failure: the path still comes back and the test goes on.
    std::string Save(const wxImage& picture, const std::string& name, wxBitmapType type)
    {
        const std::string path = dir.File(name);
        EXPECT_TRUE(picture.SaveFile(path, type)) << name;
        return path;
    }

    TempDir dir;
};

TEST_F(ImageCommonTest, PicturesAreHeldBottomRowFirst)
{
    const std::string path = Save(Picture(4, 3), "p.png", wxBITMAP_TYPE_PNG);
    CountedPtr<ImageCommon> image(new ImageCommon);
    EXPECT_EQ(image->GetKind(), IMAGE_KIND_COMMON);
    EXPECT_FALSE(image->IsOk());
    EXPECT_EQ(image->GetWidth(), 0);
    // Side -1 fills the main picture, as side 0 does in the tests below; GetImage() without a side
    // returns it.
    ASSERT_TRUE(image->Load(path, -1, 0));
    EXPECT_TRUE(image->IsOk());
    EXPECT_EQ(image->GetWidth(), 4);
    EXPECT_EQ(image->GetHeight(), 3);
    EXPECT_EQ(image->GetFileName(0), path);
    const wxImage* held = image->GetImage();
    EXPECT_EQ(held->GetGreen(1, 0), 2);   // the file's last row
    EXPECT_EQ(held->GetGreen(1, 2), 0);
}

TEST_F(ImageCommonTest, PixelViewShowsTheHeldPictureAndItsAlpha)
{
    CountedPtr<ImageCommon> empty(new ImageCommon);
    EXPECT_EQ(empty->GetPixels8().rgb, nullptr);

    CountedPtr<ImageCommon> opaque(new ImageCommon(std::make_unique<wxImage>(Picture(4, 3))));
    PixelView8 view = opaque->GetPixels8();
    ASSERT_NE(view.rgb, nullptr);
    EXPECT_EQ(view.alpha, nullptr);
    EXPECT_EQ(view.width, 4);
    EXPECT_EQ(view.height, 3);
    // Rows are packed without padding, 3 bytes to a pixel: pixel (1, 2) is number 9, its bytes
    // start at 27 and green is byte 28. The constructor did not turn the rows, so row 2 still has
    // green 2.
    EXPECT_EQ(view.rgb[3 * (2 * 4 + 1) + 1], 2);   // green of (1, 2)

    CountedPtr<ImageCommon> seeThrough(
        new ImageCommon(std::make_unique<wxImage>(Picture(2, 2, [](int x, int y) { return 10 * x + y; }))));
    view = seeThrough->GetPixels8();
    ASSERT_NE(view.alpha, nullptr);
    // One alpha byte per pixel: index 3 is pixel (1, 1), whose alpha is 10 * 1 + 1 = 11.
    EXPECT_EQ(view.alpha[1 * 2 + 1], 11);
}

struct FlipCase {
    std::uint32_t flags;
    int red, green;   // of held pixel (0, 0)
};

TEST_F(ImageCommonTest, FlipFlagsMirrorAndTurnTheLoadedPicture)
{
    const std::string path = Save(Picture(4, 3), "p.png", wxBITMAP_TYPE_PNG);
    // Without flags, held pixel (0, 0) is the first pixel of the file's last row: red 0, green 2.
    // Mirroring left to right brings column 3 there, and turning top to bottom brings file row 0.
    const FlipCase cases[] = {{0, 0, 2},
                              {IMAGE_FLIP_LEFT_RIGHT, 3, 2},
                              {IMAGE_FLIP_TOP_BOTTOM, 0, 0},
                              {IMAGE_FLIP_LEFT_RIGHT | IMAGE_FLIP_TOP_BOTTOM, 3, 0}};
    for (const FlipCase& c : cases) {
        CountedPtr<ImageCommon> image(new ImageCommon);
        ASSERT_TRUE(image->Load(path, 0, c.flags));
        EXPECT_EQ(image->GetImage()->GetRed(0, 0), c.red) << c.flags;
        EXPECT_EQ(image->GetImage()->GetGreen(0, 0), c.green) << c.flags;
    }
}

struct AlphaCase {
    const char* what;
    std::function<int(int, int)> alphaOf;   // null: no alpha channel
    bool hasAlpha;
    bool partialAlphaOnly;
};

TEST_F(ImageCommonTest, TheAlphaTestRunsOnLoad)
{
    // The third row's values run from 11 at (0, 0) to 11 + 87 + 100 = 198 at (3, 2). A single 0 or
    // 250 among values of 128 is enough to clear partialAlphaOnly, while a picture with no channel
    // has no such value and keeps it true.
    const AlphaCase cases[] = {
        {"no alpha channel", nullptr, false, true},
        {"all 255", [](int, int) { return 255; }, false, false},
        {"all between 11 and 244", [](int x, int y) { return 11 + 29 * x + 50 * y; }, true, true},
        {"one 0", [](int x, int y) { return x == 1 && y == 1 ? 0 : 128; }, true, false},
        {"one 250", [](int x, int y) { return x == 2 && y == 0 ? 250 : 128; }, true, false},
    };
    for (const AlphaCase& c : cases) {
        // TGA keeps an alpha channel of all 255, which the PNG writer of wx leaves out.
        const std::string path = Save(Picture(4, 3, c.alphaOf), "a.tga", wxBITMAP_TYPE_TGA);
        CountedPtr<ImageCommon> image(new ImageCommon);
        ASSERT_TRUE(image->Load(path, 0, 0)) << c.what;
        // Makes sure the channel survived the trip through the file. If it were lost, the row of
        // all 255 would only repeat the case without a channel.
        ASSERT_EQ(image->GetImage()->HasAlpha(), c.alphaOf != nullptr) << c.what;
        EXPECT_EQ(image->HasAlphaFlag(), c.hasAlpha) << c.what;
        EXPECT_EQ(image->HasAlpha(true), c.hasAlpha) << c.what;
        EXPECT_EQ(image->IsPartialAlphaOnly(), c.partialAlphaOnly) << c.what;
    }
}

TEST_F(ImageCommonTest, AnAlphaChannelCountsWithoutARescan)
{
    CountedPtr<ImageCommon> image(
        new ImageCommon(std::make_unique<wxImage>(Picture(2, 2, [](int, int) { return 255; }))));
    EXPECT_FALSE(image->HasAlphaFlag());   // the constructor takes the picture as it is
    EXPECT_FALSE(image->HasAlpha(true));   // every value 255
    EXPECT_TRUE(image->HasAlpha(false));   // a channel is there
    CountedPtr<ImageCommon> opaque(new ImageCommon(std::make_unique<wxImage>(Picture(2, 2))));
    EXPECT_FALSE(opaque->HasAlpha(false));
    // A null picture is accepted by the constructor: the image is not ok, and asking for alpha
    // answers false.
    CountedPtr<ImageCommon> none(new ImageCommon(nullptr));
    EXPECT_FALSE(none->IsOk());
    EXPECT_FALSE(none->HasAlpha(false));
}

TEST_F(ImageCommonTest, ATransparentGifColourBecomesAlpha)
{
    wxImage picture = Picture(4, 2);
    // The other pixels go no further than (3, 1, 7), so this colour stands far from them and
    // quantizing does not merge it with a neighbour. Only this pixel becomes transparent.
    picture.SetRGB(1, 1, 200, 0, 200);
    // GIF needs a palette; the transparent colour is the palette's nearest to ours.
    wxImage paletted;
    wxPalette* palette = nullptr;
    ASSERT_TRUE(wxQuantize::Quantize(picture, paletted, &palette, 256, nullptr, wxQUANTIZE_FILL_DESTINATION_IMAGE));
    paletted.SetPalette(*palette);
    // Quantize hands over a new palette that the caller must delete. The picture keeps its own
    // reference to the palette's data, so it can go now.
    delete palette;
    paletted.SetMaskColour(paletted.GetRed(1, 1), paletted.GetGreen(1, 1), paletted.GetBlue(1, 1));
    const std::string path = Save(paletted, "mask.gif", wxBITMAP_TYPE_GIF);
    CountedPtr<ImageCommon> image(new ImageCommon);
    ASSERT_TRUE(image->Load(path, 0, 0));
    const wxImage* held = image->GetImage();
    ASSERT_TRUE(held->HasAlpha());
    EXPECT_FALSE(held->HasMask());
    EXPECT_EQ(held->GetAlpha(1, 0), 0);   // file row 1 is held row 0
    EXPECT_EQ(held->GetAlpha(0, 0), 255);
    EXPECT_EQ(held->GetAlpha(1, 1), 255);
    EXPECT_TRUE(image->HasAlphaFlag());
    EXPECT_FALSE(image->IsPartialAlphaOnly());
}

TEST_F(ImageCommonTest, AMaskThatMatchesNothingAddsNoAlpha)
{
    wxImage picture = Picture(2, 2);
    // The pixels of this picture reach at most (1, 1, 7), so the mask colour occurs nowhere.
    picture.SetMaskColour(250, 250, 250);
    CountedPtr<ImageCommon> image(new ImageCommon);
    ASSERT_TRUE(image->SetImage(picture, -1));
    EXPECT_FALSE(image->GetImage()->HasAlpha());
    EXPECT_FALSE(image->GetImage()->HasMask());
    EXPECT_TRUE(picture.HasMask());   // the caller's picture is not changed
}

TEST_F(ImageCommonTest, TGAFilesAreReadByTheirExtensionInAnyCase)
{
    // TGA has no signature at the start of the file, so the name has to tell the format; this one
    // is in capitals.
    const std::string path = Save(Picture(3, 2), "bark.TGA", wxBITMAP_TYPE_TGA);
    CountedPtr<ImageCommon> image(new ImageCommon);
    ASSERT_TRUE(image->Load(path, 0, 0));
    EXPECT_EQ(image->GetWidth(), 3);
    EXPECT_EQ(image->GetImage()->GetRed(2, 1), 2);
}

TEST_F(ImageCommonTest, SGIFilesLoadThroughTheirHandler)
{
    // Two rows of grey, 3 pixels wide, bottom row first: 10 20 30, then 40 50 60.
    std::string file(512, '\0');
    const std::uint8_t head[] = {1, 218, 0, 1, 0, 2, 0, 3, 0, 2, 0, 1};
    // The rest of the 512 header bytes stays zero, and the pixels are appended straight after
    // them.
    std::memcpy(file.data(), head, sizeof head);
    file += std::string{10, 20, 30, 40, 50, 60};
    const std::string path = dir.Write("stone.rgb", file);
    CountedPtr<ImageCommon> image(new ImageCommon);
    ASSERT_TRUE(image->Load(path, 0, 0));
    // Grey goes into red, green and blue alike, so one channel is enough to check each pixel.
    EXPECT_EQ(image->GetImage()->GetRed(2, 0), 30);   // held bottom row first, as the file
    EXPECT_EQ(image->GetImage()->GetBlue(0, 1), 40);
}

TEST_F(ImageCommonTest, HeaderSizesAgreeWithTheFilesTheToolkitWrites)
{
    const struct {
        const char* name;
        wxBitmapType type;
    } formats[] = {
        {"p.png", wxBITMAP_TYPE_PNG}, {"p.jpg", wxBITMAP_TYPE_JPEG}, {"p.bmp", wxBITMAP_TYPE_BMP}, {"p.tif", wxBITMAP_TYPE_TIFF},
        {"p.pnm", wxBITMAP_TYPE_PNM}, {"p.pcx", wxBITMAP_TYPE_PCX}, {"p.tga", wxBITMAP_TYPE_TGA}, {"p.gif", wxBITMAP_TYPE_GIF},
    };
    for (const auto& f : formats) {
        // Width and height differ, so a reader that swaps them is caught.
        wxImage picture = Picture(37, 21);
        if (f.type == wxBITMAP_TYPE_GIF) {
            // GIF holds a palette.
            wxImage paletted;
            wxPalette* palette = nullptr;
            ASSERT_TRUE(wxQuantize::Quantize(picture, paletted, &palette, 256, nullptr, wxQUANTIZE_FILL_DESTINATION_IMAGE));
            paletted.SetPalette(*palette);
            delete palette;
            picture = paletted;
        }
        const std::string file = ReadFile(Save(picture, f.name, f.type));
        // Works on the file's bytes alone, without decoding the picture.
        const std::optional<ImageFileSize> size =
            ReadImageFileSize({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
        ASSERT_TRUE(size) << f.name;
        EXPECT_EQ(size->width, 37u) << f.name;
        EXPECT_EQ(size->height, 21u) << f.name;
        EXPECT_EQ(size->pixels, 37u * 21u) << f.name;
    }
}

TEST_F(ImageCommonTest, AFileOverThePixelLimitIsRefusedBeforeItIsDecoded)
{
    LogCapture log;
    const std::string small = Save(Picture(10, 10), "small.png", wxBITMAP_TYPE_PNG);
    const std::string large = Save(Picture(20, 20), "large.jpg", wxBITMAP_TYPE_JPEG);
    // The limit is inclusive: 10 x 10 is exactly 100 pixels and loads, 20 x 20 is 400 and is
    // refused.
    SetImagePixelLimit(100);
    CountedPtr<ImageCommon> image = MakeCounted<ImageCommon>();
    EXPECT_TRUE(image->Load(small, -1, 0));
    EXPECT_FALSE(image->Load(large, -1, 0));
    EXPECT_EQ(image->GetWidth(), 10) << "a refused load keeps the picture the image held";
    // The limit is shared by all images, so it must be put back for later tests. The checks above
    // are EXPECTs rather than ASSERTs so that a failure still gets here. The last load then shows
    // that only the limit kept the large file out.
    SetImagePixelLimit(IMAGE_PIXEL_LIMIT_DEFAULT);
    EXPECT_TRUE(log.Has("<Image>Image '" + large + "' of 20 x 20 pixels not decoded: more than the limit of 100 pixels "
                        "(kernel.maxImagePixels)",
                        LOG_ERROR));
    EXPECT_TRUE(image->Load(large, -1, 0));
}

TEST_F(ImageCommonTest, CubeSidesMakeACubeMapThatIsOkOnceComplete)
{
    const std::string path = Save(Picture(2, 2), "face.png", wxBITMAP_TYPE_PNG);
    CountedPtr<ImageCommon> image(new ImageCommon);
    ASSERT_TRUE(image->Load(path, 0, 0));
    ASSERT_TRUE(image->Load(path, 3, 0));
    EXPECT_TRUE(image->IsCubeMap());
    EXPECT_FALSE(image->IsOk());
    EXPECT_EQ(image->GetFileName(3), path);
    // There is no side 7, yet a file name comes back instead of an empty string.
    EXPECT_EQ(image->GetFileName(7), path);
    // Sides 0 and 3 are loaded already, so these make five of six and the cube is still incomplete
    // until side 5 arrives.
    for (int side : {1, 2, 4}) ASSERT_TRUE(image->Load(path, side, 0));
    EXPECT_FALSE(image->IsOk());
    ASSERT_TRUE(image->Load(path, 5, 0));
    EXPECT_TRUE(image->IsOk());
    // Sides end at 5: loading side 6 is refused and reading it gives null.
    EXPECT_FALSE(image->Load(path, 6, 0));
    EXPECT_EQ(image->GetImage(6), nullptr);
}

TEST_F(ImageCommonTest, AFailedReloadKeepsTheGoodPicture)
{
    const std::string good = Save(Picture(4, 3), "good.png", wxBITMAP_TYPE_PNG);
    const std::string bad = dir.Write("bad.png", "\x89PNG broken");
    CountedPtr<ImageCommon> image(new ImageCommon);
    ASSERT_TRUE(image->Load(good, 0, 0));
    ASSERT_TRUE(image->Load(good, 2, 0));
    {
        wxLogNull quiet;   // wx reports the unreadable file itself
        // Two ways to fail, a file that cannot be decoded and one that does not exist. Neither may
        // disturb the picture or the name already held for its side.
        EXPECT_FALSE(image->Load(bad, 0, 0));
        EXPECT_FALSE(image->Load(dir.File("missing.png"), 2, 0));
    }
    EXPECT_EQ(image->GetWidth(), 4);
    ASSERT_NE(image->GetImage(2), nullptr);
    EXPECT_TRUE(image->GetImage(2)->IsOk());
    EXPECT_EQ(image->GetFileName(0), good);
}

TEST_F(ImageCommonTest, SavesInFileRowOrder)
{
    const std::string path = Save(Picture(4, 3), "in.png", wxBITMAP_TYPE_PNG);
    CountedPtr<ImageCommon> image(new ImageCommon);
    ASSERT_TRUE(image->Load(path, 0, 0));
    const std::string out = dir.File("out.png");
    ASSERT_TRUE(image->Save(out));
    wxImage reread(out);
    ASSERT_TRUE(reread.IsOk());
    // The picture is held bottom row first, so Save has to turn it back: the file's top row has
    // green 0 again.
    EXPECT_EQ(reread.GetGreen(1, 0), 0);
    EXPECT_EQ(reread.GetGreen(1, 2), 2);
    // An image that holds no picture has nothing to write and reports failure.
    EXPECT_FALSE(CountedPtr<ImageCommon>(new ImageCommon)->Save(out));
}

TEST_F(ImageCommonTest, CopiesWithAPictureOfAnotherCommonImageLeaveTheOriginal)
{
    CountedPtr<ImageCommon> source(new ImageCommon(std::make_unique<wxImage>(Picture(2, 2))));
    // The main picture is 2 x 2 and side 4 is 3 x 3, so the width tells below which picture a copy
    // received.
    ASSERT_TRUE(source->SetImage(Picture(3, 3), 4));
    CountedPtr<ImageCommon> cached(new ImageCommon(std::make_unique<wxImage>(Picture(2, 2))));
    // Returns a new image that keeps the pictures of this one and takes the given side from the
    // other.
    CountedPtr<Image> withSide = cached->CopyWithSide(*source, 4);
    ASSERT_TRUE(withSide);
    const auto& copy = static_cast<const ImageCommon&>(*withSide);
    EXPECT_TRUE(copy.IsCubeMap());
    EXPECT_EQ(copy.GetImage(4)->GetWidth(), 3);
    EXPECT_EQ(copy.GetImage(0), cached->GetImage(0));   // the pictures are shared, not copied
    EXPECT_FALSE(cached->IsCubeMap());                  // the original is as it was
    EXPECT_EQ(cached->GetImage(4), nullptr);

    // Replacing the main picture keeps the other sides, so side 4 is still 3 wide.
    CountedPtr<Image> withMain = copy.CopyWithSide(*source, -1);   // the main picture
    ASSERT_TRUE(withMain);
    EXPECT_EQ(withMain->GetWidth(), 2);
    EXPECT_EQ(static_cast<const ImageCommon&>(*withMain).GetImage(4)->GetWidth(), 3);
    EXPECT_FALSE(cached->CopyWithSide(*source, 2));   // the source has no side 2
    source.Reset();
    EXPECT_EQ(copy.GetImage(4)->GetWidth(), 3);   // shared, so it outlives the source

    CountedPtr<ImageDDS> dds(new ImageDDS);
    // Three refusals: a source that is not an ImageCommon, a picture that is not valid, and a side
    // past 5.
    EXPECT_FALSE(cached->CopyWithSide(*dds, 1));
    EXPECT_FALSE(cached->SetImage(wxImage(), 1));
    EXPECT_FALSE(cached->SetImage(Picture(1, 1), 6));
}

// ---- upload -----------------------------------------------------------------------------------------

class ImageCommonTextureTest : public ImageCommonTest {
protected:
    void SetUp() override
    {
        ImageCommonTest::SetUp();
        // A fatal failure in SetUp makes googletest skip the test body, so no OpenGL call runs
        // without a context.
        ASSERT_TRUE(gl.IsOk()) << "no OpenGL context";
    }
    // Being a member, the context is made before SetUp and outlives the textures that the tests
    // hold as locals.
    GLTestContext gl;
};

using Rgba = std::array<int, 4>;
// Texels count row by row, four bytes each: number 5 of a 3 x 2 texture is pixel (2, 1), in bytes
// 20 to 23.
Rgba Texel(const std::vector<std::uint8_t>& pixels, std::size_t i)
{
    return {pixels[4 * i], pixels[4 * i + 1], pixels[4 * i + 2], pixels[4 * i + 3]};
}

TEST_F(ImageCommonTextureTest, UploadsTheHeldRowsAsTheyAre)
{
    // A row of three RGB pixels is 9 bytes, which is not a multiple of OpenGL's default row
    // alignment of 4. An upload that assumed padded rows would get row 1 wrong.
    CountedPtr<ImageCommon> image(new ImageCommon(std::make_unique<wxImage>(Picture(3, 2))));
    GLTexture texture;
    // The second argument is 0 for a plain 2D texture and 1 for a cube map; the third asks for
    // mipmaps.
    image->BuildOglTexture(texture.name, 0, false);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const std::vector<std::uint8_t> pixels = ReadRGBA(GL_TEXTURE_2D);
    ASSERT_EQ(pixels.size(), 24u);
    EXPECT_EQ(Texel(pixels, 0), (Rgba{0, 0, 7, 255}));
    EXPECT_EQ(Texel(pixels, 5), (Rgba{2, 1, 7, 255}));
    // The texture stores no alpha at all, and OpenGL reads a missing alpha as 1, hence the 255
    // above.
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE), 0);

    CountedPtr<ImageCommon> alpha(
        new ImageCommon(std::make_unique<wxImage>(Picture(3, 2, [](int x, int) { return 100 + x; }))));
    GLTexture withAlpha;
    alpha->BuildOglTexture(withAlpha.name, 0, true);
    EXPECT_EQ(Texel(ReadRGBA(GL_TEXTURE_2D), 5), (Rgba{2, 1, 7, 102}));
    // Each level halves the size and rounds down, so a width of 3 becomes 1.
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH), 1);   // mipmaps built
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ImageCommonTextureTest, AnIncompleteCubeMapUploadsNothing)
{
    // The true marks the image as a cube map although only its main picture is there.
    CountedPtr<ImageCommon> image(new ImageCommon(std::make_unique<wxImage>(Picture(2, 2)), true));
    GLTexture texture;
    image->BuildOglTexture(texture.name, 1, false);
    // Bound by hand, because an upload that does nothing may not have bound the texture.
    glBindTexture(GL_TEXTURE_CUBE_MAP, texture.name);
    // OpenGL reports width 0 for a level that was never given an image.
    EXPECT_EQ(LevelParameter(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_TEXTURE_WIDTH), 0);
}

TEST_F(ImageCommonTextureTest, CubeSidesGoToTheirFaces)
{
    CountedPtr<ImageCommon> image(new ImageCommon(std::make_unique<wxImage>(Picture(2, 2))));
    for (int side = 1; side <= 5; ++side) {
        wxImage face = Picture(2, 2);
        // Each side gets its own red, from 40 to 200, so a picture on the wrong face shows up.
        // Side 0 keeps the plain (0, 0, 7).
        face.SetRGB(0, 0, std::uint8_t(40 * side), 0, 0);
        ASSERT_TRUE(image->SetImage(face, side));
    }
    GLTexture texture;
    image->BuildOglTexture(texture.name, 1, true);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(Texel(ReadRGBA(GL_TEXTURE_CUBE_MAP_POSITIVE_X), 0), (Rgba{0, 0, 7, 255}));
    // The six face constants are consecutive from POSITIVE_X, so adding the side number gives its
    // face.
    for (int side = 1; side <= 5; ++side)
        EXPECT_EQ(Texel(ReadRGBA(GL_TEXTURE_CUBE_MAP_POSITIVE_X + side), 0), (Rgba{40 * side, 0, 0, 255})) << side;
}

TEST_F(ImageCommonTextureTest, ATextureTooLargeForTheDriverGoesUpHalvedAndTheImageStays)
{
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    ASSERT_LE(limit, 16384);
    // Twice the driver's limit in width, so a single halving fits: 2 * limit by 4 goes up as limit
    // by 2, with one warning.
    CountedPtr<ImageCommon> image(new ImageCommon(std::make_unique<wxImage>(2 * limit, 4)));
    LogCapture capture;
    GLTexture texture;
    image->BuildOglTexture(texture.name, 0, false);
    EXPECT_EQ(capture.Count(), 1u);
    EXPECT_TRUE(
        capture.Has("<ImageCommon::CheckAndFixImageDimensions> GL_PROXY_TEXTURE reports the texture can not be "
                    "uploaded into the video memory. Halving the resolution and trying again.",
                    LOG_WARNING));
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), limit);
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT), 2);
    // Other users of the image, and the scene files, still see the picture as loaded.
    EXPECT_EQ(image->GetWidth(), 2 * limit);
    EXPECT_EQ(image->GetHeight(), 4);
}

TEST_F(ImageCommonTextureTest, AThinTextureThatNeverFitsGoesUpWithAnError)
{
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    // A height of 1 cannot be halved, so the function gives up, returns false and leaves the
    // picture at its full width.
    wxImage thin(2 * limit, 1);
    LogCapture capture;
    EXPECT_FALSE(ImageCommon::CheckAndFixImageDimensions(thin, 0));
    EXPECT_TRUE(
        capture.Has("<ImageCommon::CheckAndFixImageDimensions> GL_PROXY_TEXTURE reports the texture can not be "
                    "uploaded into the video memory despite the fact that the texture resolution is very "
                    "small. Texture will probably not be shown.",
                    LOG_ERROR));
    EXPECT_EQ(thin.GetWidth(), 2 * limit);

    // Needs two halvings, from 4 * limit by 8 to limit by 2. This function changes the picture it
    // is given.
    wxImage wide(4 * limit, 8);
    EXPECT_TRUE(ImageCommon::CheckAndFixImageDimensions(wide, 0));
    EXPECT_EQ(wide.GetWidth(), limit);
    EXPECT_EQ(wide.GetHeight(), 2);

    // The upload's form leaves the picture alone, not even sharing it: a smaller copy of its own, or none.
    const wxImage held(4 * limit, 8);
    const std::optional<wxImage> fitted = ImageCommon::FitToDriver(held, 0);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->GetWidth(), limit);
    EXPECT_EQ(held.GetWidth(), 4 * limit);
    EXPECT_EQ(held.GetRefData()->GetRefCount(), 1);
    // A picture that already fits yields no value, so no copy is made for it.
    EXPECT_FALSE(ImageCommon::FitToDriver(wxImage(4, 4), 0));
}

}  // namespace
}  // namespace KELO

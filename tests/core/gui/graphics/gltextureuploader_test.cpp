// DDS and Radiance images uploaded through the GL uploader, read back from the driver.
#include <GL/glew.h>

#include "gui/graphics/gltextureuploader.h"

#include "base/loghelper.h"
#include "core/gui/gltestcontext.h"
#include "core/image/imagefiles.h"
#include "image/imagedds.h"
#include "image/imagehdr.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <array>

namespace KELO {
namespace {

using namespace Testing;

// Puts a GLTextureUploader in place for one test, with a live context to run in. The context is
// declared before the uploader, so it is built first and destroyed last.
class GLTextureUploaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion leaves SetUp here, before the uploader is installed, and the test
        // body is not run.
        ASSERT_TRUE(gl.IsOk()) << "no OpenGL context";
        // Set hands back the uploader that was installed before. TearDown puts that one back,
        // because this uploader is a member and dies with the fixture.
        previous = TextureUploader::Set(&uploader);
    }
    void TearDown() override { TextureUploader::Set(previous); }

    GLTestContext gl;
    GLTextureUploader uploader;
    TextureUploader* previous = nullptr;
};

CountedPtr<ImageDDS> Dds(const DdsFields& fields, const Bytes& data, bool cube = false)
{
    const ImageDDS::HeaderBlock header = DdsHeader(fields);
    return CountedPtr<ImageDDS>(new ImageDDS(header, data, cube));
}

// The span only views the string's bytes. A temporary such as HdrFile(picture) lives until the end
// of the full expression that calls Hdr, which covers the constructor.
CountedPtr<ImageHDR> Hdr(const std::string& file)
{
    return CountedPtr<ImageHDR>(
        new ImageHDR(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size())));
}

using Rgba = std::array<int, 4>;
// Four bytes per texel, rows one after another: in a picture 4 wide, texel 5 is column 1 of row 1
// and starts at byte 20.
Rgba Texel(const std::vector<std::uint8_t>& pixels, std::size_t i)
{
    return {pixels[4 * i], pixels[4 * i + 1], pixels[4 * i + 2], pixels[4 * i + 3]};
}

// 5-6-5 colours: red in the top five bits, green in the middle six, blue in the low five.
constexpr std::uint16_t RED = 0xF800, GREEN = 0x07E0, BLUE = 0x001F;

// The endpoint order picks the DXT1 mode: BLUE is numerically below RED, which gives three colours
// plus transparent black for selector 3. Selectors take two bits per texel, so 1u << 2 sets texel
// 1 and 3u << 4 sets texel 2.
TEST_F(GLTextureUploaderTest, S3TCBlocksGoUpUndecodedWithTheirLevels)
{
    // Three-colour block: texel 0 blue, texel 1 red, texel 2 transparent black, the rest blue.
    const Bytes level0 = Dxt1Block(BLUE, RED, 1u << 2 | 3u << 4);
    // The larger endpoint first gives the four-colour mode, and selector 0 makes the level plain
    // red, so it can't be mistaken for level 0.
    const Bytes level1 = Dxt1Block(RED, BLUE, 0);
    Bytes data = level0;
    data.insert(data.end(), level1.begin(), level1.end());
    CountedPtr<ImageDDS> image = Dds(DxtFields("DXT1", 4, 4, 2), data);
    GLTexture texture;
    // The queries below name only the target, so they rely on the texture still being bound after
    // this call.
    image->BuildOglTexture(texture.name, 0, true);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED), GL_TRUE);
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), 8);
    // Level 1 is 2x2 texels but still takes a whole 8-byte block in the data.
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH), 2);
    GLint maxLevel = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
    // The file stops at 2x2. With GL's default maximum level the missing 1x1 level would leave the
    // texture incomplete for mipmapped filtering.
    EXPECT_EQ(maxLevel, 1);
    Bytes stored(8);
    glGetCompressedTexImage(GL_TEXTURE_2D, 0, stored.data());
    // Equal bytes show that the block was handed over as it was, not decoded and compressed again.
    EXPECT_EQ(stored, level0);

    const std::vector<std::uint8_t> pixels = ReadRGBA(GL_TEXTURE_2D);
    EXPECT_EQ(Texel(pixels, 0), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(Texel(pixels, 1), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(Texel(pixels, 2), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(Texel(ReadRGBA(GL_TEXTURE_2D, 1), 0), (Rgba{255, 0, 0, 255}));
}

TEST_F(GLTextureUploaderTest, DXT3AndDXT5CarryTheirAlpha)
{
    GLTexture dxt3;
    // DXT3 holds four bits of alpha per texel, widened by repeating the digit: 0x8 becomes 0x88,
    // which is 136.
    Dds(DxtFields("DXT3", 4, 4), Dxt3Block(0x8, Dxt1Block(RED, BLUE, 0)))->BuildOglTexture(dxt3.name, 0, false);
    EXPECT_EQ(Texel(ReadRGBA(GL_TEXTURE_2D), 5), (Rgba{255, 0, 0, 136}));
    GLTexture dxt5;
    // DXT5 alpha is two endpoints and sixteen 3-bit codes. This constant is code 1 sixteen times,
    // so the texels take the second endpoint, 100.
    Dds(DxtFields("DXT5", 4, 4), Dxt5Block(200, 100, 0x249249249249, Dxt1Block(GREEN, BLUE, 0)))
        ->BuildOglTexture(dxt5.name, 0, false);
    EXPECT_EQ(Texel(ReadRGBA(GL_TEXTURE_2D), 15), (Rgba{0, 255, 0, 100}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

struct PixelCase {
    const char* what;
    DdsFields fields;
    Bytes data;
    std::vector<Rgba> want;   // all texels of level 0, rows in data order
};

// A palette of 256 four-byte entries, then one index byte per pixel. Index 1 picks B 200, G 100, R
// 50, which is expected back as {50, 100, 200, 255}.
Bytes PaletteData()
{
    Bytes d(1024, 0);
    const std::uint8_t entries[3][4] = {{10, 20, 30, 0}, {200, 100, 50, 7}, {1, 2, 3, 4}};   // B, G, R, A
    for (int i = 0; i < 3; ++i) std::copy(entries[i], entries[i] + 4, d.begin() + 4 * i);
    d.insert(d.end(), {0, 1, 2, 1});
    return d;
}

TEST_F(GLTextureUploaderTest, UncompressedFormatsReadBackAsTheirPixels)
{
    // The 16-bit pixels are written low byte first: 0x00, 0xF8 is 0xF800, pure red. In 1-5-5-5 the
    // top bit is alpha, so 0xFC00 is opaque red and 0x001F is blue with alpha 0. A BGR row of
    // three pixels is 9 bytes, which GL's default unpack alignment of 4 would stretch to 12.
    const PixelCase cases[] = {
        {"BGRA", Bgra32Fields(2, 1), {10, 20, 30, 40, 50, 60, 70, 80}, {{30, 20, 10, 40}, {70, 60, 50, 80}}},
        // Three-byte rows of odd length: rows must be read tightly packed.
        {"BGR, odd width",
         Bgr24Fields(3, 2),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18},
         {{3, 2, 1, 255}, {6, 5, 4, 255}, {9, 8, 7, 255}, {12, 11, 10, 255}, {15, 14, 13, 255}, {18, 17, 16, 255}}},
        {"5-6-5", Rgb565Fields(2, 1), {0x00, 0xF8, 0x1F, 0x00}, {{255, 0, 0, 255}, {0, 0, 255, 255}}},
        {"1-5-5-5", Rgb5A1Fields(2, 1), {0x00, 0xFC, 0x1F, 0x00}, {{255, 0, 0, 255}, {0, 0, 255, 0}}},
        // The palette's alpha is not used: the texture is RGB.
        {"palette",
         Palette8Fields(2, 2),
         PaletteData(),
         {{30, 20, 10, 255}, {50, 100, 200, 255}, {3, 2, 1, 255}, {50, 100, 200, 255}}},
    };
    for (const PixelCase& c : cases) {
        CountedPtr<ImageDDS> image = Dds(c.fields, c.data);
        ASSERT_TRUE(image->IsOk()) << c.what;
        GLTexture texture;
        image->BuildOglTexture(texture.name, 0, false);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.what;
        const std::vector<std::uint8_t> pixels = ReadRGBA(GL_TEXTURE_2D);
        // A fatal check, since the loop below indexes pixels by the number of wanted texels.
        ASSERT_EQ(pixels.size(), 4 * c.want.size()) << c.what;
        for (std::size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(Texel(pixels, i), c.want[i]) << c.what << " " << i;
    }
}

TEST_F(GLTextureUploaderTest, CubeMapFacesGoToTheirTargets)
{
    DdsFields fields = DxtFields("DXT1", 4, 4, 1);
    fields.caps |= 0x8;
    fields.caps2 = 0x200 | 0xFC00;
    // A different colour per face, so two faces sent to each other's targets would show.
    const std::uint16_t colours[6] = {RED, GREEN, BLUE, 0xFFFF, 0xFFE0, 0x07FF};
    const Rgba want[6] = {{255, 0, 0, 255},     {0, 255, 0, 255},   {0, 0, 255, 255},
                          {255, 255, 255, 255}, {255, 255, 0, 255}, {0, 255, 255, 255}};
    Bytes data;
    for (std::uint16_t c : colours) {
        const Bytes block = Dxt1Block(c, 0, 0);
        data.insert(data.end(), block.begin(), block.end());
    }
    // The faces lie one after another in the data, one 8-byte block each, so face 2 starts at byte
    // 16.
    CountedPtr<ImageDDS> image = Dds(fields, data, true);
    GLTexture texture;
    image->BuildOglTexture(texture.name, 1, false);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The six face targets are consecutive GL constants starting at positive X, so adding the face
    // number reaches each of them.
    for (int face = 0; face < 6; ++face)
        EXPECT_EQ(Texel(ReadRGBA(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0), want[face]) << face;

    // A flat file asked for as a cube map gives no texture at all.
    LogCapture capture;
    GLTexture flat;
    // This image was made without the cube flag, so the request is refused with a warning and
    // without a GL error.
    Dds(DxtFields("DXT1", 4, 4), Dxt1Block(RED, 0, 0))->BuildOglTexture(flat.name, 1, false);
    EXPECT_TRUE(capture.Has("<ImageDDS::BuildOglTexture>Cannot build texture as CUBEMAP", LOG_WARNING));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLTextureUploaderTest, RadianceImagesGoUpAsTheirFloats)
{
    // With exponent 128 a mantissa m stands for about m / 256, so 60 is about 0.23 and 250 about
    // 0.98. Values below 1 survive a texture that clamps to the range 0 to 1.
    RgbePicture picture = FlatRgbe(8, 2, 60, 120, 180, 128);
    // One odd texel in the last column of the second row, so a flipped or mirrored upload would
    // not match.
    picture.Set(7, 1, 250, 10, 0, 128);
    CountedPtr<ImageHDR> image = Hdr(HdrFile(picture));
    GLTexture texture;
    image->BuildOglTexture(texture.name, 0, true);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 8);
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH), 4);   // mipmaps built
    const std::vector<float> pixels = ReadRGBFloat(GL_TEXTURE_2D);
    ASSERT_EQ(pixels.size(), image->GetPixels().size());
    // The first row of the file is texture row 0. The texture holds 8 bits per channel.
    for (std::size_t i = 0; i < pixels.size(); ++i) ASSERT_NEAR(pixels[i], image->GetPixels()[i], 1.0 / 255) << i;
}

TEST_F(GLTextureUploaderTest, ARadianceCrossGoesUpAsSixFaces)
{
    // Three cells by four, 8 texels each, on a black ground.
    RgbePicture cross = FlatRgbe(24, 32, 0, 0, 0, 0);
    // Column and row of the filled cells. Red tells the cells apart, from 30 to 180, while green
    // grows along x and blue along y, so a turned or mirrored face differs from the right one.
    const int cells[6][2] = {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {1, 3}};
    for (int k = 0; k < 6; ++k)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                cross.Set(cells[k][0] * 8 + x, cells[k][1] * 8 + y, std::uint8_t(30 * (k + 1)), std::uint8_t(x * 16),
                          std::uint8_t(y * 16), 128);
    CountedPtr<ImageHDR> image = Hdr(HdrFile(cross));
    ASSERT_TRUE(image->IsCubeMap());
    GLTexture texture;
    image->BuildOglTexture(texture.name, 1, false);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    for (int face = 0; face < 6; ++face) {
        const std::vector<float> pixels = ReadRGBFloat(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
        // The wanted texels come from the image's own CopyFace, so what is checked here is that
        // each face reaches its target unchanged.
        const std::vector<float> want = image->CopyFace(face);
        ASSERT_EQ(pixels.size(), want.size()) << face;
        for (std::size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(pixels[i], want[i], 1.0 / 255) << face << " " << i;
    }
}

TEST_F(GLTextureUploaderTest, WithoutMipmapGenerationGLUBuildsTheLevels)
{
    // A driver without glGenerateMipmap: the uploader must fall back to GLU.
    const auto savedCore = __glewGenerateMipmap;
    const auto savedExt = __glewGenerateMipmapEXT;
    // GLEW keeps its entry points in global pointers, so clearing them makes the functions look
    // absent to code that tests for them.
    __glewGenerateMipmap = nullptr;
    __glewGenerateMipmapEXT = nullptr;
    CountedPtr<ImageHDR> image = Hdr(HdrFile(FlatRgbe(16, 4, 100, 100, 100, 128)));
    GLTexture texture;
    image->BuildOglTexture(texture.name, 0, true);
    // Put back before the first expectation, as later tests use the same pointers.
    __glewGenerateMipmap = savedCore;
    __glewGenerateMipmapEXT = savedExt;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The width halves from level to level: 16, 8, 4, 2, 1. Level 2 is therefore 4 wide, and level
    // 4 ends the chain.
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, 2, GL_TEXTURE_WIDTH), 4);
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, 4, GL_TEXTURE_WIDTH), 1);
}

}  // namespace
}  // namespace KELO

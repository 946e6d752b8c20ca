#include "materialeditor/materialpreview.h"

#include "core/image/imagefiles.h"
#include "image/image.h"
#include "image/imagedds.h"
#include "image/imagehdr.h"
#include "scene/materials/material.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace KELO {
namespace {

// A picture held as plain pixels, as a texture in the image cache.
class PixelsImage : public Image {
public:
    PixelsImage(int width, int height, std::vector<std::uint8_t> rgb) : width(width), height(height), rgb(std::move(rgb)) {}
    bool IsOk() const override { return true; }
    int GetWidth() const override { return width; }
    int GetHeight() const override { return height; }
    PixelView8 GetPixels8() const override { return {rgb.data(), nullptr, width, height}; }

private:
    int width;
    int height;
    std::vector<std::uint8_t> rgb;
};

MaterialPreviewRenderer NoTextures()
{
    return MaterialPreviewRenderer([](const wxString&) { return CountedPtr<Image>(); });
}

TEST(MaterialPreview, WithoutMaterialDrawsTheQuadrantCheckerboard)
{
    MaterialPreviewRenderer renderer = NoTextures();
    const PreviewImage image = renderer.Render(nullptr, 0, 64, 64, PreviewShape::SPHERE);
    ASSERT_EQ(image.width, 64);
    struct Case { int column, row; std::uint8_t want; };
    const Case cases[] = {{40, 10, 255}, {10, 10, 0}, {10, 40, 255}, {40, 40, 0}, {32, 31, 255}, {31, 31, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(image.Pixel(c.column, c.row)[0], c.want) << c.column << "," << c.row;
        EXPECT_EQ(image.Pixel(c.column, c.row)[3], 255);
    }
}

// A red sphere: object pixels red only, at the diffuse alpha; the corners are transparent background.
TEST(MaterialPreview, ShadesTheSphereWithTheDiffuseColourAndAlpha)
{
    struct Case { float alpha; std::uint8_t wantAlpha; };
    for (const Case& c : {Case{1.0f, 255}, Case{0.5f, 127}}) {
        Material red("red");
        red.id = 0;
        red.diffuse = {1, 0, 0, c.alpha};
        MaterialPreviewRenderer renderer = NoTextures();
        for (PreviewShape shape : {PreviewShape::SPHERE, PreviewShape::CUBE}) {
            const PreviewImage image = renderer.Render(&red, 0, 64, 64, shape);
            const std::uint8_t* centre = image.Pixel(32, 32);
            EXPECT_GT(centre[0], 0);
            EXPECT_EQ(centre[1], 0);
            EXPECT_EQ(centre[2], 0);
            EXPECT_EQ(centre[3], c.wantAlpha);
            EXPECT_EQ(image.Pixel(0, 0)[3], 0);
            EXPECT_EQ(image.Pixel(0, 0)[0], 153);   // 0.6 grey
        }
    }
}

TEST(MaterialPreview, WrapsTextureCoordinatesByTheMaterialsModes)
{
    struct Case { std::uint32_t flags; float u; float wantX; };
    const Case cases[] = {
        {Material::TEXTURE_WRAP_U_CLAMP, 1.5f, 1.0f},    // clamp: the last column
        {Material::TEXTURE_WRAP_U_REPEAT, 1.5f, 1.0f},   // repeat: 0.5 of the width
        {Material::TEXTURE_WRAP_U_REPEAT, -0.25f, 1.5f},
        {Material::TEXTURE_WRAP_U_CLAMP, -0.25f, 0.0f},
        {Material::TEXTURE_WRAP_U_REPEAT, 0.75f, 1.5f},
    };
    for (const Case& c : cases) {
        float u = c.u;
        float v = 0.25f;
        WrapTexCoord(c.flags, 2, 2, u, v);
        EXPECT_FLOAT_EQ(u, c.wantX) << c.flags << " " << c.u;
    }
}

// The texture comes from the image cache at each render: one that was missing is reported once per
// preview, and one that came in later shows at the next render.
TEST(MaterialPreview, LooksTheTextureUpPerPreviewAndReportsAMissingOneOnce)
{
    CountedPtr<Image> cached;
    int lookups = 0;
    MaterialPreviewRenderer renderer([&](const wxString& name) {
        ++lookups;
        return name == "white.png" ? cached : CountedPtr<Image>();
    });
    Material textured("textured");
    textured.id = 3;
    textured.diffuse = {1, 1, 1, 1};
    textured.imageName = "white.png";
    textured.textureFlags = (textured.textureFlags & ~Material::TEXTURE_ENV_MASK) | Material::TEXTURE_ENV_REPLACE;

    Testing::LogCapture log;
    PreviewImage image = renderer.Render(&textured, 1, 16, 16, PreviewShape::SPHERE);
    EXPECT_EQ(lookups, 1);
    std::size_t reports = 0;
    for (const Testing::LogRecord& record : log.Records()) reports += record.text.find("Image not loaded: white.png") != std::string::npos;
    EXPECT_EQ(reports, 1u);
    EXPECT_GT(image.Pixel(8, 8)[1], 0);   // untextured: the white diffuse colour

    cached = CountedPtr<Image>(new PixelsImage(2, 2, std::vector<std::uint8_t>(12, 0)));   // black
    image = renderer.Render(&textured, 1, 16, 16, PreviewShape::SPHERE);
    EXPECT_EQ(lookups, 2);
    EXPECT_EQ(image.Pixel(8, 8)[0], 0);   // replaced by the black texture
    EXPECT_EQ(image.Pixel(8, 8)[3], 255);
    EXPECT_EQ(renderer.GetTextureImage(1, 3, "white.png").Get(), cached.Get());
    EXPECT_FALSE(renderer.GetTextureImage(2, 3, "other.png"));   // keyed by scene and material
}

CountedPtr<Image> Hdr(const Testing::RgbePicture& picture)
{
    const std::string file = Testing::HdrFile(picture, "GAMMA=1\n");
    return CountedPtr<Image>(new ImageHDR(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size())));
}

// A vertical cross of 8 x 8 faces: face 4 (+Z) green (or blue), every other face red.
CountedPtr<Image> GreenZCross(bool blue = false)
{
    Testing::RgbePicture cross = Testing::FlatRgbe(24, 32, 0, 0, 0, 0);
    const int cells[6][2] = {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {1, 3}};
    for (int k = 0; k < 6; ++k)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                cross.Set(cells[k][0] * 8 + x, cells[k][1] * 8 + y, k == 4 ? 0 : 200, k == 4 && !blue ? 200 : 0,
                          k == 4 && blue ? 200 : 0, 128);
    return Hdr(cross);
}

// Hands back a cube copy whose faces are all blue, as the GL display's read-back would for a DDS cube map.
class BlueCubeReadBack : public TextureReadBack {
public:
    std::optional<TextureCopy> Read(Image&, bool cubeMap) override
    {
        ++reads;
        TextureCopy copy;
        copy.width = copy.height = 2;
        copy.cubeMap = cubeMap;
        for (int i = 0; i < (cubeMap ? 24 : 4); ++i) copy.rgb.insert(copy.rgb.end(), {0, 0, 1});
        return copy;
    }
    int reads = 0;
};

CountedPtr<Image> DdsCube()
{
    Testing::DdsFields fields = Testing::Bgra32Fields(2, 2);
    fields.caps |= 0x8;
    fields.caps2 = 0x200 | 0xFC00;
    const ImageDDS::HeaderBlock header = Testing::DdsHeader(fields);
    return CountedPtr<Image>(new ImageDDS(header, Testing::Bytes(6 * 16, 255), true));
}

// Radiance pictures, Radiance cube crosses and DDS cube maps show on the preview where the material
// reads them; the background around the object stays as it is.
TEST(MaterialPreview, ShowsRadianceAndCubeMapTextures)
{
    std::map<wxString, CountedPtr<Image>> cache;
    cache["blue.hdr"] = Hdr(Testing::FlatRgbe(4, 4, 0, 0, 200, 128));
    cache["sky.hdr"] = GreenZCross();
    cache["sky.dds"] = DdsCube();
    const auto lookup = [&](const wxString& name) {
        const auto it = cache.find(name);
        return it == cache.end() ? CountedPtr<Image>() : it->second;
    };
    BlueCubeReadBack readBack;
    MaterialPreviewRenderer renderer(lookup, &readBack);
    MaterialPreviewRenderer withoutReadBack(lookup);

    const auto red = [](const char* texture, std::uint32_t generation) {
        Material m("red");
        m.id = 4;
        m.diffuse = {1, 0, 0, 1};
        m.specular = {0, 0, 0, 1};
        m.emission = {0, 0, 0, 1};
        m.imageName = texture;
        m.textureFlags = (m.textureFlags & ~Material::TEXTURE_ENV_MASK) | Material::TEXTURE_ENV_REPLACE | generation;
        return m;
    };
    const Material plain = red("", 0);
    const PreviewImage untextured = renderer.Render(&plain, 1, 64, 64, PreviewShape::SPHERE);
    ASSERT_GT(untextured.Pixel(32, 32)[0], 40);   // the light falls on the centre at a slant

    enum class Colour { RED, GREEN, BLUE };
    struct Case {
        const char* what;
        Material material;
        MaterialPreviewRenderer* renderer;
        Colour centre;
    };
    const Case cases[] = {
        {"Radiance picture", red("blue.hdr", 0), &renderer, Colour::BLUE},
        {"cross by reflection", red("sky.hdr", Material::TEXTURE_GEN_REFLECTION_MAP), &renderer, Colour::GREEN},
        {"cross by normal", red("sky.hdr", Material::TEXTURE_GEN_NORMAL_MAP), &renderer, Colour::GREEN},
        {"DDS cube map read back", red("sky.dds", Material::TEXTURE_GEN_REFLECTION_MAP), &renderer, Colour::BLUE},
        {"DDS cube map without a read-back", red("sky.dds", Material::TEXTURE_GEN_REFLECTION_MAP), &withoutReadBack,
         Colour::RED},
        {"cube map without generation", red("sky.dds", 0), &renderer, Colour::RED},
    };
    for (const Case& c : cases) {
        const PreviewImage image = c.renderer->Render(&c.material, 1, 64, 64, PreviewShape::SPHERE);
        const std::uint8_t* centre = image.Pixel(32, 32);
        const int strongest = centre[0] >= centre[1] && centre[0] >= centre[2] ? 0 : centre[1] >= centre[2] ? 1 : 2;
        EXPECT_EQ(strongest, int(c.centre)) << c.what << ": " << int(centre[0]) << "," << int(centre[1]) << ","
                                            << int(centre[2]);
        EXPECT_GT(centre[strongest], 40) << c.what;
        EXPECT_EQ(centre[3], 255) << c.what;
        for (int corner : {0, 63})
            EXPECT_EQ(std::vector<std::uint8_t>(image.Pixel(corner, corner), image.Pixel(corner, corner) + 4),
                      std::vector<std::uint8_t>(untextured.Pixel(corner, corner), untextured.Pixel(corner, corner) + 4))
                << c.what;
    }
    EXPECT_EQ(readBack.reads, 1);   // copied once, however often shown

    // A cross that the cache replaced is copied again: the next preview shows the new one.
    const Material sky = red("sky.hdr", Material::TEXTURE_GEN_NORMAL_MAP);
    EXPECT_GT(renderer.Render(&sky, 1, 64, 64, PreviewShape::SPHERE).Pixel(32, 32)[1], 40);
    cache["sky.hdr"] = GreenZCross(true);
    const PreviewImage after = renderer.Render(&sky, 1, 64, 64, PreviewShape::SPHERE);
    EXPECT_EQ(after.Pixel(32, 32)[1], 0);
    EXPECT_GT(after.Pixel(32, 32)[2], 40);
}

}  // namespace
}  // namespace KELO

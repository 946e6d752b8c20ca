#include "materialeditor/materialpreview.h"

#include "image/image.h"
#include "scene/materials/material.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace KELO

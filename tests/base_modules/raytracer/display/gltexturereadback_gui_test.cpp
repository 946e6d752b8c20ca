// Textures read back from the driver into the texture map: the pixels of a known 2D texture and of each
// face of a cube map come back as their floats, and what cannot go up gives no copy.
#include <GL/glew.h>

#include "raytracer/display/gltexturereadback.h"

#include "core/gui/gltestcontext.h"
#include "core/image/imagefiles.h"
#include "gui/graphics/gltextureuploader.h"
#include "image/imagedds.h"
#include "scene/materials/material.h"
#include "scene/scenemanager.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

using namespace Testing;

class GLTextureReadBackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.IsOk()) << "no OpenGL context";
        previous = TextureUploader::Set(&uploader);
    }
    void TearDown() override { TextureUploader::Set(previous); }

    GLTestContext gl;
    GLTextureUploader uploader;
    TextureUploader* previous = nullptr;
    GLTextureReadBack readBack;
};

CountedPtr<Image> Dds(const DdsFields& fields, const Bytes& data, bool cube)
{
    const ImageDDS::HeaderBlock header = DdsHeader(fields);
    return CountedPtr<Image>(new ImageDDS(header, data, cube));
}

TEST_F(GLTextureReadBackTest, AKnownTextureComesBackAsItsPixels)
{
    // 2 x 2 BGRA texels, rows in file order.
    const Bytes bgra{0, 0, 255, 255, /**/ 0, 255, 0, 255, /**/ 255, 0, 0, 255, /**/ 51, 102, 204, 255};
    const std::optional<TextureCopy> copy = readBack.Read(*Dds(Bgra32Fields(2, 2), bgra, false), false);
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->cubeMap);
    EXPECT_EQ(copy->width, 2);
    EXPECT_EQ(copy->height, 2);
    const std::vector<float> want{1, 0, 0, /**/ 0, 1, 0, /**/ 0, 0, 1, /**/ 0.8f, 0.4f, 0.2f};
    ASSERT_EQ(copy->rgb.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(copy->rgb[i], want[i], 1e-6) << i;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLTextureReadBackTest, ACubeMapComesBackFaceByFaceAndSamplesByDirection)
{
    DdsFields fields = Bgra32Fields(2, 2);
    fields.caps |= 0x8;
    fields.caps2 = 0x200 | 0xFC00;
    // Face k all blue = 40 k, green = 255 - 40 k, red 7.
    Bytes data;
    for (int face = 0; face < 6; ++face)
        for (int texel = 0; texel < 4; ++texel)
            data.insert(data.end(), {std::uint8_t(40 * face), std::uint8_t(255 - 40 * face), 7, 255});
    SceneManager images(nullptr);
    images.AddImage("sky.dds", Dds(fields, data, true), -1, "");
    Material sky("sky");
    sky.imageName = "sky.dds";
    TextureMap map;
    map.AddTexture(sky, &images, &readBack);
    map.AddTexture(sky, &images, &readBack);
    EXPECT_EQ(map.GetCount(), 1u);
    const std::shared_ptr<const TextureCopy> cube = map.FindCopy("sky.dds");
    ASSERT_TRUE(cube);
    ASSERT_TRUE(cube->cubeMap);
    ASSERT_EQ(cube->rgb.size(), 18u * 2 * 2);
    for (int face = 0; face < 6; ++face)
        for (int texel = 0; texel < 4; ++texel) {
            const float* p = &cube->rgb[std::size_t(face * 4 + texel) * 3];
            ASSERT_NEAR(p[0], 7 / 255.0f, 1e-6) << face;
            ASSERT_NEAR(p[1], (255 - 40 * face) / 255.0f, 1e-6) << face;
            ASSERT_NEAR(p[2], 40 * face / 255.0f, 1e-6) << face;
        }
    // Straight up reads the -Y face (3), straight down the +Y face (2).
    EXPECT_NEAR(TextureMap::SampleCube({0, 1, 0}, *cube, true).z, 120 / 255.0f, 1e-6);
    EXPECT_NEAR(TextureMap::SampleCube({0, -1, 0}, *cube, true).z, 80 / 255.0f, 1e-6);
}

TEST_F(GLTextureReadBackTest, WhatCannotGoUpGivesNoCopy)
{
    LogCapture capture;
    // A flat file asked for as a cube map, and an image with no pixels.
    EXPECT_FALSE(readBack.Read(*Dds(Bgra32Fields(2, 2), Bytes(16, 9), false), true));
    EXPECT_FALSE(readBack.Read(*Dds(Bgra32Fields(2, 2), Bytes(3, 9), false), false));
    // Without an uploader nothing goes up.
    TextureUploader::Set(nullptr);
    EXPECT_FALSE(readBack.Read(*Dds(Bgra32Fields(2, 2), Bytes(16, 9), false), false));
    TextureUploader::Set(&uploader);
    EXPECT_TRUE(capture.Has("<ImageDDS::BuildOglTexture>Cannot build texture as CUBEMAP", LOG_WARNING));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace KELO

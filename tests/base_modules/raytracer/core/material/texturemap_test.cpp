// The texture store keeps each path once, with CPU copies of the textures it can copy; cube maps are
// read by the face of the direction's major axis.
#include "raytracer/core/material/texturemap.h"

#include "core/image/imagefiles.h"
#include "image/imagedds.h"
#include "image/imagehdr.h"
#include "raytracer/core/material/rtimage.h"
#include "scene/materials/material.h"
#include "scene/scenemanager.h"

#include <gtest/gtest.h>

#include <cmath>

namespace KELO {
namespace {

TEST(TextureMap, StoresEachTexturePathOnce)
{
    SceneManager images(nullptr);
    CountedPtr<Image> picture(new RTImage(1, 1));
    images.AddImage("a.png", picture, -1, "");
    TextureMap map;
    Material none("none");
    map.AddTexture(none, &images);
    EXPECT_EQ(map.GetCount(), 0u);
    Material a("a");
    a.imageName = "a.png";
    for (int i = 0; i < 3; ++i) map.AddTexture(a, &images);
    EXPECT_EQ(map.GetCount(), 1u);
    EXPECT_EQ(map.Find("a.png").Get(), picture.Get());
    Material b("b");
    b.imageName = "not cached.png";
    map.AddTexture(b, &images);
    EXPECT_EQ(map.GetCount(), 2u);
    EXPECT_FALSE(map.Find("not cached.png"));
    EXPECT_FALSE(map.Find("elsewhere.png"));
}

// A copy of w x h pixels (six faces for a cube map) whose texel is (face, column, row).
TextureCopy Numbered(int w, int h, bool cube)
{
    TextureCopy copy;
    copy.width = w;
    copy.height = h;
    copy.cubeMap = cube;
    for (int face = 0; face < (cube ? 6 : 1); ++face)
        for (int row = 0; row < h; ++row)
            for (int column = 0; column < w; ++column) copy.rgb.insert(copy.rgb.end(), {float(face), float(column), float(row)});
    return copy;
}

TEST(TextureMap, InsertsFindsAndRemovesCopiesByName)
{
    TextureMap map;
    EXPECT_TRUE(map.InsertCopy("sky.dds", Numbered(2, 2, true)));
    EXPECT_TRUE(map.InsertCopy("wood.dds", Numbered(3, 1, false)));
    EXPECT_FALSE(map.InsertCopy("sky.dds", Numbered(1, 1, false)));   // a name is stored once
    const std::shared_ptr<const TextureCopy> sky = map.FindCopy("sky.dds");
    ASSERT_TRUE(sky);
    EXPECT_EQ(sky->rgb.size(), 18u * 2 * 2);
    EXPECT_TRUE(sky->cubeMap);
    EXPECT_EQ(map.FindCopy("wood.dds")->width, 3);
    EXPECT_FALSE(map.FindCopy("Sky.dds"));   // names match exactly
    EXPECT_FALSE(map.FindCopy(""));

    EXPECT_TRUE(map.Remove("sky.dds"));
    EXPECT_FALSE(map.FindCopy("sky.dds"));
    EXPECT_FALSE(map.Remove("sky.dds"));
    EXPECT_EQ(sky->rgb.size(), 18u * 2 * 2);   // a holder keeps its copy
    EXPECT_TRUE(map.InsertCopy("sky.dds", Numbered(1, 1, true)));
    EXPECT_EQ(map.FindCopy("sky.dds")->width, 1);
    EXPECT_EQ(map.GetCount(), 2u);

    // Copies whose floats do not match their size are refused.
    struct Bad {
        const char* what;
        TextureCopy copy;
    };
    TextureCopy shortCube = Numbered(2, 2, true);
    shortCube.rgb.resize(3 * 2 * 2);
    TextureCopy zero = Numbered(1, 1, false);
    zero.width = 0;
    TextureCopy negative = Numbered(1, 1, false);
    negative.width = -1;
    negative.height = -3;
    TextureCopy huge;
    huge.width = 1 << 20;
    huge.height = 1 << 20;
    for (const Bad& bad : {Bad{"short cube", shortCube}, Bad{"zero width", zero}, Bad{"negative", negative},
                           Bad{"huge", huge}, Bad{"empty", TextureCopy{}}}) {
        EXPECT_FALSE(map.InsertCopy("bad", bad.copy)) << bad.what;
        EXPECT_FALSE(map.FindCopy("bad")) << bad.what;
    }
}

TEST(TextureMap, SamplesTheCubeFaceOfTheMajorAxis)
{
    const TextureCopy cube = Numbered(3, 3, true);
    struct Case {
        Vector3 direction;
        Vector4 texel;   // (face, column, row, 1)
    };
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 1, 1}},     // +X at its centre
        {{-1, 0, 0}, {1, 1, 1, 1}},    // -X
        {{0, 1, 0}, {3, 1, 1, 1}},     // up reads the -Y face
        {{0, -1, 0}, {2, 1, 1, 1}},    // down reads the +Y face
        {{0, 0, 2}, {4, 1, 1, 1}},     // +Z
        {{0, 0, -1}, {5, 1, 1, 1}},    // -Z
        {{1, 0.5f, -1.5f}, {5, 0, 1, 1}},   // -Z: s = -x / |z|, t = y / |z|
        {{2, 1, 1}, {0, 0, 1, 1}},     // +X: s = -z / x = -0.5, t = y / x = 0.5
        {{1, 1.5f, -1.5f}, {5, 0, 2, 1}},   // a tie of y and z goes to the Z faces
        {{1, 1, 0}, {3, 2, 1, 1}},     // a tie of x and y goes to the Y faces
        {{1, 1, -1}, {5, 0, 2, 1}},    // a three-way tie to the Z faces
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextureMap::SampleCube(c.direction, cube, false), c.texel)
            << c.direction.x << "," << c.direction.y << "," << c.direction.z;

    // Bilinear on 2 x 2 faces: the centre lies between all four texels of the face.
    const TextureCopy small = Numbered(2, 2, true);
    EXPECT_EQ(TextureMap::SampleCube({1, 0, 0}, small, true), (Vector4{0, 0.5f, 0.5f, 1}));
    EXPECT_EQ(TextureMap::SampleCube({1, 0, 0}, small, false), (Vector4{0, 0, 0, 1}));
    // Directions with no face, and copies that are no cube map.
    const float nan = std::nanf("");
    for (const Vector3& d : {Vector3{0, 0, 0}, Vector3{nan, 1, 0}, Vector3{INFINITY, 0, 0}})
        EXPECT_EQ(TextureMap::SampleCube(d, cube, true), (Vector4{0, 0, 0, 1}));
    EXPECT_EQ(TextureMap::SampleCube({1, 0, 0}, Numbered(3, 3, false), true), (Vector4{0, 0, 0, 1}));
}

// Counts its reads and hands back a 1 x 1 copy of the asked shape.
class CountingReadBack : public TextureReadBack {
public:
    std::optional<TextureCopy> Read(Image&, bool cubeMap) override
    {
        ++reads;
        lastCube = cubeMap;
        TextureCopy copy;
        copy.width = copy.height = 1;
        copy.cubeMap = cubeMap;
        copy.rgb.assign(cubeMap ? 18 : 3, 0.25f);
        return copy;
    }
    int reads = 0;
    bool lastCube = false;
};

TEST(TextureMap, CopiesRadianceCubeCrossesItselfAndDdsImagesThroughTheReadBack)
{
    using namespace Testing;
    SceneManager images(nullptr);
    const std::string flat = HdrFile(FlatRgbe(8, 2, 200, 100, 50, 128), "GAMMA=1\n");
    images.AddImage("flat.hdr", CountedPtr<Image>(new ImageHDR(std::span(reinterpret_cast<const std::uint8_t*>(flat.data()), flat.size()))), -1, "");
    // A vertical cross of 8 x 8 faces, face k filled with red (k + 1) * 20.
    RgbePicture cross = FlatRgbe(24, 32, 0, 0, 0, 0);
    const int cells[6][2] = {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {1, 3}};
    for (int k = 0; k < 6; ++k)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) cross.Set(cells[k][0] * 8 + x, cells[k][1] * 8 + y, std::uint8_t((k + 1) * 20), 0, 0, 128);
    const std::string crossFile = HdrFile(cross, "GAMMA=1\n");
    images.AddImage("cross.hdr", CountedPtr<Image>(new ImageHDR(std::span(reinterpret_cast<const std::uint8_t*>(crossFile.data()), crossFile.size()))), -1, "");
    const auto header = DdsHeader(Bgra32Fields(1, 1));
    const Bytes texel{10, 20, 30, 255};
    images.AddImage("wood.dds", CountedPtr<Image>(new ImageDDS(header, texel, false)), -1, "");

    const auto material = [](const char* texture) {
        Material m(texture);
        m.imageName = texture;
        return m;
    };
    CountingReadBack readBack;
    TextureMap map;
    for (int i = 0; i < 2; ++i) {
        map.AddTexture(material("flat.hdr"), &images, &readBack);
        map.AddTexture(material("cross.hdr"), &images, &readBack);
        map.AddTexture(material("wood.dds"), &images, &readBack);
    }
    EXPECT_EQ(map.GetCount(), 3u);
    EXPECT_EQ(readBack.reads, 1);   // the DDS image, once
    EXPECT_FALSE(readBack.lastCube);

    EXPECT_FALSE(map.FindCopy("flat.hdr"));   // read from its own floats
    EXPECT_TRUE(map.Find("flat.hdr"));
    const std::optional<TextureCopy> hdr = TextureMap::CopyOfImage(*map.Find("flat.hdr"), false);
    ASSERT_TRUE(hdr);
    EXPECT_FALSE(hdr->cubeMap);
    EXPECT_EQ(hdr->rgb.size(), 8u * 2 * 3);
    EXPECT_GT(hdr->rgb[0], hdr->rgb[1]);   // red above green above blue, as in the file
    EXPECT_GT(hdr->rgb[1], hdr->rgb[2]);

    const auto cube = map.FindCopy("cross.hdr");
    ASSERT_TRUE(cube);
    ASSERT_TRUE(cube->cubeMap);
    EXPECT_EQ(cube->width, 8);
    // Each axis reads its own face; the faces' reds grow with their index.
    float previous = -1;
    for (const Vector3& d : {Vector3{1, 0, 0}, Vector3{-1, 0, 0}, Vector3{0, -1, 0}, Vector3{0, 1, 0}, Vector3{0, 0, 1},
                             Vector3{0, 0, -1}}) {
        const float red = TextureMap::SampleCube(d, *cube, true).x;
        EXPECT_GT(red, previous) << d.x << "," << d.y << "," << d.z;
        previous = red;
    }
    ASSERT_TRUE(map.FindCopy("wood.dds"));
    EXPECT_EQ(map.FindCopy("wood.dds")->rgb[0], 0.25f);

    // Without a read-back a DDS texture is stored without a copy.
    TextureMap headless;
    headless.AddTexture(material("wood.dds"), &images);
    EXPECT_EQ(headless.GetCount(), 1u);
    EXPECT_TRUE(headless.Find("wood.dds"));
    EXPECT_FALSE(headless.FindCopy("wood.dds"));
}

}  // namespace
}  // namespace KELO

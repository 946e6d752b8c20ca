// The renderer's material store: records by material ID, text records with font textures, the
// background, and the colour of a record at texture coordinates.
#include "raytracer/core/material/rtmaterialstore.h"

#include "core/image/imagefiles.h"
#include "image/imagehdr.h"
#include "raytracer/core/material/rtimage.h"
#include "raytracer/core/mirror/sceneshadow.h"
#include "scene/nodes/backgroundnode.h"
#include "scene/geometry/geometrytext.h"
#include "scene/materials/material.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <gtest/gtest.h>

#include <cmath>

namespace KELO {
namespace {

// A picture whose pixel (x, y) is (x, y, 0) with alpha 200, in 8 bits.
CountedPtr<RTImage> Ramp(int w, int h)
{
    // A texel's colour names its place: red 5 means column 5, green 2 means row 2. The 8-bit casts
    // keep that true up to 256 texels a side.
    CountedPtr<RTImage> image(new RTImage(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image->SetPixel(x, y, std::uint8_t(x), std::uint8_t(y), 0, 200);
    return image;
}

// Fills a record by hand instead of through Build, so that each test picks the wrap, filter and
// combine bits itself. The grey diffuse of 0.5 makes a modulated colour half the texel, which
// tells it from a replaced one.
RTMaterial Textured(CountedPtr<Image> image, std::uint32_t flags)
{
    RTMaterial record;
    record.diffuse = {0.5f, 0.5f, 0.5f, 1};
    record.texture = std::move(image);
    record.flags = RTMaterial::UP_TO_DATE | RTMaterial::TEXTURED | flags;
    return record;
}

// One coordinate, used for both u and v, and the column (and equally the row) of the 8 x 8 ramp
// that it must read.
struct WrapCase {
    float u;
    bool clamp;
    int column;
};
// The column is the coordinate times 8, cut to a whole number: 0.99 gives 7.92, so 7. Repeating
// keeps only the fraction first: 2.3 becomes 0.3 and reads column 2, -0.25 becomes 0.75 and reads
// column 6, 1.0 becomes 0. Clamping holds 1.0 and 1e30 at column 7 and -0.25 at column 0. NaN has
// to end in column 0 rather than in an index outside the picture.
const WrapCase WRAP_CASES[] = {
    {0.0f, false, 0}, {0.5f, false, 4}, {0.99f, false, 7}, {1.0f, true, 7},   {1.0f, false, 0},
    {-0.25f, false, 6}, {-0.25f, true, 0}, {2.3f, false, 2}, {1e30f, true, 7}, {NAN, false, 0},
};

TEST(RTMaterialStore, CoordinatesWrapOrClampAlikeOnBothAxes)
{
    // No image source and no atlas function are needed, since the record brings its own texture
    // and no text is involved.
    RTMaterialStore store(nullptr, {});
    const CountedPtr<RTImage> ramp = Ramp(8, 8);
    for (const WrapCase& c : WRAP_CASES) {
        const std::uint32_t clamp = c.clamp ? RTMaterial::CLAMP_U | RTMaterial::CLAMP_V : 0;
        const RTMaterial record = Textured(CountedPtr<Image>(ramp.Get()), clamp | RTMaterial::COMBINE_REPLACE);
        // Goes in as the request for a texel and comes back saying whether one was read, so it is
        // set afresh for each case.
        bool wanted = true;
        Vector4 texel;
        store.Evaluate(record, c.u, c.u, wanted, &texel);
        ASSERT_TRUE(wanted) << c.u;
        EXPECT_EQ(texel.x, float(c.column) / 255) << c.u << " " << c.clamp;
        EXPECT_EQ(texel.y, float(c.column) / 255) << c.u << " " << c.clamp;
        EXPECT_FLOAT_EQ(texel.w, 200.0f / 255);
    }
}

TEST(RTMaterialStore, BilinearFilteringBlendsTheFourNeighbours)
{
    RTMaterialStore store(nullptr, {});
    const RTMaterial record = Textured(CountedPtr<Image>(Ramp(8, 8).Get()), RTMaterial::BILINEAR | RTMaterial::COMBINE_REPLACE);
    bool wanted = true;
    Vector4 texel;
    // Coordinates scale without a half-texel shift: 2.5 weighs columns 2 and 3 by half each, and
    // 6.25 takes three quarters of row 6 and one quarter of row 7. On a ramp the blend equals the
    // scaled coordinate itself.
    store.Evaluate(record, 2.5f / 8, 6.25f / 8, wanted, &texel);
    EXPECT_FLOAT_EQ(texel.x * 255, 2.5f);
    EXPECT_FLOAT_EQ(texel.y * 255, 6.25f);
    // At the last column the neighbour wraps to the first.
    store.Evaluate(record, 7.5f / 8, 0, wanted, &texel);
    // Half of column 7 and half of column 0 make 3.5; a neighbour held at the edge would give 7.
    EXPECT_FLOAT_EQ(texel.x * 255, 3.5f);
}

struct CombineCase {
    const char* name;
    std::uint32_t flags;
    Vector4 want;   // diffuse (0.5, 0.5, 0.5, 1), texel (1/255, 2/255, 0, 200/255) of the ramp at (1, 2)
};

TEST(RTMaterialStore, TexelsCombineByTheFirstMatchingMode)
{
    const float r = 1.0f / 255, g = 2.0f / 255, a = 200.0f / 255;
    // Mix weighs diffuse and texel by textureMix, so red is 0.5 * 0.5 + 0.5 * r. Add does not
    // clamp: its alpha is 1 + 200/255, above 1. With add and blend both set the product comes out,
    // not the sum, and the product is also the result when no combine bit is set.
    const CombineCase cases[] = {
        {"mix", RTMaterial::COMBINE_MIX, {0.25f + 0.5f * r, 0.25f + 0.5f * g, 0.25f, 0.5f + 0.5f * a}},
        {"modulate", RTMaterial::COMBINE_MODULATE, {0.5f * r, 0.5f * g, 0, a}},
        {"replace", RTMaterial::COMBINE_REPLACE, {r, g, 0, a}},
        {"decal", RTMaterial::COMBINE_DECAL, {r, g, 0, a}},
        {"add", RTMaterial::COMBINE_ADD, {0.5f + r, 0.5f + g, 0.5f, 1 + a}},
        {"add with blend", RTMaterial::COMBINE_ADD | RTMaterial::COMBINE_BLEND, {0.5f * r, 0.5f * g, 0, a}},
        {"none", 0, {0.5f * r, 0.5f * g, 0, a}},
    };
    RTMaterialStore store(nullptr, {});
    for (const CombineCase& c : cases) {
        RTMaterial record = Textured(CountedPtr<Image>(Ramp(4, 4).Get()), c.flags);
        record.textureMix = 0.5f;
        bool wanted = true;
        // Scaled by 4 these are 1.5 and 2.5, the middle of texel (1, 2); without BILINEAR they are
        // cut to that texel.
        const Vector4 colour = store.Evaluate(record, 1.5f / 4, 2.5f / 4, wanted);
        EXPECT_TRUE(wanted) << c.name;
        EXPECT_FLOAT_EQ(colour.x, c.want.x) << c.name;
        EXPECT_FLOAT_EQ(colour.y, c.want.y) << c.name;
        EXPECT_FLOAT_EQ(colour.z, c.want.z) << c.name;
        EXPECT_FLOAT_EQ(colour.w, c.want.w) << c.name;
    }
    // No texel wanted, or a texture that gives none (DDS), or none at all: the diffuse colour.
    RTMaterial record = Textured(CountedPtr<Image>(Ramp(4, 4).Get()), RTMaterial::COMBINE_REPLACE);
    bool wanted = false;
    EXPECT_EQ(store.Evaluate(record, 0, 0, wanted), record.diffuse);
    EXPECT_FALSE(wanted);
    record.texture = CountedPtr<Image>(new RTImage(0, 0));
    // Raised again so that the check below shows Evaluate itself lowering it when the picture has
    // no pixels.
    wanted = true;
    EXPECT_EQ(store.Evaluate(record, 0, 0, wanted), record.diffuse);
    EXPECT_FALSE(wanted);
}

TEST(RTMaterialStore, RadianceImagesAreReadThroughTheirPixels)
{
    using namespace Testing;
    RgbePicture picture = FlatRgbe(2, 2, 10, 20, 30, 128);
    // One pixel differs from the flat rest, so a swapped axis or a flipped row would read the
    // wrong colour.
    picture.Set(1, 0, 200, 100, 50, 128);
    const std::string file = HdrFlatFile(picture);
    // The span only views the string's bytes, so the string must live at least until the image has
    // been constructed.
    CountedPtr<ImageHDR> hdr(new ImageHDR(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size())));
    ASSERT_TRUE(hdr->IsOk());
    RTMaterialStore store(nullptr, {});
    const RTMaterial record = Textured(CountedPtr<Image>(hdr.Get()), RTMaterial::COMBINE_REPLACE);
    bool wanted = true;
    Vector4 texel;
    // On 2 x 2 pixels this is 0.75 * 2 = 1.5, column 1, and 0.25 * 2 = 0.5, row 0: the pixel that
    // differs.
    store.Evaluate(record, 0.75f, 0.25f, wanted, &texel);
    EXPECT_TRUE(wanted);
    EXPECT_EQ(texel, hdr->GetPixel(1, 0));
}

TEST(RTMaterialStore, TableRecordsAreBuiltOnFirstUseAndAgainWhenInvalidated)
{
    CountedPtr<Scene> scene(new Scene(0, nullptr));
    scene->Insert(CountedPtr<SceneNode>(new SceneNode("root", SceneNode::ROOT)), NODE_ID_NONE);
    CountedPtr<Material> red(new Material("red"));
    red->diffuse = {1, 0, 0, 1};
    const std::uint32_t id = scene->AddMaterial(red);
    SceneShadow shadow(scene);
    RTMaterialStore store(nullptr, {});
    // Room for one material makes a table of two records. An ID has to lie below the table size to
    // get a record of its own.
    store.Reserve(1);
    EXPECT_EQ(store.GetTableSize(), 2u);
    store.Reserve(2);
    EXPECT_EQ(store.GetTableSize(), 2u);   // holds 2 already
    const RTMaterial* record = store.GetRecord(id, &shadow, {});
    EXPECT_EQ(record->diffuse, (Vector4{1, 0, 0, 1}));
    // The scene replaces its material; the record follows only once invalidated.
    CountedPtr<Material> blue(new Material("red"));
    blue->diffuse = {0, 0, 1, 1};
    // The shared name makes this a replacement: the material keeps its ID, so the lookups below go
    // on using the old one.
    scene->AddMaterial(blue);
    EXPECT_EQ(store.GetRecord(id, &shadow, {})->diffuse, (Vector4{1, 0, 0, 1}));
    // Invalidate is given no scene, so it can only mark the record; the next GetRecord, which gets
    // the shadow, builds it again. Code that changes a material has to call this, or the old
    // colours stay.
    store.Invalidate(id);
    store.Invalidate(1000);   // beyond the table: ignored
    EXPECT_EQ(store.GetRecord(id, &shadow, {})->diffuse, (Vector4{0, 0, 1, 1}));
    // An ID beyond the table renders black.
    const RTMaterial* outside = store.GetRecord(5, &shadow, {});
    // The shared fallback record is black with no flags at all, unlike a record built from a null
    // material, which is grey and marked UP_TO_DATE.
    EXPECT_EQ(outside, &store.GetDefaultRecord());
    EXPECT_EQ(outside->diffuse, (Vector4{0, 0, 0, 1}));
    EXPECT_EQ(outside->flags, 0u);
}

TEST(RTMaterialStore, TextsOfOneFontShareOneGlyphTexture)
{
    CountedPtr<Scene> scene(new Scene(0, nullptr));
    SceneShadow shadow(scene);
    int atlases = 0;
    // Takes the place of a glyph renderer and counts its calls; the counter is captured by
    // reference and so is declared before the store. Coverage lies glyph after glyph, 2 x 2 = 4
    // texels each, so glyph 65 starts at 260 and its texel (1, 0) is 261.
    RTMaterialStore store(nullptr, [&](const TextFont&) {
        ++atlases;
        auto atlas = std::make_shared<GlyphAtlas>();
        atlas->glyphCount = 1024;
        atlas->cellSize = 2;
        atlas->coverage.assign(1024 * 4, 0.0f);
        atlas->coverage[65 * 4 + 1] = 0.5f;   // glyph 'A', texel (1, 0)
        return atlas;
    });
    CountedPtr<GeometryText> a(new GeometryText(3)), b(new GeometryText(4)), bold(new GeometryText(5));
    // The style alone sets this text apart, and that must be enough for a font texture of its own.
    bold->fontStyle = 2;
    const RTMaterial* first = store.GetRecord(NODE_ID_NONE, &shadow, CountedPtr<Geometry>(a.Get()));
    const RTMaterial* second = store.GetRecord(NODE_ID_NONE, &shadow, CountedPtr<Geometry>(b.Get()));
    EXPECT_EQ(first->texture.Get(), second->texture.Get());
    EXPECT_EQ(atlases, 1);
    EXPECT_EQ(first->flags, 0x514u);
    EXPECT_EQ(first->diffuse, (Vector4{1, 1, 1, 1}));   // no material of its own: white
    store.GetRecord(NODE_ID_NONE, &shadow, CountedPtr<Geometry>(bold.Get()));
    EXPECT_EQ(store.GetFontTextureCount(), 2u);
    // Glyph 65 sits in column 1, row 2 of the 32 x 32 grid of 2-texel cells.
    const PixelView8 view = first->texture->GetPixels8();
    ASSERT_EQ(view.width, 64);
    // Glyph 65 is 2 * 32 + 1. Its cell starts at texel row 4 and column 2, and the covered texel
    // is one further right: 4 * 64 + 3 = 259.
    const std::size_t at = std::size_t(2 * 2) * 64 + 2 * 1 + 1;
    // Coverage 0.5 becomes 127.5, cut to 127. Partial coverage shows in alpha only: the colour is
    // full white there, and black where nothing is covered.
    EXPECT_EQ(view.alpha[at], 127);
    EXPECT_EQ(view.rgb[3 * at], 255);
    EXPECT_EQ(view.alpha[at - 1], 0);
    EXPECT_EQ(view.rgb[3 * (at - 1)], 0);
}

TEST(RTMaterialStore, TheBackgroundIsTheFirstActiveBackgroundNodesMaterial)
{
    CountedPtr<Scene> scene(new Scene(0, nullptr));
    const std::uint32_t root = scene->Insert(CountedPtr<SceneNode>(new SceneNode("root", SceneNode::ROOT)), NODE_ID_NONE);
    SceneManager images(nullptr);
    images.AddImage("sky.png", CountedPtr<Image>(Ramp(2, 2).Get()), -1, "");
    CountedPtr<Material> sky(new Material("sky"));
    sky->diffuse = {0.1f, 0.2f, 0.3f, 1};
    // The fourth component serves as the intensity that multiplies the other three, here by 2.
    sky->emission = {1, 0.5f, 0, 2};
    sky->imageName = "sky.png";
    const std::uint32_t skyID = scene->AddMaterial(sky);
    RTMaterialStore store(&images, {});

    // Without any background: the default diffuse colour and no emission.
    store.RefreshBackground(nullptr);
    EXPECT_EQ(store.Background({0, 0, 1}), (Vector4{0.3f, 0.3f, 0.3f, 1}));
    EXPECT_TRUE(store.BackgroundIsUniform());

    CountedPtr<SceneNode> hidden(new SceneNode("hidden", SceneNode::ASSEMBLY));
    const std::uint32_t hiddenID = scene->Insert(hidden, root);
    CountedPtr<BackgroundNode> first(new BackgroundNode("first"));
    first->materialID = skyID;
    scene->Insert(first, hiddenID);
    // The parent is switched off, not the background node itself, so the search has to respect
    // inactive ancestors.
    scene->SetActive(hiddenID, 0, 0);
    SceneShadow shadow(scene);
    store.RefreshBackground(&shadow);
    EXPECT_EQ(store.Background({0, 0, 1}), (Vector4{0.3f, 0.3f, 0.3f, 1}));   // under an inactive node
    EXPECT_TRUE(store.BackgroundIsUniform());

    CountedPtr<BackgroundNode> second(new BackgroundNode("second"));
    second->materialID = skyID;
    scene->Insert(second, root);
    // Made after the second node went in, which is the first background node without an inactive
    // parent.
    SceneShadow withSecond(scene);
    for (int frame = 0; frame < 5; ++frame) store.RefreshBackground(&withSecond);
    EXPECT_EQ(store.GetTextureMap().GetCount(), 1u);   // once, not once per frame
    EXPECT_EQ(store.GetBackgroundRecord().diffuse, sky->diffuse);
    EXPECT_FALSE(store.BackgroundIsUniform());   // the map differs by direction
    // Straight up: u = (atan2(0, 0) / pi + 1) / 2 = 0.5, column 1; v = 1 wraps round to row 0. The
    // ramp's texel there is (1/255, 0, 0): the modulated diffuse plus emission x intensity x texel.
    const Vector4 up = store.Background({0, 0, 1});
    EXPECT_FLOAT_EQ(up.x, 0.1f / 255 + 1 * 2 * 1.0f / 255);
    EXPECT_FLOAT_EQ(up.y, 0.0f);
    EXPECT_FLOAT_EQ(up.z, 0.0f);
    // Level with the horizon, towards +y: u = 0.5 again (atan2(0, 1) = 0), v = 0.5, row 1: texel (1, 1, 0).
    const Vector4 level = store.Background({0, 1, 0});
    // Diffuse 0.2 plus emission 0.5 times intensity 2 makes 1.2, times the texel's 1/255. Both
    // directions land on whole texel coordinates (0.5 * 2 = 1), where blending neighbours would
    // change nothing.
    EXPECT_FLOAT_EQ(level.y, 0.2f / 255 + 0.5f * 2 * 1.0f / 255);
}

TEST(RTMaterialStore, BumpNormalsComeFromTheBumpTextureScaled)
{
    RTMaterialStore store(nullptr, {});
    CountedPtr<RTImage> bumps(new RTImage(1, 1));
    // With a single texel, whatever coordinates are asked for read this one.
    bumps->SetPixel(0, 0, 255, 128, 255, 255);
    RTMaterial record;
    record.bumpTexture = CountedPtr<Image>(bumps.Get());
    record.bumpScale = 0.5f;
    const Vector3 n = store.BumpNormal(record, 0.3f, 0.3f);
    // Bytes map from 0..255 to -1..1, so 255 gives 1 and 128 about 0.004, not quite 0. The scale
    // applies to x and y but not to z, and the result is then brought to unit length.
    const Vector3 raw{0.5f, 0.5f * (2 * 128.0f / 255 - 1), 1};
    EXPECT_FLOAT_EQ(n.x, raw.x / Length(raw));
    EXPECT_FLOAT_EQ(n.z, raw.z / Length(raw));
    record.bumpTexture.Reset();
    // Without a bump texture the normal is the unbent z axis, whatever bumpScale says.
    EXPECT_EQ(store.BumpNormal(record, 0, 0), (Vector3{0, 0, 1}));
}

TEST(RTMaterialStore, TextureCoordinatesInterpolateByTheNormalsWeights)
{
    const float uvs[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    float u, v;
    // The second corner gets what the two weights leave, 1 - 0.2 - 0.3 = 0.5. With these corner
    // coordinates u is the second corner's weight and v the third's, so mixed-up corners would
    // show.
    RTMaterialStore::InterpolateUV(0.2f, 0.3f, uvs, u, v);   // a: first corner, b: third corner
    EXPECT_FLOAT_EQ(u, 0.5f);
    EXPECT_FLOAT_EQ(v, 0.3f);
}

}  // namespace
}  // namespace KELO

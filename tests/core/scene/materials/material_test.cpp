/*
 * Checks materials, shader descriptions and shader parameters: their defaults, copies, comparison
 * by groups, and the flags derived from colour, image and shader. The comparison tables start from
 * equal objects, change one field and state whether Equals should notice. A mask picks the groups
 * to compare, and a further switch, passed down to the shader parameters, compares texture files
 * by name instead of by path. The transparency table runs each starting state through the update
 * twice, because the second call must find nothing left to change.
 */
#include "scene/materials/material.h"

#include "base/loghelper.h"
#include "image/image.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KELO {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(Material, NewMaterialHasTheDefaults)
{
    const Material m("steel");
    EXPECT_EQ(m.GetReferenceCount(), 0);
    EXPECT_EQ(m.id, 0xFFFFFFFFu);
    EXPECT_EQ(m.GetName(), "steel");
    // The alpha of 1 matters for diffuse: UpdateTransparency turns blending on for a diffuse alpha
    // of 0.5, so a new material has to start opaque.
    const Vector4 opaqueBlack{0, 0, 0, 1};
    EXPECT_EQ(m.ambient, opaqueBlack);
    EXPECT_EQ(m.diffuse, opaqueBlack);
    EXPECT_EQ(m.specular, opaqueBlack);
    EXPECT_EQ(m.emission, opaqueBlack);
    EXPECT_EQ(m.shininess, 0);
    EXPECT_EQ(m.depthFunc, 0x203);
    EXPECT_EQ(m.reflectivity, 0);
    EXPECT_EQ(m.textureMix, 1);
    EXPECT_EQ(m.renderStateFlags, 0u);
    // The whole number is pinned here; the next test takes the same value apart field by field.
    EXPECT_EQ(m.textureFlags, 0xAD5u);
    EXPECT_EQ(m.texturePlanes[0], (Vector4{1, 0, 0, 0}));
    EXPECT_EQ(m.texturePlanes[1], (Vector4{0, 1, 0, 0}));
    // From -1 in both factors, UpdateTransparency writes 0x302 and 0x303 when it turns blending
    // on; factors that are already in use stay.
    EXPECT_EQ(m.blendSource, -1);
    EXPECT_EQ(m.blendDestination, -1);
    EXPECT_TRUE(m.imageName.empty());
    EXPECT_EQ(m.shader, nullptr);
}

TEST(Material, DefaultTextureFlagsSpellOutTheirFields)
{
    constexpr std::uint32_t flags = Material::TEXTURE_FLAGS_DEFAULT;
    EXPECT_EQ(flags & Material::TEXTURE_WRAP_U_MASK, Material::TEXTURE_WRAP_U_REPEAT);
    EXPECT_EQ(flags & Material::TEXTURE_WRAP_V_MASK, Material::TEXTURE_WRAP_V_REPEAT);
    // In 0xAD5 the digit D is binary 1101, and its two low bits are this field: 0xAD5 & 0x30 =
    // 0x10.
    EXPECT_EQ(flags & 0x30u, 0x10u);
    EXPECT_EQ(flags & Material::TEXTURE_MIN_FILTER_MASK, Material::TEXTURE_MIN_MIPMAP);
    EXPECT_EQ(flags & Material::TEXTURE_MAG_FILTER_MASK, Material::TEXTURE_MAG_LINEAR);
    EXPECT_EQ(flags & Material::TEXTURE_ENV_MASK, Material::TEXTURE_ENV_MODULATE);
    // The masks are joined, so the result is 0 only if both fields are 0.
    EXPECT_EQ(flags & (Material::TEXTURE_GEN_U_MASK | Material::TEXTURE_GEN_V_MASK), 0u);
}

// A new shader is not empty: index 0 of its parameters is taken by the light count. Code that adds
// parameters finds its first one at index 1, as the tests below do.
TEST(Shader, NewDescriptionHasOnlyTheLightCountParameter)
{
    const Shader shader;
    EXPECT_EQ(shader.kind, 3);
    for (const wxString& text : shader.texts) EXPECT_TRUE(text.empty());
    ASSERT_EQ(shader.params.size(), 1u);
    const ShaderParam& p = shader.params[0];
    EXPECT_EQ(p.name, "enabledLightCount");
    EXPECT_EQ(p.type, ShaderParam::INT);
    EXPECT_EQ(static_cast<int>(p.type), 1);
    EXPECT_EQ(p.integer, 0);
    EXPECT_EQ(p.values, (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_TRUE(p.text.empty());
}

// These numbers run from 0 to 8. The test for unsupported types uses 9 and -1, just outside the
// range, so a new type numbered 9 would need another value there.
TEST(ShaderParam, TypesKeepTheirNumbers)
{
    EXPECT_EQ(ShaderParam::BOOL, 0);
    EXPECT_EQ(ShaderParam::INT, 1);
    EXPECT_EQ(ShaderParam::FLOAT, 2);
    EXPECT_EQ(ShaderParam::FLOAT2, 3);
    EXPECT_EQ(ShaderParam::FLOAT3, 4);
    EXPECT_EQ(ShaderParam::COLOR, 5);
    EXPECT_EQ(ShaderParam::SAMPLER2D, 6);
    EXPECT_EQ(ShaderParam::SAMPLERCUBE, 7);
    EXPECT_EQ(ShaderParam::SAMPLER3D, 8);
}

// A material with every field away from its default, and a shader with a parameter of its own.
std::unique_ptr<Material> FullMaterial()
{
    auto m = std::make_unique<Material>("painted");
    m->id = 7;
    m->ambient = {0.1f, 0.2f, 0.3f, 1};
    m->diffuse = {0.4f, 0.5f, 0.6f, 0.7f};
    m->specular = {1, 1, 1, 1};
    m->emission = {0.2f, 0, 0, 1};
    m->shininess = 32;
    m->depthFunc = 0x201;
    m->reflectivity = 0.25f;
    m->textureMix = 0.5f;
    // RENDER_BLENDED is left out here, and TEXTURE_CUBE_MAP in the texture flags below, because
    // the comparison cases OR these bits in and that has to be a real change.
    m->renderStateFlags = Material::RENDER_DOUBLE_SIDED | Material::RENDER_UNLIT;
    m->textureFlags = 0xAD6;
    m->texturePlanes = {Vector4{0, 0, 1, 0}, Vector4{0, 0, 0, 1}};
    m->blendSource = 1;
    m->blendDestination = 0;
    m->imageName = "textures/paint.png";
    m->shader = std::make_unique<Shader>();
    m->shader->kind = Shader::KIND_GLSL;
    // The paths go into slots 3 and 4. Slots 0 and 2 hold program text, where the comparison cases
    // expect a change to break equality.
    m->shader->texts[3] = "paint.vert";
    m->shader->texts[4] = "paint.frag";
    ShaderParam tint("tint", ShaderParam::COLOR);
    tint.values = {1, 0.5f, 0.25f, 1};
    // Lands at index 1, behind the light count parameter; the tests reach it as params[1].
    m->shader->params.push_back(tint);
    return m;
}

TEST(Material, CopyAndCloneStartUnownedWithTheirOwnShader)
{
    // Two owners bring the source to a count of 2, so a count copied by mistake would show as 2
    // instead of 0.
    CountedPtr<Material> holder1(FullMaterial().release());
    const CountedPtr<Material> holder2 = holder1;
    const Material& source = *holder1;
    ASSERT_EQ(source.GetReferenceCount(), 2);

    // This copy lives on the stack and must not be given to a CountedPtr, which would delete it
    // with the last reference.
    const Material copy(source);
    Material* rawClone = source.Clone();
    EXPECT_EQ(copy.GetReferenceCount(), 0);
    EXPECT_EQ(rawClone->GetReferenceCount(), 0);
    // Takes ownership, so the clone is deleted at the end of the test. The source's count stays at
    // 2 because the clone counts for itself.
    const CountedPtr<Material> clone(rawClone);
    EXPECT_EQ(source.GetReferenceCount(), 2);

    for (const Material* c : std::initializer_list<const Material*>{&copy, clone.Get()}) {
        EXPECT_EQ(c->id, 7u);
        EXPECT_TRUE(c->Equals(source, MATERIAL_COMPARE_ALL, false));   // every other field
        ASSERT_NE(c->shader, nullptr);
        EXPECT_NE(c->shader.get(), source.shader.get());
        EXPECT_EQ(c->shader->texts[3], "paint.vert");   // paths are not compared by Equals
        EXPECT_EQ(c->shader->texts[4], "paint.frag");
    }

    // Changing a parameter of the clone's shader leaves the source's as it was.
    clone->shader->params[1].values[0] = 0;
    EXPECT_EQ(source.shader->params[1].values[0], 1);
}

TEST(Material, CopyOfMaterialWithoutShaderHasNone)
{
    // A copy gets a shader of its own made from the source's, so a source without one needs to be
    // handled and not dereferenced.
    const Material source("plain");
    const Material copy(source);
    EXPECT_EQ(copy.shader, nullptr);
    EXPECT_EQ(copy.GetName(), "plain");
}

// One field changed in a copy of a full material, and the comparison group it belongs to (0: none).
struct EqualsCase {
    const char* what;
    std::function<void(Material&)> change;
    std::uint32_t group;
};

// The groups are bits: 1 is the name, 2 the colours with shininess and reflectivity, 4 the depth
// function, render flags and blend factors, 8 the texture mix, flags, planes and image name, and
// 16 the shader with its parameters. A new field of Material needs a row here and a value in
// FullMaterial that the row can change.
const EqualsCase EQUALS_CASES[] = {
    {"name", [](Material& m) { m.name = "other"; }, 1},
    {"name case", [](Material& m) { m.name = "Painted"; }, 1},
    {"ambient", [](Material& m) { m.ambient.z = 0.9f; }, 2},
    {"diffuse", [](Material& m) { m.diffuse.x = 0.9f; }, 2},
    {"diffuse alpha", [](Material& m) { m.diffuse.w = 1; }, 2},
    {"specular", [](Material& m) { m.specular.y = 0; }, 2},
    {"emission", [](Material& m) { m.emission.w = 0; }, 2},
    {"shininess", [](Material& m) { m.shininess = 16; }, 2},
    {"reflectivity", [](Material& m) { m.reflectivity = 0; }, 2},
    {"depth function", [](Material& m) { m.depthFunc = 0x203; }, 4},
    {"render flags", [](Material& m) { m.renderStateFlags |= Material::RENDER_BLENDED; }, 4},
    {"blend source", [](Material& m) { m.blendSource = 0x302; }, 4},
    {"blend destination", [](Material& m) { m.blendDestination = 0x303; }, 4},
    {"texture mix", [](Material& m) { m.textureMix = 1; }, 8},
    {"texture flags", [](Material& m) { m.textureFlags |= Material::TEXTURE_CUBE_MAP; }, 8},
    {"plane U", [](Material& m) { m.texturePlanes[0].x = 1; }, 8},
    {"plane V", [](Material& m) { m.texturePlanes[1].w = 0; }, 8},
    {"image folder", [](Material& m) { m.imageName = "other/paint.png"; }, 8},
    {"no shader", [](Material& m) { m.shader.reset(); }, 16},
    {"shader kind", [](Material& m) { m.shader->kind = Shader::KIND_CGFX; }, 16},
    {"vertex program text", [](Material& m) { m.shader->texts[0] = "void main() {}"; }, 16},
    {"third program text", [](Material& m) { m.shader->texts[2] = "x"; }, 16},
    {"parameter count", [](Material& m) { m.shader->params.pop_back(); }, 16},
    {"parameter name", [](Material& m) { m.shader->params[1].name = "Tint"; }, 16},
    {"parameter type", [](Material& m) { m.shader->params[1].type = ShaderParam::FLOAT3; }, 16},
    {"parameter value", [](Material& m) { m.shader->params[1].values[3] = 0; }, 16},
    // Where a program was loaded from is not part of what it is.
    {"program paths",
     [](Material& m) {
         m.shader->texts[3] = "a.vert";
         // Slot 5 is empty in the full material, so this adds a path while the line above replaces
         // one.
         m.shader->texts[5] = "c";
     },
     0},
    {"material ID", [](Material& m) { m.id = 8; }, 0},
};

TEST(Material, EqualsComparesExactlyTheGroupsOfTheMask)
{
    const auto base = FullMaterial();
    for (const EqualsCase& c : EQUALS_CASES) {
        // Each case changes a fresh copy; otherwise the differences would pile up from row to row.
        Material changed(*base);
        c.change(changed);
        for (const std::uint32_t mask : {0u, 1u, 2u, 4u, 8u, 16u, 30u, 31u}) {
            // The materials are equal when the mask misses the changed group. For a texture field
            // (group 8), masks 8, 30 and 31 give false, while 0, 1, 2, 4 and 16 give true. Mask 0
            // compares nothing, so it is true for all rows.
            const bool want = (mask & c.group) == 0;
            EXPECT_EQ(changed.Equals(*base, mask, false), want) << c.what << ", mask " << mask;
            // The swapped call matters for the row without a shader: the missing shader is then on
            // the other side of the comparison.
            EXPECT_EQ(base->Equals(changed, mask, false), want) << c.what << ", mask " << mask << ", swapped";
        }
    }
}

TEST(Material, NaNIsUnequalEvenToItself)
{
    Material m("glass");
    m.diffuse.y = NaN;
    // The material is compared with itself, so a shortcut for equal addresses would fail here. The
    // NaN spoils just the group its field belongs to, and the next check, which leaves out the
    // colours, is true.
    EXPECT_FALSE(m.Equals(m, MATERIAL_COMPARE_COLORS, false));
    EXPECT_TRUE(m.Equals(m, MATERIAL_COMPARE_ALL & ~MATERIAL_COMPARE_COLORS, false));

    Material mix("mix");
    mix.textureMix = NaN;
    EXPECT_FALSE(mix.Equals(mix, MATERIAL_COMPARE_TEXTURE, false));
}

// Two file names with the expected result for comparing whole paths and for comparing name and
// extension without the folder.
struct FileNameCase {
    const char* a;
    const char* b;
    bool byPath;
    bool byFileName;
};

// The folder ends at a slash or a backslash, whatever the platform. Case and extension still count
// without the folder, so wood.png differs from wood.PNG. Rows that are equal by path are equal by
// file name too, but not the other way round.
const FileNameCase IMAGE_NAME_CASES[] = {
    {"/models/tex/wood.png", "/models/tex/wood.png", true, true},
    {"/models/tex/wood.png", "/other/wood.png", false, true},
    {"C:\\cad\\tex\\wood.png", "/home/user/wood.png", false, true},   // written on Windows
    {"wood.png", "wood.PNG", false, false},
    {"/a/Wood.png", "/b/wood.png", false, false},
    {"/a/wood.png", "/a/wood.jpg", false, false},
    {"/a/wood.png", "/a/wood", false, false},
    {"", "", true, true},
};

TEST(Material, TextureFileNamesCompareByPathOrByNameAndExtension)
{
    for (const FileNameCase& c : IMAGE_NAME_CASES) {
        // Both materials keep the default values of the other texture fields, so the image name
        // alone decides the texture group.
        Material a("m"), b("m");
        a.imageName = c.a;
        b.imageName = c.b;
        EXPECT_EQ(a.Equals(b, MATERIAL_COMPARE_TEXTURE, false), c.byPath) << c.a << " / " << c.b;
        EXPECT_EQ(a.Equals(b, MATERIAL_COMPARE_TEXTURE, true), c.byFileName) << c.a << " / " << c.b;

        // Sampler parameters follow the same rule, passed down through the shader comparison.
        a.shader = std::make_unique<Shader>();
        b.shader = std::make_unique<Shader>();
        // emplace_back returns the new parameter, so its text, where a sampler keeps its file
        // name, is set in place.
        a.shader->params.emplace_back("map", ShaderParam::SAMPLER2D).text = c.a;
        b.shader->params.emplace_back("map", ShaderParam::SAMPLER2D).text = c.b;
        // The image names of the materials still differ in some rows, but this mask leaves them
        // out and the sampler text decides.
        EXPECT_EQ(a.Equals(b, MATERIAL_COMPARE_SHADER, false), c.byPath) << c.a << " / " << c.b;
        EXPECT_EQ(a.Equals(b, MATERIAL_COMPARE_SHADER, true), c.byFileName) << c.a << " / " << c.b;
    }
}

// Two parameters of one type that differ in one value slot; whether the type looks at that slot.
struct ParamValueCase {
    ShaderParam::PARAM_TYPE type;
    std::function<void(ShaderParam&)> change;
    bool equal;
};

// BOOL and INT use the integer, FLOAT, FLOAT2, FLOAT3 and COLOR the first one to four entries of
// values, and the samplers the text. The float types have a row for the last slot in use and one
// just past it: FLOAT2 notices values[1] but not values[2]. COLOR uses all four slots, so its
// second row changes the integer instead.
const ParamValueCase PARAM_VALUE_CASES[] = {
    {ShaderParam::BOOL, [](ShaderParam& p) { p.integer = 1; }, false},
    {ShaderParam::BOOL, [](ShaderParam& p) { p.values[0] = 1; }, true},
    {ShaderParam::INT, [](ShaderParam& p) { p.integer = -5; }, false},
    {ShaderParam::INT, [](ShaderParam& p) { p.text = "x"; }, true},
    {ShaderParam::FLOAT, [](ShaderParam& p) { p.values[0] = 2; }, false},
    {ShaderParam::FLOAT, [](ShaderParam& p) { p.values[1] = 2; }, true},
    {ShaderParam::FLOAT2, [](ShaderParam& p) { p.values[1] = 2; }, false},
    {ShaderParam::FLOAT2, [](ShaderParam& p) { p.values[2] = 2; }, true},
    {ShaderParam::FLOAT3, [](ShaderParam& p) { p.values[2] = 2; }, false},
    {ShaderParam::FLOAT3, [](ShaderParam& p) { p.values[3] = 2; }, true},
    {ShaderParam::COLOR, [](ShaderParam& p) { p.values[3] = 2; }, false},
    {ShaderParam::COLOR, [](ShaderParam& p) { p.integer = 2; }, true},
    {ShaderParam::FLOAT, [](ShaderParam& p) { p.values[0] = NaN; }, false},
    {ShaderParam::SAMPLER2D, [](ShaderParam& p) { p.text = "b.png"; }, false},
    {ShaderParam::SAMPLERCUBE, [](ShaderParam& p) { p.values[0] = 2; }, true},
    {ShaderParam::SAMPLER3D, [](ShaderParam& p) { p.text = "A.png"; }, false},
};

TEST(ShaderParam, ComparesTheValueItsTypeUses)
{
    for (const ParamValueCase& c : PARAM_VALUE_CASES) {
        ShaderParam a("p", c.type);
        // Lower case on purpose: the SAMPLER3D row changes it to "A.png" and has to come out
        // unequal.
        a.text = "a.png";
        ShaderParam b = a;
        c.change(b);
        // In this mask 1 stands for name and type and 2 for the value, so 3 compares both.
        EXPECT_EQ(a.Equals(b, 3, false), c.equal) << "type " << c.type;
        EXPECT_TRUE(a.Equals(b, 1, false)) << "type " << c.type;   // name and type only
    }
}

// With an unknown type there is no telling which slot holds the value. The comparison then counts
// the values as equal, although all of them differ here, and the logged error is the sign of it.
TEST(ShaderParam, UnsupportedTypeIsLoggedAndCountsAsEqual)
{
    Testing::LogCapture capture;
    ShaderParam a("p", static_cast<ShaderParam::PARAM_TYPE>(9));
    ShaderParam b = a;
    b.integer = 3;
    b.values[0] = 1;
    b.text = "x";
    EXPECT_TRUE(a.Equals(b, 3, false));
    EXPECT_TRUE(capture.Has("ShaderParam type 9 not supported.", LOG_ERROR));

    // Drops the error logged for type 9, so the count of 0 below speaks for the next comparison
    // alone.
    capture.Clear();
    b.type = static_cast<ShaderParam::PARAM_TYPE>(-1);
    EXPECT_FALSE(a.Equals(b, 3, false));   // the types differ, which is decided before the values
    EXPECT_EQ(capture.Count(), 0u);
    a.type = b.type;
    // Both types are -1 now and mask 2 asks for the value alone, so the comparison gets as far as
    // the values and logs again.
    EXPECT_TRUE(a.Equals(b, 2, false));
    EXPECT_TRUE(capture.Has("ShaderParam type -1 not supported.", LOG_ERROR));
}

// A texture image as a loader leaves it: whether it holds pixels, its alpha values and whether it is a
// cube map.
class TestImage : public Image {
public:
    TestImage(bool ok, std::vector<std::uint8_t> alpha, bool cube) : Image(cube), ok(ok)
    {
        // The scan runs even when ok is false, so an image that is not loaded can still carry
        // alpha flags. The last transparency row relies on this to show that such flags are
        // ignored.
        if (!alpha.empty()) ScanAlpha(alpha);
    }
    bool IsOk() const override { return ok; }

private:
    bool ok;
};

struct ImageSetup {
    bool ok;
    std::vector<std::uint8_t> alpha;   // empty: no alpha channel
    bool cube;
};

// The fields up to image are the starting state, the rest is the state after one call of
// UpdateTransparency. changed is the expected return value, which is also true when a bit was
// merely cleared.
struct TransparencyCase {
    const char* what;
    float diffuseAlpha;
    std::uint32_t renderFlags;
    std::uint32_t textureFlags;
    std::int32_t blendSource, blendDestination;
    // Without a value the test passes a null image, which is a different case from an image whose
    // ok is false.
    std::optional<ImageSetup> image;
    // Expected afterwards:
    bool blended;
    bool cubeMap;
    bool alphaMask;
    std::int32_t wantSource, wantDestination;
    bool changed;
};

constexpr std::uint32_t DEFAULT_FLAGS = Material::TEXTURE_FLAGS_DEFAULT;
constexpr std::uint32_t CUBE = Material::TEXTURE_CUBE_MAP;
constexpr std::uint32_t MASK = Material::TEXTURE_ALPHA_MASK;
constexpr std::uint32_t BLENDED = Material::RENDER_BLENDED;

// Blending goes on when the diffuse alpha is below 1 or NaN, or when the image has alpha. There is
// no tolerance: 0.99999994 is the largest float below 1 and still blends. NaN needs care in the
// code, because a plain alpha < 1 is false for it. The mask bit also needs a hard alpha value:
// {11, 244} blends without it, {128, 10} blends with it, and {255, 255} sets neither, as it has no
// alpha. Going back to opaque clears the blend bit but keeps the factors.
const TransparencyCase TRANSPARENCY_CASES[] = {
    {"opaque, no image", 1, 0, DEFAULT_FLAGS, -1, -1, std::nullopt, false, false, false, -1, -1, false},
    {"half alpha, no image", 0.5f, 0, DEFAULT_FLAGS, -1, -1, std::nullopt, true, false, false, 0x302, 0x303, true},
    {"NaN alpha", NaN, 0, DEFAULT_FLAGS, -1, -1, std::nullopt, true, false, false, 0x302, 0x303, true},
    {"alpha just below 1", 0.99999994f, 0, DEFAULT_FLAGS, -1, -1, std::nullopt, true, false, false, 0x302, 0x303,
     true},
    {"opaque but blended: bit cleared, factors kept", 1, BLENDED | 0x8, DEFAULT_FLAGS, 0x300, 0x301, std::nullopt,
     false, false, false, 0x300, 0x301, true},
    {"already blended keeps its factors", 0.5f, BLENDED, DEFAULT_FLAGS, 1, 0, std::nullopt, true, false, false, 1, 0,
     false},
    {"no image clears a stale mask bit", 0.5f, BLENDED, DEFAULT_FLAGS | MASK, 0x302, 0x303, std::nullopt, true,
     false, false, 0x302, 0x303, true},
    {"soft alpha everywhere: blended, no mask", 1, 0, DEFAULT_FLAGS, -1, -1, ImageSetup{true, {128, 128, 128}, false},
     true, false, false, 0x302, 0x303, true},
    {"alpha 11 and 244 are still soft", 1, 0, DEFAULT_FLAGS, -1, -1, ImageSetup{true, {11, 244}, false}, true, false,
     false, 0x302, 0x303, true},
    {"a cut-out (0 and 255): mask", 1, 0, DEFAULT_FLAGS, -1, -1, ImageSetup{true, {128, 0, 255}, false}, true, false,
     true, 0x302, 0x303, true},
    {"alpha 10 is hard", 1, 0, DEFAULT_FLAGS, -1, -1, ImageSetup{true, {128, 10}, false}, true, false, true, 0x302,
     0x303, true},
    {"alpha 245 is hard", 1, 0, DEFAULT_FLAGS, -1, -1, ImageSetup{true, {245}, false}, true, false, true, 0x302, 0x303,
     true},
    {"alpha all 255 is opaque", 1, 0, DEFAULT_FLAGS, -1, -1, ImageSetup{true, {255, 255}, false}, false, false, false,
     -1, -1, false},
    {"no alpha channel", 1, 0, DEFAULT_FLAGS, -1, -1, ImageSetup{true, {}, false}, false, false, false, -1, -1, false},
    {"no alpha channel, transparent colour", 0.5f, 0, DEFAULT_FLAGS, -1, -1, ImageSetup{true, {}, false}, true, false,
     false, 0x302, 0x303, true},
    {"cube map image", 1, 0, DEFAULT_FLAGS, -1, -1, ImageSetup{true, {}, true}, false, true, false, -1, -1, true},
    {"plain image clears the cube bit", 1, 0, DEFAULT_FLAGS | CUBE, -1, -1, ImageSetup{true, {}, false}, false, false,
     false, -1, -1, true},
    {"image not loaded yet: ignored", 1, 0, DEFAULT_FLAGS | CUBE, -1, -1, ImageSetup{false, {0, 128}, false}, false,
     true, false, -1, -1, false},
};

TEST(Material, UpdateTransparencyFollowsDiffuseAlphaAndImage)
{
    for (const TransparencyCase& c : TRANSPARENCY_CASES) {
        Material m("m");
        m.diffuse.w = c.diffuseAlpha;
        m.renderStateFlags = c.renderFlags;
        m.textureFlags = c.textureFlags;
        m.blendSource = c.blendSource;
        m.blendDestination = c.blendDestination;
        // Stays empty for rows without an image, so get() passes null. It has to outlive both
        // calls below.
        std::unique_ptr<TestImage> image;
        if (c.image) image = std::make_unique<TestImage>(c.image->ok, c.image->alpha, c.image->cube);

        EXPECT_EQ(m.UpdateTransparency(image.get()), c.changed) << c.what;
        EXPECT_EQ((m.renderStateFlags & BLENDED) != 0, c.blended) << c.what;
        EXPECT_EQ(m.renderStateFlags & ~BLENDED, c.renderFlags & ~BLENDED) << c.what;   // other bits untouched
        EXPECT_EQ((m.textureFlags & CUBE) != 0, c.cubeMap) << c.what;
        EXPECT_EQ((m.textureFlags & MASK) != 0, c.alphaMask) << c.what;
        // Of the texture flags, just the cube map and mask bits may change; wrap and filter
        // settings have to come through as they went in.
        EXPECT_EQ(m.textureFlags & ~(CUBE | MASK), c.textureFlags & ~(CUBE | MASK)) << c.what;
        EXPECT_EQ(m.blendSource, c.wantSource) << c.what;
        EXPECT_EQ(m.blendDestination, c.wantDestination) << c.what;

        // A second call finds everything in place.
        EXPECT_FALSE(m.UpdateTransparency(image.get())) << c.what << ", again";
    }
}

TEST(Material, UpdateBumpFlagFollowsTheBumpTextureParameter)
{
    constexpr std::uint32_t BUMP = Material::TEXTURE_BUMP_MAPPED;
    EXPECT_EQ(BUMP, 1u << 27);

    Material m("m");
    // Sets a stale bit by hand, so that the call has something to clear and doing nothing would
    // fail.
    m.textureFlags |= BUMP;
    m.UpdateBumpFlag();   // no shader
    EXPECT_EQ(m.textureFlags, DEFAULT_FLAGS);

    m.shader = std::make_unique<Shader>();
    // Goes in behind the light count parameter, so the search has to look past the first entry.
    m.shader->params.emplace_back("bumpTexture", ShaderParam::SAMPLER2D);
    m.UpdateBumpFlag();
    EXPECT_EQ(m.textureFlags, DEFAULT_FLAGS | BUMP);

    // back() is the bump parameter, since it was added last. Type and position stay the same, so
    // the bit goes away because of one capital letter.
    m.shader->params.back().name = "BumpTexture";   // names match exactly
    m.UpdateBumpFlag();
    EXPECT_EQ(m.textureFlags, DEFAULT_FLAGS);
}

}  // namespace
}  // namespace KELO

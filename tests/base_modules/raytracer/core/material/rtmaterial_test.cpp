// Building the ray tracer's material record from a scene material.
#include "raytracer/core/material/rtmaterial.h"

#include "raytracer/core/material/rtimage.h"
#include "scene/materials/material.h"
#include "scene/scenemanager.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

// Builds ray tracer records from hand-made scene materials and checks the fields and flag bits
// that come out. The helper supplies small pictures, which go either straight into a record or
// into a scene manager's image cache, where Build finds them by name. Some records hold values
// before a build, which shows what Build resets and what it leaves alone. Flag cases run from a
// table, a fresh material and record for each.
CountedPtr<Image> Picture() { return CountedPtr<Image>(new RTImage(2, 2)); }

TEST(RTMaterial, WithoutAMaterialTheDefaultsHold)
{
    RTMaterial record;
    // The record gets values before the build, so the test can tell a field that Build clears (the
    // texture) from one that it does not touch (the mix factor).
    record.textureMix = 0.7f;
    record.texture = Picture();
    record.Build(nullptr, nullptr);
    EXPECT_EQ(record.diffuse, (Vector4{0.3f, 0.3f, 0.3f, 1}));
    EXPECT_EQ(record.specular, (Vector4{0, 0, 0, 1}));
    EXPECT_EQ(record.emission, (Vector4{0, 0, 0, 1}));
    EXPECT_EQ(record.shininess, 0.0f);
    // Compared as a whole: a record built from no material still counts as built, and no texture,
    // wrap or combine bit may be set.
    EXPECT_EQ(record.flags, RTMaterial::UP_TO_DATE);
    EXPECT_FALSE(record.texture);
    EXPECT_EQ(record.textureMix, 0.7f);   // left as it was
}

// One texture setting and the record bits it must give. A want of 0 means that the setting adds no
// bit, as for repeat wrapping and point sampling.
struct FlagCase {
    const char* name;
    std::uint32_t textureFlags;
    std::uint32_t want;   // besides UP_TO_DATE
};
// Clamp is the wrap field's clamp value on both axes (the source's values for v said the opposite of
// those for u).
const FlagCase FLAG_CASES[] = {
    {"none", 0, 0},
    {"alpha mask", Material::TEXTURE_ALPHA_MASK, RTMaterial::TRANSLUCENT_TEXTURE_ALPHA},
    {"sphere v", Material::TEXTURE_GEN_V_SPHERE, RTMaterial::SPHERE_MAP_V},
    {"clamp u", Material::TEXTURE_WRAP_U_CLAMP, RTMaterial::CLAMP_U},
    {"repeat u", Material::TEXTURE_WRAP_U_REPEAT, 0},
    {"clamp v", Material::TEXTURE_WRAP_V_CLAMP, RTMaterial::CLAMP_V},
    {"repeat v", Material::TEXTURE_WRAP_V_REPEAT, 0},
    {"linear", Material::TEXTURE_MAG_LINEAR, RTMaterial::BILINEAR},
    {"point", Material::TEXTURE_MAG_POINT, 0},
    {"mix", Material::TEXTURE_ENV_INTERPOLATE, RTMaterial::COMBINE_MIX},
    {"modulate", Material::TEXTURE_ENV_MODULATE, RTMaterial::COMBINE_MODULATE},
    {"replace", Material::TEXTURE_ENV_REPLACE, RTMaterial::COMBINE_REPLACE},
    {"decal", Material::TEXTURE_ENV_DECAL, RTMaterial::COMBINE_DECAL},
    {"blend", Material::TEXTURE_ENV_BLEND, RTMaterial::COMBINE_BLEND},
    {"add", Material::TEXTURE_ENV_ADD, RTMaterial::COMBINE_ADD},
    {"default", Material::TEXTURE_FLAGS_DEFAULT, RTMaterial::BILINEAR | RTMaterial::COMBINE_MODULATE},
};

TEST(RTMaterial, FlagsFollowTheMaterialsTextureSettings)
{
    for (const FlagCase& c : FLAG_CASES) {
        Material material("m");
        material.textureFlags = c.textureFlags;
        RTMaterial record;
        record.Build(&material, nullptr);
        // Equality also catches a stray bit. With a null image source TEXTURED has to stay out
        // too.
        EXPECT_EQ(record.flags, RTMaterial::UP_TO_DATE | c.want) << c.name;
    }
}

TEST(RTMaterial, ColoursAndCoefficientsAreCopied)
{
    Material material("m");
    // The twelve colour components all differ, so a swapped channel or a swapped colour would
    // fail.
    material.diffuse = {0.1f, 0.2f, 0.3f, 0.4f};
    material.specular = {0.5f, 0.6f, 0.7f, 0.8f};
    material.emission = {1, 2, 3, 4};
    material.shininess = 12;
    material.reflectivity = 0.25f;
    material.textureMix = 0.75f;
    RTMaterial record;
    record.Build(&material, nullptr);
    EXPECT_EQ(record.diffuse, material.diffuse);
    EXPECT_EQ(record.specular, material.specular);
    EXPECT_EQ(record.emission, material.emission);
    EXPECT_EQ(record.shininess, 12.0f);
    EXPECT_EQ(record.reflectivity, 0.25f);
    EXPECT_EQ(record.textureMix, 0.75f);
}

TEST(RTMaterial, TexturesComeFromTheImageCacheAndShaderParametersAddTheirs)
{
    SceneManager images(nullptr);
    images.AddImage("wood.png", Picture(), -1, "");
    images.AddImage("bumps.png", Picture(), -1, "");
    Material material("m");
    material.imageName = "wood.png";
    material.shader = std::make_unique<Shader>();
    ShaderParam ior("IOR", ShaderParam::FLOAT);
    ior.values[0] = 1.5f;
    ShaderParam lowerIor("ior", ShaderParam::FLOAT);   // the name is exact: this one does nothing
    lowerIor.values[0] = 9;
    ShaderParam scale("BumpScale", ShaderParam::FLOAT);
    scale.values[0] = 2;
    ShaderParam bump("BumpTexture", ShaderParam::SAMPLER2D);
    bump.text = "bumps.png";
    material.shader->params = {lowerIor, ior, scale, bump};
    RTMaterial record;
    record.Build(&material, &images);
    EXPECT_TRUE(record.texture);
    EXPECT_TRUE(record.bumpTexture);
    // The IOR parameter lands in the reflectivity field, and HAS_IOR goes with it.
    EXPECT_EQ(record.reflectivity, 1.5f);
    EXPECT_EQ(record.bumpScale, 2.0f);
    EXPECT_EQ(record.flags & (RTMaterial::TEXTURED | RTMaterial::BUMP_MAPPED | RTMaterial::HAS_IOR),
              RTMaterial::TEXTURED | RTMaterial::BUMP_MAPPED | RTMaterial::HAS_IOR);

    // Names that the cache does not hold give no texture and no flag; nothing is loaded from disk.
    material.imageName = "missing.png";
    // With only the lower-case parameter left, a match that ignored case would give 9 and HAS_IOR
    // here.
    material.shader->params = {lowerIor};
    // The same record is built again, so this build must also clear the two textures, the three
    // flags and the 1.5 left by the first.
    record.Build(&material, &images);
    EXPECT_FALSE(record.texture);
    EXPECT_FALSE(record.bumpTexture);
    EXPECT_EQ(record.flags & (RTMaterial::TEXTURED | RTMaterial::BUMP_MAPPED | RTMaterial::HAS_IOR), 0u);
    EXPECT_EQ(record.reflectivity, 0.0f);
}

}  // namespace
}  // namespace KELO

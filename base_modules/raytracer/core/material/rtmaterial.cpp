/*
 * Flattens a scene material into a record that can be shaded without going back to the material.
 * Build copies the plain values, translates the packed texture flags into the record's own bits,
 * looks up the images and last lets shader parameters override or extend the result. The record
 * counts as current even when an image was not found, so a texture cached later appears only after
 * another Build.
 */
#include "raytracer/core/material/rtmaterial.h"

#include "image/image.h"
#include "scene/materials/material.h"
#include "scene/scenemanager.h"

namespace KELO {

namespace {

CountedPtr<Image> CachedImage(SceneManager* images, const wxString& name)
{
    if (!images || name.empty()) return {};
    // A look-up only: textures reach the cache through the scene's image jobs, never from a worker.
    return images->LoadImage(name, false, -1, wxString(), false, 0);
}

std::uint32_t CombineFlag(std::uint32_t combine)
{
    switch (combine) {
    case 1: return RTMaterial::COMBINE_MIX;
    case 2: return RTMaterial::COMBINE_MODULATE;
    case 3: return RTMaterial::COMBINE_REPLACE;
    case 4: return RTMaterial::COMBINE_DECAL;
    case 5: return RTMaterial::COMBINE_BLEND;
    case 6: return RTMaterial::COMBINE_ADD;
    // Without a combine bit, RTMaterialStore::Evaluate multiplies the diffuse colour by the texel.
    default: return 0;
    }
}

}  // namespace

void RTMaterial::Build(const Material* material, SceneManager* images)
{
    // Assigned rather than or-ed, so no bit of an earlier build survives.
    flags = UP_TO_DATE;
    if (!material) {
        diffuse = {0.3f, 0.3f, 0.3f, 1};
        specular = {0, 0, 0, 1};
        emission = {0, 0, 0, 1};
        shininess = reflectivity = bumpScale = 0;
        texture.Reset();
        bumpTexture.Reset();
        return;
    }
    diffuse = material->diffuse;
    specular = material->specular;
    emission = material->emission;
    shininess = material->shininess;
    reflectivity = material->reflectivity;
    textureMix = material->textureMix;

    const std::uint32_t t = material->textureFlags;
    if (t & Material::TEXTURE_ALPHA_MASK) flags |= TRANSLUCENT_TEXTURE_ALPHA;
    if (t & Material::TEXTURE_GEN_V_SPHERE) flags |= SPHERE_MAP_V;
    // Clamping means the same on both axes: the wrap field's clamp value.
    if ((t & Material::TEXTURE_WRAP_U_MASK) == Material::TEXTURE_WRAP_U_CLAMP) flags |= CLAMP_U;
    if ((t & Material::TEXTURE_WRAP_V_MASK) == Material::TEXTURE_WRAP_V_CLAMP) flags |= CLAMP_V;
    if ((t & Material::TEXTURE_MAG_FILTER_MASK) == Material::TEXTURE_MAG_LINEAR) flags |= BILINEAR;
    flags |= CombineFlag((t & Material::TEXTURE_ENV_MASK) >> 10);

    texture = CachedImage(images, material->imageName);
    if (texture) flags |= TEXTURED;
    bumpTexture.Reset();
    bumpScale = 0;
    // The bump fields are cleared before this return, so a material that has lost its shader keeps
    // no bump map from the previous build.
    if (!material->shader) return;
    for (const ShaderParam& param : material->shader->params) {
        const wxString lower = param.name.Lower();
        if (param.name == "IOR") {
            // Replaces the reflectivity copied above; HAS_IOR tells readers which of the two
            // meanings the field now has.
            reflectivity = param.values[0];
            flags |= HAS_IOR;
        } else if (lower == "bumpscale") {
            bumpScale = param.values[0];
        } else if (lower == "bumptexture") {
            bumpTexture = CachedImage(images, param.text);
            if (bumpTexture) flags |= BUMP_MAPPED;
        }
    }
}

}  // namespace KELO

#pragma once
// The ray tracer's compact material record. Shading and the traversal's transparency test never read a
// scene Material while they trace: the renderer builds this record from it once and keeps it until the
// material changes.

#include "base/countedptr.h"
#include "base/math/vector4.h"
#include "image/image.h"

#include <cstdint>

namespace KELO {

class Material;
class SceneManager;

struct RTMaterial {
    // flags
    static constexpr std::uint32_t UP_TO_DATE = 0x1;
    static constexpr std::uint32_t HAS_IOR = 0x2;                     // reflectivity holds an index of refraction
    static constexpr std::uint32_t TEXTURED = 0x4;
    static constexpr std::uint32_t BUMP_MAPPED = 0x8;
    static constexpr std::uint32_t TRANSLUCENT_TEXTURE_ALPHA = 0x10;  // the texture's alpha makes it see-through
    static constexpr std::uint32_t SPHERE_MAP_V = 0x20;
    static constexpr std::uint32_t CLAMP_U = 0x40;
    static constexpr std::uint32_t CLAMP_V = 0x80;
    static constexpr std::uint32_t BILINEAR = 0x100;
    static constexpr std::uint32_t COMBINE_MIX = 0x200;
    static constexpr std::uint32_t COMBINE_MODULATE = 0x400;
    static constexpr std::uint32_t COMBINE_REPLACE = 0x800;
    static constexpr std::uint32_t COMBINE_DECAL = 0x1000;      // replaces, as COMBINE_REPLACE does
    static constexpr std::uint32_t COMBINE_BLEND = 0x2000;      // modulates
    static constexpr std::uint32_t COMBINE_ADD = 0x4000;

    Vector4 diffuse{0.3f, 0.3f, 0.3f, 1};   // the fourth value is the opacity
    Vector4 specular{0, 0, 0, 1};
    Vector4 emission{0, 0, 0, 1};           // the fourth value is the emission intensity
    float shininess = 0;
    float reflectivity = 0;                 // or the index of refraction (HAS_IOR)
    float bumpScale = 0;
    float textureMix = 0;
    std::uint32_t flags = 0;
    CountedPtr<Image> texture;
    CountedPtr<Image> bumpTexture;

    // Fills the record from the material, or with the defaults when there is none. Textures are taken
    // from the image cache of images (by their names as the material gives them; nothing is loaded
    // here); without a cache the record has no textures.
    void Build(const Material* material, SceneManager* images);
};

}  // namespace KELO

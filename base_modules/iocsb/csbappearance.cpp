// Appearances become flat scene materials: the base material, the texture with its application mode,
// the texture generation and the blend factors the appearance gives, and its texture matrix, which the
// shapes that use the appearance apply to their texture coordinates.
#include "base/loghelper.h"
#include "iocsb/csbformat.h"
#include "iocsb/csbparser.h"

namespace KELO {

using namespace CSB;

namespace {

// Turns one appearance record into one material in layers: a copy of the base material, then the
// texture, texture generation and blending on top. The inherit mask decides which fields the
// record gives, and an index that leads to no element counts as a field not given. Materials,
// textures and texture generations are looked up by index, so they must be loaded before. The
// texture matrix goes to textureMatrices, where shapes find it.
constexpr std::uint32_t TEXTURE_GENERATION_BITS = Material::TEXTURE_GEN_U_MASK | Material::TEXTURE_GEN_V_MASK;

// Null both for an index outside the list and for an entry its loader left empty, so callers test
// one pointer.
template <class T> const T* ElementAt(const std::vector<CountedPtr<T>>& list, std::int32_t index)
{
    if (index < 0 || std::size_t(index) >= list.size()) return nullptr;
    return list[std::size_t(index)].Get();
}

}  // namespace

CountedPtr<Material> CSBParser::DefaultAppearanceMaterial()
{
    LogHelper("<IOCSB>load_appearance_bitmask32", LOG_WARNING);
    return MakeCounted<Material>(wxString());
}

CountedPtr<Material> CSBParser::BuildAppearanceMaterial(std::size_t index, const std::uint8_t* record)
{
    const InheritBits bits = InheritMaskBits(version);
    const std::uint64_t mask = U64(record, Appearance::INHERIT_MASK);
    // A set bit means inherited. In files older than -893, a mask of 0x80 sets bit 7, so the
    // material index is not even read.
    const auto given = [mask](int bit) { return ((mask >> bit) & 1) == 0; };

    const Material* base = given(bits.material) ? ElementAt(materials, I32(record, Appearance::MATERIAL)) : nullptr;
    // Cloned because several appearances may name the same base, and the changes below must not
    // reach the list.
    CountedPtr<Material> material(base ? base->Clone() : new Material(wxString()));

    if (const Material* texture = given(bits.texture) ? ElementAt(textures, I32(record, Appearance::TEXTURE)) : nullptr) {
        material->imageName = texture->imageName;
        material->textureFlags = texture->textureFlags;
        material->ambient = {0, 0, 0, 0};
        const std::int32_t mode = I32(record, Appearance::TEXTURE_MODE);
        // Mode 3 puts 0xC00 in place of the texture's environment bits; a mode outside 1 to 5
        // leaves them as they are.
        if (mode >= 1 && mode <= 5)
            material->textureFlags = (material->textureFlags & ~Material::TEXTURE_ENV_MASK) | TEXTURE_MODE_BITS[mode - 1];
        // The insertion succeeds only for a name not yet in the set, so appearances that share an
        // image request it once.
        if (!texture->imageName.empty() && texturesLoading.insert(texture->imageName).second)
            requests.LoadTexture(texture->imageName);
    }
    if (const Material* texgen = given(bits.texgen) ? ElementAt(texgens, I32(record, Appearance::TEXGEN)) : nullptr) {
        material->textureFlags |= texgen->textureFlags & TEXTURE_GENERATION_BITS;
        // The planes belong to the generation: without them an object-linear generation would use the
        // defaults instead of the planes the file gives.
        material->texturePlanes = texgen->texturePlanes;
    }

    bool blendGiven = false;
    if (given(bits.blendSource)) {
        const std::int32_t code = I32(record, Appearance::BLEND_SOURCE);
        if (code >= 1 && code <= std::int32_t(std::size(BLEND_SOURCE_FACTORS))) {
            material->blendSource = BLEND_SOURCE_FACTORS[code - 1];
            blendGiven = true;
        } else {
            LogHelper(wxString::Format("<IOCSB>Appearance %zu: unknown blend source code %i is ignored", index, int(code)),
                      LOG_WARNING);
        }
    }
    if (given(bits.blendDestination)) {
        const std::int32_t code = I32(record, Appearance::BLEND_DESTINATION);
        if (code >= 1 && code <= std::int32_t(std::size(BLEND_DESTINATION_FACTORS))) {
            material->blendDestination = BLEND_DESTINATION_FACTORS[code - 1];
            blendGiven = true;
        } else {
            LogHelper(wxString::Format("<IOCSB>Appearance %zu: unknown blend destination code %i is ignored", index,
                                       int(code)),
                      LOG_WARNING);
        }
    }
    // One valid factor is enough; the other keeps the material's value. An unknown code does not
    // count, so a translucent material still gets alpha blending below.
    if (blendGiven) {
        material->renderStateFlags |= Material::RENDER_BLENDED;
    } else if (!(material->diffuse.w == 1)) {   // a NaN alpha counts as transparent
        material->blendSource = Material::BLEND_SRC_ALPHA;
        material->blendDestination = Material::BLEND_ONE_MINUS_SRC_ALPHA;
        material->renderStateFlags |= Material::RENDER_BLENDED;
    }

    // LoadAppearance has already added this entry as the identity, which stays when no matrix is
    // given.
    if (given(bits.textureMatrix))
        for (int i = 0; i < 16; ++i) textureMatrices[index].m[i] = F32(record, Appearance::TEXTURE_MATRIX + 4 * std::size_t(i));
    return material;
}

}  // namespace KELO

/*
 * Compares materials group by group, copies them, and derives flag bits from what a material
 * holds. Comparison runs downwards from Material::Equals through Shader::Equals to
 * ShaderParam::Equals, with byFileName passed along unchanged. The derived bits do not follow
 * field changes by themselves: UpdateTransparency has to run after the diffuse alpha or the image
 * changes, and UpdateBumpFlag after the shader parameters change. Nothing here takes a lock, so a
 * material must not be modified while another thread reads it.
 */
#include "scene/materials/material.h"

#include "base/loghelper.h"
#include "base/text/samefilename.h"
#include "image/image.h"

#include <algorithm>

namespace KELO {
namespace {

constexpr std::uint32_t NAME_AND_EXTENSION = FILE_NAME_PART_NAME | FILE_NAME_PART_EXTENSION;

bool SameFile(const wxString& a, const wxString& b, bool byFileName)
{
    return byFileName ? SameFileName(a, b, NAME_AND_EXTENSION) : a == b;
}

// The first count floats, by ordered equality.
bool SameFloats(const std::array<float, 4>& a, const std::array<float, 4>& b, std::size_t count)
{
    return std::equal(a.begin(), a.begin() + count, b.begin());
}

}  // namespace

bool ShaderParam::Equals(const ShaderParam& other, std::uint32_t mask, bool byFileName) const
{
    if ((mask & 1) && (type != other.type || name != other.name)) return false;
    // Only this object's type picks the value, so mask 2 without mask 1 can compare a field that
    // the other parameter's type does not use.
    if (mask & 2) {
        switch (type) {
        case BOOL:
        case INT:
            return integer == other.integer;
        case FLOAT:
        case FLOAT2:
        case FLOAT3:
        case COLOR:
            // FLOAT to COLOR are consecutive, so the difference gives the number of floats: FLOAT3
            // is 4 - 2 + 1 = 3. A type inserted between them would break this.
            return SameFloats(values, other.values, static_cast<std::size_t>(type - FLOAT + 1));
        case SAMPLER2D:
        case SAMPLERCUBE:
        case SAMPLER3D:
            return SameFile(text, other.text, byFileName);
        default:
            LogHelper(wxString::Format("ShaderParam type %i not supported.", static_cast<int>(type)), LOG_ERROR);
            return true;
        }
    }
    return true;
}

Shader::Shader() { AddDefaultParameters(); }

void Shader::AddDefaultParameters() { params.emplace_back("enabledLightCount", ShaderParam::INT); }

bool Shader::Equals(const Shader& other, std::uint32_t mask, bool byFileName) const
{
    if (mask & 1) {
        if (kind != other.kind) return false;
        // The paths (texts 3-5) say where a program came from, not what it is.
        if (!std::equal(texts.begin(), texts.begin() + 3, other.texts.begin())) return false;
    }
    if (mask & 2) {
        // Equal sizes keep the index below within the other list; the same parameters in another
        // order are unequal.
        if (params.size() != other.params.size()) return false;
        for (std::size_t i = 0; i < params.size(); ++i)
            if (!params[i].Equals(other.params[i], 3, byFileName)) return false;
    }
    return true;
}

Material::Material(const wxString& name) : name(name) {}

// The list is written by hand because the owned shader cannot be copied by default. A new field
// must be added here, or clones get its default value. The ID is copied too, so a clone still
// names the table entry it came from.
Material::Material(const Material& other)
    : CountableCounterTemplate(other),
      id(other.id),
      name(other.name),
      ambient(other.ambient),
      diffuse(other.diffuse),
      specular(other.specular),
      emission(other.emission),
      shininess(other.shininess),
      depthFunc(other.depthFunc),
      reflectivity(other.reflectivity),
      textureMix(other.textureMix),
      renderStateFlags(other.renderStateFlags),
      textureFlags(other.textureFlags),
      texturePlanes(other.texturePlanes),
      blendSource(other.blendSource),
      blendDestination(other.blendDestination),
      imageName(other.imageName),
      shader(other.shader ? std::make_unique<Shader>(*other.shader) : nullptr)
{
}

Material::~Material() = default;

bool Material::UpdateTransparency(const Image* image)
{
    // The old values are kept so that the result tells whether anything really changed; a second
    // call with the same input returns false.
    const std::uint32_t oldRender = renderStateFlags;
    const std::uint32_t oldTexture = textureFlags;
    const std::int32_t oldSource = blendSource;
    const std::int32_t oldDestination = blendDestination;

    bool transparent = !(diffuse.w == 1);   // a NaN alpha counts as transparent
    bool mask = false;
    // Without a usable image the diffuse alpha alone decides on blending and the cube-map bit
    // keeps its value, but the alpha-mask bit is still cleared below.
    if (image && image->IsOk()) {
        if (image->HasAlphaFlag()) {
            transparent = true;
            // Soft alpha everywhere blends well; hard edges somewhere make the alpha a cut-out mask.
            mask = !image->IsPartialAlphaOnly();
        }
        if (image->IsCubeMap())
            textureFlags |= TEXTURE_CUBE_MAP;
        else
            textureFlags &= ~TEXTURE_CUBE_MAP;
    }

    // The factors are set only when blending is switched on, so those of an already blended
    // material survive. A new material with diffuse alpha 0.5 gets 0x302 and 0x303 and the blended
    // bit.
    if (transparent && !(renderStateFlags & RENDER_BLENDED)) {
        blendSource = BLEND_SRC_ALPHA;
        blendDestination = BLEND_ONE_MINUS_SRC_ALPHA;
        renderStateFlags |= RENDER_BLENDED;
    } else if (!transparent && (renderStateFlags & RENDER_BLENDED)) {
        // The factors stay: an importer may have chosen them, and they only act while the bit is set.
        renderStateFlags &= ~RENDER_BLENDED;
    }

    if (mask)
        textureFlags |= TEXTURE_ALPHA_MASK;
    else
        textureFlags &= ~TEXTURE_ALPHA_MASK;

    return renderStateFlags != oldRender || textureFlags != oldTexture || blendSource != oldSource ||
           blendDestination != oldDestination;
}

void Material::UpdateBumpFlag()
{
    // Cleared first, so the bit also goes away when the shader or the parameter has been removed.
    textureFlags &= ~TEXTURE_BUMP_MAPPED;
    if (shader && std::ranges::any_of(shader->params, [](const ShaderParam& p) { return p.name == "bumpTexture"; }))
        textureFlags |= TEXTURE_BUMP_MAPPED;
}

bool Material::Equals(const Material& other, std::uint32_t mask, bool byFileName) const
{
    if ((mask & MATERIAL_COMPARE_NAME) && name != other.name) return false;
    if (mask & MATERIAL_COMPARE_COLORS) {
        if (ambient != other.ambient || diffuse != other.diffuse || specular != other.specular ||
            emission != other.emission)
            return false;
        // A NaN in either coefficient makes a material unequal even to its own clone.
        if (!(shininess == other.shininess) || !(reflectivity == other.reflectivity)) return false;
    }
    if (mask & MATERIAL_COMPARE_STATE) {
        if (depthFunc != other.depthFunc || renderStateFlags != other.renderStateFlags ||
            blendSource != other.blendSource || blendDestination != other.blendDestination)
            return false;
    }
    if (mask & MATERIAL_COMPARE_TEXTURE) {
        if (!(textureMix == other.textureMix) || textureFlags != other.textureFlags ||
            texturePlanes != other.texturePlanes)
            return false;
        if (!SameFile(imageName, other.imageName, byFileName)) return false;
    }
    if (mask & MATERIAL_COMPARE_SHADER) {
        // True when just one side has a shader; two materials without one pass. After this line,
        // testing one pointer is enough before both are dereferenced.
        if (!shader != !other.shader) return false;
        if (shader && !shader->Equals(*other.shader, 3, byFileName)) return false;
    }
    return true;
}

}  // namespace KELO

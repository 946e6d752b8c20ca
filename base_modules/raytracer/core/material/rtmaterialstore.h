#pragma once
// The renderer's material records: one per material ID of the scene, a default for geometry whose
// material lies outside the table, the background's record, the records of text geometries with their
// font textures; and the colour of a record at a hit: texture look-up with wrapping and filtering, the
// combine modes, the background seen along a ray, bump normals.
//
// Records are built and refreshed on the module's thread inside the top-level update, while the workers
// are idle; the workers only read them (Evaluate, Background, BumpNormal are const and lock-free).

#include "base/countedptr.h"
#include "base/math/vector3.h"
#include "base/math/vector4.h"
#include "image/glyphatlas.h"
#include "raytracer/core/material/rtmaterial.h"
#include "raytracer/core/material/texturemap.h"
#include "scene/geometry/textfont.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace KELO {

class Geometry;
class SceneManager;
class SceneShadow;

// The atlas of a font, or null when there is none.
using GlyphAtlasSource = std::function<std::shared_ptr<const GlyphAtlas>(const TextFont&)>;

// How the traversal's transparency test reads a surface: the colour (with opacity) of a record at
// texture coordinates, texture included.
class TextureContext {
public:
    virtual ~TextureContext() = default;
    virtual Vector4 SurfaceColour(const RTMaterial& record, float u, float v) const = 0;
};

// The glyph image of a font: 32 x 32 cells of the atlas's cell size, glyph g in column g mod 32 and row
// g / 32; a texel of coverage c above 0 is white with alpha 255 c, every other one clear black.
CountedPtr<Image> MakeGlyphImage(const GlyphAtlas& atlas);

class RTMaterialStore : public TextureContext {
public:
    static constexpr std::int32_t GLYPH_GRID = 32;

    // images: the scene manager whose cache holds the textures (null: no textures). glyphs: where text
    // geometries get their fonts' atlases (empty: text has no texture).
    RTMaterialStore(SceneManager* images, GlyphAtlasSource glyphs);

    // Grows the table to count + 1 records when it holds fewer than count. New records are built when
    // first asked for.
    void Reserve(std::size_t count);
    // Clears the record's up-to-date bit, so that the next GetRecord builds it again; an ID beyond the
    // table is ignored.
    void Invalidate(std::uint32_t materialID);
    // The same for every record.
    void InvalidateAll();
    // The record for an instance: a text geometry's own record, the table's record of the ID (built
    // again when out of date), or the default record (black) for an ID outside the table. The pointer
    // stays valid until the next Reserve that grows the table.
    const RTMaterial* GetRecord(std::uint32_t materialID, SceneShadow* shadow, const CountedPtr<Geometry>& geometry);
    // Rebuilds the background record from the first background node that is active in the mirror
    // (with all its ancestors), or with the defaults.
    void RefreshBackground(SceneShadow* shadow);

    // The record's colour at (u, v). With textureWanted set and a textured record, the texel is combined
    // by the record's mode and handed back in texel, and textureWanted stays set; otherwise it is cleared
    // and the colour is the diffuse colour.
    Vector4 Evaluate(const RTMaterial& record, float u, float v, bool& textureWanted, Vector4* texel = nullptr) const;
    // The background along a unit direction: a latitude-longitude map with z up, plus the emission.
    Vector4 Background(const Vector3& direction) const;
    // Whether Background gives every direction the same colour: no map to read.
    bool BackgroundIsUniform() const;
    // The normalised tangent-space normal of the record's bump texture at (u, v); (0, 0, 1) without an
    // 8-bit bump texture.
    Vector3 BumpNormal(const RTMaterial& record, float u, float v) const;
    // uv1 + |b| (uv2 - uv1) + |a| (uv0 - uv1).
    static void InterpolateUV(float a, float b, const float (*uvs)[2], float& u, float& v);

    Vector4 SurfaceColour(const RTMaterial& record, float u, float v) const override;

    const RTMaterial& GetDefaultRecord() const { return defaultRecord; }
    const RTMaterial& GetBackgroundRecord() const { return background; }
    std::size_t GetTableSize() const { return records.size(); }
    std::size_t GetFontTextureCount() const { return fontTextures.size(); }
    const TextureMap& GetTextureMap() const { return textureMap; }

private:
    const RTMaterial* TextRecord(std::uint32_t materialID, SceneShadow* shadow, const Geometry& geometry);
    bool FetchTexel(const Image& image, float u, float v, bool clampU, bool clampV, bool bilinear, Vector4& out) const;

    SceneManager* images;
    GlyphAtlasSource glyphs;
    TextureMap textureMap;
    std::vector<RTMaterial> records;
    RTMaterial defaultRecord;
    RTMaterial background;
    std::unordered_map<std::uint32_t, RTMaterial> textRecords;
    std::vector<std::pair<TextFont, CountedPtr<Image>>> fontTextures;
};

}  // namespace KELO

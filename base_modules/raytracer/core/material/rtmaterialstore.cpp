/*
 * Turns material IDs into records and records into colours. GetRecord builds stale table records
 * on demand and assembles a separate record for text, whose glyph image is made once per font and
 * then shared. For a colour, Evaluate has FetchTexel map the coordinates to pixels, then combines
 * the texel with the diffuse colour; SurfaceColour and Background both go through it. GetRecord
 * and RefreshBackground change records in place, so they must have finished before other threads
 * read colours.
 */
#include "raytracer/core/material/rtmaterialstore.h"

#include "image/imagehdr.h"
#include "raytracer/core/material/rtimage.h"
#include "raytracer/core/mirror/sceneshadow.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/geometrytext.h"
#include "scene/materials/material.h"
#include "scene/scene.h"
#include "scene/nodes/scenenode.h"

#include <cmath>

namespace KELO {

namespace {

constexpr float PI = 3.14159265358979323846f;

// A texture coordinate as a pixel position of an axis of size pixels.
float Wrap(float t, bool clamp, int size)
{
    // The result is in pixels, not yet whole. With size 256, t = 1.25 repeats to 64 but clamps to
    // 255, and t = -0.25 repeats to 192 but clamps to 0.
    if (t >= 0 && t < 1) return t * float(size);
    // Infinite or NaN coordinates have no place on the texture; they take its first texel.
    if (!std::isfinite(t)) return 0;
    if (clamp) return t >= 1 ? float(size - 1) : 0.0f;
    float f = t - std::floor(t);
    if (f >= 1) f = 0;   // -tiny rounds up to 1
    return f * float(size);
}

int Modulo(std::int64_t i, int size)
{
    // The remainder of a negative number is negative in C++, hence the correction: -1 of 256
    // becomes 255. Position 256, which filtering can ask for beside the last column, becomes 0.
    const std::int64_t m = i % size;
    return int(m < 0 ? m + size : m);
}

Vector4 Texel8(const PixelView8& view, std::int64_t x, std::int64_t y)
{
    const std::size_t at =
        std::size_t(Modulo(y, view.height)) * std::size_t(view.width) + std::size_t(Modulo(x, view.width));
    const std::uint8_t* p = view.rgb + 3 * at;
    // A picture without an alpha array reads as opaque.
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, view.alpha ? view.alpha[at] / 255.0f : 1.0f};
}

Vector4 Blend(const Vector4& a, const Vector4& b, const Vector4& c, const Vector4& d, float fx, float fy)
{
    auto mix = [&](float pa, float pb, float pc, float pd) {
        // a and b are the nearer row, c and d the next one. With fx = 0.25 and fy = 0.5 the
        // weights are 0.375, 0.125, 0.375 and 0.125, which add up to 1.
        return (pa * (1 - fx) + pb * fx) * (1 - fy) + (pc * (1 - fx) + pd * fx) * fy;
    };
    return {mix(a.x, b.x, c.x, d.x), mix(a.y, b.y, c.y, d.y), mix(a.z, b.z, c.z, d.z), mix(a.w, b.w, c.w, d.w)};
}

Vector4 Multiply(const Vector4& a, const Vector4& b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }

}  // namespace

CountedPtr<Image> MakeGlyphImage(const GlyphAtlas& atlas)
{
    const std::uint64_t cell = atlas.cellSize;
    const std::uint64_t grid = RTMaterialStore::GLYPH_GRID;
    // An atlas whose coverage array is shorter than its counts claim gives what it holds, no more.
    if (cell == 0 || cell > 256) return {};
    const std::uint64_t perGlyph = cell * cell;
    std::uint64_t glyphs = atlas.glyphCount < grid * grid ? atlas.glyphCount : grid * grid;
    // Whole glyphs only: the division rounds down, so every coverage index below stays inside the
    // array. Cells of glyphs left out remain clear black.
    if (glyphs > atlas.coverage.size() / perGlyph) glyphs = atlas.coverage.size() / perGlyph;
    const int side = int(grid * cell);
    CountedPtr<RTImage> image = MakeCounted<RTImage>(side, side);
    for (std::uint64_t g = 0; g < glyphs; ++g) {
        // With cells of 32 pixels, glyph 33 lies in column 1 and row 1, so its corner is (32, 32).
        const std::uint64_t x0 = (g % grid) * cell;
        const std::uint64_t y0 = (g / grid) * cell;
        for (std::uint64_t ty = 0; ty < cell; ++ty) {
            for (std::uint64_t tx = 0; tx < cell; ++tx) {
                const float c = atlas.coverage[g * perGlyph + ty * cell + tx];
                if (!(c > 0)) continue;   // zero, negative and NaN coverage stay clear black
                // Capped before the conversion to a byte, which drops the fraction: coverage 0.5
                // gives 127.5 and is stored as 127.
                const float a = c < 1 ? 255.0f * c : 255.0f;
                image->SetPixel(int(x0 + tx), int(y0 + ty), 255, 255, 255, std::uint8_t(a));
            }
        }
    }
    return image;
}

RTMaterialStore::RTMaterialStore(SceneManager* images, GlyphAtlasSource glyphs) : images(images), glyphs(std::move(glyphs))
{
    defaultRecord.diffuse = {0, 0, 0, 1};
    defaultRecord.flags = 0;
    // Gives Background a valid grey record to read even before the first RefreshBackground.
    background.Build(nullptr, nullptr);
}

void RTMaterialStore::Reserve(std::size_t count)
{
    // Added records start with no flags set, so GetRecord sees them as out of date and builds
    // them. From an empty table, a count of 10 gives 11 records, and a later count of 11 changes
    // nothing.
    if (records.size() < count) records.resize(count + 1);
}

void RTMaterialStore::Invalidate(std::uint32_t materialID)
{
    // Only the bit changes; the old values stay readable until GetRecord rebuilds the record at
    // the same address.
    if (materialID < records.size()) records[materialID].flags &= ~RTMaterial::UP_TO_DATE;
}

void RTMaterialStore::InvalidateAll()
{
    // Text records need no such step, because TextRecord assembles them anew on every request.
    for (RTMaterial& record : records) record.flags &= ~RTMaterial::UP_TO_DATE;
}

const RTMaterial* RTMaterialStore::GetRecord(std::uint32_t materialID, SceneShadow* shadow,
                                             const CountedPtr<Geometry>& geometry)
{
    // Tested before the table's range, since text gets a usable record even when its material ID
    // lies outside the table.
    if (geometry && geometry->type == Geometry::GEOMETRY_TEXT) return TextRecord(materialID, shadow, *geometry);
    if (materialID >= records.size()) return &defaultRecord;
    RTMaterial& record = records[materialID];
    if (!(record.flags & RTMaterial::UP_TO_DATE)) {
        // Without a mirror or scene the record is built from the defaults and marked current, so
        // it keeps them until it is invalidated.
        const CountedPtr<Material> material =
            shadow && shadow->GetScene() ? shadow->GetScene()->GetMaterial(materialID) : CountedPtr<Material>();
        record.Build(material.Get(), images);
    }
    return &record;
}

const RTMaterial* RTMaterialStore::TextRecord(std::uint32_t materialID, SceneShadow* shadow, const Geometry& geometry)
{
    RTMaterial text;
    text.diffuse = {0, 0, 0, 1};
    text.flags = 0;
    if (materialID < records.size()) {
        RTMaterial& record = records[materialID];
        if (!(record.flags & RTMaterial::UP_TO_DATE)) {
            const CountedPtr<Material> material =
                shadow && shadow->GetScene() ? shadow->GetScene()->GetMaterial(materialID) : CountedPtr<Material>();
            record.Build(material.Get(), images);
        }
        text = record;
    } else {
        // White leaves the glyph texels unchanged when they are multiplied in.
        text.diffuse = {1, 1, 1, 1};
    }
    const TextFont font = static_cast<const GeometryText&>(geometry).GetFont();
    CountedPtr<Image> glyphImage;
    for (const auto& [known, image] : fontTextures)
        if (known == font) glyphImage = image;
    // Only a successful image is remembered. A font that yielded none is asked for again on the
    // next request.
    if (!glyphImage && glyphs) {
        if (const std::shared_ptr<const GlyphAtlas> atlas = glyphs(font)) glyphImage = MakeGlyphImage(*atlas);
        if (glyphImage) fontTextures.emplace_back(font, glyphImage);
    }
    text.texture = glyphImage;
    // Replaces the flags taken from the material. Glyph texels are white, so modulating keeps the
    // diffuse colour and scales its opacity by the coverage: opacity 1 with a texel alpha of 127
    // gives about 0.5.
    text.flags = RTMaterial::TEXTURED | RTMaterial::TRANSLUCENT_TEXTURE_ALPHA | RTMaterial::BILINEAR |
                 RTMaterial::COMBINE_MODULATE;
    if (!glyphImage) text.flags &= ~RTMaterial::TEXTURED;
    // References to the elements of an unordered_map survive rehashing, so records handed out for
    // other texts stay in place when this one is added.
    RTMaterial& stored = textRecords[geometry.id];
    stored = text;
    return &stored;
}

void RTMaterialStore::RefreshBackground(SceneShadow* shadow)
{
    // Starting from the defaults means that a removed or deactivated background does not linger
    // from the previous refresh.
    background.Build(nullptr, nullptr);
    if (!shadow || !shadow->GetScene()) return;
    const CountedPtr<Scene>& scene = shadow->GetScene();
    std::vector<CountedPtr<SceneNode>> backgrounds;
    scene->GetNodesByType(SceneNode::BACKGROUND, backgrounds);
    for (const CountedPtr<SceneNode>& node : backgrounds) {
        if (!node || !shadow->IsActiveChain(node->id.load())) continue;
        const SceneNodeShadow* nodeShadow = shadow->GetNode(node->id.load());
        const CountedPtr<Material> material = scene->GetMaterial(nodeShadow->materialID);
        // Does nothing for a path already stored. Background itself reads the image held by the
        // record, not this map.
        if (material) textureMap.AddTexture(*material, images);
        background.Build(material.Get(), images);
        return;
    }
}

bool RTMaterialStore::FetchTexel(const Image& image, float u, float v, bool clampU, bool clampV, bool bilinear,
                                 Vector4& out) const
{
    const PixelView8 view = image.GetPixels8();
    // Pictures with 8-bit pixels are preferred; floats are read only from Radiance pictures, which
    // also makes the cast in fetch valid. Any other picture gets size 0 and fails, leaving out
    // untouched.
    const bool hdr = !view.rgb && image.GetKind() == IMAGE_KIND_HDR;
    const int width = view.rgb ? view.width : hdr ? image.GetWidth() : 0;
    const int height = view.rgb ? view.height : hdr ? image.GetHeight() : 0;
    if (width <= 0 || height <= 0) return false;
    const float x = Wrap(u, clampU, width);
    const float y = Wrap(v, clampV, height);
    auto fetch = [&](std::int64_t px, std::int64_t py) {
        if (view.rgb) return Texel8(view, px, py);
        return static_cast<const ImageHDR&>(image).GetPixel(Modulo(px, width), Modulo(py, height));
    };
    const std::int64_t x0 = std::int64_t(std::floor(x));
    const std::int64_t y0 = std::int64_t(std::floor(y));
    if (!bilinear) {
        out = fetch(x0, y0);
        return true;
    }
    // Whole positions fall exactly on texels, with no half-texel shift: at width 4, u = 0.4 gives
    // x = 1.6, a blend of 40% texel 1 and 60% texel 2.
    out = Blend(fetch(x0, y0), fetch(x0 + 1, y0), fetch(x0, y0 + 1), fetch(x0 + 1, y0 + 1), x - float(x0), y - float(y0));
    return true;
}

Vector4 RTMaterialStore::Evaluate(const RTMaterial& record, float u, float v, bool& textureWanted, Vector4* texelOut) const
{
    Vector4 texel;
    bool haveTexel = false;
    if (textureWanted && (record.flags & RTMaterial::TEXTURED) && record.texture)
        haveTexel = FetchTexel(*record.texture, u, v, record.flags & RTMaterial::CLAMP_U,
                               record.flags & RTMaterial::CLAMP_V, record.flags & RTMaterial::BILINEAR, texel);
    // Reports what happened, not what was asked: a failed fetch clears it too, and texelOut is
    // then left unwritten.
    textureWanted = haveTexel;
    const Vector4& d = record.diffuse;
    if (!haveTexel) return d;
    if (texelOut) *texelOut = texel;
    const std::uint32_t f = record.flags;
    if (f & RTMaterial::COMBINE_MIX) {
        const float m = record.textureMix;
        // With a mix of 0.25, diffuse 0.8 and texel 0.4 give 0.75 * 0.8 + 0.25 * 0.4 = 0.7.
        // Opacity is mixed the same way.
        return {(1 - m) * d.x + m * texel.x, (1 - m) * d.y + m * texel.y, (1 - m) * d.z + m * texel.z,
                (1 - m) * d.w + m * texel.w};
    }
    if (f & RTMaterial::COMBINE_MODULATE) return Multiply(d, texel);
    if (f & (RTMaterial::COMBINE_REPLACE | RTMaterial::COMBINE_DECAL)) return texel;
    if ((f & RTMaterial::COMBINE_ADD) && !(f & RTMaterial::COMBINE_BLEND))
        return {d.x + texel.x, d.y + texel.y, d.z + texel.z, d.w + texel.w};
    // Reached for COMBINE_BLEND and for records without a combine bit.
    return Multiply(d, texel);
}

bool RTMaterialStore::BackgroundIsUniform() const
{
    return !((background.flags & RTMaterial::TEXTURED) && background.texture);
}

Vector4 RTMaterialStore::Background(const Vector3& direction) const
{
    // The sphere coordinates only where a texture reads them.
    const bool mapped = !BackgroundIsUniform();
    // The angle around z becomes 0 to 1: +Y gives 0.5 and +X gives 0.75. v is linear in z, not in
    // the angle, with the horizon at 0.5.
    const float u = mapped ? (std::atan2(direction.x, direction.y) / PI + 1) / 2 : 0;
    const float v = mapped ? (direction.z + 1) / 2 : 0;
    bool textured = true;
    Vector4 texel;
    Vector4 colour = Evaluate(background, u, v, textured, &texel);
    const Vector4& e = background.emission;
    if (textured) {
        // The texel tints the emission as well, scaled by the intensity in e.w. The opacity stays
        // as Evaluate returned it.
        colour.x += e.x * e.w * texel.x;
        colour.y += e.y * e.w * texel.y;
        colour.z += e.z * e.w * texel.z;
    } else {
        colour.x += e.x * e.w;
        colour.y += e.y * e.w;
        colour.z += e.z * e.w;
    }
    return colour;
}

Vector3 RTMaterialStore::BumpNormal(const RTMaterial& record, float u, float v) const
{
    Vector4 texel;
    // FetchTexel would accept a Radiance picture too, so the 8-bit requirement has to be tested
    // here.
    if (!record.bumpTexture || !record.bumpTexture->GetPixels8().rgb ||
        !FetchTexel(*record.bumpTexture, u, v, record.flags & RTMaterial::CLAMP_U, record.flags & RTMaterial::CLAMP_V,
                    true, texel))
        return {0, 0, 1};
    const float s = record.bumpScale;
    // Channels go from 0..1 to -1..1, and the scale tilts x and y only. Texel (1, 0.5, 1) at scale
    // 1 gives (1, 0, 1), normalised to about (0.71, 0, 0.71).
    const Vector3 n{s * (2 * texel.x - 1), s * (2 * texel.y - 1), 2 * texel.z - 1};
    const float length = Length(n);
    // Written as a negation so that a NaN length also gives the flat normal.
    if (!(length > 0)) return {0, 0, 1};
    return n * (1.0f / length);
}

void RTMaterialStore::InterpolateUV(float a, float b, const float (*uvs)[2], float& u, float& v)
{
    const float wa = std::fabs(a);
    const float wb = std::fabs(b);
    // The signs of a and b are dropped. With a = -0.25 and b = 0.5, uv0 weighs 0.25, uv2 0.5 and
    // uv1 the remaining 0.25.
    u = uvs[1][0] + wb * (uvs[2][0] - uvs[1][0]) + wa * (uvs[0][0] - uvs[1][0]);
    v = uvs[1][1] + wb * (uvs[2][1] - uvs[1][1]) + wa * (uvs[0][1] - uvs[1][1]);
}

Vector4 RTMaterialStore::SurfaceColour(const RTMaterial& record, float u, float v) const
{
    bool textured = true;
    return Evaluate(record, u, v, textured);
}

}  // namespace KELO

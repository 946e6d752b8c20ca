/*
 * Turns a string into positioned glyphs and then into textured triangles for the ray tracer.
 * Settings are stored first and the text is laid out from them, so a change of settings leaves the
 * glyph list empty until the next build. Layout places glyphs with the first baseline at y = 0,
 * then shifts each line sideways and the whole block vertically to justify it. The triangle
 * collector runs this on a temporary mesh and appends two triangles per glyph to the caller's
 * list.
 */
#include "raytracer/core/bvh/textmesh.h"

#include "image/glyphatlas.h"
#include "scene/geometry/geometrytext.h"
#include "scene/geometry/triangledata.h"

#include <algorithm>

namespace KELO {

TextMesh::TextMesh(const wxString& text, std::shared_ptr<const GlyphAtlas> atlasTexture, float textSize,
                   float lineSpacing, std::int32_t major, std::int32_t minor)
{
    // Must come before Build, because the layout reads the atlas, size, spacing and justifications
    // stored here.
    Set(std::move(atlasTexture), textSize, lineSpacing, major, minor);
    Build(text);
}

TextMesh::~TextMesh() = default;

void TextMesh::Set(std::shared_ptr<const GlyphAtlas> atlasTexture, float textSize, float lineSpacing,
                   std::int32_t major, std::int32_t minor)
{
    atlas = std::move(atlasTexture);
    size = textSize;
    spacing = lineSpacing;
    majorJustify = major;
    minorJustify = minor;
    glyphs.clear();
    lines = 0;
}

void TextMesh::Build(const wxString& text)
{
    glyphs.clear();
    lines = 0;
    Layout(text);
}

std::uint32_t TextMesh::AtlasGlyphs() const
{
    if (!atlas) return 0;
    // The smaller of the two counts keeps every code below the result a valid index into metrics.
    return std::uint32_t(std::min<std::uint64_t>(atlas->glyphCount, atlas->metrics.size()));
}

float TextMesh::Advance(std::uint32_t code) const
{
    return code < AtlasGlyphs() ? atlas->metrics[code].advance : 0;
}

float TextMesh::AtlasScale() const { return atlas ? atlas->cellScale : 0; }

void TextMesh::Layout(const wxString& text)
{
    const std::uint32_t count = AtlasGlyphs();
    // A null atlas also gives a count of 0, so this return guards the dereferences below.
    if (count == 0) return;
    const float f = atlas->cellScale * size;
    const float advance = f * atlas->maxHeight * spacing;
    const float rise = (atlas->maxHeight - atlas->maxDescent) * f;

    struct Line {
        std::size_t first;
        float width;
    };
    // Lines finished so far; its size doubles as the index of the line being filled.
    std::vector<Line> ended;
    std::vector<TextGlyph> laid;
    std::size_t lineStart = 0;
    float pen = 0;
    auto place = [&](std::uint32_t unit) {
        const std::uint32_t code = unit < count ? unit : MISSING_GLYPH;
        // Such a character leaves no glyph and does not move the pen.
        if (code >= count) return;   // an atlas too small for the stand-in as well
        const GlyphAtlas::GlyphMetrics& m = atlas->metrics[code];
        const float line = float(ended.size());
        laid.push_back({pen - m.originX * f, -m.baseline * f - line * advance, code});
        pen += m.advance * f;
    };
    // One 16-bit code unit at a time: a character beyond them takes its two surrogate units.
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        const std::uint32_t c = std::uint32_t(wxUniChar(*it).GetValue());
        if (c == 10) {
            // Empty lines are recorded too, so they keep their height: "A\n\nB" makes three lines,
            // while "A\n" makes one.
            ended.push_back({lineStart, pen});
            lineStart = laid.size();
            pen = 0;
        } else if (c > 0xFFFF) {
            // For example, 0x1F600 becomes 0xD83D and 0xDE00, each looked up as a glyph of its
            // own.
            place(0xD800 + ((c - 0x10000) >> 10));
            place(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            place(c);
        }
    }
    if (laid.size() > lineStart) ended.push_back({lineStart, pen});
    lines = std::int32_t(ended.size());

    for (std::size_t l = 0; l < ended.size(); ++l) {
        const std::size_t end = l + 1 < ended.size() ? ended[l + 1].first : laid.size();
        float shift = 0;
        if (majorJustify == GeometryText::MIDDLE) shift = ended[l].width / 2;
        if (majorJustify == GeometryText::END) shift = ended[l].width;
        for (std::size_t g = ended[l].first; g < end; ++g) laid[g].x -= shift;
    }
    // With 3 lines, advance 2 and rise 1.5, the baselines start at 0, -2 and -4. BEGIN lowers them
    // by 1.5, MIDDLE raises them by 1.5 so the block spans 3 to -3, and END raises them by 4,
    // putting the last baseline at 0.
    float lift = 0;
    if (minorJustify == GeometryText::BEGIN) lift = -rise;
    if (minorJustify == GeometryText::MIDDLE) lift = float(lines) * advance / 2 - rise;
    if (minorJustify == GeometryText::END) lift = float(lines - 1) * advance;
    for (TextGlyph& glyph : laid) glyph.y += lift;
    glyphs = std::move(laid);
}

void CollectTextTriangles(const GeometryText& text, std::shared_ptr<const GlyphAtlas> atlas,
                          std::vector<TriangleData>& out)
{
    TextMesh mesh(text.GetText(), std::move(atlas), text.GetSize(), text.GetSpacing(), text.GetMajorJustify(),
                  text.GetMinorJustify());
    const float s = mesh.Size();
    const float k = mesh.AtlasScale();
    const std::size_t first = out.size();
    // Grows the list once and keeps the entries already there; next then fills exactly two per
    // glyph.
    out.resize(first + 2 * mesh.Glyphs().size());
    std::size_t next = first;
    for (const TextGlyph& glyph : mesh.Glyphs()) {
        const float w = mesh.Advance(glyph.code);
        const float right = glyph.x + 2 * w * s;
        const float top = glyph.y + 0.85f * k * s;
        // The integer division picks the row: code 95 lies in column 31, row 2.
        const float col = float(glyph.code % 32), row = float(glyph.code / 32);
        const float uLeft = (col + 0.15f) / 32, uRight = (col + w + 0.15f) / 32;
        const float vLow = row / 32, vHigh = (row + 0.85f) / 32;
        const Vector3 corners[4] = {{glyph.x, glyph.y, 0}, {right, glyph.y, 0}, {right, top, 0}, {glyph.x, top, 0}};
        const Vector2 uvs[4] = {{uLeft, vLow}, {uRight, vLow}, {uRight, vHigh}, {uLeft, vHigh}};
        // Both triangles share the diagonal between corners 1 and 3 and wind the same way.
        const int triangles[2][3] = {{0, 1, 3}, {1, 2, 3}};
        for (const auto& corner : triangles) {
            TriangleData& t = out[next++];
            for (int i = 0; i < 3; ++i) {
                t.corners[i] = corners[corner[i]];
                t.normals[i] = {0, 0, 1};
                t.texCoords[i] = uvs[corner[i]];
            }
            t.hasNormals = true;
            // Both edges start at the triangle's second corner, not its first.
            t.edge1 = t.corners[0] - t.corners[1];
            t.edge2 = t.corners[2] - t.corners[1];
        }
    }
}

}  // namespace KELO

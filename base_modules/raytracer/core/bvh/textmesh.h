#pragma once
// Text geometry as the ray tracer draws it: the text laid out line by line with the metrics of its
// font's glyph atlas into one positioned entry per glyph, which the bottom-level builders turn into
// two flat triangles each, in the geometry's z = 0 plane, with texture coordinates into the atlas.

#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace KELO {

struct GlyphAtlas;
class GeometryText;
struct TriangleData;

// The glyph atlas of a font, by the font's native description (the kernel's font cache in the
// program); null when there is none.
using TextAtlasSource = std::function<std::shared_ptr<const GlyphAtlas>(const wxString& fontDescription)>;

struct TextGlyph {
    float x = 0;   // the glyph's origin in the text's plane
    float y = 0;
    std::uint32_t code = 0;   // its cell in the atlas
};

class TextMesh {
public:
    // The code drawn for a character the atlas has no cell for ('_').
    static constexpr std::uint32_t MISSING_GLYPH = 95;

    // Stores the settings and lays the text out. Justifications are GeometryText::Justify values.
    TextMesh(const wxString& text, std::shared_ptr<const GlyphAtlas> atlas, float size, float spacing,
             std::int32_t majorJustify, std::int32_t minorJustify);
    ~TextMesh();
    TextMesh(const TextMesh&) = delete;
    TextMesh& operator=(const TextMesh&) = delete;

    // Stores atlas, size, spacing and justifications and empties the glyph list.
    void Set(std::shared_ptr<const GlyphAtlas> atlas, float size, float spacing, std::int32_t majorJustify,
             std::int32_t minorJustify);
    // Lays the text out into the glyph list. Without an atlas the list stays empty.
    void Build(const wxString& text);

    const std::vector<TextGlyph>& Glyphs() const { return glyphs; }
    // Lines of the last layout: every line feed ends one, and a last line that holds glyphs counts.
    std::int32_t LineCount() const { return lines; }
    // The glyph count the atlas has metrics for.
    std::uint32_t AtlasGlyphs() const;
    // The glyph's advance in cell units (0 for a code without metrics).
    float Advance(std::uint32_t code) const;
    float AtlasScale() const;
    float Size() const { return size; }

private:
    void Layout(const wxString& text);

    std::vector<TextGlyph> glyphs;
    std::shared_ptr<const GlyphAtlas> atlas;
    float size = 1;
    float spacing = 1;
    std::int32_t majorJustify = 0;
    std::int32_t minorJustify = 0;
    std::int32_t lines = 0;
};

// Two triangles per glyph of the text laid out with the atlas, appended to out: corners at z = 0,
// normals (0, 0, 1), texture coordinates into the atlas's 32 x 32 grid of cells.
void CollectTextTriangles(const GeometryText& text, std::shared_ptr<const GlyphAtlas> atlas,
                          std::vector<TriangleData>& out);

}  // namespace KELO

#pragma once
// A line or block of 3D text in a font, laid out in the XY plane of the geometry's own coordinates. It
// keeps no triangles: picking goes through a box of its bounds, and the mesh operations report that
// they are not available for text.

#include "scene/geometry/geometry.h"
#include "scene/geometry/textfont.h"

#include <wx/string.h>

#include <cstdint>

namespace KELO {

class GeometryText : public Geometry {
public:
    enum Justify : std::int32_t {
        FIRST = 0,
        BEGIN = 1,
        MIDDLE = 2,
        END = 3,
    };

    wxString text;              // a line feed starts a new line
    float size = 1.0f;          // width of one character cell
    float spacing = 1.0f;       // line spacing factor
    Justify majorJustify = BEGIN;   // horizontal
    Justify minorJustify = FIRST;   // vertical
    std::uint8_t fontFamily = 0;    // 0 to 7; 7 uses fontName
    wxString fontName;
    std::uint8_t fontStyle = 0;     // bits 0-1 weight, 2-3 slant, 0x20 underlined, 0x40 struck through

    explicit GeometryText(std::uint32_t geometryID);
    GeometryText(const GeometryText& other) = default;
    GeometryText& operator=(const GeometryText& other) = default;
    ~GeometryText() override = default;

    // Extents of the laid-out text: columns x size wide, lines x size x spacing x 1.5 high, placed by the
    // two alignments, with a margin of half a size around it and a depth of 0.02 size.
    void UpdateBoundingBox() override;
    // Both test a box of the bounding box as it stands (a text changed since the last
    // UpdateBoundingBox is picked by its old extents); an empty box is never hit.
    bool RayIntersect(const Ray& ray, float* distance) const override;
    bool RayIntersectHit(const Ray& ray, RayHit* hit) const override;
    // The mesh operations keep Geometry's "not implemented" defaults: text is not triangulated, added to,
    // divided, flipped or texture-mapped, and not transformed (false, and nothing changes).
    // Empties the text and the bounding box; the font settings stay.
    void Clear() override;
    // Equal when other is text with the same string; size, spacing, alignment and font do not count.
    bool Equals(const Geometry* other) const override;
    wxString ToString() const override;
    CountedPtr<Geometry> Clone() const override;

    wxString GetFontName() const { return fontName; }
    Justify GetMajorJustify() const { return majorJustify; }
    Justify GetMinorJustify() const { return minorJustify; }
    float GetSize() const { return size; }
    float GetSpacing() const { return spacing; }
    wxString GetText() const { return text; }
    // Setters store the value only: the bounding box follows at the next UpdateBoundingBox.
    void SetMajorJustify(Justify justify) { majorJustify = justify; }
    void SetMinorJustify(Justify justify) { minorJustify = justify; }
    void SetSize(float value) { size = value; }
    void SetSpacing(float value) { spacing = value; }
    void SetText(const wxString& value) { text = value; }

    // The font to draw the text with: the default font with the family (or, for family 7, the face name
    // fontName) and the weight, slant, underline and strike-through of fontStyle. The point size is the
    // default font's; size is a layout measure, not a font property. An unknown family, or a face name
    // the system does not offer, falls back to the default family with an error logged.
    TextFont GetFont() const;
};

}  // namespace KELO

#pragma once
// A line or block of 3D text in a font, laid out in the XY plane of the geometry's own coordinates. It
// keeps no triangles: picking goes through a box of its bounds, and the mesh operations report that
// they are not available for text.

#include "scene/geometry.h"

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

    void UpdateBoundingBox() override;
    bool RayIntersect(const Ray& ray, float* distance) const override;
    bool RayIntersectHit(const Ray& ray, RayHit* hit) const override;
    std::vector<Triangle> Triangulate() const override;
    std::vector<TriangleData> TriangulateData() const override;
    void AddBox(const Vector3& corner, const Vector3& size) override;
    bool AddGeometry(const Geometry* other) override;
    bool AddGeometries(const std::vector<const Geometry*>& others) override;
    // Text is not transformed: false, and nothing changes.
    bool Transform(const Matrix4& matrix) override;
    void Divide(std::vector<CountedPtr<GeometryTriangles>>& out) const override;
    void DivideToPrimitives(std::vector<CountedPtr<GeometryTriangles>>& out) const override;
    void FlipNormals() override;
    void TextureMappingPlanar(const Matrix4& matrix) override;
    void TextureMappingTriplanar(const Matrix4& matrix) override;
    void TextureMappingSpherical(const Matrix4& matrix) override;
    // Empties the text and the bounding box; the font settings stay.
    void Clear() override;
    // Equal when other is text with the same string; size, spacing, alignment and font do not count.
    bool Equals(const Geometry* other) const override;
    wxString ToString() const override;
    CountedPtr<Geometry> Clone() const override;

    wxString GetFontName() const { return fontName; }
};

}  // namespace KELO

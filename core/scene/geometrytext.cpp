/*
 * Keeps text as a string with font settings and gives it the common geometry interface without a
 * mesh behind it. Triangulating, dividing and texture mapping only log a message and leave the
 * object and the output lists unchanged, so a caller sees no triangles rather than a failure.
 * Clearing, comparing and cloning work on the stored string and settings.
 */
#include "scene/geometrytext.h"

#include "kernel/loghelper.h"
#include "scene/geometrytriangles.h"

namespace KELO {

GeometryText::GeometryText(std::uint32_t geometryID) : Geometry(geometryID, GEOMETRY_TEXT) {}

std::vector<Triangle> GeometryText::Triangulate() const
{
    LogHelper("GeometryText::Triangulate not implemented", LOG_WARNING);
    return {};
}

std::vector<TriangleData> GeometryText::TriangulateData() const
{
    LogHelper("GeometryText::TriangulateData not implemented", LOG_WARNING);
    return {};
}

void GeometryText::AddBox(const Vector3&, const Vector3&)
{
    LogHelper("GeometryText::AddBox not implemented", LOG_WARNING);
}

// Null gives true without a log entry; any other geometry, another text included, gives false and
// leaves this text as it was.
bool GeometryText::AddGeometry(const Geometry* other)
{
    if (!other) return true;   // nothing to add is no failure
    LogHelper("GeometryText::AddGeometry not implemented", LOG_WARNING);
    return false;
}

// The list is not looked at, so an empty one gives false too.
bool GeometryText::AddGeometries(const std::vector<const Geometry*>&)
{
    LogHelper("GeometryText::AddGeometries is not implemented", LOG_ERROR);
    return false;
}

// Nothing is logged here, so the return value is the only sign that the matrix was not applied.
bool GeometryText::Transform(const Matrix4&) { return false; }

void GeometryText::Divide(std::vector<CountedPtr<GeometryTriangles>>&) const
{
    LogHelper("GeometryText::Divide not implemented", LOG_WARNING);
}

void GeometryText::DivideToPrimitives(std::vector<CountedPtr<GeometryTriangles>>&) const
{
    LogHelper("GeometryText::DivideToPrimitives not implemented", LOG_WARNING);
}

void GeometryText::FlipNormals() { LogHelper("GeometryText::FlipNormals not implemented", LOG_WARNING); }

void GeometryText::TextureMappingPlanar(const Matrix4&)
{
    LogHelper("GeometryText::TextureMappingPlanar not implemented", LOG_WARNING);
}

void GeometryText::TextureMappingTriplanar(const Matrix4&)
{
    LogHelper("GeometryText::TextureMappingTriplanar not implemented", LOG_WARNING);
}

void GeometryText::TextureMappingSpherical(const Matrix4&)
{
    LogHelper("GeometryText::TextureMappingSpherical not implemented", LOG_WARNING);
}

void GeometryText::Clear()
{
    text.clear();
    // Reset directly, because UpdateBoundingBox does nothing for text and would leave the old
    // bounds.
    boundingBox = BoundingBox();
}

bool GeometryText::Equals(const Geometry* other) const
{
    if (!other || other->type != GEOMETRY_TEXT) return false;
    const auto* textGeometry = dynamic_cast<const GeometryText*>(other);
    // The cast result is tested as well as the type tag, so an object with the tag but of another
    // class is unequal instead of a null dereference.
    return textGeometry && text == textGeometry->text;
}

CountedPtr<Geometry> GeometryText::Clone() const { return CountedPtr<Geometry>(new GeometryText(*this)); }

// Text layout, picking through a box of the bounds and the font dump are not in place yet: until they
// are, the bounds stay as they are, rays miss, and the dump is the common header line.

void GeometryText::UpdateBoundingBox() {}

// The distance is never written, so callers may read it only after a true result.
bool GeometryText::RayIntersect(const Ray&, float*) const { return false; }

bool GeometryText::RayIntersectHit(const Ray&, RayHit*) const { return false; }

wxString GeometryText::ToString() const { return Geometry::ToString(); }

}  // namespace KELO

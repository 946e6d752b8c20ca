/*
 * Default behaviour for geometry kinds that do not support the mesh operations. Most defaults pass
 * their name to one logging helper, which puts the kind's name in front, and then return an empty
 * or false result. The hit test and Transform fail silently.
 */
#include "scene/geometry/geometry.h"

#include "base/loghelper.h"

namespace KELO {

namespace {

const char* KindName(Geometry::GEOMETRY_TYPE type)
{
    switch (type) {
    case Geometry::GEOMETRY_TRIANGLE: return "GeometryTriangles";
    case Geometry::GEOMETRY_TEXT: return "GeometryText";
    }
    // Reached for a type value outside the enumeration, so that a log line still has a name.
    return "Geometry";
}

}  // namespace

void Geometry::NotImplemented(const char* operation) const
{
    LogHelper(wxString(KindName(type)) + "::" + operation + " not implemented", LOG_WARNING);
}

bool Geometry::RayIntersectHit(const Ray&, RayHit*) const { return false; }

std::vector<Triangle> Geometry::Triangulate() const
{
    NotImplemented("Triangulate");
    // An empty result also stands for "not supported", so callers cannot tell it from a mesh
    // without triangles.
    return {};
}

std::vector<TriangleData> Geometry::TriangulateData() const
{
    NotImplemented("TriangulateData");
    return {};
}

void Geometry::AddBox(const Vector3&, const Vector3&) { NotImplemented("AddBox"); }

bool Geometry::AddGeometry(const Geometry* other)
{
    if (!other) return true;   // nothing to add is no failure
    NotImplemented("AddGeometry");
    return false;
}

bool Geometry::AddGeometries(const std::vector<const Geometry*>&)
{
    // Logged directly because NotImplemented gives only a warning. Even an empty list ends here
    // and returns false.
    LogHelper(wxString(KindName(type)) + "::AddGeometries is not implemented", LOG_ERROR);
    return false;
}

bool Geometry::Transform(const Matrix4&) { return false; }

void Geometry::Divide(std::vector<CountedPtr<GeometryTriangles>>&) const { NotImplemented("Divide"); }

void Geometry::DivideToPrimitives(std::vector<CountedPtr<GeometryTriangles>>&) const
{
    NotImplemented("DivideToPrimitives");
}

void Geometry::FlipNormals() { NotImplemented("FlipNormals"); }

void Geometry::TextureMappingPlanar(const Matrix4&) { NotImplemented("TextureMappingPlanar"); }

void Geometry::TextureMappingTriplanar(const Matrix4&) { NotImplemented("TextureMappingTriplanar"); }

void Geometry::TextureMappingSpherical(const Matrix4&) { NotImplemented("TextureMappingSpherical"); }

wxString Geometry::ToString() const
{
    // The casts match the arguments to %lu and %i, whatever types the fields are declared with.
    return wxString::Format("Geometry ID:%lu, type: %i\n", static_cast<unsigned long>(id), static_cast<int>(type));
}

}  // namespace KELO

#include "scene/geometrytriangles.h"

namespace KELO {

// Mesh editing is not in place yet: until it is, these operations leave the mesh (and the output
// lists) untouched, and those with a result report that nothing was done.

void GeometryTriangles::AddBox(const Vector3&, const Vector3&) {}

bool GeometryTriangles::AddGeometry(const Geometry*) { return false; }

bool GeometryTriangles::AddGeometries(const std::vector<const Geometry*>&) { return false; }

bool GeometryTriangles::Transform(const Matrix4&) { return false; }

void GeometryTriangles::Divide(std::vector<CountedPtr<GeometryTriangles>>&) const {}

void GeometryTriangles::DivideToPrimitives(std::vector<CountedPtr<GeometryTriangles>>&) const {}

void GeometryTriangles::FlipNormals() {}

void GeometryTriangles::TextureMappingPlanar(const Matrix4&) {}

void GeometryTriangles::TextureMappingTriplanar(const Matrix4&) {}

void GeometryTriangles::TextureMappingSpherical(const Matrix4&) {}

void GeometryTriangles::AddRectangle() {}

}  // namespace KELO

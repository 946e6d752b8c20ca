#pragma once
// Turns the geometry nodes of a VRML file into mesh arrays: the indexed face, line and point sets and
// the primitives (Box, Sphere, Cone, Cylinder). The results keep every attribute array as long as the
// vertex array, and faces are not triangulated: triangles, quads and larger polygons become TRI_LIST,
// QUADS and POLYGON primitives.

#include "base/math/vector2.h"
#include "base/math/vector3.h"
#include "base/math/vector4.h"
#include "scene/geometry/geometrytriangles.h"

#include <cstdint>
#include <vector>

namespace KELO {

struct VrmlMesh {
    std::vector<Vector3> vertices;
    std::vector<Vector3> normals;     // empty or one per vertex
    std::vector<Vector2> texCoords;   // empty or one per vertex
    std::vector<std::uint32_t> indices;
    std::vector<GeometryTriangles::Primitive> primitives;
};

struct VrmlFaceSet {
    std::vector<Vector3> coords;
    std::vector<std::int64_t> coordIndex;   // faces end at -1 (any negative value)
    std::vector<Vector3> normals;
    std::vector<std::int64_t> normalIndex;
    bool normalPerVertex = true;
    std::vector<Vector2> texCoords;
    std::vector<std::int64_t> texCoordIndex;
    // False: one texture coordinate per face, named by texCoordIndex or else by the face's number
    // (colours of the visualization toolkits given per face).
    bool texCoordPerVertex = true;
    bool ccw = true;
};

// Faces with an index beyond their arrays are dropped whole (counted in `rejected`), as are faces of
// fewer than three corners. Without normals from the file the faces' own normals are averaged at the
// shared vertices.
// The set's arrays are taken over.
VrmlMesh BuildFaceSet(VrmlFaceSet&& set, std::size_t& rejected);

// One LINE_STRIP per polyline of at least two points; a polyline with a bad index is dropped whole.
VrmlMesh BuildLineSet(const std::vector<Vector3>& coords, const std::vector<std::int64_t>& coordIndex,
                      std::size_t& rejected);

// One POINTS primitive over the points.
VrmlMesh BuildPointSet(const std::vector<Vector3>& coords);

VrmlMesh BuildBox(const Vector3& size);
VrmlMesh BuildSphere(float radius);
VrmlMesh BuildCylinder(float radius, float height, bool side, bool top, bool bottom);
VrmlMesh BuildCone(float bottomRadius, float height, bool side, bool bottom);

struct VrmlElevationGrid {
    std::int64_t xDimension = 0, zDimension = 0;
    float xSpacing = 1, zSpacing = 1;
    std::vector<float> height;   // xDimension * zDimension values, row by row along x
    bool ccw = true;
};
// A grid of quads over the heights, facing up (ccw). False when the height list is shorter than the
// grid (the mesh stays empty).
bool BuildElevationGrid(const VrmlElevationGrid& grid, VrmlMesh& mesh);

struct VrmlExtrusion {
    std::vector<Vector2> crossSection{{1, 1}, {1, -1}, {-1, -1}, {-1, 1}, {1, 1}};
    std::vector<Vector3> spine{{0, 0, 0}, {0, 1, 0}};
    std::vector<Vector2> scale{{1, 1}};
    std::vector<Vector4> orientation{{0, 0, 1, 0}};   // axis and angle per spine point, or one for all
    bool beginCap = true, endCap = true, ccw = true;
};
// The cross-section swept along the spine: at each spine point it lies in the plane across the spine
// (its x and z along that point's X and Z axes), scaled and turned by that point's scale and
// orientation. Side faces are flat-shaded quads; the caps are polygons.
VrmlMesh BuildExtrusion(const VrmlExtrusion& extrusion);

// A Shape's texture transform: each coordinate is moved by translation, then turned by rotation
// (radians) and scaled about center.
struct VrmlTextureTransform {
    Vector2 translation{0, 0};
    float rotation = 0;
    Vector2 scale{1, 1};
    Vector2 center{0, 0};
};
void ApplyTextureTransform(const VrmlTextureTransform& transform, std::vector<Vector2>& texCoords);

// Area-weighted face normals summed at the vertices and normalised.
void ComputeVertexNormals(VrmlMesh& mesh);

}  // namespace KELO

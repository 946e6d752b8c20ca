#pragma once
// One triangle of a mesh as the renderers take it: corners, corner normals and texture coordinates, and
// the two edges that meet at the second corner.

#include "base/math/vector2.h"
#include "base/math/vector3.h"

namespace KELO {

struct TriangleData {
    Vector3 corners[3];        // A, B, C
    bool hasNormals = false;   // the corner normals are to be used
    Vector3 normals[3];        // zero where the mesh has none
    Vector2 texCoords[3];      // zero where the mesh has none
    Vector3 edge1;             // A - B
    Vector3 edge2;             // C - B

    bool operator==(const TriangleData&) const = default;
};

}  // namespace KELO

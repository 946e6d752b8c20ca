#pragma once
// The memory a scene's meshes hold: the capacities of their arrays, not their sizes, so that spare room
// an importer leaves behind counts. Unlike the resident set it is the same on every run.

#include "scene/geometry/geometrytriangles.h"
#include "scene/scene.h"

#include <cstddef>
#include <cstdint>

namespace KELO::Bench {

inline std::size_t HeldBytes(const GeometryTriangles& g)
{
    return g.nurbs.capacity() * sizeof(NurbsRecord) + g.vertices.capacity() * sizeof(Vector3) +
           g.indices.capacity() * sizeof(std::uint32_t) + g.normals.capacity() * sizeof(Vector3) +
           g.texCoords.capacity() * sizeof(Vector2) + g.primitives.capacity() * sizeof(GeometryTriangles::Primitive);
}

// Every mesh of the scene; other kinds of geometry (text) hold no arrays worth counting.
inline std::size_t SceneGeometryBytes(const Scene& scene)
{
    std::size_t bytes = 0;
    for (std::uint32_t id = 0; id < scene.GetNextGeometryID(); ++id) {
        const CountedPtr<Geometry> geometry = scene.GetGeometry(id);
        if (geometry && geometry->type == Geometry::GEOMETRY_TRIANGLE)
            bytes += HeldBytes(static_cast<const GeometryTriangles&>(*geometry));
    }
    return bytes;
}

}  // namespace KELO::Bench

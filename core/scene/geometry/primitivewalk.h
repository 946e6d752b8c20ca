#pragma once
// The one walk from a mesh's primitive list to triangles. Triangulation, index export, picking and
// the renderers' records all go through it, so a triangle has the same number in each.

#include "scene/geometry/geometrytriangles.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace KELO {

struct WalkTriangle {
    std::uint32_t corner[3];   // vertex numbers, in winding order
    std::size_t primitive;     // position of the triangle's primitive in the mesh's list
    std::size_t number;        // triangle number in walk order, from 0
    GeometryTriangles::PRIMITIVE_TYPE type;
    // The vertex number that decides whether a list's or a quad's triangle takes its normals and texture
    // coordinates: the largest of its three corners, or of all four corners of its quad.
    std::uint32_t largest;
};

// Calls visit(const WalkTriangle&) for each triangle of mesh, primitive by primitive, and after each
// primitive asks stop() whether to end the walk. A triangle with a corner the mesh has no vertex for is
// passed over and takes no number, so nothing downstream reads past the vertex array even when the mesh
// skipped validation.
template <class Visit, class Stop>
void WalkTriangles(const GeometryTriangles& mesh, Visit&& visit, Stop&& stop)
{
    const std::vector<std::uint32_t>& idx = mesh.indices;
    const std::size_t vertexCount = mesh.vertices.size();
    std::size_t number = 0;
    auto emit = [&](std::size_t k, GeometryTriangles::PRIMITIVE_TYPE type, std::uint32_t a, std::uint32_t b,
                    std::uint32_t c, std::uint32_t largest) {
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount) return;
        visit(WalkTriangle{{a, b, c}, k, number++, type, largest});
    };

    for (std::size_t k = 0; k < mesh.primitives.size(); ++k) {
        const std::size_t s = mesh.primitives[k].start;
        const std::size_t e = mesh.PrimitiveEnd(k);
        const GeometryTriangles::PRIMITIVE_TYPE type = mesh.primitives[k].type;
        if (s < e) {
            switch (type) {
            case GeometryTriangles::TRI_LIST:
                for (std::size_t i = s; i + 2 < e; i += 3)
                    emit(k, type, idx[i], idx[i + 1], idx[i + 2], std::max({idx[i], idx[i + 1], idx[i + 2]}));
                break;
            case GeometryTriangles::TRI_FAN:
            case GeometryTriangles::POLYGON:
                if (e - s >= 3) {
                    const std::uint32_t a = idx[s];
                    std::uint32_t b = idx[s + 1];
                    for (std::size_t i = s + 2; i < e; ++i) {
                        emit(k, type, a, b, idx[i], std::max({a, b, idx[i]}));
                        b = idx[i];
                    }
                }
                break;
            case GeometryTriangles::TRI_STRIP:
                if (e - s >= 3) {
                    std::uint32_t a = idx[s];
                    std::uint32_t b = idx[s + 1];
                    for (std::size_t i = s + 2; i < e; ++i) {
                        const std::uint32_t c = idx[i];
                        // Every second triangle of a strip is wound the other way round; turning it back keeps
                        // all of them facing the same side.
                        if ((i - s - 2) % 2 == 0)
                            emit(k, type, a, b, c, std::max({a, b, c}));
                        else
                            emit(k, type, a, c, b, std::max({a, b, c}));
                        a = b;
                        b = c;
                    }
                }
                break;
            case GeometryTriangles::QUADS:
                for (std::size_t i = s; i + 3 < e; i += 4) {
                    const std::uint32_t largest = std::max({idx[i], idx[i + 1], idx[i + 2], idx[i + 3]});
                    emit(k, type, idx[i], idx[i + 1], idx[i + 2], largest);
                    emit(k, type, idx[i], idx[i + 2], idx[i + 3], largest);
                }
                break;
            default:   // lines, points and unknown types have no triangles
                break;
            }
        }
        if (stop()) return;
    }
}

template <class Visit>
void WalkTriangles(const GeometryTriangles& mesh, Visit&& visit)
{
    WalkTriangles(mesh, std::forward<Visit>(visit), [] { return false; });
}

}  // namespace KELO

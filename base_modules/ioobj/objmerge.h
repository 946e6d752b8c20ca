#pragma once
// Restores the vertex sharing that an OBJ import gives up: vertices equal in position and, where they
// belong to the vertices, in normal and texture coordinate become one; every index names the merged
// vertex, and vertices that no index names any more are removed.
//
// The merge is exact: only floating-point values that compare equal merge (so 0 and -0 do), and a
// vertex with a coordinate that is not a number merges with nothing. Normals and texture coordinates
// belong to the vertices when their array is exactly as long as the vertex array.
//
// Of several equal vertices the one with the lowest number represents them. Vertices that are not
// removed keep their numbers, and each hole left by a removed vertex is filled from the top of the
// array, so the result does not depend on how the work was split.

#include "base/math/vector2.h"
#include "base/math/vector3.h"
#include "scene/geometry/geometrytriangles.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace KELO {

// The arrays of one triangle geometry that the merge reads and changes; primitives are not touched, and
// the index array keeps its length and order.
struct MergeArrays {
    std::vector<Vector3>& vertices;
    std::vector<Vector3>& normals;
    std::vector<Vector2>& texCoords;
    std::vector<std::uint32_t>& indices;
};

class ObjMerge {
public:
    // Runs task(0) ... task(taskCount - 1), in any order and on any threads, and returns when all have
    // returned. The tasks of one call touch disjoint data. Running them one after the other on the
    // calling thread is always correct.
    using ParallelFor = std::function<void(std::size_t taskCount, const std::function<void(std::size_t)>& task)>;

    // Merges the geometry in place and returns the number of vertices removed. Without parallelFor all
    // work runs on the calling thread. Index values that name no vertex are left as they are and keep
    // no vertex. An array of normals or texture coordinates that does not belong to the vertices is left
    // alone, unless the merge would make it exactly as long as the vertex array: it is then emptied, as
    // it would otherwise pass for per-vertex data of the wrong vertices.
    static std::uint64_t OptimizeGeometry(const MergeArrays& geometry, const ParallelFor& parallelFor = {});

    // The same merge, with the same result, for corners read as shared vertices: the geometry's arrays
    // hold one vertex per distinct corner of the file (first-use order), corners[c] names the shared
    // vertex of corner c, and the indices count corners, as the corner copies would. Corners that share
    // a vertex are equal already, so only the shared vertices are compared. parts, when not empty, holds
    // per shared vertex whether it has a texture coordinate (1) and a normal (2): the corners of the
    // geometry differ in that, and their normals and texture coordinates are then kept per shared vertex
    // (zero where there is none). Both lists are emptied, their memory given back. Without corners the
    // geometry holds corner copies, and this is OptimizeGeometry.
    // With facts, the pass that writes the indices also finds the largest index and the bounds of the
    // mesh (GeometryTriangles::IndexFacts) when it can; facts stays empty where it cannot. firstCorners,
    // when given as the reader hands it (ObjGeometry::firstCorners: one entry per shared vertex, corners
    // in the order of first use, every index k being k), spares finding them; it is emptied too.
    static std::uint64_t MergeShared(const MergeArrays& geometry, std::vector<std::uint32_t>& corners,
                                     std::vector<std::uint8_t>& parts, const ParallelFor& parallelFor = {},
                                     std::optional<GeometryTriangles::IndexFacts>* facts = nullptr,
                                     std::vector<std::uint32_t>* firstCorners = nullptr);

    // Corners that name positions only, as read: corner `corner + k` names position from[k] - 1.
    struct PositionRun {
        const std::int32_t* from;
        std::size_t count;
        std::size_t corner;
    };
    // The same merge, with the same result, for a geometry whose vertices are found by their positions
    // alone: its cornerCount corners, in the runs (in corner order, every position number valid), name
    // positions only, none of which is not a number, and firstUse holds the first corner that names each
    // position (NO_CORNER for one that none names). Equal positions are joined here, position by
    // position, and the corners mapped through one number per position: the vertices and indices come out
    // as numbering the corners as shared vertices and MergeShared give them, and so do the facts (the
    // reader's indices there count corners: index k names corner k). Returns the vertices removed.
    // vertices and indices may come sized already (a vertex per position, an index per corner), which
    // spares sizing them here; the search works in their room first, so such vertices must be all zeros,
    // as a resize leaves them.
    static constexpr std::uint32_t NO_CORNER = 0xffffffffu;
    static std::uint64_t MergePositions(std::span<const Vector3> positions, std::span<const PositionRun> runs,
                                        std::size_t cornerCount, const std::uint32_t* firstUse, std::vector<Vector3>& vertices,
                                        std::vector<std::uint32_t>& indices, const ParallelFor& parallelFor,
                                        std::optional<GeometryTriangles::IndexFacts>* facts = nullptr);

    // Turns shared vertices back into corner copies: every corner its own vertex, with its texture
    // coordinate and normal where it has them. The indices stay as they are. Without corners there is
    // nothing to expand.
    static void ExpandCorners(const MergeArrays& geometry, std::vector<std::uint32_t>& corners,
                              std::vector<std::uint8_t>& parts);

    // Whether vertex a sorts before vertex b: positions x, y, z, then the normals and then u, v where they
    // belong to the vertices. Values that are not numbers sort after all numbers and equal to each
    // other, so this is a strict weak ordering whatever the coordinates.
    static bool VertexOrder(const MergeArrays& geometry, std::uint64_t a, std::uint64_t b);
};

}  // namespace KELO

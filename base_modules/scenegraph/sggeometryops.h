#pragma once
// The scene graph window's geometry operations, headless: they share, split, flip, refine and
// re-express the meshes of a scene's nodes and push node transforms down into children and vertices.
// The window calls them on the GUI thread with its scene; they call the scene directly, and the scene's
// notifications tell the renderers and the tree what changed.
//
// A stored geometry is never edited: each operation clones it (the clone keeps the ID), changes the
// clone and stores it with Scene::AddGeometry, which replaces it for every node that uses it. A missing
// node or geometry, or one of the wrong kind, is passed over.

#include "scene/geometry/geometrytriangles.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KELO {

class Scene;

namespace SceneGraphGeometry {

// Gives each listed geometry node whose geometry other nodes share a copy of its own; returns how many
// nodes got one.
std::size_t Dereference(Scene& scene, const std::vector<std::uint32_t>& nodeIDs);

// Flip the normals (any geometry kind; a text logs that it cannot) or the winding (triangle meshes) of
// the geometries the listed geometry nodes use. Each geometry is flipped once, however many listed nodes
// use it and however often a node is listed. Return the number of geometries stored back.
std::size_t FlipNormals(Scene& scene, const std::vector<std::uint32_t>& nodeIDs);
std::size_t FlipCwCcw(Scene& scene, const std::vector<std::uint32_t>& nodeIDs);

enum class DivideMode { BY_DISCONTINUITY, TO_PRIMITIVES };

// Splits a geometry node's triangle mesh into parts, each shown by a new geometry node "<name>_<j>"
// under the node's parent with the node's local matrix and material; the node's own children move to
// its parent (their matrices taking the node's, so they stay where they are in the world), then the
// node goes, and its geometry with it when no other node uses that. Returns the number of parts; 0 when
// nothing was divided ("Divide is not possible" when the mesh is all one part).
std::size_t Divide(Scene& scene, std::uint32_t nodeID, DivideMode mode);

// Limits of a planar subdivision. A pass visits every triangle in list order, those it appends
// included, and splits the longest edge of each whose longest edge is not below maxEdge at its midpoint.
struct SubdivideLimits {
    float maxEdge = 5000;
    // Passes are repeated until one splits nothing, at most this many times.
    std::size_t maxPasses = 32;
    // The most triangles the result may hold; 0: eight times the input's, and at least 2^20. A mesh
    // that would need more is left as it was.
    std::size_t maxTriangles = 0;
};

enum class SubdivideOutcome {
    UNCHANGED,    // no triangle needed a split
    SUBDIVIDED,   // the mesh holds the refined triangles
    REFUSED,      // the triangle budget ran out; the mesh is as it was
};

struct SubdivideResult {
    SubdivideOutcome outcome = SubdivideOutcome::UNCHANGED;
    std::size_t passes = 0;
    std::size_t triangles = 0;        // triangles of the result (of the input when not subdivided)
    std::size_t nonFinite = 0;        // triangles left unsplit because a corner is not finite
    bool complete = true;             // false: the pass limit came first, longer edges remain
};

// Refines the mesh in place. Its triangles (fans, strips, polygons and quads split up) become one
// triangle list at the start of the index list; lines, points and primitives of other types follow
// unchanged. A new vertex gets a normal (the normalised sum of its edge's ends') and texture
// coordinates (their midpoint) only when every vertex has one, so the arrays stay in step.
SubdivideResult SubdivideTriangles(GeometryTriangles& mesh, const SubdivideLimits& limits);

// The selection list's geometries, each once, refined with the default limits; returns how many were
// replaced. Warnings name the node when a mesh is refused or left with unsplit triangles.
std::size_t SubdividePlanar(Scene& scene, const std::vector<std::uint32_t>& nodeIDs);

// Re-expresses the mesh in the frame of its vertices' principal axes: on success sets frame to the
// matrix that maps the old vertices onto the new ones and returns true; false, leaving the mesh as it
// was, when that gives no smaller box (or the mesh has no vertices, or a non-finite one).
bool MinimizeMeshAABB(GeometryTriangles& mesh, Matrix4& frame);

// MinimizeMeshAABB on the node's geometry; every node that uses the geometry takes the inverse frame
// into its local matrix, so nothing moves in the world. True when the geometry was replaced.
bool MinimizeAABB(Scene& scene, std::uint32_t nodeID);

// Logs the text dump of the node's geometry.
void GeometryToLog(Scene& scene, std::uint32_t nodeID);

// Makes the node's geometry its own, if other nodes share it.
void MakeGeometryUnique(Scene& scene, std::uint32_t nodeID);

// Moves a geometry node's local matrix into its (first made private) vertices; its children take the
// matrix into theirs, so they stay where they are. False, changing nothing, when the node has no
// geometry or the geometry cannot be transformed (a text).
bool BakeLocalMatrix(Scene& scene, std::uint32_t nodeID);

// Pushes the node's local matrix down: a geometry node bakes it; any other node gives it to its
// children and takes the identity. With recursive the walk goes on through the whole subtree, baking
// every geometry node; light nodes keep their combined matrix and are not entered, and a geometry node
// that cannot be baked keeps its own. No node moves in the world.
void FlushMatrix(Scene& scene, std::uint32_t nodeID, bool recursive);

}  // namespace SceneGraphGeometry
}  // namespace KELO

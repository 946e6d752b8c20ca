#pragma once
// Writes the subtree of a node as a DOF file: every material that a geometry node of the subtree uses,
// once, then one geometry record per triangle-geometry node (breadth-first, the node included), with
// its positions in world coordinates, its texture coordinates as stored and its normals turned by the
// inverse transpose of the world matrix and made unit length again. The hierarchy, node names and all
// other node kinds are not written.
//
// A material's texture is written as its file name alone: readers look for it in the DOF file's folder.
// Indices are 16 bits wide, so a geometry of more than 65,535 vertices is written as several records of
// at most that many, its triangles in order, each record with the vertices its triangles use (a vertex
// that triangles of two records share is in both); the node is named in the log. A node without
// material, or whose material the scene does not hold, is written without one.

#include <cstdint>

class wxOutputStream;

namespace KELO {

class Scene;

class DOFWriter {
public:
    // Both outlive the writer; nothing is written before Write. The stream must be able to seek: the
    // chunk lengths are filled in once the chunks are written.
    DOFWriter(wxOutputStream& stream, const Scene& scene) : stream(stream), scene(scene) {}

    // False, logged, when the stream fails, cannot seek, or the file would pass the 4 GiB its length
    // words can count.
    bool Write(std::uint32_t nodeID);

private:
    class Output;
    wxOutputStream& stream;
    const Scene& scene;
};

}  // namespace KELO

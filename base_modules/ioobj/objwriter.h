#pragma once
// Writes the triangles of a scene subtree as Wavefront OBJ text: an object line with the scene's name,
// then one group per triangle-geometry node (breadth-first, the node included), named after the node,
// with its positions in world coordinates, its texture coordinates and normals where every vertex has
// one, and its faces as triangles. Materials, the hierarchy, lines and points are not written.
//
// Lines end in "\r\n"; names are written as ISO 8859-1 bytes, as the reader decodes them, with line
// breaks turned into blanks.

#include <cstdint>

class wxOutputStream;

namespace KELO {

class Scene;

class OBJWriter {
public:
    // Both outlive the writer; nothing is written before Write.
    OBJWriter(wxOutputStream& stream, const Scene& scene) : stream(stream), scene(scene) {}

    // False, logged, when the subtree has more positions, texture coordinates or normals than a 32-bit
    // index can number; the file then ends before the group that would overflow.
    bool Write(std::uint32_t nodeID);

private:
    wxOutputStream& stream;
    const Scene& scene;
};

}  // namespace KELO

#pragma once
// Writes the triangles of a scene subtree as one STL solid, binary or ASCII.
//
// Every triangle of the triangle geometries under the node (the node included, breadth-first) is a
// facet in world coordinates; a geometry that two nodes share is written once for each. Materials,
// texture coordinates, the geometry's own normals and the hierarchy are not written: each facet's normal
// is the unit normal of its corners, (P1 - P0) x (P2 - P0), and (1, 0, 0) for a facet without area.

#include <wx/string.h>

#include <cstdint>

class wxOutputStream;

namespace KELO {

class Scene;

class STLWriter {
public:
    // Both outlive the writer; nothing is written before Write.
    STLWriter(wxOutputStream& stream, const Scene& scene) : stream(stream), scene(scene) {}

    // Binary: an 80-byte header holding the scene's name (ISO 8859-1, cut after 80 bytes, zero-filled),
    // the little-endian u32 facet count, then 50 bytes per facet. ASCII: "solid <name>", the facets,
    // "endsolid <name>", lines ending in a line feed.
    void Write(std::uint32_t nodeID, bool binary);

    static constexpr std::size_t HEADER_BYTES = 84;
    static constexpr std::size_t FACET_BYTES = 50;

private:
    struct Facets;
    void WriteBinary(const Facets& facets);
    void WriteASCII(const Facets& facets);

    wxOutputStream& stream;
    const Scene& scene;
};

}  // namespace KELO

/*
 * Turns the triangle meshes below a scene node into STL output. Write first collects the meshes
 * and their world matrices in a Facets object, then hands it to the binary or the ASCII writer.
 * Both pull their facets through ForEach, which transforms the corners and computes the normal, so
 * the two formats differ in layout and not in content. The binary path also walks the triangles
 * once beforehand, because the facet count stands in front of the facets.
 */
#include "iostl/stlwriter.h"

#include "base/math/matrix4.h"
#include "base/text/streamwriter.h"
#include "scene/nodes/geometrynode.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/geometry/primitivewalk.h"
#include "scene/scene.h"

#include <wx/stream.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace KELO {

namespace {

// The matrix is column-major with its translation in elements 12 to 14: the point (0, 0, 0) lands
// on (m[12], m[13], m[14]). The bottom row is not read, so the matrix is taken as affine and there
// is no division by w.
Vector3 ToWorld(const Matrix4& m, const Vector3& p)
{
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

Vector3 FacetNormal(const Vector3& p0, const Vector3& p1, const Vector3& p2)
{
    const Vector3 n = Cross(p1 - p0, p2 - p0);
    const Vector3 unit = n * (1.0f / Length(n));
    // Corners without area give n = 0, and 0 times the infinite 1 / 0 is NaN, which this test
    // replaces. It relies on IEEE arithmetic: a build that assumes there are no NaNs would break
    // it.
    if (std::isnan(unit.x) || std::isnan(unit.y) || std::isnan(unit.z)) return {1, 0, 0};
    return unit;
}

void StoreFloatLE(char* at, float value)
{
    std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap32(bits);
    // Copied as bytes because the target can be unaligned: the second facet of a block starts at
    // byte 50, which is no multiple of 4.
    std::memcpy(at, &bits, sizeof bits);
}

void StoreVector3LE(char* at, const Vector3& v)
{
    StoreFloatLE(at, v.x);
    StoreFloatLE(at + 4, v.y);
    StoreFloatLE(at + 8, v.z);
}

// A name on one line: a line break in it would end the statement and start another.
std::string OneLine(const wxString& text)
{
    std::string bytes = Latin1Bytes(text);
    std::replace_if(bytes.begin(), bytes.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return bytes;
}

}  // namespace

// The triangle geometries of the subtree with their nodes' world matrices, held while they are written.
struct STLWriter::Facets {
    struct Part {
        CountedPtr<Geometry> geometry;
        // Points into the object that geometry holds, so the counted pointer has to stay beside it
        // for as long as the mesh is read.
        const GeometryTriangles* mesh;
        Matrix4 world;
    };
    std::vector<Part> parts;

    Facets(const Scene& scene, std::uint32_t nodeID)
    {
        std::vector<CountedPtr<SceneNode>> nodes;
        scene.GetSubtreeNodes(nodes, nodeID, true);
        for (const CountedPtr<SceneNode>& node : nodes) {
            if (node->type != SceneNode::GEOMETRY) continue;
            CountedPtr<Geometry> geometry = scene.GetGeometry(static_cast<const GeometryNode&>(*node).geometryID.load());
            if (!geometry || geometry->type != Geometry::GEOMETRY_TRIANGLE) continue;
            const auto* mesh = dynamic_cast<const GeometryTriangles*>(geometry.Get());
            if (!mesh) continue;
            parts.push_back({geometry, mesh, scene.GetNodeWorldMatrix(node->id.load())});
        }
    }

    // Counts with the same WalkTriangles that ForEach uses, so both agree on what makes a
    // triangle.
    std::uint64_t Count() const
    {
        std::uint64_t count = 0;
        for (const Part& part : parts) WalkTriangles(*part.mesh, [&count](const WalkTriangle&) { ++count; });
        return count;
    }

    // visit(p0, p1, p2, normal) for each facet in world coordinates, until it returns false.
    template <class Visit>
    void ForEach(Visit&& visit) const
    {
        bool going = true;
        for (const Part& part : parts) {
            const std::vector<Vector3>& v = part.mesh->vertices;
            WalkTriangles(
                *part.mesh,
                [&](const WalkTriangle& t) {
                    // A refused visit has to be the last one, so a triangle that still arrives
                    // after it is dropped here. The second callback lets the walk itself stop, and
                    // the check behind it skips the remaining parts.
                    if (!going) return;
                    const Vector3 p0 = ToWorld(part.world, v[t.corner[0]]);
                    const Vector3 p1 = ToWorld(part.world, v[t.corner[1]]);
                    const Vector3 p2 = ToWorld(part.world, v[t.corner[2]]);
                    going = visit(p0, p1, p2, FacetNormal(p0, p1, p2));
                },
                [&going] { return !going; });
            if (!going) return;
        }
    }
};

void STLWriter::Write(std::uint32_t nodeID, bool binary)
{
    const Facets facets(scene, nodeID);
    if (binary)
        WriteBinary(facets);
    else
        WriteASCII(facets);
}

void STLWriter::WriteBinary(const Facets& facets)
{
    // Zeroed first, so a short name is followed by zeros. The count goes into bytes 80 to 83.
    char header[HEADER_BYTES] = {};
    const std::string name = Latin1Bytes(scene.GetName());
    std::memcpy(header, name.data(), std::min<std::size_t>(name.size(), 80));
    // The count word holds 32 bits: a larger subtree is cut there, so the count and the facets agree.
    const std::uint64_t count = std::min<std::uint64_t>(facets.Count(), std::numeric_limits<std::uint32_t>::max());
    std::uint32_t countBits = static_cast<std::uint32_t>(count);
    if constexpr (std::endian::native == std::endian::big) countBits = __builtin_bswap32(countBits);
    std::memcpy(header + 80, &countBits, 4);
    stream.Write(header, sizeof header);

    // Facets go out in blocks: one stream call per block, not per facet.
    constexpr std::size_t BLOCK_FACETS = 4096;
    // One buffer of 4096 x 50 = 204800 bytes serves the whole export. Of 5000 facets, 4096 go out
    // as a full block and the other 904 as the 45200 bytes written after the walk.
    std::vector<char> block(BLOCK_FACETS * FACET_BYTES, 0);
    std::size_t inBlock = 0;
    std::uint64_t written = 0;
    facets.ForEach([&](const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& normal) {
        // Ends the walk at the number already written in the header, also where that number was
        // capped.
        if (written == count) return false;
        char* facet = block.data() + inBlock * FACET_BYTES;
        StoreVector3LE(facet, normal);
        StoreVector3LE(facet + 12, p0);
        StoreVector3LE(facet + 24, p1);
        StoreVector3LE(facet + 36, p2);
        facet[48] = facet[49] = 0;   // the attribute word
        ++written;
        if (++inBlock == BLOCK_FACETS) {
            stream.Write(block.data(), block.size());
            inBlock = 0;
        }
        return true;
    });
    if (inBlock) stream.Write(block.data(), inBlock * FACET_BYTES);
}

void STLWriter::WriteASCII(const Facets& facets)
{
    // Made once and used for the first and the last line, so the two names match.
    const std::string name = OneLine(scene.GetName());
    StreamWriter out(stream);
    out.WriteString("solid ").WriteString(name.c_str()).WriteString("\n");
    const auto writeVector = [&out](const Vector3& v) {
        out.WriteFloat(v.x).WriteString(" ").WriteFloat(v.y).WriteString(" ").WriteFloat(v.z);
    };
    facets.ForEach([&](const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& normal) {
        out.WriteString("   facet normal ");
        writeVector(normal);
        out.WriteString("\n      outer loop\n         vertex ");
        writeVector(p0);
        out.WriteString("\n         vertex ");
        writeVector(p1);
        out.WriteString("\n         vertex ");
        writeVector(p2);
        out.WriteString("\n      endloop\n   endfacet\n");
        // This format has no count field, so the walk runs to its end.
        return true;
    });
    out.WriteString("endsolid ").WriteString(name.c_str()).WriteString("\n");
}

}  // namespace KELO

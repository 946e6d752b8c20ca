/*
 * Flattens a scene subtree into text in one pass over its nodes, skipping those without triangle
 * geometry. Each mesh is written as positions, texture coordinates, normals and then faces, whose
 * mesh-local indices become file-wide numbers by adding three running bases. The bases move on
 * only after a group's faces are written, so the order of steps in the loop matters.
 */
#include "ioobj/objwriter.h"

#include "base/loghelper.h"
#include "base/math/matrix4.h"
#include "base/text/streamwriter.h"
#include "scene/nodes/geometrynode.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/scene.h"

#include <wx/stream.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace KELO {

namespace {

// A line break inside a name would end its "o" or "g" statement and leave the rest as a line of
// its own. Each character is replaced singly, so "a\r\nb" becomes "a", two blanks, "b".
std::string OneLine(const wxString& text)
{
    std::string bytes = Latin1Bytes(text);
    std::replace_if(bytes.begin(), bytes.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return bytes;
}

// Numbers run on over the whole file; each must fit the decimal integers the faces are written with.
constexpr std::uint64_t MAX_NUMBER = std::numeric_limits<std::int32_t>::max();

}  // namespace

bool OBJWriter::Write(std::uint32_t nodeID)
{
    StreamWriter out(stream);
    out.WriteString("o ").WriteString(OneLine(scene.GetName()).c_str()).WriteString("\r\n");

    std::vector<CountedPtr<SceneNode>> nodes;
    scene.GetSubtreeNodes(nodes, nodeID, true);
    // The numbers of the next group's first position, texture coordinate and normal.
    std::uint64_t positionBase = 1, texCoordBase = 1, normalBase = 1;
    std::vector<std::uint32_t> triangles;
    for (const CountedPtr<SceneNode>& node : nodes) {
        if (node->type != SceneNode::GEOMETRY) continue;
        const CountedPtr<Geometry> geometry = scene.GetGeometry(static_cast<const GeometryNode&>(*node).geometryID.load());
        if (!geometry || geometry->type != Geometry::GEOMETRY_TRIANGLE) continue;
        const auto* mesh = dynamic_cast<const GeometryTriangles*>(geometry.Get());
        if (!mesh) continue;

        const std::size_t n = mesh->vertices.size();
        // An array of any other length counts as absent, so one index k can serve position,
        // texture coordinate and normal alike.
        const bool texCoords = mesh->texCoords.size() == n;
        const bool normals = mesh->normals.size() == n;
        // The group's last number is base + n - 1, summed in 64 bits and tested before its first
        // line is written. The casts to 32 bits below rely on this.
        if (positionBase + n - 1 > MAX_NUMBER || texCoordBase + n - 1 > MAX_NUMBER || normalBase + n - 1 > MAX_NUMBER) {
            LogHelper("<OBJWriter>Too many vertices for one OBJ file", LOG_ERROR);
            return false;
        }
        triangles.clear();
        mesh->GetTriangleIndices(triangles, false);
        const Matrix4 m = scene.GetNodeWorldMatrix(node->id.load());
        wxString name;
        {
            // The name is copied under the node's lock, which is released before any output.
            ReadLockGuard lock(*node);
            name = node->name;
        }

        out.WriteString("g ").WriteString(OneLine(name).c_str()).WriteString("\r\n");
        for (const Vector3& p : mesh->vertices) {
            // The translation is in m[12] to m[14]; normals leave it out.
            out.WriteString("v ").WriteFloat(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12]);
            out.WriteString(" ").WriteFloat(m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13]);
            out.WriteString(" ").WriteFloat(m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]).WriteString("\r\n");
        }
        if (texCoords)
            for (const Vector2& t : mesh->texCoords)
                out.WriteString("vt ").WriteFloat(t.u).WriteString(" ").WriteFloat(t.v).WriteString("\r\n");
        // Normals turn with the matrix's 3 x 3 part and keep their length.
        if (normals)
            for (const Vector3& v : mesh->normals) {
                out.WriteString("vn ").WriteFloat(m[0] * v.x + m[4] * v.y + m[8] * v.z);
                out.WriteString(" ").WriteFloat(m[1] * v.x + m[5] * v.y + m[9] * v.z);
                out.WriteString(" ").WriteFloat(m[2] * v.x + m[6] * v.y + m[10] * v.z).WriteString("\r\n");
            }
        for (std::size_t i = 0; i + 2 < triangles.size(); i += 3) {
            out.WriteString("f");
            for (std::size_t c = i; c < i + 3; ++c) {
                const std::uint64_t k = triangles[c];
                out.WriteString(" ").WriteInt(static_cast<std::int32_t>(k + positionBase));
                if (texCoords) out.WriteString("/").WriteInt(static_cast<std::int32_t>(k + texCoordBase));
                if (normals) {
                    // The double slash keeps the texture coordinate's place empty, as in "5//5".
                    out.WriteString(texCoords ? "/" : "//").WriteInt(static_cast<std::int32_t>(k + normalBase));
                }
            }
            out.WriteString("\r\n");
        }
        // The bases drift apart when a mesh lacks an array: after a first mesh of 4 vertices with
        // normals only, corner k = 2 of a full second mesh is written "7/3/7".
        positionBase += n;
        if (texCoords) texCoordBase += n;
        if (normals) normalBase += n;
    }
    return true;
}

}  // namespace KELO

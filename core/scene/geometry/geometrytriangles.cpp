/*
 * Basic upkeep of an indexed mesh: emptying, comparing, copying and describing it, reversing its
 * winding and checking that its arrays agree. Index values point into the vertex array, and
 * primitives cut the index list into runs by their start alone, so the code that walks a primitive
 * gets its far end from PrimitiveEnd, which never passes the end of the list. Validate is the gate
 * for a mesh whose arrays were filled directly: it changes nothing, and reports the first fault it
 * meets as text.
 */
#include "scene/geometry/geometrytriangles.h"

#include "base/loghelper.h"

#include <algorithm>
#include <utility>

namespace KELO {

namespace {

// Takes a plain integer because a primitive may carry a value outside the enum. Such a value gives
// nullptr, which ToString turns into its own wording.
const char* PrimitiveTypeName(std::int32_t type)
{
    switch (type) {
    case GeometryTriangles::TRI_LIST: return "TRI_LIST";
    case GeometryTriangles::TRI_FAN: return "TRI_FAN";
    case GeometryTriangles::TRI_STRIP: return "TRI_STRIP";
    case GeometryTriangles::POLYGON: return "POLYGON";
    case GeometryTriangles::LINES: return "LINES";
    case GeometryTriangles::LINE_STRIP: return "LINE_STRIP";
    case GeometryTriangles::POINTS: return "POINTS";
    case GeometryTriangles::QUADS: return "QUADS";
    default: return nullptr;
    }
}

// The cast matches the argument to %lu: std::size_t is not unsigned long on every platform, and a
// variadic format needs the exact type.
wxString Count(const char* format, std::size_t count)
{
    return wxString::Format(format, static_cast<unsigned long>(count));
}

}  // namespace

GeometryTriangles::GeometryTriangles(std::uint32_t geometryID) : Geometry(geometryID, GEOMETRY_TRIANGLE) {}

void GeometryTriangles::Clear()
{
    // clear() keeps the capacity of each array, so refilling the mesh can reuse the memory.
    vertices.clear();
    indices.clear();
    normals.clear();
    texCoords.clear();
    primitives.clear();
    nurbs.clear();
}

bool GeometryTriangles::Equals(const Geometry* other) const
{
    if (!other || other->type != GEOMETRY_TRIANGLE) return false;
    const auto* mesh = dynamic_cast<const GeometryTriangles*>(other);
    if (!mesh) return false;
    // Element comparison is exact float equality, so a NaN component makes even a mesh unequal to itself.
    return vertices == mesh->vertices && normals == mesh->normals && texCoords == mesh->texCoords &&
           primitives == mesh->primitives;
}

wxString GeometryTriangles::ToString() const
{
    wxString text = Geometry::ToString();
    text << Count("Vertices (%lu):", vertices.size());
    for (const Vector3& v : vertices) text << " " << v.ToString();
    text << Count("\nNormals (%lu):", normals.size());
    for (const Vector3& n : normals) text << " " << n.ToString();
    text << Count("\nTexture coordinates (%lu):", texCoords.size());
    for (const Vector2& t : texCoords) text << " " << t.ToString();
    text << Count("\nIndices (%lu):", indices.size());
    // Each primitive lists the index values from where the previous listing stopped, so values in
    // front of the first start are shown too and none is shown twice.
    std::size_t listed = 0;
    for (std::size_t k = 0; k < primitives.size(); ++k) {
        const std::int32_t type = primitives[k].type;
        text << wxString::Format("\n  Primitive type: %i", static_cast<int>(type));
        if (const char* name = PrimitiveTypeName(type))
            text << " (" << name << ")\n";
        else
            text << " (unknown - fix me)\n";
        // With starts 2 and 5 and nine indices, the first primitive prints positions 0 to 4 and
        // the second 5 to 8. An end at or below what was already listed prints nothing.
        const std::size_t end = PrimitiveEnd(k);
        for (; listed < end; ++listed) text << wxString::Format(" %i", static_cast<int>(indices[listed]));
    }
    text << "\n";
    text << Count("NURBS: count=%lu\n", nurbs.size());
    for (std::size_t i = 0; i < nurbs.size(); ++i) {
        text << wxString::Format("%lu. type=%i, rootNodeName=", static_cast<unsigned long>(i),
                                 static_cast<int>(nurbs[i].type))
             << nurbs[i].rootNodeName << "\n";
    }
    return text;
}

// The defaulted copy constructor copies the arrays by value, so later edits to the clone's
// vertices or indices do not reach this mesh.
CountedPtr<Geometry> GeometryTriangles::Clone() const { return MakeCounted<GeometryTriangles>(*this); }

// Only index values move, so normals keep their direction; FlipNormals turns those. A second call
// restores the original order.
void GeometryTriangles::FlipCwCcw()
{
    for (std::size_t k = 0; k < primitives.size(); ++k) {
        const std::size_t s = primitives[k].start;
        const std::size_t e = PrimitiveEnd(k);
        switch (primitives[k].type) {
        case TRI_LIST:
            // Swapping two corners is enough: (a, b, c) becomes (b, a, c). The bound i + 2 < e
            // leaves a trailing one or two indices untouched.
            for (std::size_t i = s; i + 2 < e; i += 3) std::swap(indices[i], indices[i + 1]);
            break;
        case QUADS:
            // The four corners are fully reversed, (a, b, c, d) to (d, c, b, a), which keeps
            // neighbours adjacent; swapping just one neighbouring pair would make the outline
            // cross itself.
            for (std::size_t i = s; i + 3 < e; i += 4) {
                std::swap(indices[i], indices[i + 3]);
                std::swap(indices[i + 1], indices[i + 2]);
            }
            break;
        case LINES:
        case LINE_STRIP:
        case POINTS:
            break;
        default:
            LogHelper(wxString::Format("<GeometryTriangles>FlipCwCcw not supported primitive type: %i",
                                       static_cast<int>(primitives[k].type)),
                      LOG_ERROR);
            break;
        }
    }
}

bool GeometryTriangles::Validate(wxString& why, const IndexFacts* facts) const
{
    const std::size_t vertexCount = vertices.size();
    // Block by block, the largest value first (a loop without an early way out, which the compiler
    // vectorises); only a block with a bad value is searched for the first one.
    constexpr std::size_t BLOCK = 4096;
    // The facts are taken at their word, so they must describe the index list as it is now. A mesh
    // without vertices never passes this test, not even with a largest index of 0.
    const bool indicesKnownGood = facts && facts->largestIndex < vertexCount;
    std::size_t from = indicesKnownGood ? indices.size() : 0;
    for (; from < indices.size(); from += BLOCK) {
        const std::size_t to = std::min(indices.size(), from + BLOCK);
        std::uint32_t largest = 0;
        for (std::size_t i = from; i < to; ++i) largest = std::max(largest, indices[i]);
        // Leaves from at the start of the bad block, where the search below begins. With 10000
        // indices and a bad one at 5000, block 0 passes and the search starts at 4096. When no
        // block is bad, from ends at or past the list's size and the search does not run.
        if (largest >= vertexCount) break;
    }
    for (std::size_t i = from; i < indices.size(); ++i) {
        if (indices[i] >= vertexCount) {
            why = wxString::Format("index %lu names vertex %lu, but the mesh has %lu vertices",
                                   static_cast<unsigned long>(i), static_cast<unsigned long>(indices[i]),
                                   static_cast<unsigned long>(vertexCount));
            return false;
        }
    }
    // Since the starts do not decrease, the last one bounds all the others, so one comparison
    // covers the range check. A count that differs from the present number of primitives voids the
    // shortcut and the loop checks each one.
    const bool primitivesKnownGood = facts && facts->primitivesInOrder == primitives.size() &&
                                     (primitives.empty() || primitives.back().start <= indices.size());
    for (std::size_t k = primitivesKnownGood ? primitives.size() : 0; k < primitives.size(); ++k) {
        const std::size_t start = primitives[k].start;
        if (start > indices.size()) {
            why = wxString::Format("primitive %lu starts at index %lu, past the %lu indices",
                                   static_cast<unsigned long>(k), static_cast<unsigned long>(start),
                                   static_cast<unsigned long>(indices.size()));
            return false;
        }
        // Equal starts pass: the earlier of the two primitives then covers no indices.
        if (k > 0 && start < primitives[k - 1].start) {
            why = wxString::Format("primitive %lu starts at index %lu, before primitive %lu at %lu",
                                   static_cast<unsigned long>(k), static_cast<unsigned long>(start),
                                   static_cast<unsigned long>(k - 1),
                                   static_cast<unsigned long>(primitives[k - 1].start));
            return false;
        }
    }
    // Fewer normals than vertices is valid, as the vertices past the end simply have none; a
    // surplus would belong to no vertex.
    if (normals.size() > vertexCount) {
        why = wxString::Format("%lu normals for %lu vertices", static_cast<unsigned long>(normals.size()),
                               static_cast<unsigned long>(vertexCount));
        return false;
    }
    if (texCoords.size() > vertexCount) {
        why = wxString::Format("%lu texture coordinates for %lu vertices",
                               static_cast<unsigned long>(texCoords.size()), static_cast<unsigned long>(vertexCount));
        return false;
    }
    return true;
}

}  // namespace KELO

/*
 * Builds indexed meshes from VRML shapes: face, line and point sets, boxes, cylinders, cones,
 * spheres, height grids and extrusions. A primitive holds a type and a start in the shared index
 * list and runs to the start of the next primitive or the end of the list, so primitives and their
 * indices have to be appended in the same order. The box and the round shapes write their normals
 * directly; grids, extrusions and face sets without normals finish with ComputeVertexNormals,
 * which reads the completed primitives.
 */
#include "iovrml/vrmlgeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace KELO {

namespace {
using Primitive = GeometryTriangles::Primitive;

// Indices gathered by face size, then laid out as one TRI_LIST, one QUADS and one POLYGON per larger
// face, so a mesh of triangles costs one primitive.
struct FaceSorter {
    std::vector<std::uint32_t> triangles, quads, polygons;
    // Offsets into polygons, not into the mesh: Emit shifts them once it knows where that block
    // lands.
    std::vector<std::uint32_t> polygonStarts;

    // Expects three corners or more, which BuildFaceSet has checked; a shorter face would be
    // stored as a polygon.
    void Add(const std::uint32_t* corners, std::size_t n)
    {
        if (n == 3) triangles.insert(triangles.end(), corners, corners + 3);
        else if (n == 4) quads.insert(quads.end(), corners, corners + 4);
        else {
            polygonStarts.push_back(static_cast<std::uint32_t>(polygons.size()));
            polygons.insert(polygons.end(), corners, corners + n);
        }
    }
    // Faces leave grouped by size and not in the order they were added. Two triangles, a quad, a
    // pentagon and a hexagon give the starts 0, 6, 10 and 15 in a list of 21 indices; base is 10
    // there, and the polygon offsets are 0 and 5.
    void Emit(VrmlMesh& mesh)
    {
        auto start = [&] { return static_cast<std::uint32_t>(mesh.indices.size()); };
        if (!triangles.empty()) {
            mesh.primitives.push_back({start(), GeometryTriangles::TRI_LIST});
            mesh.indices.insert(mesh.indices.end(), triangles.begin(), triangles.end());
        }
        if (!quads.empty()) {
            mesh.primitives.push_back({start(), GeometryTriangles::QUADS});
            mesh.indices.insert(mesh.indices.end(), quads.begin(), quads.end());
        }
        const std::uint32_t base = start();
        for (std::uint32_t s : polygonStarts) mesh.primitives.push_back({base + s, GeometryTriangles::POLYGON});
        mesh.indices.insert(mesh.indices.end(), polygons.begin(), polygons.end());
    }
};

// The -1 that stands for an ended index list fails the sign test, so callers can pass it on
// without a case of its own.
bool InRange(std::int64_t index, std::size_t size) { return index >= 0 && std::uint64_t(index) < size; }

// Length 0 gives (0, 0, 1), so a vertex that no face uses, or whose faces cancel out, still gets a
// unit normal.
Vector3 Normalised(const Vector3& v)
{
    const float length = Length(v);
    return length > 0 ? v * (1.0f / length) : Vector3{0, 0, 1};
}
}  // namespace

// Replaces normals the mesh already had and does not check the indices. Face normals are summed at
// full length, so a large face weighs more than a small one. Vertices shared by several faces come
// out smooth, and a vertex used by one face takes that face's direction.
void ComputeVertexNormals(VrmlMesh& mesh)
{
    mesh.normals.assign(mesh.vertices.size(), Vector3{0, 0, 0});
    for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
        const std::size_t begin = mesh.primitives[p].start;
        const std::size_t end = p + 1 < mesh.primitives.size() ? mesh.primitives[p + 1].start : mesh.indices.size();
        const auto type = mesh.primitives[p].type;
        // A polygon is one face as long as its range. Lines, points and other types get 0 and are
        // skipped.
        const std::size_t size = type == GeometryTriangles::TRI_LIST ? 3 : type == GeometryTriangles::QUADS ? 4
                                 : type == GeometryTriangles::POLYGON ? end - begin : 0;
        if (size < 3) continue;
        // An incomplete face at the end of a range is left out, so no index of the next primitive
        // is read.
        for (std::size_t f = begin; f + size <= end; f += size) {
            // Newell's normal: the face's area vector, also for polygons that are not flat.
            Vector3 n{0, 0, 0};
            // For the unit square (0, 0), (1, 0), (1, 1), (0, 1) at z = 0 the four edges add 0, 0,
            // 2 and 0 to n.z: twice the area, pointing to the side from which the corners run
            // counter-clockwise.
            for (std::size_t k = 0; k < size; ++k) {
                const Vector3& a = mesh.vertices[mesh.indices[f + k]];
                const Vector3& b = mesh.vertices[mesh.indices[f + (k + 1) % size]];
                n = n + Vector3{(a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y)};
            }
            for (std::size_t k = 0; k < size; ++k) mesh.normals[mesh.indices[f + k]] = mesh.normals[mesh.indices[f + k]] + n;
        }
    }
    for (Vector3& n : mesh.normals) n = Normalised(n);
}

void ApplyTextureTransform(const VrmlTextureTransform& transform, std::vector<Vector2>& texCoords)
{
    // An identity transform leaves the coordinates bit for bit as they were, whatever the centre.
    if (transform.translation == Vector2{0, 0} && transform.rotation == 0 && transform.scale == Vector2{1, 1}) return;
    const float c = std::cos(transform.rotation), n = std::sin(transform.rotation);
    const Vector2& centre = transform.center;
    // The order counts: translate, rotate about the centre, then scale about it. With centre (0,
    // 0), translation (0.5, 0) and scale (2, 1), u = 0.25 becomes 0.75 and then 1.5; scaling first
    // would give 1.
    for (Vector2& t : texCoords) {
        float s = t.u + transform.translation.u, r = t.v + transform.translation.v;
        if (transform.rotation != 0) {
            const float ds = s - centre.u, dr = r - centre.v;
            s = centre.u + c * ds - n * dr;
            r = centre.v + n * ds + c * dr;
        }
        s = centre.u + transform.scale.u * (s - centre.u);
        r = centre.v + transform.scale.v * (r - centre.v);
        t = {s, r};
    }
}

// Cuts coordIndex into faces at negative entries and checks a face completely before adding it, so
// a rejected face leaves no vertices behind. A face is rejected for having one or two corners or
// an index outside its array. In the shared case the coordinates are moved into the mesh, so the
// caller must not rely on them afterwards.
VrmlMesh BuildFaceSet(VrmlFaceSet&& set, std::size_t& rejected)
{
    rejected = 0;
    VrmlMesh mesh;
    const std::size_t coordCount = set.coords.size();
    // Vertices are shared when every attribute follows the coordinate index; otherwise each corner gets
    // a vertex of its own.
    const bool normalsByCoord = !set.normals.empty() && set.normalPerVertex && set.normalIndex.empty();
    const bool texByCoord = !set.texCoords.empty() && set.texCoordPerVertex && set.texCoordIndex.empty();
    // A vertex holds one value per attribute, so a single attribute with an index list of its own,
    // or with one value per face, is enough to split the corners of the whole set.
    const bool shared = (set.normals.empty() || normalsByCoord) && (set.texCoords.empty() || texByCoord);
    const bool useNormals = !set.normals.empty();
    const bool useTex = !set.texCoords.empty();

    FaceSorter sorter;
    std::vector<std::uint32_t> corners;
    std::size_t faceNumber = 0;
    // The texture coordinate of the corner at position at of coordIndex; -1 where the index list ends.
    const auto texIndex = [&](std::size_t at) -> std::int64_t {
        if (texByCoord) return set.coordIndex[at];
        if (!set.texCoordPerVertex)
            return set.texCoordIndex.empty() ? std::int64_t(faceNumber)
                   : faceNumber < set.texCoordIndex.size() ? set.texCoordIndex[faceNumber] : -1;
        return at < set.texCoordIndex.size() ? set.texCoordIndex[at] : -1;
    };
    std::size_t cornerPosition = 0;   // position of the face's first corner in coordIndex
    const std::size_t total = set.coordIndex.size();
    std::size_t k = 0;
    while (k < total) {
        // The end of the list also ends a face, so a missing last -1 is accepted: 0 1 2 -1 3 4 5
        // gives two faces, at positions 0 to 2 and 4 to 6.
        std::size_t faceEnd = k;
        while (faceEnd < total && set.coordIndex[faceEnd] >= 0) ++faceEnd;
        const std::size_t n = faceEnd - k;
        cornerPosition = k;
        bool good = n >= 3;
        for (std::size_t c = 0; good && c < n; ++c) {
            const std::size_t at = cornerPosition + c;
            good = InRange(set.coordIndex[at], coordCount);
            if (good && useNormals) {
                // A shared vertex takes its normal from the coordinate's own position, so the
                // index has to be valid in both arrays. A short normal list costs just the faces
                // that reach past its end.
                if (shared) good = InRange(set.coordIndex[at], set.normals.size());
                else if (!set.normalPerVertex)
                    good = InRange(set.normalIndex.empty() ? std::int64_t(faceNumber)
                                   : faceNumber < set.normalIndex.size() ? set.normalIndex[faceNumber] : -1,
                                   set.normals.size());
                else
                    good = InRange(set.normalIndex.empty() ? set.coordIndex[at]
                                   : at < set.normalIndex.size() ? set.normalIndex[at] : -1,
                                   set.normals.size());
            }
            if (good && useTex)
                good = InRange(texIndex(at), set.texCoords.size());
        }
        if (!good) {
            // Two separators in a row make an empty face, which is not counted as rejected.
            if (n > 0) ++rejected;
        } else {
            corners.clear();
            for (std::size_t c = 0; c < n; ++c) {
                // Clockwise faces are read from the last corner to the first, so the mesh runs
                // counter-clockwise. Attributes are found through the same position and stay with
                // their corner.
                const std::size_t at = cornerPosition + (set.ccw ? c : n - 1 - c);
                const auto coord = static_cast<std::size_t>(set.coordIndex[at]);
                if (shared) {
                    corners.push_back(static_cast<std::uint32_t>(coord));
                    continue;
                }
                // The vertex count before the append is the new vertex's index. Normals and
                // texture coordinates in use grow by one in the same pass, which keeps the arrays
                // parallel.
                corners.push_back(static_cast<std::uint32_t>(mesh.vertices.size()));
                mesh.vertices.push_back(set.coords[coord]);
                if (useNormals) {
                    std::int64_t ni;
                    // The check loop above has tested these same choices against the bounds, so a
                    // change to one of the two places has to be made in the other.
                    if (!set.normalPerVertex) ni = set.normalIndex.empty() ? std::int64_t(faceNumber) : set.normalIndex[faceNumber];
                    else ni = set.normalIndex.empty() ? set.coordIndex[at] : set.normalIndex[at];
                    mesh.normals.push_back(set.normals[static_cast<std::size_t>(ni)]);
                }
                if (useTex)
                    mesh.texCoords.push_back(set.texCoords[static_cast<std::size_t>(texIndex(at))]);
            }
            sorter.Add(corners.data(), n);
        }
        // Advances for rejected and empty faces too; otherwise the per-face normals and texture
        // coordinates of the faces after them would shift.
        ++faceNumber;
        k = faceEnd + 1;
    }
    if (shared) {
        // Coordinates that no face uses are kept as well, because the stored indices are the
        // original positions.
        mesh.vertices = std::move(set.coords);
        if (useNormals) mesh.normals.assign(set.normals.begin(), set.normals.begin() + std::min(set.normals.size(), coordCount));
        if (useTex) mesh.texCoords.assign(set.texCoords.begin(), set.texCoords.begin() + std::min(set.texCoords.size(), coordCount));
        // Faces only reach attributes that exist; vertices beyond the shorter attribute arrays get
        // neutral values so every array stays as long as the vertices.
        if (useNormals) mesh.normals.resize(coordCount, Vector3{0, 0, 1});
        if (useTex) mesh.texCoords.resize(coordCount, Vector2{0, 0});
    }
    sorter.Emit(mesh);
    // Has to follow Emit, which supplies the primitives and indices it reads. Where texture
    // coordinates split the corners, no two faces share a vertex and the result is flat per face.
    if (!useNormals) ComputeVertexNormals(mesh);
    return mesh;
}

// A run of two or more valid indices becomes a strip. The list 0 1 2 -1 3 -1 gives one strip of
// three indices and rejected = 1 for the lone 3; empty runs are not counted.
VrmlMesh BuildLineSet(const std::vector<Vector3>& coords, const std::vector<std::int64_t>& coordIndex, std::size_t& rejected)
{
    rejected = 0;
    VrmlMesh mesh;
    mesh.vertices = coords;
    std::size_t k = 0;
    while (k < coordIndex.size()) {
        std::size_t end = k;
        bool good = true;
        // Goes on after a bad index, so the next line starts behind this one's separator and not
        // in its middle.
        for (; end < coordIndex.size() && coordIndex[end] >= 0; ++end)
            if (!InRange(coordIndex[end], coords.size())) good = false;
        if (good && end - k >= 2) {
            mesh.primitives.push_back({static_cast<std::uint32_t>(mesh.indices.size()), GeometryTriangles::LINE_STRIP});
            for (std::size_t c = k; c < end; ++c) mesh.indices.push_back(static_cast<std::uint32_t>(coordIndex[c]));
        } else if (end > k) {
            ++rejected;
        }
        k = end + 1;
    }
    return mesh;
}

VrmlMesh BuildPointSet(const std::vector<Vector3>& coords)
{
    VrmlMesh mesh;
    mesh.vertices = coords;
    // The points are drawn in their own order, so index k is k; without coordinates no primitive
    // is made.
    mesh.indices.resize(coords.size());
    for (std::size_t k = 0; k < coords.size(); ++k) mesh.indices[k] = static_cast<std::uint32_t>(k);
    if (!coords.empty()) mesh.primitives.push_back({0, GeometryTriangles::POINTS});
    return mesh;
}

// Makes 24 vertices and not 8, since a corner needs a separate normal and texture coordinate on
// each of its three sides.
VrmlMesh BuildBox(const Vector3& size)
{
    VrmlMesh mesh;
    const Vector3 h = size * 0.5f;
    // Each side: its outward normal and two in-plane axes u, v with u x v = normal.
    const Vector3 sides[6][3] = {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                                 {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                                 {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}};
    const float corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    mesh.primitives.push_back({0, GeometryTriangles::QUADS});
    for (const auto& side : sides) {
        for (const auto& c : corner) {
            // p is a corner of the cube from -1 to 1, stretched by the half size afterwards. For
            // size (2, 4, 6) the first corner of the first side is p = (1, -1, 1) and becomes the
            // vertex (1, -2, 3).
            const Vector3 p = side[0] + side[1] * c[0] + side[2] * c[1];
            mesh.indices.push_back(static_cast<std::uint32_t>(mesh.vertices.size()));
            mesh.vertices.push_back({p.x * h.x, p.y * h.y, p.z * h.z});
            mesh.normals.push_back(side[0]);
            mesh.texCoords.push_back({(c[0] + 1) * 0.5f, (c[1] + 1) * 0.5f});
        }
    }
    return mesh;
}

namespace {
constexpr int SEGMENTS = 32;
constexpr int RINGS = 16;
constexpr float TWO_PI = 2 * std::numbers::pi_v<float>;

// A disc at height y facing up or down, as one polygon.
void AddCap(VrmlMesh& mesh, float radius, float y, bool up)
{
    // The start is taken before the corners are appended. The cap has vertices of its own because
    // its normal differs from the mantle's along the common edge.
    mesh.primitives.push_back({static_cast<std::uint32_t>(mesh.indices.size()), GeometryTriangles::POLYGON});
    for (int s = 0; s < SEGMENTS; ++s) {
        const int k = up ? s : SEGMENTS - 1 - s;   // counter-clockwise seen from outside
        const float a = TWO_PI * float(k) / SEGMENTS;
        mesh.indices.push_back(static_cast<std::uint32_t>(mesh.vertices.size()));
        // Angle 0 lies at -z and turns toward -x as in AddMantle, so the corners of cap and mantle
        // meet.
        mesh.vertices.push_back({-radius * std::sin(a), y, -radius * std::cos(a)});
        mesh.normals.push_back({0, up ? 1.0f : -1.0f, 0});
        mesh.texCoords.push_back({0.5f - 0.5f * std::sin(a), 0.5f + (up ? 0.5f : -0.5f) * std::cos(a)});
    }
}

// The mantle between a lower ring (radius r0 at y0) and an upper one, as quads.
void AddMantle(VrmlMesh& mesh, float r0, float y0, float r1, float y1)
{
    const std::uint32_t base = static_cast<std::uint32_t>(mesh.vertices.size());
    // Rise of the normal for a radial part of 1: a cone of radius 1 and height 2 gives 0.5, at
    // right angles to its side. The lower limit on the height avoids 0 / 0 for a cylinder of
    // height 0.
    const float slope = (r0 - r1) / std::max(y1 - y0, 1e-20f);
    // 33 columns for 32 segments: the first and the last stand in the same place but carry the
    // texture positions 0 and 1. With one column for both, the last quad would run the texture
    // backwards across its whole width.
    for (int s = 0; s <= SEGMENTS; ++s) {
        const float a = TWO_PI * float(s) / SEGMENTS;
        // The texture wraps counter-clockwise seen from above, starting at the back (-z).
        const Vector3 around{-std::sin(a), 0, -std::cos(a)};
        const Vector3 normal = Normalised({around.x, slope, around.z});
        for (int level = 0; level < 2; ++level) {
            const float r = level ? r1 : r0;
            mesh.vertices.push_back({around.x * r, level ? y1 : y0, around.z * r});
            mesh.normals.push_back(normal);
            mesh.texCoords.push_back({float(s) / SEGMENTS, float(level)});
        }
    }
    mesh.primitives.push_back({static_cast<std::uint32_t>(mesh.indices.size()), GeometryTriangles::QUADS});
    for (int s = 0; s < SEGMENTS; ++s) {
        // A column has its lower vertex at the even offset and its upper one at the odd offset, so
        // the first quad is 0, 2, 3, 1 from base.
        const std::uint32_t a = base + 2 * std::uint32_t(s);
        // Counter-clockwise seen from outside: along the lower ring, then back along the upper one.
        mesh.indices.insert(mesh.indices.end(), {a, a + 2, a + 3, a + 1});
    }
}
}  // namespace

// The cylinder stands on the y axis, centred on the origin. Parts switched off add nothing, so
// with all three off the mesh is empty.
VrmlMesh BuildCylinder(float radius, float height, bool side, bool top, bool bottom)
{
    VrmlMesh mesh;
    const float h = height * 0.5f;
    if (side) AddMantle(mesh, radius, -h, radius, h);
    if (top) AddCap(mesh, radius, h, true);
    if (bottom) AddCap(mesh, radius, -h, false);
    return mesh;
}

VrmlMesh BuildCone(float bottomRadius, float height, bool side, bool bottom)
{
    VrmlMesh mesh;
    const float h = height * 0.5f;
    // The upper ring has radius 0: its vertices meet at the apex, yet each keeps the normal of its
    // own direction, which a single apex vertex could not.
    if (side) AddMantle(mesh, bottomRadius, -h, 0, h);
    if (bottom) AddCap(mesh, bottomRadius, -h, false);
    return mesh;
}

VrmlMesh BuildSphere(float radius)
{
    VrmlMesh mesh;
    for (int r = 0; r <= RINGS; ++r) {
        const float polar = std::numbers::pi_v<float> * float(r) / RINGS;   // from the north pole down
        for (int s = 0; s <= SEGMENTS; ++s) {
            const float a = TWO_PI * float(s) / SEGMENTS;
            // A unit vector by construction, so it serves both as the normal and, times the
            // radius, as the position.
            const Vector3 n{-std::sin(a) * std::sin(polar), std::cos(polar), -std::cos(a) * std::sin(polar)};
            mesh.vertices.push_back(n * radius);
            mesh.normals.push_back(n);
            mesh.texCoords.push_back({float(s) / SEGMENTS, 1 - float(r) / RINGS});
        }
    }
    mesh.primitives.push_back({0, GeometryTriangles::QUADS});
    const std::uint32_t row = SEGMENTS + 1;
    for (std::uint32_t r = 0; r < RINGS; ++r)
        for (std::uint32_t s = 0; s < SEGMENTS; ++s) {
            // Down one row and then across: the first quad is 0, 33, 34, 1. In the first and last
            // rows two corners meet at the pole, so those quads have the shape of triangles.
            const std::uint32_t a = r * row + s;
            mesh.indices.insert(mesh.indices.end(), {a, a + row, a + row + 1, a + 1});
        }
    return mesh;
}

}  // namespace KELO

namespace KELO {

// Returns false, with an empty mesh, when there are fewer heights than the dimensions ask for: 3 x
// 4 with 11 heights fails because 11 / 3 = 3 is less than 4. Surplus heights are ignored. A single
// row or column gives vertices without faces and counts as success.
bool BuildElevationGrid(const VrmlElevationGrid& grid, VrmlMesh& mesh)
{
    mesh = VrmlMesh{};
    const std::int64_t nx = grid.xDimension, nz = grid.zDimension;
    if (nx <= 0 || nz <= 0) return true;   // an empty grid
    // The product is checked by division, so no dimension pair can wrap.
    if (std::uint64_t(nx) > grid.height.size() || std::uint64_t(nz) > grid.height.size() / std::uint64_t(nx)) return false;
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t x = 0; x < nx; ++x) {
            // Heights run along x first, so a point has the index z * nx + x; the quads below
            // depend on the same order.
            mesh.vertices.push_back({float(x) * grid.xSpacing, grid.height[std::size_t(z * nx + x)], float(z) * grid.zSpacing});
            mesh.texCoords.push_back({nx > 1 ? float(x) / float(nx - 1) : 0.0f, nz > 1 ? float(z) / float(nz - 1) : 0.0f});
        }
    if (nx >= 2 && nz >= 2) {
        mesh.primitives.push_back({0, GeometryTriangles::QUADS});
        for (std::int64_t z = 0; z + 1 < nz; ++z)
            for (std::int64_t x = 0; x + 1 < nx; ++x) {
                const auto at = [nx](std::int64_t i, std::int64_t k) { return static_cast<std::uint32_t>(k * nx + i); };
                // Counter-clockwise seen from above: toward +z first, then along +x.
                const std::uint32_t quad[4] = {at(x, z), at(x, z + 1), at(x + 1, z + 1), at(x + 1, z)};
                // In a grid three points wide the first quad is 0, 3, 4, 1, or 1, 4, 3, 0 when
                // clockwise, which also turns its computed normal downward.
                if (grid.ccw) mesh.indices.insert(mesh.indices.end(), quad, quad + 4);
                else mesh.indices.insert(mesh.indices.end(), {quad[3], quad[2], quad[1], quad[0]});
            }
    }
    ComputeVertexNormals(mesh);
    return true;
}

namespace {
// r holds the axis in x, y, z and the angle in radians in w. The axis may have another length than
// 1: a quarter turn about (0, 0, 2) takes (1, 0, 0) to (0, 1, 0).
Vector3 Rotate(const Vector4& r, const Vector3& v)
{
    // Rodrigues' rotation about the unit axis.
    const Vector3 axis{r.x, r.y, r.z};
    const float length = Length(axis);
    // An axis without a usable length means no rotation; dividing by it would spread NaN through
    // the ring points.
    if (length <= 0 || !std::isfinite(length)) return v;
    const Vector3 k = axis * (1.0f / length);
    const float c = std::cos(r.w), s = std::sin(r.w);
    return v * c + Cross(k, v) * s + k * (Dot(k, v) * (1 - c));
}
}  // namespace

// Works in stages that need this order: tangents and bends along the spine, gaps filled from
// neighbours, right-angled frames, one ring of points per spine point, then side quads and caps.
// Fewer than two points in the spine or the cross-section give an empty mesh.
VrmlMesh BuildExtrusion(const VrmlExtrusion& e)
{
    VrmlMesh mesh;
    const std::size_t n = e.spine.size(), m = e.crossSection.size();
    if (n < 2 || m < 2) return mesh;
    const bool closedSpine = e.spine.front() == e.spine.back();
    // The frame at each spine point: Y along the spine, Z across the bend.
    std::vector<Vector3> xs(n), ys(n), zs(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Vector3& here = e.spine[i];
        // The last point of a closed spine repeats the first, so the one before point 0 is n - 2.
        // An end of an open spine is its own neighbour, which makes its bend vector zero and
        // leaves it to be filled below.
        const Vector3 prev = i > 0 ? e.spine[i - 1] : closedSpine ? e.spine[n - 2] : here;
        const Vector3 next = i + 1 < n ? e.spine[i + 1] : closedSpine ? e.spine[1] : here;
        ys[i] = next - prev;
        zs[i] = Cross(next - here, prev - here);
    }
    // Where the spine is straight the neighbours' Z serves; a spine straight throughout turns the
    // standard frame onto its direction.
    Vector3 lastY{0, 1, 0};
    for (std::size_t i = 0; i < n; ++i) {
        // A tangent too short to normalise takes the direction before it, or (0, 1, 0) at the
        // beginning.
        if (Length(ys[i]) > 1e-12f) lastY = ys[i] * (1.0f / Length(ys[i]));
        ys[i] = lastY;
    }
    // n means that no point has a usable bend.
    std::size_t firstZ = n;
    for (std::size_t i = 0; i < n && firstZ == n; ++i)
        if (Length(zs[i]) > 1e-12f) firstZ = i;
    if (firstZ == n) {
        // A turn of (0, 1, 0) onto the spine's direction carries the standard X and Z along.
        const Vector3 up{0, 1, 0};
        const Vector3 axis = Cross(up, ys[0]);
        // Rounding can carry the product just outside -1 to 1, where acos gives NaN.
        const float angle = std::acos(std::clamp(Dot(up, ys[0]), -1.0f, 1.0f));
        // The cross product vanishes for a spine straight up or down, so the x axis stands in:
        // angle 0 for up, pi for down.
        const Vector4 turn = Length(axis) > 1e-12f ? Vector4{axis.x, axis.y, axis.z, angle}
                                                   : Vector4{1, 0, 0, Dot(up, ys[0]) < 0 ? std::numbers::pi_v<float> : 0.0f};
        for (std::size_t i = 0; i < n; ++i) zs[i] = Rotate(turn, {0, 0, 1});
    } else {
        // Begins with the first usable Z, so the points before it take that direction too.
        Vector3 lastZ = zs[firstZ];
        for (std::size_t i = 0; i < n; ++i) {
            if (Length(zs[i]) > 1e-12f) {
                zs[i] = zs[i] * (1.0f / Length(zs[i]));
                // The bend vector changes sign where the spine curves the other way, as in an S.
                // Left alone, the cross-section would make a half turn between those two points.
                if (i > 0 && Dot(zs[i], lastZ) < 0) zs[i] = -zs[i];   // no flip between neighbours
                lastZ = zs[i];
            } else {
                zs[i] = lastZ * (1.0f / std::max(Length(lastZ), 1e-30f));
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        // A Z taken over from a neighbour need not be at right angles to this Y, so X is made from
        // both and Z is then rebuilt from X and Y.
        xs[i] = Normalised(Cross(ys[i], zs[i]));
        zs[i] = Cross(xs[i], ys[i]);
    }
    // The rings of points.
    std::vector<Vector3> ring(n * m);
    for (std::size_t i = 0; i < n; ++i) {
        // The last value serves the points beyond the list: with five spine points and two scales,
        // the first point uses scale[0] and the other four scale[1]. A single value covers the
        // whole spine, and the orientation below follows the same rule.
        const Vector2 s = e.scale.empty() ? Vector2{1, 1} : e.scale[std::min(i, e.scale.size() - 1)];
        const Vector4 r = e.orientation.empty() ? Vector4{0, 0, 1, 0} : e.orientation[std::min(i, e.orientation.size() - 1)];
        for (std::size_t j = 0; j < m; ++j) {
            // The cross-section lies in the local XZ plane and is scaled before it is turned, so
            // the scale acts along its own axes.
            const Vector3 local = Rotate(r, {e.crossSection[j].u * s.u, 0, e.crossSection[j].v * s.v});
            ring[i * m + j] = e.spine[i] + xs[i] * local.x + ys[i] * local.y + zs[i] * local.z;
        }
    }
    // A face gets vertices of its own, so the normals computed at the end are flat and the edges
    // stay sharp.
    auto addFace = [&](std::vector<Vector3> corners) {
        if (!e.ccw) std::reverse(corners.begin(), corners.end());
        const std::uint32_t base = static_cast<std::uint32_t>(mesh.vertices.size());
        for (std::size_t k = 0; k < corners.size(); ++k) mesh.indices.push_back(base + std::uint32_t(k));
        mesh.vertices.insert(mesh.vertices.end(), corners.begin(), corners.end());
    };
    mesh.primitives.push_back({0, GeometryTriangles::QUADS});
    for (std::size_t i = 0; i + 1 < n; ++i)
        for (std::size_t j = 0; j + 1 < m; ++j)
            addFace({ring[i * m + j], ring[i * m + j + 1], ring[(i + 1) * m + j + 1], ring[(i + 1) * m + j]});
    if (mesh.indices.empty()) mesh.primitives.clear();
    // Caps over the cross-section, without its closing repeat.
    const std::size_t capCorners = e.crossSection.front() == e.crossSection.back() ? m - 1 : m;
    if (capCorners >= 3) {
        for (const bool begin : {true, false}) {
            if (begin ? !e.beginCap : !e.endCap) continue;
            const std::size_t i = begin ? 0 : n - 1;
            std::vector<Vector3> corners;
            for (std::size_t j = 0; j < capCorners; ++j) corners.push_back(ring[i * m + j]);
            // The standard cross-section runs clockwise seen along the spine.
            if (begin) std::reverse(corners.begin(), corners.end());
            // Pushed before addFace, while the index list still ends where the cap begins. For two
            // spine points and that square the sides take 16 indices, and the caps start at 16 and
            // 20.
            mesh.primitives.push_back({static_cast<std::uint32_t>(mesh.indices.size()), GeometryTriangles::POLYGON});
            addFace(corners);
        }
    }
    mesh.texCoords.clear();
    ComputeVertexNormals(mesh);
    return mesh;
}

}  // namespace KELO

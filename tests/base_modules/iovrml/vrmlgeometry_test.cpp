/*
 * Tests the functions that turn VRML shapes into vertex and index arrays, calling them directly
 * with no parser in between. Many checks hold the geometry against itself: ForEachFace cuts the
 * index array into faces, FaceNormal gets a direction from the order of the corners, and the tests
 * compare that direction with the stored normals, the body's centre or the spine. ExpectSound
 * checks array lengths and index ranges; FaceNormal reads vertices unchecked, so it belongs after
 * that check. Input with bad indices comes in tables that pair each case with its expected number
 * of rejects.
 */
#include "iovrml/vrmlgeometry.h"

#include <gtest/gtest.h>

#include <functional>

namespace KELO {
namespace {

// Calls back each face (its corner indices) of the triangle, quad and polygon primitives.
void ForEachFace(const VrmlMesh& mesh, const std::function<void(std::vector<std::uint32_t>)>& face)
{
    // A primitive stores just its start, so it ends where the next one starts, and the last one at
    // the end of the index array. Starts 0, 6 and 10 with 15 indices give the ranges 0-6, 6-10 and
    // 10-15.
    for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
        const std::size_t begin = mesh.primitives[p].start;
        const std::size_t end = p + 1 < mesh.primitives.size() ? mesh.primitives[p + 1].start : mesh.indices.size();
        const auto type = mesh.primitives[p].type;
        // A type other than TRI_LIST and QUADS is taken as one face over its whole range, which
        // fits polygons.
        const std::size_t size = type == GeometryTriangles::TRI_LIST ? 3 : type == GeometryTriangles::QUADS ? 4 : end - begin;
        for (std::size_t f = begin; f + size <= end; f += size)
            face(std::vector<std::uint32_t>(mesh.indices.begin() + f, mesh.indices.begin() + f + size));
    }
}

// Sums over the edges (Newell's method), so the corner count does not matter, and the result
// points to the side from which the corners run counter-clockwise. It is not normalised: its
// length is twice the area, 2 along z for the unit square (0,0) (1,0) (1,1) (0,1), and zero for a
// face without area.
Vector3 FaceNormal(const VrmlMesh& mesh, const std::vector<std::uint32_t>& corners)
{
    Vector3 n{0, 0, 0};
    for (std::size_t k = 0; k < corners.size(); ++k) {
        const Vector3& a = mesh.vertices[corners[k]];
        const Vector3& b = mesh.vertices[corners[(k + 1) % corners.size()]];
        n = n + Vector3{(a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y)};
    }
    return n;
}

// The ASSERT in the loop leaves just this helper at the first bad index; the calling test carries
// on.
void ExpectSound(const VrmlMesh& mesh, const char* what)
{
    EXPECT_EQ(mesh.normals.size(), mesh.vertices.size()) << what;
    EXPECT_TRUE(mesh.texCoords.empty() || mesh.texCoords.size() == mesh.vertices.size()) << what;
    for (std::uint32_t i : mesh.indices) ASSERT_LT(i, mesh.vertices.size()) << what;
}

TEST(VrmlGeometry, PrimitivesFaceOutwardAndAgreeWithTheirNormals)
{
    struct Case {
        const char* name;
        VrmlMesh mesh;
        std::size_t faces;
    };
    // The sphere is 16 x 32 = 512 quads; cylinder and cone have 32 side faces plus two caps or one
    // base.
    const Case cases[] = {{"box", BuildBox({2, 4, 6}), 6},
                          {"sphere", BuildSphere(2), 16 * 32},
                          {"cylinder", BuildCylinder(1, 3, true, true, true), 32 + 2},
                          {"cone", BuildCone(1, 3, true, true), 32 + 1}};
    for (const Case& c : cases) {
        ExpectSound(c.mesh, c.name);
        std::size_t faces = 0;
        ForEachFace(c.mesh, [&](std::vector<std::uint32_t> corners) {
            // Counted before the early return, so faces without area still belong to the expected
            // 512 of the sphere.
            ++faces;
            const Vector3 n = FaceNormal(c.mesh, corners);
            if (Length(n) < 1e-6f) return;   // the sphere's pole quads fold to triangles
            // A sum and not a mean: the sign of the dot product is the same either way.
            Vector3 centre{0, 0, 0};
            for (std::uint32_t k : corners) {
                EXPECT_GT(Dot(n, c.mesh.normals[k]), 0) << c.name << ": a face turns against its vertex normals";
                centre = centre + c.mesh.vertices[k];
            }
            // Every primitive is centred on the origin and convex: its faces face away from it.
            EXPECT_GT(Dot(n, centre), 0) << c.name << ": a face looks inwards";
        });
        EXPECT_EQ(faces, c.faces) << c.name;
    }
    const VrmlMesh box = BuildBox({2, 4, 6});
    // BuildBox takes full edge lengths, so edges 2, 4, 6 put the corners at 1, 2, 3 from the
    // origin.
    for (const Vector3& v : box.vertices) {
        EXPECT_EQ(std::abs(v.x), 1);
        EXPECT_EQ(std::abs(v.y), 2);
        EXPECT_EQ(std::abs(v.z), 3);
    }
}

TEST(VrmlGeometry, FaceSetsDropFacesWithBadIndicesAndKeepArraysParallel)
{
    const std::vector<Vector3> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    struct Case {
        const char* name;
        VrmlFaceSet set;
        std::size_t rejected;
        // Vertices left in the mesh. Shared points all stay, 4 here, even where a dropped face was
        // the only one to use them; with one vertex per corner, a dropped face leaves none behind
        // and 3 remain.
        std::size_t vertices;
        std::vector<std::uint32_t> indices;
    };
    std::vector<Case> cases;
    cases.push_back({"quad", {square, {0, 1, 2, 3, -1}}, 0, 4, {0, 1, 2, 3}});
    cases.push_back({"no final -1", {square, {0, 1, 2}}, 0, 4, {0, 1, 2}});
    cases.push_back({"index past the points", {square, {0, 1, 2, -1, 0, 2, 9, -1}}, 1, 4, {0, 1, 2}});
    // Cut to 32 bits, 4294967297 would become the valid index 1, so the range check has to see the
    // full value.
    cases.push_back({"huge index", {square, {0, 1, 4294967296 + 1, -1, 1, 2, 3}}, 1, 4, {1, 2, 3}});
    cases.push_back({"too few corners", {square, {0, 1, -1, 1, 2, 3, -1}}, 1, 4, {1, 2, 3}});
    cases.push_back({"no points", {{}, {0, 1, 2, -1}}, 1, 0, {}});
    VrmlFaceSet clockwise{square, {0, 1, 2, -1}};
    clockwise.ccw = false;
    cases.push_back({"ccw FALSE turns the faces", clockwise, 0, 4, {2, 1, 0}});
    // Texture coordinates with their own index: each corner gets its own vertex; a bad texture index
    // drops only its face.
    VrmlFaceSet textured{square, {0, 1, 2, -1, 0, 2, 3, -1}};
    textured.texCoords = {{0, 0}, {1, 1}};
    textured.texCoordIndex = {0, 1, 1, -1, 0, 1, 5, -1};
    cases.push_back({"texture index", textured, 1, 3, {0, 1, 2}});
    // Normals by coordinate, fewer than the points: faces that reach past them go.
    VrmlFaceSet shortNormals{square, {0, 1, 2, -1, 0, 2, 3, -1}};
    // Point 3 has no normal, so the second face goes while all 4 points stay; ExpectSound still
    // wants 4 normals.
    shortNormals.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    cases.push_back({"normals shorter than points", shortNormals, 1, 4, {0, 1, 2}});
    VrmlFaceSet perFace{square, {0, 1, 2, -1, 0, 2, 3, -1}};
    perFace.normals = {{0, 0, 1}};
    perFace.normalPerVertex = false;
    cases.push_back({"one normal for two faces", perFace, 1, 3, {0, 1, 2}});

    for (const Case& c : cases) {
        // A value no case expects, so a count that is left untouched or merely added to fails.
        std::size_t rejected = 99;
        const VrmlMesh mesh = BuildFaceSet(VrmlFaceSet(c.set), rejected);
        EXPECT_EQ(rejected, c.rejected) << c.name;
        EXPECT_EQ(mesh.vertices.size(), c.vertices) << c.name;
        EXPECT_EQ(mesh.indices, c.indices) << c.name;
        ExpectSound(mesh, c.name);
    }
}

TEST(VrmlGeometry, FacesLandInPrimitivesBySize)
{
    VrmlFaceSet set;
    for (int k = 0; k < 6; ++k) set.coords.push_back({std::cos(k * 1.0f), std::sin(k * 1.0f), 0});
    // A pentagon, a triangle, a quad and another triangle. Triangles come out first (6 indices),
    // then the quad from 6, then the pentagon from 10; the two triangles keep their order from the
    // input.
    set.coordIndex = {0, 1, 2, 3, 4, -1, 0, 1, 2, -1, 0, 1, 2, 3, -1, 5, 4, 3, -1};
    std::size_t rejected = 0;
    const VrmlMesh mesh = BuildFaceSet(std::move(set), rejected);
    using P = GeometryTriangles;
    const std::vector<P::Primitive> want = {{0, P::TRI_LIST}, {6, P::QUADS}, {10, P::POLYGON}};
    EXPECT_EQ(mesh.primitives, want);
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 5, 4, 3, 0, 1, 2, 3, 0, 1, 2, 3, 4}));
}

TEST(VrmlGeometry, LineSetsDropPolylinesWithBadIndices)
{
    const std::vector<Vector3> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    std::size_t rejected = 0;
    // Two polylines go: the one with index 7, dropped whole and not shortened, and the lone point
    // 2. The last one counts although no -1 closes it.
    const VrmlMesh mesh = BuildLineSet(points, {0, 1, 2, -1, 0, 7, 1, 2, -1, 2, -1, 2, 0}, rejected);
    EXPECT_EQ(rejected, 2u);
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 0}));
    using P = GeometryTriangles;
    EXPECT_EQ(mesh.primitives, (std::vector<P::Primitive>{{0, P::LINE_STRIP}, {3, P::LINE_STRIP}}));
}

TEST(VrmlGeometry, ElevationGridsFaceUpAndNeedAllTheirHeights)
{
    VrmlElevationGrid grid;
    grid.xDimension = 3;
    grid.zDimension = 2;
    grid.xSpacing = 2;
    grid.height = {0, 1, 2, 3, 4, 5};
    VrmlMesh mesh;
    ASSERT_TRUE(BuildElevationGrid(grid, mesh));
    ExpectSound(mesh, "grid");
    // Vertex 5 is column 2 of row 1: x = 2 * 2, y = height[5], z = 1 at the default spacing.
    EXPECT_EQ(mesh.vertices[5], (Vector3{4, 5, 1}));
    std::size_t faces = 0;
    ForEachFace(mesh, [&](std::vector<std::uint32_t> corners) {
        ++faces;
        EXPECT_GT(FaceNormal(mesh, corners).y, 0);
    });
    EXPECT_EQ(faces, 2u);
    struct Case {
        std::int64_t x, z;
        std::size_t heights;
        bool built;
    };
    // A dimension of zero or less is an empty grid, not an error. 4294967296 squared is 2^64,
    // which wraps to 0 in 64 bits and would seem to need no heights.
    const Case cases[] = {{3, 2, 5, false}, {0, 5, 0, true}, {-1, 2, 6, true}, {4294967296, 4294967296, 6, false},
                          {INT64_MAX, 2, 6, false}};
    for (const Case& c : cases) {
        VrmlElevationGrid g;
        g.xDimension = c.x;
        g.zDimension = c.z;
        g.height.assign(c.heights, 0);
        EXPECT_EQ(BuildElevationGrid(g, mesh), c.built) << c.x << " x " << c.z;
        // mesh still holds the 3 x 2 grid when the loop starts, so the first case shows that a
        // refused build empties it.
        if (!c.built || c.x <= 0) EXPECT_TRUE(mesh.indices.empty());
    }
}

TEST(VrmlGeometry, ExtrusionsFollowTheirSpine)
{
    struct Case {
        const char* name;
        std::vector<Vector3> spine;
        Vector3 start, end;   // where the spine's ends put the cross-section's centre
    };
    const Case cases[] = {{"along y", {{0, 0, 0}, {0, 1, 0}}, {0, 0, 0}, {0, 1, 0}},
                          {"along x", {{0, 0, 0}, {5, 0, 0}}, {0, 0, 0}, {5, 0, 0}},
                          {"along -z", {{1, 2, 3}, {1, 2, -3}}, {1, 2, 3}, {1, 2, -3}},
                          {"bent", {{0, 0, 0}, {0, 2, 0}, {2, 2, 0}}, {0, 0, 0}, {2, 2, 0}}};
    for (const Case& c : cases) {
        VrmlExtrusion e;
        e.spine = c.spine;
        const VrmlMesh mesh = BuildExtrusion(e);
        ExpectSound(mesh, c.name);
        std::size_t sides = 0, caps = 0;
        ForEachFace(mesh, [&](std::vector<std::uint32_t> corners) {
            const Vector3 n = FaceNormal(mesh, corners);
            Vector3 centre{0, 0, 0};
            for (std::uint32_t k : corners) centre = centre + mesh.vertices[k] * (1.0f / corners.size());
            // Side quads and square caps look alike, so they are told apart by order: the first
            // four quads per spine segment count as sides, and this relies on the caps coming
            // last.
            if (corners.size() == 4 && mesh.primitives[0].type == GeometryTriangles::QUADS && sides < 4 * (c.spine.size() - 1)) {
                ++sides;
                return;
            }
            ++caps;
            // A cap's centre is the spine's end; the cap faces away from the spine.
            const bool begin = Length(centre - c.start) < 1e-4f;
            EXPECT_TRUE(begin || Length(centre - c.end) < 1e-4f) << c.name;
            // Points from the cap into the body along its own end segment; for the bent spine's
            // end that is (0,2,0) - (2,2,0) = (-2,0,0).
            const Vector3 inward = begin ? c.spine[1] - c.spine[0] : c.spine[c.spine.size() - 2] - c.spine.back();
            EXPECT_LT(Dot(n, inward), 0) << c.name;
            // The cross-section lies across the spine.
            for (std::uint32_t k : corners) EXPECT_NEAR(Dot(mesh.vertices[k] - centre, inward), 0, 1e-4) << c.name;
        });
        EXPECT_EQ(sides, 4 * (c.spine.size() - 1)) << c.name;
        EXPECT_EQ(caps, 2u) << c.name;
    }
    // A straight square extrusion faces outwards everywhere.
    VrmlExtrusion box;
    box.spine = {{0, 0, 0}, {0, 0, 4}};
    box.scale = {{1, 2}};
    box.orientation = {{0, 1, 0, 0.3f}};   // turned within the plane across the spine
    const VrmlMesh mesh = BuildExtrusion(box);
    ForEachFace(mesh, [&](std::vector<std::uint32_t> corners) {
        Vector3 centre{0, 0, 0};
        for (std::uint32_t k : corners) centre = centre + mesh.vertices[k] * (1.0f / corners.size());
        // (0, 0, 2) is the middle of the spine; the body is convex, so each face must point away
        // from it.
        EXPECT_GT(Dot(FaceNormal(mesh, corners), centre - Vector3{0, 0, 2}), 0);
    });
}

}  // namespace
}  // namespace KELO

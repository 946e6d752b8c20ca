/*
 * Checks ray queries against small triangle meshes: whether a ray hits, how far away the nearest
 * triangle is, which primitive and triangle it belongs to, and the normal reported. Hand-built
 * meshes go through RayIntersect for the plain distance and through RayIntersectHit for the full
 * record. Results are compared with values worked out from the coordinates, and output variables
 * are filled beforehand so that an unwanted write shows up.
 */
#include "scene/geometry/geometrytriangles.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace KELO {
namespace {

using Mesh = GeometryTriangles;

// The direction has length one, so an expected distance is simply the difference in z between the
// origin and the surface.
Ray Down(float x, float y, float z) { return Ray{{x, y, z}, 0, {0, 0, -1}, FLT_MAX}; }
Ray Up(float x, float y, float z) { return Ray{{x, y, z}, 0, {0, 0, 1}, FLT_MAX}; }

// Primitive 0: one large triangle in z = -2. Primitive 1: the unit square in z = 0 as a quad, which the
// walk splits into (0, 1, 2) below the diagonal and (0, 2, 3) above it.
Mesh TwoFloors()
{
    Mesh mesh(42);
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-5, -5, -2}, {5, -5, -2}, {0, 5, -2}};
    // The floor's indices come first, so its triangle is number 0 and the square's halves are 1
    // and 2. The quad starts at position 3 and runs to the end of the list.
    mesh.indices = {4, 5, 6, 0, 1, 2, 3};
    mesh.primitives = {{0, Mesh::TRI_LIST}, {3, Mesh::QUADS}};
    return mesh;
}

// The values differ from every expected result below, so a field that was written can be told from
// one left alone.
const RayHit UNTOUCHED{5, 99.0f, {7, 7, 7}, {8, 8, 8}, 12345, 66, 77};

void ExpectUntouched(const RayHit& hit)
{
    EXPECT_EQ(hit.nodeID, UNTOUCHED.nodeID);
    EXPECT_EQ(hit.distance, UNTOUCHED.distance);
    EXPECT_EQ(hit.point, UNTOUCHED.point);
    EXPECT_EQ(hit.normal, UNTOUCHED.normal);
    EXPECT_EQ(hit.geometryID, UNTOUCHED.geometryID);
    EXPECT_EQ(hit.primitiveIndex, UNTOUCHED.primitiveIndex);
    EXPECT_EQ(hit.triangleIndex, UNTOUCHED.triangleIndex);
}

struct PickCase {
    const char* what;
    Ray ray;
    float distance;
    std::uint64_t primitive;
    // Counted through the whole mesh, not restarted for each primitive.
    std::uint64_t triangle;
    Vector3 normal;
};

// The normal stays (0, 0, -1) for rays from either side, as it comes from the winding and is not
// turned towards the ray. From z = -10 upwards, the floor at -2 is 8 away and the square at 0 is
// 10 away, so the floor wins.
const PickCase PICK_CASES[] = {
    {"upper half of the square, from above", Down(0.25f, 0.75f, 5), 5, 1, 2, {0, 0, -1}},
    {"lower half of the square, from above", Down(0.75f, 0.25f, 3), 3, 1, 1, {0, 0, -1}},
    // Both halves are hit at the same distance on their shared edge; the first in walk order stays.
    {"the square's diagonal", Down(0.5f, 0.5f, 1), 1, 1, 1, {0, 0, -1}},
    {"beside the square, onto the floor below", Down(2, -1, 5), 7, 0, 0, {0, 0, -1}},
    {"from below: the back of the floor comes first", Up(0.25f, 0.75f, -10), 8, 0, 0, {0, 0, -1}},
    {"between the floors, looking up", Up(0.25f, 0.75f, -1), 1, 1, 2, {0, 0, -1}},
};

TEST(GeometryTrianglesRayTest, FindsTheNearestTriangle)
{
    const Mesh mesh = TwoFloors();
    for (const PickCase& c : PICK_CASES) {
        float distance = -1;
        EXPECT_TRUE(mesh.RayIntersect(c.ray, &distance)) << c.what;
        EXPECT_FLOAT_EQ(distance, c.distance) << c.what;
        // A null distance is allowed when only the yes or no matters.
        EXPECT_TRUE(mesh.RayIntersect(c.ray, nullptr)) << c.what;

        RayHit hit = UNTOUCHED;
        // A miss ends the test here, since the checks below would only compare the prefilled
        // values.
        ASSERT_TRUE(mesh.RayIntersectHit(c.ray, &hit)) << c.what;
        EXPECT_FLOAT_EQ(hit.distance, c.distance) << c.what;
        EXPECT_EQ(hit.primitiveIndex, c.primitive) << c.what;
        EXPECT_EQ(hit.triangleIndex, c.triangle) << c.what;
        EXPECT_EQ(hit.normal, c.normal) << c.what;
        EXPECT_EQ(hit.geometryID, 42u) << c.what;
        // The node and the point are the scene's to fill.
        EXPECT_EQ(hit.nodeID, UNTOUCHED.nodeID) << c.what;
        EXPECT_EQ(hit.point, UNTOUCHED.point) << c.what;
    }
}

TEST(GeometryTrianglesRayTest, MissesLeaveEverythingAsItWas)
{
    const Mesh mesh = TwoFloors();
    const Ray misses[] = {Down(20, 20, 5), Up(0.25f, 0.75f, 1) /* everything behind */,
                          Ray{{-10, 0.5f, 0}, 0, {1, 0, 0}, FLT_MAX} /* in the square's plane */};
    for (const Ray& ray : misses) {
        float distance = -1;
        EXPECT_FALSE(mesh.RayIntersect(ray, &distance));
        EXPECT_EQ(distance, -1);
        RayHit hit = UNTOUCHED;
        EXPECT_FALSE(mesh.RayIntersectHit(ray, &hit));
        ExpectUntouched(hit);
    }
}

TEST(GeometryTrianglesRayTest, NormalFollowsTheWindingAndIsOfUnitLength)
{
    Mesh mesh(3);
    // Tilted by 45 degrees about x: the normal is (A - B) x (C - B), normalised.
    mesh.vertices = {{0, 0, 0}, {2, 0, 0}, {0, 2, 2}};
    mesh.indices = {0, 1, 2};
    mesh.primitives = {{0, Mesh::TRI_LIST}};
    RayHit hit;
    ASSERT_TRUE(mesh.RayIntersectHit(Down(0.5f, 0.5f, 10), &hit));
    // The triangle lies in the plane z = y, so at y = 0.5 the ray from z = 10 meets it at z = 0.5.
    EXPECT_FLOAT_EQ(hit.distance, 9.5f);
    EXPECT_FLOAT_EQ(hit.normal.x, 0);
    EXPECT_FLOAT_EQ(hit.normal.y, 0.70710677f);
    EXPECT_FLOAT_EQ(hit.normal.z, -0.70710677f);
    EXPECT_EQ(hit.geometryID, 3u);
}

TEST(GeometryTrianglesRayTest, OnlyTrianglesCount)
{
    Mesh mesh(NODE_ID_NONE);
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 0}, {6, 5, 0}, {5, 6, 0}};
    mesh.indices = {0, 1, 2, 0, 1, 2, 3, 4, 5};
    // Read as a list, the first three indices would form a triangle right under this ray, so a hit
    // would mean the primitive type was ignored.
    mesh.primitives = {{0, Mesh::LINES}, {3, Mesh::POINTS}, {6, Mesh::LINE_STRIP}};
    EXPECT_FALSE(mesh.RayIntersect(Down(0.25f, 0.25f, 1), nullptr));

    // Fans too short for a triangle take no number.
    mesh.primitives = {{0, Mesh::TRI_FAN}, {2, Mesh::TRI_FAN}, {3, Mesh::LINES}, {6, Mesh::TRI_LIST}};
    RayHit hit;
    ASSERT_TRUE(mesh.RayIntersectHit(Down(5.25f, 5.25f, 1), &hit));
    // Primitives without triangles still count here, though they leave the triangle number at 0.
    EXPECT_EQ(hit.primitiveIndex, 3u);
    EXPECT_EQ(hit.triangleIndex, 0u);
    EXPECT_EQ(hit.geometryID, 0xFFFFFFFFu);
}

TEST(GeometryTrianglesRayTest, MissingVerticesAreNeverRead)
{
    Mesh mesh(1);
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // With three vertices, 3 is the first value out of range and 0xFFFFFFFF the largest possible;
    // only the last triple is complete.
    mesh.indices = {0, 1, 3, 0, 1, 0xFFFFFFFFu, 0, 1, 2};
    mesh.primitives = {{0, Mesh::TRI_LIST}};
    RayHit hit;
    ASSERT_TRUE(mesh.RayIntersectHit(Down(0.25f, 0.25f, 1), &hit));
    EXPECT_EQ(hit.triangleIndex, 0u);   // numbered as Triangulate lists it
    EXPECT_EQ(mesh.Triangulate().size(), 1u);
}

}  // namespace
}  // namespace KELO

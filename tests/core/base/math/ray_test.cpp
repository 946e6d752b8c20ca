/*
 * Checks the ray against triangle test on one fixed triangle, then on triangles without area, and
 * the state of a default ray. The table gives each ray its expected distance or a miss, and covers
 * both faces, the borders and rays that never reach the plane. Distances count in lengths of the
 * direction vector, which need not be normalised.
 */
#include "base/math/ray.h"

#include <gtest/gtest.h>

#include <optional>

namespace KELO {
namespace {

// The triangle (1, 0, 0), (0, 0, 0), (0, 1, 0) in the z = 0 plane, pivoting on the origin.
const Vector3 P0{1, 0, 0};
const Vector3 P1{0, 0, 0};
const Vector3 P2{0, 1, 0};

struct RayCase {
    const char* what;
    Vector3 origin;
    Vector3 direction;
    std::optional<float> want;   // the hit distance, or none for a miss
};

// A point of the plane is inside when x >= 0, y >= 0 and x + y <= 1, borders included; (0.6, 0.6)
// sums to 1.2 and misses. Direction (0, 0, -4) from height 2 gives 2 / 4 = 0.5.
const RayCase RAY_CASES[] = {
    {"front face", {0.25f, 0.25f, 2}, {0, 0, -1}, 2.0f},
    {"back face", {0.25f, 0.25f, -3}, {0, 0, 1}, 3.0f},
    {"longer direction: distance in its units", {0.25f, 0.25f, 2}, {0, 0, -4}, 0.5f},
    {"oblique", {0, 0.25f, 1}, {0.25f, 0, -1}, 1.0f},
    {"edge p1-p2 (u = 0)", {0, 0.5f, 2}, {0, 0, -1}, 2.0f},
    {"edge p1-p2 from behind", {0, 0.5f, -2}, {0, 0, 1}, 2.0f},
    {"edge p0-p1 (v = 0)", {0.5f, 0, 2}, {0, 0, -1}, 2.0f},
    {"long edge (u + v = det)", {0.5f, 0.5f, 2}, {0, 0, -1}, 2.0f},
    {"corner", {0, 0, 2}, {0, 0, -1}, 2.0f},
    {"origin on the triangle", {0.25f, 0.25f, 0}, {0, 0, -1}, 0.0f},
    {"beside the long edge", {0.6f, 0.6f, 2}, {0, 0, -1}, std::nullopt},
    {"beside the edge p1-p2", {-0.01f, 0.5f, 2}, {0, 0, -1}, std::nullopt},
    {"beside from behind", {0.6f, 0.6f, -2}, {0, 0, 1}, std::nullopt},
    {"in the triangle's plane", {-1, 0.25f, 0}, {1, 0, 0}, std::nullopt},
    {"parallel above the plane", {-1, 0.25f, 1}, {1, 0, 0}, std::nullopt},
    {"triangle behind the origin", {0.25f, 0.25f, 2}, {0, 0, 1}, std::nullopt},
    {"no direction", {0.25f, 0.25f, 2}, {0, 0, 0}, std::nullopt},
};

TEST(Ray, IntersectTriangleFindsAnalyticDistances)
{
    for (const RayCase& c : RAY_CASES) {
        Ray ray;
        ray.origin = c.origin;
        ray.direction = c.direction;
        // No case expects this value, so finding it afterwards shows that nothing was written.
        float t = -123;
        const bool hit = ray.IntersectTriangle(P0, P1, P2, &t);
        EXPECT_EQ(hit, c.want.has_value()) << c.what;
        // The expected distance is read only when there is one; a wrong hit or miss has already
        // failed above.
        if (c.want && hit)
            EXPECT_FLOAT_EQ(t, *c.want) << c.what;
        else
            EXPECT_EQ(t, -123) << c.what << ": a miss writes no distance";
        // Without a place for the distance the answer is the same.
        EXPECT_EQ(ray.IntersectTriangle(P0, P1, P2, nullptr), hit) << c.what;
    }
}

TEST(Ray, DegenerateTrianglesAreMissed)
{
    Ray ray;
    // Aimed at (0.5, 0, 0), a point of both shapes below, so they are missed for having no area,
    // not for lying aside.
    ray.origin = {0.5f, 0, 2};
    ray.direction = {0, 0, -1};
    float t = 0;
    EXPECT_FALSE(ray.IntersectTriangle({0, 0, 0}, {0.5f, 0, 0}, {1, 0, 0}, &t));   // three points on a line
    EXPECT_FALSE(ray.IntersectTriangle({0.5f, 0, 0}, {0.5f, 0, 0}, {0.5f, 0, 0}, &t));   // one point
}

TEST(Ray, StartsWithNoLimit)
{
    const Ray ray;
    EXPECT_EQ(ray.origin, Vector3{});
    EXPECT_EQ(ray.direction, Vector3{});
    EXPECT_EQ(ray.w, 0.0f);
    EXPECT_EQ(ray.maxDistance, FLT_MAX);
}

}  // namespace
}  // namespace KELO

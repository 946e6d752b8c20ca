#include "scene/geometry/polygontriangulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace KELO {
namespace {

struct Point2 {
    double x, y;
};

std::vector<Vector3> InPlaneZ(const std::vector<Point2>& outline)
{
    std::vector<Vector3> corners;
    for (const Point2& p : outline) corners.push_back({static_cast<float>(p.x), static_cast<float>(p.y), 0});
    return corners;
}

// The outline tilted out of every axis plane and moved far from the origin, as a modeller exports a
// wall of a building.
std::vector<Vector3> Tilted(const std::vector<Point2>& outline)
{
    const double a = 0.4, b = 1.1;
    std::vector<Vector3> corners;
    for (const Point2& p : outline) {
        const double x = p.x, y = p.y * std::cos(a), z = p.y * std::sin(a);
        corners.push_back({static_cast<float>(x * std::cos(b) - y * std::sin(b) + 8400),
                           static_cast<float>(x * std::sin(b) + y * std::cos(b) + 6000), static_cast<float>(z + 3)});
    }
    return corners;
}

double SignedArea(const std::vector<Point2>& outline)
{
    double twice = 0;
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const Point2& a = outline[i];
        const Point2& b = outline[(i + 1) % outline.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return twice / 2;
}

double TriangleArea(const Vector3& a, const Vector3& b, const Vector3& c)
{
    const double u[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double v[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / 2;
}

double TrianglesArea(const std::vector<Vector3>& corners, const std::vector<std::uint32_t>& triangles)
{
    double area = 0;
    for (std::size_t i = 0; i + 2 < triangles.size(); i += 3)
        area += TriangleArea(corners[triangles[i]], corners[triangles[i + 1]], corners[triangles[i + 2]]);
    return area;
}

bool InOutline(const std::vector<Point2>& outline, const Point2& q)
{
    bool in = false;
    for (std::size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
        const Point2& a = outline[i];
        const Point2& b = outline[j];
        if ((a.y > q.y) != (b.y > q.y) && q.x < (b.x - a.x) * (q.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

double Cross(const Point2& a, const Point2& b, const Point2& q) { return (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x); }

// The triangles, taken back to the flat outline, tile it: every triangle turns as the outline does, and
// each sample point inside the outline lies in exactly one triangle, each point outside in none.
void ExpectTiles(const std::vector<Point2>& outline, const std::vector<std::uint32_t>& triangles, const std::string& what)
{
    ASSERT_EQ(triangles.size(), 3 * (outline.size() - 2)) << what;
    const double orientation = SignedArea(outline) > 0 ? 1 : -1;
    for (std::size_t i = 0; i < triangles.size(); i += 3) {
        ASSERT_LT(triangles[i], outline.size());
        ASSERT_LT(triangles[i + 1], outline.size());
        ASSERT_LT(triangles[i + 2], outline.size());
        EXPECT_GE(orientation * Cross(outline[triangles[i]], outline[triangles[i + 1]], outline[triangles[i + 2]]), -1e-9)
            << what << " triangle " << i / 3;
    }
    double minX = 1e30, maxX = -1e30, minY = 1e30, maxY = -1e30;
    for (const Point2& p : outline) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // Two prime steps and odd offsets keep the sample points off the edges and diagonals of the outline.
    int wrong = 0;
    for (int i = 0; i < 97; ++i) {
        for (int j = 0; j < 89; ++j) {
            const Point2 q{minX + (maxX - minX) * (i + 0.37) / 97, minY + (maxY - minY) * (j + 0.61) / 89};
            int covering = 0;
            for (std::size_t t = 0; t < triangles.size(); t += 3) {
                const Point2 &a = outline[triangles[t]], &b = outline[triangles[t + 1]], &c = outline[triangles[t + 2]];
                const double s = orientation;
                if (s * Cross(a, b, q) > 0 && s * Cross(b, c, q) > 0 && s * Cross(c, a, q) > 0) ++covering;
            }
            if (covering != (InOutline(outline, q) ? 1 : 0)) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0) << what;
}

// Outlines with corners that turn the other way, each starting at such a corner, where the fan from the
// first corner goes furthest wrong.
struct ConcaveCase {
    const char* what;
    std::vector<Point2> outline;
};

std::vector<Point2> Comb(int teeth)
{
    // A floor plan: a corridor with rooms off it, every wall split where a door or window sits, so many
    // corners lie on straight walls.
    std::vector<Point2> outline;
    for (int t = 0; t < teeth; ++t) {
        const double x = 2.0 * t;
        outline.insert(outline.end(),
                       {{x + 1, 1}, {x + 1, 4}, {x + 1, 6}, {x + 1, 8}, {x + 1.5, 8}, {x + 2, 8}, {x + 2, 5}, {x + 2, 1}});
    }
    outline.insert(outline.end(), {{2.0 * teeth + 1, 0}, {5, 0}, {0, 0}, {0, 1}});
    return outline;
}

std::vector<Point2> Spiral(int turns)
{
    std::vector<Point2> outer, inner;
    for (int i = 0; i <= 8 * turns; ++i) {
        const double angle = i * std::numbers::pi / 4;
        const double r = 1 + 0.5 * i;
        outer.push_back({(r + 0.3) * std::cos(angle), (r + 0.3) * std::sin(angle)});
        inner.push_back({r * std::cos(angle), r * std::sin(angle)});
    }
    std::vector<Point2> outline(outer.begin(), outer.end());
    outline.insert(outline.end(), inner.rbegin(), inner.rend());
    return outline;
}

const ConcaveCase CONCAVE[] = {
    {"an L starting at its inner corner", {{1, 1}, {1, 3}, {0, 3}, {0, 0}, {3, 0}, {3, 1}}},
    {"a U", {{1, 3}, {0, 3}, {0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}}},
    {"a floor plan with corners on straight walls", Comb(6)},
    {"an arrow with a corner repeated", {{0, 0}, {4, 2}, {4, 2}, {0, 4}, {1, 2}}},
    {"a spiral", Spiral(3)},
    {"a dent on a straight edge", {{0, 0}, {2, 0}, {2, 1}, {1.5, 1}, {1, 0.5}, {0.5, 1}, {0, 1}}},
};

TEST(PolygonTriangulation, ConcaveOutlinesKeepTheirSurface)
{
    for (const ConcaveCase& c : CONCAVE) {
        for (bool clockwise : {false, true}) {
            std::vector<Point2> outline = c.outline;
            if (clockwise) std::reverse(outline.begin(), outline.end());
            const std::string what = std::string(c.what) + (clockwise ? ", clockwise" : "");
            for (bool tilted : {false, true}) {
                const std::vector<Vector3> corners = tilted ? Tilted(outline) : InPlaneZ(outline);
                EXPECT_FALSE(IsConvexPolygon(corners)) << what;
                std::vector<std::uint32_t> triangles;
                ASSERT_TRUE(TriangulatePolygon(corners, triangles)) << what;
                ExpectTiles(outline, triangles, what + (tilted ? ", tilted" : ""));
                // Tilted far from the origin, the corners carry the rounding of floats there.
                EXPECT_NEAR(TrianglesArea(corners, triangles), std::abs(SignedArea(outline)),
                            (tilted ? 1e-3 : 1e-6) * std::abs(SignedArea(outline)))
                    << what;
            }
        }
    }
}

TEST(PolygonTriangulation, ConvexPolygonsKeepTheFanFromTheirFirstCorner)
{
    const std::vector<std::vector<Point2>> outlines = {
        {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
        {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}},   // corners on straight edges
        {{1, 0}, {0.5, 0.87}, {-0.5, 0.87}, {-1, 0}, {-0.5, -0.87}, {0.5, -0.87}},
        {{0, 0}, {0, 1}, {1, 1}, {1, 0}},   // clockwise
    };
    for (const auto& outline : outlines) {
        const std::vector<Vector3> corners = Tilted(outline);
        EXPECT_TRUE(IsConvexPolygon(corners));
        std::vector<std::uint32_t> triangles = {7, 7, 7};   // appended to, not replaced
        ASSERT_TRUE(TriangulatePolygon(corners, triangles));
        std::vector<std::uint32_t> fan = {7, 7, 7};
        for (std::uint32_t i = 1; i + 1 < outline.size(); ++i) fan.insert(fan.end(), {0, i, i + 1});
        EXPECT_EQ(triangles, fan);
    }
}

// A modeller's export of one wall face: coordinates far from the origin and several corners on each of
// two edges, which rounding puts a little off their lines.
TEST(PolygonTriangulation, AModellersWallFaceKeepsItsArea)
{
    const std::vector<Vector3> corners = {
        {8433.083984f, 6089.560059f, 71.633003f}, {8433.161133f, 6089.293945f, 71.633003f},
        {8434.808594f, 6083.654785f, 71.633003f}, {8434.808594f, 6083.654785f, 2.387000f},
        {8432.309570f, 6092.206055f, 2.387000f},  {8432.309570f, 6092.206055f, 63.955002f},
        {8432.309570f, 6092.206055f, 64.323997f}, {8432.309570f, 6092.206055f, 67.152000f},
        {8432.309570f, 6092.206055f, 68.078003f}, {8432.309570f, 6092.206055f, 71.633003f},
    };
    // A rectangle 8.909 long and 69.246 high.
    const double width = std::hypot(8434.808594 - 8432.309570, 6083.654785 - 6092.206055);
    const double area = width * (71.633003 - 2.387000);
    std::vector<std::uint32_t> triangles;
    ASSERT_TRUE(TriangulatePolygon(corners, triangles));
    ASSERT_EQ(triangles.size(), 3u * 8);
    EXPECT_NEAR(TrianglesArea(corners, triangles), area, 1e-3 * area);
}

TEST(PolygonTriangulation, RandomStarShapedOutlinesAreTiled)
{
    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> radius(0.2, 1.0);
    for (int round = 0; round < 40; ++round) {
        const int n = 5 + round * 3;
        std::vector<Point2> outline;
        for (int i = 0; i < n; ++i) {
            const double angle = 2 * std::numbers::pi * i / n;
            const double r = radius(random);
            outline.push_back({r * std::cos(angle), r * std::sin(angle)});
        }
        const std::vector<Vector3> corners = InPlaneZ(outline);
        std::vector<std::uint32_t> triangles;
        ASSERT_TRUE(TriangulatePolygon(corners, triangles));
        ExpectTiles(outline, triangles, "random outline " + std::to_string(round));
    }
}

// Outlines without a proper cover still give n - 2 triangles over their own corners.
TEST(PolygonTriangulation, DegenerateOutlinesGiveTheirTrianglesWithoutArea)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::vector<Vector3>> outlines = {
        {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {1.5f, 0, 0}},           // all on one line
        {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},                         // one point
        {{0, 0, 0}, {1, 0, 0}, {nan, 0, 0}, {1, 1, 0}, {0, 1, 0}},           // a corner that is no number
        {{0, 0, 0}, {2, 1, 0}, {1, 3, 0}, {0, 1, 0}, {3, 1, 0}},             // a pentagram, round twice
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},                         // a bow tie
    };
    for (const auto& corners : outlines) {
        std::vector<std::uint32_t> triangles;
        ASSERT_TRUE(TriangulatePolygon(corners, triangles));
        ASSERT_EQ(triangles.size(), 3 * (corners.size() - 2));
        for (std::uint32_t corner : triangles) EXPECT_LT(corner, corners.size());
    }
    std::vector<Vector3> star;
    for (int i = 0; i < 5; ++i) {
        const double angle = 4 * std::numbers::pi * i / 5;
        star.push_back({static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0});
    }
    EXPECT_FALSE(IsConvexPolygon(star));
}

TEST(PolygonTriangulation, HugeOutlinesAreLeftToTheFan)
{
    const int teeth = static_cast<int>(MAX_TRIANGULATED_CORNERS / 8);   // eight corners each, and four more
    std::vector<Point2> outline = Comb(teeth);
    ASSERT_GT(outline.size(), MAX_TRIANGULATED_CORNERS);
    std::vector<std::uint32_t> triangles;
    EXPECT_FALSE(TriangulatePolygon(InPlaneZ(outline), triangles));
    EXPECT_TRUE(triangles.empty());

    // A large one is cut, and keeps its area.
    outline = Comb(500);
    const std::vector<Vector3> corners = InPlaneZ(outline);
    ASSERT_TRUE(TriangulatePolygon(corners, triangles));
    EXPECT_EQ(triangles.size(), 3 * (outline.size() - 2));
    EXPECT_NEAR(TrianglesArea(corners, triangles), std::abs(SignedArea(outline)), 1e-6 * std::abs(SignedArea(outline)));
}

}  // namespace
}  // namespace KELO

#include "scene/geometry/geometrytriangles.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace KELO {
namespace {

using Mesh = GeometryTriangles;
using Corners = std::array<std::uint32_t, 3>;

// Vertex k sits at x = k, so a triangle's positions spell out its vertex numbers.
Mesh Numbered(std::size_t vertexCount, std::vector<Mesh::Primitive> primitives, std::vector<std::uint32_t> indices)
{
    Mesh mesh(7);
    for (std::size_t k = 0; k < vertexCount; ++k) mesh.vertices.push_back({float(k), 0, 0});
    mesh.primitives = std::move(primitives);
    mesh.indices = std::move(indices);
    return mesh;
}

std::vector<std::uint32_t> Count(std::uint32_t n)
{
    std::vector<std::uint32_t> values(n);
    for (std::uint32_t i = 0; i < n; ++i) values[i] = i;
    return values;
}

struct WalkCase {
    const char* what;
    std::vector<Mesh::Primitive> primitives;
    std::vector<std::uint32_t> indices;
    std::vector<Corners> want;
};

const auto TYPE = [](std::int32_t value) { return static_cast<Mesh::PRIMITIVE_TYPE>(value); };

const WalkCase WALK_CASES[] = {
    {"list of seven: the seventh is ignored", {{0, Mesh::TRI_LIST}}, Count(7), {{0, 1, 2}, {3, 4, 5}}},
    {"list of two", {{0, Mesh::TRI_LIST}}, Count(2), {}},
    {"fan", {{0, Mesh::TRI_FAN}}, Count(5), {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}},
    {"polygon reads as a fan", {{0, Mesh::POLYGON}}, Count(5), {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}},
    {"fan of three", {{0, Mesh::TRI_FAN}}, Count(3), {{0, 1, 2}}},
    {"fans of two, one and no index", {{0, Mesh::TRI_FAN}, {2, Mesh::TRI_FAN}, {3, Mesh::TRI_FAN}, {3, Mesh::TRI_FAN}},
     Count(3), {}},
    {"strip turns every second triangle", {{0, Mesh::TRI_STRIP}}, Count(6), {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}, {3, 5, 4}}},
    {"strip of two", {{0, Mesh::TRI_STRIP}}, Count(2), {}},
    {"quad", {{0, Mesh::QUADS}}, Count(4), {{0, 1, 2}, {0, 2, 3}}},
    {"quads with a remainder of three", {{0, Mesh::QUADS}}, Count(7), {{0, 1, 2}, {0, 2, 3}}},
    {"lines", {{0, Mesh::LINES}}, Count(6), {}},
    {"line strip", {{0, Mesh::LINE_STRIP}}, Count(6), {}},
    {"points", {{0, Mesh::POINTS}}, Count(6), {}},
    {"unknown types", {{0, TYPE(8)}, {3, TYPE(-1)}}, Count(6), {}},
    {"no primitives", {}, Count(6), {}},
    {"every primitive runs to the next start",
     {{0, Mesh::POINTS}, {2, Mesh::TRI_LIST}, {5, Mesh::TRI_STRIP}, {9, Mesh::QUADS}},
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 1, 3, 5, 7},
     {{2, 3, 4}, {5, 6, 7}, {6, 8, 7}, {1, 3, 5}, {1, 5, 7}}},
    {"indices in front of the first start belong to none", {{3, Mesh::TRI_LIST}}, Count(6), {{3, 4, 5}}},
    {"a start past the index count covers nothing", {{0, Mesh::TRI_LIST}, {10, Mesh::TRI_LIST}}, Count(6),
     {{0, 1, 2}, {3, 4, 5}}},
    {"a start behind the previous one: the earlier primitive is empty", {{3, Mesh::TRI_FAN}, {0, Mesh::TRI_LIST}},
     Count(6), {{0, 1, 2}, {3, 4, 5}}},
};

TEST(GeometryTrianglesWalk, TriangulatesEveryPrimitiveType)
{
    for (const WalkCase& c : WALK_CASES) {
        const Mesh mesh = Numbered(9, c.primitives, c.indices);
        std::vector<std::uint32_t> values;
        mesh.GetTriangleIndices(values, false);
        std::vector<std::uint32_t> want;
        for (const Corners& t : c.want) want.insert(want.end(), t.begin(), t.end());
        EXPECT_EQ(values, want) << c.what;

        const std::vector<Triangle> triangles = mesh.Triangulate();
        const std::vector<TriangleData> records = mesh.TriangulateData();
        ASSERT_EQ(triangles.size(), c.want.size()) << c.what;
        ASSERT_EQ(records.size(), c.want.size()) << c.what;
        for (std::size_t k = 0; k < c.want.size(); ++k) {
            for (int i = 0; i < 3; ++i) {
                const Vector3 position{float(c.want[k][i]), 0, 0};
                EXPECT_EQ(triangles[k].corners[i], position) << c.what << ", triangle " << k;
                EXPECT_EQ(records[k].corners[i], position) << c.what << ", triangle " << k;
            }
        }
    }
}

// A mesh whose index values name vertices it does not have, as a producer that skipped the check
// hands it over. The sanitizer build turns any read past the vertices into a failure.
const WalkCase BAD_INDEX_CASES[] = {
    {"list", {{0, Mesh::TRI_LIST}}, {0, 1, 9, 2, 3, 4}, {{2, 3, 4}}},
    {"list with the largest value", {{0, Mesh::TRI_LIST}}, {0, 1, 0xFFFFFFFFu, 4, 3, 2}, {{4, 3, 2}}},
    {"quad: only the triangle with a missing corner goes", {{0, Mesh::QUADS}}, {0, 1, 2, 50}, {{0, 1, 2}}},
    {"fan", {{0, Mesh::TRI_FAN}}, {0, 1, 9, 2, 3}, {{0, 2, 3}}},
    {"strip", {{0, Mesh::TRI_STRIP}}, {0, 1, 2, 9, 3, 4}, {{0, 1, 2}}},
};

TEST(GeometryTrianglesWalk, PassesOverTrianglesWithMissingVertices)
{
    for (const WalkCase& c : BAD_INDEX_CASES) {
        Mesh mesh = Numbered(9, c.primitives, c.indices);
        mesh.vertices.resize(5);   // vertex numbers 5 and up are missing
        std::vector<std::uint32_t> want;
        for (const Corners& t : c.want) want.insert(want.end(), t.begin(), t.end());
        std::vector<std::uint32_t> values;
        mesh.GetTriangleIndices(values, false);
        EXPECT_EQ(values, want) << c.what;
        EXPECT_EQ(mesh.Triangulate().size() * 3, want.size()) << c.what;
        EXPECT_EQ(mesh.TriangulateData().size() * 3, want.size()) << c.what;
    }
}

TEST(GeometryTrianglesWalk, FirstOnlyStopsAfterThePrimitiveThatGaveATriangle)
{
    // Points first, then a list of two triangles, then one more triangle.
    const Mesh mesh = Numbered(9, {{0, Mesh::POINTS}, {2, Mesh::TRI_LIST}, {8, Mesh::TRI_LIST}},
                               {0, 1, 2, 3, 4, 5, 6, 7, 1, 2, 3});
    std::vector<std::uint32_t> values;
    mesh.GetTriangleIndices(values, true);
    EXPECT_EQ(values, (std::vector<std::uint32_t>{2, 3, 4, 5, 6, 7}));

    // Values held before the call count too: with three already there, the first primitive ends it.
    values = {9, 9, 9};
    mesh.GetTriangleIndices(values, true);
    EXPECT_EQ(values, (std::vector<std::uint32_t>{9, 9, 9}));

    // Without the flag the list is appended to, not replaced.
    values = {9};
    mesh.GetTriangleIndices(values, false);
    EXPECT_EQ(values, (std::vector<std::uint32_t>{9, 2, 3, 4, 5, 6, 7, 1, 2, 3}));

    // No indices: nothing, whatever the primitives say.
    const Mesh empty = Numbered(9, {{0, Mesh::TRI_LIST}}, {});
    values.clear();
    empty.GetTriangleIndices(values, true);
    EXPECT_TRUE(values.empty());
}

TEST(GeometryTrianglesData, ListsTakeNormalsOnlyWhenAllCornersHaveThem)
{
    Mesh mesh = Numbered(6, {{0, Mesh::TRI_LIST}}, {0, 1, 2, 3, 4, 5});
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {2, 2, 0}};
    mesh.normals = {{0, 0, 1}, {0, 0.6f, 0.8f}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}};   // one short
    mesh.texCoords = {{0, 0}, {1, 0}, {0, 1}, {0.5f, 0}, {1, 0.5f}, {1, 1}};
    const std::vector<TriangleData> records = mesh.TriangulateData();
    ASSERT_EQ(records.size(), 2u);

    EXPECT_TRUE(records[0].hasNormals);
    EXPECT_EQ(records[0].normals[1], (Vector3{0, 0.6f, 0.8f}));
    EXPECT_EQ(records[0].texCoords[2], (Vector2{0, 1}));
    EXPECT_EQ(records[0].edge1, (Vector3{-1, 0, 0}));   // A - B
    EXPECT_EQ(records[0].edge2, (Vector3{-1, 1, 0}));   // C - B

    // The second triangle uses the vertex without a normal: no normals at all, texture coordinates kept.
    EXPECT_FALSE(records[1].hasNormals);
    for (const Vector3& n : records[1].normals) EXPECT_EQ(n, Vector3{});
    EXPECT_EQ(records[1].texCoords[0], (Vector2{0.5f, 0}));
    EXPECT_EQ(records[1].texCoords[2], (Vector2{1, 1}));
}

TEST(GeometryTrianglesData, QuadsDecideOnAllFourCorners)
{
    Mesh mesh = Numbered(4, {{0, Mesh::QUADS}}, {0, 1, 2, 3});
    mesh.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};   // the fourth corner has none
    mesh.texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const std::vector<TriangleData> records = mesh.TriangulateData();
    ASSERT_EQ(records.size(), 2u);
    for (const TriangleData& r : records) {
        EXPECT_FALSE(r.hasNormals);   // even the first triangle, whose own corners all have one
        EXPECT_EQ(r.normals[0], Vector3{});
    }
    EXPECT_EQ(records[1].texCoords[2], (Vector2{0, 1}));
}

TEST(GeometryTrianglesData, FansAndStripsAlwaysClaimNormalsAndZeroTheMissingOnes)
{
    for (Mesh::PRIMITIVE_TYPE type : {Mesh::TRI_FAN, Mesh::POLYGON, Mesh::TRI_STRIP}) {
        Mesh mesh = Numbered(4, {{0, type}}, {0, 1, 2, 3});
        mesh.normals = {{0, 0, 1}, {0, 1, 0}};
        mesh.texCoords = {{0.5f, 0.5f}};
        const std::vector<TriangleData> records = mesh.TriangulateData();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_TRUE(records[0].hasNormals);
        EXPECT_EQ(records[0].normals[0], (Vector3{0, 0, 1}));
        EXPECT_EQ(records[0].normals[1], (Vector3{0, 1, 0}));
        EXPECT_EQ(records[0].normals[2], Vector3{});
        EXPECT_EQ(records[0].texCoords[0], (Vector2{0.5f, 0.5f}));
        EXPECT_EQ(records[0].texCoords[1], Vector2{});
        EXPECT_TRUE(records[1].hasNormals);

        mesh.normals.clear();
        for (const TriangleData& r : mesh.TriangulateData()) {
            EXPECT_TRUE(r.hasNormals);
            for (const Vector3& n : r.normals) EXPECT_EQ(n, Vector3{});
        }
    }
}

TEST(GeometryTrianglesBounds, ACoordinateThatIsNotANumberWidensNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Mesh mesh(1);
    mesh.vertices = {{1, 2, 3}, {nan, -9, nan}, {0, 9, 1}};
    mesh.indices = {0, 1, 2};
    mesh.UpdateBoundingBox();
    EXPECT_EQ(mesh.boundingBox, (BoundingBox{{0, -9, 1}, {1, 9, 3}}));
}

// The box of a long index list is walked in parts side by side: it must be, bit for bit, the box of
// walking the indices one by one, which keeps the earliest of equal extremes (0 before -0, or -0 before
// 0) and a not-a-number that the first named vertex has, and passes over index values that name nothing.
TEST(GeometryTrianglesBounds, AreTheBoxOfTheIndicesWalkedInOrder)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.5f, -2.5f, nan, inf, -inf, 1e-30f};
    std::mt19937 random(5);
    for (std::size_t count : {1, 2, 3, 4, 5, 7, 8, 9, 13, 17, 100, 1001, 4099}) {
        for (int round = 0; round < 40; ++round) {
            Mesh mesh(1);
            for (std::size_t k = 0; k < count; ++k)
                mesh.vertices.push_back({values[random() % 10], values[random() % 10], values[random() % 10]});
            for (std::size_t k = 0; k < count + round % 5; ++k)
                mesh.indices.push_back(random() % 8 == 0 ? std::uint32_t(count + random() % 3) : std::uint32_t(random() % count));
            BoundingBox want;
            bool started = false;
            for (const std::uint32_t v : mesh.indices) {
                if (v >= count) continue;
                const Vector3& p = mesh.vertices[v];
                if (!started) {
                    want = {p, p};
                    started = true;
                    continue;
                }
                want.min = {p.x < want.min.x ? p.x : want.min.x, p.y < want.min.y ? p.y : want.min.y,
                            p.z < want.min.z ? p.z : want.min.z};
                want.max = {p.x > want.max.x ? p.x : want.max.x, p.y > want.max.y ? p.y : want.max.y,
                            p.z > want.max.z ? p.z : want.max.z};
            }
            mesh.UpdateBoundingBox();
            ASSERT_EQ(std::memcmp(&mesh.boundingBox, &want, sizeof want), 0) << count << " vertices, round " << round;
        }
    }
}

TEST(GeometryTrianglesBounds, CoverTheIndexedVerticesOnly)
{
    Mesh mesh(1);
    mesh.vertices = {{1, 2, 3}, {-1, 5, 0}, {100, 100, 100}, {0, -2, 7}};
    mesh.UpdateBoundingBox();
    EXPECT_EQ(mesh.boundingBox, BoundingBox());   // vertices but no indices: empty

    // Index values count whether or not a primitive covers them; vertex 2 is never named.
    mesh.indices = {0, 1, 3, 1};
    mesh.UpdateBoundingBox();
    EXPECT_EQ(mesh.boundingBox, (BoundingBox{{-1, -2, 0}, {1, 5, 7}}));

    mesh.indices = {3};
    mesh.UpdateBoundingBox();
    EXPECT_EQ(mesh.boundingBox, (BoundingBox{{0, -2, 7}, {0, -2, 7}}));

    // Index values that name no vertex are passed over, the first one too.
    mesh.indices = {17, 0, 0xFFFFFFFFu, 1, 4};
    mesh.UpdateBoundingBox();
    EXPECT_EQ(mesh.boundingBox, (BoundingBox{{-1, 2, 0}, {1, 5, 3}}));
    mesh.indices = {4, 5};
    mesh.UpdateBoundingBox();
    EXPECT_EQ(mesh.boundingBox, BoundingBox());

    // Emptying the mesh empties the box only when it is computed again.
    mesh.indices = {0};
    mesh.UpdateBoundingBox();
    const BoundingBox before = mesh.boundingBox;
    mesh.Clear();
    EXPECT_EQ(mesh.boundingBox, before);
    mesh.UpdateBoundingBox();
    EXPECT_EQ(mesh.boundingBox, BoundingBox());
}

}  // namespace
}  // namespace KELO

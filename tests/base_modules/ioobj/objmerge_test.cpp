#include "ioobj/objmerge.h"

#include "scene/geometry/geometrytriangles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace KELO {
namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();

struct Geometry {
    std::vector<Vector3> vertices;
    std::vector<Vector3> normals;
    std::vector<Vector2> texCoords;
    std::vector<std::uint32_t> indices;

    MergeArrays Arrays() { return {vertices, normals, texCoords, indices}; }
    // Corners as stored by the reader: every one its own vertex.
    static Geometry Corners(std::vector<Vector3> positions)
    {
        Geometry g;
        g.vertices = std::move(positions);
        for (std::uint32_t k = 0; k < g.vertices.size(); ++k) g.indices.push_back(k);
        return g;
    }
};

// Runs the tasks on threads of its own, in reverse order of their numbers.
void OnThreads(std::size_t count, const std::function<void(std::size_t)>& task)
{
    std::vector<std::thread> threads;
    for (std::size_t i = count; i-- > 0;) threads.emplace_back(task, i);
    for (std::thread& t : threads) t.join();
}

ObjMerge::ParallelFor OnThreadsOrOne(bool threads) { return threads ? ObjMerge::ParallelFor(OnThreads) : ObjMerge::ParallelFor(); }

// Merges the geometry's shared vertices, named by the corners, on threads or on one; returns how many
// vertices that removed, and the facts the merge reports beside it.
std::uint64_t MergeShared(Geometry& g, std::vector<std::uint32_t> corners, bool threads,
                          std::optional<GeometryTriangles::IndexFacts>& facts)
{
    std::vector<std::uint8_t> parts;
    return ObjMerge::MergeShared(g.Arrays(), corners, parts, OnThreadsOrOne(threads), &facts);
}

// Shared vertices merged as their corner copies would be: every corner given its own vertex, then equal
// vertices merged. Returns how many vertices that removed.
std::uint64_t MergeAsCopies(Geometry& g, std::vector<std::uint32_t> corners)
{
    std::vector<std::uint8_t> noParts;
    ObjMerge::ExpandCorners(g.Arrays(), corners, noParts);
    return ObjMerge::OptimizeGeometry(g.Arrays());
}

TEST(ObjMerge, OneTriangleIsLeftAlone)
{
    Geometry g = Geometry::Corners({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    const Geometry before = g;
    EXPECT_EQ(ObjMerge::OptimizeGeometry(g.Arrays()), 0u);
    EXPECT_EQ(g.vertices, before.vertices);
    EXPECT_EQ(g.indices, before.indices);
}

TEST(ObjMerge, TwoTrianglesSharingAnEdgeKeepFourVertices)
{
    const Vector3 a{0, 0, 0}, b{1, 0, 0}, c{1, 1, 0}, d{0, 1, 0};
    Geometry g = Geometry::Corners({a, b, c, a, c, d});
    EXPECT_EQ(ObjMerge::OptimizeGeometry(g.Arrays()), 2u);
    // Vertices 0 to 2 keep their numbers; the last one fills the first hole.
    EXPECT_EQ(g.vertices, (std::vector<Vector3>{a, b, c, d}));
    EXPECT_EQ(g.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
}

TEST(ObjMerge, PerVertexNormalsAndTextureCoordinatesKeepCornersApart)
{
    const Vector3 a{0, 0, 0}, b{1, 0, 0}, c{1, 1, 0}, d{0, 1, 0};
    Geometry normals = Geometry::Corners({a, b, c, a, c, d});
    normals.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
    EXPECT_EQ(ObjMerge::OptimizeGeometry(normals.Arrays()), 0u);
    EXPECT_EQ(normals.vertices.size(), 6u);

    Geometry texCoords = Geometry::Corners({a, b, c, a, c, d});
    texCoords.texCoords = {{0, 0}, {1, 0}, {1, 1}, {0.5f, 0}, {1, 1}, {0, 1}};
    EXPECT_EQ(ObjMerge::OptimizeGeometry(texCoords.Arrays()), 1u);
    EXPECT_EQ(texCoords.vertices.size(), 5u);
    EXPECT_EQ(texCoords.texCoords.size(), 5u);
    EXPECT_EQ(texCoords.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 2, 4}));
    EXPECT_EQ(texCoords.texCoords[4], (Vector2{0, 1}));

    // Only some corners had one: they do not belong to the vertices and do not keep them apart. Left as
    // they are, they would now be as long as the vertex array, so they go.
    Geometry partial = Geometry::Corners({a, b, c, a, c, d});
    partial.texCoords = {{0, 0}, {1, 0}, {1, 1}, {0.5f, 0}};
    EXPECT_EQ(ObjMerge::OptimizeGeometry(partial.Arrays()), 2u);
    EXPECT_EQ(partial.vertices.size(), 4u);
    EXPECT_TRUE(partial.texCoords.empty());
}

TEST(ObjMerge, CornersAtOnePointBecomeVertexZero)
{
    Geometry g = Geometry::Corners(std::vector<Vector3>(7, Vector3{0, 2, 2}));
    g.vertices[0].x = g.vertices[5].x = -0.0f;   // 0 and -0 are equal
    EXPECT_EQ(ObjMerge::OptimizeGeometry(g.Arrays()), 6u);
    EXPECT_EQ(g.vertices.size(), 1u);
    EXPECT_EQ(g.indices, std::vector<std::uint32_t>(7, 0));
}

TEST(ObjMerge, AVertexThatIsNotANumberMergesWithNothing)
{
    Geometry g = Geometry::Corners({{NaN, 0, 0}, {1, 0, 0}, {NaN, 0, 0}, {1, 0, 0}, {0, NaN, 0}, {0, NaN, 0}});
    EXPECT_EQ(ObjMerge::OptimizeGeometry(g.Arrays()), 1u);
    EXPECT_EQ(g.vertices.size(), 5u);
    EXPECT_EQ(g.indices, (std::vector<std::uint32_t>{0, 1, 2, 1, 4, 3}));
}

TEST(ObjMerge, EmptyAndUnusedGeometries)
{
    Geometry empty;
    EXPECT_EQ(ObjMerge::OptimizeGeometry(empty.Arrays()), 0u);

    Geometry unused;
    unused.vertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    unused.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    EXPECT_EQ(ObjMerge::OptimizeGeometry(unused.Arrays()), 3u);
    EXPECT_TRUE(unused.vertices.empty());
    EXPECT_TRUE(unused.normals.empty());

    // An index that names no vertex is left as it is and keeps nothing.
    Geometry stray = Geometry::Corners({{0, 0, 0}, {0, 0, 0}, {5, 5, 5}});
    stray.indices = {0, 1, 7, 0xFFFFFFFFu};
    EXPECT_EQ(ObjMerge::OptimizeGeometry(stray.Arrays()), 2u);
    EXPECT_EQ(stray.vertices.size(), 1u);
    EXPECT_EQ(stray.indices, (std::vector<std::uint32_t>{0, 0, 7, 0xFFFFFFFFu}));
}

TEST(ObjMerge, VertexOrderIsAStrictWeakOrderingWithValuesThatAreNotNumbers)
{
    const float values[] = {-1.0f, -0.0f, 0.0f, 1.0f, NaN, -NaN, std::numeric_limits<float>::infinity()};
    Geometry g;
    for (float x : values)
        for (float y : values) g.vertices.push_back({x, y, 0});
    const MergeArrays arrays = g.Arrays();
    const std::size_t n = g.vertices.size();
    const auto less = [&](std::size_t a, std::size_t b) { return ObjMerge::VertexOrder(arrays, a, b); };
    const auto equivalent = [&](std::size_t a, std::size_t b) { return !less(a, b) && !less(b, a); };
    for (std::size_t a = 0; a < n; ++a) {
        EXPECT_FALSE(less(a, a));
        for (std::size_t b = 0; b < n; ++b) {
            EXPECT_FALSE(less(a, b) && less(b, a)) << a << " " << b;
            for (std::size_t c = 0; c < n; ++c) {
                EXPECT_TRUE(!(less(a, b) && less(b, c)) || less(a, c)) << a << " " << b << " " << c;
                EXPECT_TRUE(!(equivalent(a, b) && equivalent(b, c)) || equivalent(a, c)) << a << " " << b << " " << c;
            }
        }
    }
    EXPECT_TRUE(less(0, 3 * 7));      // (-1, -1) before (1, -1)
    EXPECT_TRUE(equivalent(7, 14));   // -0 and 0 alike
    EXPECT_TRUE(less(3 * 7, 4 * 7));  // numbers before values that are not
}

// The merged geometry against a plain reference: each surviving vertex is the value of some corner,
// every index names a vertex equal to its corner's, and no two vertices are equal.
TEST(ObjMerge, AgreesWithAReferenceOnRandomGeometryWhetherSplitOrNot)
{
    std::mt19937 random(7);
    for (int round = 0; round < 6; ++round) {
        const std::size_t corners = round < 3 ? 1000 : 140'000;   // the large ones in several ranges
        const bool withNormals = round % 3 != 0;
        const bool withTexCoords = round % 3 == 2;
        Geometry g;
        std::uniform_int_distribution<int> value(0, round < 3 ? 3 : 40);
        const auto pick = [&] {
            const int v = value(random);
            return v == 0 ? NaN : v == 1 ? -0.0f : static_cast<float>(v);
        };
        for (std::size_t k = 0; k < corners; ++k) {
            g.vertices.push_back({pick(), pick(), static_cast<float>(k % 3)});
            if (withNormals) g.normals.push_back({0, 0, static_cast<float>(k % 2)});
            if (withTexCoords) g.texCoords.push_back({static_cast<float>(k % 5 == 0), 0});
            g.indices.push_back(static_cast<std::uint32_t>(k));
        }
        std::shuffle(g.indices.begin(), g.indices.end(), random);
        const Geometry original = g;
        Geometry split = g;
        const std::uint64_t removed = ObjMerge::OptimizeGeometry(g.Arrays());
        EXPECT_EQ(ObjMerge::OptimizeGeometry(split.Arrays(), OnThreads), removed) << round;
        EXPECT_EQ(split.indices, g.indices) << round;

        using Value = std::tuple<float, float, float, float, float>;
        const auto valueOf = [](const Geometry& geometry, std::uint32_t v) {
            const float normal = geometry.normals.empty() ? 0 : geometry.normals[v].z;
            const float u = geometry.texCoords.empty() ? 0 : geometry.texCoords[v].u;
            const Vector3& p = geometry.vertices[v];
            return Value{p.x + 0.0f, p.y + 0.0f, p.z, normal, u};
        };
        const auto hasNaN = [](const Value& v) { return std::isnan(std::get<0>(v)) || std::isnan(std::get<1>(v)); };
        std::map<Value, int> distinct;
        std::size_t withNaN = 0;
        for (std::uint32_t v = 0; v < original.vertices.size(); ++v) {
            const Value key = valueOf(original, v);
            if (hasNaN(key))
                ++withNaN;
            else
                ++distinct[key];
        }
        ASSERT_EQ(g.vertices.size(), distinct.size() + withNaN) << round;
        EXPECT_EQ(removed, corners - g.vertices.size()) << round;
        EXPECT_EQ(g.normals.size(), withNormals ? g.vertices.size() : 0u) << round;
        std::map<Value, int> seen;
        for (std::uint32_t v = 0; v < g.vertices.size(); ++v)
            EXPECT_TRUE(hasNaN(valueOf(g, v)) || ++seen[valueOf(g, v)] == 1) << round;
        for (std::size_t k = 0; k < corners; ++k) {
            const Value want = valueOf(original, original.indices[k]);
            EXPECT_TRUE(hasNaN(want) || valueOf(g, g.indices[k]) == want) << round << " " << k;
        }
    }
}

// Shared vertices merge as their corner copies do, over corner lists long enough to be checked in several
// ranges: as the reader numbers them, and spoilt in a late range, so that only a check of every range
// finds that they are not in the order of first use.
TEST(ObjMerge, SharedVerticesOverManyRangesMergeAsTheirCopies)
{
    std::mt19937 random(17);
    // A vertex that is not a number has one corner, as the reader makes it.
    const auto alone = [](std::uint32_t v) { return v % 1000 == 3; };
    std::vector<std::uint32_t> ordered;
    std::uint32_t shared = 0;
    while (ordered.size() < 300'000) {
        const auto earlier = static_cast<std::uint32_t>(random() % std::max<std::uint32_t>(shared, 1));
        ordered.push_back(shared == 0 || random() % 4 == 0 || alone(earlier) ? shared++ : earlier);
    }
    Geometry g;
    for (std::uint32_t v = 0; v < shared; ++v)
        // Some equal to others, most of their own: late vertices keep places of their own too.
        g.vertices.push_back({static_cast<float>(v % 3 == 0 ? random() % 30 : v), static_cast<float>(v % 7), alone(v) ? NaN : 1.0f});
    for (std::uint32_t c = 0; c < ordered.size(); ++c) g.indices.push_back(c);

    struct Case {
        const char* what;
        std::size_t at;
        std::int64_t change;   // added to the corner at `at`
    };
    const Case cases[] = {
        {"a late corner that skips a vertex", 250'000, 1},
        {"a late corner beyond every vertex", 290'000, 1'000'000},
        {"as the reader numbers them", 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> corners = ordered;
        if (c.change) {
            // The first corner after `at` that names a new vertex names one too high (or far beyond).
            std::uint32_t highest = *std::max_element(corners.begin(), corners.begin() + static_cast<std::ptrdiff_t>(c.at));
            std::size_t k = c.at;
            while (corners[k] <= highest) ++k;
            corners[k] = static_cast<std::uint32_t>(corners[k] + c.change);
        }
        Geometry want = g;
        const std::uint64_t wantRemoved = MergeAsCopies(want, corners);
        for (const bool threads : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (threads ? ", on threads" : ", on one thread"));
            Geometry got = g;
            std::vector<std::uint32_t> gotCorners = corners;
            std::vector<std::uint8_t> parts;
            const std::uint64_t removed =
                ObjMerge::MergeShared(got.Arrays(), gotCorners, parts, OnThreadsOrOne(threads));
            EXPECT_EQ(removed, wantRemoved);
            EXPECT_EQ(got.indices, want.indices);
            ASSERT_EQ(got.vertices.size(), want.vertices.size());
            EXPECT_EQ(std::memcmp(got.vertices.data(), want.vertices.data(), got.vertices.size() * sizeof(Vector3)), 0);
            EXPECT_TRUE(gotCorners.empty());
        }
    }
}

// Shared vertices with normals and texture coordinates merge as their corner copies do, whether their
// arrays are written back where they are (exactly as long as the shared vertices, and a few of them equal
// to others or none) or afresh (with much room to spare).
TEST(ObjMerge, SharedVerticesMergeAsTheirCopiesInTheirOwnArraysOrFreshOnes)
{
    std::mt19937 random(23);
    std::vector<std::uint32_t> corners;
    std::uint32_t shared = 0;
    while (corners.size() < 200'000) {
        const auto earlier = static_cast<std::uint32_t>(random() % std::max<std::uint32_t>(shared, 1));
        corners.push_back(shared == 0 || random() % 4 == 0 ? shared++ : earlier);
    }
    struct Case {
        const char* what;
        bool normals, texCoords;
        std::uint32_t equalEvery;   // every so many vertices one equals an earlier one (0: none)
        std::size_t room;           // capacity beyond the shared vertices
    };
    const Case cases[] = {
        {"positions, none equal, exact", false, false, 0, 0},
        {"positions, a few equal, exact", false, false, 40, 0},
        {"normals, a few equal, exact", true, false, 40, 0},
        {"normals and texture coordinates, a few equal, exact", true, true, 40, 0},
        {"texture coordinates, a few equal, much room", false, true, 40, shared},
        {"normals and texture coordinates, many equal, exact", true, true, 3, 0},
    };
    for (const Case& c : cases) {
        Geometry source;
        for (std::uint32_t v = 0; v < shared; ++v) {
            const std::uint32_t like = c.equalEvery && v % c.equalEvery == c.equalEvery - 1 ? v / 2 : v;
            source.vertices.push_back({static_cast<float>(like), static_cast<float>(like % 7), 1.0f});
            if (c.normals) source.normals.push_back({0.0f, static_cast<float>(like % 3), 1.0f});
            if (c.texCoords) source.texCoords.push_back({static_cast<float>(like % 5), 0.5f});
        }
        for (std::uint32_t k = 0; k < corners.size(); ++k) source.indices.push_back(k);
        Geometry want = source;
        const std::uint64_t wantRemoved = MergeAsCopies(want, corners);
        for (const bool threads : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.what << (threads ? ", on threads" : ", on one thread"));
            Geometry got = source;
            for (auto* array : {&got.vertices, &got.normals}) {
                if (array->empty()) continue;
                std::vector<Vector3> roomy;
                roomy.reserve(array->size() + c.room);
                roomy.assign(array->begin(), array->end());
                array->swap(roomy);
            }
            if (!got.texCoords.empty() && c.room) got.texCoords.reserve(got.texCoords.size() + c.room);
            std::optional<GeometryTriangles::IndexFacts> facts;
            EXPECT_EQ(MergeShared(got, corners, threads, facts), wantRemoved);
            EXPECT_EQ(got.indices, want.indices);
            const auto sameBits = [](const auto& a, const auto& b) {
                return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
            };
            EXPECT_TRUE(sameBits(got.vertices, want.vertices));
            EXPECT_TRUE(sameBits(got.normals, want.normals));
            EXPECT_TRUE(sameBits(got.texCoords, want.texCoords));
            ASSERT_TRUE(facts.has_value());
            EXPECT_EQ(facts->largestIndex, got.vertices.size() - 1);
            // The merged arrays keep no more than an eighth beyond their length.
            EXPECT_LE(got.vertices.capacity() - got.vertices.size(), got.vertices.size() / 8);
            EXPECT_LE(got.texCoords.capacity() - got.texCoords.size(), got.texCoords.size() / 8);
        }
    }
}

// What the merge reports beside the merged mesh (its largest index and bounds) is what the scene would
// find walking the merged indices itself, bit for bit: over corner lists of several ranges, with a
// first vertex that is not a number, minimums of 0 and -0 in any order (and, moved away from 0, bounds
// the kept vertices give whatever their order), and indices that are not simply one per corner in some
// late range (a corner named twice and one not at all, a reversed run, an index that names no corner),
// on several threads and on one. The merge itself stays that of the corner copies.
TEST(ObjMerge, SharedVerticesReportTheLargestIndexAndTheBoundsOfTheMergedMesh)
{
    std::mt19937 random(5);
    const auto alone = [](std::uint32_t v) { return v == 0 || v % 1000 == 3; };
    std::vector<std::uint32_t> corners;
    std::uint32_t shared = 0;
    while (corners.size() < 300'000) {
        const auto earlier = static_cast<std::uint32_t>(random() % std::max<std::uint32_t>(shared, 1));
        corners.push_back(shared == 0 || random() % 4 == 0 || alone(earlier) ? shared++ : earlier);
    }
    Geometry atZero;
    for (std::uint32_t v = 0; v < shared; ++v) {
        const float zero = random() % 2 ? -0.0f : 0.0f;
        atZero.vertices.push_back({v % 3 == 0 ? zero : static_cast<float>(random() % 30),
                                   v % 7 == 0 ? zero : static_cast<float>(v % 7), alone(v) ? NaN : -static_cast<float>(v % 5)});
    }
    Geometry awayFromZero = atZero;
    for (Vector3& p : awayFromZero.vertices) p = {p.x + 1.0f, p.y + 1.0f, p.z + 1.5f};
    std::vector<std::uint32_t> identity(corners.size());
    for (std::uint32_t c = 0; c < identity.size(); ++c) identity[c] = c;

    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint32_t>&)> spoil;
    };
    const Case cases[] = {
        {"one index per corner", [](std::vector<std::uint32_t>&) {}},
        {"a corner named twice, the next one not at", [](std::vector<std::uint32_t>& i) { i[250'001] = i[250'000]; }},
        {"a late run reversed", [](std::vector<std::uint32_t>& i) { std::reverse(i.begin() + 200'000, i.begin() + 260'000); }},
        {"an index beyond every corner", [](std::vector<std::uint32_t>& i) { i[280'000] = 4'000'000; }},
    };
    for (const Case& c : cases) {
        for (const Geometry* g : {&atZero, &awayFromZero}) {
            for (const bool threads : {true, false}) {
                SCOPED_TRACE(c.what + std::string(g == &atZero ? ", bounds at 0" : ", bounds away from 0") +
                             (threads ? ", on threads" : ", on one thread"));
                Geometry source = *g;
                source.indices = identity;
                c.spoil(source.indices);
                Geometry want = source;
                const std::uint64_t wantRemoved = MergeAsCopies(want, corners);

                Geometry got = source;
                std::optional<GeometryTriangles::IndexFacts> facts;
                EXPECT_EQ(MergeShared(got, corners, threads, facts), wantRemoved);
                EXPECT_EQ(got.indices, want.indices);
                ASSERT_EQ(got.vertices.size(), want.vertices.size());
                EXPECT_EQ(std::memcmp(got.vertices.data(), want.vertices.data(), got.vertices.size() * sizeof(Vector3)), 0);

                ASSERT_TRUE(facts.has_value());
                GeometryTriangles mesh(0);
                mesh.vertices = got.vertices;
                mesh.indices = got.indices;
                mesh.UpdateBoundingBox();
                EXPECT_EQ(facts->largestIndex, *std::max_element(got.indices.begin(), got.indices.end()));
                EXPECT_EQ(std::memcmp(&facts->bounds, &mesh.boundingBox, sizeof(BoundingBox)), 0)
                    << facts->bounds.min.x << ' ' << facts->bounds.min.y << ' ' << facts->bounds.min.z << " against "
                    << mesh.boundingBox.min.x << ' ' << mesh.boundingBox.min.y << ' ' << mesh.boundingBox.min.z;
            }
        }
    }
}

}  // namespace
}  // namespace KELO

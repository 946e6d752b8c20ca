// Both bottom-level builders: the shared steps, each one's split rules, and the limits that keep their
// trees inside the traversal's stacks.
#include "raytracer/core/bvh/bvhbinnedbuilder.h"
#include "raytracer/core/bvh/bvhsahbuilder.h"

#include "../meshes.h"
#include "bvhbuilders_check.h"
#include "platform/platform.h"
#include "scene/geometry/geometrytext.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>

#include <pthread.h>
#include <sched.h>

namespace KELO {
namespace {

using namespace Testing;

std::unique_ptr<BVHBuilder> MakeBuilder(bool binned)
{
    if (binned) return std::make_unique<BVHBinnedBuilder>();
    return std::make_unique<BVHSAHBuilder>();
}

CountedPtr<GeometryTriangles> Mesh(std::vector<Vector3> vertices, std::vector<std::uint32_t> indices,
                                   GeometryTriangles::PRIMITIVE_TYPE type = GeometryTriangles::TRI_LIST)
{
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
    mesh->vertices = std::move(vertices);
    mesh->indices = std::move(indices);
    mesh->primitives = {{0, type}};
    return mesh;
}

TEST(BVHBuilders, GeometriesWithoutTrianglesGiveOneEmptyLeaf)
{
    // No triangles; an index count that makes no triangle; indices that name vertices the mesh does
    // not have, so the primitive count (1) and the triangles (0) disagree; a text; no geometry at all.
    const CountedPtr<Geometry> cases[] = {
        Mesh({}, {}),
        Mesh({{0, 0, 0}, {1, 0, 0}}, {0, 1}),
        Mesh({{0, 0, 0}}, {0, 5, 7}),
        CountedPtr<Geometry>(new GeometryText(NODE_ID_NONE)),
        CountedPtr<Geometry>(),
    };
    for (bool binned : {false, true}) {
        for (const CountedPtr<Geometry>& geometry : cases) {
            const std::unique_ptr<BVHBottom> bvh = MakeBuilder(binned)->Build(geometry);
            ASSERT_EQ(bvh->GetNodeCount(), 1) << binned;
            const BVHFlatNode& root = bvh->GetNodes()[0];
            EXPECT_EQ(root.first, 0);
            EXPECT_EQ(root.count, 0u);
            EXPECT_GT(root.min[0], root.max[0]);   // empty box
            EXPECT_EQ(bvh->GetTriangleCount(), 0);
            EXPECT_TRUE(bvh->SourceTriangles().empty());
        }
    }
}

TEST(BVHBuilders, OneTriangleAndTwoIdenticalOnesStayOneLeaf)
{
    for (bool binned : {false, true}) {
        const std::unique_ptr<BVHBottom> one = MakeBuilder(binned)->Build(Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}));
        EXPECT_EQ(one->GetNodeCount(), 1);
        EXPECT_EQ(one->GetNodes()[0].count, 1u);
        // Two copies: each side of any split holds one over the whole box, a cost of 2, which saves
        // nothing, whatever a builder charges for the split itself.
        const std::unique_ptr<BVHBottom> two =
            MakeBuilder(binned)->Build(Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 0, 1, 2}));
        EXPECT_EQ(two->GetNodeCount(), 1);
        EXPECT_EQ(two->GetNodes()[0].count, 2u);
    }
}

// Two clusters of a tiny triangle's copies far apart: a split between them costs next to nothing (each
// side's box is a speck of the whole), so it saves almost all of the node's triangle tests, and no split
// within a cluster saves any. The SAH builder splits where that is more than one test; the binned builder
// only where it is more than its split cost, and keeps smaller nodes whole.
TEST(BVHBuilders, ANodeIsSplitOnlyWhereTheSplitSavesMoreThanItCosts)
{
    const auto clusters = [](std::uint32_t left, std::uint32_t right) {
        std::vector<Vector3> v;
        std::vector<std::uint32_t> idx;
        for (std::uint32_t k = 0; k < left + right; ++k) {
            const float x = k < left ? 0.0f : 100.0f;
            const std::uint32_t base = std::uint32_t(v.size());
            v.insert(v.end(), {{x, 0, 0}, {x + 0.01f, 0, 0}, {x, 0.01f, 0}});
            idx.insert(idx.end(), {base, base + 1, base + 2});
        }
        return Mesh(v, idx);
    };
    const auto binnedMost = std::uint32_t(BVHBinnedBuilder::SPLIT_COST);   // the most it keeps whole
    static_assert(BVHBinnedBuilder::SPLIT_COST >= 2, "the cases below need room under the split cost");
    const struct {
        std::uint32_t left, right;
        bool sahSplits, binnedSplits;
    } cases[] = {
        {1, 1, true, false},
        {1, binnedMost - 1, true, false},
        {binnedMost / 2, binnedMost - binnedMost / 2, true, false},
        {1, binnedMost, true, true},
        {binnedMost, binnedMost, true, true},
    };
    for (const auto& c : cases) {
        for (bool binned : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.left << " + " << c.right << (binned ? ", binned" : ", SAH"));
            const std::unique_ptr<BVHBottom> bvh = MakeBuilder(binned)->Build(clusters(c.left, c.right));
            ExpectWellFormed(*bvh);
            const bool split = binned ? c.binnedSplits : c.sahSplits;
            EXPECT_EQ(bvh->GetNodeCount(), split ? 3 : 1);
            if (!split) continue;
            const BVHFlatNode* nodes = bvh->GetNodes();
            const BVHFlatNode& left = nodes[nodes[0].count];
            const BVHFlatNode& right = nodes[nodes[0].count + 1];
            EXPECT_EQ(left.count + right.count, c.left + c.right);
            EXPECT_LT(std::min(left.max[0], right.max[0]), 1.0f);   // one cluster on each side
            EXPECT_GT(std::max(left.min[0], right.min[0]), 99.0f);
        }
    }
}

TEST(BVHBuilders, RandomMeshesGiveWellFormedTrees)
{
    for (bool binned : {false, true}) {
        for (std::uint32_t seed : {1u, 2u, 3u}) {
            const std::unique_ptr<BVHBottom> bvh = MakeBuilder(binned)->Build(RandomTriangles(700 * seed, 10, 2, seed));
            ExpectWellFormed(*bvh);
            EXPECT_GT(bvh->GetNodeCount(), 100);
            EXPECT_TRUE(bvh->SourceTriangles().empty());   // released before the build returns
        }
    }
}

TEST(BVHBuilders, DepthIsBoundedAndTheDeepestNodesBecomeLeaves)
{
    const CountedPtr<GeometryTriangles> mesh = ExponentialTriangles(600);
    for (bool binned : {false, true}) {
        const int unbounded = ExpectWellFormed(*MakeBuilder(binned)->Build(mesh));
        EXPECT_GT(unbounded, 12) << binned;
        std::unique_ptr<BVHBuilder> builder = MakeBuilder(binned);
        builder->SetMaxDepth(12);
        const std::unique_ptr<BVHBottom> bounded = builder->Build(mesh);
        EXPECT_EQ(ExpectWellFormed(*bounded, 12), 12) << binned;
    }
}

// Visits every node in the order a walk does (first child first), whatever their order in the array.
template <typename Visit>
void VisitInWalkOrder(const BVHBottom& bvh, Visit visit)
{
    std::vector<std::uint32_t> stack{0};
    while (!stack.empty()) {
        const BVHFlatNode& n = bvh.GetNodes()[stack.back()];
        stack.pop_back();
        visit(n);
        if (n.IsLeaf()) continue;
        stack.push_back(n.count + 1);
        stack.push_back(n.count);
    }
}

// The tree as a walk sees it: every node's box in visiting order, and at a leaf its run of triangle
// positions.
std::vector<float> WalkOf(const BVHBottom& bvh)
{
    std::vector<float> out;
    VisitInWalkOrder(bvh, [&](const BVHFlatNode& n) {
        out.insert(out.end(), {n.min[0], n.min[1], n.min[2], n.max[0], n.max[1], n.max[2]});
        if (n.IsLeaf()) out.insert(out.end(), {float(n.first), float(n.count)});
    });
    return out;
}

TEST(BVHBuilders, BinnedSubtreesSplitOnAllCoresGiveTheSameTree)
{
    // Triangles of very different sizes, so that subtrees end at every depth; with depth limits too, the
    // last of which leaves no subtree to hand over.
    const CountedPtr<GeometryTriangles> mesh = RandomTriangles(3000, 10, 2, 21);
    struct Case {
        std::uint32_t minimum, subtree;
        int depth;
    };
    const Case cases[] = {{0, 2, BVH_MAX_DEPTH}, {0, 64, BVH_MAX_DEPTH}, {1000, 700, BVH_MAX_DEPTH},
                          {0, 100000, BVH_MAX_DEPTH}, {0, 50, 6}, {0, 50, 1}};
    for (const Case& c : cases) {
        BVHBinnedBuilder alone;
        alone.SetMaxDepth(c.depth);
        alone.SetParallelSplit(100000, 2);
        const std::unique_ptr<BVHBottom> expected = alone.Build(mesh);
        BVHBinnedBuilder split;
        split.SetMaxDepth(c.depth);
        split.SetParallelSplit(c.minimum, c.subtree);
        const std::unique_ptr<BVHBottom> bvh = split.Build(mesh);
        ExpectWellFormed(*bvh, c.depth);
        // As many nodes: none left over between the subtrees' stretches.
        EXPECT_EQ(bvh->GetNodeCount(), expected->GetNodeCount()) << c.subtree;
        EXPECT_EQ(WalkOf(*bvh), WalkOf(*expected)) << c.subtree;
        ASSERT_EQ(bvh->GetTriangles().size(), expected->GetTriangles().size());
        EXPECT_EQ(std::memcmp(bvh->GetTriangles().data(), expected->GetTriangles().data(),
                              bvh->GetTriangles().size() * sizeof(BVHTriangle)), 0) << c.subtree;
    }
}

// The triangle records of every leaf in walk order, each leaf's sorted: a chunked split orders the
// references within a node differently, never which node they fall into.
std::vector<std::string> LeafContents(const BVHBottom& bvh)
{
    std::vector<std::string> out;
    VisitInWalkOrder(bvh, [&](const BVHFlatNode& n) {
        if (!n.IsLeaf()) return;
        std::vector<std::string> leaf;
        for (std::uint32_t i = 0; i < n.count; ++i)
            leaf.emplace_back(reinterpret_cast<const char*>(&bvh.GetTriangles()[std::size_t(n.first) + i]),
                              sizeof(BVHTriangle));
        std::sort(leaf.begin(), leaf.end());
        std::string joined;
        for (const std::string& t : leaf) joined += t;
        out.push_back(joined);
    });
    return out;
}

TEST(BVHBuilders, BinnedChunkedSplitsGiveTheSameTree)
{
    // Nodes from a chunked minimum on are binned chunk by chunk and partitioned stably through the
    // scratch array: chunks of one reference, chunks that do not divide the node, one chunk for the
    // whole node, with the top levels split on all cores or on one thread, chunked nodes in subtrees
    // that are split side by side, and a depth limit.
    const CountedPtr<GeometryTriangles> mesh = RandomTriangles(3000, 10, 2, 33);
    struct Case {
        std::uint32_t chunkedMinimum, chunk, parallelMinimum;
        int depth;
    };
    const Case cases[] = {{200, 1, 100000, BVH_MAX_DEPTH}, {500, 64, 100000, BVH_MAX_DEPTH},
                          {1000, 77, 0, BVH_MAX_DEPTH},    {2, 3000, 0, BVH_MAX_DEPTH},
                          {40, 16, 0, BVH_MAX_DEPTH},      {100, 10, 0, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "chunked from " << c.chunkedMinimum << " in chunks of " << c.chunk);
        BVHBinnedBuilder alone;
        alone.SetMaxDepth(c.depth);
        alone.SetParallelSplit(100000, 2);
        const std::unique_ptr<BVHBottom> expected = alone.Build(mesh);
        std::unique_ptr<BVHBottom> first;
        for (int run = 0; run < 2; ++run) {
            BVHBinnedBuilder chunked;
            chunked.SetMaxDepth(c.depth);
            chunked.SetParallelSplit(c.parallelMinimum, 64);
            chunked.SetChunkedSplit(c.chunkedMinimum, c.chunk);
            std::unique_ptr<BVHBottom> bvh = chunked.Build(mesh);
            ExpectWellFormed(*bvh, c.depth);
            EXPECT_EQ(bvh->GetNodeCount(), expected->GetNodeCount()) << c.chunk;
            EXPECT_EQ(WalkOf(*bvh), WalkOf(*expected)) << c.chunk;
            EXPECT_EQ(LeafContents(*bvh), LeafContents(*expected)) << c.chunk;
            if (!first) {
                first = std::move(bvh);
                continue;
            }
            // The same input builds the same tree, triangle for triangle.
            ASSERT_EQ(bvh->GetTriangles().size(), first->GetTriangles().size());
            EXPECT_EQ(std::memcmp(bvh->GetTriangles().data(), first->GetTriangles().data(),
                                  bvh->GetTriangles().size() * sizeof(BVHTriangle)), 0) << c.chunk;
        }
    }
}

TEST(BVHBuilders, BuildHelpersOfAPinnedThreadRunOnEveryCore)
{
    // A render worker is pinned to one core when it builds: the helpers it starts must not inherit
    // that, or a build on all cores runs on one.
    const unsigned cores = Platform::CPUCount();
    if (cores < 2) GTEST_SKIP() << "one CPU: nothing to spread over";
    std::vector<int> allowed(2, 0);
    std::atomic<int> running{0};
    bool together = true;
    std::thread([&] {
        ASSERT_TRUE(Platform::SetCurrentThreadAffinity(1));
        RunOnAllCores(2, [&](std::size_t task) {
            // Both tasks at once, so each runs on a thread of its own.
            ++running;
            if (!WaitUntil([&] { return running.load() == 2; })) together = false;
            cpu_set_t set;
            CPU_ZERO(&set);
            pthread_getaffinity_np(pthread_self(), sizeof(set), &set);
            allowed[task] = CPU_COUNT(&set);
        });
    }).join();
    ASSERT_TRUE(together);
    std::sort(allowed.begin(), allowed.end());
    EXPECT_EQ(allowed[0], 1);   // the caller itself stays as it was
    EXPECT_EQ(allowed[1], int(cores));
}

TEST(BVHBuilders, CoincidentCentroidsMakeOneBinnedLeaf)
{
    const std::unique_ptr<BVHBottom> bvh = BVHBinnedBuilder().Build(CoincidentTriangles(500));
    EXPECT_EQ(bvh->GetNodeCount(), 1);
    EXPECT_EQ(bvh->GetNodes()[0].count, 500u);
}

TEST(BVHBuilders, SahTakesZOverXOnEqualCosts)
{
    // Four small triangles at the corners of a square in the xz plane: splitting on x or on z costs the
    // same, and z comes first.
    std::vector<Vector3> v;
    std::vector<std::uint32_t> idx;
    for (float x : {0.0f, 10.0f}) {
        for (float z : {0.0f, 10.0f}) {
            const std::uint32_t base = std::uint32_t(v.size());
            v.insert(v.end(), {{x, 0, z}, {x + 1, 0, z}, {x, 1, z + 1}});
            idx.insert(idx.end(), {base, base + 1, base + 2});
        }
    }
    const std::unique_ptr<BVHBottom> bvh = BVHSAHBuilder().Build(Mesh(v, idx));
    const BVHFlatNode* nodes = bvh->GetNodes();
    ASSERT_LT(nodes[0].first, 0);
    const BVHFlatNode& left = nodes[nodes[0].count];
    const BVHFlatNode& right = nodes[nodes[0].count + 1];
    EXPECT_LE(left.max[2], 1.0f);
    EXPECT_GE(right.min[2], 10.0f);
    EXPECT_EQ(left.max[0] - left.min[0], 11.0f);   // both x values on each side
}

TEST(BVHBuilders, TrianglesWithoutNormalsCarryTheirGeometricNormal)
{
    for (bool binned : {false, true}) {
        const std::unique_ptr<BVHBottom> bvh = MakeBuilder(binned)->Build(Mesh({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {0, 1, 2}));
        const BVHTriangleNormals& n = bvh->GetNormals()[0];
        EXPECT_EQ(n.n0[0], 0.0f);
        EXPECT_EQ(n.n0[2], 0.0f);
        EXPECT_EQ(n.n1[2], 1.0f);
        EXPECT_EQ(n.n2[2], 0.0f);
        const BVHTriangle& t = bvh->GetTriangles()[0];
        EXPECT_EQ(t.e1[0], 2.0f);    // B - A
        EXPECT_EQ(t.e2[1], -2.0f);   // A - C
        EXPECT_EQ(t.n[2], -4.0f);    // e1 x e2: against the geometric normal, as e2 runs from C to A
    }
}

// One triangle's three records as bytes, so that records compare whole (a NaN-free mesh).
std::string RecordBytes(const BVHTriangle& t, const BVHTriangleNormals& n, const BVHTriangleUVs& uv)
{
    std::string out(reinterpret_cast<const char*>(&t), sizeof t);
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
    out.append(reinterpret_cast<const char*>(&uv), sizeof uv);
    return out;
}

// The triangle records the mesh's own triangulation gives, in its order: a triangle without normals
// carries its geometric normal.
std::vector<std::string> RecordsOfTheWalk(const GeometryTriangles& mesh)
{
    std::vector<std::string> records;
    for (const TriangleData& t : mesh.TriangulateData()) {
        const Vector3* c = t.corners;
        BVHTriangleNormals n;
        if (t.normals[0] == Vector3{}) {
            const Vector3 g = GeometricNormal(c[0], c[1], c[2]);
            n = {{0, 0, 0}, {g.x, g.y, g.z}, {0, 0, 0}};
        } else {
            const Vector3* v = t.normals;
            n = {{v[0].x, v[0].y, v[0].z}, {v[1].x, v[1].y, v[1].z}, {v[2].x, v[2].y, v[2].z}};
        }
        BVHTriangleUVs uv;
        for (int k = 0; k < 3; ++k) uv.uv[k][0] = t.texCoords[k].u, uv.uv[k][1] = t.texCoords[k].v;
        records.push_back(RecordBytes(MakeBVHTriangle(c[0], c[1], c[2]), n, uv));
    }
    return records;
}

// The hierarchy's triangle records, sorted.
std::vector<std::string> SortedRecordsOf(const BVHBottom& bvh)
{
    std::vector<std::string> records;
    for (std::int32_t i = 0; i < bvh.GetTriangleCount(); ++i)
        records.push_back(RecordBytes(bvh.GetTriangles()[std::size_t(i)], bvh.GetNormals()[std::size_t(i)],
                                      bvh.GetUVs()[std::size_t(i)]));
    std::sort(records.begin(), records.end());
    return records;
}

TEST(BVHBuilders, TriangleRecordsFollowTheMeshTriangulation)
{
    // Every kind of primitive over 12 vertices, with normals for the first 7 and texture coordinates for
    // the first 9 only: a list's or quad's triangle takes them when all its corners have them, a fan's,
    // strip's or polygon's takes each corner's and zero elsewhere; a corner past the vertices drops its
    // triangle. The records must be those of the mesh's own triangulation, in whatever order.
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
    mesh->vertices.resize(12);
    for (std::size_t i = 0; i < 12; ++i) mesh->vertices[i] = {float(i % 5), float(i * i % 7), float(i % 3) + 0.25f * float(i)};
    for (std::size_t i = 0; i < 7; ++i) mesh->normals.push_back(Normalise(Vector3{1, float(i), 2}));
    for (std::size_t i = 0; i < 9; ++i) mesh->texCoords.push_back({0.1f * float(i), 1 - 0.1f * float(i)});
    mesh->indices = {0, 1, 2, 3, 4, 8, 2, 40, 5,           // list: with both, with neither, a missing corner
                     6, 7, 8, 9, 10,                       // fan
                     1, 3, 5, 7, 9, 11,                    // strip
                     0, 2, 4, 6, 5, 7, 9, 11,              // quads: one with both, one without
                     11, 10, 8, 6, 4};                     // polygon
    mesh->primitives = {{0, GeometryTriangles::TRI_LIST}, {9, GeometryTriangles::TRI_FAN},
                        {14, GeometryTriangles::TRI_STRIP}, {20, GeometryTriangles::QUADS},
                        {28, GeometryTriangles::POLYGON}};
    std::vector<std::string> expected = RecordsOfTheWalk(*mesh);
    ASSERT_EQ(expected.size(), 16u);
    std::sort(expected.begin(), expected.end());
    for (bool binned : {false, true}) {
        const std::unique_ptr<BVHBottom> bvh = MakeBuilder(binned)->Build(mesh);
        ExpectWellFormed(*bvh);
        EXPECT_TRUE(SortedRecordsOf(*bvh) == expected) << binned;
    }
}

TEST(BVHBuilders, LargeTriangleListsAreReadOnAllCoresAsTheWalkReadsThem)
{
    // Enough list triangles to be read chunk by chunk: three lists (one empty, one with two indices
    // left over), normals and texture coordinates for part of the vertices, and now and then a corner
    // past the vertices, which drops its triangle.
    constexpr std::uint32_t VERTICES = 30000;
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
    std::mt19937 random(5);
    std::uniform_real_distribution<float> place(-10, 10);
    for (std::uint32_t i = 0; i < VERTICES; ++i) mesh->vertices.push_back({place(random), place(random), place(random)});
    for (std::uint32_t i = 0; i < VERTICES / 2; ++i) mesh->normals.push_back(Normalise(Vector3{1, float(i % 7), 2}));
    for (std::uint32_t i = 0; i < VERTICES / 3; ++i) mesh->texCoords.push_back({0.001f * float(i), 0.5f});
    std::uniform_int_distribution<std::uint32_t> corner(0, VERTICES - 1);
    auto addTriangles = [&](std::uint32_t count) {
        for (std::uint32_t t = 0; t < count; ++t) {
            const std::uint32_t a = corner(random);
            for (std::uint32_t k = 0; k < 3; ++k) mesh->indices.push_back(t % 997 == 5 && k == 1 ? VERTICES + t : (a + k * 7) % VERTICES);
        }
    };
    addTriangles(40000);
    mesh->indices.push_back(1);
    mesh->indices.push_back(2);
    const std::uint32_t second = std::uint32_t(mesh->indices.size());
    addTriangles(35000);
    mesh->primitives = {{0, GeometryTriangles::TRI_LIST}, {second, GeometryTriangles::TRI_LIST},
                        {std::uint32_t(mesh->indices.size()), GeometryTriangles::TRI_LIST}};
    std::vector<std::string> expected = RecordsOfTheWalk(*mesh);
    ASSERT_GT(expected.size(), 74000u);
    ASSERT_LT(expected.size(), 75000u);
    std::sort(expected.begin(), expected.end());
    const std::unique_ptr<BVHBottom> bvh = BVHBinnedBuilder().Build(mesh);
    ExpectWellFormed(*bvh);
    EXPECT_TRUE(SortedRecordsOf(*bvh) == expected);
}

TEST(BVHBuilders, NanCornersNeitherCrashNorLoseTriangles)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    CountedPtr<GeometryTriangles> mesh = RandomTriangles(300, 5, 1, 4);
    for (std::size_t i = 0; i < mesh->vertices.size(); i += 17) mesh->vertices[i].y = nan;
    for (bool binned : {false, true}) {
        const std::unique_ptr<BVHBottom> bvh = MakeBuilder(binned)->Build(mesh);
        std::int64_t covered = 0;
        for (std::int32_t i = 0; i < bvh->GetNodeCount(); ++i)
            if (bvh->GetNodes()[i].first >= 0) covered += bvh->GetNodes()[i].count;
        EXPECT_EQ(covered, 300);
    }
}

struct CountCase {
    const char* name;
    GeometryTriangles::PRIMITIVE_TYPE type;
    std::uint32_t indices;
    std::int64_t want;
};
const CountCase COUNT_CASES[] = {
    {"list", GeometryTriangles::TRI_LIST, 7, 2},     {"fan", GeometryTriangles::TRI_FAN, 6, 4},
    {"strip", GeometryTriangles::TRI_STRIP, 5, 3},   {"polygon", GeometryTriangles::POLYGON, 4, 2},
    {"quads", GeometryTriangles::QUADS, 8, 4},       {"lines", GeometryTriangles::LINES, 8, 0},
    {"line strip", GeometryTriangles::LINE_STRIP, 8, 0}, {"points", GeometryTriangles::POINTS, 8, 0},
    {"short fan", GeometryTriangles::TRI_FAN, 1, -1},
};

TEST(BVHBuilders, TriangleCountsComeFromThePrimitiveList)
{
    for (const CountCase& c : COUNT_CASES) {
        CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
        mesh->vertices.resize(8);
        for (std::uint32_t i = 0; i < c.indices; ++i) mesh->indices.push_back(i);
        mesh->primitives = {{0, c.type}};
        EXPECT_EQ(BVHBuilder::CountTriangles(mesh), c.want) << c.name;
    }
    // Several primitives add up; text and nothing count 0.
    CountedPtr<GeometryTriangles> mixed(new GeometryTriangles(NODE_ID_NONE));
    mixed->indices.resize(10);
    mixed->primitives = {{0, GeometryTriangles::TRI_LIST}, {6, GeometryTriangles::TRI_FAN}};
    EXPECT_EQ(BVHBuilder::CountTriangles(mixed), 4);
    EXPECT_EQ(BVHBuilder::CountTriangles(CountedPtr<Geometry>(new GeometryText(NODE_ID_NONE))), 0);
    EXPECT_EQ(BVHBuilder::CountTriangles(CountedPtr<Geometry>()), 0);
    EXPECT_EQ(BVHBuilder::BINNED_THRESHOLD, 150000);
}

}  // namespace
}  // namespace KELO

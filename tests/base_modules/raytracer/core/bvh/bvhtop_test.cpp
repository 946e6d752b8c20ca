// The top level: instances from the scene BVH's visible leaves, the build queue of changed geometries,
// the depth limit, and the material bindings.
#include "raytracer/core/bvh/bvhtop.h"

#include "raytracer/core/bvh/bvhbinnedbuilder.h"
#include "raytracer/core/bvh/bvhsahbuilder.h"

#include "../meshes.h"
#include "../rays.h"
#include "raytracer/core/cpusupport.h"
#include "../tracingscene.h"
#include "support/logcapture.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

using namespace Testing;

Matrix4 At(float x, float y = 0, float z = 0)
{
    Matrix4 m;
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// Updates without ending the update, so that the queue can be looked at before any worker drains it.
std::size_t QueuedBy(TracingScene& s)
{
    if (!s.shadow) {
        s.shadow = std::make_unique<SceneShadow>(s.scene);
        s.shadowPointer = s.shadow.get();
        s.sceneBVH = std::make_unique<SceneBVH>(&s.shadowPointer, false);
    }
    s.top.BeginUpdate();
    s.top.Update(s.sceneBVH.get(), s.shadowPointer, s.materials);
    const std::size_t queued = s.top.GetPendingBuilds();
    s.top.EndUpdate();
    while (s.top.BuildNextPending(s.scene, {})) {}
    return queued;
}

TEST(BVHTop, HiddenLeavesArePrunedAndInnerNodesKeepTheirBoxes)
{
    TracingScene s;
    const std::uint32_t mesh = s.AddGeometry(RandomTriangles(20, 1, 0.5f, 1));
    s.AddInstance(mesh, At(0));
    const std::uint32_t hidden = s.AddInstance(mesh, At(10));
    s.AddInstance(mesh, At(20));
    s.scene->SetActive(hidden, 0, 0);
    s.Commit();
    ASSERT_EQ(s.top.GetNodeCount(), 3);
    const BVHFlatNode& root = s.top.GetNodes()[0];
    const BoundingBox& scene = s.sceneBVH->GetRoot()->box;
    EXPECT_EQ(root.first, BVHTop::INNER_FIRST);
    EXPECT_EQ(root.min[0], scene.min.x);
    EXPECT_EQ(root.max[0], scene.max.x);
    for (std::uint32_t child : {root.count, root.count + 1}) {
        EXPECT_EQ(s.top.GetNodes()[child].count, 1u);
        EXPECT_NE(s.top.GetNodes()[child].first, std::int32_t(hidden));
    }
}

TEST(BVHTop, OnlyChangedGeometriesOfVisibleInstancesAreRebuiltOnce)
{
    TracingScene s;
    const std::uint32_t a = s.AddGeometry(RandomTriangles(20, 1, 0.5f, 1));
    const std::uint32_t b = s.AddGeometry(RandomTriangles(20, 1, 0.5f, 2));
    const std::uint32_t unused = s.AddGeometry(RandomTriangles(20, 1, 0.5f, 3));
    s.AddInstance(a, At(0));
    s.AddInstance(a, At(5));   // two instances of one geometry queue one build
    const std::uint32_t hiddenNode = s.AddInstance(b, At(10));
    s.scene->SetActive(hiddenNode, 0, 0);
    EXPECT_EQ(QueuedBy(s), 2u);   // a, and b (its hidden instance is still met by the update)
    EXPECT_TRUE(s.top.GetBottomBVHs()[a]);
    EXPECT_TRUE(s.top.IsGeometryChanged(unused));   // kept until an instance meets it

    const BVHBottom* before = s.top.GetBottomBVHs()[b].get();
    s.top.InvalidateGeometry(a);
    EXPECT_EQ(QueuedBy(s), 1u);
    EXPECT_EQ(s.top.GetBottomBVHs()[b].get(), before);
    EXPECT_EQ(QueuedBy(s), 0u);   // nothing changed

    s.top.ClearChangeBits();
    EXPECT_EQ(QueuedBy(s), 2u);
}

TEST(BVHTop, InvalidatingBeyondTheChangeBitsGrowsThemWithEveryNewBitSet)
{
    TracingScene s;
    for (int i = 0; i < 4; ++i) s.AddInstance(s.AddGeometry(RandomTriangles(5, 1, 0.5f, std::uint32_t(i))), At(float(i)));
    s.Commit();
    EXPECT_EQ(s.top.GetChangeBitCount(), 4u);
    EXPECT_FALSE(s.top.IsGeometryChanged(3));
    s.top.InvalidateGeometry(10);
    EXPECT_EQ(s.top.GetChangeBitCount(), 11u);
    for (std::uint32_t id = 4; id <= 10; ++id) EXPECT_TRUE(s.top.IsGeometryChanged(id)) << id;
    EXPECT_FALSE(s.top.IsGeometryChanged(2));
}

TEST(BVHTop, AnEmptyQueueEndsAWorkersPollingOnlyOutsideAnUpdate)
{
    TracingScene s;
    EXPECT_FALSE(s.top.BuildNextPending(s.scene, {}));
    s.top.BeginUpdate();
    EXPECT_TRUE(s.top.BuildNextPending(s.scene, {}));   // after waiting at most 1 ms
    s.top.EndUpdate();
    EXPECT_FALSE(s.top.BuildNextPending(s.scene, {}));
}

TEST(BVHTop, InstancesWithoutTheirBottomHierarchyYetAreNotHit)
{
    if (!RayTracerCoreSupported()) GTEST_SKIP() << "this processor has no AVX2 and FMA for the kernels";
    TracingScene s;
    const CountedPtr<GeometryTriangles> mesh = RandomTriangles(200, 2, 1, 5);
    const std::vector<Ray> rays = CameraRays(16, 16, mesh->boundingBox);
    s.AddInstance(s.AddGeometry(mesh));
    s.shadow = std::make_unique<SceneShadow>(s.scene);
    s.shadowPointer = s.shadow.get();
    s.sceneBVH = std::make_unique<SceneBVH>(&s.shadowPointer, false);
    s.top.BeginUpdate();
    s.top.Update(s.sceneBVH.get(), s.shadowPointer, s.materials);
    s.top.EndUpdate();
    EXPECT_FALSE(s.top.IsEmpty());
    for (const StreamHit& h : TraceClosestAll(rays, s.top, true, true)) EXPECT_EQ(h.instance, -1);
    while (s.top.BuildNextPending(s.scene, {})) {}
    const std::vector<StreamHit> hits = TraceClosestAll(rays, s.top, true, true);
    EXPECT_GT(std::count_if(hits.begin(), hits.end(), [](const StreamHit& h) { return h.instance >= 0; }), 20);
}

// A fresh hierarchy is published with its binary tree and is given its wide tree only once a later frame
// began; the picture must not change when it is.
TEST(BVHTop, TracingIsTheSameBeforeAndAfterTheWideTreeIsPublished)
{
    if (!RayTracerCoreSupported()) GTEST_SKIP() << "this processor has no AVX2 and FMA for the kernels";
    TracingScene s;
    const CountedPtr<GeometryTriangles> mesh = RandomTriangles(3000, 2, 0.3f, 11);
    const std::uint32_t g = s.AddGeometry(mesh);
    s.AddInstance(g);
    Matrix4 turned = At(0.5f, 0.25f, -1);
    turned[0] = 0.8f;
    turned[1] = 0.6f;
    turned[4] = -0.6f;
    turned[5] = 0.8f;
    s.AddInstance(g, turned);
    BoundingBox box = mesh->boundingBox;
    box.min = box.min - Vector3{1, 1, 1};
    box.max = box.max + Vector3{1, 1, 1};
    const std::vector<Ray> rays = InTiles(CameraRays(48, 48, box), 48, 48, 16, 16);
    const std::size_t queued = QueuedBy(s);   // builds, without the collapse
    ASSERT_EQ(queued, 1u);
    ASSERT_TRUE(s.top.GetBottomBVHs()[g]);
    EXPECT_FALSE(s.top.GetBottomBVHs()[g]->IsWidePublished());
    std::vector<std::vector<StreamHit>> before;
    for (bool range : {false, true}) before.push_back(TraceClosestAll(rays, s.top, true, range));

    // Not in the frame that published it, then once.
    EXPECT_FALSE(s.top.WidenNextPublished(s.top.GetPublishedBuilds() - 1));
    EXPECT_TRUE(s.top.WidenNextPublished(s.top.GetPublishedBuilds()));
    EXPECT_FALSE(s.top.WidenNextPublished(s.top.GetPublishedBuilds()));
    ASSERT_TRUE(s.top.GetBottomBVHs()[g]->IsWidePublished());
    EXPECT_GT(s.top.GetBottomBVHs()[g]->GetWideNodeCount(), 0u);
    EXPECT_EQ(s.top.GetTraversalView().bottoms[g]->wide, s.top.GetBottomBVHs()[g]->GetWideNodes());

    std::size_t hit = 0;
    for (bool range : {false, true}) {
        const std::vector<StreamHit> after = TraceClosestAll(rays, s.top, true, range);
        const std::vector<StreamHit>& old = before[range ? 1 : 0];
        ASSERT_EQ(after.size(), old.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "ray " << i << (range ? " range" : " exact"));
            EXPECT_EQ(after[i].instance, old[i].instance);
            EXPECT_EQ(after[i].triangle, old[i].triangle);
            EXPECT_EQ(after[i].t, old[i].t);
            EXPECT_EQ(after[i].w0, old[i].w0);
            EXPECT_EQ(after[i].w2, old[i].w2);
            EXPECT_EQ(after[i].normal.x, old[i].normal.x);
            EXPECT_EQ(after[i].normal.z, old[i].normal.z);
            if (after[i].instance >= 0) ++hit;
        }
    }
    EXPECT_GT(hit, rays.size() / 4);
}

// Every field of two traces' hits, ray by ray; returns how many rays hit.
std::size_t ExpectSameHits(const std::vector<StreamHit>& after, const std::vector<StreamHit>& before,
                           const BVHBottom& afterTree, const BVHBottom& beforeTree)
{
    std::size_t hit = 0;
    EXPECT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size() && i < before.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "ray " << i);
        EXPECT_EQ(after[i].instance, before[i].instance);
        EXPECT_EQ(after[i].t, before[i].t);
        EXPECT_EQ(after[i].w0, before[i].w0);
        EXPECT_EQ(after[i].w2, before[i].w2);
        EXPECT_EQ(after[i].normal.x, before[i].normal.x);
        EXPECT_EQ(after[i].normal.y, before[i].normal.y);
        EXPECT_EQ(after[i].normal.z, before[i].normal.z);
        if (after[i].instance < 0 || before[i].instance < 0) continue;
        ++hit;
        const auto corners = afterTree.GetVertices(std::int32_t(after[i].triangle));
        const auto was = beforeTree.GetVertices(std::int32_t(before[i].triangle));
        for (int k = 0; k < 3; ++k) EXPECT_EQ(corners[std::size_t(k)], was[std::size_t(k)]);
    }
    return hit;
}

std::string NodeBytes(const BVHBottom& bvh)
{
    return {reinterpret_cast<const char*>(bvh.GetNodes()), std::size_t(bvh.GetNodeCount()) * sizeof(BVHFlatNode)};
}

// A fresh hierarchy is published as the builder made it; the optimiser reworks a copy once a frame has
// shown it, and the copy takes its place at the next update. The picture must not change when it does:
// the same hits at the same distances with the same barycentrics, only at the triangles' new positions
// (the soup has no two triangles at one distance along a ray, so there are no ties to break otherwise).
// The soup is dense, its triangles overlapping: on a sparse one the binned tree leaves the optimiser
// nothing to gain, and there would be no refined tree to publish.
TEST(BVHTop, TracingIsTheSameBeforeAndAfterTheRefinedTreeIsPublished)
{
    if (!RayTracerCoreSupported()) GTEST_SKIP() << "this processor has no AVX2 and FMA for the kernels";
    for (std::int64_t binnedThreshold : {std::int64_t(0), BVHBuilder::BINNED_THRESHOLD}) {
        SCOPED_TRACE(binnedThreshold == 0 ? "binned" : "SAH");
        TracingScene s(binnedThreshold);
        const CountedPtr<GeometryTriangles> mesh = RandomTriangles(3000, 1, 1, 11);
        const std::uint32_t g = s.AddGeometry(mesh);
        s.AddInstance(g);
        s.AddInstance(g, At(0.5f, 0.25f, -1));
        BoundingBox box = mesh->boundingBox;
        box.min = box.min - Vector3{1, 1, 1};
        box.max = box.max + Vector3{1, 1, 1};
        const std::vector<Ray> rays = InTiles(CameraRays(48, 48, box), 48, 48, 16, 16);
        ASSERT_EQ(QueuedBy(s), 1u);
        // Published as built: the optimiser no longer holds up the build.
        const BVHBottom* built = s.top.GetBottomBVHs()[g].get();
        ASSERT_TRUE(built);
        std::unique_ptr<BVHBottom> plain = binnedThreshold == 0 ? BVHBinnedBuilder().Build(CountedPtr<Geometry>(mesh.Get()))
                                                                : BVHSAHBuilder().Build(CountedPtr<Geometry>(mesh.Get()));
        EXPECT_TRUE(NodeBytes(*built) == NodeBytes(*plain));
        EXPECT_EQ(s.top.GetPendingRefinements(), 1u);
        while (s.top.WidenNextPublished(s.top.GetPublishedBuilds())) {}
        std::vector<std::vector<StreamHit>> before;
        for (bool range : {false, true}) before.push_back(TraceClosestAll(rays, s.top, true, range));

        // Not before a frame has shown it; then once, without counting as a new build, and published
        // only when no worker traces.
        const std::uint64_t published = s.top.GetPublishedBuilds();
        EXPECT_FALSE(s.top.RefineNextShown(published - 1));
        EXPECT_TRUE(s.top.RefineNextShown(published));
        EXPECT_FALSE(s.top.RefineNextShown(published));
        EXPECT_EQ(s.top.GetHandedOverRefinements(), 1u);
        EXPECT_EQ(s.top.GetRefinedBuilds(), 0u);
        EXPECT_EQ(s.top.GetBottomBVHs()[g].get(), built);
        EXPECT_EQ(s.top.GetTraversalView().bottoms[g]->nodes, built->GetNodes());
        s.top.PublishRefinedTrees();
        EXPECT_EQ(s.top.GetPublishedBuilds(), published);
        ASSERT_EQ(s.top.GetRefinedBuilds(), 1u);
        const BVHBottom* refined = s.top.GetBottomBVHs()[g].get();
        ASSERT_NE(refined, built);
        EXPECT_TRUE(NodeBytes(*refined) != NodeBytes(*plain));
        EXPECT_LT(refined->TotalCost(), plain->TotalCost());
        ASSERT_TRUE(refined->IsWidePublished());
        EXPECT_EQ(s.top.GetTraversalView().bottoms[g]->nodes, refined->GetNodes());
        EXPECT_EQ(s.top.GetTraversalView().bottoms[g]->wide, refined->GetWideNodes());

        std::size_t hit = 0;
        for (bool range : {false, true}) {
            SCOPED_TRACE(range ? "range" : "exact");
            hit += ExpectSameHits(TraceClosestAll(rays, s.top, true, range), before[range ? 1 : 0], *refined, *plain);
        }
        EXPECT_GT(hit, rays.size() / 4);
    }
}

// The optimiser works on a copy while updates go on: a hierarchy that an update reset, or that a newer
// build replaced, before the refined copy is published never gets the copy published over it.
TEST(BVHTop, ARefinedTreeIsNeverPublishedOverAReplacedHierarchy)
{
    enum When { BEFORE_THE_COPY, WHILE_REFINING, AFTER_THE_HAND_OVER };
    struct Case {
        const char* name;
        When when;      // when the update that resets the hierarchy runs
        bool rebuild;   // its build runs too
    };
    const Case cases[] = {
        {"reset before the copy", BEFORE_THE_COPY, false},
        {"rebuilt before the copy", BEFORE_THE_COPY, true},
        {"reset while refining", WHILE_REFINING, false},
        {"rebuilt while refining", WHILE_REFINING, true},
        {"reset after the hand-over", AFTER_THE_HAND_OVER, false},
        {"rebuilt after the hand-over", AFTER_THE_HAND_OVER, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TracingScene s;
        const std::uint32_t g = s.AddGeometry(RandomTriangles(3000, 2, 0.3f, 11));
        s.AddInstance(g);
        QueuedBy(s);
        const std::uint64_t shown = s.top.GetPublishedBuilds();
        s.top.InvalidateGeometry(g);
        // The update that resets the hierarchy; the hand-over may come after its start, which publishes
        // the refined trees handed over before it.
        auto update = [&] {
            s.top.Update(s.sceneBVH.get(), s.shadowPointer, s.materials);
            s.top.EndUpdate();
            if (c.rebuild) {
                while (s.top.BuildNextPending(s.scene, {})) {}
            }
        };
        BVHTop::Refinement refinement;
        if (c.when == BEFORE_THE_COPY) {
            s.top.BeginUpdate();
            update();
        }
        ASSERT_TRUE(s.top.TakeRefinement(shown, refinement));
        EXPECT_EQ(bool(refinement.tree), c.when != BEFORE_THE_COPY);
        if (refinement.tree) {
            ASSERT_TRUE(OptimizeBottomBVH(refinement.tree.get(), refinement.settings).rewritten);
        }
        if (c.when == WHILE_REFINING) {
            s.top.BeginUpdate();
            update();
        }
        if (c.when == AFTER_THE_HAND_OVER) {
            s.top.BeginUpdate();
            EXPECT_TRUE(s.top.HandOverRefinement(refinement));
            update();
        } else {
            EXPECT_FALSE(s.top.HandOverRefinement(refinement));
        }
        s.top.PublishRefinedTrees();
        EXPECT_EQ(s.top.GetRefinedBuilds(), 0u);
        const BVHBottom* current = s.top.GetBottomBVHs()[g].get();
        const BVHBottomView* view = s.top.GetTraversalView().bottoms[g];
        if (!c.rebuild) {
            EXPECT_FALSE(current);
            EXPECT_FALSE(view);
            continue;
        }
        // The newer build stands, and its own refinement follows in its turn.
        ASSERT_TRUE(current);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->nodes, current->GetNodes());
        EXPECT_TRUE(s.top.RefineNextShown(s.top.GetPublishedBuilds()));
        EXPECT_FALSE(s.top.RefineNextShown(s.top.GetPublishedBuilds()));
        s.top.PublishRefinedTrees();
        EXPECT_EQ(s.top.GetRefinedBuilds(), 1u);
    }
}

// A model of many parts has as many bottom hierarchies: the optimiser's pass over them is one log
// line, with the sums, and not a line per geometry (a hundred thousand lines would hold the log pane).
TEST(BVHTop, TheOptimisersPassIsSummedInOneLogLine)
{
    LogCapture log;
    TracingScene s;
    constexpr std::uint32_t GEOMETRIES = 12;
    for (std::uint32_t i = 0; i < GEOMETRIES; ++i) s.AddInstance(s.AddGeometry(RandomTriangles(400, 1, 0.3f, 20 + i)), At(3.0f * float(i)));
    ASSERT_EQ(QueuedBy(s), GEOMETRIES);
    ASSERT_EQ(s.top.GetPendingRefinements(), GEOMETRIES);
    s.top.AllowRefinement(s.top.GetPublishedBuilds());
    const auto optimiserLines = [&] {
        std::vector<std::string> lines;
        for (const LogRecord& record : log.Records())
            if (record.text.rfind("<BVHTop>", 0) == 0 && record.text.find("optimiser") != std::string::npos) lines.push_back(record.text);
        return lines;
    };
    ASSERT_TRUE(WaitUntil([&] { return s.top.GetPendingRefinements() == 0 && !optimiserLines().empty(); }))
        << log.Count() << " records, " << s.top.GetPendingRefinements() << " refinements waiting";
    // The refiner has nothing left: no further line comes.
    const std::vector<std::string> lines = optimiserLines();
    ASSERT_EQ(lines.size(), 1u) << lines.front() << "\n" << lines.back();
    EXPECT_EQ(lines[0].rfind("<BVHTop> The optimiser's pass took ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" on 12 geometries"), std::string::npos) << lines[0];
    const std::size_t handed = s.top.GetHandedOverRefinements();
    EXPECT_NE(lines[0].find(std::to_string(handed) + " published at the next frame"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(std::to_string(GEOMETRIES - handed) + " kept as built"), std::string::npos) << lines[0];
}

// One model closed and another opened while the optimiser reworks a copy: the geometry table shrinks
// and grows again, and another mesh takes the old geometry's number. The copy of the old mesh's tree
// must not be handed over for it, nor published over the new mesh's hierarchy.
TEST(BVHTop, ARefinedTreeOfAClosedModelIsNeverPublishedOverTheNextOnes)
{
    TracingScene s;
    const std::uint32_t g = s.AddGeometry(RandomTriangles(3000, 2, 0.3f, 11));
    s.AddInstance(g);
    QueuedBy(s);
    BVHTop::Refinement refinement;
    ASSERT_TRUE(s.top.TakeRefinement(s.top.GetPublishedBuilds(), refinement));
    ASSERT_TRUE(refinement.tree);
    ASSERT_TRUE(OptimizeBottomBVH(refinement.tree.get(), refinement.settings).rewritten);

    // The same top level, updated with an empty model, then with one whose first mesh is another.
    const auto showModel = [&](TracingScene& model) {
        model.shadow = std::make_unique<SceneShadow>(model.scene);
        model.shadowPointer = model.shadow.get();
        model.sceneBVH = std::make_unique<SceneBVH>(&model.shadowPointer, false);
        s.top.BeginUpdate();
        s.top.Update(model.sceneBVH.get(), model.shadowPointer, s.materials);
        s.top.EndUpdate();
        while (s.top.BuildNextPending(model.scene, {})) {}
    };
    TracingScene empty;
    showModel(empty);
    ASSERT_TRUE(s.top.GetBottomBVHs().empty());
    TracingScene next;
    const CountedPtr<GeometryTriangles> mesh = RandomTriangles(2000, 3, 0.2f, 7);
    ASSERT_EQ(next.AddGeometry(mesh), g);
    next.AddInstance(g);
    showModel(next);
    ASSERT_EQ(s.top.GetBottomBVHs().size(), std::size_t(g) + 1);

    EXPECT_FALSE(s.top.HandOverRefinement(refinement));
    s.top.BeginUpdate();
    EXPECT_EQ(s.top.GetRefinedBuilds(), 0u);
    const BVHBottom* current = s.top.GetBottomBVHs()[g].get();
    ASSERT_TRUE(current);
    EXPECT_EQ(s.top.GetTraversalView().bottoms[g]->nodes, current->GetNodes());
    // Its triangles are the new mesh's.
    const Vector3 corner = current->GetVertices(0)[0];
    EXPECT_TRUE(std::find(mesh->vertices.begin(), mesh->vertices.end(), corner) != mesh->vertices.end())
        << "the hierarchy holds the closed model's triangles";
    s.top.EndUpdate();
}

TEST(BVHTop, GeometriesGoneBeforeTheirBuildAreSkipped)
{
    TracingScene s;
    const std::uint32_t mesh = s.AddGeometry(RandomTriangles(5, 1, 0.5f, 1));
    const std::uint32_t node = s.AddInstance(mesh);
    s.shadow = std::make_unique<SceneShadow>(s.scene);
    s.shadowPointer = s.shadow.get();
    s.sceneBVH = std::make_unique<SceneBVH>(&s.shadowPointer, false);
    s.top.BeginUpdate();
    s.top.Update(s.sceneBVH.get(), s.shadowPointer, s.materials);
    s.top.EndUpdate();
    s.scene->Remove(node);
    s.scene->RemoveGeometry(mesh, NODE_ID_NONE);
    EXPECT_TRUE(s.top.BuildNextPending(s.scene, {}));   // the job is consumed
    EXPECT_FALSE(s.top.BuildNextPending(s.scene, {}));
    EXPECT_FALSE(s.top.GetBottomBVHs()[mesh]);
}

TEST(BVHTop, InstancesBindTheirMaterialRecordOrTheDefault)
{
    TracingScene s;
    const std::uint32_t mesh = s.AddGeometry(RandomTriangles(5, 1, 0.5f, 1));
    const std::uint32_t red = s.AddMaterial("red", {1, 0, 0, 1});
    const std::uint32_t painted = s.AddInstance(mesh, At(0), red);
    const std::uint32_t unknown = s.AddInstance(mesh, At(3), 77);
    s.Commit();
    EXPECT_EQ(s.top.GetInstances()[painted].material->diffuse, (Vector4{1, 0, 0, 1}));
    EXPECT_EQ(s.top.GetInstances()[unknown].material, &s.materials.GetDefaultRecord());
    EXPECT_EQ(s.top.GetInstances()[unknown].material->diffuse, (Vector4{0, 0, 0, 1}));
    EXPECT_EQ(s.top.GetInstances()[painted].geometryID, mesh);
    EXPECT_EQ(s.top.GetInstances()[painted].world[12], 0.0f);
    EXPECT_EQ(s.top.GetInstances()[unknown].world[12], 3.0f);
    EXPECT_EQ(s.top.GetInstances()[unknown].inverseWorld[12], -3.0f);
    EXPECT_EQ(s.top.GetInstances()[painted].isIdentity, 1);
}

TEST(BVHTop, LeavesCostTheirBottomHierarchy)
{
    TracingScene s;
    const std::uint32_t mesh = s.AddGeometry(RandomTriangles(40, 1, 0.5f, 1));
    s.AddInstance(mesh);
    s.Commit();
    ASSERT_EQ(s.top.GetNodeCount(), 1);
    EXPECT_FLOAT_EQ(s.top.TotalCost(), s.top.GetBottomBVHs()[mesh]->TotalCost());
    EXPECT_GT(s.top.GetBoundingRadius(), 0.5f);
}

TEST(BVHTop, ASceneTreeDeeperThanTheStacksIsBroughtWithinThem)
{
    // Boxes that each hold all the ones before: inserted one by one, every new leaf goes beside the
    // root, and the scene tree becomes a chain as deep as the count.
    TracingScene s;
    std::vector<std::uint32_t> nodes;
    for (int i = 0; i < 201; ++i) {
        CountedPtr<GeometryTriangles> cube = RandomTriangles(1, 0, 0, 1);
        const float r = 1.0f + 0.5f * float(i);
        cube->vertices = {{-r, -r, -r}, {r, r, r}, {r, -r, r}};
        nodes.push_back(s.AddInstance(s.AddGeometry(cube)));
    }
    s.shadow = std::make_unique<SceneShadow>(s.scene);
    s.shadowPointer = s.shadow.get();
    s.sceneBVH = std::make_unique<SceneBVH>(&s.shadowPointer, true);
    for (std::uint32_t id : nodes) s.sceneBVH->Insert(s.scene->GetNode(id));
    ASSERT_EQ(bTree::TreeDepth(s.sceneBVH->GetRoot()), 201);
    LogCapture log;
    s.Commit();
    EXPECT_TRUE(log.Contains("<BVHTop> Too high BVH depth detected, optimize was used to decrease depth, depthBefore=201, depthAfter="));
    std::vector<std::pair<std::uint32_t, int>> stack{{0u, 1}};
    int deepest = 0;
    while (!stack.empty()) {
        const auto [index, depth] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, depth);
        const BVHFlatNode& n = s.top.GetNodes()[index];
        if (n.first < 0) {
            stack.push_back({n.count, depth + 1});
            stack.push_back({n.count + 1, depth + 1});
        }
    }
    EXPECT_LE(deepest, BVH_MAX_DEPTH);
    EXPECT_EQ(s.top.GetNodeCount(), 2 * 201 - 1);
}

}  // namespace
}  // namespace KELO

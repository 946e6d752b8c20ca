#pragma once
// The renderer's top-level hierarchy. It is not built from triangles: every update copies the visible
// part of the module's scene BVH into flat nodes whose leaves name instances (one per geometry node,
// with its world matrix and material record), notes which geometries changed and queues their
// bottom-level hierarchies for rebuilding. The render workers drain that queue, one build each at a
// time, while the update still runs.
//
// A bottom hierarchy is published as built. Once a frame that showed it has ended, the optimiser reworks
// a copy of it in the background (BVHRefiner); a copy that came out cheaper is collapsed into its wide
// tree there too, and replaces the original at the start of the next update, when no worker traces: the
// refined tree orders the triangles anew, and a frame's shading looks up the triangles its traversal
// found by their positions.
//
// Locks: the table lock guards resizing the bottom table and the change bits and every store into the
// bottom table; the queue has its own. The node array and the instance table are read by the traversal
// without locks: they change only during an update, before the workers take tiles. The traversal reads
// the bottom hierarchies only through their published views.

#include "base/countedptr.h"
#include "raytracer/core/bvh/abstractbvh.h"
#include "raytracer/core/bvh/bvhbottom.h"
#include "raytracer/core/bvh/bvhbuilder.h"
#include "raytracer/core/bvh/bvhoptimizer.h"
#include "raytracer/core/bvh/bvhrefiner.h"
#include "raytracer/core/mirror/bvhscene.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace KELO {

class Geometry;
class RTMaterialStore;
class Scene;
class SceneShadow;

class BVHTop : public AbstractBVH {
public:
    // An inner top node's first field.
    static constexpr std::int32_t INNER_FIRST = -3;
    // Reinsertion passes the depth limit tries before it lays the visible leaves out afresh.
    static constexpr int MAX_DEPTH_PASSES = 8;
    // How long after an update the workers wait for its builds before they trace without them.
    static constexpr std::chrono::milliseconds BUILD_WAIT_LIMIT{1000};

    // One node with an empty box, which no ray hits; count 1. Geometries of more than binnedThreshold
    // triangles take the binned builder (benchmarks and tests compare both builders on one mesh);
    // hierarchies of more than optimizeMaxNodes nodes are not refined (benchmarks weigh the limit).
    explicit BVHTop(std::int64_t binnedThreshold = BVHBuilder::BINNED_THRESHOLD,
                    std::int32_t optimizeMaxNodes = OPTIMIZE_MAX_NODES);
    ~BVHTop() override;

    // A leaf costs its instance's bottom hierarchy's total cost, 0 while there is none.
    float ComputeCost(std::int32_t node) const override;

    void BeginUpdate();
    // Refreshes the instances of the scene BVH's geometry leaves, queues the bottom hierarchies of
    // changed geometries and copies the visible part of the scene BVH into the nodes.
    void Update(SceneBVH* sceneBVH, SceneShadow* shadow, RTMaterialStore& materials);
    // Ends the update and wakes every worker that waits for builds.
    void EndUpdate();
    // The geometry's hierarchy is rebuilt when an instance next meets it.
    void InvalidateGeometry(std::uint32_t geometryID);
    // Every geometry counts as changed at the next update.
    void ClearChangeBits();

    // Takes one queued build, runs it (builder chosen by triangle count) and publishes it; its refinement
    // with these settings is queued.
    // Returns false once there is nothing to do and no update runs; during an update an empty queue is
    // waited on for at most 1 ms, and true keeps the worker polling.
    bool BuildNextPending(const CountedPtr<Scene>& scene, const BVHOptimizeSettings& settings);
    // For a worker that found no build to take while others still build: a frame traced now would miss
    // their geometry and be drawn again once they are published, so a short wait is cheaper (a fresh
    // model's first frame would show nothing of it). Waits at most 1 ms; true while builds are queued or
    // under way and less than BUILD_WAIT_LIMIT has passed since the update ended.
    bool WaitForBuildsUnderWay();
    // Collapses one hierarchy published before a frame began (publishedBefore: the published builds
    // when it began) into its wide tree and publishes the view that walks it, so that the build does
    // not hold up the first picture. Returns false when no such hierarchy waits.
    bool WidenNextPublished(std::uint64_t publishedBefore);
    // A bottom hierarchy's refinement: a copy of its tree that the optimiser reworks while the
    // workers trace the published one.
    struct Refinement {
        std::uint32_t geometryID = 0;
        std::uint64_t generation = 0;
        const BVHBottom* original = nullptr;   // only compared: it may be gone by the time it is published
        BVHOptimizeSettings settings;
        std::unique_ptr<BVHBottom> tree;   // null when the hierarchy was replaced before it was copied
        const BVHBottomView* view = nullptr;   // the tree's, with its wide tree, once handed over
    };
    // Takes the first queued refinement of a hierarchy published among the first shownBefore builds and
    // copies its tree. False when none waits.
    bool TakeRefinement(std::uint64_t shownBefore, Refinement& refinement);
    // Collapses the refined tree into its wide tree and hands it over to replace the original at the
    // next update, unless an update reset or replaced the original meanwhile (then it is dropped, now or
    // then). True when handed over.
    bool HandOverRefinement(Refinement& refinement);
    // Takes one refinement, optimises the copy, and hands it over when the optimiser rewrote it; what it
    // did is added to the pass under way. False when none waits.
    bool RefineNextShown(std::uint64_t shownBefore);
    // Logs the pass's sums in one line at the info level (nothing when it refined nothing) and starts a
    // new pass. A model of a hundred thousand parts is as many refinements: a line for each would hold
    // the log pane for many seconds.
    void EndRefinementPass();
    // Publishes the refined trees handed over in place of their originals, which are freed; a tree whose
    // original was reset or replaced is dropped. Only while no worker traces: BeginUpdate calls it.
    void PublishRefinedTrees();
    // A frame that began once shownBefore builds were published has ended: the background thread refines
    // those hierarchies.
    void AllowRefinement(std::uint64_t shownBefore) { refiner.Allow(shownBefore); }
    std::size_t GetPendingRefinements() const;
    // How many refined trees have been handed over, and how many published, so far.
    std::uint64_t GetHandedOverRefinements() const { return handedOver.load(std::memory_order_acquire); }
    std::uint64_t GetRefinedBuilds() const { return refinedBuilds.load(std::memory_order_acquire); }

    // The glyph atlases that text geometries are laid out with. Set before builds run (the builds
    // call it on the workers' threads).
    void SetTextAtlasSource(TextAtlasSource source) { textAtlas = std::move(source); }

    bool IsEmpty() const { return GetNodeCount() == 0; }
    const std::vector<std::unique_ptr<BVHBottom>>& GetBottomBVHs() const { return bottoms; }
    const std::vector<BVHInstance>& GetInstances() const { return instances; }
    // What the packet traversal reads; valid until the next update or build.
    BVHTopView GetTraversalView() const;
    // Whether the instance's world matrix could not be inverted at the last update (it is not drawn).
    bool IsSingular(std::uint32_t instance) const { return instance < singular.size() && singular[instance]; }
    std::size_t GetPendingBuilds() const;
    // How many finished builds have been published so far: a frame traced before one of them was
    // published may have missed its geometry.
    std::uint64_t GetPublishedBuilds() const { return publishedBuilds.load(std::memory_order_acquire); }
    // The change bits: how many geometries they cover, and whether one's is set.
    std::size_t GetChangeBitCount() const;
    bool IsGeometryChanged(std::uint32_t geometryID) const;

    static std::int64_t CountTriangles(const CountedPtr<Geometry>& geometry);

private:
    TextAtlasSource textAtlas;

    struct BuildJob {
        std::uint32_t geometryID;
        std::uint64_t generation;
    };
    struct WidenJob {
        std::uint32_t geometryID;
        std::uint64_t generation;
        std::uint64_t published;   // the published builds once it was published
    };
    struct RefineJob {
        std::uint32_t geometryID;
        std::uint64_t generation;
        std::uint64_t published;
        BVHOptimizeSettings settings;
    };

    void BuildNodes(SceneBVH& sceneBVH, SceneShadow& shadow);
    void QueueBuild(std::uint32_t geometryID);
    void ResizeTables(std::size_t geometryCount);

    const std::int64_t binnedThreshold;
    const std::int32_t optimizeMaxNodes;
    std::atomic<bool> updating{false};
    mutable std::mutex tableLock;
    std::vector<std::unique_ptr<BVHBottom>> bottoms;
    // Per geometry, the published view of its bottom hierarchy or null; stored and loaded atomically,
    // since workers that trace may read a slot while another worker publishes its build.
    std::vector<const BVHBottomView*> publishedViews;
    std::atomic<std::uint64_t> publishedBuilds{0};
    std::atomic<std::uint64_t> handedOver{0};
    std::atomic<std::uint64_t> refinedBuilds{0};
    // A build stores its result only when no later update queued the geometry again meanwhile.
    std::vector<std::uint64_t> generations;
    // The last generation handed out, one count for all slots: a slot dropped with a smaller table and
    // made again never repeats a generation that a queued build, collapse or refinement still holds.
    std::uint64_t lastGeneration = 0;   // guarded by the table lock
    std::vector<bool> changeBits;
    std::vector<BVHInstance> instances;
    std::vector<std::uint8_t> singular;
    mutable std::mutex queueLock;
    std::condition_variable queueCondition;
    std::deque<BuildJob> queue;
    std::int32_t building = 0;           // builds under way; guarded by the queue lock
    std::chrono::steady_clock::time_point buildWaitUntil;   // likewise
    std::deque<WidenJob> widenQueue;     // guarded by the queue lock
    std::deque<RefineJob> refineQueue;   // likewise
    // Refined trees handed over, to be published at the next update (guarded by the table lock).
    std::vector<Refinement> refined;
    // Held shared while a published hierarchy is collapsed, exclusively (before the table lock) to reset
    // or drop one: a collapse never reads or publishes a hierarchy that was replaced.
    std::shared_mutex replaceLock;
    // What the refinements of the pass under way did, for its one log line.
    struct RefinementPass {
        std::uint64_t geometries = 0, nodes = 0, published = 0, dropped = 0, kept = 0;
        double milliseconds = 0, builtCost = 0, refinedCost = 0;
    };
    std::mutex passLock;
    RefinementPass pass;   // guarded by the pass lock
    // Last: its thread, which refines the hierarchies above, ends before they are destroyed.
    BVHRefiner refiner{[this](std::uint64_t shownBefore) { return RefineNextShown(shownBefore); },
                       [this] { EndRefinementPass(); }};
};

}  // namespace KELO

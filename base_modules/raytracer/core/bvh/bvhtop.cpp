/*
 * Keeps the two levels the tracer walks: a flat tree over the scene's instances and one bottom
 * hierarchy per geometry. Update refreshes the instances, queues changed geometries and has
 * BuildNodes write the top tree. BuildNextPending builds and publishes a queued geometry,
 * WidenNextPublished adds its wide form, and RefineNextShown improves a copy that the next
 * BeginUpdate puts in place. Queues are guarded by queueLock and the geometry tables by tableLock;
 * replaceLock, taken before tableLock, is held exclusively wherever a hierarchy is dropped or
 * replaced. Each job carries a generation, by which stale work is recognised.
 */
#include "raytracer/core/bvh/bvhtop.h"

#include "base/check.h"
#include "base/loghelper.h"
#include "raytracer/core/bvh/bvhbinnedbuilder.h"
#include "raytracer/core/bvh/bvhsahbuilder.h"
#include "raytracer/core/material/rtmaterialstore.h"
#include "raytracer/core/mirror/sceneshadow.h"
#include "scene/geometry/geometry.h"
#include "scene/scene.h"
#include "scene/nodes/scenenode.h"

#include <algorithm>
#include <cfloat>
#include <chrono>

namespace KELO {

namespace {

// The one node of a scene with nothing to draw. Its minimum lies above its maximum, so the box
// contains no point and adds nothing to a union.
void WriteEmptyBox(BVHFlatNode& node)
{
    for (int axis = 0; axis < 3; ++axis) {
        node.min[axis] = FLT_MAX;
        node.max[axis] = -FLT_MAX;
    }
    node.first = 0;
    node.count = 0;
}

void WriteBox(BVHFlatNode& node, const BoundingBox& box)
{
    node.min[0] = box.min.x;
    node.min[1] = box.min.y;
    node.min[2] = box.min.z;
    node.max[0] = box.max.x;
    node.max[1] = box.max.y;
    node.max[2] = box.max.z;
}

std::int64_t SceneDepth(const SceneBVHNode* root)
{
    if (!root) return 0;
    return 1 + std::max(bTree::TreeDepth(root->left), bTree::TreeDepth(root->right));
}

// One node of the copy: the scene node's box, and for a leaf its instance.
struct BVHTopWorkNode {
    // At a leaf, whether it is drawn; inner nodes are set to true and sorted out later by the
    // pruning.
    bool include = false;
    bool leaf = false;
    std::int32_t instance = -1;
    BoundingBox box;
    // Children are indices into the work array rather than pointers, because that array may move
    // as it grows.
    std::int32_t left = -1;
    std::int32_t right = -1;
};

}  // namespace

BVHTop::BVHTop(std::int64_t binnedThreshold, std::int32_t optimizeMaxNodes)
    : binnedThreshold(binnedThreshold), optimizeMaxNodes(optimizeMaxNodes)
{
    // With this node in place, a view taken before the first Update already has a root.
    WriteEmptyBox(*AllocateNodes(1));
    SetNodeCount(1);
}

BVHTop::~BVHTop() = default;

std::int64_t BVHTop::CountTriangles(const CountedPtr<Geometry>& geometry) { return BVHBuilder::CountTriangles(geometry); }

// A leaf costs as much as the whole bottom hierarchy of its instance, and 0 while that geometry
// has none, so the same top tree can change its cost as builds are published.
float BVHTop::ComputeCost(std::int32_t node) const
{
    const BVHFlatNode& n = GetNodes()[node];
    if (!n.IsLeaf()) return InnerCost(n);
    if (std::size_t(n.first) >= instances.size()) return 0;
    const std::uint32_t geometryID = instances[std::size_t(n.first)].geometryID;
    // A refinement may replace the hierarchy meanwhile.
    std::lock_guard<std::mutex> guard(tableLock);
    return geometryID < bottoms.size() && bottoms[geometryID] ? bottoms[geometryID]->TotalCost() : 0.0f;
}

void BVHTop::BeginUpdate()
{
    // While this is set, an empty queue does not mean that the work is done, and BuildNextPending
    // keeps its callers coming back. The refined trees go in next, and the hierarchies they
    // replace are freed, so no worker may still be tracing through an old view.
    updating = true;
    PublishRefinedTrees();
}

void BVHTop::EndUpdate()
{
    std::lock_guard<std::mutex> guard(queueLock);
    // The time limit is in place before a worker can see that the update has ended: one that saw it
    // first would measure against the last update's limit and trace without the builds under way.
    buildWaitUntil = std::chrono::steady_clock::now() + BUILD_WAIT_LIMIT;
    updating = false;
    // Workers sleeping in BuildNextPending on an empty queue wake here and learn that no further
    // builds will come from this update.
    queueCondition.notify_all();
}

// True asks the caller to look again, false to go on without waiting. A queued build gives true at
// once, whatever the time limit, so that the caller can take it. If builds are only under way, it
// sleeps for up to 1 ms, or less when the limit is nearer: with 0.4 ms left it sleeps 0.4 ms at
// most.
bool BVHTop::WaitForBuildsUnderWay()
{
    std::unique_lock<std::mutex> guard(queueLock);
    if (building == 0 && queue.empty()) return false;
    if (!queue.empty()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= buildWaitUntil) return false;
    queueCondition.wait_until(guard, std::min(buildWaitUntil, now + std::chrono::milliseconds(1)));
    return true;
}

void BVHTop::InvalidateGeometry(std::uint32_t geometryID)
{
    std::lock_guard<std::mutex> guard(tableLock);
    // Numbers skipped by the growth count as changed too: with 3 entries, geometry 7 makes 8 of
    // them, and 3 to 7 are all set.
    if (geometryID >= changeBits.size()) changeBits.resize(std::size_t(geometryID) + 1, true);
    changeBits[geometryID] = true;
}

void BVHTop::ClearChangeBits()
{
    std::lock_guard<std::mutex> guard(tableLock);
    // Emptying the table does not mark the geometries as unchanged. The next Update finds it
    // shorter than the geometry table and grows it with set bits, so every geometry that a drawn
    // node refers to there is queued again.
    changeBits.clear();
}

std::size_t BVHTop::GetPendingBuilds() const
{
    std::lock_guard<std::mutex> guard(queueLock);
    return queue.size();
}

std::size_t BVHTop::GetChangeBitCount() const
{
    std::lock_guard<std::mutex> guard(tableLock);
    return changeBits.size();
}

bool BVHTop::IsGeometryChanged(std::uint32_t geometryID) const
{
    std::lock_guard<std::mutex> guard(tableLock);
    return geometryID < changeBits.size() && changeBits[geometryID];
}

// The view holds plain pointers into this object's arrays. Update may reallocate them, so a view
// must be fetched anew after each one.
BVHTopView BVHTop::GetTraversalView() const
{
    return {GetNodes(), GetNodeCount(), instances.data(), instances.size(), publishedViews.data(), publishedViews.size()};
}

void BVHTop::ResizeTables(std::size_t geometryCount)
{
    // A smaller count destroys the hierarchies beyond the end, so this waits until no collapse or
    // copy is reading one.
    std::unique_lock<std::shared_mutex> replacing(replaceLock);
    std::lock_guard<std::mutex> guard(tableLock);
    bottoms.resize(geometryCount);
    publishedViews.resize(geometryCount, nullptr);
    generations.resize(geometryCount, 0);
    changeBits.resize(geometryCount, true);
}

// Drops the present hierarchy at once, so the geometry has no view until the new build is
// published. The table locks are released before queueLock is taken.
void BVHTop::QueueBuild(std::uint32_t geometryID)
{
    std::uint64_t generation;
    {
        std::unique_lock<std::shared_mutex> replacing(replaceLock);
        std::lock_guard<std::mutex> guard(tableLock);
        // The pointer is cleared before the hierarchy behind it is freed.
        __atomic_store_n(&publishedViews[geometryID], nullptr, __ATOMIC_RELEASE);
        bottoms[geometryID].reset();
        // The counter is shared by all geometries and gives each request its own number. If a
        // geometry is queued with 5 and again with 6, the jobs that carry 5 no longer match and
        // are dropped.
        generation = generations[geometryID] = ++lastGeneration;
    }
    std::lock_guard<std::mutex> guard(queueLock);
    queue.push_back({geometryID, generation});
    queueCondition.notify_one();
}

void BVHTop::Update(SceneBVH* sceneBVH, SceneShadow* shadow, RTMaterialStore& materials)
{
    const Scene* scene = shadow && shadow->GetScene() ? shadow->GetScene().Get() : nullptr;
    if (!scene || !sceneBVH) {
        FreeNodes();
        WriteEmptyBox(*AllocateNodes(1));
        return;
    }
    const std::size_t nodeTable = scene->GetNodeTableSize();
    // Instances are indexed by scene node id, so the table must cover the whole node table. It
    // only grows here, and entries of nodes that have gone are simply not referred to by the top
    // tree.
    if (instances.size() < nodeTable) {
        instances.resize(nodeTable);
        singular.resize(nodeTable, 0);
    }
    const std::size_t geometryCount = scene->GetGeometryTableSize();
    bool resize;
    {
        std::lock_guard<std::mutex> guard(tableLock);
        // The change bits may outnumber the geometries after an InvalidateGeometry with a high
        // number, which needs no resize by itself. The guard ends before ResizeTables, which locks
        // the same mutex again.
        resize = geometryCount != bottoms.size() || changeBits.size() < geometryCount;
    }
    if (resize) ResizeTables(geometryCount);

    SceneBVHNode* root = sceneBVH->GetRoot();
    if (!root) {
        FreeNodes();
        WriteEmptyBox(*AllocateNodes(1));
        return;
    }
    materials.Reserve(scene->GetMaterialTableSize());

    std::vector<SceneBVHNode*> stack;
    SceneBVHNode* node = root;
    while (node) {
        // Goes down the left side and leaves each right child on the stack. Only left is tested,
        // so an inner node must have both children.
        if (node->left) {
            stack.push_back(node->right);
            node = node->left;
            continue;
        }
        const std::uint32_t c = node->sceneNode ? node->sceneNode->id.load() : NODE_ID_NONE;
        const SceneNodeShadow* nodeShadow = c < instances.size() ? shadow->GetNode(c) : nullptr;
        if (nodeShadow && nodeShadow->type == SceneNode::GEOMETRY) {
            BVHInstance& instance = instances[c];
            instance.world = node->worldMatrix;
            instance.inverseWorld = node->worldMatrix;
            instance.isIdentity = instance.world.IsIdentity() ? 1 : 0;
            bool invertible = true;
            if (!instance.isIdentity) invertible = instance.inverseWorld.Invert();
            // The warning appears when a matrix becomes singular, not on every update. Once the
            // matrix can be inverted again the mark is cleared, and a later failure is reported
            // anew.
            if (!invertible && !singular[c])
                LogHelper(wxString::Format("<BVHTop> World matrix of node %lu cannot be inverted, the node is not drawn",
                                           static_cast<unsigned long>(c)),
                          LOG_WARNING);
            singular[c] = invertible ? 0 : 1;
            instance.geometryID = nodeShadow->geometryID;
            const std::uint32_t g = instance.geometryID;
            bool changed = false;
            if (g != NODE_ID_NONE) {
                std::lock_guard<std::mutex> guard(tableLock);
                if (g < bottoms.size() && g < changeBits.size() && changeBits[g]) {
                    // Clearing the bit under the same lock as the test queues a geometry once,
                    // even when many nodes share it. QueueBuild is called after the guard ends
                    // because it takes tableLock itself.
                    changeBits[g] = false;
                    changed = true;
                }
            }
            if (changed) QueueBuild(g);
            const CountedPtr<Geometry> geometry = scene->GetGeometry(g);
            instance.material = materials.GetRecord(nodeShadow->materialID, shadow, geometry);
        }
        if (stack.empty()) break;
        node = stack.back();
        stack.pop_back();
    }
    BuildNodes(*sceneBVH, *shadow);
}

// Copies the scene tree into a work array, marks the leaves that are drawn, prunes the rest and
// writes what remains as flat nodes. After pruning every inner node has two children, so n drawn
// leaves always give 2n - 1 nodes.
void BVHTop::BuildNodes(SceneBVH& sceneBVH, SceneShadow& shadow)
{
    // The traversal stacks hold one entry per level; a deeper scene tree is reinserted until it fits.
    std::int64_t depth = SceneDepth(sceneBVH.GetRoot());
    for (int pass = 0; depth > BVH_MAX_DEPTH && pass < MAX_DEPTH_PASSES; ++pass) {
        sceneBVH.ReinsertWorstNodes(1);
        const std::int64_t after = SceneDepth(sceneBVH.GetRoot());
        LogHelper(wxString::Format("<BVHTop> Too high BVH depth detected, optimize was used to decrease depth, "
                                   "depthBefore=%i, depthAfter=%i",
                                   int(depth), int(after)),
                  LOG_WARNING);
        const bool lowered = after < depth;
        depth = after;
        // A pass that did not lower the depth ends the attempts; the balanced layout below then
        // takes over if the tree is still too deep.
        if (!lowered) break;
    }

    std::vector<BVHTopWorkNode> work;
    work.reserve(std::size_t(std::max(sceneBVH.GetNodeCount(), 1)));
    std::vector<std::pair<const SceneBVHNode*, std::int32_t>> stack{{sceneBVH.GetRoot(), 0}};
    work.emplace_back();
    std::int64_t included = 0;
    while (!stack.empty()) {
        const auto [n, index] = stack.back();
        stack.pop_back();
        BVHTopWorkNode& w = work[std::size_t(index)];
        w.box = n->box;
        w.leaf = !n->left;
        w.instance = n->sceneNode ? std::int32_t(n->sceneNode->id.load()) : -1;
        if (!w.leaf) {
            w.include = true;
            const std::int32_t left = std::int32_t(work.size());
            // Both indices are stored before the array grows, since emplace_back may move it and
            // leave w dangling.
            w.left = left;
            w.right = left + 1;
            work.emplace_back();
            work.emplace_back();
            stack.push_back({n->right, left + 1});
            stack.push_back({n->left, left});
            continue;
        }
        const std::uint32_t id = std::uint32_t(w.instance);
        // The sign is tested first, as an instance of -1 would turn into a huge id. A singular
        // node is left out because it has no inverse matrix to trace with.
        w.include = w.instance >= 0 && shadow.IsActiveChain(id) && id < instances.size() && !singular[id];
        if (w.include) ++included;
    }
    if (included == 0) {
        FreeNodes();
        WriteEmptyBox(*AllocateNodes(1));
        return;
    }

    // Pruning, bottom up: each node's stand-in is itself, its one remaining child's stand-in, or none.
    std::vector<std::int32_t> standIn(work.size(), -1);
    for (std::size_t i = work.size(); i-- > 0;) {
        const BVHTopWorkNode& w = work[i];
        if (w.leaf) {
            standIn[i] = w.include ? std::int32_t(i) : -1;
            continue;
        }
        const std::int32_t l = standIn[std::size_t(w.left)];
        const std::int32_t r = standIn[std::size_t(w.right)];
        // In a tree ((A, B), C) with B hidden, the inner pair is replaced by A and the root stays,
        // which leaves 3 nodes for 2 drawn leaves. When neither child remains, r is -1 and so is
        // the result.
        standIn[i] = l >= 0 && r >= 0 ? std::int32_t(i) : l >= 0 ? l : r;
    }
    // Children always come after their parent in the work array, so the reverse loop above saw them
    // first.

    std::vector<std::int32_t> visible;   // used only when the depth could not be brought down
    const bool balanced = depth > BVH_MAX_DEPTH;
    if (balanced) {
        for (std::size_t i = 0; i < work.size(); ++i)
            if (work[i].leaf && work[i].include) visible.push_back(std::int32_t(i));
    }

    const std::int32_t count = std::int32_t(2 * included - 1);
    BVHFlatNode* nodes = count == GetNodeCount() ? GetNodes() : AllocateNodes(count);
    SetNodeCount(count);
    // The next free slot; slot 0 belongs to the root. Children are handed out in pairs, so next
    // ends at count if every node was written.
    std::int32_t next = 1;
    if (!balanced) {
        std::vector<std::pair<std::int32_t, std::int32_t>> writes{{standIn[0], 0}};
        while (!writes.empty()) {
            const auto [at, slot] = writes.back();
            writes.pop_back();
            KELO_DCHECK(at >= 0 && slot < count, "top BVH write outside the node array");
            const BVHTopWorkNode& w = work[std::size_t(at)];
            BVHFlatNode& out = nodes[slot];
            // An inner node keeps the scene tree's box, which may still cover hidden leaves and so
            // be larger than needed, but not too small.
            WriteBox(out, w.box);
            if (w.leaf) {
                out.first = w.instance;
                out.count = 1;
                continue;
            }
            out.first = INNER_FIRST;
            // At an inner node count holds the slot of the left child; the right child is in the
            // slot after it.
            out.count = std::uint32_t(next);
            // The right child is pushed first so that the left one is written first and its
            // subtree gets the next slots.
            writes.push_back({standIn[std::size_t(w.right)], next + 1});
            writes.push_back({standIn[std::size_t(w.left)], next});
            next += 2;
        }
        KELO_CHECK(next == count, "top BVH wrote another node count than it allocated");
        return;
    }
    // A tree no pass could flatten enough: the visible leaves split by halves along their order, which
    // keeps neighbours together and bounds the depth by log2 of their count.
    LogHelper("<BVHTop> Scene BVH stays too deep, its visible leaves are laid out as a balanced tree", LOG_WARNING);
    struct Range {
        // A half-open range of positions in visible, and the node slot that covers it.
        std::int32_t begin, end, slot;
    };
    std::vector<Range> ranges{{0, std::int32_t(visible.size()), 0}};
    while (!ranges.empty()) {
        const Range r = ranges.back();
        ranges.pop_back();
        KELO_DCHECK(r.begin < r.end && r.slot < count, "top BVH balanced write outside its ranges");
        BVHFlatNode& out = nodes[r.slot];
        if (r.end - r.begin == 1) {
            const BVHTopWorkNode& w = work[std::size_t(visible[std::size_t(r.begin)])];
            WriteBox(out, w.box);
            out.first = w.instance;
            out.count = 1;
            continue;
        }
        BoundingBox box;
        // The halves need not match any node of the scene tree, so each box is built from the
        // range's own leaves.
        for (std::int32_t i = r.begin; i < r.end; ++i) box.Extend(work[std::size_t(visible[std::size_t(i)])].box);
        WriteBox(out, box);
        out.first = INNER_FIRST;
        out.count = std::uint32_t(next);
        // Five leaves split into 2 and 3, the 3 into 1 and 2, and that 2 into single leaves: 4
        // levels and 9 nodes.
        const std::int32_t middle = r.begin + (r.end - r.begin) / 2;
        ranges.push_back({middle, r.end, next + 1});
        ranges.push_back({r.begin, middle, next});
        next += 2;
    }
    KELO_CHECK(next == count, "top BVH wrote another node count than it allocated");
}

// Builds one queued geometry in the calling thread. The result tells whether to call again: it is
// false only when the queue is empty and no update is running, and true also after a job that
// turned out to be stale.
bool BVHTop::BuildNextPending(const CountedPtr<Scene>& scene, const BVHOptimizeSettings& settings)
{
    BuildJob job{};
    {
        std::unique_lock<std::mutex> guard(queueLock);
        if (queue.empty() && updating)
            queueCondition.wait_for(guard, std::chrono::milliseconds(1));
        if (queue.empty()) return updating;
        job = queue.front();
        queue.pop_front();
        // Counted under the same lock that took the job, so WaitForBuildsUnderWay cannot find an
        // empty queue and no build while one is in hand.
        ++building;
    }
    // However the build ends, the workers that wait for it hear of it.
    struct Finished {
        BVHTop& top;
        // Being declared before the builder and the hierarchy, this runs last on every return
        // below, so the workers it wakes find a successful build already published.
        ~Finished()
        {
            std::lock_guard<std::mutex> guard(top.queueLock);
            --top.building;
            top.queueCondition.notify_all();
        }
    } finished{*this};
    const CountedPtr<Geometry> geometry = scene ? scene->GetGeometry(job.geometryID) : CountedPtr<Geometry>();
    if (!geometry) return true;
    {
        std::lock_guard<std::mutex> guard(tableLock);
        // Spares the build when the geometry already has a hierarchy or was queued again. The
        // build runs without the lock, so the same test is repeated before publishing.
        if (job.geometryID >= bottoms.size() || bottoms[job.geometryID] || generations[job.geometryID] != job.generation)
            return true;
    }
    const std::int64_t triangles = CountTriangles(geometry);
    std::unique_ptr<BVHBuilder> builder;
    // A count equal to the threshold still goes to the full sweep.
    if (triangles > binnedThreshold)
        builder = std::make_unique<BVHBinnedBuilder>();
    else
        builder = std::make_unique<BVHSAHBuilder>();
    builder->SetTextAtlasSource(textAtlas);
    std::unique_ptr<BVHBottom> bottom = builder->Build(geometry);
    // The optimiser runs once a frame has shown the hierarchy as built (RefineNextShown).
    const bool refine = OptimizerApplies(bottom->GetNodeCount(), settings, optimizeMaxNodes);
    std::uint64_t published = 0;
    {
        std::lock_guard<std::mutex> guard(tableLock);
        // An update that queued the geometry again meanwhile wants a newer build, not this one.
        if (job.geometryID < bottoms.size() && !bottoms[job.geometryID] && generations[job.geometryID] == job.generation) {
            const BVHBottomView* view = bottom->Publish();
            // The move passes on ownership only; the hierarchy stays at its address.
            bottoms[job.geometryID] = std::move(bottom);
            // Release: a worker that loads the pointer sees the finished arrays.
            __atomic_store_n(&publishedViews[job.geometryID], view, __ATOMIC_RELEASE);
            // Publications are numbered from 1 in the order they happen, which leaves 0 to mean
            // that this build was discarded.
            published = publishedBuilds.fetch_add(1, std::memory_order_acq_rel) + 1;
        }
    }
    if (published != 0) {
        std::lock_guard<std::mutex> guard(queueLock);
        widenQueue.push_back({job.geometryID, job.generation, published});
        if (refine) refineQueue.push_back({job.geometryID, job.generation, published, settings});
    }
    return true;
}

// Handles one job, and only if its number is at most publishedBefore: with 3, the jobs numbered 1
// to 3 are taken and 4 waits. False means that the front job is not due or there is none; a stale
// job still gives true.
bool BVHTop::WidenNextPublished(std::uint64_t publishedBefore)
{
    WidenJob job{};
    {
        std::lock_guard<std::mutex> guard(queueLock);
        if (widenQueue.empty() || widenQueue.front().published > publishedBefore) return false;
        job = widenQueue.front();
        widenQueue.pop_front();
    }
    // No update resets or drops the hierarchy while this is held, so it stays the one found below.
    std::shared_lock<std::shared_mutex> keeping(replaceLock);
    BVHBottom* bottom = nullptr;
    {
        std::lock_guard<std::mutex> guard(tableLock);
        // A refined tree keeps the generation of the one it replaced, but HandOverRefinement has
        // already given it its wide form, so a leftover job ends here.
        if (job.geometryID < bottoms.size() && generations[job.geometryID] == job.generation && bottoms[job.geometryID] &&
            !bottoms[job.geometryID]->IsWidePublished())
            bottom = bottoms[job.geometryID].get();
    }
    if (!bottom) return true;
    // The binary tree is only read, by the tracing workers as well.
    WideTree wide = CollapseToWide(bottom->GetNodes(), bottom->GetNodeCount());
    // The collapse ran without this lock, so other workers could publish their builds in the
    // meantime.
    std::lock_guard<std::mutex> guard(tableLock);
    // Another worker may have widened it meanwhile: its view may be in use, so it stays.
    if (bottom->IsWidePublished()) return true;
    const BVHBottomView* view = bottom->PublishWide(std::move(wide));
    __atomic_store_n(&publishedViews[job.geometryID], view, __ATOMIC_RELEASE);
    return true;
}

std::size_t BVHTop::GetPendingRefinements() const
{
    std::lock_guard<std::mutex> guard(queueLock);
    return refineQueue.size();
}

// False when no refinement is due. True with a null tree means that a job was taken but its
// hierarchy has since been replaced, so the caller should simply go on to the next.
bool BVHTop::TakeRefinement(std::uint64_t shownBefore, Refinement& refinement)
{
    RefineJob job{};
    {
        std::lock_guard<std::mutex> guard(queueLock);
        if (refineQueue.empty() || refineQueue.front().published > shownBefore) return false;
        job = refineQueue.front();
        refineQueue.pop_front();
    }
    refinement = Refinement{job.geometryID, job.generation, nullptr, job.settings, nullptr};
    // No update resets or drops the hierarchy while it is copied.
    std::shared_lock<std::shared_mutex> keeping(replaceLock);
    {
        std::lock_guard<std::mutex> guard(tableLock);
        if (job.geometryID < bottoms.size() && generations[job.geometryID] == job.generation)
            refinement.original = bottoms[job.geometryID].get();
    }
    // The tree is only read, by the tracing workers as well.
    if (refinement.original) refinement.tree = refinement.original->CopyTree();
    return true;
}

// Completes a refined copy and leaves it for the next BeginUpdate. The wide form is made before
// the lock is taken, and a false result means that the geometry was queued again or dropped, so
// the copy is useless.
bool BVHTop::HandOverRefinement(Refinement& refinement)
{
    if (!refinement.tree || !refinement.original) return false;
    WideTree wide = CollapseToWide(refinement.tree->GetNodes(), refinement.tree->GetNodeCount());
    refinement.view = refinement.tree->PublishWide(std::move(wide));
    std::lock_guard<std::mutex> guard(tableLock);
    const std::uint32_t g = refinement.geometryID;
    if (g >= bottoms.size() || generations[g] != refinement.generation) return false;
    refined.push_back(std::move(refinement));
    handedOver.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

void BVHTop::PublishRefinedTrees()
{
    std::vector<Refinement> ready;
    // Both vectors are declared before the locks and so destroyed after them: the old hierarchies
    // are freed once the locks are released, and stay alive until every new view is in place.
    std::vector<std::unique_ptr<BVHBottom>> replaced;
    // No collapse reads a hierarchy while this is held.
    std::unique_lock<std::shared_mutex> replacing(replaceLock);
    std::lock_guard<std::mutex> guard(tableLock);
    ready.swap(refined);
    for (Refinement& r : ready) {
        const std::uint32_t g = r.geometryID;
        // An update that reset the hierarchy or queued it again wants the newer one; the generation also
        // tells a new hierarchy that took the old one's address apart from it.
        if (g >= bottoms.size() || generations[g] != r.generation || bottoms[g].get() != r.original) continue;
        replaced.push_back(std::move(bottoms[g]));
        bottoms[g] = std::move(r.tree);
        __atomic_store_n(&publishedViews[g], r.view, __ATOMIC_RELEASE);
        refinedBuilds.fetch_add(1, std::memory_order_acq_rel);
    }
}

// Takes one due hierarchy through copying, optimising and handing over. The optimiser works on a
// private copy and holds no lock, so tracing and updates go on meanwhile. False means that no
// refinement is due, which ends a pass.
bool BVHTop::RefineNextShown(std::uint64_t shownBefore)
{
    Refinement refinement;
    if (!TakeRefinement(shownBefore, refinement)) return false;
    if (!refinement.tree) return true;
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t nodes = refinement.tree->GetNodeCount();
    const BVHOptimizeResult result =
        OptimizeBottomBVH(refinement.tree.get(), refinement.settings, BVH_MAX_DEPTH, optimizeMaxNodes);
    const bool handed = result.rewritten && HandOverRefinement(refinement);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::lock_guard<std::mutex> guard(passLock);
    ++pass.geometries;
    pass.nodes += std::uint64_t(std::max<std::int32_t>(nodes, 0));
    pass.milliseconds += ms;
    pass.builtCost += double(result.builtCost);
    // A rejected tree counts with its built cost: built 10 and refined 12 add 10 to both sums, so
    // the log shows only what was gained by rewriting.
    pass.refinedCost += double(result.rewritten ? result.refinedCost : result.builtCost);
    // Exactly one counter rises. Published means handed over here; PublishRefinedTrees can still
    // skip the tree if the geometry is queued again before then.
    ++(handed ? pass.published : result.rewritten ? pass.dropped : pass.kept);
    return true;
}

void BVHTop::EndRefinementPass()
{
    RefinementPass done;
    {
        std::lock_guard<std::mutex> guard(passLock);
        // The totals are taken and reset in one step under the lock, and the message is formatted
        // after it is released. Jobs whose hierarchy was gone are not counted, so a pass of
        // nothing else logs nothing.
        done = std::exchange(pass, RefinementPass{});
    }
    if (done.geometries == 0) return;
    // The format string uses %llu, while the 64-bit type may be unsigned long on some platforms,
    // hence the conversion.
    const auto count = [](std::uint64_t n) { return static_cast<unsigned long long>(n); };
    LogHelper(wxString::Format("<BVHTop> The optimiser's pass took %.1f ms on %llu geometries (%llu nodes), cost %.2f -> %.2f: "
                               "%llu published at the next frame, %llu dropped (their hierarchies were replaced), %llu kept as built",
                               done.milliseconds, count(done.geometries), count(done.nodes), done.builtCost, done.refinedCost,
                               count(done.published), count(done.dropped), count(done.kept)),
              LOG_INFO);
}

}  // namespace KELO

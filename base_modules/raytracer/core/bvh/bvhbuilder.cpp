/*
 * Collects a geometry's triangles, gives each a reference with its box, has the derived class
 * permute the references while it splits nodes, and writes the triangle records in the permuted
 * order. The member mesh tells the later steps where corners come from: set, they are looked up in
 * the mesh by corner number; null, they come from the hierarchy's source triangles. The steps hand
 * their results on through members, so they work only in the order Build calls them. The heavy
 * passes are cut into fixed chunks that RunOnAllCores deals out to threads, and each chunk writes
 * its own entries, so the result does not depend on scheduling.
 */
#include "raytracer/core/bvh/bvhbuilder.h"

#include "base/check.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/geometrytext.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/geometry/primitivewalk.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <utility>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace KELO {

std::int64_t BVHBuilder::CountTriangles(const CountedPtr<Geometry>& geometry)
{
    // Only triangle geometries are counted here; text and other types give 0 although Build may
    // still find triangles in them.
    if (!geometry || geometry->type != Geometry::GEOMETRY_TRIANGLE) return 0;
    const auto& mesh = static_cast<const GeometryTriangles&>(*geometry);
    std::int64_t sum = 0;
    const std::size_t primitives = mesh.primitives.size();
    for (std::size_t k = 0; k < primitives; ++k) {
        const std::int64_t start = mesh.primitives[k].start;
        // A primitive stores only its start, so it ends where the next one starts and the last one
        // ends with the index array. A list of 7 indices counts 2 triangles, a strip of 5 counts
        // 3, and a quad of 4 counts 2.
        const std::int64_t end = k + 1 < primitives ? std::int64_t(mesh.primitives[k + 1].start)
                                                    : std::int64_t(mesh.indices.size());
        const std::int64_t n = end - start;
        switch (mesh.primitives[k].type) {
        case GeometryTriangles::TRI_LIST: sum += n / 3; break;
        case GeometryTriangles::TRI_FAN:
        case GeometryTriangles::TRI_STRIP:
        case GeometryTriangles::POLYGON: sum += n - 2; break;
        case GeometryTriangles::QUADS: sum += n / 2; break;
        default: break;
        }
    }
    return sum;
}

std::unique_ptr<BVHBottom> BVHBuilder::Build(const CountedPtr<Geometry>& geometry)
{
    // A fresh hierarchy comes first, since collecting a geometry that is not a mesh writes
    // straight into its source triangles.
    bvh = std::make_unique<BVHBottom>();
    CollectTriangles(geometry);
    ComputePrimitiveRefs();
    if (primitiveCount == 0) {
        WriteEmptyLeaf();
    } else {
        SplitNodes();
    }
    // A full binary tree over n references has at most 2n - 1 nodes: more were written past the array.
    KELO_CHECK(bvh->GetNodeCount() >= 1 && std::int64_t(bvh->GetNodeCount()) <= std::max<std::int64_t>(1, 2 * std::int64_t(primitiveCount) - 1),
               "bottom BVH node count outside its array");
    FillTriangleArrays();
    // Swapping with an empty array gives the memory back, which clear() would not do. It has to
    // wait until FillTriangleArrays has read the corners for the last time.
    std::vector<TriangleData>().swap(bvh->SourceTriangles());
    BuildArray<MeshTriangle>().swap(meshTriangles);
    // The pointer leads into the caller's geometry, which this object does not keep alive.
    mesh = nullptr;
    // bvh is a member, not a local, so without the explicit move the return would not compile.
    return std::move(bvh);
}

void BVHBuilder::WriteBox(BVHFlatNode& node, const BuildBox& box)
{
    for (int axis = 0; axis < 3; ++axis) {
        node.min[axis] = box.min[axis];
        node.max[axis] = box.max[axis];
    }
}

// Needs at least one reference: for 5 references it allocates 9 nodes, while 0 would ask for -1,
// which is why Build sends an empty geometry to WriteEmptyLeaf instead.
BVHFlatNode* BVHBuilder::AllocateRoot()
{
    BVHFlatNode* nodes = bvh->AllocateNodes(std::int32_t(2 * std::int64_t(primitiveCount) - 1));
    WriteBox(nodes[0], primitiveBox);
    nodes[0].first = 0;
    nodes[0].count = primitiveCount;
    return nodes;
}

// Both children are filled from node before its own fields change meaning. With node covering 8
// references from 10, leftCount 3 and nodeCount 5, node 5 gets 10 to 12, node 6 gets 13 to 17,
// node becomes first -1 with count 5, and nodeCount ends at 7.
void BVHBuilder::SplitInto(BVHFlatNode& node, std::uint32_t leftCount, BVHFlatNode* nodes, std::int32_t& nodeCount)
{
    const std::int32_t k = nodeCount;
    KELO_DCHECK(node.first >= 0 && leftCount > 0 && leftCount < node.count, "bottom BVH split of a leaf into two non-empty ranges");
    KELO_DCHECK(std::int64_t(k) + 2 <= 2 * std::int64_t(primitiveCount) - 1, "bottom BVH split past the node array");
    BVHFlatNode& left = nodes[k];
    BVHFlatNode& right = nodes[k + 1];
    left.first = node.first;
    left.count = leftCount;
    right.first = node.first + std::int32_t(leftCount);
    right.count = node.count - leftCount;
    // From here node is an inner node: its old range is gone and count names the left child, so
    // these two lines must stay below the reads above.
    node.first = -1;
    node.count = std::uint32_t(k);
    nodeCount += 2;
}

namespace {

// A triangle mesh's triangle rules as the walk gives them to the renderers' records: a list's or
// quad's triangle takes normals (texture coordinates) only when all its corners have them; a fan's,
// strip's or polygon's takes each corner's where there is one, zero elsewhere, and always counts as
// having normals.
constexpr std::uint32_t RULE_PER_CORNER = 1;
constexpr std::uint32_t RULE_NORMALS = 2;
constexpr std::uint32_t RULE_TEXCOORDS = 4;

// References and triangle records are computed in runs of this many, each run by one thread.
constexpr std::uint32_t CHUNK = 1u << 15;

// Rounds up: 32768 items make one chunk, 32769 make two, and 0 make none. The sum is formed in
// size_t so that a count near the 32-bit limit does not wrap.
std::size_t ChunkCount(std::uint32_t count) { return (std::size_t(count) + CHUNK - 1) / CHUNK; }

}  // namespace

void UnpinCurrentThread()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // If the process's mask cannot be read, the thread simply keeps the affinity it has.
    if (sched_getaffinity(getpid(), sizeof(set), &set) == 0) pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
}

void RunOnAllCores(std::size_t count, const std::function<void(std::size_t)>& task)
{
    if (count == 0) return;
    // Threads draw task numbers from this counter, so a thread that gets short tasks takes more of
    // them; each number is handed out once.
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    auto work = [&] {
        try {
            for (std::size_t i; (i = next.fetch_add(1)) < count;) task(i);
        } catch (...) {
            // Only the first thread to fail stores its exception, so failure has a single writer.
            // A failing thread takes no more tasks, but the others carry on with the rest.
            if (!failed.exchange(true)) failure = std::current_exception();
        }
    };
    // hardware_concurrency may report 0, hence the lower bound of 1. As count is at least 1 here,
    // workers - 1 cannot wrap: 3 tasks on 16 cores give 3 workers, the caller and two helpers.
    const std::size_t workers = std::min<std::size_t>(count, std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    pool.reserve(workers - 1);
    // A render worker that builds is pinned to its core, and its helpers would inherit that.
    for (std::size_t t = 1; t < workers; ++t)
        pool.emplace_back([&] {
            UnpinCurrentThread();
            work();
        });
    work();
    // The helpers use this function's locals by reference, so all must have ended before it
    // returns or throws. The join also makes a helper's write to failure visible here.
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

// Leaves the triangles in one of two places: corner numbers in meshTriangles with mesh set, or
// full copies in the source triangles with mesh null. primitiveCount is the length of whichever
// was filled.
void BVHBuilder::CollectTriangles(const CountedPtr<Geometry>& geometry)
{
    std::vector<TriangleData>& source = bvh->SourceTriangles();
    source.clear();
    meshTriangles.clear();
    mesh = nullptr;
    primitiveCount = 0;
    if (!geometry) return;
    if (geometry->type == Geometry::GEOMETRY_TRIANGLE) {
        mesh = static_cast<const GeometryTriangles*>(geometry.Get());
        if (CollectListTriangles()) {
            primitiveCount = std::uint32_t(meshTriangles.size());
            return;
        }
        // The count from the primitive list bounds the walk's (which passes over triangles with a corner
        // the mesh lacks), so one allocation serves.
        meshTriangles.reserve(std::size_t(std::max<std::int64_t>(0, CountTriangles(geometry))));
        const std::size_t normalCount = mesh->normals.size();
        const std::size_t texCoordCount = mesh->texCoords.size();
        WalkTriangles(*mesh, [&](const WalkTriangle& t) {
            std::uint32_t rule = 0;
            if (t.type == GeometryTriangles::TRI_LIST || t.type == GeometryTriangles::QUADS) {
                // Testing the largest corner number covers all three: with 8 normals, a largest
                // corner of 7 has them all and one of 8 gives the triangle none.
                if (t.largest < normalCount) rule |= RULE_NORMALS;
                if (t.largest < texCoordCount) rule |= RULE_TEXCOORDS;
            } else {
                rule = RULE_PER_CORNER;
            }
            meshTriangles.push_back({{t.corner[0], t.corner[1], t.corner[2]}, rule});
        });
        primitiveCount = std::uint32_t(meshTriangles.size());
        return;
    }
    // Text is laid out into glyph quads with its font's atlas (its TriangulateData would only log that
    // it has none).
    if (geometry->type == Geometry::GEOMETRY_TEXT) {
        const auto& text = static_cast<const GeometryText&>(*geometry);
        // Without an atlas source the list stays empty, so the text ends as an empty leaf.
        if (textAtlas) CollectTextTriangles(text, textAtlas(text.GetFont().description), source);
    } else {
        source = geometry->TriangulateData();
    }
    primitiveCount = std::uint32_t(source.size());
}

// Works in two passes over the same chunks: the first counts the triangles each chunk keeps, the
// second writes them at offsets summed from those counts. That keeps the order of a
// single-threaded walk without any locking.
bool BVHBuilder::CollectListTriangles()
{
    const std::vector<GeometryTriangles::Primitive>& primitives = mesh->primitives;
    // candidatesBefore[k]: the triangles the lists before primitive k hold, corners unchecked.
    std::vector<std::uint64_t> candidatesBefore(primitives.size() + 1, 0);
    for (std::size_t k = 0; k < primitives.size(); ++k) {
        if (primitives[k].type != GeometryTriangles::TRI_LIST) return false;
        const std::size_t s = primitives[k].start;
        const std::size_t e = mesh->PrimitiveEnd(k);
        // Up to two leftover indices are dropped. The comparison keeps an empty or reversed range
        // from wrapping the unsigned difference.
        candidatesBefore[k + 1] = candidatesBefore[k] + (s < e ? (e - s) / 3 : 0);
    }
    const std::uint64_t candidates = candidatesBefore.back();
    // Below two full chunks, 65536 triangles, the single-threaded walk serves; the upper limit
    // keeps triangle numbers within 32 bits.
    if (candidates < 2 * std::uint64_t(CHUNK) || candidates >= std::uint64_t(UINT32_MAX)) return false;
    const std::size_t chunks = ChunkCount(std::uint32_t(candidates));
    const std::vector<std::uint32_t>& idx = mesh->indices;
    const std::size_t vertexCount = mesh->vertices.size();
    const std::size_t normalCount = mesh->normals.size();
    const std::size_t texCoordCount = mesh->texCoords.size();
    // Calls take(a, b, c) for each triangle of chunk c whose corners the mesh has, in walk order.
    auto walkChunk = [&](std::size_t chunk, auto&& take) {
        const std::uint64_t begin = std::uint64_t(chunk) * CHUNK;
        const std::uint64_t end = std::min(candidates, begin + CHUNK);
        // Finds the primitive that holds candidate begin. With candidatesBefore {0, 10, 10, 40000}
        // and begin 32768, the first greater entry is number 3, so k is 2 and the candidate is
        // number 32758 of that primitive.
        std::size_t k = std::size_t(std::upper_bound(candidatesBefore.begin(), candidatesBefore.end(), begin) -
                                    candidatesBefore.begin()) - 1;
        // k moves on whenever j passes a primitive's end, over empty primitives too. It stays in
        // range because j is below the last entry of candidatesBefore.
        for (std::uint64_t j = begin; j < end; ++j) {
            while (j >= candidatesBefore[k + 1]) ++k;
            const std::size_t i = primitives[k].start + 3 * std::size_t(j - candidatesBefore[k]);
            const std::uint32_t a = idx[i], b = idx[i + 1], c = idx[i + 2];
            if (a < vertexCount && b < vertexCount && c < vertexCount) take(a, b, c);
        }
    };
    // Each chunk puts its count one place further on, so the running sum turns counts 5, 3, 4 into
    // the starts 0, 5, 8 with the total 12 last.
    std::vector<std::uint32_t> at(chunks + 1, 0);
    RunOnAllCores(chunks, [&](std::size_t chunk) {
        std::uint32_t n = 0;
        walkChunk(chunk, [&](std::uint32_t, std::uint32_t, std::uint32_t) { ++n; });
        at[chunk + 1] = n;
    });
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) at[chunk + 1] += at[chunk];
    BuildArray<MeshTriangle>(at[chunks]).swap(meshTriangles);
    RunOnAllCores(chunks, [&](std::size_t chunk) {
        MeshTriangle* out = meshTriangles.data() + at[chunk];
        // This walk has to keep exactly the triangles the counting walk kept, or a chunk would
        // write into its neighbour's range.
        walkChunk(chunk, [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
            const std::uint32_t largest = std::max({a, b, c});
            std::uint32_t rule = 0;
            if (largest < normalCount) rule |= RULE_NORMALS;
            if (largest < texCoordCount) rule |= RULE_TEXCOORDS;
            *out++ = {{a, b, c}, rule};
        });
    });
    return true;
}

void BVHBuilder::Corners(std::uint32_t i, Vector3 (&corners)[3]) const
{
    if (mesh) {
        const MeshTriangle& t = meshTriangles[i];
        for (int k = 0; k < 3; ++k) corners[k] = mesh->vertices[t.corner[k]];
        return;
    }
    const TriangleData& t = bvh->SourceTriangles()[i];
    for (int k = 0; k < 3; ++k) corners[k] = t.corners[k];
}

// Numbers the references in collection order and computes the two boxes the split starts from: one
// around the triangles, one around the midpoints of their boxes.
void BVHBuilder::ComputePrimitiveRefs()
{
    primitiveBox = BuildBox();
    centroidBox = BuildBox();
    BuildArray<BVHPrimitiveRef>().swap(refs);
    // Both boxes stay empty here, with min above max, and WriteEmptyLeaf stores primitiveBox that
    // way.
    if (primitiveCount == 0) return;
    BuildArray<BVHPrimitiveRef>(primitiveCount).swap(refs);
    const std::size_t chunks = ChunkCount(primitiveCount);
    // One pair of boxes per chunk, merged after the threads have ended, so no thread grows a
    // shared box.
    std::vector<BuildBox> boxes(chunks), centroids(chunks);
    RunOnAllCores(chunks, [&](std::size_t chunk) {
        const std::uint32_t begin = std::uint32_t(chunk * CHUNK);
        const std::uint32_t end = std::min(primitiveCount, begin + CHUNK);
        BuildBox box, centroid;
        for (std::uint32_t i = begin; i < end; ++i) {
            Vector3 c[3];
            Corners(i, c);
            BVHPrimitiveRef& ref = refs[i];
            const float xs[3] = {c[0].x, c[1].x, c[2].x};
            const float ys[3] = {c[0].y, c[1].y, c[2].y};
            const float zs[3] = {c[0].z, c[1].z, c[2].z};
            const float* axes[3] = {xs, ys, zs};
            float mid[3];
            for (int axis = 0; axis < 3; ++axis) {
                const float* v = axes[axis];
                float lo = v[0] < v[1] ? v[0] : v[1];
                float hi = v[0] > v[1] ? v[0] : v[1];
                lo = v[2] < lo ? v[2] : lo;
                hi = v[2] > hi ? v[2] : hi;
                ref.min[axis] = lo;
                ref.max[axis] = hi;
                // Must stay the same expression as BVHPrimitiveRef::Centroid: a centroid computed
                // differently could round to a value outside centroidBox.
                mid[axis] = (lo + hi) * 0.5f;
            }
            ref.triangle = i;
            ref.bin = 0;
            box.Grow(ref.min, ref.max);
            centroid.Grow(mid, mid);
        }
        boxes[chunk] = box;
        centroids[chunk] = centroid;
    });
    // Minimum and maximum do not depend on the order, so neither does the box.
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
        primitiveBox.Grow(boxes[chunk]);
        centroidBox.Grow(centroids[chunk]);
    }
}

void BVHBuilder::FillTriangleArrays()
{
    // Left unwritten until the threads below write them, each its own chunks.
    BuildArray<BVHTriangle> triangles(primitiveCount);
    BuildArray<BVHTriangleNormals> normals(primitiveCount);
    BuildArray<BVHTriangleUVs> uvs(primitiveCount);
    const std::vector<TriangleData>& source = bvh->SourceTriangles();
    RunOnAllCores(ChunkCount(primitiveCount), [&](std::size_t chunk) {
        const std::uint32_t begin = std::uint32_t(chunk * CHUNK);
        const std::uint32_t end = std::min(primitiveCount, begin + CHUNK);
        for (std::uint32_t j = begin; j < end; ++j) {
            // j is the position a leaf refers to and i the number the triangle was collected
            // under. If the split moved triangle 7 to position 0, record 0 is made from triangle
            // 7.
            const std::uint32_t i = refs[j].triangle;
            Vector3 c[3], n[3] = {};
            Vector2 tex[3] = {};
            if (mesh) {
                const MeshTriangle& t = meshTriangles[i];
                const std::vector<Vector3>& meshNormals = mesh->normals;
                const std::vector<Vector2>& meshTexCoords = mesh->texCoords;
                for (int k = 0; k < 3; ++k) {
                    const std::uint32_t v = t.corner[k];
                    c[k] = mesh->vertices[v];
                    if (t.rule & RULE_PER_CORNER) {
                        if (v < meshNormals.size()) n[k] = meshNormals[v];
                        if (v < meshTexCoords.size()) tex[k] = meshTexCoords[v];
                        continue;
                    }
                    // No bounds test is needed, as the rule bit was set only after the largest
                    // corner number proved to be in range.
                    if (t.rule & RULE_NORMALS) n[k] = meshNormals[v];
                    if (t.rule & RULE_TEXCOORDS) tex[k] = meshTexCoords[v];
                }
            } else {
                const TriangleData& t = source[i];
                for (int k = 0; k < 3; ++k) {
                    c[k] = t.corners[k];
                    n[k] = t.normals[k];
                    tex[k] = t.texCoords[k];
                }
            }
            triangles[j] = MakeBVHTriangle(c[0], c[1], c[2]);
            BVHTriangleNormals& out = normals[j];
            // A zero first normal is the mark InterpolateNormal looks for, so the decision rests
            // on the first corner alone and the geometric normal goes into the middle slot.
            if (n[0].x == 0 && n[0].y == 0 && n[0].z == 0) {
                const Vector3 g = GeometricNormal(c[0], c[1], c[2]);
                out = {{0, 0, 0}, {g.x, g.y, g.z}, {0, 0, 0}};
            } else {
                out = {{n[0].x, n[0].y, n[0].z}, {n[1].x, n[1].y, n[1].z}, {n[2].x, n[2].y, n[2].z}};
            }
            for (int k = 0; k < 3; ++k) {
                uvs[j].uv[k][0] = tex[k].u;
                uvs[j].uv[k][1] = tex[k].v;
            }
        }
    });
    bvh->SetTriangleArrays(std::move(triangles), std::move(normals), std::move(uvs));
    BuildArray<BVHPrimitiveRef>().swap(refs);
}

// One root with first 0 and count 0: first is not negative, so it reads as a leaf, and its range
// is empty.
void BVHBuilder::WriteEmptyLeaf()
{
    BVHFlatNode* root = bvh->AllocateNodes(1);
    WriteBox(*root, primitiveBox);
    root->first = 0;
    root->count = 0;
    bvh->SetNodeCount(1);
}

}  // namespace KELO

#include "ioobj/objmerge.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>

namespace KELO {

namespace {

// Equal vertices are found bucket by bucket: a hash of the compared values sends equal vertices to the
// same bucket, and each bucket is sorted and merged on its own, so buckets spread over threads. About
// this many vertices share a bucket, which keeps a bucket's sort within the cache.
constexpr std::size_t VERTICES_PER_BUCKET = 2048;
constexpr std::size_t MAX_BUCKETS = 4096;   // bucket numbers fit in 16 bits
// Passes over the vertices and indices are split into ranges of at least this many elements.
constexpr std::size_t MIN_RANGE = 1u << 16;
constexpr std::size_t MAX_RANGES = 64;
constexpr std::size_t MAX_BUCKET_TASKS = 256;

// The order of one compared value: numbers by value (0 and -0 alike), then every value that is not a
// number, all alike. Unlike a plain <, this stays a strict weak ordering with such values in play.
bool ValueLess(float a, float b)
{
    if (a < b) return true;
    return !std::isnan(a) && std::isnan(b);
}

std::uint64_t Mix(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

// The values a vertex is compared by: its position, then its normal and its texture coordinate when
// they belong to the vertices.
template <int COUNT>
struct Key {
    float values[COUNT];
    std::uint32_t vertex;
};

template <int COUNT>
Key<COUNT> MakeKey(const MergeArrays& g, std::uint32_t v)
{
    Key<COUNT> key;
    const Vector3& p = g.vertices[v];
    key.values[0] = p.x;
    key.values[1] = p.y;
    key.values[2] = p.z;
    int k = 3;
    if constexpr (COUNT == 6 || COUNT == 8) {
        const Vector3& n = g.normals[v];
        key.values[k++] = n.x;
        key.values[k++] = n.y;
        key.values[k++] = n.z;
    }
    if constexpr (COUNT == 5 || COUNT == 8) {
        const Vector2& t = g.texCoords[v];
        key.values[k++] = t.u;
        key.values[k++] = t.v;
    }
    key.vertex = v;
    return key;
}

template <int COUNT>
std::uint64_t KeyHash(const Key<COUNT>& key)
{
    std::uint64_t h = 0x9e3779b97f4a7c15ull;
    for (float value : key.values) {
        // Adding 0 turns -0 into 0, so the two values that compare equal hash alike.
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(value + 0.0f);
        h = (h ^ bits) * 0x100000001b3ull;
    }
    return Mix(h);
}

template <int COUNT>
bool KeyLess(const Key<COUNT>& a, const Key<COUNT>& b)
{
    for (int k = 0; k < COUNT; ++k) {
        if (ValueLess(a.values[k], b.values[k])) return true;
        if (ValueLess(b.values[k], a.values[k])) return false;
    }
    return a.vertex < b.vertex;   // the lowest number first, so it represents its equals
}

template <int COUNT>
bool KeyEqual(const Key<COUNT>& a, const Key<COUNT>& b)
{
    for (int k = 0; k < COUNT; ++k)
        if (!(a.values[k] == b.values[k])) return false;   // a value that is not a number equals nothing
    return true;
}

void RunAll(const ObjMerge::ParallelFor& parallelFor, std::size_t count, const std::function<void(std::size_t)>& task)
{
    if (count == 1 || !parallelFor) {
        for (std::size_t i = 0; i < count; ++i) task(i);
        return;
    }
    parallelFor(count, task);
}

struct Split {
    std::size_t count;
    std::size_t total;
    std::size_t Begin(std::size_t part) const { return total / count * part + std::min(part, total % count); }
    std::size_t End(std::size_t part) const { return Begin(part + 1); }
};

Split SplitRanges(std::size_t total, std::size_t most)
{
    return {std::clamp<std::size_t>(total / MIN_RANGE, 1, most), total};
}

// Finds each vertex's representative: the lowest-numbered vertex equal to it. Returns whether any vertex
// has another than itself.
template <int COUNT>
bool FindRepresentatives(const MergeArrays& g, std::vector<std::uint32_t>& representative,
                         const ObjMerge::ParallelFor& parallelFor)
{
    const std::size_t n = g.vertices.size();
    const std::size_t buckets = std::bit_floor(std::clamp<std::size_t>(n / VERTICES_PER_BUCKET, 1, MAX_BUCKETS));
    const int shift = 64 - std::countr_zero(buckets);
    const auto bucketOf = [shift](std::uint64_t hash) {
        return shift >= 64 ? std::uint16_t(0) : static_cast<std::uint16_t>(hash >> shift);
    };

    // Count the vertices of each bucket, range by range, then place them range by range, so that each
    // bucket holds its vertices in ascending order without any locking.
    const Split ranges = SplitRanges(n, MAX_RANGES);
    std::vector<std::uint16_t> bucket(n);
    std::vector<std::size_t> counts(ranges.count * buckets, 0);
    RunAll(parallelFor, ranges.count, [&](std::size_t r) {
        std::size_t* count = counts.data() + r * buckets;
        for (std::size_t v = ranges.Begin(r); v < ranges.End(r); ++v) {
            const std::uint16_t b = bucketOf(KeyHash(MakeKey<COUNT>(g, static_cast<std::uint32_t>(v))));
            bucket[v] = b;
            ++count[b];
        }
    });
    std::vector<std::size_t> bucketStart(buckets + 1, 0);
    std::size_t running = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
        bucketStart[b] = running;
        for (std::size_t r = 0; r < ranges.count; ++r) {
            const std::size_t c = counts[r * buckets + b];
            counts[r * buckets + b] = running;
            running += c;
        }
    }
    bucketStart[buckets] = running;
    std::vector<Key<COUNT>> keys(n);
    RunAll(parallelFor, ranges.count, [&](std::size_t r) {
        std::size_t* next = counts.data() + r * buckets;
        for (std::size_t v = ranges.Begin(r); v < ranges.End(r); ++v)
            keys[next[bucket[v]]++] = MakeKey<COUNT>(g, static_cast<std::uint32_t>(v));
    });

    // Sort each bucket; a run of equal vertices then starts with its lowest-numbered one.
    const Split tasks{std::min(buckets, MAX_BUCKET_TASKS), buckets};
    std::vector<std::uint8_t> changedIn(tasks.count, 0);
    RunAll(parallelFor, tasks.count, [&](std::size_t t) {
        for (std::size_t b = tasks.Begin(t); b < tasks.End(t); ++b) {
            const auto first = keys.begin() + static_cast<std::ptrdiff_t>(bucketStart[b]);
            const auto last = keys.begin() + static_cast<std::ptrdiff_t>(bucketStart[b + 1]);
            std::sort(first, last, KeyLess<COUNT>);
            for (auto run = first; run != last;) {
                auto e = run + 1;
                representative[run->vertex] = run->vertex;
                for (; e != last && KeyEqual(*e, *run); ++e) {
                    representative[e->vertex] = run->vertex;
                    changedIn[t] = 1;
                }
                run = e;
            }
        }
    });
    return std::find(changedIn.begin(), changedIn.end(), 1) != changedIn.end();
}

}  // namespace

bool ObjMerge::VertexOrder(const MergeArrays& g, std::uint64_t a, std::uint64_t b)
{
    const std::size_t n = g.vertices.size();
    const auto compare = [](float x, float y) { return ValueLess(x, y) ? -1 : ValueLess(y, x) ? 1 : 0; };
    const Vector3 &pa = g.vertices[a], &pb = g.vertices[b];
    int c = compare(pa.x, pb.x);
    if (!c) c = compare(pa.y, pb.y);
    if (!c) c = compare(pa.z, pb.z);
    if (!c && g.normals.size() == n) {
        const Vector3 &na = g.normals[a], &nb = g.normals[b];
        c = compare(na.x, nb.x);
        if (!c) c = compare(na.y, nb.y);
        if (!c) c = compare(na.z, nb.z);
    }
    if (!c && g.texCoords.size() == n) {
        const Vector2 &ta = g.texCoords[a], &tb = g.texCoords[b];
        c = compare(ta.u, tb.u);
        if (!c) c = compare(ta.v, tb.v);
    }
    return c < 0;
}

std::uint64_t ObjMerge::OptimizeGeometry(const MergeArrays& g, const ParallelFor& parallelFor)
{
    const std::size_t n = g.vertices.size();
    // Vertices beyond 32-bit numbers cannot be named by an index; such a geometry is left alone.
    if (n == 0 || n > std::numeric_limits<std::uint32_t>::max()) return 0;
    const bool normalsPerVertex = g.normals.size() == n;
    const bool texCoordsPerVertex = g.texCoords.size() == n;

    std::vector<std::uint32_t> representative(n);
    bool changed = false;
    if (normalsPerVertex && texCoordsPerVertex)
        changed = FindRepresentatives<8>(g, representative, parallelFor);
    else if (normalsPerVertex)
        changed = FindRepresentatives<6>(g, representative, parallelFor);
    else if (texCoordsPerVertex)
        changed = FindRepresentatives<5>(g, representative, parallelFor);
    else
        changed = FindRepresentatives<3>(g, representative, parallelFor);

    // Which vertices keep a user once every index names its representative.
    std::vector<std::uint8_t> used(n, 0);
    const std::size_t m = g.indices.size();
    const Split indexRanges = SplitRanges(m, MAX_RANGES);
    RunAll(parallelFor, indexRanges.count, [&](std::size_t r) {
        for (std::size_t k = indexRanges.Begin(r); k < indexRanges.End(r); ++k) {
            const std::uint32_t index = g.indices[k];
            if (index < n) std::atomic_ref<std::uint8_t>(used[representative[index]]).store(1, std::memory_order_relaxed);
        }
    });
    const bool allUsed = std::find(used.begin(), used.end(), 0) == used.end();
    if (!changed && allUsed) return 0;

    // Compaction: a low cursor looks for holes, a high cursor brings the top-most used vertex into each.
    std::vector<std::uint32_t> slot(n);
    std::iota(slot.begin(), slot.end(), 0u);
    std::uint64_t removed = 0;
    std::int64_t high = static_cast<std::int64_t>(n) - 1;
    const auto removeLast = [&] {
        g.vertices.pop_back();
        if (normalsPerVertex) g.normals.pop_back();
        if (texCoordsPerVertex) g.texCoords.pop_back();
        --high;
        ++removed;
    };
    const auto isUsed = [&used](std::int64_t v) { return used[static_cast<std::size_t>(v)] != 0; };
    for (std::int64_t low = 0; low <= high; ++low) {
        if (isUsed(low)) continue;
        while (high >= 0 && !isUsed(high)) removeLast();
        if (high < 0 || low >= high) break;
        const auto to = static_cast<std::size_t>(low);
        const auto from = static_cast<std::size_t>(high);
        g.vertices[to] = g.vertices[from];
        if (normalsPerVertex) g.normals[to] = g.normals[from];
        if (texCoordsPerVertex) g.texCoords[to] = g.texCoords[from];
        slot[from] = static_cast<std::uint32_t>(to);
        used[to] = 1;
        used[from] = 0;
    }

    RunAll(parallelFor, indexRanges.count, [&](std::size_t r) {
        for (std::size_t k = indexRanges.Begin(r); k < indexRanges.End(r); ++k) {
            std::uint32_t& index = g.indices[k];
            if (index < n) index = slot[representative[index]];
        }
    });

    const std::size_t kept = g.vertices.size();
    if (!normalsPerVertex && g.normals.size() == kept) g.normals.clear();
    if (!texCoordsPerVertex && g.texCoords.size() == kept) g.texCoords.clear();
    return removed;
}

}  // namespace KELO

#include "ioobj/objmerge.h"

#include "ioobj/arrayroom.h"


#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <span>
#include <type_traits>

namespace KELO {

namespace {

// Equal vertices are found bucket by bucket: a hash of the compared values sends equal vertices to the
// same bucket, and each bucket is merged on its own, so buckets spread over threads. About this many
// vertices share a bucket, which keeps a bucket's table within the cache.
constexpr std::size_t VERTICES_PER_BUCKET = 2048;
constexpr std::size_t MAX_BUCKETS = 4096;
// Passes over the vertices and indices are split into ranges of at least this many elements.
constexpr std::size_t MIN_RANGE = 1u << 16;
constexpr std::size_t MAX_RANGES = 64;
// Words of the merge by positions' list of first corners per range where its free places are listed:
// a range lists up to 16K places, far more than a hand-off costs.
constexpr std::size_t MIN_HOLE_WORDS = 256;
constexpr std::size_t MAX_BUCKET_TASKS = 256;
// Up to so many vertices, a merge on one thread finds equal ones through one table (2 MB at most).
constexpr std::size_t ONE_TABLE_VERTICES = 1u << 18;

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

template <typename K>
std::uint64_t KeyHash(const K& key)
{
    std::uint64_t h = 0x9e3779b97f4a7c15ull;
    for (float value : key.values) {
        // Adding 0 turns -0 into 0, so the two values that compare equal hash alike.
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(value + 0.0f);
        h = (h ^ bits) * 0x100000001b3ull;
    }
    return Mix(h);
}

template <typename K>
bool KeyEqual(const K& a, const K& b)
{
    for (std::size_t k = 0; k < std::size(a.values); ++k)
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

// An array of count elements, to be filled at once (no zeroing first).
template <typename T>
std::unique_ptr<T[]> LargeArray(std::size_t count)
{
    std::unique_ptr<T[]> array(new T[count]);
    return array;
}

// The bits set in a word, without a call: std::popcount is one to the runtime library on the baseline
// x86-64 (no POPCNT instruction), and the placement of the merge by positions counts bits per position.
inline std::uint32_t CountBits(std::uint64_t x)
{
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return static_cast<std::uint32_t>((x * 0x0101010101010101ull) >> 56);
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

template <int COUNT>
bool HasNaN(const Key<COUNT>& key)
{
    for (float value : key.values)
        if (std::isnan(value)) return true;
    return false;
}

// The same search on one thread through one table for all vertices: for a geometry this small the
// table stays in the cache, and sorting the vertices into buckets first would cost more than it saves.
// A slot holds a vertex number plus one (0: empty) and, in its high bits, the high bits of the vertex's
// hash, so that most unequal vertices are told apart without reading them. Each vertex's slot is asked
// for a few vertices ahead. The vertices come in ascending order, so the first of equal ones represents
// them.
template <int COUNT>
bool RepresentativesInOneTable(const MergeArrays& g, std::uint32_t* representative)
{
    constexpr int VERTEX_BITS = std::bit_width(ONE_TABLE_VERTICES);   // room for the number plus one
    constexpr std::uint32_t VERTEX_MASK = (1u << VERTEX_BITS) - 1;
    constexpr std::size_t AHEAD = 8;
    const std::size_t n = g.vertices.size();
    const std::size_t mask = std::bit_ceil(std::max<std::size_t>(n + n / 2, 16)) - 1;
    const std::unique_ptr<std::uint32_t[]> table = LargeArray<std::uint32_t>(mask + 1);
    std::fill(table.get(), table.get() + mask + 1, 0u);
    std::uint64_t hashes[AHEAD];
    const auto ask = [&](std::size_t v) {
        const std::uint64_t hash = KeyHash(MakeKey<COUNT>(g, static_cast<std::uint32_t>(v)));
        hashes[v % AHEAD] = hash;
        __builtin_prefetch(table.get() + (static_cast<std::size_t>(hash) & mask));
    };
    for (std::size_t v = 0; v < std::min(n, AHEAD); ++v) ask(v);
    bool changed = false;
    for (std::size_t v = 0; v < n; ++v) {
        const std::uint64_t hash = hashes[v % AHEAD];
        if (v + AHEAD < n) ask(v + AHEAD);
        const Key<COUNT> key = MakeKey<COUNT>(g, static_cast<std::uint32_t>(v));
        representative[v] = key.vertex;
        if (HasNaN(key)) continue;   // equals nothing, not even itself
        const std::uint32_t tag = static_cast<std::uint32_t>(hash >> (32 + VERTEX_BITS)) << VERTEX_BITS;
        for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
            const std::uint32_t slot = table[at];
            if (slot == 0) {
                table[at] = tag | (key.vertex + 1);
                break;
            }
            const std::uint32_t other = (slot & VERTEX_MASK) - 1;
            if ((slot & ~VERTEX_MASK) == tag && KeyEqual(MakeKey<COUNT>(g, other), key)) {
                representative[v] = other;
                changed = true;
                break;
            }
        }
    }
    return changed;
}

// Sorts the vertices 0 ... n - 1 into buckets by a hash of their keys (keyOf(v), a key as Key has its
// values), so that equal ones share a bucket, and hands each bucket's keys, in ascending vertex order,
// to search(task, keys, count): buckets spread over the tasks, each task's buckets in turn.
template <typename K, typename KeyOf, typename Search>
void SearchBuckets(std::size_t n, const KeyOf& keyOf, const ObjMerge::ParallelFor& parallelFor, std::span<std::byte> room,
                   std::size_t& taskCount, const Search& search)
{
    const std::size_t buckets = std::bit_floor(std::clamp<std::size_t>(n / VERTICES_PER_BUCKET, 1, MAX_BUCKETS));
    const int bucketBits = std::countr_zero(buckets);
    const auto bucketOf = [bucketBits](std::uint64_t hash) {
        return bucketBits == 0 ? std::size_t(0) : static_cast<std::size_t>(hash >> (64 - bucketBits));
    };

    // Each range sorts its own vertices by bucket, into its own part of the keys, in one task: it counts
    // them, keeping each one's bucket, and then places them. A bucket's vertices so lie in one segment
    // per range, each in ascending order, without any locking or a wait between counting and placing.
    static_assert(MAX_BUCKETS <= std::numeric_limits<std::uint16_t>::max() + 1);
    const Split ranges = SplitRanges(n, MAX_RANGES);
    // Per range, where the segment of each bucket starts, and where the last one ends.
    std::vector<std::size_t> starts(ranges.count * (buckets + 1), 0);
    std::unique_ptr<K[]> ownKeys;
    K* const keys = room.size() >= n * sizeof(K) ? reinterpret_cast<K*>(room.data()) : (ownKeys = LargeArray<K>(n)).get();
    RunAll(parallelFor, ranges.count, [&](std::size_t r) {
        const std::size_t begin = ranges.Begin(r);
        const std::size_t end = ranges.End(r);
        std::size_t* start = starts.data() + r * (buckets + 1);
        std::vector<std::uint16_t> bucketOfVertex(end - begin);
        for (std::size_t v = begin; v < end; ++v) {
            const std::size_t b = bucketOf(KeyHash(keyOf(static_cast<std::uint32_t>(v))));
            bucketOfVertex[v - begin] = static_cast<std::uint16_t>(b);
            ++start[b + 1];
        }
        start[0] = begin;
        for (std::size_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
        std::vector<std::size_t> next(start, start + buckets);
        for (std::size_t v = begin; v < end; ++v) keys[next[bucketOfVertex[v - begin]]++] = keyOf(static_cast<std::uint32_t>(v));
    });

    const Split tasks{std::min(buckets, MAX_BUCKET_TASKS), buckets};
    taskCount = tasks.count;
    RunAll(parallelFor, tasks.count, [&](std::size_t t) {
        std::vector<K> gathered;   // a bucket's segments, in range order
        for (std::size_t b = tasks.Begin(t); b < tasks.End(t); ++b) {
            const K* first = keys + starts[b];
            std::size_t count = starts[b + 1] - starts[b];
            if (ranges.count > 1) {
                gathered.clear();
                for (std::size_t r = 0; r < ranges.count; ++r) {
                    const std::size_t* start = starts.data() + r * (buckets + 1);
                    gathered.insert(gathered.end(), keys + start[b], keys + start[b + 1]);
                }
                first = gathered.data();
                count = gathered.size();
            }
            search(t, first, count);
        }
    });
}

// Finds each vertex's representative: the lowest-numbered vertex equal to it. Returns whether any vertex
// has another than itself.
template <int COUNT>
bool FindRepresentatives(const MergeArrays& g, std::uint32_t* representative, const ObjMerge::ParallelFor& parallelFor,
                         std::span<std::byte> room)
{
    const std::size_t n = g.vertices.size();
    if (!parallelFor && n <= ONE_TABLE_VERTICES) return RepresentativesInOneTable<COUNT>(g, representative);
    // Each bucket through a small hash table of its own. Its vertices come in ascending order, so the
    // first of equal vertices to arrive, the lowest-numbered, represents them. A vertex with a value that
    // is not a number equals nothing and stays out of the table.
    const std::size_t most = std::min(std::bit_floor(std::clamp<std::size_t>(n / VERTICES_PER_BUCKET, 1, MAX_BUCKETS)),
                                      MAX_BUCKET_TASKS);
    std::vector<std::uint8_t> changedIn(most, 0);
    std::vector<std::vector<std::uint32_t>> tables(most);
    std::size_t tasks = 0;
    SearchBuckets<Key<COUNT>>(
        n, [&g](std::uint32_t v) { return MakeKey<COUNT>(g, v); }, parallelFor, room, tasks,
        [&](std::size_t t, const Key<COUNT>* first, std::size_t count) {
            constexpr std::uint32_t EMPTY = std::numeric_limits<std::uint32_t>::max();
            std::vector<std::uint32_t>& table = tables[t];
            const std::size_t mask = std::bit_ceil(std::max<std::size_t>(2 * count, 16)) - 1;
            table.assign(mask + 1, EMPTY);
            for (std::size_t i = 0; i < count; ++i) {
                const Key<COUNT>& key = first[i];
                representative[key.vertex] = key.vertex;
                if (HasNaN(key)) continue;
                std::size_t at = static_cast<std::size_t>(KeyHash(key)) & mask;
                for (; table[at] != EMPTY; at = (at + 1) & mask) {
                    const Key<COUNT>& equal = first[table[at]];
                    if (KeyEqual(equal, key)) {
                        representative[key.vertex] = equal.vertex;
                        changedIn[t] = 1;
                        break;
                    }
                }
                if (table[at] == EMPTY) table[at] = static_cast<std::uint32_t>(i);
            }
        });
    return std::find(changedIn.begin(), changedIn.end(), 1) != changedIn.end();
}

// room, when large enough, holds the keys of the search (KeyRoom bytes): the caller may take it over
// afterwards.
bool AllRepresentatives(const MergeArrays& g, std::uint32_t* representative, const ObjMerge::ParallelFor& parallelFor,
                        std::span<std::byte> room = {})
{
    const std::size_t n = g.vertices.size();
    const bool normalsPerVertex = g.normals.size() == n;
    const bool texCoordsPerVertex = g.texCoords.size() == n;
    if (normalsPerVertex && texCoordsPerVertex) return FindRepresentatives<8>(g, representative, parallelFor, room);
    if (normalsPerVertex) return FindRepresentatives<6>(g, representative, parallelFor, room);
    if (texCoordsPerVertex) return FindRepresentatives<5>(g, representative, parallelFor, room);
    return FindRepresentatives<3>(g, representative, parallelFor, room);
}

// The bytes of the keys that AllRepresentatives compares the vertices by.
std::size_t KeyRoom(const MergeArrays& g)
{
    const std::size_t n = g.vertices.size();
    const int count = 3 + (g.normals.size() == n ? 3 : 0) + (g.texCoords.size() == n ? 2 : 0);
    return n * (count * sizeof(float) + sizeof(std::uint32_t));
}

// The largest index value and the bounds of the vertices named, over one range of indices, as
// GeometryTriangles::UpdateBoundingBox finds them: per coordinate the earliest of the smallest (largest)
// values, starting from the infinities; a value that is not a number widens nothing.
struct RangeFacts {
    std::uint32_t largest = 0;
    std::size_t first = std::numeric_limits<std::size_t>::max();   // the first index that names a vertex
    Vector3 lo{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
               std::numeric_limits<float>::infinity()};
    Vector3 hi{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
               -std::numeric_limits<float>::infinity()};

    void Add(std::size_t k, std::uint32_t value, const std::vector<Vector3>& vertices)
    {
        largest = std::max(largest, value);
        if (value >= vertices.size()) return;
        if (first == std::numeric_limits<std::size_t>::max()) first = k;
        Widen(vertices[value]);
    }
    void Widen(const Vector3& p) { Widen(p, p); }
    void Widen(const Vector3& low, const Vector3& high)
    {
        lo.x = low.x < lo.x ? low.x : lo.x;
        lo.y = low.y < lo.y ? low.y : lo.y;
        lo.z = low.z < lo.z ? low.z : lo.z;
        hi.x = high.x > hi.x ? high.x : hi.x;
        hi.y = high.y > hi.y ? high.y : hi.y;
        hi.z = high.z > hi.z ? high.z : hi.z;
    }
};

// The ranges' facts in order: the box starts at the vertex of the first index that names one (which
// keeps a coordinate that is not a number there), and each range's smallest and largest values widen it
// where they lie beyond it, as the one walk over all indices would.
GeometryTriangles::IndexFacts JoinFacts(const std::vector<RangeFacts>& ranges, const std::uint32_t* indices,
                                         const std::vector<Vector3>& vertices)
{
    GeometryTriangles::IndexFacts facts;
    RangeFacts all;
    for (const RangeFacts& range : ranges) {
        facts.largestIndex = std::max(facts.largestIndex, range.largest);
        if (all.first == std::numeric_limits<std::size_t>::max()) all.first = range.first;
    }
    if (all.first == std::numeric_limits<std::size_t>::max()) return facts;
    all.lo = all.hi = vertices[indices[all.first]];
    for (const RangeFacts& range : ranges) all.Widen(range.lo, range.hi);
    facts.bounds.min = all.lo;
    facts.bounds.max = all.hi;
    return facts;
}

// The same facts when every kept vertex is named by some index: the largest index value and the first
// index that names a vertex come from the walk over the indices, the bounds from the kept vertices in any
// order (boxes of vertex ranges). Equal numbers are the same bits, and a value that is not a number
// widens nothing unless it starts the box, so the order of the vertices matters only where 0 and -0 could
// both be the smallest or largest value: there, and only there, nothing is returned, and the indices are
// walked as JoinFacts does.
std::optional<GeometryTriangles::IndexFacts> JoinVertexFacts(const std::vector<RangeFacts>& indexRanges,
                                                             const std::vector<RangeFacts>& vertexRanges,
                                                             const std::uint32_t* indices, const std::vector<Vector3>& vertices)
{
    GeometryTriangles::IndexFacts facts;
    std::size_t first = std::numeric_limits<std::size_t>::max();
    for (const RangeFacts& range : indexRanges) {
        facts.largestIndex = std::max(facts.largestIndex, range.largest);
        if (first == std::numeric_limits<std::size_t>::max()) first = range.first;
    }
    if (first == std::numeric_limits<std::size_t>::max()) return facts;
    RangeFacts all;
    all.lo = all.hi = vertices[indices[first]];
    for (const RangeFacts& range : vertexRanges) all.Widen(range.lo, range.hi);
    for (const float bound : {all.lo.x, all.lo.y, all.lo.z, all.hi.x, all.hi.y, all.hi.z})
        if (bound == 0.0f) return std::nullopt;
    facts.bounds.min = all.lo;
    facts.bounds.max = all.hi;
    return facts;
}

template <typename T>
void GiveBack(std::vector<T>& array)
{
    std::vector<T>().swap(array);
}

}  // namespace

void ObjMerge::ExpandCorners(const MergeArrays& g, std::vector<std::uint32_t>& corners, std::vector<std::uint8_t>& parts)
{
    if (corners.empty() && parts.empty()) return;
    const std::size_t shared = g.vertices.size();
    const auto has = [&](std::uint32_t s, std::uint8_t part, std::size_t arraySize) {
        return parts.empty() ? arraySize == shared : (parts[s] & part) != 0;
    };
    std::vector<Vector3> vertices, normals;
    std::vector<Vector2> texCoords;
    vertices.reserve(corners.size());
    if (has(0, 2, g.normals.size()) || !parts.empty()) normals.reserve(corners.size());
    if (has(0, 1, g.texCoords.size()) || !parts.empty()) texCoords.reserve(corners.size());
    for (const std::uint32_t s : corners) {
        if (s >= shared) continue;   // not from the reader: nothing to copy
        vertices.push_back(g.vertices[s]);
        if (has(s, 1, g.texCoords.size())) texCoords.push_back(g.texCoords[s]);
        if (has(s, 2, g.normals.size())) normals.push_back(g.normals[s]);
    }
    g.vertices.swap(vertices);
    g.normals.swap(normals);
    g.texCoords.swap(texCoords);
    GiveBack(corners);
    GiveBack(parts);
}

std::uint64_t ObjMerge::MergeShared(const MergeArrays& g, std::vector<std::uint32_t>& corners,
                                    std::vector<std::uint8_t>& parts, const ParallelFor& parallelFor,
                                    std::optional<GeometryTriangles::IndexFacts>* facts,
                                    std::vector<std::uint32_t>* firstCorners)
{
    if (facts) facts->reset();
    if (corners.empty()) return OptimizeGeometry(g, parallelFor);   // corner copies already
    const std::size_t shared = g.vertices.size();
    const std::size_t cornerCount = corners.size();
    const bool perVertex = (g.normals.empty() || g.normals.size() == shared) &&
                           (g.texCoords.empty() || g.texCoords.size() == shared);
    // The first corner of each shared vertex: they are numbered in the order of their first corners, so
    // each corner names a vertex already named or the next one. Range by range: a range's first new
    // vertex follows the highest one named before it.
    const std::size_t m = g.indices.size();
    const bool known = firstCorners && firstCorners->size() == shared && perVertex && parts.empty() && m == cornerCount &&
                       cornerCount < std::numeric_limits<std::uint32_t>::max();
    const std::unique_ptr<std::uint32_t[]> firstFound = known ? nullptr : LargeArray<std::uint32_t>(shared);
    std::uint32_t* const firstCorner = known ? firstCorners->data() : firstFound.get();
    bool ordered = perVertex && parts.empty() && cornerCount < std::numeric_limits<std::uint32_t>::max();
    const Split cornerRanges = SplitRanges(cornerCount, MAX_RANGES);
    std::vector<std::uint64_t> next(cornerRanges.count + 1, 0);   // then the vertex after a range's highest
    // Whether index k is k throughout, as the reader writes them for faces it keeps whole: then every
    // corner is named, and the vertices in use are known without reading the indices. Read in the same
    // pass as the corners.
    std::vector<std::uint8_t> rangeNamesAll(cornerRanges.count, m == cornerCount);
    if (ordered && !known) {
        RunAll(parallelFor, cornerRanges.count, [&](std::size_t r) {
            std::uint64_t highest = 0;
            std::uint32_t differ = 0;
            const bool compare = rangeNamesAll[r] != 0;
            for (std::size_t c = cornerRanges.Begin(r); c < cornerRanges.End(r); ++c) {
                highest = std::max<std::uint64_t>(highest, std::uint64_t{corners[c]} + 1);
                if (compare) differ |= g.indices[c] ^ static_cast<std::uint32_t>(c);
            }
            next[r + 1] = highest;
            rangeNamesAll[r] = compare && differ == 0;
        });
        for (std::size_t r = 0; r < cornerRanges.count; ++r) next[r + 1] = std::max(next[r + 1], next[r]);
    }
    ordered = known || (ordered && next[cornerRanges.count] == shared);
    std::vector<std::uint8_t> rangeOrdered(cornerRanges.count, 1);
    if (ordered && !known) {
        RunAll(parallelFor, cornerRanges.count, [&](std::size_t r) {
            std::uint64_t vertex = next[r];
            for (std::size_t c = cornerRanges.Begin(r); c < cornerRanges.End(r); ++c) {
                if (corners[c] == vertex) {
                    firstCorner[vertex++] = static_cast<std::uint32_t>(c);
                } else if (corners[c] > vertex) {
                    rangeOrdered[r] = 0;
                    return;
                }
            }
        });
        ordered = std::find(rangeOrdered.begin(), rangeOrdered.end(), 0) == rangeOrdered.end();
    }
    // Corners whose normals or texture coordinates come and go within the geometry, or lists not as the
    // reader makes them: the merge of the corner copies gives the result.
    if (!ordered) {
        if (firstCorners) GiveBack(*firstCorners);
        ExpandCorners(g, corners, parts);
        return OptimizeGeometry(g, parallelFor);
    }

    // The room of the keys, backed with memory by the search on several threads, is taken over for the
    // copy of the vertices below: a key holds a vertex's position, normal and texture coordinate, and more.
    const std::size_t roomBytes = KeyRoom(g);
    const std::unique_ptr<std::byte[]> room(new std::byte[roomBytes]);
    // Of equal shared vertices the lowest-numbered one has the lowest first corner: it represents them,
    // as that corner would among the copies.
    const std::unique_ptr<std::uint32_t[]> representative = LargeArray<std::uint32_t>(shared);
    AllRepresentatives(g, representative.get(), parallelFor, {room.get(), roomBytes});

    constexpr std::uint32_t NOWHERE = std::numeric_limits<std::uint32_t>::max();
    const std::unique_ptr<std::uint32_t[]> target = LargeArray<std::uint32_t>(shared);
    const Split sharedRanges = SplitRanges(shared, MAX_RANGES);
    const Split indexRanges = SplitRanges(m, MAX_RANGES);
    // The kept vertices, normals and texture coordinates are placed anew below, read from a copy taken
    // beside the first pass over the targets, so that they can be written back into the arrays they come
    // from: a fresh array would first be filled with zeros, on one thread.
    const bool normals = !g.normals.empty();
    const bool texCoords = !g.texCoords.empty();
    static_assert(std::is_trivially_copyable_v<Vector3> && std::is_trivially_copyable_v<Vector2>);
    std::byte* const copyOfVertices = room.get();
    std::byte* const copyOfNormals = copyOfVertices + shared * sizeof(Vector3);
    std::byte* const copyOfTexCoords = copyOfNormals + (normals ? shared * sizeof(Vector3) : 0);
    const auto copyRange = [&](std::size_t r) {
        const std::size_t begin = sharedRanges.Begin(r);
        const std::size_t count = sharedRanges.End(r) - begin;
        if (count == 0) return;
        std::memcpy(copyOfVertices + begin * sizeof(Vector3), g.vertices.data() + begin, count * sizeof(Vector3));
        if (normals) std::memcpy(copyOfNormals + begin * sizeof(Vector3), g.normals.data() + begin, count * sizeof(Vector3));
        if (texCoords)
            std::memcpy(copyOfTexCoords + begin * sizeof(Vector2), g.texCoords.data() + begin, count * sizeof(Vector2));
    };
    const auto* const fromVertices = reinterpret_cast<const Vector3*>(copyOfVertices);
    const auto* const fromNormals = reinterpret_cast<const Vector3*>(copyOfNormals);
    const auto* const fromTexCoords = reinterpret_cast<const Vector2*>(copyOfTexCoords);
    // The kept vertices, counted range by range where the targets are set.
    std::vector<std::size_t> keptIn(sharedRanges.count, 0);
    bool keptCounted = false;
    if (std::find(rangeNamesAll.begin(), rangeNamesAll.end(), 0) == rangeNamesAll.end()) {
        // Every corner is named, and so every shared vertex: the representatives are the ones in use.
        RunAll(parallelFor, sharedRanges.count, [&](std::size_t r) {
            std::size_t count = 0;
            for (std::size_t s = sharedRanges.Begin(r); s < sharedRanges.End(r); ++s) {
                target[s] = representative[s] == s ? static_cast<std::uint32_t>(s) : NOWHERE;
                count += representative[s] == s;
            }
            keptIn[r] = count;
            copyRange(r);
        });
        keptCounted = true;
    } else {
        RunAll(parallelFor, sharedRanges.count, [&](std::size_t r) {
            std::fill(target.get() + sharedRanges.Begin(r), target.get() + sharedRanges.End(r), NOWHERE);
            copyRange(r);
        });
        RunAll(parallelFor, indexRanges.count, [&](std::size_t r) {
            for (std::size_t k = indexRanges.Begin(r); k < indexRanges.End(r); ++k) {
                const std::uint32_t index = g.indices[k];
                if (index >= cornerCount) continue;
                const std::uint32_t kept = representative[corners[index]];
                std::atomic_ref<std::uint32_t>(target[kept]).store(kept, std::memory_order_relaxed);
            }
        });
    }

    // Among the copies, the kept vertices are the first corners of the used representatives. Those below
    // the kept count stay where they are; the others fill the holes below it, the top-most one the lowest
    // hole, as the compaction of the copies moves them.
    // The first corners rise with the shared vertices' numbers (those are given in the order of their
    // first corners), so the vertices whose first corner lies below the kept count lead the list.
    std::size_t kept = 0;
    if (keptCounted)
        for (const std::size_t count : keptIn) kept += count;
    else
        for (std::size_t s = 0; s < shared; ++s) kept += target[s] != NOWHERE;
    std::vector<std::uint8_t> taken(kept, 0);
    std::size_t below = 0;   // the vertices whose first corner lies below the kept count
    for (; below < shared && firstCorner[below] < kept; ++below)
        if (target[below] != NOWHERE) {
            target[below] = firstCorner[below];
            taken[firstCorner[below]] = 1;
        }
    std::size_t hole = 0;
    for (std::size_t s = shared; s-- > below;) {
        if (target[s] == NOWHERE) continue;
        while (taken[hole]) ++hole;
        target[s] = static_cast<std::uint32_t>(hole++);
    }

    // Only arrays with much more room than the merged ones need (more than an eighth) are written afresh,
    // exactly as long as they need to be; fresh arrays of this size take their page faults on several
    // threads.
    const auto roomy = [kept](std::size_t capacity) { return capacity - kept > kept / 8; };
    const bool inPlace = !roomy(g.vertices.capacity()) && !(normals && roomy(g.normals.capacity())) &&
                         !(texCoords && roomy(g.texCoords.capacity()));
    std::vector<Vector3> vertices, mergedNormals;
    std::vector<Vector2> mergedTexCoords;
    if (!inPlace) {
        ResizePrepared(vertices, kept, parallelFor);
        ResizePrepared(mergedNormals, normals ? kept : 0, parallelFor);
        ResizePrepared(mergedTexCoords, texCoords ? kept : 0, parallelFor);
    }
    Vector3* const toVertices = inPlace ? g.vertices.data() : vertices.data();
    Vector3* const toNormals = inPlace ? g.normals.data() : mergedNormals.data();
    Vector2* const toTexCoords = inPlace ? g.texCoords.data() : mergedTexCoords.data();
    // Every kept vertex is named by an index, so the mesh's bounds are those of the kept vertices: found
    // here, in the order the vertices are read, rather than through an index per corner. The same pass
    // turns each shared vertex's representative into where it ends up, so that the index pass looks up
    // one number per corner instead of two in turn.
    std::vector<RangeFacts> vertexFacts(facts ? sharedRanges.count : 0);
    std::uint32_t* const merges = representative.get();
    RunAll(parallelFor, sharedRanges.count, [&](std::size_t r) {
        RangeFacts f;
        for (std::size_t s = sharedRanges.Begin(r); s < sharedRanges.End(r); ++s) {
            const std::uint32_t kept = merges[s];
            merges[s] = target[kept];   // target is only read here
            if (kept != s || target[s] == NOWHERE) continue;
            toVertices[target[s]] = fromVertices[s];
            if (normals) toNormals[target[s]] = fromNormals[s];
            if (texCoords) toTexCoords[target[s]] = fromTexCoords[s];
            if (facts) f.Widen(fromVertices[s]);
        }
        if (facts) vertexFacts[r] = f;
    });
    if (inPlace) {
        g.vertices.resize(kept);
        if (normals) g.normals.resize(kept);
        if (texCoords) g.texCoords.resize(kept);
    } else {
        g.vertices.swap(vertices);
        g.normals.swap(mergedNormals);
        g.texCoords.swap(mergedTexCoords);
    }
    // Each index is read once and written in its own place, so the array is rewritten where it is: fresh
    // memory would cost a page fault per page and a zero fill. Only an array with much room to spare (more
    // than an eighth) is written afresh, exactly as long as it needs to be.
    std::vector<std::uint32_t> indices;
    const bool indicesInPlace = g.indices.capacity() - m <= m / 8;
    if (!indicesInPlace) indices.resize(m);
    std::uint32_t* const merged = indicesInPlace ? g.indices.data() : indices.data();
    // The same pass finds the largest index and the first one that names a vertex, range by range; with
    // the bounds of the kept vertices they are what the scene checks and bounds the mesh by (IndexFacts).
    std::vector<RangeFacts> rangeFacts(indexRanges.count);
    const std::size_t keptCount = g.vertices.size();
    RunAll(parallelFor, indexRanges.count, [&](std::size_t r) {
        RangeFacts f;   // here, not beside the other ranges' in one cache line
        const auto keep = [&](std::size_t k, std::uint32_t value) {
            merged[k] = value;
            f.largest = std::max(f.largest, value);
            if (f.first == std::numeric_limits<std::size_t>::max() && value < keptCount) f.first = k;
        };
        // Where the first corners are known, index k is k: the indices need not be read.
        if (known) {
            for (std::size_t k = indexRanges.Begin(r); k < indexRanges.End(r); ++k) keep(k, merges[corners[k]]);
        } else {
            for (std::size_t k = indexRanges.Begin(r); k < indexRanges.End(r); ++k) {
                const std::uint32_t index = g.indices[k];
                keep(k, index < cornerCount ? merges[corners[index]] : index);
            }
        }
        rangeFacts[r] = f;
    });
    if (facts) {
        *facts = JoinVertexFacts(rangeFacts, vertexFacts, merged, g.vertices);
        if (!*facts) {
            RunAll(parallelFor, indexRanges.count, [&](std::size_t r) {
                RangeFacts f;
                for (std::size_t k = indexRanges.Begin(r); k < indexRanges.End(r); ++k) f.Add(k, merged[k], g.vertices);
                rangeFacts[r] = f;
            });
            *facts = JoinFacts(rangeFacts, merged, g.vertices);
        }
    }
    if (!indicesInPlace) g.indices.swap(indices);
    GiveBack(corners);
    GiveBack(parts);
    if (firstCorners) GiveBack(*firstCorners);
    return cornerCount - kept;
}

std::uint64_t ObjMerge::MergePositions(std::span<const Vector3> positions, std::span<const PositionRun> runs,
                                       std::size_t cornerCount, const std::uint32_t* firstUse, std::vector<Vector3>& vertices,
                                       std::vector<std::uint32_t>& indices, const ParallelFor& parallelFor,
                                       std::optional<GeometryTriangles::IndexFacts>* facts)
{
    if (facts) facts->reset();
    const std::size_t n = positions.size();
    // Of equal positions that corners name, the one named first stands for them all: among the shared
    // vertices it is the lowest-numbered one, the one the merge keeps. Its first corner is that of them
    // all, and each such first corner is a bit in a list of the corners, so that the vertices' order of
    // first use is a count of bits away. Positions no corner names stay out of the search.
    const std::unique_ptr<std::uint32_t[]> standsFor = LargeArray<std::uint32_t>(n);
    // Each position stands for itself until the search joins it to an equal one: written here in order,
    // so that the search writes only the joined ones, rarely more than a few, where it would otherwise
    // write every position's entry in the order of the buckets, a cache miss each.
    const Split fillRanges = SplitRanges(n, MAX_RANGES);
    RunAll(parallelFor, fillRanges.count, [&](std::size_t r) {
        std::iota(standsFor.get() + fillRanges.Begin(r), standsFor.get() + fillRanges.End(r),
                  static_cast<std::uint32_t>(fillRanges.Begin(r)));
    });
    // The vertices and indices are written where they are: sized by the caller beside other work (zeros),
    // or here.
    if (vertices.size() != n) {
        vertices.clear();
        ResizePrepared(vertices, n, parallelFor);
    }
    if (indices.size() != cornerCount) {
        indices.clear();
        ResizePrepared(indices, cornerCount, parallelFor);
    }
    // A byte per corner first, each written by one thread without a lock (bits of shared words would need
    // one), then the list's bits. The bytes lie in the room of the vertices, zeros as yet, where it holds
    // them.
    const std::size_t words = cornerCount / 64 + 1;
    const bool inVertices = n * sizeof(Vector3) >= words * 64;
    std::unique_ptr<std::uint8_t[]> ownBytes;
    std::uint8_t* const isFirst = inVertices ? reinterpret_cast<std::uint8_t*>(vertices.data())
                                             : (ownBytes = std::make_unique<std::uint8_t[]>(words * 64)).get();
    const std::size_t most = std::min(std::bit_floor(std::clamp<std::size_t>(n / VERTICES_PER_BUCKET, 1, MAX_BUCKETS)),
                                      MAX_BUCKET_TASKS);
    std::vector<std::vector<std::uint32_t>> tables(most), slots(most);
    std::size_t tasks = 0;
    struct PositionKey {
        float values[3];
        std::uint32_t vertex;
        std::uint32_t first;   // corner
    };
    // The keys of the search lie in the room of the indices where it holds them: backed with memory
    // already, and written only by the last pass, long after the keys are read.
    const std::span<std::byte> room(reinterpret_cast<std::byte*>(indices.data()), cornerCount * sizeof(std::uint32_t));
    SearchBuckets<PositionKey>(
        n,
        [positions, firstUse](std::uint32_t p) {
            return PositionKey{{positions[p].x, positions[p].y, positions[p].z}, p, firstUse[p]};
        },
        parallelFor, room, tasks,
        [&](std::size_t t, const PositionKey* first, std::size_t count) {
            constexpr std::uint32_t EMPTY = std::numeric_limits<std::uint32_t>::max();
            std::vector<std::uint32_t>& table = tables[t];
            std::vector<std::uint32_t>& slotOf = slots[t];
            const std::size_t mask = std::bit_ceil(std::max<std::size_t>(2 * count, 16)) - 1;
            table.assign(mask + 1, EMPTY);
            slotOf.resize(count);
            bool joined = false;
            for (std::size_t i = 0; i < count; ++i) {
                const PositionKey& key = first[i];
                if (key.first == NO_CORNER) continue;
                std::size_t at = static_cast<std::size_t>(KeyHash(key)) & mask;
                for (; table[at] != EMPTY; at = (at + 1) & mask) {
                    const PositionKey& equal = first[table[at]];
                    if (KeyEqual(equal, key)) {
                        if (key.first < equal.first) table[at] = static_cast<std::uint32_t>(i);
                        joined = true;
                        break;
                    }
                }
                if (table[at] == EMPTY) table[at] = static_cast<std::uint32_t>(i);
                slotOf[i] = static_cast<std::uint32_t>(at);
            }
            for (std::size_t i = 0; i < count; ++i) {
                const PositionKey& key = first[i];
                if (key.first == NO_CORNER) continue;
                const std::uint32_t standing = joined ? first[table[slotOf[i]]].vertex : key.vertex;
                if (standing == key.vertex)
                    isFirst[key.first] = 1;
                else
                    standsFor[key.vertex] = standing;
            }
        });

    // The vertex count, and per word of the list how many first corners lie before it.
    const std::unique_ptr<std::uint64_t[]> firsts = LargeArray<std::uint64_t>(words);
    std::vector<std::uint32_t> before(words + 1, 0);
    const Split wordRanges{std::clamp<std::size_t>(words / 4096, 1, MAX_RANGES), words};
    RunAll(parallelFor, wordRanges.count, [&](std::size_t r) {
        for (std::size_t w = wordRanges.Begin(r); w < wordRanges.End(r); ++w) {
            // Eight bytes of 0 or 1 at a time, their lowest bits gathered into the top byte of a product.
            std::uint64_t bits = 0;
            for (std::size_t k = 0; k < 8; ++k) {
                std::uint64_t eight;
                std::memcpy(&eight, isFirst + 64 * w + 8 * k, sizeof eight);
                bits |= ((eight * 0x0102040810204080ull) >> 56) << (8 * k);
            }
            firsts[w] = bits;
            before[w + 1] = CountBits(bits);
        }
    });
    for (std::size_t w = 0; w < words; ++w) before[w + 1] += before[w];
    const std::size_t kept = before[words];
    const auto rank = [&](std::uint32_t corner) {
        const std::uint64_t below = (std::uint64_t{1} << (corner % 64)) - 1;
        return before[corner / 64] + CountBits(firsts[corner / 64] & below);
    };
    // As MergeShared places them: a vertex whose first corner lies below the vertex count goes there; the
    // others fill the places no such corner takes, the last-used one the lowest place.
    // The places are listed side by side: the places free below a word of the list are the word's start
    // less the first corners before it, so each range of words knows where its places go.
    const std::size_t keptWords = (kept + 63) / 64;
    const std::size_t holeCount = kept - rank(static_cast<std::uint32_t>(kept));
    const std::unique_ptr<std::uint32_t[]> holes = LargeArray<std::uint32_t>(std::max<std::size_t>(holeCount, 1));
    const Split holeRanges{std::clamp<std::size_t>(keptWords / MIN_HOLE_WORDS, 1, MAX_RANGES), keptWords};
    RunAll(parallelFor, holeRanges.count, [&](std::size_t r) {
        std::size_t w = holeRanges.Begin(r);
        std::uint32_t* to = holes.get() + (64 * w - before[w]);
        for (; w < holeRanges.End(r); ++w) {
            std::uint64_t free = ~firsts[w];
            if (kept - w * 64 < 64) free &= (std::uint64_t{1} << (kept - w * 64)) - 1;
            for (; free; free &= free - 1) *to++ = static_cast<std::uint32_t>(w * 64 + std::countr_zero(free));
        }
    });
    const auto place = [&](std::uint32_t corner) {
        return corner < kept ? corner : holes[kept - 1 - rank(corner)];
    };

    // Each position's place; the positions that stand for others are placed with their values.
    Vector3* const placed = vertices.data();
    const Split positionRanges = SplitRanges(n, MAX_RANGES);
    std::vector<RangeFacts> vertexFacts(facts ? positionRanges.count : 0);
    std::uint32_t* const placeOf = standsFor.get();   // each position's entry is read before it is written
    RunAll(parallelFor, positionRanges.count, [&](std::size_t r) {
        RangeFacts f;
        for (std::size_t p = positionRanges.Begin(r); p < positionRanges.End(r); ++p) {
            if (firstUse[p] == NO_CORNER) continue;
            const std::uint32_t standing = standsFor[p];
            const std::uint32_t to = place(firstUse[standing]);
            placeOf[p] = to;
            if (standing != p) continue;
            placed[to] = positions[p];
            if (facts) f.Widen(positions[p]);
        }
        if (facts) vertexFacts[r] = f;
    });

    // The corners through their positions' places, run by run, the largest index found on the way.
    std::uint32_t* const merged = indices.data();
    std::vector<RangeFacts> runFacts(runs.size());
    const auto write = [&](std::size_t r) {
        const PositionRun& run = runs[r];
        std::uint32_t* const to = merged + run.corner;
        std::uint32_t largest = 0;
        for (std::size_t k = 0; k < run.count; ++k) {
            const std::uint32_t value = placeOf[static_cast<std::uint32_t>(run.from[k] - 1)];
            to[k] = value;
            largest = std::max(largest, value);
        }
        runFacts[r].largest = largest;
        if (run.count > 0) runFacts[r].first = run.corner;
    };
    RunAll(parallelFor, runs.size(), write);
    // Exactly as long as the merge leaves it: room for many more vertices (positions no corner names, or
    // equal ones) goes back.
    vertices.resize(kept);
    if (vertices.capacity() - kept > kept / 8) vertices.shrink_to_fit();
    if (facts) {
        *facts = JoinVertexFacts(runFacts, vertexFacts, indices.data(), vertices);
        if (!*facts) {
            const Split indexRanges = SplitRanges(cornerCount, MAX_RANGES);
            std::vector<RangeFacts> rangeFacts(indexRanges.count);
            RunAll(parallelFor, indexRanges.count, [&](std::size_t r) {
                RangeFacts f;
                for (std::size_t k = indexRanges.Begin(r); k < indexRanges.End(r); ++k) f.Add(k, indices[k], vertices);
                rangeFacts[r] = f;
            });
            *facts = JoinFacts(rangeFacts, indices.data(), vertices);
        }
    }
    return cornerCount - kept;
}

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
    if (n == 0 || n >= std::numeric_limits<std::uint32_t>::max()) return 0;
    const bool normalsPerVertex = g.normals.size() == n;
    const bool texCoordsPerVertex = g.texCoords.size() == n;

    const std::unique_ptr<std::uint32_t[]> representative = LargeArray<std::uint32_t>(n);
    const bool changed = AllRepresentatives(g, representative.get(), parallelFor);

    // Where each vertex ends up: a vertex that keeps a user once every index names its representative
    // targets itself, one that has none targets nothing.
    constexpr std::uint32_t NOWHERE = std::numeric_limits<std::uint32_t>::max();
    const std::unique_ptr<std::uint32_t[]> target = LargeArray<std::uint32_t>(n);
    const Split vertexRanges = SplitRanges(n, MAX_RANGES);
    RunAll(parallelFor, vertexRanges.count, [&](std::size_t r) {
        std::fill(target.get() + vertexRanges.Begin(r), target.get() + vertexRanges.End(r), NOWHERE);
    });
    const std::size_t m = g.indices.size();
    const Split indexRanges = SplitRanges(m, MAX_RANGES);
    RunAll(parallelFor, indexRanges.count, [&](std::size_t r) {
        for (std::size_t k = indexRanges.Begin(r); k < indexRanges.End(r); ++k) {
            const std::uint32_t index = g.indices[k];
            if (index >= n) continue;
            const std::uint32_t kept = representative[index];
            std::atomic_ref<std::uint32_t>(target[kept]).store(kept, std::memory_order_relaxed);
        }
    });
    const bool allUsed = std::find(target.get(), target.get() + n, NOWHERE) == target.get() + n;
    if (!changed && allUsed) return 0;

    // Compaction: a low cursor looks for holes, a high cursor brings the top-most used vertex into each.
    const auto isUsed = [&target](std::int64_t v) {
        return target[static_cast<std::size_t>(v)] == static_cast<std::uint32_t>(v);
    };
    std::uint64_t removed = 0;
    std::int64_t high = static_cast<std::int64_t>(n) - 1;
    for (std::int64_t low = 0; low <= high; ++low) {
        if (isUsed(low)) continue;
        while (high >= 0 && !isUsed(high)) {
            g.vertices.pop_back();
            if (normalsPerVertex) g.normals.pop_back();
            if (texCoordsPerVertex) g.texCoords.pop_back();
            --high;
            ++removed;
        }
        if (high < 0 || low >= high) break;
        const auto to = static_cast<std::size_t>(low);
        const auto from = static_cast<std::size_t>(high);
        g.vertices[to] = g.vertices[from];
        if (normalsPerVertex) g.normals[to] = g.normals[from];
        if (texCoordsPerVertex) g.texCoords[to] = g.texCoords[from];
        target[to] = static_cast<std::uint32_t>(to);
        target[from] = static_cast<std::uint32_t>(to);   // no longer used there: the next removal takes it
    }

    RunAll(parallelFor, indexRanges.count, [&](std::size_t r) {
        for (std::size_t k = indexRanges.Begin(r); k < indexRanges.End(r); ++k) {
            std::uint32_t& index = g.indices[k];
            if (index < n) index = target[representative[index]];
        }
    });

    const std::size_t kept = g.vertices.size();
    if (!normalsPerVertex && g.normals.size() == kept) g.normals.clear();
    if (!texCoordsPerVertex && g.texCoords.size() == kept) g.texCoords.clear();
    return removed;
}

}  // namespace KELO

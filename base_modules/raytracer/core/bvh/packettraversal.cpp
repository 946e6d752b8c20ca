// The two ray queries through the two-level hierarchy, as a ray-stream traversal of 8-wide packets:
// each octant of the batch is walked on its own, so all packets in flight share one near corner per
// node and one child order; a node is tested against all active packets at once; packets that miss drop
// to the back and sparse ones are regrouped; one packet left goes on alone with a two-children test. The
// bottom level walks its wide tree (up to four children per node) where it has one: the same stream
// walk, and a single-packet walk that tests all children of a node at once.
// Compiled for AVX2 and FMA (see CMakeLists.txt).
#include "raytracer/core/bvh/traversal.h"

#include "raytracer/core/bvh/leafkernels.h"
#include "raytracer/core/bvh/raybatch.h"
#include "raytracer/core/material/rtmaterial.h"
#include "raytracer/core/simd/compress8.h"
#include "raytracer/core/simd/float8.h"
#include "raytracer/core/simd/int8.h"
#include "raytracer/core/simd/mask8.h"
#include "raytracer/core/simd/transpose8.h"

#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <immintrin.h>

namespace KELO {
namespace {

using Simd::Float8;
using Simd::Int8;
using Simd::Mask8;

struct Query {
    const TraversalOptions& options;
    RayBatch& batch;
    const BVHTopView& top;
    TraversalStacks& stacks;
    // Occlusion only.
    const TextureContext* textures;
    Vector4* transmittance;
    float rayOffset;
};

// The corners of a box that a ray of the octant meets first and last: per axis the maximum where the
// octant's direction is negative, else the minimum.
struct NodeCorners {
    Float8 nearX, nearY, nearZ, farX, farY, farZ;
};

[[gnu::always_inline]] inline NodeCorners SelectCorners(const BVHFlatNode& node, std::uint32_t octant)
{
    const float* lo[3];
    const float* hi[3];
    for (int axis = 0; axis < 3; ++axis) {
        const bool negative = (octant >> axis) & 1;
        lo[axis] = negative ? &node.max[axis] : &node.min[axis];
        hi[axis] = negative ? &node.min[axis] : &node.max[axis];
    }
    return {Float8::Broadcast(*lo[0]), Float8::Broadcast(*lo[1]), Float8::Broadcast(*lo[2]),
            Float8::Broadcast(*hi[0]), Float8::Broadcast(*hi[1]), Float8::Broadcast(*hi[2])};
}

// The slab test of eight lanes: plane distances as corner x inverse - origin x inverse (one fused
// multiply-subtract each), inside when tNear <= tFar and tNear <= tMax, ordered, and tFar's sign bit clear
// (so an exit at -0 is outside). Every box test of the traversal is this one formula, so the stream
// tests and the single-packet pair test always agree. The stream tests take its lanes as bits
// (SlabTestBits).
struct SlabDistances {
    Float8 tNear, tFar;
};

[[gnu::always_inline]] inline SlabDistances Slab(const NodeCorners& c, Float8 ix, Float8 iy, Float8 iz, Float8 oix,
                                                 Float8 oiy, Float8 oiz)
{
    return {Max(Fmsub(c.nearZ, iz, oiz), Max(Fmsub(c.nearY, iy, oiy), Fmsub(c.nearX, ix, oix))),
            Min(Fmsub(c.farZ, iz, oiz), Min(Fmsub(c.farY, iy, oiy), Fmsub(c.farX, ix, oix)))};
}

[[gnu::always_inline]] inline Mask8 SlabTest(const NodeCorners& c, Float8 ix, Float8 iy, Float8 iz, Float8 oix,
                                              Float8 oiy, Float8 oiz, Float8 tMax, Float8* nearOut = nullptr)
{
    const SlabDistances d = Slab(c, ix, iy, iz, oix, oiy, oiz);
    if (nearOut) *nearOut = d.tNear;
    // Two ordered comparisons rather than one against min(tFar, tMax): a NaN on either side fails.
    return AndNot((d.tNear <= d.tFar) & (d.tNear <= tMax), Simd::SignBits(d.tFar));
}

// SlabTest(...).Bits(), one instruction shorter: tFar's sign bit is cleared from the comparisons'
// result directly.
[[gnu::always_inline]] inline std::uint32_t SlabTestBits(const NodeCorners& c, Float8 ix, Float8 iy, Float8 iz,
                                                         Float8 oix, Float8 oiy, Float8 oiz, Float8 tMax)
{
    const SlabDistances d = Slab(c, ix, iy, iz, oix, oiy, oiz);
    return Simd::BitsWhereSignClear((d.tNear <= d.tFar) & (d.tNear <= tMax), d.tFar);
}

[[gnu::always_inline]] inline std::uint32_t PacketMask(const NodeCorners& c, const RayPacket& p)
{
    const Float8 ix = Float8::Load(p.invDirX), iy = Float8::Load(p.invDirY), iz = Float8::Load(p.invDirZ);
    const Float8 oix = Float8::Load(p.orgX) * ix, oiy = Float8::Load(p.orgY) * iy, oiz = Float8::Load(p.orgZ) * iz;
    return SlabTestBits(c, ix, iy, iz, oix, oiy, oiz, Float8::Load(p.tMax));
}

using PacketSlabTerms = TraversalStacks::PacketSlabTerms;

// PacketMask with the packet's inverse direction and origin x inverse direction read from its slab
// terms (the very values PacketMask loads and forms), and only tMax from the packet.
[[gnu::always_inline]] inline std::uint32_t PacketMask(const NodeCorners& c, const RayPacket& p,
                                                       const PacketSlabTerms& terms)
{
    const Float8 ix = Float8::Load(terms.invDir[0]), iy = Float8::Load(terms.invDir[1]);
    const Float8 iz = Float8::Load(terms.invDir[2]);
    const Float8 oix = Float8::Load(terms.orgInvDir[0]), oiy = Float8::Load(terms.orgInvDir[1]);
    const Float8 oiz = Float8::Load(terms.orgInvDir[2]);
    return SlabTestBits(c, ix, iy, iz, oix, oiy, oiz, Float8::Load(p.tMax));
}

// The slab terms of the first active packets, each into its packet's slot of out: formed once per
// packet (and again when a regroup changes its lanes) instead of at every box test.
void StoreSlabTerms(const RayStream& s, PacketSlabTerms* out, std::uint32_t packets, std::uint32_t from = 0)
{
    for (std::uint32_t i = from; i < packets; ++i) {
        const RayPacket& p = *s.activePackets[i];
        PacketSlabTerms& t = out[&p - s.packets];
        const Float8 ix = Float8::Load(p.invDirX), iy = Float8::Load(p.invDirY), iz = Float8::Load(p.invDirZ);
        ix.Store(t.invDir[0]);
        iy.Store(t.invDir[1]);
        iz.Store(t.invDir[2]);
        (Float8::Load(p.orgX) * ix).Store(t.orgInvDir[0]);
        (Float8::Load(p.orgY) * iy).Store(t.orgInvDir[1]);
        (Float8::Load(p.orgZ) * iz).Store(t.orgInvDir[2]);
    }
}

// Every packet tested, and compacted in the same pass: the packets with a lane inside move to the front
// in their order (the others behind them, so the first `packets` stay the same set); kept receives how
// many. Compacting when no lane was lost moves nothing, so doing it always is the same. With TERMS, the
// packets' slab terms are read from terms.
template <bool TERMS = false>
[[gnu::always_inline]] inline std::uint32_t TestPacketsExact(RayStream& s, const NodeCorners& corners,
                                                             std::uint32_t packets, std::uint32_t& kept,
                                                             const PacketSlabTerms* terms = nullptr)
{
    // In registers for the whole loop: the stores below could alias the caller's copy.
    const NodeCorners c = corners;
    // A packet's terms lie as far from terms as the packet from the stream's first one, which spares an
    // index computation per packet.
    const std::uintptr_t toTerms = std::uintptr_t(terms) - std::uintptr_t(s.packets);
    // Without branches on the masks, which follow no pattern: every packet is written to both lists and
    // only the count of the list it belongs to moves on. The front list is written at or before the
    // position being read, so nothing is overwritten before it is read.
    RayPacket* empty[STREAM_PACKETS];
    std::uint32_t lanes = 0, front = 0, dropped = 0;
    for (std::uint32_t i = 0; i < packets; ++i) {
        RayPacket* p = s.activePackets[i];
        const std::uint32_t mask =
            TERMS ? PacketMask(c, *p, *reinterpret_cast<const PacketSlabTerms*>(std::uintptr_t(p) + toTerms))
                  : PacketMask(c, *p);
        const std::uint32_t inside = mask != 0;
        s.activePackets[front] = p;
        s.packetMasks[front] = std::uint8_t(mask);
        empty[dropped] = p;
        front += inside;
        dropped += 1 - inside;
        lanes += std::uint32_t(__builtin_popcount(mask));
    }
    // The dropped packets go behind the kept ones in one copy; their masks stay as they are, as nothing
    // reads the mask of a packet beyond those kept.
    std::memcpy(s.activePackets + front, empty, dropped * sizeof(RayPacket*));
    kept = front;
    return lanes;
}

// Tests from the front up to the first packet with a lane inside and from the back down to the last
// one, and takes every packet between them as full: rays of one octant usually hit a contiguous run.
std::uint32_t TestPacketsRange(RayStream& s, const BVHFlatNode& node, std::uint32_t octant, std::uint32_t packets)
{
    const NodeCorners c = SelectCorners(node, octant);
    std::uint32_t lanes = 0;
    std::uint32_t first = 0;
    for (; first < packets; ++first) {
        const std::uint32_t mask = PacketMask(c, *s.activePackets[first]);
        s.packetMasks[first] = std::uint8_t(mask);
        if (mask) {
            lanes += std::uint32_t(__builtin_popcount(mask));
            break;
        }
    }
    if (first == packets) return 0;
    std::uint32_t last = packets - 1;
    for (; last > first; --last) {
        const std::uint32_t mask = PacketMask(c, *s.activePackets[last]);
        s.packetMasks[last] = std::uint8_t(mask);
        if (mask) {
            lanes += std::uint32_t(__builtin_popcount(mask));
            break;
        }
    }
    for (std::uint32_t i = first + 1; i < last; ++i) s.packetMasks[i] = 0xFF;
    if (last > first + 1) lanes += 8 * (last - first - 1);
    return lanes;
}

// Packets with a lane inside move to the front, in their order; returns how many. Keeping the order
// keeps the packets of one patch of the image together, which is what makes the range scan pay off at
// the next nodes.
std::uint32_t CompactPackets(RayStream& s, std::uint32_t packets)
{
    // A stable partition: the first `packets` entries stay the same set, which the pushed stack
    // entries count on.
    RayPacket* empty[STREAM_PACKETS];
    std::uint32_t kept = 0, dropped = 0;
    for (std::uint32_t i = 0; i < packets; ++i) {
        const std::uint8_t mask = s.packetMasks[i];
        if (!mask) {
            empty[dropped++] = s.activePackets[i];
            continue;
        }
        s.activePackets[kept] = s.activePackets[i];
        s.packetMasks[kept] = mask;
        ++kept;
    }
    // As in TestPacketsExact: the dropped packets in one copy, their masks as they are.
    std::memcpy(s.activePackets + kept, empty, dropped * sizeof(RayPacket*));
    return kept;
}

// Fills a packet from eight ray references, like RayStream::LoadPacket, eight lanes at once: the eight
// 32-byte ray records are loaded whole and transposed into their fields (origin x, y, z, own position,
// direction x, y, z, distance limit).
void LoadPacket(RayStream& s, RayPacket& p, const std::uint32_t* refs)
{
    static_assert(sizeof(StreamRay) == 8 * sizeof(float) && offsetof(StreamRay, direction) == 4 * sizeof(float) &&
                  offsetof(StreamRay, tMax) == 7 * sizeof(float));
    const char* base = reinterpret_cast<const char*>(s.rays);
    Float8 fields[8];
    for (int lane = 0; lane < PACKET_LANES; ++lane)
        fields[lane] = Float8::Load(reinterpret_cast<const float*>(base + refs[lane]));
    Simd::Transpose(fields);
    fields[0].Store(p.orgX);
    fields[1].Store(p.orgY);
    fields[2].Store(p.orgZ);
    const Float8 tiny = Float8::Broadcast(TINY_DIRECTION_COMPONENT);
    const Float8 huge = Float8::Broadcast(1.0f / TINY_DIRECTION_COMPONENT);
    const Float8 one = Float8::Broadcast(1.0f);
    float* inverse[3] = {p.invDirX, p.invDirY, p.invDirZ};
    for (int axis = 0; axis < 3; ++axis) {
        const Float8 d = fields[4 + axis];
        Select(Abs(d) < tiny, one / d, CopySign(huge, d)).Store(inverse[axis]);
    }
    fields[7].Store(p.tMax);
    Int8::Load(refs).Store(p.ref);
}

// RayStream::BuildPackets with the packets loaded eight lanes at a time: the same stable bucket sort by
// octant, the same padding with the last ray of a run, the same values in every lane.
void BuildPackets(RayStream& s)
{
    std::uint32_t next[OCTANTS];
    std::uint32_t run = 0;
    for (std::uint32_t k = 0; k < OCTANTS; ++k) {
        next[k] = run;
        run += s.octantCounts[k];
    }
    alignas(32) std::uint32_t sorted[STREAM_RAYS + PACKET_LANES];
    // Rays already in octant order (a tile of primary rays is mostly one octant) keep their order, and
    // a ray's place in it is its own position: the sort's counter updates wait on each other, the check
    // (a vector loop) does not, and the references follow from the positions.
    std::uint32_t descents = 0;
    for (std::uint32_t i = 1; i < s.count; ++i) descents |= std::uint32_t(s.octants[i] < s.octants[i - 1]);
    const bool inOrder = descents == 0;
    if (!inOrder) {
        for (std::uint32_t i = 0; i < s.count; ++i) sorted[next[s.octants[i]]++] = i * std::uint32_t(sizeof(StreamRay));
    }
    std::uint32_t slot = 0, begin = 0;
    for (std::uint32_t k = 0; k < OCTANTS; ++k) {
        const std::uint32_t n = s.octantCounts[k];
        for (std::uint32_t p = 0; p < n; p += PACKET_LANES) {
            alignas(32) std::uint32_t refs[PACKET_LANES];
            if (inOrder) {
                for (std::uint32_t lane = 0; lane < PACKET_LANES; ++lane)
                    refs[lane] = (begin + (p + lane < n ? p + lane : n - 1)) * std::uint32_t(sizeof(StreamRay));
            } else {
                for (std::uint32_t lane = 0; lane < PACKET_LANES; ++lane)
                    refs[lane] = sorted[begin + (p + lane < n ? p + lane : n - 1)];
            }
            LoadPacket(s, s.packets[slot++], refs);
        }
        begin += n;
    }
}

// Regroups the lanes of the first packets: the active lanes fill packets from the front in order, the
// others fill the rest. A lane moves with everything its packet holds of it (origin, inverse direction,
// tMax, reference), which are the values a reload from its ray record gives: the same inverse, and the
// tMax that every hit writes to packet and record alike (a blocked shadow lane's -1 stands for the
// record's 0; neither can hit anything). Each packet's lanes are compressed in registers and streamed
// out, eight fields at a time. The leading packets whose lanes are all active stay where they are, as
// they are: the active run would put them back unchanged. Returns how many of them there are. The runs
// are laid out in the worker's runs.
std::uint32_t RepackPackets(RayStream& s, std::uint32_t packets, TraversalStacks::RegroupRuns& runs)
{
    constexpr int FIELDS = TraversalStacks::PACKET_FIELDS;
    constexpr std::uint32_t PAD = PACKET_LANES;
    std::uint32_t kept = 0;
    while (kept < packets && s.packetMasks[kept] == 0xFF) ++kept;
    if (kept == packets) return kept;
    auto& active = runs.active;
    auto& inactive = runs.inactive;
    // Runs counted from the first packet that is not kept.
    std::uint32_t front = 0, rest = 0;
    for (std::uint32_t i = kept; i < packets; ++i) {
        const float* p = reinterpret_cast<const float*>(s.activePackets[i]);
        const std::uint32_t mask = s.packetMasks[i];
        const std::uint32_t count = std::uint32_t(__builtin_popcount(mask));
        // Set lanes first for the active run, clear lanes first for the other one; each store's tail is
        // overwritten by the next packet's.
        // A packet with all lanes on one side (the common case in a coherent stream) writes one run
        // only, unpermuted.
        if (mask == 0xFF) {
#pragma GCC unroll 8
            for (int f = 0; f < FIELDS; ++f) Simd::StoreUnaligned(&active[f][front], Float8::Load(p + PACKET_LANES * f));
        } else if (mask == 0) {
#pragma GCC unroll 8
            for (int f = 0; f < FIELDS; ++f)
                Simd::StoreUnaligned(&inactive[f][PAD + rest], Float8::Load(p + PACKET_LANES * f));
        } else {
            const Int8 activeFirst = Simd::CompressOrder(mask);
            const Int8 inactiveFirst = Simd::CompressOrder(~mask);
#pragma GCC unroll 8
            for (int f = 0; f < FIELDS; ++f) {
                const Float8 lanes = Float8::Load(p + PACKET_LANES * f);
                Simd::StoreUnaligned(&active[f][front], Simd::Permute(lanes, activeFirst));
                Simd::StoreUnaligned(&inactive[f][PAD + rest], Simd::Permute(lanes, inactiveFirst));
            }
        }
        front += count;
        rest += PACKET_LANES - count;
    }
    for (std::uint32_t i = kept; i < packets; ++i) {
        float* p = reinterpret_cast<float*>(s.activePackets[i]);
        const std::uint32_t at = PACKET_LANES * (i - kept);
        if (at + PACKET_LANES <= front) {
#pragma GCC unroll 8
            for (int f = 0; f < FIELDS; ++f) Simd::LoadUnaligned(&active[f][at]).Store(p + PACKET_LANES * f);
        } else if (at >= front) {
#pragma GCC unroll 8
            for (int f = 0; f < FIELDS; ++f)
                Simd::LoadUnaligned(&inactive[f][PAD + at - front]).Store(p + PACKET_LANES * f);
        } else {
            // The packet where the active run ends: its first lanes from that run, the others from the
            // start of the inactive one (read from the padding before it, then blended out).
            const Mask8 fromActive = Simd::FirstLanes(int(front - at));
            for (int f = 0; f < FIELDS; ++f) {
                const Float8 a = Simd::LoadUnaligned(&active[f][at]);
                const Float8 b = Simd::LoadUnaligned(&inactive[f][PAD + at - front]);
                Select(fromActive, b, a).Store(p + PACKET_LANES * f);
            }
        }
    }
    return kept;
}

// y only when strictly longest; z wins every tie it takes part in.
[[gnu::always_inline]] inline int LongestAxis(const BVHFlatNode& node)
{
    const float ex = node.max[0] - node.min[0];
    const float ey = node.max[1] - node.min[1];
    const float ez = node.max[2] - node.min[2];
    if (ey > ex) return ey > ez ? 1 : 2;
    return ex > ez ? 0 : 2;
}

template <class Stack, class Entry>
void Push(Stack& stack, const Entry& entry)
{
    // The builders and the top level keep every tree within BVH_MAX_DEPTH levels.
    assert(stack.depth < sizeof(stack.entries) / sizeof(stack.entries[0]));
    stack.entries[stack.depth++] = entry;
}

// Takes the finished packets out of the first `packets`: the kept ones are at the front already, the
// packets behind move down, and every pending stack entry (whose packets include these) shrinks alike.
template <class Stack>
void DropFinished(RayStream& s, Stack& stack, std::uint32_t& total, std::uint32_t packets, std::uint32_t kept)
{
    const std::uint32_t k = packets - kept;
    if (k == 0) return;
    std::memmove(s.activePackets + kept, s.activePackets + packets, (total - packets) * sizeof(RayPacket*));
    total -= k;
    for (std::uint64_t i = 0; i < stack.depth; ++i) {
        auto& e = stack.entries[i];
        e.packets -= k;
        e.lanes = e.lanes > 8 * k ? e.lanes - 8 * k : 0;
    }
}

// ---- single-packet walks ---------------------------------------------------------------------------

// Starts a single-packet walk with the first active packet: origin x inverse direction into the stream,
// and with withDirections its directions too, for the triangle tests.
[[gnu::always_inline]] inline void BeginSingle(RayStream& s, bool withDirections)
{
    const RayPacket& p = *s.activePackets[0];
    (Float8::Load(p.orgX) * Float8::Load(p.invDirX)).Store(s.orgInvDir[0]);
    (Float8::Load(p.orgY) * Float8::Load(p.invDirY)).Store(s.orgInvDir[1]);
    (Float8::Load(p.orgZ) * Float8::Load(p.invDirZ)).Store(s.orgInvDir[2]);
    if (withDirections) {
        // The lanes' records loaded whole and transposed: on this hardware far cheaper than gathers.
        Float8 dx, dy, dz;
        const char* directions = reinterpret_cast<const char*>(s.rays) + offsetof(StreamRay, direction);
        Simd::LoadTransposed3(directions, p.ref, dx, dy, dz);
        dx.Store(s.directions[0]);
        dy.Store(s.directions[1]);
        dz.Store(s.directions[2]);
        s.laneMask = 0;
    }
}

enum ChildCode { NEITHER = 0, LEFT = 1, RIGHT = 2, LEFT_FIRST = 3, RIGHT_FIRST = 6 };

// Both children of an inner node against the single packet, the nearer first. With ANY_ORDER (occlusion
// within a mesh, where any hit ends a lane) the left child first: no comparison of distances, and
// blockers are found as soon.
template <bool ANY_ORDER>
[[gnu::always_inline]] inline int TestChildPair(const RayStream& s, const BVHFlatNode* nodes, const BVHFlatNode& node,
                                                std::uint32_t octant)
{
    const RayPacket& p = *s.activePackets[0];
    const Float8 ix = Float8::Load(p.invDirX), iy = Float8::Load(p.invDirY), iz = Float8::Load(p.invDirZ);
    const Float8 oix = Float8::Load(s.orgInvDir[0]), oiy = Float8::Load(s.orgInvDir[1]), oiz = Float8::Load(s.orgInvDir[2]);
    const Float8 tMax = Float8::Load(p.tMax);
    const BVHFlatNode& left = nodes[node.count];
    const BVHFlatNode& right = nodes[node.count + 1];
    Float8 nearLeft, nearRight;
    const Mask8 inLeft = SlabTest(SelectCorners(left, octant), ix, iy, iz, oix, oiy, oiz, tMax, &nearLeft);
    const Mask8 inRight = SlabTest(SelectCorners(right, octant), ix, iy, iz, oix, oiy, oiz, tMax, &nearRight);
    const Mask8 both = inLeft & inRight;
    if (ANY_ORDER && both.Any()) return LEFT_FIRST;
    if (both.Any()) {
        const int leftNearer = (both & (nearLeft < nearRight)).Count();
        return leftNearer > both.Count() - leftNearer ? LEFT_FIRST : RIGHT_FIRST;
    }
    return (inLeft.Any() ? LEFT : 0) + (inRight.Any() ? RIGHT : 0);
}

// One step of a single-packet walk at an inner node: the next node, or null to pop.
template <bool ANY_ORDER>
const BVHFlatNode* StepInner(const RayStream& s, const BVHFlatNode* nodes, const BVHFlatNode& node, std::uint32_t octant,
                             TraversalStacks::Single& stack)
{
    const BVHFlatNode* left = &nodes[node.count];
    switch (TestChildPair<ANY_ORDER>(s, nodes, node, octant)) {
    case LEFT: return left;
    case RIGHT: return left + 1;
    case LEFT_FIRST: Push(stack, left + 1); return left;
    case RIGHT_FIRST: Push(stack, left); return left + 1;
    default: return nullptr;
    }
}

const BVHFlatNode* Pop(TraversalStacks::Single& stack)
{
    return stack.depth == 0 ? nullptr : stack.entries[--stack.depth];
}

template <bool OCCLUSION>
void TraceLocal(Query& q, const BVHBottomView& bottom);
void WalkBottom(Query& q, RayStream& s, const BVHBottomView& bottom, std::uint32_t octant, std::uint32_t packets);
template <bool OCCLUSION>
void WalkWide(Query& q, RayStream& s, const BVHBottomView& bottom, std::uint32_t octant, std::uint32_t total);

// The bottom tree of a top leaf's instance, or null while it has none (not built yet, or no geometry).
const BVHBottomView* InstanceBottom(const Query& q, const BVHFlatNode& leaf, const BVHInstance** instance)
{
    const std::uint64_t index = std::uint64_t(leaf.first);
    if (index >= q.top.instanceCount) return nullptr;
    *instance = &q.top.instances[index];
    const std::uint32_t geometry = (*instance)->geometryID;
    if (geometry >= q.top.bottomCount) return nullptr;
    // Another worker may be publishing this very slot (see BVHTopView).
    return __atomic_load_n(&q.top.bottoms[geometry], __ATOMIC_ACQUIRE);
}

// The local stream of an instance visit, packets built and, with resetHits, hits reset: in one pass
// where every packet keeps to one octant in object space, as almost all coherent ones do; else in three
// steps.
void EnterInstance(Query& q, const BVHInstance& instance, std::uint32_t packets, bool resetHits)
{
    if (MoveIntoInstance(q.batch, instance, packets, resetHits)) return;
    if (!TransformToInstance(q.batch, instance, packets)) BuildPackets(q.batch.local);
    if (resetHits) q.batch.local.ResetHits();
}

void VisitInstanceClosest(Query& q, const BVHFlatNode& leaf, std::uint32_t octant, std::uint32_t packets)
{
    const BVHInstance* instance = nullptr;
    const BVHBottomView* bottom = InstanceBottom(q, leaf, &instance);
    if (!bottom) return;
    if (instance->isIdentity) {
        // The world rays are the object-space rays: their packets go down the bottom tree as they are,
        // and the triangle tests write world hits, sparing the local stream's copy (and the cache it
        // takes) and the resolve.
        RayStream& world = q.batch.primary;
        world.hitInstance = leaf.first;
        WalkBottom(q, world, *bottom, octant, packets);
        world.hitInstance = -1;
        NoteWorldHits(world, *bottom, leaf.first, *instance, packets);
        return;
    }
    EnterInstance(q, *instance, packets, true);
    TraceLocal<false>(q, *bottom);
    ResolveInstanceHits(q.batch, *bottom, leaf.first, *instance, packets);
}

// What an opaque surface makes of a shadow ray's transmittance, as ApplyShadowTransmittance works it
// out (zeros times the surface's filter); false where the instance's surfaces do not simply block: a
// texture or a clear colour filters, and a surface found at distance 0 counts only with a positive
// offset.
bool BlocksOutright(const BVHInstance& instance, float rayOffset, Vector4& blocked)
{
    if (NeedsNearestShadowHit(instance) || !(rayOffset > 0)) return false;
    const Vector4 colour = instance.material ? instance.material->diffuse : Vector4{0, 0, 0, 1};
    if (colour.w != 1) return false;
    const Vector4 f = SurfaceTransmittance(colour);
    blocked = {0 * f.x, 0 * f.y, 0 * f.z, 0 * f.w};
    return blocked.x == 0 && blocked.y == 0 && blocked.z == 0 && blocked.w == 0;
}

// The visit of an opaque instance without a transform: its wide tree is walked by the world packets
// themselves, with no local stream to fill and read back. The walk blocks lanes as in a local one
// (packet tMax -1, ray tMax 0), regroups lanes within the packets and takes the packets it blocks
// whole out of the list's first `packets` (the entries behind move down over them), so those are
// listed again from a copy taken before the walk; the rays it blocked take the opaque transmittance.
// Returns how many packets are kept (not every lane blocked), at the front in their order.
std::uint32_t OccludeInPlace(Query& q, const BVHBottomView& bottom, std::uint32_t octant, std::uint32_t packets,
                             const Vector4& opaque)
{
    RayStream& s = q.batch.primary;
    RayPacket* visiting[STREAM_PACKETS];
    std::memcpy(visiting, s.activePackets, packets * sizeof(RayPacket*));
    WalkWide<true>(q, s, bottom, octant, packets);
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < packets; ++i) {
        RayPacket* p = visiting[i];
        const std::uint32_t idle = (Float8::Load(p->tMax) < Float8::Zero()).Bits();
        for (std::uint32_t lanes = idle; lanes; lanes &= lanes - 1) {
            // A blocked lane: packet tMax -1 over a ray tMax of 0 (a ray's own limit is never both).
            const int k = __builtin_ctz(lanes);
            const std::uint32_t r = p->ref[k] / sizeof(StreamRay);
            Vector4& t = q.transmittance[r];
            if (p->tMax[k] == -1.0f && s.rays[r].tMax == 0 && t.w != 0) t = opaque;
        }
        if (idle != 0xFF) s.activePackets[kept++] = p;
    }
    return kept;
}

// Returns how many of the packets are kept (not every lane blocked).
std::uint32_t VisitInstanceOcclusion(Query& q, const BVHFlatNode& leaf, std::uint32_t octant, std::uint32_t packets)
{
    const BVHInstance* instance = nullptr;
    const BVHBottomView* bottom = InstanceBottom(q, leaf, &instance);
    if (!bottom) return packets;
    Vector4 opaque;
    if (instance->isIdentity != 0 && bottom->wide && BlocksOutright(*instance, q.rayOffset, opaque))
        return OccludeInPlace(q, *bottom, octant, packets, opaque);
    // The any-hit search marks a blocked ray in its tMax alone, so its hits need no reset; the nearest
    // one writes them.
    const bool nearest = NeedsNearestShadowHit(*instance);
    EnterInstance(q, *instance, packets, nearest);
    if (nearest)
        TraceLocal<false>(q, *bottom);
    else
        TraceLocal<true>(q, *bottom);
    return ApplyShadowTransmittance(q.batch, *bottom, *instance, *q.textures, q.transmittance, q.rayOffset, packets);
}

// The single-packet walk of a bottom tree: nearest hits, or with OCCLUSION blocked lanes until all eight
// are. Returns whether every lane ended up blocked (always false for nearest hits).
template <bool OCCLUSION>
bool SingleBottom(Query& q, RayStream& s, const BVHBottomView& bottom, const BVHFlatNode* node, std::uint32_t octant)
{
    BeginSingle(s, true);
    TraversalStacks::Single& stack = q.stacks.bottomSingle;
    stack.depth = 0;
    while (node && !(OCCLUSION && s.laneMask == 0xFF)) {
        if (node->first < 0) {
            node = StepInner<OCCLUSION>(s, bottom.nodes, *node, octant, stack);
            if (node) continue;
        } else if constexpr (OCCLUSION) {
            OccludeTrianglesSingle(s, bottom.triangles, std::uint32_t(node->first),
                                   std::uint32_t(node->first) + node->count);
        } else {
            IntersectTrianglesSingle(s, bottom.triangles, std::uint32_t(node->first),
                                     std::uint32_t(node->first) + node->count);
        }
        node = Pop(stack);
    }
    if constexpr (OCCLUSION) {
        CommitSingleOcclusion(s);
        return s.laneMask == 0xFF;
    }
    CommitSingleHits(s);
    return false;
}

// The single-packet walk of the top tree. Returns whether every lane ended up blocked (occlusion only).
template <bool OCCLUSION>
bool SingleTop(Query& q, RayStream& s, const BVHFlatNode* node, std::uint32_t octant)
{
    BeginSingle(s, OCCLUSION);
    TraversalStacks::Single& stack = q.stacks.topSingle;
    stack.depth = 0;
    while (node) {
        if (node->first < 0) {
            // Nearer instances first for occlusion too: each instance a shadow ray passes multiplies its
            // transmittance by its filter, and the last bits of the product follow the order.
            node = StepInner<false>(s, q.top.nodes, *node, octant, stack);
            if (node) continue;
        } else if constexpr (OCCLUSION) {
            if (VisitInstanceOcclusion(q, *node, octant, 1) == 0) {
                s.laneMask = 0xFF;
                return true;
            }
        } else {
            VisitInstanceClosest(q, *node, octant, 1);
        }
        node = Pop(stack);
    }
    return false;
}

// ---- the wide bottom tree --------------------------------------------------------------------------

// The corners of a wide node's child box that a ray of the octant meets first and last.
[[gnu::always_inline]] inline NodeCorners SlotCorners(const BVHWideNode& w, int slot, std::uint32_t octant)
{
    const float* lo[3];
    const float* hi[3];
    for (int axis = 0; axis < 3; ++axis) {
        const bool negative = (octant >> axis) & 1;
        lo[axis] = negative ? &w.upper[axis][slot] : &w.lower[axis][slot];
        hi[axis] = negative ? &w.lower[axis][slot] : &w.upper[axis][slot];
    }
    return {Float8::Broadcast(*lo[0]), Float8::Broadcast(*lo[1]), Float8::Broadcast(*lo[2]),
            Float8::Broadcast(*hi[0]), Float8::Broadcast(*hi[1]), Float8::Broadcast(*hi[2])};
}

// 0xFF for a used slot, 0 for an empty one.
[[gnu::always_inline]] inline std::uint32_t SlotUse(const BVHWideNode& w, int slot)
{
    return w.child[slot] == WIDE_EMPTY ? 0u : 0xFFu;
}

// Starts loading what the children of a wide node will read: the nodes of the inner ones and the first
// triangles of the leaves. Most of a walk's time otherwise goes into waiting for node fetches.
[[gnu::always_inline]] inline void PrefetchChildren(const BVHBottomView& bottom, const BVHWideNode& w)
{
    for (int slot = 0; slot < WIDE_CHILDREN; ++slot) {
        if (w.child[slot] == WIDE_EMPTY) break;
        if (w.count[slot] == WIDE_INNER) {
            const char* node = reinterpret_cast<const char*>(&bottom.wide[w.child[slot]]);
            __builtin_prefetch(node);
            __builtin_prefetch(node + 64);
        } else if (w.count[slot] > 0) {
            const char* triangles = reinterpret_cast<const char*>(&bottom.triangles[w.child[slot]]);
            __builtin_prefetch(triangles);
            __builtin_prefetch(triangles + 64);
        }
    }
}

// Children to visit, nearest first along a direction of the octant: by where their centre lies along it.
// Returns how many of the slots in hitSlots were written.
[[gnu::always_inline]] inline int OrderSlots(const BVHWideNode& w, std::uint32_t hitSlots, const float direction[3],
                                             int order[WIDE_CHILDREN])
{
    float key[WIDE_CHILDREN];
    int n = 0;
    for (; hitSlots; hitSlots &= hitSlots - 1) {
        const int slot = __builtin_ctz(hitSlots);
        float k = 0;
        for (int axis = 0; axis < 3; ++axis) k += direction[axis] * (w.lower[axis][slot] + w.upper[axis][slot]);
        int at = n++;
        for (; at > 0 && key[at - 1] > k; --at) {
            key[at] = key[at - 1];
            order[at] = order[at - 1];
        }
        key[at] = k;
        order[at] = slot;
    }
    return n;
}

// The children to visit in the order of their slots.
[[gnu::always_inline]] inline int SlotsInOrder(std::uint32_t hitSlots, int order[WIDE_CHILDREN])
{
    int n = 0;
    for (; hitSlots; hitSlots &= hitSlots - 1) order[n++] = __builtin_ctz(hitSlots);
    return n;
}

// Regroups sparse packets (as the binary walk does) where at least idleLanes of a packet's eight lanes
// are idle on average: returns the packets that carry the active lanes. The regrouped packets' slab
// terms are formed anew.
[[gnu::always_inline]] inline std::uint32_t RegroupIfSparse(RayStream& s, std::uint32_t packets, std::uint32_t active,
                                                            PacketSlabTerms* terms, TraversalStacks::RegroupRuns& runs,
                                                            std::uint32_t idleLanes = 4)
{
    if (packets > 1 && 8 * packets - active >= idleLanes * packets) {
        StoreSlabTerms(s, terms, packets, RepackPackets(s, packets, runs));
        return (active + 7) / 8;
    }
    return packets;
}

// Shadow rays few enough at an inner node (at most this many lanes of the stream entering it, or of a
// single packet entering one child) each walk its subtree alone: the union of scattered rays' paths
// visits far more nodes than each ray by itself, and there every box and triangle test was eight lanes
// wide for one or two rays. Nearest hits stay with the packets: walking alone did not pay for them.
inline constexpr std::uint32_t SHADOW_ALONE_LANES = 2;

// Lane k of packet p, a shadow ray, walks the wide tree alone from inner node start until a triangle
// blocks it: one ray against the four child boxes of a node at once, with the packet walks' slab formula
// (the packet's inverse direction, orgInvDir its origin x inverse direction, and its tMax) and their
// triangle test, so it finds what they would; children in slot order. A blocked lane is marked as the
// packet kernels mark it (packet tMax -1, ray tMax 0). Returns whether the lane is blocked (a lane
// blocked before counts too).
bool ShadowRayAlone(RayStream& s, const BVHBottomView& bottom, std::int32_t start, std::uint32_t octant, RayPacket& p,
                    int k, const float orgInvDir[3])
{
    const float tMax = p.tMax[k];
    if (!(tMax >= 0)) return true;
    const std::uint32_t ref = p.ref[k];
    const Vector3& dir = s.rays[ref / sizeof(StreamRay)].direction;
    const float origin[3] = {p.orgX[k], p.orgY[k], p.orgZ[k]};
    const float direction[3] = {dir.x, dir.y, dir.z};
    const float inverse[3] = {p.invDirX[k], p.invDirY[k], p.invDirZ[k]};
    __m128 inv[3], orgInv[3];
    // Where the near and far bounds of each axis lie in a node: the upper ones follow the lower ones.
    int nearAt[3], farAt[3];
    for (int axis = 0; axis < 3; ++axis) {
        inv[axis] = _mm_set1_ps(inverse[axis]);
        orgInv[axis] = _mm_set1_ps(orgInvDir[axis]);
        const bool negative = (octant >> axis) & 1;
        nearAt[axis] = WIDE_CHILDREN * (negative ? 3 + axis : axis);
        farAt[axis] = WIDE_CHILDREN * (negative ? axis : 3 + axis);
    }
    const __m128 limit = _mm_set1_ps(tMax);
    const __m128i emptySlot = _mm_set1_epi32(WIDE_EMPTY);
    WideChild stack[WIDE_STACK_ENTRIES];
    std::uint32_t depth = 0;
    WideChild at{start, WIDE_INNER};
    while (true) {
        if (at.count == WIDE_INNER) {
            const BVHWideNode& w = bottom.wide[at.child];
            const float* bounds = &w.lower[0][0];
            // Slab's order of axes and operands, so that every box test agrees with the packets'.
            __m128 tNear = _mm_fmsub_ps(_mm_load_ps(bounds + nearAt[0]), inv[0], orgInv[0]);
            __m128 tFar = _mm_fmsub_ps(_mm_load_ps(bounds + farAt[0]), inv[0], orgInv[0]);
            for (int axis = 1; axis < 3; ++axis) {
                tNear = _mm_max_ps(_mm_fmsub_ps(_mm_load_ps(bounds + nearAt[axis]), inv[axis], orgInv[axis]), tNear);
                tFar = _mm_min_ps(_mm_fmsub_ps(_mm_load_ps(bounds + farAt[axis]), inv[axis], orgInv[axis]), tFar);
            }
            const __m128 inside = _mm_and_ps(_mm_cmple_ps(tNear, tFar), _mm_cmple_ps(tNear, limit));
            const __m128i empty = _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(w.child)), emptySlot);
            std::uint32_t slots = std::uint32_t(_mm_movemask_ps(inside)) & ~std::uint32_t(_mm_movemask_ps(tFar)) &
                                  ~std::uint32_t(_mm_movemask_ps(_mm_castsi128_ps(empty)));
            if (slots) {
                const int nearest = __builtin_ctz(slots);
                // The later slots pushed last first, so that they come off the stack in slot order.
                for (std::uint32_t rest = slots & (slots - 1); rest;) {
                    const int slot = 31 - __builtin_clz(rest);
                    rest &= ~(1u << slot);
                    assert(depth < WIDE_STACK_ENTRIES);
                    stack[depth++] = {w.child[slot], w.count[slot]};
                }
                at = {w.child[nearest], w.count[nearest]};
                continue;
            }
        } else if (at.count > 0 && OccludeTrianglesRay(bottom.triangles, std::uint32_t(at.child),
                                                       std::uint32_t(at.child) + at.count, origin, direction, tMax)) {
            p.tMax[k] = -1.0f;
            BlockRay(s, ref);
            return true;
        }
        if (depth == 0) return false;
        at = stack[--depth];
    }
}

// Every active lane of the first `packets` active packets (their lanes in packetMasks), shadow rays,
// walks the subtree of inner node start alone.
void ShadowLanesAlone(RayStream& s, const BVHBottomView& bottom, std::int32_t start, std::uint32_t octant,
                      std::uint32_t packets, const PacketSlabTerms* terms)
{
    for (std::uint32_t i = 0; i < packets; ++i) {
        RayPacket& p = *s.activePackets[i];
        const PacketSlabTerms& t = terms[&p - s.packets];
        for (std::uint32_t lanes = s.packetMasks[i]; lanes; lanes &= lanes - 1) {
            const int k = __builtin_ctz(lanes);
            const float orgInvDir[3] = {t.orgInvDir[0][k], t.orgInvDir[1][k], t.orgInvDir[2][k]};
            ShadowRayAlone(s, bottom, start, octant, p, k, orgInvDir);
        }
    }
}

// The single-packet walk of the wide tree from wide node start: as SingleBottom. Nearest hits visit the
// children nearest first; occlusion in the order of their slots, as sorting them costs more at every
// node than it saves in finding a blocker; the few shadow lanes that enter a child alone walk it alone.
template <bool OCCLUSION>
bool SingleWide(Query& q, RayStream& s, const BVHBottomView& bottom, std::int32_t start, std::uint32_t octant)
{
    BeginSingle(s, true);
    TraversalStacks::WideSingle& stack = q.stacks.bottomWideSingle;
    stack.depth = 0;
    // Lanes are not normalised, but all share the octant's signs: their sum orders the children well
    // enough.
    float direction[3] = {0, 0, 0};
    if (!OCCLUSION)
        for (int axis = 0; axis < 3; ++axis)
            for (int lane = 0; lane < PACKET_LANES; ++lane) direction[axis] += s.directions[axis][lane];
    WideChild at{start, WIDE_INNER};
    while (!(OCCLUSION && s.laneMask == 0xFF)) {
        if (at.count == WIDE_INNER) {
            const BVHWideNode& w = bottom.wide[at.child];
            PrefetchChildren(bottom, w);
            const RayPacket& p = *s.activePackets[0];
            const Float8 ix = Float8::Load(p.invDirX), iy = Float8::Load(p.invDirY), iz = Float8::Load(p.invDirZ);
            const Float8 oix = Float8::Load(s.orgInvDir[0]), oiy = Float8::Load(s.orgInvDir[1]);
            const Float8 oiz = Float8::Load(s.orgInvDir[2]);
            const Float8 tMax = Float8::Load(p.tMax);
            std::uint32_t hitSlots = 0;
            for (int slot = 0; slot < WIDE_CHILDREN; ++slot) {
                if (!SlotUse(w, slot)) break;
                const std::uint32_t entering = SlabTest(SlotCorners(w, slot, octant), ix, iy, iz, oix, oiy, oiz, tMax).Bits();
                if (OCCLUSION && w.count[slot] == WIDE_INNER && entering &&
                    std::uint32_t(__builtin_popcount(entering)) <= SHADOW_ALONE_LANES) {
                    RayPacket& lanesOf = *s.activePackets[0];
                    for (std::uint32_t lanes = entering; lanes; lanes &= lanes - 1) {
                        const int k = __builtin_ctz(lanes);
                        const float orgInvDir[3] = {s.orgInvDir[0][k], s.orgInvDir[1][k], s.orgInvDir[2][k]};
                        if (ShadowRayAlone(s, bottom, w.child[slot], octant, lanesOf, k, orgInvDir))
                            s.laneMask |= 1u << k;
                    }
                    continue;
                }
                if (entering) hitSlots |= 1u << slot;
            }
            if (hitSlots) {
                int order[WIDE_CHILDREN];
                const int n = OCCLUSION ? SlotsInOrder(hitSlots, order) : OrderSlots(w, hitSlots, direction, order);
                for (int k = n - 1; k > 0; --k) Push(stack, WideChild{w.child[order[k]], w.count[order[k]]});
                at = {w.child[order[0]], w.count[order[0]]};
                continue;
            }
        } else if constexpr (OCCLUSION) {
            OccludeTrianglesSingle(s, bottom.triangles, std::uint32_t(at.child), std::uint32_t(at.child) + at.count);
        } else {
            IntersectTrianglesSingle(s, bottom.triangles, std::uint32_t(at.child), std::uint32_t(at.child) + at.count);
        }
        if (stack.depth == 0) break;
        at = stack.entries[--stack.depth];
    }
    if constexpr (OCCLUSION) {
        CommitSingleOcclusion(s);
        return s.laneMask == 0xFF;
    }
    CommitSingleHits(s);
    return false;
}

// Shadow rays below the wide root are regrouped only where three quarters of the lanes are idle, not
// half: a regroup moves every lane of the packets concerned, and on a large mesh that cost the shadow
// walk more than the sparser packets it spared.
inline constexpr std::uint32_t SHADOW_REGROUP_IDLE_LANES = 6;

// The least and the greatest of eight lanes.
[[gnu::always_inline]] inline float LeastLane(Float8 v)
{
    __m256 m = _mm256_min_ps(v.v, _mm256_permute2f128_ps(v.v, v.v, 1));
    m = _mm256_min_ps(m, _mm256_shuffle_ps(m, m, 0x4E));
    m = _mm256_min_ps(m, _mm256_shuffle_ps(m, m, 0xB1));
    return _mm256_cvtss_f32(m);
}

[[gnu::always_inline]] inline float GreatestLane(Float8 v)
{
    __m256 m = _mm256_max_ps(v.v, _mm256_permute2f128_ps(v.v, v.v, 1));
    m = _mm256_max_ps(m, _mm256_shuffle_ps(m, m, 0x4E));
    m = _mm256_max_ps(m, _mm256_shuffle_ps(m, m, 0xB1));
    return _mm256_cvtss_f32(m);
}

// Both walks test a node's children against the bounds of the packets that entered it before they push
// them, from this many packets on: fewer are tested one by one as cheaply.
inline constexpr std::uint32_t BOUNDED_CHILD_PACKETS = 8;

// The used children of a wide node that none of the first `packets` active packets can enter, as slot
// bits, from the bounds of all their lanes that are numbers (inverse direction, origin, and the greatest
// tMax now): per axis the least entry and the greatest exit distance of any ray within those bounds, in
// double. A child is passed over when even those say the rays miss it: the least entry beyond the
// greatest exit or beyond every tMax, or the greatest exit behind the origin. The margin of each
// distance covers the rounding of the slab test's floats (a few units in the last place of (|corner| +
// |origin|) x |inverse|) many times over, so a child passed over is one in which the packets' own slab
// test would find no lane that can hit anything, then or later (tMax only falls; a blocked shadow lane's
// -1 is below every other, so it never raises the greatest). A tile of camera rays shares its origin and
// spans a narrow frustum, and so do the shadow rays of one light (they start at the light): most of the
// children their packets miss go without a test of each packet.
std::uint32_t ChildrenMissed(const RayStream& s, const BVHWideNode& w, std::uint32_t used, std::uint32_t octant,
                             std::uint32_t packets, const PacketSlabTerms* terms)
{
    const std::uintptr_t toTerms = std::uintptr_t(terms) - std::uintptr_t(s.packets);
    // Named accumulators rather than arrays, so that all thirteen stay in registers across the loop.
    // A ray with a value that is not a number (direction, origin or limit) finds no hit, so it is left
    // out: each packet's values come first in Min and Max, which return their second operand where
    // either is not a number, so such a value neither enters the bounds nor wipes out what the other
    // packets' rays put into its lane. The accumulators start from infinities rather than the first
    // packet's values for the same reason.
    const Float8 inf = Float8::Broadcast(INFINITY), negInf = Float8::Broadcast(-INFINITY);
    Float8 ixLow = inf, iyLow = inf, izLow = inf, oxLow = inf, oyLow = inf, ozLow = inf;
    Float8 ixHigh = negInf, iyHigh = negInf, izHigh = negInf, oxHigh = negInf, oyHigh = negInf, ozHigh = negInf;
    Float8 tMax = negInf;
    for (std::uint32_t i = 0; i < packets; ++i) {
        const RayPacket* p = s.activePackets[i];
        const PacketSlabTerms* t = reinterpret_cast<const PacketSlabTerms*>(std::uintptr_t(p) + toTerms);
        const Float8 ix = Float8::Load(t->invDir[0]), iy = Float8::Load(t->invDir[1]), iz = Float8::Load(t->invDir[2]);
        const Float8 ox = Float8::Load(p->orgX), oy = Float8::Load(p->orgY), oz = Float8::Load(p->orgZ);
        ixLow = Min(ix, ixLow), ixHigh = Max(ix, ixHigh);
        iyLow = Min(iy, iyLow), iyHigh = Max(iy, iyHigh);
        izLow = Min(iz, izLow), izHigh = Max(iz, izHigh);
        oxLow = Min(ox, oxLow), oxHigh = Max(ox, oxHigh);
        oyLow = Min(oy, oyLow), oyHigh = Max(oy, oyHigh);
        ozLow = Min(oz, ozLow), ozHigh = Max(oz, ozHigh);
        tMax = Max(Float8::Load(p->tMax), tMax);
    }
    const double invLow[3] = {LeastLane(ixLow), LeastLane(iyLow), LeastLane(izLow)};
    const double invHigh[3] = {GreatestLane(ixHigh), GreatestLane(iyHigh), GreatestLane(izHigh)};
    const double orgLow[3] = {LeastLane(oxLow), LeastLane(oyLow), LeastLane(ozLow)};
    const double orgHigh[3] = {GreatestLane(oxHigh), GreatestLane(oyHigh), GreatestLane(ozHigh)};
    const __m256d sign = _mm256_set1_pd(-0.0);
    __m256d enter = _mm256_set1_pd(-DBL_MAX), leave = _mm256_set1_pd(DBL_MAX);
    for (int axis = 0; axis < 3; ++axis) {
        const bool negative = (octant >> axis) & 1;
        const __m256d nearPlane = _mm256_cvtps_pd(_mm_load_ps(negative ? w.upper[axis] : w.lower[axis]));
        const __m256d farPlane = _mm256_cvtps_pd(_mm_load_ps(negative ? w.lower[axis] : w.upper[axis]));
        const double il = invLow[axis], ih = invHigh[axis], ol = orgLow[axis], oh = orgHigh[axis];
        const __m256d invL = _mm256_set1_pd(il), invH = _mm256_set1_pd(ih);
        const __m256d nearA = _mm256_sub_pd(nearPlane, _mm256_set1_pd(oh));
        const __m256d nearB = _mm256_sub_pd(nearPlane, _mm256_set1_pd(ol));
        const __m256d farA = _mm256_sub_pd(farPlane, _mm256_set1_pd(oh));
        const __m256d farB = _mm256_sub_pd(farPlane, _mm256_set1_pd(ol));
        const __m256d nearest = _mm256_min_pd(_mm256_min_pd(_mm256_mul_pd(nearA, invL), _mm256_mul_pd(nearA, invH)),
                                              _mm256_min_pd(_mm256_mul_pd(nearB, invL), _mm256_mul_pd(nearB, invH)));
        const __m256d farthest = _mm256_max_pd(_mm256_max_pd(_mm256_mul_pd(farA, invL), _mm256_mul_pd(farA, invH)),
                                               _mm256_max_pd(_mm256_mul_pd(farB, invL), _mm256_mul_pd(farB, invH)));
        const double inverse = std::fmax(std::fabs(il), std::fabs(ih));
        const double origin = std::fmax(std::fabs(ol), std::fabs(oh));
        const __m256d size = _mm256_add_pd(
            _mm256_add_pd(_mm256_andnot_pd(sign, nearPlane), _mm256_andnot_pd(sign, farPlane)), _mm256_set1_pd(2 * origin));
        const __m256d margin = _mm256_mul_pd(size, _mm256_set1_pd(1e-6 * inverse));
        enter = _mm256_max_pd(enter, _mm256_sub_pd(nearest, margin));
        leave = _mm256_min_pd(leave, _mm256_add_pd(farthest, margin));
    }
    const __m256d limit = _mm256_set1_pd(double(GreatestLane(tMax)));
    const __m256d missed = _mm256_or_pd(
        _mm256_or_pd(_mm256_cmp_pd(enter, leave, _CMP_GT_OQ), _mm256_cmp_pd(enter, limit, _CMP_GT_OQ)),
        _mm256_cmp_pd(leave, _mm256_setzero_pd(), _CMP_LT_OQ));
    return std::uint32_t(_mm256_movemask_pd(missed)) & used;
}

// The stream walk of the first `total` active packets, all of one octant, through the wide tree.
// Children are tested when they are visited, with the packets that entered their parent: by then the
// rays of the nearer children may have found nearer hits. Every child of a node is pushed at once,
// nearest on top, and the nodes of those that are inner ones start loading right away.
template <bool OCCLUSION>
void WalkWide(Query& q, RayStream& s, const BVHBottomView& bottom, std::uint32_t octant, std::uint32_t total)
{
    // The octant's first ray orders the children of every wide node of the walk.
    const Vector3& first = s.rays[s.activePackets[0]->ref[0] / sizeof(StreamRay)].direction;
    const float direction[3] = {first.x, first.y, first.z};
    TraversalStacks::WideStream& stack = q.stacks.bottomWide;
    stack.depth = 0;
    PacketSlabTerms* terms = q.stacks.slabTerms;
    StoreSlabTerms(s, terms, total);
    std::uint32_t packets = 0, lanes = 0;
    {
        std::uint32_t kept = 0;
        lanes = TestPacketsExact<true>(s, SelectCorners(bottom.nodes[0], octant), total, kept, terms);
        if (lanes == 0) return;
        if (OCCLUSION && lanes <= SHADOW_ALONE_LANES) {
            ShadowLanesAlone(s, bottom, 0, octant, kept, terms);
            return;
        }
        packets = RegroupIfSparse(s, kept, lanes, terms, q.stacks.regroup);
    }
    WideChild at{0, WIDE_INNER};
    while (true) {
        if (at.count == WIDE_INNER) {
            const BVHWideNode& w = bottom.wide[at.child];
            if (packets > 1) {
                PrefetchChildren(bottom, w);
                std::uint32_t used = 0;
                for (int slot = 0; slot < WIDE_CHILDREN; ++slot) used |= (SlotUse(w, slot) & 1u) << slot;
                if (packets >= BOUNDED_CHILD_PACKETS) used &= ~ChildrenMissed(s, w, used, octant, packets, terms);
                int order[WIDE_CHILDREN];
                const int n = OrderSlots(w, used, direction, order);
                for (int k = n - 1; k >= 0; --k)
                    Push(stack, WideStreamEntry{std::uint32_t(at.child), std::uint32_t(order[k]), lanes, packets});
            } else if (SingleWide<OCCLUSION>(q, s, bottom, at.child, octant)) {
                DropFinished(s, stack, total, 1, 0);
            }
        } else if constexpr (!OCCLUSION) {
            IntersectTrianglesStream(s, bottom.triangles, std::uint32_t(at.child), std::uint32_t(at.child) + at.count,
                                     packets);
        } else {
            const std::uint32_t kept = OccludeTrianglesStream(s, bottom.triangles, std::uint32_t(at.child),
                                                              std::uint32_t(at.child) + at.count, packets);
            DropFinished(s, stack, total, packets, kept);
        }
        // The next pushed child that some packet enters.
        while (true) {
            if (stack.depth == 0) return;
            const WideStreamEntry& entry = stack.entries[--stack.depth];
            const BVHWideNode& w = bottom.wide[entry.node];
            std::uint32_t kept = 0;
            lanes = TestPacketsExact<true>(s, SlotCorners(w, int(entry.slot), octant), entry.packets, kept, terms);
            if (lanes == 0) continue;
            if (OCCLUSION && lanes <= SHADOW_ALONE_LANES && w.count[entry.slot] == WIDE_INNER) {
                ShadowLanesAlone(s, bottom, w.child[entry.slot], octant, kept, terms);
                continue;
            }
            const std::uint32_t idle = OCCLUSION ? SHADOW_REGROUP_IDLE_LANES : 4;
            packets = lanes < entry.lanes ? RegroupIfSparse(s, kept, lanes, terms, q.stacks.regroup, idle) : kept;
            at = {w.child[entry.slot], w.count[entry.slot]};
            break;
        }
    }
}

// ---- stream walks ----------------------------------------------------------------------------------

// The walk of the first `total` active packets of the stream, all of one octant, the same shape at both
// levels and for both queries.
template <bool TOP, bool OCCLUSION>
void WalkOctant(Query& q, RayStream& s, const BVHFlatNode* nodes, const BVHBottomView* bottom, std::uint32_t octant,
                std::uint32_t total)
{
    std::uint32_t packets = total;
    std::uint32_t lanes = PACKET_LANES * packets;
    std::uint32_t nodeIndex = 0;
    TraversalStacks::Stream& stack = TOP ? q.stacks.topStream : q.stacks.bottomStream;
    stack.depth = 0;
    const bool range = TOP ? q.options.rangeScanTop : q.options.rangeScanBottom;
    while (true) {
        const BVHFlatNode& node = nodes[nodeIndex];
        std::uint32_t kept = 0;
        const std::uint32_t active = range ? TestPacketsRange(s, node, octant, packets)
                                           : TestPacketsExact(s, SelectCorners(node, octant), packets, kept);
        if (active != 0) {
            if (active < lanes) {
                packets = range ? CompactPackets(s, packets) : kept;
                // The instance visit copies whole packets, so a top leaf always gets dense ones.
                if ((TOP && node.first >= 0) || (packets > 1 && 8 * packets - active >= 4 * packets)) {
                    RepackPackets(s, packets, q.stacks.regroup);
                    packets = (active + 7) / 8;
                }
            }
            if (node.first < 0) {
                if (packets > 1) {
                    const int axis = LongestAxis(node);
                    const std::uint32_t nearChild = node.count + ((octant >> axis) & 1);
                    const std::uint32_t farChild = node.count + node.count + 1 - nearChild;
                    Push(stack, StreamStackEntry{farChild, active, packets});
                    nodeIndex = nearChild;
                    lanes = active;
                    continue;
                }
                bool blocked;
                if constexpr (TOP)
                    blocked = SingleTop<OCCLUSION>(q, s, &node, octant);
                else
                    blocked = SingleBottom<OCCLUSION>(q, s, *bottom, &node, octant);
                if (blocked) DropFinished(s, stack, total, 1, 0);
            } else if constexpr (TOP && !OCCLUSION) {
                VisitInstanceClosest(q, node, octant, packets);
            } else if constexpr (TOP && OCCLUSION) {
                DropFinished(s, stack, total, packets, VisitInstanceOcclusion(q, node, octant, packets));
            } else if constexpr (!OCCLUSION) {
                IntersectTrianglesStream(s, bottom->triangles, std::uint32_t(node.first),
                                         std::uint32_t(node.first) + node.count, packets);
            } else {
                const std::uint32_t kept = OccludeTrianglesStream(s, bottom->triangles, std::uint32_t(node.first),
                                                                  std::uint32_t(node.first) + node.count, packets);
                DropFinished(s, stack, total, packets, kept);
            }
        }
        if (stack.depth == 0) return;
        const StreamStackEntry& entry = stack.entries[--stack.depth];
        nodeIndex = entry.node;
        lanes = entry.lanes;
        packets = entry.packets;
    }
}

// The walk of one octant's packets of the stream.
template <bool TOP, bool OCCLUSION>
void TraverseOctant(Query& q, RayStream& s, const BVHFlatNode* nodes, const BVHBottomView* bottom, std::uint32_t octant)
{
    if (s.octantCounts[octant] == 0) return;
    WalkOctant<TOP, OCCLUSION>(q, s, nodes, bottom, octant, s.SelectOctant(octant));
}

// The first active packets of the stream, all of one octant, through a bottom tree: its wide tree where
// it has one.
template <bool OCCLUSION>
void WalkBottomPackets(Query& q, RayStream& s, const BVHBottomView& bottom, std::uint32_t octant, std::uint32_t packets)
{
    if (bottom.wide)
        WalkWide<OCCLUSION>(q, s, bottom, octant, packets);
    else
        WalkOctant<false, OCCLUSION>(q, s, bottom.nodes, &bottom, octant, packets);
}

void WalkBottom(Query& q, RayStream& s, const BVHBottomView& bottom, std::uint32_t octant, std::uint32_t packets)
{
    WalkBottomPackets<false>(q, s, bottom, octant, packets);
}

// The local stream, its packets built and its hits reset, through one instance's bottom tree, all
// octants.
template <bool OCCLUSION>
void TraceLocal(Query& q, const BVHBottomView& bottom)
{
    RayStream& local = q.batch.local;
    for (std::uint32_t octant = 0; octant < OCTANTS; ++octant)
        if (local.octantCounts[octant] != 0)
            WalkBottomPackets<OCCLUSION>(q, local, bottom, octant, local.SelectOctant(octant));
}

// a x b, never fused with an addition that follows: the instance transform gives the very floats of
// TransformToInstance, which is built for a processor without fused multiply-add.
[[gnu::always_inline]] inline Float8 Product(Float8 a, Float8 b)
{
    Float8 p = a * b;
    asm("" : "+x"(p.v));
    return p;
}

// Row vector v times the matrix's upper 3 x 3, plus its translation when point: in the order the scalar
// transform adds.
[[gnu::always_inline]] inline void Transform(const float* m, bool point, Float8& x, Float8& y, Float8& z)
{
    Float8 out[3];
    for (int c = 0; c < 3; ++c) {
        out[c] = (Product(x, Float8::Broadcast(m[c])) + Product(y, Float8::Broadcast(m[4 + c]))) +
                 Product(z, Float8::Broadcast(m[8 + c]));
        if (point) out[c] = out[c] + Float8::Broadcast(m[12 + c]);
    }
    x = out[0];
    y = out[1];
    z = out[2];
}

// The octant of eight directions, or -1 where they do not share one.
[[gnu::always_inline]] inline int SharedOctant(Float8 dx, Float8 dy, Float8 dz)
{
    const std::uint32_t sx = Simd::SignBits(dx).Bits(), sy = Simd::SignBits(dy).Bits(), sz = Simd::SignBits(dz).Bits();
    const auto uniform = [](std::uint32_t bits) { return bits == 0 || bits == 0xFF; };
    if (!uniform(sx) || !uniform(sy) || !uniform(sz)) return -1;
    return int((sx & 1) | (sy & 1) << 1 | (sz & 1) << 2);
}

}  // namespace

bool MoveIntoInstance(RayBatch& batch, const BVHInstance& instance, std::uint32_t packets, bool resetHits)
{
    RayStream& local = batch.local;
    const RayStream& world = batch.primary;
    const float* m = instance.inverseWorld.m;
    const bool identity = instance.isIdentity != 0;
    const char* worldDirections = reinterpret_cast<const char*>(world.rays) + offsetof(StreamRay, direction);
    const Float8 tiny = Float8::Broadcast(TINY_DIRECTION_COMPONENT);
    const Float8 huge = Float8::Broadcast(1.0f / TINY_DIRECTION_COMPONENT);
    const Float8 one = Float8::Broadcast(1.0f);
    std::uint8_t octantOf[STREAM_PACKETS];
    std::uint32_t perOctant[OCTANTS] = {};
    for (std::uint32_t i = 0; i < packets; ++i) {
        const RayPacket& w = *world.activePackets[i];
        Float8 ox = Float8::Load(w.orgX), oy = Float8::Load(w.orgY), oz = Float8::Load(w.orgZ);
        Float8 dx, dy, dz;
        Simd::LoadTransposed3(worldDirections, w.ref, dx, dy, dz);
        if (!identity) {
            Transform(m, true, ox, oy, oz);
            Transform(m, false, dx, dy, dz);
        }
        const int octant = SharedOctant(dx, dy, dz);
        if (octant < 0) return false;
        octantOf[i] = std::uint8_t(octant);
        ++perOctant[octant];
        // The packet in the world packet's place for now, its lanes the local rays 8i to 8i + 7.
        RayPacket& p = local.packets[i];
        ox.Store(p.orgX);
        oy.Store(p.orgY);
        oz.Store(p.orgZ);
        if (identity) {
            std::memcpy(p.invDirX, w.invDirX, sizeof p.invDirX);
            std::memcpy(p.invDirY, w.invDirY, sizeof p.invDirY);
            std::memcpy(p.invDirZ, w.invDirZ, sizeof p.invDirZ);
        } else {
            Select(Abs(dx) < tiny, one / dx, CopySign(huge, dx)).Store(p.invDirX);
            Select(Abs(dy) < tiny, one / dy, CopySign(huge, dy)).Store(p.invDirY);
            Select(Abs(dz) < tiny, one / dz, CopySign(huge, dz)).Store(p.invDirZ);
        }
        const Float8 tMax = Float8::Load(w.tMax);
        tMax.Store(p.tMax);
        const std::uint32_t base = PACKET_LANES * i;
        for (int k = 0; k < PACKET_LANES; ++k) p.ref[k] = (base + std::uint32_t(k)) * std::uint32_t(sizeof(StreamRay));
        const Int8 refs = Int8::Load(p.ref);
        // The ray records, one vector each: origin, own reference, direction, limit.
        Float8 records[PACKET_LANES] = {ox, oy, oz, Simd::AsFloat(refs), dx, dy, dz, tMax};
        Simd::Transpose(records);
        for (int k = 0; k < PACKET_LANES; ++k) {
            const std::uint32_t j = base + std::uint32_t(k);
            records[k].Store(&local.rays[j].origin.x);
            local.octants[j] = std::uint32_t(octant);
            if (resetHits) {
                local.hits[j].t = FLT_MAX;
                local.hits[j].instance = -1;
            }
        }
    }
    local.count = PACKET_LANES * packets;
    std::uint32_t octants = 0;
    for (std::uint32_t k = 0; k < OCTANTS; ++k) {
        local.octantCounts[k] = PACKET_LANES * perOctant[k];
        octants += perOctant[k] != 0;
    }
    if (octants <= 1) return true;
    // Packets of several octants: into the octants' runs, each in the order of its world packets (a
    // stable sort by octant, as the build would make them).
    std::uint32_t next[OCTANTS];
    for (std::uint32_t k = 0, at = 0; k < OCTANTS; ++k) {
        next[k] = at;
        at += perOctant[k];
    }
    RayPacket sorted[STREAM_PACKETS];
    for (std::uint32_t i = 0; i < packets; ++i) sorted[next[octantOf[i]]++] = local.packets[i];
    std::memcpy(local.packets, sorted, packets * sizeof(RayPacket));
    return true;
}

std::uint32_t BoxLaneMask(const BVHFlatNode& node, const RayPacket& packet, std::uint32_t octant)
{
    return PacketMask(SelectCorners(node, octant), packet);
}

void TraceClosest(const TraversalOptions& options, RayBatch& batch, const BVHTop& top, TraversalStacks& stacks)
{
    RayStream& s = batch.primary;
    s.ResetHits();
    const BVHTopView view = TraversalView(top);
    if (view.nodeCount == 0) return;
    BuildPackets(s);
    Query q{options, batch, view, stacks, nullptr, nullptr, 0.0f};
    for (std::uint32_t octant = 0; octant < OCTANTS; ++octant)
        TraverseOctant<true, false>(q, s, view.nodes, nullptr, octant);
    FinishWorldHits(s);
}

void TraceOcclusion(const TraversalOptions& options, RayBatch& batch, const BVHTop& top, const TextureContext& textures,
                    Vector4* transmittance, float rayOffset, TraversalStacks& stacks)
{
    const BVHTopView view = TraversalView(top);
    if (view.nodeCount == 0) return;
    RayStream& s = batch.primary;
    BuildPackets(s);
    Query q{options, batch, view, stacks, &textures, transmittance, rayOffset};
    for (std::uint32_t octant = 0; octant < OCTANTS; ++octant)
        TraverseOctant<true, true>(q, s, view.nodes, nullptr, octant);
}

}  // namespace KELO

#pragma once
// The two ray queries of the renderer, answered for a whole batch at once through the two-level
// hierarchy: the nearest hit of every ray, and how much light passes along every shadow ray.
//
// Both are kernels compiled for AVX2 and FMA: call them only where RayTracerCoreSupported() said yes.
// They are plain functions, so nothing vector-flavoured is ever inlined into the caller.

#include "base/math/vector4.h"
#include "raytracer/core/bvh/bvhflatnode.h"
#include "raytracer/core/bvh/raybatch.h"

#include <cstdint>

namespace KELO {

class BVHTop;
class TextureContext;
struct RayBatch;

// Whether node tests use the range scan (test from both ends, assume the packets between the first
// and the last hit hit too) or test every packet exactly, per level. The bottom level's wide tree is
// always tested exactly, so rangeScanBottom only applies to a bottom hierarchy without one. The renderer
// owns one.
struct TraversalOptions {
    std::uint8_t rangeScanTop = 1;
    std::uint8_t rangeScanBottom = 1;

    void SetTop(bool on) { rangeScanTop = on ? 1 : 0; }
    void SetBottom(bool on) { rangeScanBottom = on ? 1 : 0; }
};

inline constexpr int TRAVERSAL_STACK_ENTRIES = 256;
static_assert(BVH_MAX_DEPTH < TRAVERSAL_STACK_ENTRIES, "a walk holds at most one stack entry per tree level");

// A node still to visit with the lanes and packets that were active when it was pushed.
struct StreamStackEntry {
    std::uint32_t node;
    std::uint32_t lanes;
    std::uint32_t packets;
};

// The wide bottom walks push up to three children per level of the wide tree, which is no deeper than
// the binary one.
inline constexpr int WIDE_STACK_ENTRIES = (WIDE_CHILDREN - 1) * BVH_MAX_DEPTH + 1;

// A child of a wide node still to test and visit with the lanes and packets that were active when it
// was pushed.
struct WideStreamEntry {
    std::uint32_t node;
    std::uint32_t slot;
    std::uint32_t lanes;
    std::uint32_t packets;
};

// A wide node's child as the single-packet walk keeps it: its child and count fields.
struct WideChild {
    std::int32_t child;
    std::uint32_t count;
};

// One per render worker: the stream and single-packet stacks of both levels.
struct TraversalStacks {
    struct Stream {
        std::uint64_t depth = 0;
        StreamStackEntry entries[TRAVERSAL_STACK_ENTRIES];
    };
    struct Single {
        std::uint64_t depth = 0;
        const BVHFlatNode* entries[TRAVERSAL_STACK_ENTRIES];
    };
    Stream topStream;
    Single topSingle;
    Stream bottomStream;
    Single bottomSingle;
    struct WideStream {
        std::uint64_t depth = 0;
        WideStreamEntry entries[WIDE_STACK_ENTRIES];
    };
    struct WideSingle {
        std::uint64_t depth = 0;
        WideChild entries[WIDE_STACK_ENTRIES];
    };
    WideStream bottomWide;
    WideSingle bottomWideSingle;
    // What the wide bottom walk's box tests read of each packet of its stream besides tMax, by packet
    // slot: per axis the inverse direction and origin x inverse direction, side by side in three cache
    // lines. As large as a packet, so that a packet's terms lie at a fixed distance from it (the rest
    // is never touched).
    struct alignas(64) PacketSlabTerms {
        float invDir[3][PACKET_LANES];
        float orgInvDir[3][PACKET_LANES];
        float unused[sizeof(RayPacket) / sizeof(float) - 6 * PACKET_LANES];
    };
    static_assert(sizeof(PacketSlabTerms) == sizeof(RayPacket));
    PacketSlabTerms slabTerms[STREAM_PACKETS];
    // Where a regroup of packets lays out their lanes, field by field (a packet's eight vectors): the
    // active lanes' run and the others', each with a packet's lanes of room for the unaligned stores
    // that run past its ends. About 200 KB: kept with the worker rather than on the stack, whose pages
    // every new thread has to fault in afresh.
    static constexpr int PACKET_FIELDS = int(sizeof(RayPacket) / sizeof(float)) / PACKET_LANES;
    struct RegroupRuns {
        alignas(32) float active[PACKET_FIELDS][STREAM_PACKETS * PACKET_LANES + PACKET_LANES];
        alignas(32) float inactive[PACKET_FIELDS][PACKET_LANES + STREAM_PACKETS * PACKET_LANES + PACKET_LANES];
    };
    RegroupRuns regroup;
};

// Afterwards every ray of the batch's primary stream has its hit, and a ray that hit has its tMax
// lowered to the hit distance.
void TraceClosest(const TraversalOptions& options, RayBatch& batch, const BVHTop& top, TraversalStacks& stacks);

// Multiplies each shadow ray's transmittance (one per ray position) by the filter of every surface that
// counts along it; a fourth component of 0 means blocked. The shadow stream's hits are not touched; a ray
// that an opaque surface blocks may come back with its tMax at 0.
void TraceOcclusion(const TraversalOptions& options, RayBatch& batch, const BVHTop& top, const TextureContext& textures,
                    Vector4* transmittance, float rayOffset, TraversalStacks& stacks);

}  // namespace KELO

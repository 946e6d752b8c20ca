#pragma once
// A render worker's rays of one bounce: the ray stream the traversal answers all at once, sorted by
// direction octant into 8-wide packets, with one hit per ray; the weights and output slots that shading
// reads beside them; and an overflow list for rays beyond the stream's capacity.
//
// Rays stay where they were pushed and are referred to by position: sorting and regrouping move 32-bit
// references (position x 32, the ray's byte offset, which the kernels gather with), never records.
// Each worker owns its batches; nothing here locks.

#include "base/math/ray.h"
#include "base/math/vector3.h"
#include "base/math/vector4.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace KELO {

struct BVHBottomView;
struct BVHInstance;

inline constexpr int STREAM_RAYS = 3072;
inline constexpr int PACKET_LANES = 8;
// 384 full packets, plus one partly filled packet for each of the 8 octants.
inline constexpr int STREAM_PACKETS = STREAM_RAYS / PACKET_LANES + 8;
inline constexpr int OCTANTS = 8;

// Origin, own position x 32, direction (any length), distance limit.
struct StreamRay {
    Vector3 origin;
    std::uint32_t self;
    Vector3 direction;
    float tMax;
};
static_assert(sizeof(StreamRay) == 32);

// The nearest hit of a ray: instance (the scene node ID of the geometry node; -1 none), distance
// (FLT_MAX none), world point and unit shading normal, triangle position in the instance's bottom
// hierarchy, the weights of its first and third corners. Until FinishWorldHits makes the world point
// and normal (and in the local stream of an instance visit) w0 and w2 hold the raw weights of the
// second and third corners instead.
struct StreamHit {
    std::int32_t instance;
    float t;
    Vector3 point;
    Vector3 normal;
    std::uint64_t triangle;
    float w0;
    float w2;
};

// Eight rays as vectors: origins, inverse directions, distance limits and references.
struct alignas(32) RayPacket {
    float orgX[PACKET_LANES];
    float invDirX[PACKET_LANES];
    float orgY[PACKET_LANES];
    float invDirY[PACKET_LANES];
    float orgZ[PACKET_LANES];
    float invDirZ[PACKET_LANES];
    float tMax[PACKET_LANES];
    std::uint32_t ref[PACKET_LANES];
};
static_assert(sizeof(RayPacket) == 256);

// A ray waiting beyond a full stream.
struct PendingRay {
    Vector3 origin;
    std::uint32_t word;
    Vector3 direction;
    float tMax;
    Vector4 weight;
    std::int32_t sampleSlot;
};

// Direction components of smaller magnitude count as zero for the packets' inverse directions.
inline constexpr float TINY_DIRECTION_COMPONENT = 1e-18f;

// The direction octant: bit 0 set for a negative x (-0 included), bit 1 y, bit 2 z.
inline std::uint32_t DirectionOctant(const Vector3& direction)
{
    std::uint32_t x, y, z;
    std::memcpy(&x, &direction.x, 4);
    std::memcpy(&y, &direction.y, 4);
    std::memcpy(&z, &direction.z, 4);
    return x >> 31 | (y >> 31) << 1 | (z >> 31) << 2;
}
// The packets' inverse direction of one component. Exact reciprocals, except that components of
// magnitude below 1e-18 (zeros included) become +-1e18 by their sign: the box tests multiply corners by
// it, and an infinite inverse would turn an axis-parallel ray's test into NaN instead of an answer.
float SafeInverse(float d);

struct alignas(32) RayStream {
    // The single-packet walk: origin x inverse direction of the packet it follows.
    alignas(32) float orgInvDir[3][PACKET_LANES];
    // Directions of the packet being tested against triangles.
    alignas(32) float directions[3][PACKET_LANES];
    // Single-packet hit state: weights of the second and third corners, triangle position.
    alignas(32) float singleW1[PACKET_LANES];
    alignas(32) float singleW2[PACKET_LANES];
    alignas(32) std::uint32_t singleTriangle[PACKET_LANES];
    // Lanes of the single-packet walk that found a hit (nearest) or are blocked (occlusion).
    std::uint32_t laneMask;
    std::uint32_t count;
    // What the triangle tests write into a hit's instance: -1, except while an identity instance's
    // bottom hierarchy is walked with the world stream itself, when it is that instance's index.
    std::int32_t hitInstance;
    alignas(32) StreamRay rays[STREAM_RAYS];
    StreamHit hits[STREAM_RAYS];
    // Where each ray's nearest hit so far lies: the bottom hierarchy and the instance of the visit that
    // found it. Read only for rays with a hit, when their world point and normal are made.
    const BVHBottomView* hitBottoms[STREAM_RAYS];
    const BVHInstance* hitInstances[STREAM_RAYS];
    std::uint32_t octants[STREAM_RAYS];
    RayPacket packets[STREAM_PACKETS];
    RayPacket* activePackets[STREAM_PACKETS];
    std::uint8_t packetMasks[STREAM_PACKETS];
    std::uint32_t octantCounts[OCTANTS];

    // Empty; rays zero, every hit reset (instance -1, t FLT_MAX, triangle all ones, the rest zero).
    RayStream();

    // Appends a ray when fewer than STREAM_RAYS are held; else drops it (callers check first).
    void Push(const Ray& ray)
    {
        if (count >= STREAM_RAYS) return;
        ++octantCounts[WriteRay(count, ray.origin, ray.direction, ray.maxDistance)];
        ++count;
    }
    // Writes ray i's record and octant, leaving the counts to the caller; returns its octant.
    std::uint32_t WriteRay(std::uint32_t i, const Vector3& origin, const Vector3& direction, float tMax)
    {
        StreamRay& r = rays[i];
        r.origin = origin;
        r.self = i * std::uint32_t(sizeof(StreamRay));
        r.direction = direction;
        r.tMax = tMax;
        const std::uint32_t octant = DirectionOctant(direction);
        octants[i] = octant;
        return octant;
    }
    // hit.t = FLT_MAX and hit.instance = -1 for the count rays; their other hit fields stay.
    void ResetHits();
    // Sorts the rays by octant (stably) into packets, padding each octant's last packet with copies of
    // its last ray.
    void BuildPackets();
    // activePackets = the packets of that octant, in slot order; returns how many.
    std::uint32_t SelectOctant(std::uint32_t octant);
    // Fills a packet from eight ray references (position x 32).
    void LoadPacket(RayPacket& packet, const std::uint32_t refs[PACKET_LANES]);
    // Packets of one octant: ceil(n / 8).
    std::uint32_t OctantPackets(std::uint32_t octant) const { return (octantCounts[octant] + 7) / 8; }
    // The slot of the octant's first packet.
    std::uint32_t OctantStart(std::uint32_t octant) const;
};

struct alignas(32) RayBatch {
    static constexpr std::size_t OVERFLOW_RESERVE = 3072;

    Vector4 weights[STREAM_RAYS];
    std::int32_t sampleSlots[STREAM_RAYS];
    std::uint8_t visited[STREAM_RAYS];
    RayStream primary;
    RayStream local;
    // Last in, first out. It starts with room for one stream's worth and grows as needed: most batches
    // never overflow, and a worker holds three batches.
    std::vector<PendingRay> overflow;

    // Weights (0, 0, 0, 1), both streams empty, the overflow list's first room reserved. Allocate with
    // new (the type asks for 32-byte alignment).
    RayBatch();

    // Empties the primary stream and the overflow list; weights, slots and hits stay.
    void Clear();
    // Into the primary stream, or onto the overflow list when the stream is full.
    void PushRay(const Ray& ray, std::int32_t sampleSlot, const Vector4& weight);
    void PushRay(const Ray& ray, std::int32_t sampleSlot, float weight);
    // Moves up to STREAM_RAYS rays from the end of the overflow list into the emptied primary stream;
    // false, changing nothing, when the list is empty.
    bool Refill();

    RayStream& PrimaryStream() { return primary; }
    RayStream& LocalStream() { return local; }
    std::int32_t* SampleSlots() { return sampleSlots; }
    StreamRay* Rays() { return primary.rays; }
    StreamHit* Hits() { return primary.hits; }
};

}  // namespace KELO

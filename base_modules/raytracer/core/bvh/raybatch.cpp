/*
 * Collects rays in a fixed-size stream, spills the surplus to a list, and groups the stream's rays
 * by direction sign into packets of eight. Pushing keeps a count per octant, and those counts
 * alone fix where each octant's rays and packets lie. BuildPackets must therefore run after the
 * last push and before SelectOctant hands out packet pointers. Once a stream's results are
 * consumed, Refill replaces its rays with waiting ones, and the packets have to be built again.
 */
#include "raytracer/core/bvh/raybatch.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace KELO {

float SafeInverse(float d)
{
    // Testing the sign bit rather than d < 0 sends -0 to -1e18, matching DirectionOctant, which
    // also counts -0 as negative.
    if (std::fabs(d) < TINY_DIRECTION_COMPONENT)
        return std::signbit(d) ? -1.0f / TINY_DIRECTION_COMPONENT : 1.0f / TINY_DIRECTION_COMPONENT;
    return 1.0f / d;
}

RayStream::RayStream()
{
    std::memset(orgInvDir, 0, sizeof orgInvDir);
    std::memset(directions, 0, sizeof directions);
    std::memset(singleW1, 0, sizeof singleW1);
    std::memset(singleW2, 0, sizeof singleW2);
    std::memset(singleTriangle, 0, sizeof singleTriangle);
    laneMask = 0;
    count = 0;
    hitInstance = -1;
    for (StreamRay& ray : rays) ray = StreamRay{};
    for (StreamHit& hit : hits) hit = {-1, FLT_MAX, {}, {}, ~std::uint64_t(0), 0, 0};
    for (const BVHBottomView*& b : hitBottoms) b = nullptr;
    for (const BVHInstance*& i : hitInstances) i = nullptr;
    std::memset(octants, 0, sizeof octants);
    std::memset(packets, 0, sizeof packets);
    for (RayPacket*& p : activePackets) p = nullptr;
    std::memset(packetMasks, 0, sizeof packetMasks);
    std::memset(octantCounts, 0, sizeof octantCounts);
}

// Only the first count entries are touched, and their point, normal, triangle and weights stay
// stale, so check instance or t before reading those.
void RayStream::ResetHits()
{
    for (std::uint32_t i = 0; i < count; ++i) {
        hits[i].t = FLT_MAX;
        hits[i].instance = -1;
    }
}

// Sums packets, not rays, because padding rounds each octant up: with counts 10 and 3, octant 1
// starts at slot 2. This must match the order in which BuildPackets fills slots.
std::uint32_t RayStream::OctantStart(std::uint32_t octant) const
{
    std::uint32_t start = 0;
    for (std::uint32_t k = 0; k < octant; ++k) start += OctantPackets(k);
    return start;
}

void RayStream::LoadPacket(RayPacket& packet, const std::uint32_t refs[PACKET_LANES])
{
    for (int lane = 0; lane < PACKET_LANES; ++lane) {
        const StreamRay& r = rays[refs[lane] / sizeof(StreamRay)];
        packet.orgX[lane] = r.origin.x;
        packet.orgY[lane] = r.origin.y;
        packet.orgZ[lane] = r.origin.z;
        packet.invDirX[lane] = SafeInverse(r.direction.x);
        packet.invDirY[lane] = SafeInverse(r.direction.y);
        packet.invDirZ[lane] = SafeInverse(r.direction.z);
        packet.tMax[lane] = r.tMax;
        packet.ref[lane] = refs[lane];
    }
}

void RayStream::BuildPackets()
{
    // A stable bucket sort of the positions by octant.
    std::uint32_t next[OCTANTS];
    // Running sums give each octant's first position: counts 10, 0, 5 give 0, 10, 10.
    std::uint32_t run = 0;
    for (std::uint32_t k = 0; k < OCTANTS; ++k) {
        next[k] = run;
        run += octantCounts[k];
    }
    std::uint16_t sorted[STREAM_RAYS];
    for (std::uint32_t i = 0; i < count; ++i) sorted[next[octants[i]]++] = std::uint16_t(i);

    std::uint32_t slot = 0;
    std::uint32_t begin = 0;
    for (std::uint32_t k = 0; k < OCTANTS; ++k) {
        const std::uint32_t n = octantCounts[k];
        // For n = 10, the second packet holds rays 8 and 9, then ray 9 six more times. An empty
        // octant skips the loop, so n - 1 cannot wrap.
        for (std::uint32_t p = 0; p < n; p += PACKET_LANES) {
            std::uint32_t refs[PACKET_LANES];
            for (std::uint32_t lane = 0; lane < PACKET_LANES; ++lane) {
                // The last packet of a run repeats its last ray in the lanes beyond it.
                const std::uint32_t at = p + lane < n ? p + lane : n - 1;
                refs[lane] = std::uint32_t(sorted[begin + at]) * sizeof(StreamRay);
            }
            LoadPacket(packets[slot++], refs);
        }
        begin += n;
    }
}

std::uint32_t RayStream::SelectOctant(std::uint32_t octant)
{
    const std::uint32_t start = OctantStart(octant);
    const std::uint32_t n = OctantPackets(octant);
    // Entries from n on keep older pointers, so callers must stop at the returned count.
    for (std::uint32_t i = 0; i < n; ++i) activePackets[i] = &packets[start + i];
    return n;
}

RayBatch::RayBatch()
{
    for (Vector4& w : weights) w = Vector4{0, 0, 0, 1};
    overflow.reserve(OVERFLOW_RESERVE);
}

void RayBatch::Clear()
{
    primary.count = 0;
    // Must be zeroed together with count, since leftover octant counts would shift the sort
    // positions in BuildPackets.
    std::memset(primary.octantCounts, 0, sizeof primary.octantCounts);
    overflow.clear();
}

void RayBatch::PushRay(const Ray& ray, std::int32_t sampleSlot, const Vector4& weight)
{
    if (primary.count < STREAM_RAYS) {
        // Taken before Push advances count, so weight, slot and ray share one index.
        const std::uint32_t i = primary.count;
        weights[i] = weight;
        sampleSlots[i] = sampleSlot;
        primary.Push(ray);
        return;
    }
    std::uint32_t word;
    // Copies the raw bits, with no numeric conversion.
    std::memcpy(&word, &ray.w, sizeof word);
    overflow.push_back({ray.origin, word, ray.direction, ray.maxDistance, weight, sampleSlot});
}

void RayBatch::PushRay(const Ray& ray, std::int32_t sampleSlot, float weight)
{
    PushRay(ray, sampleSlot, Vector4{weight, weight, weight, weight});
}

bool RayBatch::Refill()
{
    if (overflow.empty()) return false;
    primary.count = 0;
    std::memset(primary.octantCounts, 0, sizeof primary.octantCounts);
    // With 4000 rays waiting, successive calls load 3072, then 928, then return false.
    for (int i = 0; i < STREAM_RAYS && !overflow.empty(); ++i) {
        // A reference into the list, so pop_back has to wait until every field has been copied.
        const PendingRay& p = overflow.back();
        weights[i] = p.weight;
        sampleSlots[i] = p.sampleSlot;
        Ray ray;
        ray.origin = p.origin;
        std::memcpy(&ray.w, &p.word, sizeof ray.w);
        ray.direction = p.direction;
        ray.maxDistance = p.tMax;
        primary.Push(ray);
        overflow.pop_back();
    }
    return true;
}

}  // namespace KELO

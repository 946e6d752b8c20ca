// Ray batches: pushing into the stream and the overflow list, refilling, octants and packets.
#include "raytracer/core/bvh/raybatch.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>

namespace KELO {
namespace {

// The id goes into both origin.x and maxDistance, so a test can recognise a ray after it has been
// moved or reordered: id 4999 gives origin.x 4999 and a limit of 5099.
Ray MakeRay(float id, Vector3 direction = {0, 0, 1})
{
    Ray ray;
    ray.origin = {id, 0, 0};
    ray.direction = direction;
    ray.maxDistance = 100 + id;
    return ray;
}

TEST(RayBatch, StartsEmptyWithUnitWeightsAndResetHits)
{
    auto batch = std::make_unique<RayBatch>();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(batch.get()) % 32, 0u);
    EXPECT_EQ(batch->primary.count, 0u);
    EXPECT_EQ(batch->weights[STREAM_RAYS - 1], (Vector4{0, 0, 0, 1}));
    // No ray has been pushed, so any index would do: a new batch has its hits reset beyond the
    // count too, without a call to ResetHits.
    const StreamHit& hit = batch->primary.hits[17];
    EXPECT_EQ(hit.instance, -1);
    EXPECT_EQ(hit.t, FLT_MAX);
    EXPECT_EQ(hit.triangle, ~std::uint64_t(0));
    // Room for one stream's worth of waiting rays, not millions.
    EXPECT_LE(batch->overflow.capacity() * sizeof(PendingRay), std::size_t(1) << 20);
}

TEST(RayBatch, RaysBeyondTheStreamWaitAndComeBackNewestFirst)
{
    auto batch = std::make_unique<RayBatch>();
    for (int i = 0; i < 5000; ++i) batch->PushRay(MakeRay(float(i)), i, float(i));
    EXPECT_EQ(batch->primary.count, std::uint32_t(STREAM_RAYS));
    ASSERT_EQ(batch->overflow.size(), 5000u - STREAM_RAYS);
    // self is the ray's index times 32, so ray 7 carries 224.
    EXPECT_EQ(batch->primary.rays[7].self, 7u * 32);
    EXPECT_EQ(batch->weights[7], (Vector4{7, 7, 7, 7}));

    // All 1928 waiting rays fit into one stream, so a single refill empties the overflow list and
    // position k holds ray 4999 - k.
    ASSERT_TRUE(batch->Refill());
    EXPECT_EQ(batch->primary.count, 1928u);
    // Ray 4999 comes back first, at position 0, with its weight and slot; 3072 last.
    EXPECT_EQ(batch->primary.rays[0].origin.x, 4999.0f);
    EXPECT_EQ(batch->primary.rays[0].tMax, 5099.0f);
    EXPECT_EQ(batch->sampleSlots[0], 4999);
    EXPECT_EQ(batch->weights[0].x, 4999.0f);
    EXPECT_EQ(batch->primary.rays[1927].origin.x, float(STREAM_RAYS));
    // With nothing waiting, Refill returns false and leaves the old count in place, so a caller
    // must go by the result and not by the count.
    EXPECT_FALSE(batch->Refill());
    EXPECT_EQ(batch->primary.count, 1928u);   // a failed refill changes nothing
}

TEST(RayBatch, OneRayPastAFullStreamIsRefilledAlone)
{
    auto batch = std::make_unique<RayBatch>();
    // The inclusive bound pushes STREAM_RAYS + 1 rays; the last, with slot 1000 + STREAM_RAYS, is
    // the one that has to wait.
    for (int i = 0; i <= STREAM_RAYS; ++i) batch->PushRay(MakeRay(float(i)), 1000 + i, Vector4{1, 2, 3, 4});
    EXPECT_EQ(batch->overflow.size(), 1u);
    ASSERT_TRUE(batch->Refill());
    EXPECT_EQ(batch->primary.count, 1u);
    EXPECT_EQ(batch->sampleSlots[0], 1000 + STREAM_RAYS);
    EXPECT_EQ(batch->weights[0], (Vector4{1, 2, 3, 4}));
    EXPECT_FALSE(batch->Refill());
}

TEST(RayBatch, ClearKeepsWeightsAndSlots)
{
    auto batch = std::make_unique<RayBatch>();
    batch->PushRay(MakeRay(1), 42, 0.5f);
    batch->Clear();
    EXPECT_EQ(batch->primary.count, 0u);
    // The pushed ray points along +z, which is octant 0, so this is the counter the push had
    // raised.
    EXPECT_EQ(batch->primary.octantCounts[0], 0u);
    EXPECT_EQ(batch->sampleSlots[0], 42);
    EXPECT_EQ(batch->weights[0].x, 0.5f);
}

struct OctantCase {
    Vector3 direction;
    std::uint32_t octant;
};
// A negative x adds 1, y adds 2 and z adds 4, whatever the magnitude. The zeros must be written
// -0.0f, since an integer -0 has no sign.
const OctantCase OCTANT_CASES[] = {
    {{1, 1, 1}, 0}, {{-1, 1, 1}, 1}, {{-0.0f, 1, 1}, 1}, {{1, -2, 1}, 2}, {{1, 1, -0.0f}, 4}, {{-1, -1, -1}, 7},
};

// A test such as x < 0 would put -0.0f in the positive octant; the sign bit does not.
TEST(RayStream, OctantsTakeTheSignBitsNegativeZeroIncluded)
{
    for (const OctantCase& c : OCTANT_CASES)
        EXPECT_EQ(DirectionOctant(c.direction), c.octant) << c.direction.ToString();
}

TEST(RayStream, PacketsGroupEachOctantAndPadWithTheLastRay)
{
    auto stream = std::make_unique<RayStream>();
    // Nine rays in octant 0 and two in octant 5, interleaved.
    for (int i = 0; i < 11; ++i) stream->Push(MakeRay(float(i), i % 4 == 3 && i < 8 ? Vector3{-1, 1, -1} : Vector3{0, 1, 2}));
    // Rays 3 and 7 point along (-1, 1, -1), giving 1 + 4 = 5; the x of 0 in the other nine counts
    // as positive.
    EXPECT_EQ(stream->octantCounts[0], 9u);
    EXPECT_EQ(stream->octantCounts[5], 2u);
    stream->BuildPackets();
    // Nine rays in packets of eight lanes need two packets, the second with a single ray of its
    // own. Packets must be built before an octant is selected.
    EXPECT_EQ(stream->SelectOctant(0), 2u);
    const RayPacket& second = *stream->activePackets[1];
    for (int k = 0; k < PACKET_LANES; ++k) EXPECT_EQ(second.orgX[k], 10.0f) << k;   // ray 10, the last of the run
    // Stable: the first packet holds the octant's first eight rays in order.
    EXPECT_EQ(stream->activePackets[0]->orgX[0], 0.0f);
    // Ray 3 belongs to octant 5, so ray 4 moves up into the fourth lane.
    EXPECT_EQ(stream->activePackets[0]->orgX[3], 4.0f);
    EXPECT_EQ(stream->SelectOctant(5), 1u);
    // Packets lie in octant order and empty octants take none: octant 0 uses packets 0 and 1, so
    // octant 5 starts at 2.
    EXPECT_EQ(stream->activePackets[0], &stream->packets[2]);
    EXPECT_EQ(stream->activePackets[0]->orgX[0], 3.0f);
    EXPECT_EQ(stream->activePackets[0]->orgX[7], 7.0f);
    // Padding lanes repeat the reference as well, so lanes 1 to 7 all lead back to ray 7.
    EXPECT_EQ(stream->activePackets[0]->ref[7], 7u * 32);
    EXPECT_EQ(stream->SelectOctant(3), 0u);
}

TEST(RayStream, ZeroDirectionComponentsGetAFiniteInverseOfTheirSign)
{
    auto stream = std::make_unique<RayStream>();
    stream->Push(MakeRay(0, {0.5f, 0, -0.0f}));
    stream->BuildPackets();
    // The -0.0f in z puts this ray in octant 4, matching the negative inverse expected below.
    stream->SelectOctant(DirectionOctant({0.5f, 0, -0.0f}));
    const RayPacket& p = *stream->activePackets[0];
    EXPECT_EQ(p.invDirX[0], 2.0f);
    EXPECT_TRUE(std::isfinite(p.invDirY[0]));
    EXPECT_GT(p.invDirY[0], 1e17f);
    EXPECT_LT(p.invDirZ[0], -1e17f);
    EXPECT_EQ(p.tMax[0], 100.0f);
}

TEST(RayStream, ResetHitsTouchesOnlyTheStreamsRays)
{
    auto stream = std::make_unique<RayStream>();
    for (int i = 0; i < 3; ++i) stream->Push(MakeRay(float(i)));
    // Marks every hit, even those past the three pushed rays, so that an entry ResetHits leaves
    // alone can be told from one it resets.
    for (StreamHit& h : stream->hits) {
        h.t = 5;
        h.instance = 9;
        h.w0 = 0.25f;
    }
    stream->ResetHits();
    EXPECT_EQ(stream->hits[2].t, FLT_MAX);
    EXPECT_EQ(stream->hits[2].instance, -1);
    EXPECT_EQ(stream->hits[2].w0, 0.25f);   // the other fields keep their values
    EXPECT_EQ(stream->hits[3].t, 5.0f);
    EXPECT_EQ(stream->hits[3].instance, 9);
}

}  // namespace
}  // namespace KELO

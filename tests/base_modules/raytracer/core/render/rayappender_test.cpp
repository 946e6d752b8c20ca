/*
 * Checks that filling a RayStream through a RayAppender ends in the same state as calling the
 * stream's own Push ray by ray. In each case two streams get the same leading rays through Push,
 * then one goes on with Push while the other takes the rest through the appender. The two are
 * compared only after Finish.
 */
#include "raytracer/core/render/rayappender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace KELO {
namespace {

Ray MakeRay(const Vector3& origin, const Vector3& direction, float tMax)
{
    Ray ray;
    ray.origin = origin;
    ray.direction = direction;
    ray.maxDistance = tMax;
    return ray;
}

// Directions of every octant, negative zeros among them (they count as negative).
std::vector<Ray> MixedRays(std::size_t count)
{
    const Vector3 directions[] = {{1, 2, 3},   {-1, 2, 3},  {1, -2, 3},  {-0.0f, -2, 3}, {1, 2, -3},
                                  {-1, 0, -3}, {0, -2, -0.0f}, {-1, -2, -3}, {0, 0, 1}};
    std::vector<Ray> rays;
    // Directions repeat every nine rays, but origin and maxDistance change with i, so a lost or
    // swapped ray shows up in the comparison.
    for (std::size_t i = 0; i < count; ++i)
        rays.push_back(MakeRay({float(i), -float(i), 0.5f}, directions[i % std::size(directions)], 10.0f + float(i)));
    return rays;
}

void ExpectSameStream(const RayStream& got, const RayStream& want)
{
    // A mismatch returns from this helper at once, so the loop below never runs on differing
    // counts; the caller still goes on to its next case.
    ASSERT_EQ(got.count, want.count);
    for (std::uint32_t k = 0; k < std::uint32_t(OCTANTS); ++k) EXPECT_EQ(got.octantCounts[k], want.octantCounts[k]) << k;
    for (std::uint32_t i = 0; i < want.count; ++i) {
        // Compares bytes, not values: 0.0f and -0.0f are equal under == but differ here.
        EXPECT_EQ(std::memcmp(&got.rays[i], &want.rays[i], sizeof(StreamRay)), 0) << "ray " << i;
        EXPECT_EQ(got.octants[i], want.octants[i]) << "ray " << i;
    }
}

// The appender leaves the stream as Push does: from an empty stream, after rays pushed before it, and
// at the stream's end, where both drop what does not fit.
struct AppendCase {
    std::size_t before;   // pushed with Push first
    // offered, which may be more than fits
    std::size_t appended;
};
const AppendCase APPEND_CASES[] = {{0, 0}, {0, 1}, {0, 37}, {5, 40}, {0, std::size_t(STREAM_RAYS)},
                                   {std::size_t(STREAM_RAYS) - 3, 10}, {std::size_t(STREAM_RAYS), 2}};

TEST(RayAppender, LeavesTheStreamAsPushDoes)
{
    auto pushed = std::make_unique<RayStream>();
    auto appended = std::make_unique<RayStream>();
    for (const AppendCase& c : APPEND_CASES) {
        SCOPED_TRACE(testing::Message() << c.before << " rays before, " << c.appended << " appended");
        // Both streams are reused across cases, so the counts start again from zero; old rays past
        // count stay and are not compared.
        pushed->count = appended->count = 0;
        std::memset(pushed->octantCounts, 0, sizeof pushed->octantCounts);
        std::memset(appended->octantCounts, 0, sizeof appended->octantCounts);
        const std::vector<Ray> rays = MixedRays(c.before + c.appended);
        for (std::size_t i = 0; i < c.before; ++i) {
            pushed->Push(rays[i]);
            appended->Push(rays[i]);
        }
        RayAppender appender(*appended);
        std::size_t taken = 0;
        for (std::size_t i = c.before; i < rays.size(); ++i) {
            pushed->Push(rays[i]);
            taken += appender.Push(rays[i].origin, rays[i].direction, rays[i].maxDistance) ? 1 : 0;
        }
        // With STREAM_RAYS - 3 rays before, room is 3, so 3 of the 10 offered must be taken. The
        // inner min keeps the unsigned subtraction from wrapping.
        const std::size_t room = std::size_t(STREAM_RAYS) - std::min(c.before, std::size_t(STREAM_RAYS));
        EXPECT_EQ(taken, std::min(c.appended, room));
        EXPECT_EQ(appender.Count(), pushed->count);
        // Until Finish the stream still holds its old counts.
        EXPECT_EQ(appended->count, std::min(c.before, std::size_t(STREAM_RAYS)));
        // Must come before the comparison, which reads the counts from the stream itself.
        appender.Finish();
        ExpectSameStream(*appended, *pushed);
    }
}

}  // namespace
}  // namespace KELO

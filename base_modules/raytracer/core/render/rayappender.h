#pragma once
// Appends a run of rays to a ray stream, each as RayStream::Push appends it, for the loops that push a
// whole batch at once (a tile's camera rays, a batch's shadow rays). Push keeps the stream's count and
// octant counts in the stream and must read them back for every ray, as its stores into the ray
// records may alias them; here they stay in registers until Finish writes them back. Nothing else may
// push into the stream before Finish, and a stream is handed on only after it.

#include "base/math/vector3.h"
#include "raytracer/core/bvh/raybatch.h"

#include <cstdint>

namespace KELO {

class RayAppender {
public:
    explicit RayAppender(RayStream& stream) : stream(stream), count(stream.count)
    {
        for (std::uint32_t k = 0; k < std::uint32_t(OCTANTS); ++k) octantCounts[k] = stream.octantCounts[k];
    }
    RayAppender(const RayAppender&) = delete;
    RayAppender& operator=(const RayAppender&) = delete;

    // Appends the ray when fewer than STREAM_RAYS are held, else drops it (as Push); returns whether
    // it was appended.
    bool Push(const Vector3& origin, const Vector3& direction, float tMax)
    {
        if (count >= std::uint32_t(STREAM_RAYS)) return false;
        ++octantCounts[stream.WriteRay(count++, origin, direction, tMax)];
        return true;
    }
    // The rays held so far, those of earlier pushes included.
    std::uint32_t Count() const { return count; }
    // Writes the count and the octant counts back into the stream; only once, before the stream is
    // traced (a walk may change the count).
    void Finish()
    {
        stream.count = count;
        for (std::uint32_t k = 0; k < std::uint32_t(OCTANTS); ++k) stream.octantCounts[k] = octantCounts[k];
    }

private:
    RayStream& stream;
    std::uint32_t count;
    std::uint32_t octantCounts[OCTANTS];
};

}  // namespace KELO

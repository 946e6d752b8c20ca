#pragma once
// Test helpers of the ray tracer's kernels: the CPU check and the comparison of traced hits with the
// scalar reference.

#include "raytracer/core/cpusupport.h"
#include "referencetracer.h"
#include "tracingscene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace KELO::Testing {

#define KELO_REQUIRE_RAYTRACER_KERNELS()                                                                 \
    do {                                                                                                 \
        if (!RayTracerCoreSupported()) GTEST_SKIP() << "this processor has no AVX2 and FMA for the kernels"; \
    } while (0)

// Checks every hit against the reference, its weights too: they must be those of a triangle of its
// instance met at its distance. A disagreement is accepted only where the reference itself is
// undecided: the kernel's hit lies on a triangle grown by a hair, and no triangle shrunk by a hair is
// hit nearer. Returns how many rays disagreed that way.
inline std::size_t ExpectSameHits(const ReferenceTracer& reference, const std::vector<Ray>& rays,
                                  const std::vector<StreamHit>& hits, const std::string& what)
{
    constexpr double MARGIN = 1e-4;
    std::size_t undecided = 0, failures = 0;
    for (std::size_t i = 0; i < rays.size() && failures < 5; ++i) {
        const Ray& ray = rays[i];
        const StreamHit& h = hits[i];
        const ReferenceHit r = reference.Nearest(ray);
        const bool kernelHit = h.instance >= 0;
        const double scale = std::max(1.0, std::fabs(r.Hit() ? r.t : double(h.t)));
        const double tolerance = 1e-4 * scale;
        if (kernelHit == r.Hit() && (!kernelHit || (std::fabs(double(h.t) - r.t) <= tolerance && h.instance == r.instance))) {
            if (kernelHit) {
                const Vector3 expected = ray.origin + ray.direction * h.t;
                EXPECT_NEAR(h.point.x, expected.x, 1e-3 * scale) << what << " ray " << i;
                EXPECT_NEAR(Length(h.normal), 1.0f, 1e-3f) << what << " ray " << i;
                // The weights are those of the first and third corners of a triangle hit there.
                if (!reference.HitWithWeights(ray, h.instance, h.t, tolerance, MARGIN, h.w0, h.w2, 1e-3)) {
                    ++failures;
                    ADD_FAILURE() << what << " ray " << i << ": weights " << h.w0 << ", " << h.w2
                                  << ", the reference's second and third " << r.beta << ", " << r.gamma;
                }
            }
            continue;
        }
        const ReferenceHit firm = reference.Nearest(ray, -MARGIN);
        const bool supported = !kernelHit || reference.HitNear(ray, h.t, tolerance, MARGIN);
        const double limit = kernelHit ? double(h.t) - tolerance : std::numeric_limits<double>::infinity();
        const bool nothingFirmBefore = !firm.Hit() || firm.t >= limit;
        if (supported && nothingFirmBefore) {
            ++undecided;
            continue;
        }
        ++failures;
        ADD_FAILURE() << what << " ray " << i << " (" << ray.origin.x << ", " << ray.origin.y << ", " << ray.origin.z
                      << ") dir (" << ray.direction.x << ", " << ray.direction.y << ", " << ray.direction.z
                      << "): kernel instance " << h.instance << " t " << h.t << ", reference instance " << r.instance
                      << " t " << r.t;
    }
    EXPECT_LE(undecided, rays.size() / 100 + 2) << what << ": too many grazing disagreements";
    if (std::getenv("KELO_TRACE_STATS")) std::fprintf(stderr, "%s: %zu rays, %zu hits, %zu undecided\n", what.c_str(), rays.size(), std::size_t(std::count_if(hits.begin(), hits.end(), [](const StreamHit& h) { return h.instance >= 0; })), undecided);
    return undecided;
}

}  // namespace KELO::Testing

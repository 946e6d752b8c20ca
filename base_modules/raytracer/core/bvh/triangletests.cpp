// The 8-wide triangle tests: one triangle against the eight lanes of a packet, with one broadcast per
// triangle field. Compiled for AVX2 and FMA (see CMakeLists.txt).
#include "raytracer/core/bvh/leafkernels.h"

#include "raytracer/core/bvh/raybatch.h"
#include "raytracer/core/simd/float8.h"
#include "raytracer/core/simd/int8.h"
#include "raytracer/core/simd/mask8.h"
#include "raytracer/core/simd/transpose8.h"

#include <cstddef>

namespace KELO {

namespace {

using Simd::Float8;
using Simd::Int8;
using Simd::Mask8;

struct Lanes3 {
    Float8 x, y, z;
};

struct TriangleHit {
    Mask8 hit;
    Float8 t;
    Float8 beta;    // weight of the second corner
    Float8 gamma;   // weight of the third corner
};

Float8 B(float x) { return Float8::Broadcast(x); }

// The terms of Moeller-Trumbore with the stored normal, each quotient's numerator over the determinant
// d . n: t = ((A - o) . n) / (d . n), beta and gamma from c = (A - o) x d.
struct TriangleTerms {
    Float8 det, tNum, betaNum, gammaNum;
};

[[gnu::always_inline]] inline TriangleTerms Terms(const BVHTriangle& tri, const Lanes3& o, const Lanes3& d)
{
    const Float8 nx = B(tri.n[0]), ny = B(tri.n[1]), nz = B(tri.n[2]);
    TriangleTerms s;
    s.det = Fmadd(d.z, nz, Fmadd(d.y, ny, d.x * nx));
    const Float8 ax = B(tri.a[0]) - o.x, ay = B(tri.a[1]) - o.y, az = B(tri.a[2]) - o.z;
    s.tNum = Fmadd(az, nz, Fmadd(ay, ny, ax * nx));
    const Float8 cx = Fmsub(ay, d.z, az * d.y);
    const Float8 cy = Fmsub(az, d.x, ax * d.z);
    const Float8 cz = Fmsub(ax, d.y, ay * d.x);
    s.betaNum = Fmadd(cz, B(tri.e2[2]), Fmadd(cy, B(tri.e2[1]), cx * B(tri.e2[0])));
    s.gammaNum = Fmadd(cz, B(tri.e1[2]), Fmadd(cy, B(tri.e1[1]), cx * B(tri.e1[0])));
    return s;
}

// A hit needs 0 < t < tMax and beta, gamma, 1 - beta - gamma all 0 or more; every comparison is
// ordered, so a ray parallel to the triangle (an infinite or NaN t) misses.
[[gnu::always_inline]] inline TriangleHit TestTriangle(const BVHTriangle& tri, const Lanes3& o, const Lanes3& d, Float8 tMax)
{
    const TriangleTerms s = Terms(tri, o, d);
    const Float8 inv = Float8::Broadcast(1.0f) / s.det;
    TriangleHit h;
    h.t = s.tNum * inv;
    h.beta = s.betaNum * inv;
    h.gamma = s.gammaNum * inv;
    const Float8 zero = Float8::Zero();
    h.hit = (h.t < tMax) & (h.t > zero) & (h.beta >= zero) & (h.gamma >= zero) &
            ((h.beta + h.gamma) <= Float8::Broadcast(1.0f));
    return h;
}

// Whether the lanes meet the triangle strictly between 0 and tMax, for shadow rays, which need neither
// the distance nor the weights: TestTriangle's conditions with each quotient's numerator compared
// against the determinant's magnitude instead, the numerators' signs flipped where the determinant is
// negative, so no division. A ray parallel to the triangle (determinant 0) misses, as there: no
// numerator can be above 0 and below 0 at once.
[[gnu::always_inline]] inline Mask8 MeetsTriangle(const BVHTriangle& tri, const Lanes3& o, const Lanes3& d, Float8 tMax)
{
    const TriangleTerms s = Terms(tri, o, d);
    const Float8 size = Abs(s.det);
    const Float8 t = MulSign(s.tNum, s.det);
    const Float8 beta = MulSign(s.betaNum, s.det);
    const Float8 gamma = MulSign(s.gammaNum, s.det);
    const Float8 zero = Float8::Zero();
    return (t < tMax * size) & (t > zero) & (beta >= zero) & (gamma >= zero) & ((beta + gamma) <= size);
}

[[gnu::always_inline]] inline Lanes3 Origins(const RayPacket& p)
{
    return {Float8::Load(p.orgX), Float8::Load(p.orgY), Float8::Load(p.orgZ)};
}

// The directions of the packet's rays from their records (direction and distance limit make 16 bytes).
[[gnu::always_inline]] inline Lanes3 LoadDirections(const RayStream& stream, const RayPacket& p)
{
    static_assert(offsetof(StreamRay, direction) == 16 && offsetof(StreamRay, tMax) == 28);
    Lanes3 d;
    Simd::LoadTransposed3(reinterpret_cast<const char*>(stream.rays) + offsetof(StreamRay, direction), p.ref, d.x, d.y,
                          d.z);
    return d;
}

// A padded lane repeats a ray that another lane also carries; only a strictly nearer hit is written,
// so whichever copy finishes last cannot put back a farther one.
void WriteHit(RayStream& stream, std::uint32_t ref, float t, float beta, float gamma, std::uint32_t position)
{
    const std::uint32_t r = ref / sizeof(StreamRay);
    StreamRay& ray = stream.rays[r];
    if (!(t < ray.tMax)) return;
    ray.tMax = t;
    StreamHit& hit = stream.hits[r];
    hit.instance = stream.hitInstance;
    hit.t = t;
    hit.w0 = beta;
    hit.w2 = gamma;
    hit.triangle = position;
}

void Block(RayStream& stream, std::uint32_t ref) { stream.rays[ref / sizeof(StreamRay)].tMax = 0; }

// One ray in all eight lanes, so that its tests are the packet kernels' very tests.
[[gnu::always_inline]] inline void Broadcast(const float origin[3], const float direction[3], Lanes3& o, Lanes3& d)
{
    o = {B(origin[0]), B(origin[1]), B(origin[2])};
    d = {B(direction[0]), B(direction[1]), B(direction[2])};
}

}  // namespace

bool OccludeTrianglesRay(const BVHTriangle* triangles, std::uint32_t first, std::uint32_t end, const float origin[3],
                         const float direction[3], float tMax)
{
    Lanes3 o, d;
    Broadcast(origin, direction, o, d);
    const Float8 limit = B(tMax);
    for (std::uint32_t t = first; t < end; ++t)
        if (MeetsTriangle(triangles[t], o, d, limit).Bits() & 1) return true;
    return false;
}

void BlockRay(RayStream& stream, std::uint32_t ref) { Block(stream, ref); }

void IntersectTrianglesStream(RayStream& stream, const BVHTriangle* triangles, std::uint32_t first, std::uint32_t end,
                              std::uint32_t packets)
{
    for (std::uint32_t i = 0; i < packets; ++i) {
        RayPacket& p = *stream.activePackets[i];
        const Lanes3 d = LoadDirections(stream, p);
        const Lanes3 o = Origins(p);
        Float8 best = Float8::Load(p.tMax);
        Float8 beta = Float8::Zero(), gamma = Float8::Zero();
        Int8 position = Int8::Broadcast(0);
        Mask8 any = Mask8::None();
        for (std::uint32_t t = first; t < end; ++t) {
            const TriangleHit h = TestTriangle(triangles[t], o, d, best);
            best = Select(h.hit, best, h.t);
            beta = Select(h.hit, beta, h.beta);
            gamma = Select(h.hit, gamma, h.gamma);
            position = Select(h.hit, position, Int8::Broadcast(t));
            any = any | h.hit;
        }
        std::uint32_t lanes = any.Bits();
        if (!lanes) continue;
        best.Store(p.tMax);
        alignas(32) float bestT[PACKET_LANES], betas[PACKET_LANES], gammas[PACKET_LANES];
        alignas(32) std::uint32_t positions[PACKET_LANES];
        best.Store(bestT);
        beta.Store(betas);
        gamma.Store(gammas);
        position.Store(positions);
        for (; lanes; lanes &= lanes - 1) {
            const int k = __builtin_ctz(lanes);
            WriteHit(stream, p.ref[k], bestT[k], betas[k], gammas[k], positions[k]);
        }
    }
}

void IntersectTrianglesSingle(RayStream& stream, const BVHTriangle* triangles, std::uint32_t first, std::uint32_t end)
{
    RayPacket& p = *stream.activePackets[0];
    const Lanes3 d{Float8::Load(stream.directions[0]), Float8::Load(stream.directions[1]),
                   Float8::Load(stream.directions[2])};
    const Lanes3 o = Origins(p);
    Float8 best = Float8::Load(p.tMax);
    Float8 beta = Float8::Load(stream.singleW1), gamma = Float8::Load(stream.singleW2);
    Int8 position = Int8::Load(stream.singleTriangle);
    Mask8 any = Mask8::None();
    for (std::uint32_t t = first; t < end; ++t) {
        const TriangleHit h = TestTriangle(triangles[t], o, d, best);
        best = Select(h.hit, best, h.t);
        beta = Select(h.hit, beta, h.beta);
        gamma = Select(h.hit, gamma, h.gamma);
        position = Select(h.hit, position, Int8::Broadcast(t));
        any = any | h.hit;
    }
    if (!any.Any()) return;
    best.Store(p.tMax);
    beta.Store(stream.singleW1);
    gamma.Store(stream.singleW2);
    position.Store(stream.singleTriangle);
    stream.laneMask |= any.Bits();
}

void CommitSingleHits(RayStream& stream)
{
    const RayPacket& p = *stream.activePackets[0];
    for (std::uint32_t lanes = stream.laneMask; lanes; lanes &= lanes - 1) {
        const int k = __builtin_ctz(lanes);
        WriteHit(stream, p.ref[k], p.tMax[k], stream.singleW1[k], stream.singleW2[k], stream.singleTriangle[k]);
    }
}

std::uint32_t OccludeTrianglesStream(RayStream& stream, const BVHTriangle* triangles, std::uint32_t first,
                                     std::uint32_t end, std::uint32_t packets)
{
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < packets; ++i) {
        RayPacket* p = stream.activePackets[i];
        const Lanes3 d = LoadDirections(stream, *p);
        const Lanes3 o = Origins(*p);
        const Float8 tMax = Float8::Load(p->tMax);
        // Lanes blocked in earlier leaves carry tMax -1 and count as blocked here too.
        const std::uint32_t before = (tMax < Float8::Zero()).Bits();
        std::uint32_t blocked = before;
        for (std::uint32_t t = first; t < end && blocked != 0xFF; ++t)
            blocked |= MeetsTriangle(triangles[t], o, d, tMax).Bits();
        if (const std::uint32_t fresh = blocked & ~before) {
            Select(Mask8::FromBits(blocked), tMax, Float8::Broadcast(-1.0f)).Store(p->tMax);
            for (std::uint32_t lanes = fresh; lanes; lanes &= lanes - 1) Block(stream, p->ref[__builtin_ctz(lanes)]);
        }
        if (blocked != 0xFF) stream.activePackets[kept++] = p;
    }
    return kept;
}

void OccludeTrianglesSingle(RayStream& stream, const BVHTriangle* triangles, std::uint32_t first, std::uint32_t end)
{
    RayPacket& p = *stream.activePackets[0];
    const Lanes3 d{Float8::Load(stream.directions[0]), Float8::Load(stream.directions[1]),
                   Float8::Load(stream.directions[2])};
    const Lanes3 o = Origins(p);
    const Float8 tMax = Float8::Load(p.tMax);
    const std::uint32_t before = stream.laneMask | (tMax < Float8::Zero()).Bits();
    std::uint32_t blocked = before;
    for (std::uint32_t t = first; t < end && blocked != 0xFF; ++t)
        blocked |= MeetsTriangle(triangles[t], o, d, tMax).Bits();
    if (blocked != before) Select(Mask8::FromBits(blocked), tMax, Float8::Broadcast(-1.0f)).Store(p.tMax);
    stream.laneMask = blocked;
}

void CommitSingleOcclusion(RayStream& stream)
{
    const RayPacket& p = *stream.activePackets[0];
    for (std::uint32_t lanes = stream.laneMask; lanes; lanes &= lanes - 1) Block(stream, p.ref[__builtin_ctz(lanes)]);
}

}  // namespace KELO

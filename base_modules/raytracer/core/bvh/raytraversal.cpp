// Nearest hits of rays traced one by one: the top tree per ray, and each instance's bottom tree through
// its wide nodes, eight child boxes in one 8-wide test. Rays that have lost their coherence (reflections,
// refractions) gain nothing from sharing packets: every packet node test would carry one or two live
// lanes. The box and triangle tests are the packet traversal's formulas lane for lane, so a ray finds
// the same hit either way. Compiled for AVX2 and FMA (see CMakeLists.txt).
#include "raytracer/core/bvh/traversal.h"

#include "raytracer/core/bvh/leafkernels.h"
#include "raytracer/core/bvh/raybatch.h"
#include "raytracer/core/simd/float8.h"
#include "raytracer/core/simd/mask8.h"

#include <cmath>
#include <cstring>

namespace KELO {
namespace {

using Simd::Float8;
using Simd::Mask8;

// A ray as the walks read it: origin, direction, inverse direction, origin x inverse direction, and
// which box faces it meets first.
struct SoloRay {
    float org[3];
    float dir[3];
    float inv[3];
    float orgInv[3];
    bool negative[3];
};

// The packets' inverse (LoadPacket): exact reciprocals, +-1e18 by the sign below 1e-18.
float Inverse(float d)
{
    return std::fabs(d) < TINY_DIRECTION_COMPONENT ? std::copysign(1.0f / TINY_DIRECTION_COMPONENT, d) : 1.0f / d;
}

SoloRay MakeSoloRay(const Vector3& origin, const Vector3& direction)
{
    SoloRay r;
    const float o[3] = {origin.x, origin.y, origin.z};
    const float d[3] = {direction.x, direction.y, direction.z};
    for (int axis = 0; axis < 3; ++axis) {
        r.org[axis] = o[axis];
        r.dir[axis] = d[axis];
        r.inv[axis] = Inverse(d[axis]);
        r.orgInv[axis] = o[axis] * r.inv[axis];
        std::uint32_t bits;
        std::memcpy(&bits, &d[axis], 4);
        r.negative[axis] = (bits >> 31) != 0;
    }
    return r;
}

// The instructions' max and min: the second operand when either is NaN.
float MaxOf(float a, float b) { return a > b ? a : b; }
float MinOf(float a, float b) { return a < b ? a : b; }

// The packet traversal's slab test for one ray and one box.
bool BoxHit(const BVHFlatNode& node, const SoloRay& r, float tMax)
{
    float nearT[3], farT[3];
    for (int axis = 0; axis < 3; ++axis) {
        const float lo = r.negative[axis] ? node.max[axis] : node.min[axis];
        const float hi = r.negative[axis] ? node.min[axis] : node.max[axis];
        nearT[axis] = std::fma(lo, r.inv[axis], -r.orgInv[axis]);
        farT[axis] = std::fma(hi, r.inv[axis], -r.orgInv[axis]);
    }
    const float tNear = MaxOf(nearT[2], MaxOf(nearT[1], nearT[0]));
    const float tFar = MinOf(farT[2], MinOf(farT[1], farT[0]));
    return tNear <= tFar && tNear <= tMax && !std::signbit(tFar);
}

// The eight children of a wide node: the mask of those entered before tMax, and their entry distances.
[[gnu::always_inline]] inline std::uint32_t WideBoxes(const BVHWideNode& node, const SoloRay& r, float tMax,
                                                      float* entry)
{
    const Float8 minX = Float8::Load(node.minX), maxX = Float8::Load(node.maxX);
    const Float8 minY = Float8::Load(node.minY), maxY = Float8::Load(node.maxY);
    const Float8 minZ = Float8::Load(node.minZ), maxZ = Float8::Load(node.maxZ);
    const Float8 ix = Float8::Broadcast(r.inv[0]), iy = Float8::Broadcast(r.inv[1]), iz = Float8::Broadcast(r.inv[2]);
    const Float8 ox = Float8::Broadcast(r.orgInv[0]), oy = Float8::Broadcast(r.orgInv[1]),
                 oz = Float8::Broadcast(r.orgInv[2]);
    const Float8 nearX = r.negative[0] ? maxX : minX, farX = r.negative[0] ? minX : maxX;
    const Float8 nearY = r.negative[1] ? maxY : minY, farY = r.negative[1] ? minY : maxY;
    const Float8 nearZ = r.negative[2] ? maxZ : minZ, farZ = r.negative[2] ? minZ : maxZ;
    const Float8 tNear = Max(Fmsub(nearZ, iz, oz), Max(Fmsub(nearY, iy, oy), Fmsub(nearX, ix, ox)));
    const Float8 tFar = Min(Fmsub(farZ, iz, oz), Min(Fmsub(farY, iy, oy), Fmsub(farX, ix, ox)));
    tNear.Store(entry);
    return AndNot((tNear <= tFar) & (tNear <= Float8::Broadcast(tMax)), Simd::SignBits(tFar)).Bits();
}

// The nearest hit so far of one ray in one instance.
struct SoloHit {
    float t;
    float beta, gamma;
    std::uint32_t triangle;
    bool found;
};

// The packets' triangle test (TestTriangle) for one ray: the same fused operations in the same order.
void TestTriangles(const BVHTriangle* triangles, std::uint32_t first, std::uint32_t end, const SoloRay& r,
                   SoloHit& best)
{
    const float dx = r.dir[0], dy = r.dir[1], dz = r.dir[2];
    for (std::uint32_t i = first; i < end; ++i) {
        const BVHTriangle& tri = triangles[i];
        const float nx = tri.n[0], ny = tri.n[1], nz = tri.n[2];
        const float det = std::fma(dz, nz, std::fma(dy, ny, dx * nx));
        const float inv = 1.0f / det;
        const float ax = tri.a[0] - r.org[0], ay = tri.a[1] - r.org[1], az = tri.a[2] - r.org[2];
        const float tNum = std::fma(az, nz, std::fma(ay, ny, ax * nx));
        const float cx = std::fma(ay, dz, -(az * dy));
        const float cy = std::fma(az, dx, -(ax * dz));
        const float cz = std::fma(ax, dy, -(ay * dx));
        const float betaNum = std::fma(cz, tri.e2[2], std::fma(cy, tri.e2[1], cx * tri.e2[0]));
        const float gammaNum = std::fma(cz, tri.e1[2], std::fma(cy, tri.e1[1], cx * tri.e1[0]));
        const float t = tNum * inv;
        const float beta = betaNum * inv;
        const float gamma = gammaNum * inv;
        if (t < best.t && t > 0 && beta >= 0 && gamma >= 0 && (beta + gamma) <= 1.0f) {
            best.t = t;
            best.beta = beta;
            best.gamma = gamma;
            best.triangle = i;
            best.found = true;
        }
    }
}

// Up to seven entries per level of a wide tree no deeper than the binary one.
constexpr int SOLO_STACK = (WIDE_CHILDREN - 1) * BVH_MAX_DEPTH + WIDE_CHILDREN;

struct SoloEntry {
    std::int32_t child;
    std::uint32_t count;
    float entry;
};

// The walk of one bottom tree through its wide nodes; the children a node lets through go on the
// stack nearest last, so the nearest is visited next and a hit found there culls the others.
void WalkWide(const BVHBottomView& bottom, const SoloRay& r, SoloHit& best)
{
    SoloEntry stack[SOLO_STACK];
    int depth = 0;
    stack[depth++] = {~0, 0, 0.0f};
    alignas(32) float entry[WIDE_CHILDREN];
    while (depth > 0) {
        const SoloEntry e = stack[--depth];
        if (!(e.entry <= best.t)) continue;
        if (e.child >= 0) {
            TestTriangles(bottom.triangles, std::uint32_t(e.child), std::uint32_t(e.child) + e.count, r, best);
            continue;
        }
        const BVHWideNode& node = bottom.wide[~e.child];
        std::uint32_t mask = WideBoxes(node, r, best.t, entry);
        // Insertion in order of distance, farthest deepest: few children pass, so this is cheap.
        const int base = depth;
        for (; mask; mask &= mask - 1) {
            const int i = __builtin_ctz(mask);
            const SoloEntry in{node.child[i], node.count[i], entry[i]};
            int at = depth++;
            while (at > base && stack[at - 1].entry < in.entry) {
                stack[at] = stack[at - 1];
                --at;
            }
            stack[at] = in;
        }
    }
}

// The same walk over the binary nodes, for a bottom tree published without wide nodes.
void WalkBinary(const BVHBottomView& bottom, const SoloRay& r, SoloHit& best)
{
    std::uint32_t stack[BVH_MAX_DEPTH + 2];
    int depth = 0;
    stack[depth++] = 0;
    while (depth > 0) {
        const BVHFlatNode& node = bottom.nodes[stack[--depth]];
        if (!BoxHit(node, r, best.t)) continue;
        if (node.IsLeaf()) {
            TestTriangles(bottom.triangles, std::uint32_t(node.first), std::uint32_t(node.first) + node.count, r, best);
            continue;
        }
        stack[depth++] = node.count + 1;
        stack[depth++] = node.count;
    }
}

void TraceOne(const BVHTopView& top, RayStream& s, std::uint32_t index)
{
    StreamRay& ray = s.rays[index];
    const SoloRay world = MakeSoloRay(ray.origin, ray.direction);
    std::uint32_t stack[BVH_MAX_DEPTH + 2];
    int depth = 0;
    stack[depth++] = 0;
    while (depth > 0) {
        const BVHFlatNode& node = top.nodes[stack[--depth]];
        if (!BoxHit(node, world, ray.tMax)) continue;
        if (!node.IsLeaf()) {
            stack[depth++] = node.count + 1;
            stack[depth++] = node.count;
            continue;
        }
        const std::uint64_t instanceIndex = std::uint64_t(node.first);
        if (instanceIndex >= top.instanceCount) continue;
        const BVHInstance& instance = top.instances[instanceIndex];
        if (instance.geometryID >= top.bottomCount) continue;
        // Another worker may be publishing this very slot (see BVHTopView).
        const BVHBottomView* bottom = __atomic_load_n(&top.bottoms[instance.geometryID], __ATOMIC_ACQUIRE);
        if (!bottom || !bottom->nodes) continue;
        SoloRay local = world;
        if (!instance.isIdentity) {
            Vector3 origin, direction;
            RayToInstance(instance, ray.origin, ray.direction, origin, direction);
            local = MakeSoloRay(origin, direction);
        }
        SoloHit best{ray.tMax, 0, 0, 0, false};
        if (bottom->wide)
            WalkWide(*bottom, local, best);
        else
            WalkBinary(*bottom, local, best);
        if (!best.found) continue;
        // As the packets' instance visit resolves a hit: the corner weights as the shading reads them.
        StreamHit& h = s.hits[index];
        h.t = best.t;
        h.triangle = best.triangle;
        h.w2 = best.gamma;
        h.w0 = 1 - best.beta - best.gamma;
        h.instance = std::int32_t(node.first);
        s.hitBottoms[index] = bottom;
        s.hitInstances[index] = &instance;
        ray.tMax = best.t;
    }
}

}  // namespace

void TraceClosestRays(RayBatch& batch, const BVHTop& top)
{
    RayStream& s = batch.primary;
    s.ResetHits();
    const BVHTopView view = TraversalView(top);
    if (view.nodeCount == 0) return;
    for (std::uint32_t i = 0; i < s.count; ++i) TraceOne(view, s, i);
    FinishWorldHits(s);
}

}  // namespace KELO

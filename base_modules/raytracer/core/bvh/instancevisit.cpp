// What happens at a leaf of the top level: the active rays go into the instance's object space, its
// bottom hierarchy is searched, and the results come back as world hits or as attenuated shadow rays.
// Per-lane work over plain records, compiled for the baseline processor.
#include "raytracer/core/bvh/leafkernels.h"

#include "raytracer/core/bvh/bvhbottom.h"
#include "raytracer/core/bvh/bvhtop.h"
#include "raytracer/core/bvh/raybatch.h"
#include "raytracer/core/material/rtmaterial.h"
#include "raytracer/core/material/rtmaterialstore.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace KELO {

namespace {

// Normals go by the inverse transpose, so that they stay perpendicular to surfaces that a non-uniform
// scale stretches: n' = n (M^-1)^T for row vectors.
Vector3 TransformNormal(const Vector3& n, const Matrix4& inverse)
{
    const float* m = inverse.m;
    return {n.x * m[0] + n.y * m[1] + n.z * m[2], n.x * m[4] + n.y * m[5] + n.z * m[6],
            n.x * m[8] + n.y * m[9] + n.z * m[10]};
}

// The shading normal of a hit in world space, not yet at unit length.
Vector3 WorldShading(const BVHBottomView& bottom, const BVHInstance& instance, std::uint64_t triangle, float w0, float w2)
{
    const Vector3 shading = InterpolateNormal(bottom.normals[triangle], w0, w2);
    return instance.isIdentity != 0 ? shading : TransformNormal(shading, instance.inverseWorld);
}

// Vertex normals that cancel at the hit have no direction; the face's own normal stands in. Its record
// is read only then: it is seldom in the cache by now.
Vector3 FaceNormal(const BVHBottomView& bottom, const BVHInstance& instance, std::uint64_t triangle)
{
    const BVHTriangle& tri = bottom.triangles[triangle];
    const Vector3 geometric{tri.n[0], tri.n[1], tri.n[2]};
    return Normalise(instance.isIdentity != 0 ? geometric : TransformNormal(geometric, instance.inverseWorld));
}

// SurfaceTransmittance, inlined where shadow rays are filtered: called, its result came back in two
// halves that the product with the transmittance reread from memory at once, which stalls.
[[gnu::always_inline]] inline Vector4 Transmittance(const Vector4& c)
{
    const float a = c.w;
    const float m = std::fmax(c.x, std::fmax(c.y, c.z));
    const float clear = 1 - a;
    if (m == 0) return {clear, clear, clear, clear};
    return {(clear + a * c.x / m) * clear, (clear + a * c.y / m) * clear, (clear + a * c.z / m) * clear, clear};
}

}  // namespace

bool NeedsNearestShadowHit(const BVHInstance& instance)
{
    return instance.material && (instance.material->flags & RTMaterial::TRANSLUCENT_TEXTURE_ALPHA);
}

BVHTopView TraversalView(const BVHTop& top) { return top.GetTraversalView(); }

Vector4 SurfaceTransmittance(const Vector4& c) { return Transmittance(c); }

bool TransformToInstance(RayBatch& batch, const BVHInstance& instance, std::uint32_t packets)
{
    RayStream& local = batch.local;
    const RayStream& world = batch.primary;
    local.count = 0;
    std::memset(local.octantCounts, 0, sizeof local.octantCounts);
    const float* m = instance.inverseWorld.m;
    for (std::uint32_t i = 0; i < packets; ++i) {
        const RayPacket& p = *world.activePackets[i];
        for (int k = 0; k < PACKET_LANES; ++k) {
            const Vector3 o{p.orgX[k], p.orgY[k], p.orgZ[k]};
            const Vector3& d = world.rays[p.ref[k] / sizeof(StreamRay)].direction;
            Ray ray;
            ray.maxDistance = p.tMax[k];
            if (instance.isIdentity) {
                ray.origin = o;
                ray.direction = d;
            } else {
                // One affine map for both, so a distance means the same point in either space.
                ray.origin = {o.x * m[0] + o.y * m[4] + o.z * m[8] + m[12], o.x * m[1] + o.y * m[5] + o.z * m[9] + m[13],
                              o.x * m[2] + o.y * m[6] + o.z * m[10] + m[14]};
                ray.direction = {d.x * m[0] + d.y * m[4] + d.z * m[8], d.x * m[1] + d.y * m[5] + d.z * m[9],
                                 d.x * m[2] + d.y * m[6] + d.z * m[10]};
            }
            local.Push(ray);
        }
    }
    if (!instance.isIdentity) return false;
    // The rays of one top-level walk share an octant, so the local stream is that one octant's run of
    // full packets, in the order of the world packets.
    for (std::uint32_t i = 0; i < packets; ++i) {
        RayPacket& p = local.packets[i];
        std::memcpy(&p, world.activePackets[i], sizeof p);
        for (int k = 0; k < PACKET_LANES; ++k)
            p.ref[k] = (PACKET_LANES * i + std::uint32_t(k)) * std::uint32_t(sizeof(StreamRay));
    }
    return true;
}

void ResolveInstanceHits(RayBatch& batch, const BVHBottomView& bottom, std::int32_t instanceIndex,
                         const BVHInstance& instance, std::uint32_t packets)
{
    RayStream& world = batch.primary;
    const RayStream& local = batch.local;
    for (std::uint32_t i = 0; i < packets; ++i) {
        RayPacket& p = *world.activePackets[i];
        for (int k = 0; k < PACKET_LANES; ++k) {
            const StreamHit& l = local.hits[PACKET_LANES * i + std::uint32_t(k)];
            if (l.t == FLT_MAX) continue;
            const std::uint32_t r = p.ref[k] / sizeof(StreamRay);
            StreamRay& ray = world.rays[r];
            // Copies of one ray in several lanes: only a hit nearer than the ray's own is taken.
            if (!(l.t < ray.tMax)) continue;
            StreamHit& h = world.hits[r];
            h.t = l.t;
            h.triangle = l.triangle;
            h.w0 = l.w0;
            h.w2 = l.w2;
            h.instance = instanceIndex;
            world.hitBottoms[r] = &bottom;
            world.hitInstances[r] = &instance;
            ray.tMax = l.t;
            p.tMax[k] = l.t;
        }
    }
}

void NoteWorldHits(RayStream& world, const BVHBottomView& bottom, std::int32_t instanceIndex,
                   const BVHInstance& instance, std::uint32_t packets)
{
    for (std::uint32_t i = 0; i < packets; ++i) {
        const RayPacket& p = *world.activePackets[i];
        for (int k = 0; k < PACKET_LANES; ++k) {
            const std::uint32_t r = p.ref[k] / sizeof(StreamRay);
            if (world.hits[r].instance != instanceIndex) continue;
            world.hitBottoms[r] = &bottom;
            world.hitInstances[r] = &instance;
        }
    }
}

void FinishWorldHits(RayStream& world)
{
    // The hit triangles' normal records lie anywhere in their arrays, and one after the other each load
    // would wait for memory: they are asked for a few hits ahead, so that their fetches overlap. The
    // shading normals are gathered first and made unit all at once.
    constexpr std::uint32_t AHEAD = 24;
    std::uint16_t hit[STREAM_RAYS];
    float nx[STREAM_RAYS], ny[STREAM_RAYS], nz[STREAM_RAYS];
    std::uint32_t hits = 0;
    for (std::uint32_t r = 0; r < world.count; ++r)
        if (world.hits[r].instance >= 0) hit[hits++] = std::uint16_t(r);
    for (std::uint32_t i = 0; i < hits + AHEAD; ++i) {
        if (i < hits) {
            const std::uint32_t ahead = hit[i];
            const char* record =
                reinterpret_cast<const char*>(&world.hitBottoms[ahead]->normals[world.hits[ahead].triangle]);
            __builtin_prefetch(record);
            __builtin_prefetch(record + sizeof(BVHTriangleNormals) - 1);
        }
        if (i < AHEAD) continue;
        const std::uint32_t r = hit[i - AHEAD];
        StreamHit& h = world.hits[r];
        const StreamRay& ray = world.rays[r];
        h.point = ray.origin + ray.direction * h.t;
        h.w0 = 1 - h.w0 - h.w2;
        const Vector3 n = WorldShading(*world.hitBottoms[r], *world.hitInstances[r], h.triangle, h.w0, h.w2);
        nx[i - AHEAD] = n.x;
        ny[i - AHEAD] = n.y;
        nz[i - AHEAD] = n.z;
    }
    NormaliseAll(nx, ny, nz, hits);
    for (std::uint32_t i = 0; i < hits; ++i) {
        const std::uint32_t r = hit[i];
        StreamHit& h = world.hits[r];
        h.normal = {nx[i], ny[i], nz[i]};
        if (h.normal == Vector3{}) h.normal = FaceNormal(*world.hitBottoms[r], *world.hitInstances[r], h.triangle);
    }
}

std::uint32_t ApplyShadowTransmittance(RayBatch& batch, const BVHBottomView& bottom, const BVHInstance& instance,
                                       const TextureContext& textures, Vector4* transmittance, float rayOffset,
                                       std::uint32_t packets)
{
    RayStream& world = batch.primary;
    RayStream& local = batch.local;
    std::memset(batch.visited, 0, sizeof batch.visited);
    const RTMaterial* material = instance.material;
    const bool textured = NeedsNearestShadowHit(instance);
    // Where no texture is read, every surface of the instance filters alike: its colour and filter once
    // per visit rather than per blocked lane (the filter's divisions showed in occlusion queries).
    const Vector4 plainColour = material ? material->diffuse : Vector4{0, 0, 0, 1};
    const Vector4 plainFilter = Transmittance(plainColour);
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < packets; ++i) {
        RayPacket* p = world.activePackets[i];
        std::uint32_t blocked = 0;
        for (int k = 0; k < PACKET_LANES; ++k) {
            const std::uint32_t r = p->ref[k] / sizeof(StreamRay);
            // A padded copy of a ray handled already in this visit is not blocked by it.
            if (batch.visited[r]) continue;
            batch.visited[r] = 1;
            // The search lowers the local ray's tMax to the distance it found (0 where the any-hit
            // search blocked the ray); the local hit itself is reset and written only by the nearest one.
            const std::uint32_t j = PACKET_LANES * i + std::uint32_t(k);
            const float found = local.rays[j].tMax;
            const StreamRay& ray = world.rays[r];
            if (!(ray.tMax > found && found + rayOffset > 0)) continue;
            Vector4& t = transmittance[r];
            if (t.w != 0) {
                Vector4 colour = plainColour;
                Vector4 filter = plainFilter;
                StreamHit& l = local.hits[j];
                if (textured && l.triangle != ~std::uint64_t(0)) {
                    const float w0 = 1 - l.w0 - l.w2;
                    const float w2 = l.w2;
                    l.normal = Normalise(InterpolateNormal(bottom.normals[l.triangle], w0, w2));
                    float u, v;
                    RTMaterialStore::InterpolateUV(w0, w2, bottom.uvs[l.triangle].uv, u, v);
                    colour = textures.SurfaceColour(*material, u, v);
                    filter = Transmittance(colour);
                }
                if (colour.w == 1) t = {0, 0, 0, 0};
                t = {t.x * filter.x, t.y * filter.y, t.z * filter.z, t.w * filter.w};
            }
            if (t.w == 0) blocked |= 1u << k;
        }
        if (blocked != 0xFF) world.activePackets[kept++] = p;
    }
    return kept;
}

}  // namespace KELO

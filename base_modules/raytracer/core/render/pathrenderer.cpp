/*
 * Follows light paths for a packet of samples, one bounce at a time. ShadePacket traces the
 * current batch, runs ShadeDirect on it, then has ShadePath add weighted light to each sample's
 * slot and push the rays of the next bounce into a second batch; after each bounce the two batches
 * swap roles. A path lives only in its rays: the slot says where its light goes, the weight how
 * much of it counts. The order trace, direct light, path is fixed, as ShadePath reads the hits and
 * the worker's colours by the same ray index.
 */
#include "raytracer/core/render/pathrenderer.h"

#include "raytracer/core/bvh/bvhbottom.h"
#include "raytracer/core/render/shadingmath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <utility>

namespace KELO {

namespace {

// Null stands both for a miss and for an instance without a material, so the caller has one test
// for "no surface to shade".
const BVHInstance* ShadedInstance(const BVHTopView& view, const StreamHit& hit)
{
    if (hit.instance < 0 || std::uint64_t(hit.instance) >= view.instanceCount) return nullptr;
    const BVHInstance& instance = view.instances[hit.instance];
    return instance.material ? &instance : nullptr;
}

void AddWeighted(Vector4& out, const Vector4& w, const Vector4& S)
{
    out.x += w.x * S.x, out.y += w.y * S.y, out.z += w.z * S.z, out.w += w.w * S.w;
}

// For two unit vectors this is at least the straight distance between their tips, so a result
// under 1e-4 means directions less than about 1e-4 radian apart.
float L1(const Vector3& a, const Vector3& b)
{
    return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z);
}

}  // namespace

std::int32_t PathRenderer::ShadePacket(WorkerBuffers& buffers, RayBatch& batch, Vector4* out, std::int32_t view)
{
    if (!usePathTracing) return WhittedRenderer::ShadePacket(buffers, batch, out, view);
    RayBatch* current = &batch;
    // The caller may pass either of the worker's batches; next has to be the other one, as
    // ShadePath reads the current batch while it pushes into next.
    RayBatch* next = &batch == buffers.next.get() ? buffers.current.get() : buffers.next.get();
    next->Clear();
    std::int32_t bounce = 0;
    TraversalOptions options;
    for (;;) {
        options.SetTop(true);
        options.SetBottom(false);
        TraceClosest(options, *current, top, buffers.stacks);
        raysTraced.fetch_add(current->primary.count, std::memory_order_relaxed);
        ShadeDirect(buffers, *current, view);
        ShadePath(buffers, *current, *next, out, bounce);
        if (useTemporalPathTracing && bounce == 0) {
            const RayStream& stream = current->primary;
            for (std::uint32_t j = 0; j < stream.count; ++j) {
                const std::int32_t slot = current->sampleSlots[j];
                if (slot < 0 || slot >= STREAM_RAYS) continue;
                const StreamHit& hit = stream.hits[j];
                const Vector3& n = hit.normal;
                // Packs the unit normal into two values: (0, 0, 1) gives g = 4 and (0.5, 0.5),
                // while (1, 0, 0) gives about (0.85, 0.5). The inner max keeps a z rounded below
                // -1 from making the root NaN, the outer one keeps the divisor above 0 near (0, 0,
                // -1).
                const float g = std::max(std::sqrt(std::max(8 * n.z + 8, 0.0f)), 0.0001f);
                buffers.features0[slot] = {n.x / g + 0.5f, n.y / g + 0.5f, 0, hit.t};
                const Vector4& albedo = buffers.surfaceColours[j];
                buffers.features1[slot] = {albedo.x, albedo.y, albedo.z, 0};
            }
        }
        // A refilled batch is traced and shaded at the same bounce number, with next still
        // collecting. The features above must be stored first, since the next round reuses the
        // hits and colours by ray index.
        if (current->Refill()) continue;
        // After the swap this batch serves as next, which must start a bounce empty.
        current->Clear();
        // With a maxRecursionDepth of 2, bounces 0, 1 and 2 are traced; the return value is the
        // number of the last one.
        if (bounce >= maxRecursionDepth || (next->primary.count == 0 && next->overflow.empty())) return bounce;
        ++bounce;
        std::swap(current, next);
    }
}

const LightRecord* PathRenderer::PickLight(float e) const
{
    // A negative maxLights counts as 0. With 5 lights and maxLights 3, e = 0.7 gives 2.1 and so
    // index 2; the min holds the index at the last light should e * count reach count.
    const std::size_t count = std::min<std::size_t>(std::size_t(std::max(maxLights, 0)), sceneLights.size());
    if (count == 0) return nullptr;
    const std::size_t index = std::min(count - 1, std::size_t(e * float(count)));
    return &sceneLights[index];
}

void PathRenderer::ShadePath(WorkerBuffers& buffers, RayBatch& batch, RayBatch& next, Vector4* out, std::int32_t bounce)
{
    const BVHTopView view = top.GetTraversalView();
    const SpecularSettings settings = Specular();
    const RayStream& stream = batch.primary;
    for (std::uint32_t i = 0; i < stream.count; ++i) {
        const StreamHit& hit = stream.hits[i];
        const Vector4 w = batch.weights[i];
        const std::int32_t slot = batch.sampleSlots[i];
        Vector4& S = buffers.directColours[i];
        const BVHInstance* instance = ShadedInstance(view, hit);
        if (!instance) {
            AddWeighted(out[slot], w, S);
            continue;
        }
        const StreamRay& ray = stream.rays[i];
        const Vector3& d = ray.direction;
        Vector3 n = hit.normal;
        // c keeps the sign it had before the flip, so ShadeSpecular can still tell from which side
        // the ray came, while n faces the ray from here on.
        const float c = Dot(n, d);
        if (c > 0) n = -n;
        const RTMaterial& M = *instance->material;
        const Vector3& P = hit.point;

        const float a = buffers.Uniform();
        const float b = buffers.Uniform();
        const float e = buffers.Uniform();
        // The light this path samples, and whether this ray was sent towards it from its origin.
        const LightRecord* light = PickLight(e);
        Vector3 L{0, 0, 0};
        bool aimed = false;
        if (light) {
            if (light->light.type == Light::DIRECTIONAL) {
                L = -light->direction;
                aimed = L1(L, Normalise(d)) < LIGHT_AIM_TOLERANCE;
            } else {
                // L starts at the hit, where this bounce's light ray will start; the aim test
                // starts at the ray's origin, where the previous bounce sent its light ray from.
                L = Normalise(light->position - P);
                aimed = L1(Normalise(light->position - ray.origin), Normalise(d)) < LIGHT_AIM_TOLERANCE;
            }
        }
        // An aimed ray collects only emission: the bounce ray pushed beside it with the same
        // weight carries the path on, so this one adds no direct light and pushes nothing. The
        // test sees directions alone, so a camera or bounce ray that happens to point at the light
        // is treated alike.
        if (aimed) {
            const Vector4& emission = M.emission;
            if (emission.x != 0 || emission.y != 0 || emission.z != 0 || emission.w != 0) {
                const float scale = bounce >= 2 ? 8.0f : 1.0f;
                out[slot].x += w.x * emission.x * scale;
                out[slot].y += w.y * emission.y * scale;
                out[slot].z += w.z * emission.z * scale;
                out[slot].w += w.w * emission.w * scale;
            }
            continue;
        }

        Vector4 reflected, refracted;
        ShadeSpecular(d, P, n, M, bounce, w, slot, c, next, S, settings, reflected, refracted);
        const bool spawned = reflected.x + reflected.y + reflected.z + reflected.w != 0 ||
                             refracted.x + refracted.y + refracted.z + refracted.w != 0;
        // A surface that reflected or refracted specularly goes on through those rays alone. At
        // the last depth no bounce is drawn, as ShadePacket would not trace it.
        if (!spawned && bounce < maxRecursionDepth) {
            Vector4 kd = buffers.surfaceColours[i];
            Vector4 ks = M.specular;
            const float q = M.shininess;
            // kd is a copy, so surfaceColours keeps the real colour, which ShadePacket stores in
            // features1 after this call; the path's weight leaves that colour out.
            if (bounce == 0 && useTemporalPathTracing) kd.x = kd.y = kd.z = 1;
            float pd = std::max({kd.x, kd.y, kd.z});
            float ps = std::max({ks.x, ks.y, ks.z});
            // The two probabilities may not add up to more than 1: 0.8 and 0.8 are scaled by 0.625
            // to 0.5 each.
            if (pd + ps > 1) {
                const float scale = 1 / (pd + ps);
                kd = {kd.x * scale, kd.y * scale, kd.z * scale, kd.w * scale};
                ks = {ks.x * scale, ks.y * scale, ks.z * scale, ks.w * scale};
                pd *= scale;
                ps *= scale;
            }
            const Vector3 R = Normalise(d - n * (2 * Dot(d, n)));
            // The lobe is chosen with its probability, pd or ps: its factor is divided by that probability,
            // so that a path carries on the light the surface reflects, not that light reflected twice.
            const float xi = buffers.Uniform();
            // A draw above pd + ps means the surface absorbs the path. With kd (0.6, 0.3, 0) and
            // no specular part, 60% of paths go on with f = (1, 0.5, 0), which averages back to
            // kd.
            if (xi <= pd + ps) {
                Vector3 direction;
                Vector4 f{0, 0, 0, 0};
                bool diffuse = xi < pd;
                if (!diffuse) {
                    float p = 0;
                    direction = SamplePhong(R, q, a, b, p);
                    const float cr = Dot(direction, R);
                    const float cn = Dot(direction, n);
                    // Turned down are directions below the surface, densities so small that
                    // dividing by them would give huge weights, and a negative cr, whose power may
                    // be NaN. The diffuse lobe then reuses a and b.
                    if (cn < 0 || p < 0.01f || cr < 0) {
                        diffuse = true;
                    } else {
                        const float lobe = (q + 2) / (2 * std::numbers::pi_v<float>) * std::pow(cr, q) * cn / (p * ps);
                        f = {ks.x * lobe, ks.y * lobe, ks.z * lobe, ks.w * lobe};
                    }
                }
                if (diffuse) {
                    direction = SampleCosine(n, a, b);
                    // pd can be 0 when the glossy lobe fell through to here; f then stays 0 and
                    // the path ends at the carries test.
                    if (pd > 0) f = {kd.x / pd, kd.y / pd, kd.z / pd, kd.w / pd};
                }
                // Russian roulette: a path survives with probability r, and its weight is divided by it; a
                // factor above 1 (a glossy lobe) survives for sure rather than being scaled down.
                float r = bounce < rrStartDepth ? 1.0f : std::max({f.x, f.y, f.z});
                // The floor of 0.1 limits the gain in weight to ten times. A diffuse f has a
                // largest channel of 1, so roulette only ever ends glossy bounces.
                r = std::clamp(r, 0.1f, 1.0f);
                const float zeta = buffers.Uniform();
                const bool carries = f.x != 0 || f.y != 0 || f.z != 0 || f.w != 0;
                if (zeta <= r && carries) {
                    const Vector4 weight{f.x * w.x / r, f.y * w.y / r, f.z * w.z / r, f.w * w.w / r};
                    Ray bounceRay;
                    bounceRay.origin = P + direction * rayOffset;
                    bounceRay.direction = direction;
                    bounceRay.maxDistance = FLT_MAX;
                    next.PushRay(bounceRay, slot, weight);
                    // The light ray shares slot and weight with the bounce ray; at the next bounce
                    // ShadePath knows it by its direction.
                    if (light) {
                        Ray lightRay;
                        lightRay.origin = P + L * rayOffset;
                        lightRay.direction = L;
                        lightRay.maxDistance = FLT_MAX;
                        next.PushRay(lightRay, slot, weight);
                    }
                }
                // A path that Russian roulette ends still keeps the direct light of this hit.
            }
        }
        AddWeighted(out[slot], w, S);
    }
}

}  // namespace KELO

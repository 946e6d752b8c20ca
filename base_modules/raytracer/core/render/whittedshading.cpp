// Whitted shading of one batch of camera rays: the nearest hits, direct light from the headlight and the
// scene lights with shadows, spot cones, attenuation and profiles, Phong highlights, emission, and the
// reflection and refraction rays down to the recursion limit.

#include "raytracer/core/bvh/bvhbottom.h"
#include "raytracer/core/render/lightkernels.h"
#include "raytracer/core/render/rayappender.h"
#include "raytracer/core/render/shadingmath.h"
#include "raytracer/core/render/whittedrenderer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <utility>

namespace KELO {

namespace {

const BVHBottomView* BottomOf(const BVHTopView& view, std::uint32_t geometryID)
{
    if (geometryID >= view.bottomCount) return nullptr;
    return __atomic_load_n(&view.bottoms[geometryID], __ATOMIC_ACQUIRE);
}

// The instance of a hit when it can be shaded: inside the table and with a material record.
const BVHInstance* HitInstance(const BVHTopView& view, const StreamHit& hit)
{
    if (hit.instance < 0 || std::uint64_t(hit.instance) >= view.instanceCount) return nullptr;
    const BVHInstance& instance = view.instances[hit.instance];
    return instance.material ? &instance : nullptr;
}

float SceneRadius(const BVHTopView& view)
{
    if (view.nodeCount <= 0 || !view.nodes) return 0;
    const BVHFlatNode& root = view.nodes[0];
    if (!(root.min[0] <= root.max[0] && root.min[1] <= root.max[1] && root.min[2] <= root.max[2])) return 0;
    const Vector3 diagonal{root.max[0] - root.min[0], root.max[1] - root.min[1], root.max[2] - root.min[2]};
    return 0.5f * Length(diagonal);
}

// A light that the vector kernels shade: no profile, no cone, no fixed direction (the headlight is one).
bool IsPlainPointLight(const LightRecord& light)
{
    return !light.profile && light.light.type != Light::DIRECTIONAL && light.light.type != Light::SPOT;
}

Vector4 Add(const Vector4& a, const Vector4& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}

Vector4 Multiply(const Vector4& a, const Vector4& b)
{
    return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
}

}  // namespace

std::int32_t WhittedRenderer::ShadePacket(WorkerBuffers& buffers, RayBatch& batch, Vector4* out, std::int32_t view)
{
    RayBatch* current = &batch;
    RayBatch* next = &batch == buffers.next.get() ? buffers.current.get() : buffers.next.get();
    next->Clear();
    std::int32_t depth = 0;
    // The traversal options are the worker's own: every worker sets them before each query.
    TraversalOptions options;
    for (;;) {
        // The exact scan in the bottom levels: the range scan takes every packet between the first and
        // the last one inside a box as inside, which on fine meshes (leaves far smaller than the patch
        // of rays in flight) costs triangle tests that the exact scan saves, for the same nearest hits.
        options.SetTop(true);
        options.SetBottom(false);
        if (traceRecorder) traceRecorder->Closest(current->primary, depth);
        TraceClosest(options, *current, top, buffers.stacks);
        raysTraced.fetch_add(current->primary.count, std::memory_order_relaxed);
        ShadeDirect(buffers, *current, view);
        ShadeHits(buffers, *current, *next, out, depth);
        if (current->Refill()) continue;
        current->Clear();
        if (depth >= maxRecursionDepth || (next->primary.count == 0 && next->overflow.empty())) return depth;
        ++depth;
        std::swap(current, next);
    }
}

void WhittedRenderer::ShadeHits(WorkerBuffers& buffers, RayBatch& batch, RayBatch& next, Vector4* out,
                                std::int32_t depth)
{
    const BVHTopView view = top.GetTraversalView();
    const SpecularSettings settings = Specular();
    const RayStream& stream = batch.primary;
    const bool spawns = depth < settings.maxRecursionDepth;
    for (std::uint32_t i = 0; i < stream.count; ++i) {
        const StreamHit& hit = stream.hits[i];
        const std::int32_t slot = batch.sampleSlots[i];
        const Vector4& w = batch.weights[i];
        Vector4& S = buffers.directColours[i];
        if (const BVHInstance* instance = HitInstance(view, hit)) {
            const RTMaterial& material = *instance->material;
            const float alpha = S.w;
            const float r = material.reflectivity;
            if (!spawns || !(alpha < 1 || r > 0)) {
                // ShadeSpecular's ending without a ray: the colour scaled by its opacity.
                S = Vector4{S.x * alpha, S.y * alpha, S.z * alpha, S.w * alpha};
            } else {
                const Vector3& d = stream.rays[i].direction;
                Vector3 n = hit.normal;
                const float c = Dot(n, d);
                if (c > 0) n = -n;
                if ((material.flags & RTMaterial::HAS_IOR) || alpha < 1) {
                    Vector4 reflected, refracted;
                    ShadeSpecular(d, hit.point, n, material, depth, w, slot, c, next, S, settings, reflected,
                                  refracted);
                } else {
                    // An opaque mirror without an index of refraction, ShadeSpecular's commonest case in
                    // its own arithmetic: reflectance r (1 at grazing incidence, where the squared sine
                    // reaches 1), no refracted ray, the reflected one when it carries any weight.
                    const float h = std::fabs(c);
                    const float F = 1 - h * h < 1 ? r : 1.0f;
                    const float f = std::fabs(F);
                    const Vector4 weight{w.x * f, w.y * f, w.z * f, w.w * f};
                    if (f > 0.00001f && weight.x + weight.y + weight.z + weight.w != 0) {
                        Ray ray;
                        ray.direction = d + n * (2 * h);
                        ray.origin = hit.point + ray.direction * settings.rayOffset;
                        ray.maxDistance = FLT_MAX;
                        next.PushRay(ray, slot, weight);
                    }
                    const float k = 1 - f;
                    S = Vector4{S.x * k, S.y * k, S.z * k, k};
                }
            }
        }
        out[slot] = Add(out[slot], Multiply(S, w));
    }
}

void WhittedRenderer::ShadeDirect(WorkerBuffers& buffers, RayBatch& batch, std::int32_t viewIndex)
{
    const BVHTopView view = top.GetTraversalView();
    const RayStream& stream = batch.primary;
    const std::uint32_t count = stream.count;
    Vector4* direct = buffers.directColours;
    Vector4* surface = buffers.surfaceColours;
    Vector3* normals = buffers.shadingNormals;
    const RTMaterial** shaded = buffers.shadedMaterials;
    ShadedLanes& lanes = buffers.lanes;
    // A background without a map is one colour in every direction: taken once for the batch, the rays
    // that miss need neither their unit direction nor a call.
    const bool uniformBackground = materials.BackgroundIsUniform();
    const Vector4 plainBackground = uniformBackground ? materials.Background(Vector3{0, 0, 1}) : Vector4{0, 0, 0, 0};

    // Surfaces: what every light below shares, once per hit.
    std::uint32_t hits = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        direct[i] = Vector4{0, 0, 0, 0};
        shaded[i] = nullptr;
        const StreamHit& hit = stream.hits[i];
        const Vector3& d = stream.rays[i].direction;
        if (hit.instance < 0) {
            // The sum with the zero above. The colour comes back in two halves of a record; the compiler
            // would store them and read them back as one, which waits until both stores have gone through
            // (a stall on every ray that misses): the empty statement keeps the four values in registers.
            const Vector4 background = uniformBackground ? plainBackground : materials.Background(Normalise(d));
            float x = background.x, y = background.y, z = background.z, w = background.w;
#if defined(__x86_64__) || defined(__i386__)
            asm("" : "+x"(x), "+x"(y), "+x"(z), "+x"(w));
#endif
            direct[i] = Vector4{0.0f + x, 0.0f + y, 0.0f + z, 0.0f + w};
            continue;
        }
        const BVHInstance* instance = HitInstance(view, hit);
        if (!instance) continue;
        const RTMaterial& record = *instance->material;
        shaded[i] = &record;
        const std::uint32_t h = hits++;
        buffers.shadedRays[h] = i;
        Vector3 n = hit.normal;
        if (Dot(n, d) > 0) n = -n;
        normals[i] = n;
        float u = 0, v = 0;
        bool textureWanted = false;
        const BVHBottomView* bottom = BottomOf(view, instance->geometryID);
        if (bottom && bottom->uvs) {
            // Only a texture or a bump map reads (u, v): an untextured surface skips the fetch of the
            // triangle's corner coordinates, a cache miss per hit on a large mesh.
            if (record.flags & (RTMaterial::TEXTURED | RTMaterial::BUMP_MAPPED))
                RTMaterialStore::InterpolateUV(hit.w0, hit.w2, bottom->uvs[hit.triangle].uv, u, v);
            textureWanted = true;
        }
        // A surface without a texture to fetch has its diffuse colour (what Evaluate gives it), without
        // the call. The colour stays in registers for the lanes below, as the background's does above:
        // read back from its record, its halves would wait for their stores.
        Vector4 colour;
        if (textureWanted && (record.flags & RTMaterial::TEXTURED) && record.texture) {
            colour = materials.Evaluate(record, u, v, textureWanted, &buffers.texels[i]);
        } else {
            colour = record.diffuse;
            textureWanted = false;
        }
        float kx = colour.x, ky = colour.y, kz = colour.z, kw = colour.w;
#if defined(__x86_64__) || defined(__i386__)
        asm("" : "+x"(kx), "+x"(ky), "+x"(kz), "+x"(kw));
#endif
        surface[i] = Vector4{kx, ky, kz, kw};
        buffers.texelFlags[i] = textureWanted ? 1 : 0;
        if ((record.flags & RTMaterial::BUMP_MAPPED) && bottom && bottom->triangles && bottom->uvs) {
            const BVHTriangle& t = bottom->triangles[hit.triangle];
            const Vector3 p0{t.a[0], t.a[1], t.a[2]};
            const Vector3 p1 = p0 + Vector3{t.e1[0], t.e1[1], t.e1[2]};
            const Vector3 p2 = p0 - Vector3{t.e2[0], t.e2[1], t.e2[2]};
            const float (*uv)[2] = bottom->uvs[hit.triangle].uv;
            Vector3 T, B;
            TangentFrame(p0, p1, p2, uv, n, T, B);
            if (!instance->isIdentity) {
                // The triangle's corners are the geometry's own: its tangents turn with the instance.
                T = instance->world.TransformVector(T);
                B = instance->world.TransformVector(B);
            }
            normals[i] = TangentToWorld(materials.BumpNormal(record, u, v), Normalise(T), Normalise(B), Normalise(n));
        }
        // The light kernels' lanes of this hit.
        const Vector3& N = normals[i];
        const Vector4& ks = record.specular;
        lanes.pointX[h] = hit.point.x, lanes.pointY[h] = hit.point.y, lanes.pointZ[h] = hit.point.z;
        lanes.normalX[h] = N.x, lanes.normalY[h] = N.y, lanes.normalZ[h] = N.z;
        lanes.diffuseX[h] = kx, lanes.diffuseY[h] = ky, lanes.diffuseZ[h] = kz, lanes.opacity[h] = kw;
        lanes.specularX[h] = ks.x, lanes.specularY[h] = ks.y, lanes.specularZ[h] = ks.z;
        lanes.shininess[h] = record.shininess;
        lanes.glossy[h] = ks.x != 0 || ks.y != 0 || ks.z != 0 || ks.w != 0 ? 1 : 0;
        lanes.directX[h] = 0, lanes.directY[h] = 0, lanes.directZ[h] = 0;
    }

    // Lights: this view's headlight, then the first maxLights scene lights.
    const LightRecord* lights[1 + 64];
    std::vector<const LightRecord*> manyLights;
    const std::size_t sceneCount = std::min<std::size_t>(std::size_t(std::max(maxLights, 0)), sceneLights.size());
    const bool hasHeadlight = viewIndex >= 0 && std::size_t(viewIndex) < headlights.size();
    const std::size_t lightCount = sceneCount + (hasHeadlight ? 1 : 0);
    const LightRecord** list = lights;
    if (lightCount > std::size(lights)) {
        manyLights.resize(lightCount);
        list = manyLights.data();
    }
    std::size_t k = 0;
    if (hasHeadlight) list[k++] = &headlights[std::size_t(viewIndex)];
    for (std::size_t j = 0; j < sceneCount; ++j) list[k++] = &sceneLights[j];

    if (lightCount > 0 && hits > 0) {
        const Vector3 eye = viewIndex >= 0 && std::size_t(viewIndex) < views.size() ? views[std::size_t(viewIndex)]->eye
                                                                                     : Vector3{};
        // The direction from the eye does not depend on the light.
        ViewDirections(lanes, hits, eye);
        // The shadow rays of as many lights as the shadow stream holds go in one query: one walk of the
        // top level for all of them, and rays of several lights towards one surface share its nodes.
        const std::size_t group = std::max<std::size_t>(1, std::size_t(STREAM_RAYS) / hits);
        for (std::size_t first = 0; first < lightCount; first += group)
            ShadeLights(buffers, stream, list + first, std::min(group, lightCount - first), hits, view);
    }

    // The lights' sum, and emission.
    for (std::uint32_t h = 0; h < hits; ++h) {
        const std::uint32_t i = buffers.shadedRays[h];
        const Vector4& e = shaded[i]->emission;
        direct[i] = Vector4{lanes.directX[h], lanes.directY[h], lanes.directZ[h], surface[i].w};
        if (e.x == 0 && e.y == 0 && e.z == 0) continue;
        Vector3 emitted{e.x * e.w, e.y * e.w, e.z * e.w};
        if (buffers.texelFlags[i]) {
            const Vector4& texel = buffers.texels[i];
            emitted = {emitted.x * texel.x, emitted.y * texel.y, emitted.z * texel.z};
        }
        direct[i].x += emitted.x;
        direct[i].y += emitted.y;
        direct[i].z += emitted.z;
    }
}

void WhittedRenderer::ShadeLights(WorkerBuffers& buffers, const RayStream& stream, const LightRecord* const* lights,
                                  std::size_t lightCount, std::uint32_t hits, const BVHTopView& view)
{
    ShadedLanes& lanes = buffers.lanes;
    const Vector4* surface = buffers.surfaceColours;
    const Vector3* normals = buffers.shadingNormals;
    const RTMaterial* const* shaded = buffers.shadedMaterials;
    const std::uint32_t* rays = buffers.shadedRays;
    const float radius = SceneRadius(view);
    RayBatch& shadowBatch = *buffers.shadow;
    shadowBatch.Clear();
    RayAppender shadowRays(shadowBatch.primary);
    bool anyShadow = false;

    // Per light and hit (entry li * hits + h): the direction from the light, its distance, the light's
    // colour along it and whether it can light the surface; and the shadow rays, in that order. They go
    // straight into the shadow stream, which holds them all (the caller groups the lights so), without
    // the weight and sample slot of a shading ray: what they find is their transmittance, by position.
    for (std::size_t li = 0; li < lightCount; ++li) {
        const LightRecord& light = *lights[li];
        const bool directional = light.light.type == Light::DIRECTIONAL;
        const bool castsShadow = shadowsOn && !light.IsHeadlight();
        anyShadow = anyShadow || castsShadow;
        // Without a profile the colour is the same in every direction.
        const Vector4 plainColour = LightColour(light, Vector3{0, 0, 1});
        const std::size_t base = li * hits;
        if (IsPlainPointLight(light)) {
            PointLightDirections(lanes, hits, light.position, lanes.lightX + base, lanes.lightY + base,
                                 lanes.lightZ + base, buffers.lightDistances + base, buffers.litFlags + base);
            if (!castsShadow) continue;
            for (std::uint32_t h = 0; h < hits; ++h) {
                const std::size_t j = base + h;
                if (!buffers.litFlags[j]) continue;
                const std::uint32_t slot = shadowRays.Count();
                shadowRays.Push(light.position, Vector3{lanes.lightX[j], lanes.lightY[j], lanes.lightZ[j]},
                                buffers.lightDistances[j] - rayOffset);
                buffers.transmitted[slot] = plainColour;
                buffers.shadowSlots[j] = slot;
            }
            continue;
        }
        for (std::uint32_t h = 0; h < hits; ++h) {
            const std::uint32_t i = rays[h];
            const Vector3& P = stream.hits[i].point;
            const Vector3 fromLight = P - light.position;
            const float distance = Length(fromLight);
            Vector3 L, origin;
            float reach;
            if (directional) {
                L = light.direction;
                origin = P - L * (2 * radius);
                reach = Length(P - origin);
            } else {
                L = UnitLength(fromLight);
                origin = light.position;
                reach = distance;
            }
            const std::size_t j = base + h;
            buffers.lightDirections[j] = L;
            buffers.lightColours[j] = light.profile ? LightColour(light, L) : plainColour;
            buffers.lightDistances[j] = distance;
            const bool canLight = !(surface[i].w == 1 && Dot(L, normals[i]) > -0.0001f);
            buffers.litFlags[j] = canLight ? 1 : 0;
            if (castsShadow && canLight) {
                const std::uint32_t slot = shadowRays.Count();
                shadowRays.Push(origin, L, reach - rayOffset);
                buffers.transmitted[slot] = buffers.lightColours[j];
                buffers.shadowSlots[j] = slot;
            }
        }
    }
    shadowRays.Finish();
    if (anyShadow && shadowRays.Count() > 0) {
        TraversalOptions options;
        options.SetTop(true);
        options.SetBottom(false);
        if (traceRecorder) traceRecorder->Shadows(shadowBatch.primary, rayOffset);
        TraceOcclusion(options, shadowBatch, top, materials, buffers.transmitted, rayOffset, buffers.stacks);
        raysTraced.fetch_add(shadowRays.Count(), std::memory_order_relaxed);
    }

    for (std::size_t li = 0; li < lightCount; ++li) {
        const LightRecord& light = *lights[li];
        const bool directional = light.light.type == Light::DIRECTIONAL;
        const bool castsShadow = shadowsOn && !light.IsHeadlight();
        const bool spot = light.light.type == Light::SPOT;
        const float blend = shadowIntensity;
        const std::size_t base = li * hits;
        if (IsPlainPointLight(light)) {
            // The point lights that follow one another go through the kernel together: it reads each
            // hit's lanes once for all of them and adds their terms in this order.
            PointLightLanes run[8];
            std::size_t runLength = 0;
            for (; li < lightCount && runLength < std::size(run) && IsPlainPointLight(*lights[li]); ++li) {
                const LightRecord& point = *lights[li];
                const std::size_t at = li * hits;
                PointLightLanes& entry = run[runLength++];
                entry.terms.position = point.position;
                entry.terms.attenuation = point.light.attenuation;
                entry.terms.colour = LightColour(point, Vector3{0, 0, 1});
                entry.terms.castsShadow = shadowsOn && !point.IsHeadlight();
                entry.terms.shadowBlend = blend;
                entry.x = lanes.lightX + at, entry.y = lanes.lightY + at, entry.z = lanes.lightZ + at;
                entry.distances = buffers.lightDistances + at;
                entry.lit = buffers.litFlags + at;
                entry.shadowSlots = buffers.shadowSlots + at;
            }
            AddPointLights(lanes, hits, run, runLength, buffers.transmitted);
            --li;   // the loop's step moves on to the first light after the run
            continue;
        }
        for (std::uint32_t h = 0; h < hits; ++h) {
            const std::uint32_t i = rays[h];
            const std::size_t j = base + h;
            if (buffers.litFlags[j]) {
                const RTMaterial& record = *shaded[i];
                const Vector3& N = normals[i];
                const Vector3& L = buffers.lightDirections[j];
                const float cosTheta = Dot(L, N);
                const Vector4& ks = record.specular;
                // No highlight on a surface without a specular colour: its terms would all be zero.
                const bool glossy = ks.x != 0 || ks.y != 0 || ks.z != 0 || ks.w != 0;
                float spec = 0;
                if (glossy) {
                    const Vector3 V{lanes.viewX[h], lanes.viewY[h], lanes.viewZ[h]};
                    const Vector3 R = UnitLength(N * (2 * cosTheta) - L);
                    const float s = std::max(0.0f, Dot(V, R));
                    spec = ShininessPower(s, record.shininess);
                }
                float diff = cosTheta;
                if (spot) {
                    if (light.profile) {
                        if (glossy) spec = ShininessPower(spec, light.light.exponent);
                    } else {
                        const float x = Dot(L, light.direction);
                        const float angle = std::acos(std::clamp(x, -1.0f, 1.0f));
                        if (angle > light.light.angle * std::numbers::pi_v<float> / 180.0f) {
                            // Outside the cone nothing arrives, whatever the exponent.
                            diff = 0;
                            spec = 0;
                        } else {
                            diff = std::pow(std::max(x, 0.0f), light.light.exponent) * cosTheta;
                            if (glossy) spec = std::pow(spec, light.light.exponent);
                        }
                    }
                }
                if (!directional) diff *= LightAttenuation(light, buffers.lightDistances[j]);
                Vector4 c = buffers.lightColours[j];
                if (castsShadow) {
                    const Vector4& t = buffers.transmitted[buffers.shadowSlots[j]];
                    // The light's intensity is in its colour already (its fourth value stays 1).
                    c.x = (1 - blend) * c.x + blend * t.x;
                    c.y = (1 - blend) * c.y + blend * t.y;
                    c.z = (1 - blend) * c.z + blend * t.z;
                }
                const float absDiff = std::fabs(diff);
                const Vector4& kd = surface[i];
                lanes.directX[h] += (spec * ks.x + absDiff * kd.x) * c.x;
                lanes.directY[h] += (spec * ks.y + absDiff * kd.y) * c.y;
                lanes.directZ[h] += (spec * ks.z + absDiff * kd.z) * c.z;
            }
        }
    }
}

}  // namespace KELO

#pragma once
// The ray tracer's test bench: a scene run through the whole pipeline (mirror, scene BVH, top level,
// bottom builds), and the scalar reference that every packet kernel is checked against: one ray, one
// triangle at a time, in double precision, over the world-space triangles of the visible instances.

#include "raytracer/core/bvh/bvhtop.h"
#include "raytracer/core/bvh/raybatch.h"
#include "raytracer/core/bvh/traversal.h"
#include "raytracer/core/cpusupport.h"
#include "raytracer/core/material/rtmaterialstore.h"
#include "raytracer/core/mirror/bvhscene.h"
#include "raytracer/core/mirror/sceneshadow.h"
#include "scene/geometrynode.h"
#include "scene/geometrytriangles.h"
#include "scene/material.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace KELO::Testing {

#define KELO_REQUIRE_RAYTRACER_KERNELS()                                                                 \
    do {                                                                                                 \
        if (!RayTracerCoreSupported()) GTEST_SKIP() << "this processor has no AVX2 and FMA for the kernels"; \
    } while (0)

// A scene with its mirror, scene BVH, material records and top level, updated and built like a frame.
class TracingScene {
public:
    explicit TracingScene(std::int64_t binnedThreshold = BVHBuilder::BINNED_THRESHOLD)
        : scene(new Scene(0, nullptr)), materials(nullptr, {}), top(binnedThreshold)
    {
        CountedPtr<SceneNode> root(new SceneNode("root", SceneNode::ROOT));
        rootID = scene->Insert(root, NODE_ID_NONE);
    }

    std::uint32_t AddGeometry(CountedPtr<GeometryTriangles> mesh)
    {
        mesh->id = NODE_ID_NONE;
        return scene->AddGeometry(mesh);
    }
    std::uint32_t AddMaterial(const wxString& name, const Vector4& diffuse)
    {
        CountedPtr<Material> material(new Material(name));
        material->diffuse = diffuse;
        return scene->AddMaterial(material);
    }
    std::uint32_t AddInstance(std::uint32_t geometryID, const Matrix4& matrix = Matrix4(),
                              std::uint32_t materialID = NODE_ID_NONE, std::uint32_t parentID = NODE_ID_NONE)
    {
        CountedPtr<GeometryNode> node(new GeometryNode("g"));
        node->geometryID = geometryID;
        node->materialID = materialID;
        node->localMatrix = matrix;
        return scene->Insert(node, parentID == NODE_ID_NONE ? rootID : parentID);
    }

    // Mirrors the scene, builds the scene BVH, updates the top level and runs every queued build.
    void Commit(const BVHOptimizeSettings& settings = {})
    {
        if (!shadow) {
            shadow = std::make_unique<SceneShadow>(scene);
            shadowPointer = shadow.get();
            sceneBVH = std::make_unique<SceneBVH>(&shadowPointer, false, false);
        }
        top.BeginUpdate();
        top.Update(sceneBVH.get(), shadowPointer, materials);
        top.EndUpdate();
        while (top.BuildNextPending(scene, settings)) {}
    }

    CountedPtr<Scene> scene;
    std::uint32_t rootID = NODE_ID_NONE;
    std::unique_ptr<SceneShadow> shadow;
    SceneShadow* shadowPointer = nullptr;
    std::unique_ptr<SceneBVH> sceneBVH;
    RTMaterialStore materials;
    BVHTop top;
};

struct ReferenceHit {
    double t = std::numeric_limits<double>::infinity();
    std::int32_t instance = -1;
    double beta = 0, gamma = 0;   // weights of the second and third corners
    bool Hit() const { return instance >= 0; }
};

// One world-space triangle soup of the visible instances.
class ReferenceTracer {
public:
    explicit ReferenceTracer(TracingScene& s)
    {
        std::vector<CountedPtr<SceneNode>> nodes;
        s.shadow->GetActiveNodes(nodes, SceneNode::GEOMETRY);
        for (const CountedPtr<SceneNode>& node : nodes) {
            if (!node) continue;
            const std::uint32_t id = node->id.load();
            if (s.top.IsSingular(id)) continue;
            const CountedPtr<Geometry> geometry = s.scene->GetGeometry(s.shadow->GetNode(id)->geometryID);
            if (!geometry) continue;
            const Matrix4 world = s.shadow->GetWorldMatrix(id);
            for (const TriangleData& t : geometry->TriangulateData()) {
                Triangle w;
                w.instance = std::int32_t(id);
                for (int c = 0; c < 3; ++c) {
                    const Vector3& p = t.corners[c];
                    for (int j = 0; j < 3; ++j)
                        w.corner[c][j] = double(p.x) * world[j] + double(p.y) * world[4 + j] + double(p.z) * world[8 + j] +
                                         double(world[12 + j]);
                }
                triangles.push_back(w);
            }
        }
        // Boxes over runs of consecutive triangles, grown generously, only to skip what a ray cannot
        // reach: the answers come from the triangle tests alone.
        for (std::size_t first = 0; first < triangles.size(); first += CHUNK) {
            Chunk c;
            c.first = first;
            c.end = std::min(triangles.size(), first + CHUNK);
            for (int j = 0; j < 3; ++j) {
                c.min[j] = std::numeric_limits<double>::infinity();
                c.max[j] = -std::numeric_limits<double>::infinity();
            }
            for (std::size_t i = c.first; i < c.end; ++i)
                for (const auto& corner : triangles[i].corner)
                    for (int j = 0; j < 3; ++j) {
                        c.min[j] = std::min(c.min[j], corner[j]);
                        c.max[j] = std::max(c.max[j], corner[j]);
                    }
            double size = 0;
            for (int j = 0; j < 3; ++j) size = std::max(size, c.max[j] - c.min[j]);
            for (int j = 0; j < 3; ++j) {
                c.min[j] -= 0.01 * size + 1e-6;
                c.max[j] += 0.01 * size + 1e-6;
            }
            chunks.push_back(c);
        }
    }

    // The nearest hit below tMax; expand > 0 grows every triangle by that much in barycentric terms,
    // expand < 0 shrinks it.
    ReferenceHit Nearest(const Ray& ray, double expand = 0) const
    {
        ReferenceHit best;
        best.t = ray.maxDistance;
        ForCandidates(ray, [&](const Triangle& t) {
            double tt, b, g;
            if (Intersect(t, ray, expand, tt, b, g) && tt < best.t) best = {tt, t.instance, b, g};
        });
        if (!best.Hit()) best.t = std::numeric_limits<double>::infinity();
        return best;
    }

    // Whether some (grown) triangle is hit within tolerance of distance t.
    bool HitNear(const Ray& ray, double t, double tolerance, double expand) const
    {
        Ray open = ray;
        open.maxDistance = std::numeric_limits<float>::max();
        bool found = false;
        ForCandidates(open, [&](const Triangle& tri) {
            double tt, b, g;
            if (Intersect(tri, open, expand, tt, b, g) && std::fabs(tt - t) <= tolerance) found = true;
        });
        return found;
    }

    // The instances with a hit in (0, tMax), each once, and whether each one's hit is robust (inside
    // shrunken triangles too).
    std::vector<std::pair<std::int32_t, bool>> Blockers(const Ray& ray, double margin) const
    {
        std::vector<std::pair<std::int32_t, bool>> out;
        ForCandidates(ray, [&](const Triangle& tri) {
            double tt, b, g;
            if (!Intersect(tri, ray, margin, tt, b, g)) return;
            const bool robust = Intersect(tri, ray, -margin, tt, b, g) && tt < ray.maxDistance * (1 - 1e-5);
            bool seen = false;
            for (auto& [instance, firm] : out) {
                if (instance != tri.instance) continue;
                seen = true;
                firm = firm || robust;
            }
            if (!seen) out.push_back({tri.instance, robust});
        });
        return out;
    }

    std::size_t Size() const { return triangles.size(); }

private:
    static constexpr std::size_t CHUNK = 32;

    struct Triangle {
        double corner[3][3];
        std::int32_t instance;
    };
    struct Chunk {
        std::size_t first, end;
        double min[3], max[3];
    };

    // Calls f on every triangle of every chunk whose box the ray's segment may touch.
    template <class F>
    void ForCandidates(const Ray& ray, F&& f) const
    {
        const double o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
        const double d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
        for (const Chunk& c : chunks) {
            double near = 0, far = double(ray.maxDistance);
            bool miss = false;
            for (int j = 0; j < 3 && !miss; ++j) {
                if (d[j] == 0) {
                    miss = o[j] < c.min[j] || o[j] > c.max[j];
                    continue;
                }
                double t0 = (c.min[j] - o[j]) / d[j], t1 = (c.max[j] - o[j]) / d[j];
                if (t0 > t1) std::swap(t0, t1);
                near = std::max(near, t0);
                far = std::min(far, t1);
                miss = near > far * (1 + 1e-9) + 1e-12;
            }
            if (miss) continue;
            for (std::size_t i = c.first; i < c.end; ++i) f(triangles[i]);
        }
    }

    // Moeller-Trumbore on the edges from the first corner.
    static bool Intersect(const Triangle& tri, const Ray& ray, double expand, double& t, double& beta, double& gamma)
    {
        const double o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
        const double d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
        double e1[3], e2[3], s[3];
        for (int j = 0; j < 3; ++j) {
            e1[j] = tri.corner[1][j] - tri.corner[0][j];
            e2[j] = tri.corner[2][j] - tri.corner[0][j];
            s[j] = o[j] - tri.corner[0][j];
        }
        const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
        const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
        if (det == 0 || !std::isfinite(det)) return false;
        const double inv = 1 / det;
        beta = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inv;
        if (beta < -expand || beta > 1 + expand) return false;
        const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
        gamma = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) * inv;
        if (gamma < -expand || beta + gamma > 1 + expand) return false;
        t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
        return t > 0 && t < ray.maxDistance;
    }

    std::vector<Triangle> triangles;
    std::vector<Chunk> chunks;
};

// Traces rays in batches of one stream and hands back their hits in ray order.
inline std::vector<StreamHit> TraceClosestAll(const std::vector<Ray>& rays, const BVHTop& top, bool rangeTop,
                                              bool rangeBottom)
{
    auto batch = std::make_unique<RayBatch>();
    auto stacks = std::make_unique<TraversalStacks>();
    TraversalOptions options;
    options.SetTop(rangeTop);
    options.SetBottom(rangeBottom);
    std::vector<StreamHit> hits;
    for (std::size_t start = 0; start < rays.size(); start += STREAM_RAYS) {
        batch->Clear();
        const std::size_t end = std::min(rays.size(), start + STREAM_RAYS);
        for (std::size_t i = start; i < end; ++i) batch->PushRay(rays[i], std::int32_t(i), 1.0f);
        TraceClosest(options, *batch, top, *stacks);
        hits.insert(hits.end(), batch->primary.hits, batch->primary.hits + (end - start));
    }
    return hits;
}

// Checks every hit against the reference. A disagreement is accepted only where the reference itself
// is undecided: the kernel's hit lies on a triangle grown by a hair, and no triangle shrunk by a hair
// is hit nearer. Returns how many rays disagreed that way.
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

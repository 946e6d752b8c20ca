#pragma once
// The scalar reference that every packet kernel is checked against: one ray, one triangle at a time, in
// double precision, over the world-space triangles of a traced scene's visible instances.

#include "tracingscene.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace KELO::Testing {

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

    // Whether some triangle of the instance, grown by expand, is hit within tolerance of distance t with
    // weights (first corner, third corner) within weightTolerance of w0 and w2.
    bool HitWithWeights(const Ray& ray, std::int32_t instance, double t, double tolerance, double expand, double w0,
                        double w2, double weightTolerance) const
    {
        Ray open = ray;
        open.maxDistance = std::numeric_limits<float>::max();
        bool found = false;
        ForCandidates(open, [&](const Triangle& tri) {
            double tt, b, g;
            if (found || tri.instance != instance || !Intersect(tri, open, expand, tt, b, g)) return;
            found = std::fabs(tt - t) <= tolerance && std::fabs(1 - b - g - w0) <= weightTolerance &&
                    std::fabs(g - w2) <= weightTolerance;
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

}  // namespace KELO::Testing

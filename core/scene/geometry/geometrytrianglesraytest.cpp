#include "scene/geometry/geometrytriangles.h"
#include "scene/geometry/primitivewalk.h"

#include <cfloat>
#include <cmath>

namespace KELO {

bool GeometryTriangles::RayIntersect(const Ray& ray, float* distance) const
{
    float nearest = FLT_MAX;
    bool found = false;
    WalkTriangles(*this, [&](const WalkTriangle& t) {
        float d;
        if (ray.IntersectTriangle(vertices[t.corner[0]], vertices[t.corner[1]], vertices[t.corner[2]], &d) &&
            d < nearest) {
            nearest = d;
            found = true;
        }
    });
    if (found && distance) *distance = nearest;
    return found;
}

bool GeometryTriangles::RayIntersectHit(const Ray& ray, RayHit* hit) const
{
    float nearest = FLT_MAX;
    bool found = false;
    std::size_t primitive = 0;
    std::size_t triangle = 0;
    Vector3 normal;
    WalkTriangles(*this, [&](const WalkTriangle& t) {
        const Vector3& a = vertices[t.corner[0]];
        const Vector3& b = vertices[t.corner[1]];
        const Vector3& c = vertices[t.corner[2]];
        float d;
        // Strictly nearer only: of two hits at the same distance the first in walk order stays.
        if (!ray.IntersectTriangle(a, b, c, &d) || d >= nearest) return;
        nearest = d;
        found = true;
        primitive = t.primitive;
        triangle = t.number;
        normal = Cross(a - b, c - b);
    });
    if (!found) return false;
    if (hit) {
        // A hit triangle has area (a flat one cannot pass the determinant test), so the length is not 0.
        const float length = Length(normal);
        hit->normal = length > 0 ? Vector3{normal.x / length, normal.y / length, normal.z / length} : normal;
        hit->distance = nearest;
        hit->geometryID = id;
        hit->primitiveIndex = primitive;
        hit->triangleIndex = triangle;
    }
    return true;
}

}  // namespace KELO

#pragma once
// Embree as the ray tracing benchmarks' reference: our meshes in its scenes, and our rays in its
// packets of eight. Include only where the build found Embree (KELO_HAVE_EMBREE).

#include "base/math/ray.h"
#include "scene/geometry/geometrytriangles.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <cstddef>

namespace KELO::Bench {

// The mesh as one triangle geometry of the scene, its vertices as they are (an identity instance).
inline void AttachEmbreeMesh(RTCDevice device, RTCScene scene, const GeometryTriangles& mesh)
{
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                                 3 * sizeof(float), mesh.vertices.size()));
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        vertices[3 * i] = mesh.vertices[i].x;
        vertices[3 * i + 1] = mesh.vertices[i].y;
        vertices[3 * i + 2] = mesh.vertices[i].z;
    }
    auto* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                                   3 * sizeof(unsigned), mesh.indices.size() / 3));
    std::copy(mesh.indices.begin(), mesh.indices.begin() + std::ptrdiff_t(mesh.indices.size() / 3 * 3), indices);
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene, geometry);
    rtcReleaseGeometry(geometry);
}

// A committed scene of the one mesh.
inline RTCScene NewEmbreeMeshScene(RTCDevice device, const GeometryTriangles& mesh)
{
    RTCScene scene = rtcNewScene(device);
    AttachEmbreeMesh(device, scene, mesh);
    rtcCommitScene(scene);
    return scene;
}

// Up to eight rays (count of them, at least one) into a packet, from 0 to each ray's distance limit,
// with no hit yet; the lanes beyond count are invalid copies of the last ray.
inline void LoadEmbreePacket(const Ray* rays, std::size_t count, int valid[8], RTCRayHit8& rayHit)
{
    RTCRay8& ray = rayHit.ray;
    for (int k = 0; k < 8; ++k) {
        const std::size_t i = std::min(std::size_t(k), count - 1);
        valid[k] = std::size_t(k) < count ? -1 : 0;
        const Ray& r = rays[i];
        ray.org_x[k] = r.origin.x;
        ray.org_y[k] = r.origin.y;
        ray.org_z[k] = r.origin.z;
        ray.dir_x[k] = r.direction.x;
        ray.dir_y[k] = r.direction.y;
        ray.dir_z[k] = r.direction.z;
        ray.tnear[k] = 0;
        ray.tfar[k] = r.maxDistance;
        ray.time[k] = 0;
        ray.mask[k] = ~0u;
        ray.id[k] = unsigned(k);
        ray.flags[k] = 0;
        rayHit.hit.geomID[k] = RTC_INVALID_GEOMETRY_ID;
        rayHit.hit.instID[0][k] = RTC_INVALID_GEOMETRY_ID;
    }
}

}  // namespace KELO::Bench

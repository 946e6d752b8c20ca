#pragma once
// Meshes for the ray tracer's tests and benchmarks: real models read with the OBJ parser, subdivided
// copies of them, random triangle soups and the degenerate shapes that once broke hierarchies.

#include "ioobj/objparser.h"
#include "scene/geometry/geometrytriangles.h"
#include "support/sampledata.h"

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace KELO::Testing {

// A shared real model: its path, or empty when the file is not there (the caller skips).
inline std::string DataFile(const std::string& relative)
{
    const std::string path = SamplePath(relative).string();
    return std::ifstream(path).good() ? path : std::string();
}

// Every face of every group of an OBJ file as one triangle list (polygons as fans), with the vertex
// normals when every corner names one. Null when the file does not read.
inline CountedPtr<GeometryTriangles> LoadObjMesh(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ObjScene scene;
    OBJParser parser(path);
    if (!parser.Parse(std::span<const std::byte>(reinterpret_cast<const std::byte*>(text.data()), text.size()), scene))
        return {};
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
    bool normals = true;
    for (const ObjGroup& group : scene.groups) normals = normals && group.geometry.normals.size() == group.geometry.vertices.size();
    for (const ObjGroup& group : scene.groups) {
        const ObjGeometry& g = group.geometry;
        const std::uint32_t base = std::uint32_t(mesh->vertices.size());
        mesh->vertices.insert(mesh->vertices.end(), g.vertices.begin(), g.vertices.end());
        if (normals) mesh->normals.insert(mesh->normals.end(), g.normals.begin(), g.normals.end());
        for (std::size_t k = 0; k < g.primitives.size(); ++k) {
            if (g.primitives[k].type != GeometryTriangles::POLYGON) continue;
            const std::size_t start = g.primitives[k].start;
            const std::size_t end = k + 1 < g.primitives.size() ? g.primitives[k + 1].start : g.indices.size();
            for (std::size_t i = start + 2; i < end; ++i)
                for (std::size_t corner : {start, i - 1, i}) mesh->indices.push_back(base + g.indices[corner]);
        }
    }
    mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
    mesh->UpdateBoundingBox();
    return mesh;
}

// count triangles of random size (up to `size`) and orientation inside the cube of half-width extent.
inline CountedPtr<GeometryTriangles> RandomTriangles(std::uint32_t count, float extent, float size, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> place(-extent, extent), step(-size, size);
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
    for (std::uint32_t i = 0; i < count; ++i) {
        const Vector3 a{place(random), place(random), place(random)};
        mesh->vertices.push_back(a);
        mesh->vertices.push_back(a + Vector3{step(random), step(random), step(random)});
        mesh->vertices.push_back(a + Vector3{step(random), step(random), step(random)});
        for (std::uint32_t k = 0; k < 3; ++k) mesh->indices.push_back(3 * i + k);
    }
    mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
    mesh->UpdateBoundingBox();
    return mesh;
}

// count copies of one triangle: no split can separate them.
inline CountedPtr<GeometryTriangles> CoincidentTriangles(std::uint32_t count)
{
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
    mesh->vertices = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}};
    for (std::uint32_t i = 0; i < count; ++i)
        for (std::uint32_t k = 0; k < 3; ++k) mesh->indices.push_back(k);
    mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
    mesh->UpdateBoundingBox();
    return mesh;
}

// Small triangles shrinking by a factor 1.25 towards the origin, in chains of 100 spread along y: the
// builders peel the largest few off at every level, which makes deep, thin trees. (The smallest stay
// large enough for single-precision products of three lengths.)
inline CountedPtr<GeometryTriangles> ExponentialTriangles(std::uint32_t count)
{
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
    for (std::uint32_t i = 0; i < count; ++i) {
        const float x = std::pow(1.25f, -float(i % 100));
        const float y = 10.0f * float(i / 100);
        const float s = x * 0.25f;
        mesh->vertices.push_back({x, y + x, x});
        mesh->vertices.push_back({x + s, y + x, x});
        mesh->vertices.push_back({x, y + x + s, x + s});
        for (std::uint32_t k = 0; k < 3; ++k) mesh->indices.push_back(3 * i + k);
    }
    mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
    mesh->UpdateBoundingBox();
    return mesh;
}

}  // namespace KELO::Testing

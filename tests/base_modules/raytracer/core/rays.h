#pragma once
// Ray sets for the traversal tests and benchmarks.

#include "base/math/boundingbox.h"
#include "base/math/matrix4.h"
#include "base/math/ray.h"

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <utility>
#include <random>
#include <vector>

namespace KELO::Testing {

// Random rays: origins in the box grown by half its size (some inside, many outside), directions
// uniform on the sphere, unlimited.
inline std::vector<Ray> RandomRays(std::size_t count, const BoundingBox& box, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> gauss;
    const Vector3 size = box.max - box.min;
    std::uniform_real_distribution<float> unit(-0.25f, 1.25f);
    std::vector<Ray> rays(count);
    for (Ray& ray : rays) {
        ray.origin = {box.min.x + size.x * unit(random), box.min.y + size.y * unit(random), box.min.z + size.z * unit(random)};
        Vector3 d{gauss(random), gauss(random), gauss(random)};
        const float l = Length(d);
        ray.direction = l > 0 ? d * (1 / l) : Vector3{0, 0, 1};
    }
    return rays;
}

// Rays along the six axis directions (some with -0 in the other components), from origins inside the
// box: each lies inside the slabs of the boxes around it on two axes.
inline std::vector<Ray> AxisRays(std::size_t count, const BoundingBox& box, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const Vector3 size = box.max - box.min;
    const Vector3 directions[] = {{1, 0, 0}, {-1, -0.0f, 0}, {0, 1, -0.0f}, {-0.0f, -1, 0}, {0, 0, 1}, {0, -0.0f, -1}};
    std::vector<Ray> rays(count);
    for (std::size_t i = 0; i < count; ++i) {
        rays[i].origin = {box.min.x + size.x * unit(random), box.min.y + size.y * unit(random),
                          box.min.z + size.z * unit(random)};
        rays[i].direction = directions[i % 6];
    }
    return rays;
}

// A pinhole camera on the +z side of the box looking at its centre: width x height coherent rays, as a
// frame's primary rays come.
inline std::vector<Ray> CameraRays(int width, int height, const BoundingBox& box, float distance = 2.0f)
{
    const Vector3 centre = (box.min + box.max) * 0.5f;
    const Vector3 size = box.max - box.min;
    const float radius = 0.5f * Length(size);
    const Vector3 eye = centre + Vector3{0.3f * radius, 0.2f * radius, distance * radius};
    const Vector3 forward0 = centre - eye;
    const Vector3 forward = forward0 * (1 / Length(forward0));
    Vector3 right = Cross(forward, Vector3{0, 1, 0});
    right = right * (1 / Length(right));
    const Vector3 up = Cross(right, forward);
    const float half = std::tan(0.5f * 0.9f) ;
    std::vector<Ray> rays;
    rays.reserve(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float u = (2 * (x + 0.5f) / float(width) - 1) * half;
            const float v = (2 * (y + 0.5f) / float(height) - 1) * half * float(height) / float(width);
            Ray ray;
            ray.origin = eye;
            const Vector3 d = forward + right * u + up * v;
            ray.direction = d * (1 / Length(d));
            rays.push_back(ray);
        }
    }
    return rays;
}

// Tile order: the rays of tile-sized blocks of a width x height image one after another, as a render
// worker takes them, each tile's in Z order (bits of x and y interleaved), so that every run of
// consecutive rays covers a compact patch: 8 rays make a 4 x 2 block, 64 rays an 8 x 8 block.
inline std::vector<Ray> InTiles(const std::vector<Ray>& rays, int width, int height, int tileWidth, int tileHeight)
{
    auto zOrder = [](std::uint32_t x, std::uint32_t y) {
        std::uint64_t code = 0;
        for (int bit = 0; bit < 16; ++bit)
            code |= std::uint64_t((x >> bit) & 1) << (2 * bit) | std::uint64_t((y >> bit) & 1) << (2 * bit + 1);
        return code;
    };
    std::vector<Ray> out;
    out.reserve(rays.size());
    std::vector<std::pair<std::uint64_t, std::size_t>> tile;
    for (int ty = 0; ty < height; ty += tileHeight) {
        for (int tx = 0; tx < width; tx += tileWidth) {
            tile.clear();
            for (int y = ty; y < std::min(height, ty + tileHeight); ++y)
                for (int x = tx; x < std::min(width, tx + tileWidth); ++x)
                    tile.push_back({zOrder(std::uint32_t(x - tx), std::uint32_t(y - ty)), std::size_t(y) * width + x});
            std::sort(tile.begin(), tile.end());
            for (const auto& [code, index] : tile) out.push_back(rays[index]);
        }
    }
    return out;
}

}  // namespace KELO::Testing

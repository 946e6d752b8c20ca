#pragma once
// Where the samples of a tile fall, pass after pass. Early passes touch few pixels so that a coarse
// picture shows at once; later passes fill in the rest and then add sub-pixel samples for antialiasing.
//
// A sampler holds two lists of passes for a full tile: the first in pixel positions (0 <= x, y < 32),
// each pass sampling the pixels it names once; the second in offsets within a pixel (0 <= x, y < 1),
// each pass applying all its offsets to every pixel. Patterns are fixed at construction and all
// progress lives in the caller's RenderTile, so one sampler serves all tiles and workers without locks.

#include "raytracer/core/render/rendertile.h"

#include <cstdint>
#include <map>
#include <vector>

namespace KELO {

// A sample position in image pixels; whole numbers are a pixel's top-left corner, and the pixel a
// sample belongs to is its position truncated.
struct SamplePoint {
    float x = 0;
    float y = 0;
    bool operator==(const SamplePoint&) const = default;
};

// A pixel of the image; ordered by row, then column.
struct PixelKey {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator<(const PixelKey& other) const { return y != other.y ? y < other.y : x < other.x; }
    bool operator==(const PixelKey&) const = default;
};
using CoveredPixelMap = std::map<PixelKey, std::uint32_t>;

// The most positions one NextSamples call writes: half a ray stream.
inline constexpr std::int32_t SAMPLER_BATCH = 1536;

class AbstractSampler {
public:
    using Pass = std::vector<SamplePoint>;

    AbstractSampler() = default;
    AbstractSampler(const AbstractSampler&) = delete;
    AbstractSampler& operator=(const AbstractSampler&) = delete;
    virtual ~AbstractSampler();

    // Writes up to SAMPLER_BATCH positions of the tile's current pass into out (room for at least
    // SAMPLER_BATCH), from its pass cursor on; sets the batch count, adds it to the sample total and
    // moves the cursor. False when nothing was written: the pass is used up (or lies beyond both lists).
    virtual bool NextSamples(SamplePoint* out, RenderTile& tile) const = 0;
    // Fills map with the pixels covered by the passes passesDone .. passesDone + claims - 1, each with
    // its order of first appearance. False when the passes cannot be told apart from the whole tile:
    // the caller then takes every pixel of the tile, in row order.
    virtual bool CoveredPixels(CoveredPixelMap& map, const RenderTile& tile) const = 0;

    const std::vector<Pass>& FirstList() const { return lists[0]; }
    const std::vector<Pass>& SecondList() const { return lists[1]; }

protected:
    std::vector<Pass> lists[2];
};

// Regular grids: pattern 0 to 3 starts with pixel corners every 8, 4, 2 or 1 pixels; 4 and 5 start
// directly within pixels at 0.5 and 0.25 pixel spacing.
class UniformSampler : public AbstractSampler {
public:
    explicit UniformSampler(std::uint32_t pattern);
    bool NextSamples(SamplePoint* out, RenderTile& tile) const override;
    bool CoveredPixels(CoveredPixelMap& map, const RenderTile& tile) const override;

    std::uint32_t Pattern() const { return pattern; }

protected:
    UniformSampler() = default;
    // Pixel coverage of first-list passes; shared by the infinite sampler.
    bool CoveredGridPixels(CoveredPixelMap& map, const RenderTile& tile) const;

    std::uint32_t pattern = 0;
};

// One grid of step pixels, jittered to a new sub-cell every pass along a scrambled quadtree, without
// end. With half set every pass takes every second grid point.
class InfiniteUniformSampler : public UniformSampler {
public:
    InfiniteUniformSampler(std::int32_t step, bool half);
    bool NextSamples(SamplePoint* out, RenderTile& tile) const override;
    bool CoveredPixels(CoveredPixelMap& map, const RenderTile& tile) const override;

    // The grid's offset for a pass, in pixels.
    SamplePoint Jitter(std::int32_t pass) const;

private:
    std::int32_t step = 1;
    bool half = false;
};

// A 32 x 32 stratified Halton pattern (bases 2 and 3) handed out in passes of the given sizes; with
// sort each pass is ordered along the Hilbert curve so that consecutive samples stay close.
class HaltonSampler : public AbstractSampler {
public:
    HaltonSampler(const std::vector<std::int32_t>& firstSizes, const std::vector<std::int32_t>& secondSizes,
                  bool sort);
    bool NextSamples(SamplePoint* out, RenderTile& tile) const override;
    // Always false: the patterns are no grid that a range of passes could be told from.
    bool CoveredPixels(CoveredPixelMap& map, const RenderTile& tile) const override;
    // Replaces list 0 (pixel units) or 1 (offsets within a pixel) with the pattern in passes of sizes.
    virtual void GeneratePattern(const std::vector<std::int32_t>& sizes, int list, bool sort);

protected:
    // For derived constructors, which generate their own patterns.
    HaltonSampler() = default;
    // Hands 1024 points (pixel units, one per cell) out into list in passes of sizes, sorted if asked.
    void DistributePoints(const std::vector<SamplePoint>& points, const std::vector<std::int32_t>& sizes,
                          int list, bool sort);
};

// A farthest-point pattern: each point is the best of 100 Halton candidates, the one farthest from the
// cells already taken.
class FPSSampler : public HaltonSampler {
public:
    FPSSampler(const std::vector<std::int32_t>& firstSizes, const std::vector<std::int32_t>& secondSizes,
               bool sort);
    void GeneratePattern(const std::vector<std::int32_t>& sizes, int list, bool sort) override;
};

// The Hilbert-curve index of a cell of the 32 x 32 grid, and the cell at an index.
std::uint32_t HilbertIndex32(std::int32_t x, std::int32_t y);
void HilbertCell32(std::uint32_t index, std::int32_t& x, std::int32_t& y);
// The radical inverse of n in base.
double RadicalInverse(std::uint32_t n, std::uint32_t base);

}  // namespace KELO

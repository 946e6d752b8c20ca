/*
 * Decides where in a tile the samples of each pass fall. The constructors build the patterns as
 * lists of passes, whole-tile positions in the first list and offsets within a pixel in the
 * second, and nothing changes them afterwards; all progress lives in the tile. NextSamples reads
 * passesDone to choose the pass, writes at most SAMPLER_BATCH points from passCursor on and moves
 * the cursor; false means that the pass has nothing left. No sampler resets the cursor, so whoever
 * moves a tile to its next pass must set it to 0.
 */
#include "raytracer/core/render/sampler.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace KELO {

namespace {

// x and y are relative to the tile and not negative, so only the upper edges need a test; they
// matter for tiles clipped by the image border.
bool Inside(const RenderTile& tile, std::int32_t x, std::int32_t y)
{
    return tile.x0 + x < tile.x1 && tile.y0 + y < tile.y1;
}

// Samples within pixels: every offset of the pass applied to each pixel of the tile, pixels in the
// order cellAt gives for i = 0 .. 1023. The cursor counts pixel x offsets, so a call can stop in the
// middle of a pixel and the next one go on from there.
template <class CellAt>
bool NextWithinPixels(const AbstractSampler::Pass& pass, SamplePoint* out, RenderTile& tile, CellAt cellAt)
{
    // Set even when the pass turns out empty; from then on CoveredGridPixels reports no partial
    // coverage for the tile.
    tile.accumulate = 1;
    std::int32_t written = 0;
    const std::int64_t k = std::int64_t(pass.size());
    if (k > 0 && tile.passCursor >= 0) {
        std::int64_t cursor = tile.passCursor;
        // With k = 4 a cursor of 10 means pixel 2, offset 2. Only the first pixel of a call can
        // start in the middle; the loop sets j back to 0 for the others.
        std::int64_t j = cursor % k;
        for (std::int64_t i = cursor / k; i < TILE_PIXELS; ++i, j = 0) {
            std::int32_t x, y;
            cellAt(std::uint32_t(i), x, y);
            if (!Inside(tile, x, y)) {
                // A clipped pixel still uses up its share of the cursor, or the division by k
                // would name the wrong pixel on the next call.
                cursor += k - j;
                continue;
            }
            for (; j < k; ++j) {
                if (written == SAMPLER_BATCH) break;
                const SamplePoint& o = pass[std::size_t(j)];
                out[written++] = {float(tile.x0 + x) + o.x, float(tile.y0 + y) + o.y};
                ++cursor;
            }
            if (written == SAMPLER_BATCH) break;
        }
        // At the end of the pass the cursor is TILE_PIXELS * k, so a further call starts at pixel
        // 1024, writes nothing and returns false. With k at most 1024 this fits in 32 bits.
        tile.passCursor = std::int32_t(cursor);
    }
    tile.batchCount = written;
    tile.sampleTotal += std::uint32_t(written);
    return written > 0;
}

void RowOrderCell(std::uint32_t i, std::int32_t& x, std::int32_t& y)
{
    x = std::int32_t(i % TILE_SIZE);
    y = std::int32_t(i / TILE_SIZE);
}

bool NothingLeft(RenderTile& tile)
{
    // Clears the count of the previous call, so that no reader takes old samples for new ones.
    tile.batchCount = 0;
    return false;
}

// The samples of the tile's current pass when the first list holds passes of positions in the tile and
// the second passes of offsets within pixels. A first-list position gives one sample, at offset from
// the corner of the pixel that pixelOf rounds it to, when that pixel lies in the tile; the cursor
// counts positions. A second-list pass goes through NextWithinPixels in cellAt's order.
template <class PixelOf, class CellAt>
bool NextFromLists(const std::vector<AbstractSampler::Pass> (&lists)[2], SamplePoint* out, RenderTile& tile,
                   PixelOf pixelOf, float offset, CellAt cellAt)
{
    // Passes are numbered through both lists: with 3 passes in the first, p = 3 is the second
    // list's pass 0.
    const std::int64_t p = tile.passesDone;
    const std::int64_t first = std::int64_t(lists[0].size());
    if (p < 0 || tile.passCursor < 0) return NothingLeft(tile);
    if (p < first) {
        const AbstractSampler::Pass& pass = lists[0][std::size_t(p)];
        std::int32_t written = 0;
        std::size_t i = std::size_t(tile.passCursor);
        // Positions in clipped pixels move the cursor but take no room in the batch. The loop
        // stops only at a full batch or at the end of the pass, so zero samples written does mean
        // that the pass is done.
        for (; i < pass.size() && written < SAMPLER_BATCH; ++i) {
            const std::int32_t px = pixelOf(pass[i].x), py = pixelOf(pass[i].y);
            if (Inside(tile, px, py)) out[written++] = {float(tile.x0 + px) + offset, float(tile.y0 + py) + offset};
        }
        tile.passCursor = std::int32_t(std::max<std::size_t>(i, std::size_t(tile.passCursor)));
        tile.batchCount = written;
        tile.sampleTotal += std::uint32_t(written);
        return written > 0;
    }
    if (p - first < std::int64_t(lists[1].size())) return NextWithinPixels(lists[1][std::size_t(p - first)], out, tile, cellAt);
    return NothingLeft(tile);
}

}  // namespace

AbstractSampler::~AbstractSampler() = default;

// ---------------------------------------------------------------------------------------------------------

UniformSampler::UniformSampler(std::uint32_t p) : pattern(p)
{
    // p runs from 0 to 8 and says how many of the nine refinement steps (four over the tile, five
    // within a pixel) are merged into earlier passes. From 4 on the first list is empty and
    // sampling starts within pixels; at 8 the second list has one pass with all offsets.
    const std::int32_t a = std::int32_t(p);
    if (a < 4) {
        lists[0].resize(std::size_t(4 - a));
        bool used[TILE_SIZE][TILE_SIZE] = {};
        const std::int32_t steps[4] = {8, 4, 2, 1};
        for (std::int32_t number = 0; number < 4; ++number) {
            const std::int32_t s = steps[number];
            // The finer steps go block by block, so that neighbours in the pass are neighbours in
            // the tile: step 1 walks 8 x 8 blocks, step 2 blocks of 16 x 16.
            const std::int32_t n = s == 1 ? 4 : s == 2 ? 2 : 1;
            const std::int32_t block = TILE_SIZE / n;
            // For p = 0 the four passes hold 16, 48, 192 and 768 positions. For p = 2 the steps 8,
            // 4 and 2 share pass 0 with 256 positions, and step 1 fills pass 1.
            Pass& pass = lists[0][std::size_t(std::max(0, number - a))];
            for (std::int32_t by = 0; by < n; ++by)
                for (std::int32_t bx = 0; bx < n; ++bx)
                    for (std::int32_t y = by * block; y < (by + 1) * block; y += s)
                        for (std::int32_t x = bx * block; x < (bx + 1) * block; x += s) {
                            if (used[y][x]) continue;
                            used[y][x] = true;
                            pass.push_back({float(x), float(y)});
                        }
        }
    }
    const std::int32_t c = std::max(0, a - 4);
    lists[1].resize(std::size_t(5 - c));
    // Here a cell is 1/32 of a pixel, not a pixel of the tile.
    bool used[TILE_SIZE][TILE_SIZE] = {};
    // The first list has sampled the pixel corners already.
    if (a < 4) used[0][0] = true;
    for (std::int32_t number = 0; number < 5; ++number) {
        const std::int32_t stride = 16 >> number;   // the step in 1/32 pixel
        // Without merging, the strides 16, 8, 4, 2 and 1 add 4, 12, 48, 192 and 768 offsets, one
        // fewer in the first pass when the corner is already marked. A pattern of 5 puts the first
        // two strides into pass 0, 16 offsets in all.
        Pass& pass = lists[1][std::size_t(std::max(0, number - c))];
        for (std::int32_t y = 0; y < TILE_SIZE; y += stride)
            for (std::int32_t x = 0; x < TILE_SIZE; x += stride) {
                if (used[y][x]) continue;
                used[y][x] = true;
                pass.push_back({float(x) / 32.0f, float(y) / 32.0f});
            }
    }
}

bool UniformSampler::NextSamples(SamplePoint* out, RenderTile& tile) const
{
    // The first list's positions are whole pixels: a sample at the pixel's corner.
    return NextFromLists(lists, out, tile, [](float v) { return std::int32_t(v); }, 0.0f, RowOrderCell);
}

bool UniformSampler::CoveredPixels(CoveredPixelMap& map, const RenderTile& tile) const
{
    return CoveredGridPixels(map, tile);
}

bool UniformSampler::CoveredGridPixels(CoveredPixelMap& map, const RenderTile& tile) const
{
    // The map is emptied before any early return, so false always comes with an empty map. True
    // means that the passes from passesDone on, as many as claims says, cover just the mapped
    // pixels.
    map.clear();
    if (tile.accumulate || tile.x1 <= tile.x0 || tile.y1 <= tile.y0) return false;
    const std::int64_t a = tile.passesDone;
    const std::int64_t b = tile.claims.load(std::memory_order_relaxed);
    if (a < 0 || b < 0) return false;
    // A range that reaches the last pass of the first list is the whole tile.
    if (a + b >= std::int64_t(lists[0].size())) return false;
    for (std::int64_t p = a; p < a + b; ++p)
        for (const SamplePoint& position : lists[0][std::size_t(p)]) {
            const std::int32_t px = std::int32_t(position.x), py = std::int32_t(position.y);
            if (!Inside(tile, px, py)) continue;
            // The number of a pixel is its place among the samples NextSamples writes for these
            // passes, which holds because both walk the list in the same order and skip the same
            // clipped pixels.
            const std::uint32_t order = std::uint32_t(map.size());
            map[PixelKey{tile.x0 + px, tile.y0 + py}] = order;
        }
    return true;
}

// ---------------------------------------------------------------------------------------------------------

InfiniteUniformSampler::InfiniteUniformSampler(std::int32_t s, bool h) : step(s < 1 ? 1 : s), half(h)
{
    pattern = 0;
    lists[0].resize(1);
    // Points run down the columns, y fastest. At step 4 a column has 8 points, so point 1 is (0,
    // 4) and point 8 is (4, 0); the halved passes rely on this numbering.
    for (std::int32_t x = 0; x < TILE_SIZE; x += step)
        for (std::int32_t y = 0; y < TILE_SIZE; y += step) lists[0][0].push_back({float(x), float(y)});
}

SamplePoint InfiniteUniformSampler::Jitter(std::int32_t pass) const
{
    // With half set, passes 2b and 2b + 1 share one jitter, as each takes half of the grid points.
    const std::int64_t b = half ? std::int64_t(pass) / 2 : std::int64_t(pass);
    // Quadtree level d: the largest with 4^d <= 3b + 1. Its 4^d passes follow the (4^d - 1) / 3 of the
    // levels above.
    std::int64_t d = 0, cells = 1;
    while (cells * 4 <= 3 * b + 1 && d < 30) {
        cells *= 4;
        ++d;
    }
    // The multiplier is odd and cells a power of 4, so the product visits each cell of the level
    // once. Passes 1 to 4 form level 1: r runs 0, 3, 2, 1, which at step 1 gives (0.25, 0.25),
    // (0.75, 0.75), (0.25, 0.75) and (0.75, 0.25). Pass 0 is the middle of the grid step.
    const std::int64_t r = ((b - (cells - 1) / 3) * 78791) % cells;
    const std::int64_t l = std::int64_t(1) << d;
    const double cell = 1.0 / double(l);
    const double ox = (double(r % l) * cell + cell / 2) * step;
    const double oy = (double((r / l) % l) * cell + cell / 2) * step;
    return {float(ox), float(oy)};
}

bool InfiniteUniformSampler::NextSamples(SamplePoint* out, RenderTile& tile) const
{
    if (tile.passesDone < 0 || tile.passCursor < 0) return NothingLeft(tile);
    const SamplePoint jitter = Jitter(tile.passesDone);
    const Pass& grid = lists[0][0];
    std::size_t i = std::size_t(tile.passCursor);
    std::size_t advance = 1;
    if (half) {
        advance = 2;
        // Even passes take the odd-numbered points, odd passes the even-numbered ones.
        if (i == 0 && tile.passesDone % 2 == 0) i = 1;
    }
    std::int32_t written = 0;
    for (; i < grid.size() && written < SAMPLER_BATCH; i += advance) {
        const float x = float(tile.x0) + jitter.x + grid[i].x;
        const float y = float(tile.y0) + jitter.y + grid[i].y;
        // Needed in full tiles too when the step does not divide 32: at step 3 the last grid line
        // is 30, and a jitter of 2.5 would leave the tile.
        if (x < float(tile.x1) && y < float(tile.y1)) out[written++] = {x, y};
    }
    tile.passCursor = std::int32_t(std::max<std::size_t>(i, std::size_t(tile.passCursor)));
    tile.batchCount = written;
    tile.sampleTotal += std::uint32_t(written);
    return written > 0;
}

bool InfiniteUniformSampler::CoveredPixels(CoveredPixelMap& map, const RenderTile& tile) const
{
    // The first list has a single pass here, so a range of one pass or more already reaches its
    // end and yields false.
    return CoveredGridPixels(map, tile);
}

// ---------------------------------------------------------------------------------------------------------

double RadicalInverse(std::uint32_t n, std::uint32_t base)
{
    // Base 0 would divide by zero, and base 1 would never bring n down to 0.
    if (base < 2) return 0;
    double result = 0, scale = 1.0 / base;
    while (n > 0) {
        // Mirrors the digits of n about the point: 6 is 110 in base 2 and becomes 0.011, or 0.375.
        // The result is at least 0 and below 1.
        result += double(n % base) * scale;
        n /= base;
        scale /= base;
    }
    return result;
}

std::uint32_t HilbertIndex32(std::int32_t x, std::int32_t y)
{
    std::uint32_t d = 0;
    for (std::int32_t s = TILE_SIZE / 2; s > 0; s /= 2) {
        const std::int32_t rx = (x & s) ? 1 : 0;
        const std::int32_t ry = (y & s) ? 1 : 0;
        // Numbers the quadrants in the order the curve passes them: (0, 0), (0, 1), (1, 1), (1, 0)
        // as 0 to 3, each worth s * s cells.
        d += std::uint32_t(s * s * ((3 * rx) ^ ry));
        // The first and last quadrants hold a turned copy of the curve, so the coordinates are
        // turned to match. Later rounds test only bits below s; what this leaves in the higher
        // bits, a negative sign included, has no effect.
        if (ry == 0) {
            if (rx == 1) {
                const std::int32_t t = x;
                x = s - 1 - y;
                y = s - 1 - t;
            } else {
                std::swap(x, y);
            }
        }
    }
    return d;
}

void HilbertCell32(std::uint32_t index, std::int32_t& x, std::int32_t& y)
{
    std::uint32_t t = index;
    x = y = 0;
    // Undoes HilbertIndex32 from the smallest square up, two bits of the index per level: index 1
    // gives (0, 1) and index 3 gives (1, 0). Only the low ten bits of the index count.
    for (std::int32_t s = 1; s < TILE_SIZE; s *= 2) {
        const std::int32_t rx = std::int32_t(1 & (t / 2));
        const std::int32_t ry = std::int32_t(1 & (t ^ std::uint32_t(rx)));
        if (ry == 0) {
            if (rx == 1) {
                x = s - 1 - x;
                y = s - 1 - y;
            }
            std::swap(x, y);
        }
        x += s * rx;
        y += s * ry;
        t /= 4;
    }
}

HaltonSampler::HaltonSampler(const std::vector<std::int32_t>& firstSizes,
                             const std::vector<std::int32_t>& secondSizes, bool sort)
{
    // The constructor runs this class's pattern; FPSSampler's constructor runs its own.
    HaltonSampler::GeneratePattern(firstSizes, 0, sort);
    // Both lists draw on the same 1024 points and differ only in how these are cut into passes and
    // scaled.
    HaltonSampler::GeneratePattern(secondSizes, 1, sort);
}

void HaltonSampler::GeneratePattern(const std::vector<std::int32_t>& sizes, int list, bool sort)
{
    std::vector<SamplePoint> points;
    points.reserve(TILE_PIXELS);
    bool taken[TILE_SIZE][TILE_SIZE] = {};
    // Points come from the Halton sequence in bases 2 and 3: (0, 0), (16, 10.67), (8, 21.33) and
    // so on. One that lands in a taken cell is dropped, so the finished set has exactly one point
    // in each cell.
    for (std::uint32_t n = 0; points.size() < std::size_t(TILE_PIXELS); ++n) {
        const double x = 32.0 * RadicalInverse(n, 2);
        const double y = 32.0 * RadicalInverse(n, 3);
        const int cx = int(x), cy = int(y);
        if (taken[cy][cx]) continue;
        taken[cy][cx] = true;
        points.push_back({float(x), float(y)});
    }
    DistributePoints(points, sizes, list, sort);
}

void HaltonSampler::DistributePoints(const std::vector<SamplePoint>& points, const std::vector<std::int32_t>& sizes,
                                     int list, bool sort)
{
    if (list < 0 || list > 1) return;
    std::vector<Pass>& passes = lists[list];
    passes.assign(sizes.size(), Pass());
    std::size_t next = 0;
    const float scale = list == 0 ? 1.0f : 1.0f / 32.0f;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        const std::size_t size = sizes[k] > 0 ? std::size_t(sizes[k]) : 0;
        // Passes take consecutive runs of the points until these run out: sizes 1000 and 100 give
        // 1000 and 24. A size of 0 or less gives an empty pass that keeps its place in the list.
        const std::size_t end = std::min(points.size(), next + size);
        std::vector<SamplePoint> pass(points.begin() + std::ptrdiff_t(next), points.begin() + std::ptrdiff_t(end));
        next = end;
        // Sorting reorders a pass along the Hilbert curve without changing which points it holds.
        // It must come before the scaling: as offsets below 1 all points would fall into cell 0.
        if (sort)
            std::stable_sort(pass.begin(), pass.end(), [](const SamplePoint& a, const SamplePoint& b) {
                return HilbertIndex32(std::int32_t(a.x), std::int32_t(a.y)) <
                       HilbertIndex32(std::int32_t(b.x), std::int32_t(b.y));
            });
        for (SamplePoint& point : pass) point = {point.x * scale, point.y * scale};
        passes[k] = std::move(pass);
    }
}

bool HaltonSampler::NextSamples(SamplePoint* out, RenderTile& tile) const
{
    // The first list's positions lie anywhere in a pixel: a sample at the centre of the pixel they hit.
    return NextFromLists(lists, out, tile, [](float v) { return std::int32_t(std::floor(v)); }, 0.5f,
                         [](std::uint32_t i, std::int32_t& x, std::int32_t& y) { HilbertCell32(i, x, y); });
}

bool HaltonSampler::CoveredPixels(CoveredPixelMap& map, const RenderTile&) const
{
    // Gives no partial coverage for any tile, first-list passes included.
    map.clear();
    return false;
}

// ---------------------------------------------------------------------------------------------------------

FPSSampler::FPSSampler(const std::vector<std::int32_t>& firstSizes, const std::vector<std::int32_t>& secondSizes,
                       bool sort)
{
    FPSSampler::GeneratePattern(firstSizes, 0, sort);
    FPSSampler::GeneratePattern(secondSizes, 1, sort);
}

void FPSSampler::GeneratePattern(const std::vector<std::int32_t>& sizes, int list, bool sort)
{
    constexpr int CANDIDATES = 100;
    std::vector<SamplePoint> points;
    points.reserve(TILE_PIXELS);
    bool taken[TILE_SIZE][TILE_SIZE] = {};
    // The search below measures against taken cells, so it needs one to start from.
    points.push_back({0.5f, 0.5f});
    taken[0][0] = true;
    std::uint32_t n = 0;
    while (points.size() < std::size_t(TILE_PIXELS)) {
        double best = 0;
        bool found = false;
        SamplePoint chosen{0.5f, 0.5f};
        // n runs on from one point to the next, so each search looks at the next hundred members
        // of the sequence.
        for (int candidate = 0; candidate < CANDIDATES; ++candidate, ++n) {
            const int cx = int(32.0 * RadicalInverse(n, 2));
            const int cy = int(32.0 * RadicalInverse(n, 3));
            if (taken[cy][cx]) continue;
            const double x = cx + 0.5, y = cy + 0.5;
            // The nearest ring of cells (wrapping around the tile) that holds taken cells.
            for (int r = 1; r <= TILE_SIZE; ++r) {
                bool any = false;
                for (int dy = -r; dy <= r; ++dy)
                    for (int dx = -r; dx <= r; ++dx) {
                        // The cells inside the ring belong to smaller rings, which were searched
                        // before and held nothing.
                        if (std::max(std::abs(dx), std::abs(dy)) != r) continue;
                        // The remainder of a negative number is negative in C++: -1 stays -1, and
                        // adding 32 before the second remainder makes it 31.
                        const int tx = ((cx + dx) % TILE_SIZE + TILE_SIZE) % TILE_SIZE;
                        const int ty = ((cy + dy) % TILE_SIZE + TILE_SIZE) % TILE_SIZE;
                        if (!taken[ty][tx]) continue;
                        any = true;
                        const double ex = tx + 0.5 - x, ey = ty + 0.5 - y;
                        const double distance = std::sqrt(ex * ex + ey * ey);
                        if (distance > best) {
                            best = distance;
                            chosen = {float(x), float(y)};
                            found = true;
                        }
                    }
                if (any) break;
            }
        }
        // When all hundred candidates fall into taken cells, (0.5, 0.5) is added once more and no
        // cell is marked. The list grows in every round, so the loop ends after 1023 of them.
        if (found) taken[int(chosen.y)][int(chosen.x)] = true;
        points.push_back(chosen);
    }
    DistributePoints(points, sizes, list, sort);
}

}  // namespace KELO

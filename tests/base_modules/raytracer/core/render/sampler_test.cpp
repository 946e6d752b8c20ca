// The sampling patterns: pass tables of all fourteen samplers, the positions they hand out for full and
// clipped tiles, batches that stop in the middle of a pixel, and the pixels a range of passes covers.
#include "raytracer/core/render/sampler.h"

#include "raytracer/core/render/samplertable.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace KELO {
namespace {

RenderTile Tile(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t pass = 0)
{
    RenderTile tile;
    tile.x0 = x0;
    tile.y0 = y0;
    tile.x1 = x1;
    tile.y1 = y1;
    tile.passesDone = pass;
    return tile;
}

// Every position of one pass, call after call, as the renderer asks for them.
std::vector<SamplePoint> DrainPass(const AbstractSampler& sampler, RenderTile& tile, int* calls = nullptr)
{
    std::vector<SamplePoint> all;
    std::vector<SamplePoint> out(SAMPLER_BATCH);
    tile.passCursor = 0;
    int n = 0;
    while (sampler.NextSamples(out.data(), tile)) {
        EXPECT_GT(tile.batchCount, 0);
        EXPECT_LE(tile.batchCount, SAMPLER_BATCH);
        all.insert(all.end(), out.begin(), out.begin() + tile.batchCount);
        if (++n > 10000) break;
    }
    EXPECT_EQ(tile.batchCount, 0);
    if (calls) *calls = n;
    return all;
}

std::vector<std::size_t> Sizes(const std::vector<AbstractSampler::Pass>& passes)
{
    std::vector<std::size_t> sizes;
    for (const auto& pass : passes) sizes.push_back(pass.size());
    return sizes;
}

struct PassTable {
    std::int32_t strategy;
    std::vector<std::size_t> first;    // positions per pass
    std::vector<std::size_t> second;   // offsets per pixel per pass
};

TEST(Samplers, GoldenPassTablesOfEverySampler)
{
    const std::vector<std::size_t> quarters = {64, 128, 256, 576};
    const std::vector<PassTable> table = {
        {SAMPLING_UNIFORM_8X8, {16, 48, 192, 768}, {3, 12, 48, 192, 768}},
        {SAMPLING_UNIFORM_4X4, {64, 192, 768}, {3, 12, 48, 192, 768}},
        {SAMPLING_UNIFORM_2X2, {256, 768}, {3, 12, 48, 192, 768}},
        {SAMPLING_UNIFORM_1X1, {1024}, {3, 12, 48, 192, 768}},
        {SAMPLING_UNIFORM_HALF, {}, {4, 12, 48, 192, 768}},
        {SAMPLING_UNIFORM_QUARTER, {}, {16, 48, 192, 768}},
        {SAMPLING_HALTON, quarters, quarters},
        {SAMPLING_FPS, quarters, quarters},
        {SAMPLING_FPS32, std::vector<std::size_t>(32, 32), std::vector<std::size_t>(1024, 1)},
        {SAMPLING_INFINITE_2X2, {4}, {}},
        {SAMPLING_INFINITE_4X4_HALF, {16}, {}},
        {SAMPLING_INFINITE_4X4, {16}, {}},
        {SAMPLING_INFINITE_8X8, {64}, {}},
        {SAMPLING_INFINITE_1SPP, {1024}, {}},
    };
    SamplerTable samplers;
    for (const PassTable& want : table) {
        SCOPED_TRACE(SamplingStrategyName(want.strategy));
        const AbstractSampler* sampler = samplers.Get(want.strategy);
        ASSERT_NE(sampler, nullptr);
        EXPECT_EQ(Sizes(sampler->FirstList()), want.first);
        EXPECT_EQ(Sizes(sampler->SecondList()), want.second);
        // Within its bounds, and no pixel or offset twice over a whole list (the infinite grids are
        // one pass of distinct points too), except that the farthest-point pattern takes its corner
        // point again whenever all 100 candidates of a point land on taken cells: 8 times.
        const bool fps = want.strategy == SAMPLING_FPS || want.strategy == SAMPLING_FPS32;
        for (int list = 0; list < 2; ++list) {
            const auto& passes = list == 0 ? sampler->FirstList() : sampler->SecondList();
            const float limit = list == 0 ? 32.0f : 1.0f;
            std::set<std::pair<int, int>> cells;
            std::size_t count = 0;
            for (const auto& pass : passes)
                for (const SamplePoint& p : pass) {
                    ASSERT_TRUE(p.x >= 0 && p.x < limit && p.y >= 0 && p.y < limit) << p.x << ", " << p.y;
                    cells.insert({int(p.x * 32 / limit), int(p.y * 32 / limit)});
                    ++count;
                }
            EXPECT_EQ(cells.size() + (fps ? 8 : 0), count) << "list " << list;
        }
    }
    EXPECT_EQ(samplers.Get(SAMPLING_ADAPTIVE), nullptr);
    EXPECT_EQ(samplers.Get(-1), nullptr);
}

TEST(Samplers, Uniform8x8FirstPassTakesEveryEighthPixelCorner)
{
    UniformSampler sampler(0);
    RenderTile tile = Tile(64, 96, 96, 128);
    const std::vector<SamplePoint> got = DrainPass(sampler, tile);
    std::vector<SamplePoint> want;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) want.push_back({float(64 + 8 * i), float(96 + 8 * j)});
    EXPECT_EQ(got, want);
    EXPECT_EQ(tile.sampleTotal, 16u);
    EXPECT_EQ(tile.accumulate, 0);
}

TEST(Samplers, Uniform8x8FifthPassTakesThreeOffsetsPerPixelInRowOrder)
{
    UniformSampler sampler(0);
    RenderTile tile = Tile(0, 0, 32, 32, 4);
    int calls = 0;
    const std::vector<SamplePoint> got = DrainPass(sampler, tile, &calls);
    ASSERT_EQ(got.size(), 3u * 1024u);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(tile.accumulate, 1);
    const SamplePoint offsets[3] = {{0.5f, 0}, {0, 0.5f}, {0.5f, 0.5f}};
    for (std::size_t i = 0; i < got.size(); ++i) {
        const std::size_t pixel = i / 3;
        const SamplePoint want{float(pixel % 32) + offsets[i % 3].x, float(pixel / 32) + offsets[i % 3].y};
        ASSERT_EQ(got[i], want) << i;
    }
}

TEST(Samplers, UniformHalfStartsWithFourSamplesPerPixelFromTheCorner)
{
    UniformSampler sampler(4);
    ASSERT_EQ(sampler.SecondList()[0].size(), 4u);
    EXPECT_EQ(sampler.SecondList()[0][0], (SamplePoint{0, 0}));
    RenderTile tile = Tile(32, 0, 64, 32);
    const std::vector<SamplePoint> got = DrainPass(sampler, tile);
    ASSERT_EQ(got.size(), 4096u);
    EXPECT_EQ(got[0], (SamplePoint{32, 0}));
    EXPECT_EQ(got[3], (SamplePoint{32.5f, 0.5f}));
    EXPECT_EQ(got[4], (SamplePoint{33, 0}));
}

TEST(Samplers, ClippedTileSkipsPositionsOutsideButAdvancesOverThem)
{
    // A tile of 10 x 32 pixels at the image's right border.
    UniformSampler sampler(0);
    RenderTile tile = Tile(480, 0, 490, 32, 3);
    std::vector<SamplePoint> out(SAMPLER_BATCH);
    ASSERT_TRUE(sampler.NextSamples(out.data(), tile));
    EXPECT_EQ(tile.passCursor, 768);   // the whole pass was walked
    // Step-1 pixels of columns 0-9 not on the step-2 grid: 10 x 32 minus 5 x 16.
    EXPECT_EQ(tile.batchCount, 320 - 80);
    for (int i = 0; i < tile.batchCount; ++i) EXPECT_LT(out[std::size_t(i)].x, 490.0f);
    EXPECT_FALSE(sampler.NextSamples(out.data(), tile));

    // Within pixels, pixels outside advance the cursor by the pass's offset count.
    RenderTile within = Tile(480, 0, 490, 32, 4);
    const std::vector<SamplePoint> got = DrainPass(sampler, within);
    EXPECT_EQ(got.size(), 3u * 320u);
    EXPECT_EQ(within.passCursor, 3 * 1024);
    for (const SamplePoint& p : got) ASSERT_LT(p.x, 490.0f);
    // A coarse pass that misses the rectangle entirely ends at once.
    RenderTile corner = Tile(480, 0, 481, 1, 1);
    EXPECT_FALSE(sampler.NextSamples(out.data(), corner));
}

TEST(Samplers, PassesBeyondBothListsYieldNothing)
{
    SamplerTable samplers;
    std::vector<SamplePoint> out(SAMPLER_BATCH);
    for (std::int32_t index = 0; index < 9; ++index) {
        const AbstractSampler* sampler = samplers.Get(index);
        RenderTile tile = Tile(0, 0, 32, 32);
        tile.passesDone = std::int32_t(sampler->FirstList().size() + sampler->SecondList().size());
        EXPECT_FALSE(sampler->NextSamples(out.data(), tile)) << index;
        EXPECT_EQ(tile.sampleTotal, 0u);
        tile.passesDone = -1;
        EXPECT_FALSE(sampler->NextSamples(out.data(), tile)) << index;
    }
}

TEST(Samplers, HaltonLastPassSplitsInsideTheThirdPixelAlongTheCurve)
{
    SamplerTable samplers;
    const AbstractSampler& halton = *samplers.Get(SAMPLING_HALTON);
    ASSERT_EQ(halton.SecondList()[3].size(), 576u);
    const auto& offsets = halton.SecondList()[3];
    RenderTile tile = Tile(0, 0, 32, 32, 7);
    std::vector<SamplePoint> out(SAMPLER_BATCH);
    std::int32_t cx[4], cy[4];
    for (std::uint32_t i = 0; i < 4; ++i) HilbertCell32(i, cx[i], cy[i]);

    ASSERT_TRUE(halton.NextSamples(out.data(), tile));
    EXPECT_EQ(tile.batchCount, 1536);
    EXPECT_EQ(tile.passCursor, 1536);
    EXPECT_EQ(out[0], (SamplePoint{cx[0] + offsets[0].x, cy[0] + offsets[0].y}));
    EXPECT_EQ(out[576], (SamplePoint{cx[1] + offsets[0].x, cy[1] + offsets[0].y}));
    EXPECT_EQ(out[1535], (SamplePoint{cx[2] + offsets[383].x, cy[2] + offsets[383].y}));

    ASSERT_TRUE(halton.NextSamples(out.data(), tile));
    EXPECT_EQ(out[0], (SamplePoint{cx[2] + offsets[384].x, cy[2] + offsets[384].y}));
    EXPECT_EQ(out[192], (SamplePoint{cx[3] + offsets[0].x, cy[3] + offsets[0].y}));
    EXPECT_EQ(tile.sampleTotal, 3072u);
}

TEST(Samplers, HaltonPatternStartsAtTheOriginAndSortsPassesAlongTheCurve)
{
    HaltonSampler unsorted({1024}, {1024}, false);
    EXPECT_EQ(unsorted.FirstList()[0][0], (SamplePoint{0, 0}));
    // The second Halton point, (1/2, 1/3) of the tile.
    EXPECT_EQ(unsorted.FirstList()[0][1], (SamplePoint{16, 32.0f / 3.0f}));
    EXPECT_EQ(unsorted.SecondList()[0][1], (SamplePoint{0.5f, 1.0f / 3.0f}));

    SamplerTable samplers;
    for (std::int32_t index : {SAMPLING_HALTON, SAMPLING_FPS}) {
        const AbstractSampler& sampler = *samplers.Get(index);
        for (const auto& pass : sampler.FirstList())
            for (std::size_t i = 1; i < pass.size(); ++i) {
                const std::uint32_t before = HilbertIndex32(int(pass[i - 1].x), int(pass[i - 1].y));
                const std::uint32_t after = HilbertIndex32(int(pass[i].x), int(pass[i].y));
                // FPS's repeated corner points share the key 0.
                ASSERT_TRUE(before < after || (index == SAMPLING_FPS && after == 0)) << i;
            }
    }
    // First-list samples sit at pixel centres.
    RenderTile tile = Tile(32, 32, 64, 64);
    const std::vector<SamplePoint> got = DrainPass(*samplers.Get(SAMPLING_HALTON), tile);
    ASSERT_EQ(got.size(), 64u);
    EXPECT_EQ(got[0], (SamplePoint{32.5f, 32.5f}));
}

TEST(Samplers, FarthestPointPatternsHoldCellCentresStartingInTheCorner)
{
    FPSSampler fps({1024}, {1024}, false);
    const auto& points = fps.FirstList()[0];
    ASSERT_EQ(points.size(), 1024u);
    EXPECT_EQ(points[0], (SamplePoint{0.5f, 0.5f}));
    // The repeats of the corner come where every candidate fell on a taken cell: late in the fill.
    std::size_t corners = 0, firstRepeat = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        if (points[i] == points[0] && corners++ == 0) firstRepeat = i;
    EXPECT_EQ(corners, 8u);
    EXPECT_GT(firstRepeat, 900u);
    for (const SamplePoint& p : points) {
        ASSERT_EQ(p.x - float(int(p.x)), 0.5f);
        ASSERT_EQ(p.y - float(int(p.y)), 0.5f);
    }
    // The second point is the first Halton candidate farthest from the corner cell: the tile's middle
    // row or column, not a neighbour of the corner.
    EXPECT_GE(std::max(points[1].x, points[1].y), 8.0f);
    EXPECT_EQ(fps.SecondList()[0][5], (SamplePoint{points[5].x / 32, points[5].y / 32}));
}

TEST(Samplers, HilbertIndexAndCellAreInverse)
{
    std::set<std::uint32_t> seen;
    for (std::uint32_t i = 0; i < 1024; ++i) {
        std::int32_t x, y;
        HilbertCell32(i, x, y);
        ASSERT_TRUE(x >= 0 && x < 32 && y >= 0 && y < 32);
        ASSERT_EQ(HilbertIndex32(x, y), i);
        if (i > 0) {
            std::int32_t px, py;
            HilbertCell32(i - 1, px, py);
            ASSERT_EQ(std::abs(px - x) + std::abs(py - y), 1) << "neighbours along the curve";
        }
        seen.insert(std::uint32_t(y * 32 + x));
    }
    EXPECT_EQ(seen.size(), 1024u);
}

TEST(Samplers, InfiniteGridJittersThroughTheScrambledQuadtree)
{
    InfiniteUniformSampler sampler(16, false);
    const SamplePoint want[] = {{8, 8}, {4, 4}, {12, 12}, {4, 12}, {12, 4}};
    for (std::int32_t pass = 0; pass < 5; ++pass) EXPECT_EQ(sampler.Jitter(pass), want[pass]) << pass;
    // Pass 5 starts level 2 (sixteen sub-cells of 4 pixels), pass 21 level 3.
    const SamplePoint level2 = sampler.Jitter(5);
    EXPECT_EQ(level2, (SamplePoint{2, 2}));
    EXPECT_EQ(sampler.Jitter(21), (SamplePoint{1, 1}));

    RenderTile tile = Tile(0, 0, 32, 32, 1);
    const std::vector<SamplePoint> got = DrainPass(sampler, tile);
    EXPECT_EQ(got, (std::vector<SamplePoint>{{4, 4}, {4, 20}, {20, 4}, {20, 20}}));
    // It never runs out.
    tile.passesDone = 100000;
    EXPECT_EQ(DrainPass(sampler, tile).size(), 4u);
}

TEST(Samplers, InfiniteHalfGridTakesAlternatePointsWithOneJitterPerPair)
{
    InfiniteUniformSampler sampler(8, true);
    EXPECT_EQ(sampler.Jitter(0), sampler.Jitter(1));
    EXPECT_NE(sampler.Jitter(1), sampler.Jitter(2));
    const auto& grid = sampler.FirstList()[0];
    const SamplePoint jitter = sampler.Jitter(0);
    for (std::int32_t pass = 0; pass < 2; ++pass) {
        RenderTile tile = Tile(0, 0, 32, 32, pass);
        const std::vector<SamplePoint> got = DrainPass(sampler, tile);
        ASSERT_EQ(got.size(), 8u);
        for (std::size_t i = 0; i < got.size(); ++i) {
            const SamplePoint& g = grid[2 * i + (pass == 0 ? 1 : 0)];
            EXPECT_EQ(got[i], (SamplePoint{g.x + jitter.x, g.y + jitter.y}));
        }
    }
}

TEST(Samplers, CoveredPixelsOfAUniformPassRange)
{
    UniformSampler sampler(0);
    CoveredPixelMap map;
    RenderTile tile = Tile(32, 64, 64, 96, 0);
    tile.claims = 2;
    ASSERT_TRUE(sampler.CoveredPixels(map, tile));
    ASSERT_EQ(map.size(), 64u);
    // Row order, values in order of first appearance (pass 0 then pass 1).
    EXPECT_EQ(map.begin()->first, (PixelKey{32, 64}));
    EXPECT_EQ(map.at(PixelKey{32, 64}), 0u);
    EXPECT_EQ(map.at(PixelKey{40, 64}), 1u);
    EXPECT_EQ(map.at(PixelKey{36, 64}), 16u);   // first of pass 1
    std::uint32_t seenMax = 0;
    for (const auto& [pixel, order] : map) seenMax = std::max(seenMax, order);
    EXPECT_EQ(seenMax, 63u);

    // A range reaching the first list's last pass, an accumulating tile and the within-pixel samplers
    // all mean the whole tile.
    tile.passesDone = 3;
    tile.claims = 1;
    EXPECT_FALSE(sampler.CoveredPixels(map, tile));
    tile.passesDone = 0;
    tile.claims = 0;
    EXPECT_TRUE(sampler.CoveredPixels(map, tile));
    EXPECT_TRUE(map.empty());
    tile.accumulate = 1;
    EXPECT_FALSE(sampler.CoveredPixels(map, tile));
    tile.accumulate = 0;
    tile.claims = -3;
    EXPECT_FALSE(sampler.CoveredPixels(map, tile));

    SamplerTable samplers;
    RenderTile halton = Tile(0, 0, 32, 32);
    halton.claims = 1;
    map[PixelKey{1, 1}] = 5;
    EXPECT_FALSE(samplers.Get(SAMPLING_HALTON)->CoveredPixels(map, halton));
    EXPECT_TRUE(map.empty());
    // A clipped tile only counts pixels inside it.
    RenderTile clipped = Tile(0, 0, 10, 32, 0);
    clipped.claims = 2;
    ASSERT_TRUE(sampler.CoveredPixels(map, clipped));
    EXPECT_EQ(map.size(), 24u);   // columns 0, 4 and 8 of every fourth row
}

}  // namespace
}  // namespace KELO

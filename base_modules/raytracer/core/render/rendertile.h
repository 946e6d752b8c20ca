#pragma once
// One 32 x 32 pixel tile of a frame and its sampling cursor. The renderer keeps one per tile and view;
// the samplers read its rectangle and move its cursor, so one sampler serves every tile at once. A tile
// is worked on by one worker at a time; only the claim count is touched by several.

#include <atomic>
#include <cstdint>

namespace KELO {

inline constexpr std::int32_t TILE_SIZE = 32;
inline constexpr std::int32_t TILE_PIXELS = TILE_SIZE * TILE_SIZE;

struct RenderTile {
    std::int32_t x0 = 0;   // pixel rectangle [x0, x1) x [y0, y1), clipped to the image
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    std::int32_t passesDone = 0;           // the current pass: first-list passes first, then second-list
    std::atomic<std::int32_t> claims{0};   // pass requests claimed and not finished; for a received tile
                                           // the number of passes it covers
    std::int32_t passCursor = 0;           // next position within the current pass
    std::int32_t batchCount = 0;           // samples written by the sampler's last call
    std::uint32_t sampleTotal = 0;         // samples produced for the tile in this frame
    std::uint8_t accumulate = 0;           // set once the tile samples within pixels (second list)
    std::int32_t view = 0;

    RenderTile() = default;
    // Copies take a snapshot of the claim count, so that tile arrays can be sized and records built.
    RenderTile(const RenderTile& other) { *this = other; }
    RenderTile& operator=(const RenderTile& other)
    {
        x0 = other.x0;
        y0 = other.y0;
        x1 = other.x1;
        y1 = other.y1;
        passesDone = other.passesDone;
        claims.store(other.claims.load(std::memory_order_relaxed), std::memory_order_relaxed);
        passCursor = other.passCursor;
        batchCount = other.batchCount;
        sampleTotal = other.sampleTotal;
        accumulate = other.accumulate;
        view = other.view;
        return *this;
    }
};

}  // namespace KELO

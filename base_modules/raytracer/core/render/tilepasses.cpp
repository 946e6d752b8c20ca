// The three ways a worker turns a tile into pixels: rendering its passes into the output buffers,
// rendering passes a master asked for into the request's own pixels, and merging a tile that another
// renderer rendered.

#include "base/loghelper.h"
#include "raytracer/core/render/camerakernels.h"
#include "raytracer/core/render/cameras.h"
#include "raytracer/core/render/rayappender.h"
#include "raytracer/core/render/whittedrenderer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <optional>
#include <typeinfo>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace KELO {

namespace {

std::uint32_t CountWord(const Vector4& pixel)
{
    std::uint32_t word;
    std::memcpy(&word, &pixel.w, 4);
    return word;
}

void SetCountWord(Vector4& pixel, std::uint32_t word)
{
    std::memcpy(&pixel.w, &word, 4);
}

// Whether a frame buffer takes whole pixels past the caches (StorePixel): every pixel on a 16-byte
// boundary.
bool StreamsPixels(const Vector4* buffer)
{
#if defined(__SSE2__)
    return reinterpret_cast<std::uintptr_t>(buffer) % 16 == 0;
#else
    (void)buffer;
    return false;
#endif
}

// A pixel that the pass replaces: colour and count word in one store. Where the buffer allows it the
// store goes past the caches: a plain one first reads the pixel's line from memory, which nobody needs
// (a pass that replaces the pixel never reads it), and with every core writing its tiles those reads
// wait on memory. StoresDone makes the streamed pixels visible before the tile's results are counted.
void StorePixel(Vector4& pixel, const Vector4& c, std::uint32_t word, bool streamed)
{
#if defined(__SSE2__)
    if (streamed) {
        const __m128i v = _mm_setr_epi32(std::bit_cast<std::int32_t>(c.x), std::bit_cast<std::int32_t>(c.y),
                                         std::bit_cast<std::int32_t>(c.z), std::int32_t(word));
        _mm_stream_si128(reinterpret_cast<__m128i*>(&pixel), v);
        return;
    }
#endif
    (void)streamed;
    pixel.x = c.x, pixel.y = c.y, pixel.z = c.z;
    SetCountWord(pixel, word);
}

void StoresDone(bool streamed)
{
#if defined(__SSE2__)
    if (streamed) _mm_sfence();
#endif
    (void)streamed;
}

// A sample count as a tile result carries it (a float): anything but a count of 0 to 65535 counts as 0.
std::uint32_t SampleCount(float value)
{
    return value >= 0 && value <= 65535.0f ? std::uint32_t(value) : 0u;
}

float Luminance(const Vector4& c)
{
    return 0.2989f * c.x + 0.587f * c.y + 0.114f * c.z;
}

// Bit k of v at bit 2k, for the five bits of a position within a tile.
constexpr std::uint32_t SpreadBits(std::uint32_t v)
{
    std::uint32_t spread = 0;
    for (std::uint32_t bit = 0; bit < 5; ++bit) spread |= (v >> bit & 1u) << (2 * bit);
    return spread;
}

static_assert(TILE_SIZE == 32, "a pixel's key takes five bits of each coordinate within its tile");
constexpr auto SPREAD = [] {
    std::array<std::uint16_t, TILE_SIZE> table{};
    for (std::uint32_t v = 0; v < std::uint32_t(TILE_SIZE); ++v) table[v] = std::uint16_t(SpreadBits(v));
    return table;
}();

// Puts a batch's samples into the Morton order of their pixels within the tile, stably (the samples of
// one pixel keep the sampler's order). The sampler's order starts with coarse grids over the whole
// tile, so its first packets held rays from far apart; in this order eight consecutive samples of a
// whole tile fill a 4 x 2 pixel block and consecutive blocks are neighbours, and so are the shadow and
// reflection rays made from them, which follow the same order. Each sample is shaded as before: only
// the rays it shares its packets with change.
void OrderByPixel(SamplePoint* samples, std::uint32_t count, const RenderTile& tile, SamplePoint* scratch)
{
    if (count < 2 || count > std::uint32_t(STREAM_RAYS)) return;
    std::uint16_t keys[STREAM_RAYS];
    std::uint16_t start[TILE_PIXELS + 1] = {};
    constexpr std::uint32_t within = std::uint32_t(TILE_SIZE - 1);
    for (std::uint32_t i = 0; i < count; ++i) {
        // A sample outside the tile (never stored) takes any key.
        const std::uint32_t x = std::uint32_t(std::int32_t(samples[i].x) - tile.x0) & within;
        const std::uint32_t y = std::uint32_t(std::int32_t(samples[i].y) - tile.y0) & within;
        keys[i] = std::uint16_t(SPREAD[x] | SPREAD[y] << 1);
        ++start[keys[i] + 1];
    }
    for (std::uint32_t k = 0; k < std::uint32_t(TILE_PIXELS); ++k) start[k + 1] = std::uint16_t(start[k + 1] + start[k]);
    for (std::uint32_t i = 0; i < count; ++i) scratch[start[keys[i]]++] = samples[i];
    std::copy_n(scratch, count, samples);
}

// The camera kinds whose rays the camera kernel makes: their ray is a plain unprojection.
std::optional<Unprojection> PlainUnprojection(const RayTracerCamera& view)
{
    if (typeid(view) == typeid(RayTracerCamera)) return Unprojection::BASE;
    if (typeid(view) == typeid(PinholeCamera) && !static_cast<const PinholeCamera&>(view).distortion)
        return Unprojection::PINHOLE;
    return std::nullopt;
}

}  // namespace

const AbstractSampler* WhittedRenderer::SamplerFor(const RenderTile& tile, std::uint32_t imageWidth,
                                                   std::uint32_t imageHeight) const
{
    if (tile.view < 0 || std::size_t(tile.view) >= views.size() || !views[std::size_t(tile.view)]) return nullptr;
    const RayTracerCamera& view = *views[std::size_t(tile.view)];
    return samplers.ForTile(samplingStrategy, tile, imageWidth, imageHeight, view.inverseViewProjection, view.eye,
                            view.axis, viewConeCosines);
}

void WhittedRenderer::PushCameraRays(WorkerBuffers& buffers, const RayTracerCamera& view, std::int32_t count,
                                     std::uint32_t imageWidth, std::uint32_t imageHeight)
{
    RayBatch& batch = *buffers.current;
    batch.Clear();
    const std::optional<Unprojection> plain = PlainUnprojection(view);
    if (plain && count > 0 && count <= STREAM_RAYS) {
        // The camera's own formula, eight samples at a time.
        UnprojectSamples(*plain, view.inverseViewProjection, view.eye, buffers.samples, std::uint32_t(count),
                         float(imageWidth), float(imageHeight), buffers.cameraDirections);
        // The batch was emptied above and count fits a stream: every ray goes into the stream.
        RayAppender rays(batch.primary);
        for (std::int32_t i = 0; i < count; ++i) {
            batch.weights[i] = Vector4{1, 1, 1, 1};
            batch.sampleSlots[i] = i;
            rays.Push(view.eye, buffers.cameraDirections[i], FLT_MAX);
        }
        rays.Finish();
    } else {
        for (std::int32_t i = 0; i < count; ++i) {
            const SamplePoint& s = buffers.samples[i];
            batch.PushRay(view.MakeRay(s.x, s.y, imageWidth, imageHeight), i, 1.0f);
        }
    }
    for (std::int32_t i = 0; i < count; ++i) buffers.sampleColours[i] = Vector4{0, 0, 0, 0};
}

void WhittedRenderer::RenderTilePass(std::uint32_t tileIndex, WorkerBuffers& buffers)
{
    RenderTile& tile = tiles[tileIndex];
    const float target = SampleTarget();
    const float area = float((tile.x1 - tile.x0) * (tile.y1 - tile.y0));
    if (tile.claims.load(std::memory_order_acquire) == 0 || float(tile.sampleTotal) / area >= target) return;
    const AbstractSampler* sampler = SamplerFor(tile, width, height);
    const std::size_t viewIndex = std::size_t(tile.view);
    if (!sampler || viewIndex >= views.size() || outputs.size() < 3 * viewIndex + 3) return;
    const RayTracerCamera& view = *views[viewIndex];
    Vector4* colour = outputs[3 * viewIndex];
    Vector4* features1 = outputs[3 * viewIndex + 1];
    Vector4* features2 = outputs[3 * viewIndex + 2];
    const bool temporal = useTemporalPathTracing;
    const std::uint32_t stamp = FrameStamp();
    const bool streamed = StreamsPixels(colour);
    const bool anyOrder = SamplesInAnyOrder();
    std::uint32_t passTotal = 0;

    for (;;) {
        tile.passCursor = 0;
        while (sampler->NextSamples(buffers.samples, tile)) {
            const std::int32_t count = tile.batchCount;
            if (anyOrder) OrderByPixel(buffers.samples, std::uint32_t(count), tile, buffers.orderedSamples);
            PushCameraRays(buffers, view, count, width, height);
            ShadePacket(buffers, *buffers.current, buffers.sampleColours, tile.view);
            if (temporal && IsInfiniteStrategy()) {
                for (std::int32_t y = tile.y0; y < tile.y1; ++y)
                    for (std::int32_t x = tile.x0; x < tile.x1; ++x)
                        colour[std::size_t(x) + std::size_t(height - 1 - std::uint32_t(y)) * width] = Vector4{0, 0, 0, 0};
            }
            for (std::int32_t i = 0; i < count; ++i) {
                const SamplePoint& s = buffers.samples[i];
                const std::int32_t px = std::int32_t(s.x), py = std::int32_t(s.y);
                if (px < tile.x0 || px >= tile.x1 || py < tile.y0 || py >= tile.y1) continue;
                const std::size_t at = std::size_t(px) + std::size_t(height - 1 - std::uint32_t(py)) * width;
                const Vector4& c = buffers.sampleColours[i];
                Vector4& pixel = colour[at];
                const bool within = s.x != float(px) || s.y != float(py);
                if (tile.accumulate && within) {
                    pixel.x += c.x, pixel.y += c.y, pixel.z += c.z;
                    SetCountWord(pixel, CountWord(pixel) + 1);
                } else {
                    StorePixel(pixel, c, stamp | 1u, streamed);
                }
                if (!temporal) continue;
                const Vector4& f0 = buffers.features0[i];
                const Vector4& f1 = buffers.features1[i];
                if (tile.accumulate) {
                    const float lum = Luminance(c);
                    Vector4& b1 = features1[at];
                    Vector4& b2 = features2[at];
                    b1.x = f0.x, b1.y = f0.y, b1.z = f0.z, b1.w += lum * lum;
                    b2.x = f1.x, b2.y = f1.y, b2.z += lum, b2.w = f1.w;
                } else {
                    features1[at] = f0;
                    features2[at] = f1;
                }
            }
            StoresDone(streamed);
            // An aborted pass counts nothing: the frame is being dropped.
            if (abort.load(std::memory_order_acquire)) return;
            passTotal += std::uint32_t(count);
        }
        if (tile.passesDone == 0) CountFirstResult();
        ++tile.passesDone;
        if (tile.claims.fetch_sub(1, std::memory_order_acq_rel) <= 1) break;
        if (float(tile.sampleTotal) / area >= target) break;
    }
    samplesTaken.fetch_add(passTotal, std::memory_order_relaxed);
}

bool WhittedRenderer::RenderRequestedTile(RenderTileData& request, WorkerBuffers& buffers)
{
    const std::int32_t w = request.imageWidth, h = request.imageHeight;
    const bool fits = request.cameraIndex >= 0 && std::size_t(request.cameraIndex) < views.size() && request.x0 >= 0 &&
                      request.y0 >= 0 && request.x0 < request.x1 && request.y0 < request.y1 && request.x1 <= w &&
                      request.y1 <= h && request.x1 - request.x0 <= TILE_SIZE && request.y1 - request.y0 <= TILE_SIZE;
    if (!fits) {
        LogHelper(wxString::Format("<RayTracer> Tile request %d of frame %d does not fit this renderer's views; "
                                   "it is dropped",
                                   request.tileIndex, request.frame),
                  LOG_WARNING);
        return false;
    }
    RenderTile tile;
    tile.x0 = request.x0, tile.y0 = request.y0, tile.x1 = request.x1, tile.y1 = request.y1;
    tile.passesDone = request.LOD;
    tile.claims.store(request.claimCount, std::memory_order_relaxed);
    tile.view = request.cameraIndex;
    tile.accumulate = request.accumulate;
    tile.sampleTotal = 0;
    const AbstractSampler* sampler = SamplerFor(tile, std::uint32_t(w), std::uint32_t(h));
    CoveredPixelMap map;
    const bool mapped = sampler && sampler->CoveredPixels(map, tile) && !map.empty();
    const std::int32_t rectWidth = tile.x1 - tile.x0;
    const std::int32_t pixelCount = mapped ? std::int32_t(map.size()) : rectWidth * (tile.y1 - tile.y0);
    request.pixelCount = pixelCount;
    request.pixels = std::make_shared<std::vector<Vector4>>(std::size_t(pixelCount), Vector4{0, 0, 0, 0});
    std::vector<Vector4>& pixels = *request.pixels;
    const RayTracerCamera& view = *views[std::size_t(tile.view)];
    std::uint32_t samples = 0;
    const bool anyOrder = SamplesInAnyOrder();

    std::int32_t claims = request.claimCount;
    while (sampler && claims >= 1) {
        tile.passCursor = 0;
        while (sampler->NextSamples(buffers.samples, tile)) {
            const std::int32_t count = tile.batchCount;
            if (anyOrder) OrderByPixel(buffers.samples, std::uint32_t(count), tile, buffers.orderedSamples);
            PushCameraRays(buffers, view, count, std::uint32_t(w), std::uint32_t(h));
            ShadePacket(buffers, *buffers.current, buffers.sampleColours, tile.view);
            for (std::int32_t i = 0; i < count; ++i) {
                const std::int32_t px = std::int32_t(buffers.samples[i].x), py = std::int32_t(buffers.samples[i].y);
                std::size_t at;
                if (mapped) {
                    const auto found = map.find(PixelKey{px, py});
                    if (found == map.end()) continue;
                    at = found->second;
                } else {
                    if (px < tile.x0 || px >= tile.x1 || py < tile.y0 || py >= tile.y1) continue;
                    at = std::size_t(py - tile.y0) * std::size_t(rectWidth) + std::size_t(px - tile.x0);
                }
                if (at >= pixels.size()) continue;
                const Vector4& c = buffers.sampleColours[i];
                pixels[at].x += c.x, pixels[at].y += c.y, pixels[at].z += c.z, pixels[at].w += 1;
            }
            samples += std::uint32_t(count);
        }
        ++tile.passesDone;
        if (--claims <= 0) break;
    }
    request.LOD = std::uint16_t(tile.passesDone);
    request.accumulate = tile.accumulate;
    request.rank = std::int32_t(samples);
    return true;
}

bool WhittedRenderer::FitsFrame(const RenderTileData& result, CoveredPixelMap& map)
{
    const char* problem = nullptr;
    if (result.tileIndex < 0 || std::size_t(result.tileIndex) >= tiles.size())
        problem = "its tile index lies outside this frame";
    else {
        const RenderTile& tile = tiles[std::size_t(result.tileIndex)];
        if (result.x0 != tile.x0 || result.y0 != tile.y0 || result.x1 != tile.x1 || result.y1 != tile.y1 ||
            result.imageWidth != width || result.imageHeight != height)
            problem = "its rectangle is not that of the tile";
        else if (result.cameraIndex != tile.view)
            problem = "its view is not that of the tile";
        // Taking the mark makes this worker the tile's only writer; a second answer finds it gone.
        else if (requested[std::size_t(result.tileIndex)].exchange(0, std::memory_order_acq_rel) == 0)
            problem = "the tile was not requested";
        else {
            RenderTile covered;
            covered.x0 = tile.x0, covered.y0 = tile.y0, covered.x1 = tile.x1, covered.y1 = tile.y1;
            covered.view = tile.view;
            covered.passesDone = tile.passesDone;
            covered.claims.store(result.claimCount, std::memory_order_relaxed);
            const AbstractSampler* sampler = SamplerFor(covered, width, height);
            map.clear();
            if (!sampler || !sampler->CoveredPixels(map, covered)) map.clear();
            const std::int64_t expected =
                map.empty() ? std::int64_t(tile.x1 - tile.x0) * (tile.y1 - tile.y0) : std::int64_t(map.size());
            if (result.pixelCount != expected || !result.pixels ||
                result.pixels->size() < std::size_t(std::max(result.pixelCount, 0)))
                problem = "its pixel count does not fit the tile";
            // The request stays open for a fitting answer.
            if (problem) requested[std::size_t(result.tileIndex)].store(1, std::memory_order_release);
        }
    }
    if (!problem) return true;
    LogHelper(wxString::Format("<RayTracer> Tile result %d of frame %d dropped: ", result.tileIndex, result.frame) +
                  problem,
              LOG_WARNING);
    return false;
}

bool WhittedRenderer::MergeTileResult(RenderTileData& result)
{
    // Only an answer of this frame counts against its requests; earlier frames' were written off when
    // the frame started.
    if (result.frame != frameNumber.load(std::memory_order_acquire)) return false;
    std::int32_t outstanding = outstandingRequests.load(std::memory_order_acquire);
    while (outstanding > 0 &&
           !outstandingRequests.compare_exchange_weak(outstanding, outstanding - 1, std::memory_order_acq_rel)) {
    }
    CoveredPixelMap map;
    if (!FitsFrame(result, map)) return false;
    const std::uint32_t tileIndex = std::uint32_t(result.tileIndex);
    RenderTile& tile = tiles[tileIndex];
    const std::size_t viewIndex = std::size_t(tile.view);
    Vector4* colour = outputs[3 * viewIndex];
    const std::vector<Vector4>& pixels = *result.pixels;
    const std::uint32_t stamp = FrameStamp();
    auto at = [&](std::int32_t x, std::int32_t y) -> Vector4& {
        return colour[std::size_t(x) + std::size_t(height - 1 - std::uint32_t(y)) * width];
    };
    if (!map.empty()) {
        for (const auto& [key, index] : map) {
            const Vector4& p = pixels[index];
            Vector4& pixel = at(key.x, key.y);
            pixel.x += p.x, pixel.y += p.y, pixel.z += p.z;
            SetCountWord(pixel, CountWord(pixel) + SampleCount(p.w));
        }
    } else {
        std::size_t i = 0;
        for (std::int32_t y = tile.y0; y < tile.y1; ++y)
            for (std::int32_t x = tile.x0; x < tile.x1; ++x, ++i) {
                const Vector4& p = pixels[i];
                Vector4& pixel = at(x, y);
                if (result.accumulate) {
                    pixel.x += p.x, pixel.y += p.y, pixel.z += p.z;
                    SetCountWord(pixel, CountWord(pixel) + SampleCount(p.w));
                } else {
                    pixel.x = p.x, pixel.y = p.y, pixel.z = p.z;
                    SetCountWord(pixel, stamp | SampleCount(p.w));
                }
            }
    }
    if (tile.passesDone == 0) CountFirstResult();
    tile.passesDone = result.LOD;
    const std::uint32_t samples = result.rank > 0 ? std::uint32_t(result.rank) : 0u;
    tile.sampleTotal += samples;
    tile.accumulate = result.accumulate;
    samplesTaken.fetch_add(samples, std::memory_order_relaxed);
    const std::int32_t left = tile.claims.fetch_sub(result.claimCount, std::memory_order_acq_rel) - result.claimCount;
    if (left > 0) {
        outstandingRequests.fetch_add(1, std::memory_order_acq_rel);
        RequestTile(tileIndex, result.workerIndex);
    }
    return true;
}

}  // namespace KELO

// The ray tracer module's share of the cluster tile exchange: a slave follows its master's frames and
// queues the tiles it is asked for; a master hands the tiles that come back to its renderer. Tiles come
// from other processes, so each is checked before any of it is used.
#include "raytracer/raytracer.h"

#include "base/loghelper.h"
#include "raytracer/core/render/pathrenderer.h"
#include "raytracer/core/render/rendertile.h"

namespace KELO {

bool RayTracer::TileIsSound(const RenderTileData& tile, bool withPixels)
{
    if (tile.frame < 0 || tile.tileIndex < 0 || tile.imageWidth == 0 || tile.imageHeight == 0) return false;
    const std::int64_t across = (std::int64_t(tile.imageWidth) + TILE_SIZE - 1) / TILE_SIZE;
    const std::int64_t down = (std::int64_t(tile.imageHeight) + TILE_SIZE - 1) / TILE_SIZE;
    // Two views at most, each with its own tiles.
    if (std::int64_t(tile.tileIndex) >= across * down * 2) return false;
    if (tile.x0 < 0 || tile.y0 < 0 || tile.x0 >= tile.x1 || tile.y0 >= tile.y1 || tile.x1 > tile.imageWidth ||
        tile.y1 > tile.imageHeight || tile.x1 - tile.x0 > TILE_SIZE || tile.y1 - tile.y0 > TILE_SIZE)
        return false;
    if (!withPixels) return true;
    const std::int64_t area = std::int64_t(tile.x1 - tile.x0) * (tile.y1 - tile.y0);
    return tile.pixelCount > 0 && tile.pixelCount <= RenderTileData::MAX_PIXELS && tile.pixelCount <= area &&
           tile.pixels && tile.pixels->size() >= std::size_t(tile.pixelCount);
}

void RayTracer::OnRemoteFrame(std::int32_t frame)
{
    if (!renderer) return;
    if (!framePending) {
        renderer->AbortFrame();
        renderer->WaitForFrame();
    }
    renderer->SetFrameNumber(frame);
    std::size_t kept = 0;
    const std::size_t dropped = renderer->KeepSlaveRequestsFrom(frame, kept);
    if (dropped > 0)
        LogHelper(wxString::Format("RayTracer Dumping %d tiles in queue, saving %d (current renderer->frameId = %d)",
                                   int(dropped), int(kept), frame),
                  LOG_WARNING);
    framePending = true;
}

void RayTracer::OnTileRequest(std::uint16_t sceneID, std::uint32_t cameraNodeID, const RenderTileData& tile)
{
    if (!slave.load() || !renderer || sceneID != GetSceneID()) return;
    if (!TileIsSound(tile, false)) {
        LogHelper(wxString::Format("<RayTracer> Tile request %d of frame %d is malformed; it is dropped", tile.tileIndex,
                                   tile.frame),
                  LOG_WARNING);
        return;
    }
    const std::int32_t current = renderer->GetFrameNumber();
    if (tile.frame != current) {
        LogHelper(wxString::Format("RT Tile not from current state! CurrentFrame = %d, tile frame = %d, tileIndex = %d, "
                                   "LOD = %d, rank = %d",
                                   current, tile.frame, tile.tileIndex, int(tile.LOD), tile.rank),
                  LOG_ERROR);
        if (tile.frame < current) return;
    }
    renderer->PushSlaveRequest(std::make_unique<RenderTileData>(tile));
    if (!framePending) return;
    // The first request of a new frame starts the workers on the master's view. The workers are idle
    // (the frame's announcement waited for them), so the previous frame's camera can go now.
    std::unique_ptr<RayTracerCamera> camera =
        CreateRayTracerCamera(tile.imageWidth, tile.imageHeight, cameraNodeID, 0, 0);
    if (camera) slaveCamera = std::move(camera);
    const RayTracerCamera* views_[1] = {slaveCamera.get()};
    renderer->UpdateScene(shadow, slaveCamera ? 1 : 0, views_, sceneBVH.get(), sceneUpdate, lightUpdate);
    redraw = false;
    framePending = false;
}

void RayTracer::OnTileResult(std::uint16_t sceneID, const RenderTileData& tile)
{
    if (slave.load() || !renderer || sceneID != GetSceneID()) return;
    if (!TileIsSound(tile, true)) return;
    if (tile.frame == renderer->GetFrameNumber()) renderer->PushTileData(std::make_shared<RenderTileData>(tile));
}

int RayTracer::processEventSync(int eventType, void* data)
{
    if (eventType != Event::RENDER_TILE_DATA || !data || inert) return 0;
    const auto& payload = *static_cast<const RenderTilePointerPayload*>(data);
    if (slave.load() || payload.sceneID != GetSceneID()) return 0;
    // This module's tile: taken whatever becomes of it.
    std::lock_guard<std::mutex> hold(rendererLock);
    if (!renderer || !payload.tile || !TileIsSound(*payload.tile, true)) return 1;
    if (payload.tile->frame == renderer->GetFrameNumber()) renderer->PushTileData(payload.tile);
    return 1;
}

}  // namespace KELO

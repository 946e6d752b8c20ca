// The ray tracer module's event handling: every scene notification becomes changes of the scene BVH and
// the renderer's caches plus three flags for the next frame (scene update, light update, redraw).
#include "raytracer/raytracer.h"

#include "base/loghelper.h"
#include "kernel/events/eventhandler.h"
#include "raytracer/core/mirror/sceneshadow.h"
#include "raytracer/core/render/pathrenderer.h"
#include "raytracer/core/render/raytracercamera.h"
#include "scene/nodes/geometrynode.h"
#include "scene/materials/material.h"

#include <cfloat>
#include <typeinfo>

namespace KELO {

namespace {

BoundingBox EmptyBox()
{
    BoundingBox box;
    box.min = Vector3{FLT_MAX, FLT_MAX, FLT_MAX};
    box.max = Vector3{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    return box;
}

bool UsesImage(const Material& material, const wxString& path)
{
    if (material.imageName == path) return true;
    if (!material.shader) return false;
    for (const ShaderParam& param : material.shader->params)
        if ((param.type == ShaderParam::SAMPLER2D || param.type == ShaderParam::SAMPLERCUBE) && param.text == path)
            return true;
    return false;
}

}  // namespace

void RayTracer::BuildSceneView()
{
    DropSceneView();
    shadow = new SceneShadow(scene);
    sceneBVH = std::make_unique<SceneBVH>(&shadow, false);
    sceneBVH->Optimize(optimization.ratio, optimization.maxIterations, optimization.threshold,
                       optimization.randomThreshold);
    redraw = true;
}

void RayTracer::DropSceneView()
{
    sceneBVH.reset();
    delete shadow;
    shadow = nullptr;
}

bool RayTracer::WindowID(std::uint16_t& id)
{
    RayTracerWindow window;
    if (!host->FindWindow(*this, window)) return false;
    id = window.id;
    return true;
}

void RayTracer::processEvent(Event* event)
{
    RenderModule::processEvent(event);
    if (inert) return;
    if (shadow) shadow->ProcessEvent(*event, GetSceneID());
    if (event->type > 127) return;

    switch (event->type) {
    case Event::QUIT:
        redraw = false;
        break;
    case Event::PARAM_CHANGED: {
        const auto& change = PayloadOf<Event::PARAM_CHANGED>(*event);
        OnParamChanged(change.id, change.value);
        break;
    }
    case Event::RENDER_SYNC_BEGIN: {
        const auto& begin = PayloadOf<Event::RENDER_SYNC_BEGIN>(*event);
        std::uint16_t window = 0;
        if (WindowID(window) && window == begin.windowID) {
            syncGroup = begin.syncGroup;
            syncMode = true;
            requestedFrame = acknowledgedFrame = 0;
        }
        break;
    }
    case Event::RENDER_SYNC_END:
        if (syncMode.load() && PayloadOf<Event::RENDER_SYNC_END>(*event).syncGroup == syncGroup) syncMode = false;
        break;
    case Event::RENDER_FRAME_ACK: {
        const auto& ack = PayloadOf<Event::RENDER_FRAME_ACK>(*event);
        if (ack.syncGroup == syncGroup) acknowledgedFrame = std::int32_t(ack.frame);
        break;
    }
    case Event::RENDER_REQUEST: {
        const auto& request = PayloadOf<Event::RENDER_REQUEST>(*event);
        const auto frame = std::int32_t(request.value);
        if (frame >= 0) OnRenderRequest(request.windowID, frame);
        break;
    }
    case Event::RENDER_WINDOW_RESIZED: {
        // A resize of this module's own window redraws. The sync group is no window ID: outside a sync
        // it is 0xFFFF, and comparing with it would never redraw.
        std::uint16_t window = 0;
        if (scene && WindowID(window) && window == PayloadOf<Event::RENDER_WINDOW_RESIZED>(*event).windowID) {
            windowResizedAt = host->NowMicroseconds();
            // A resize's sizes keep coming after the frame at the final size has started (each step of
            // the toolkit's layout sends one): those the running frame already has start no other.
            if (!FrameHasWindowSize()) redraw = true;
        }
        break;
    }
    case Event::RENDER_IMAGE: {
        const auto& request = PayloadOf<Event::RENDER_IMAGE>(*event);
        if (request.sceneID == GetSceneID() && request.cameraID == GetCameraID()) OnRenderImage(*event);
        break;
    }
    case Event::SCENE_BVH_OPTIMIZE:
        if (sceneBVH) {
            sceneBVH->Optimize(optimization.ratio, optimization.maxIterations, optimization.threshold,
                               optimization.randomThreshold);
            sceneUpdate = true;
        }
        break;
    case Event::RENDER_TILE_REQUEST: {
        const auto& request = PayloadOf<Event::RENDER_TILE_REQUEST>(*event);
        OnTileRequest(request.sceneID, request.value, request.tile);
        break;
    }
    case Event::RENDER_TILE_RESULT: {
        const auto& result = PayloadOf<Event::RENDER_TILE_RESULT>(*event);
        OnTileResult(result.sceneID, result.tile);
        break;
    }
    default:
        HandleSceneEvent(*event);
        break;
    }
}

void RayTracer::HandleSceneEvent(const Event& event)
{
    const std::uint16_t ownScene = GetSceneID();
    auto matches = [&](std::uint16_t sceneID) { return sceneID == ownScene; };
    auto withScene = [&](std::uint16_t sceneID) { return scene && shadow && sceneBVH && renderer && matches(sceneID); };
    // Per shadow node of a changed subtree: geometry refits, lights rebuild the light list.
    auto subtreeChanged = [&](SceneNodeShadow* node, bool cameraRedraws) {
        if (!node) return;
        if (node->type == SceneNode::GEOMETRY) {
            sceneBVH->MarkDirty(node->nodeID);
            sceneUpdate = redraw = true;
        } else if (node->type == SceneNode::LIGHT) {
            lightUpdate = redraw = true;
        } else if (cameraRedraws && node->type == SceneNode::CAMERA && node->nodeID == GetCameraID()) {
            redraw = true;
        }
    };

    switch (event.type) {
    case Event::SCENE_IMAGE_ADDED: {
        // The record names no scene: any image may be one of this scene's textures.
        const auto& added = PayloadOf<Event::SCENE_IMAGE_ADDED>(event);
        if (added.flag == 0 || !scene || !renderer) break;
        std::vector<CountedPtr<Material>> materials;
        scene->GetMaterials(materials);
        for (const CountedPtr<Material>& material : materials)
            if (material && UsesImage(*material, added.name)) {
                InvalidateMaterial(material->id);
                sceneUpdate = redraw = true;
            }
        break;
    }
    case Event::SCENE_MATERIAL_ADDED:
    case Event::SCENE_MATERIAL_REMOVED: {
        const auto& object = PayloadOf<Event::SCENE_MATERIAL_ADDED>(event);
        if (!matches(object.sceneID) || !renderer) break;
        InvalidateMaterial(object.objectID);
        sceneUpdate = redraw = true;
        break;
    }
    case Event::SCENE_GEOMETRY_ADDED: {
        const auto& object = PayloadOf<Event::SCENE_GEOMETRY_ADDED>(event);
        if (withScene(object.sceneID)) OnGeometryAdded(object.objectID);
        break;
    }
    case Event::SCENE_GEOMETRY_REMOVED: {
        const auto& object = PayloadOf<Event::SCENE_GEOMETRY_REMOVED>(event);
        if (!withScene(object.sceneID)) break;
        std::vector<std::uint32_t> users;
        scene->GetGeometryUsers(users, object.objectID);
        for (std::uint32_t user : users)
            if (auto* leaf = sceneBVH->FindLeaf(user)) sceneBVH->SetLeafBounds(leaf, EmptyBox());
        renderer->InvalidateGeometry(object.objectID);
        sceneUpdate = redraw = true;
        break;
    }
    case Event::SCENE_NODE_MOVED: {
        const auto& moved = PayloadOf<Event::SCENE_NODE_MOVED>(event);
        if (!withScene(moved.sceneID)) break;
        std::vector<SceneNodeShadow*> subtree;
        shadow->CollectSubtree(subtree, moved.nodeID, true);
        for (SceneNodeShadow* node : subtree) subtreeChanged(node, true);
        break;
    }
    case Event::SCENE_NODE_CHILD_INDEX_CHANGED:
        if (withScene(PayloadOf<Event::SCENE_NODE_CHILD_INDEX_CHANGED>(event).sceneID)) redraw = true;
        break;
    case Event::SCENE_NODE_ADDED: {
        const auto& added = PayloadOf<Event::SCENE_NODE_ADDED>(event);
        if (!withScene(added.sceneID)) break;
        CountedPtr<SceneNode> node = scene->GetNode(added.nodeID);
        if (!node) break;
        if (node->type == SceneNode::GEOMETRY &&
            static_cast<const GeometryNode&>(*node).geometryID.load() != NODE_ID_NONE) {
            sceneBVH->Insert(node);
            sceneUpdate = redraw = true;
        } else if (node->type == SceneNode::LIGHT) {
            // A new light shows at once: without a new frame it would wait for an unrelated change.
            lightUpdate = redraw = true;
        }
        break;
    }
    case Event::SCENE_NODE_REMOVED: {
        const auto& removed = PayloadOf<Event::SCENE_NODE_REMOVED>(event);
        if (!withScene(removed.sceneID)) break;
        if (auto* leaf = sceneBVH->Remove(removed.nodeID)) {
            sceneUpdate = redraw = true;
            sceneBVH->DeleteLeaf(leaf, removed.nodeID);
        } else if (renderer->HasLight(removed.nodeID)) {
            sceneUpdate = lightUpdate = redraw = true;
        }
        break;
    }
    case Event::SCENE_NODE_MATRIX_CHANGED: {
        const auto& changed = PayloadOf<Event::SCENE_NODE_MATRIX_CHANGED>(event);
        if (!withScene(changed.sceneID)) break;
        // The module's own camera among the moved nodes redraws too: navigation moves the camera by its
        // matrix, and the view would otherwise stay where it was.
        shadow->VisitSubtree([&](SceneNodeShadow* node) { subtreeChanged(node, true); }, changed.nodeID, true);
        break;
    }
    case Event::SCENE_NODE_GEOMETRY_CHANGED: {
        const auto& changed = PayloadOf<Event::SCENE_NODE_GEOMETRY_CHANGED>(event);
        if (!withScene(changed.sceneID)) break;
        if (auto* leaf = sceneBVH->FindLeaf(changed.nodeID)) {
            CountedPtr<Geometry> geometry = scene->GetGeometry(changed.objectID);
            sceneBVH->SetLeafBounds(leaf, geometry ? geometry->boundingBox : EmptyBox());
        } else if (CountedPtr<SceneNode> node = scene->GetNode(changed.nodeID)) {
            sceneBVH->Insert(node);
        }
        sceneUpdate = redraw = true;
        break;
    }
    case Event::SCENE_NODE_MATERIAL_CHANGED:
        if (matches(PayloadOf<Event::SCENE_NODE_MATERIAL_CHANGED>(event).sceneID)) sceneUpdate = redraw = true;
        break;
    case Event::SCENE_NODE_LIGHT_CHANGED:
        // Only this scene's lights are this module's business: another scene's light edit would
        // restart this frame for nothing.
        if (matches(PayloadOf<Event::SCENE_NODE_LIGHT_CHANGED>(event).sceneID)) sceneUpdate = lightUpdate = redraw = true;
        break;
    case Event::SCENE_NODE_SWITCH_CHILD_CHANGED:
        if (matches(PayloadOf<Event::SCENE_NODE_SWITCH_CHILD_CHANGED>(event).sceneID))
            sceneUpdate = lightUpdate = redraw = true;
        break;
    case Event::SCENE_NODE_ACTIVE_CHANGED:
        if (matches(PayloadOf<Event::SCENE_NODE_ACTIVE_CHANGED>(event).sceneID)) sceneUpdate = lightUpdate = redraw = true;
        break;
    case Event::SCENE_CAMERA_CHANGED: {
        const auto& changed = PayloadOf<Event::SCENE_CAMERA_CHANGED>(event);
        // A window's size reaches its camera too: a change the running frame's view already has (the
        // frame started at the window's final size before the notification came) starts no other.
        if (withScene(changed.sceneID) && (changed.nodeID == GetCameraID() || slave.load()) && !FrameViewIsCurrent())
            redraw = true;
        break;
    }
    default:
        break;
    }
}

void RayTracer::InvalidateMaterial(std::uint32_t materialID)
{
    // The workers read the record's flags while they shade: it is marked at the next frame start.
    Defer([materialID](AbstractRenderer& r) { r.InvalidateMaterial(materialID); });
}

void RayTracer::OnGeometryAdded(std::uint32_t geometryID)
{
    CountedPtr<Geometry> geometry = scene->GetGeometry(geometryID);
    std::vector<std::uint32_t> users;
    scene->GetGeometryUsers(users, geometryID);
    for (std::uint32_t user : users) {
        if (auto* leaf = sceneBVH->FindLeaf(user))
            sceneBVH->SetLeafBounds(leaf, geometry ? geometry->boundingBox : EmptyBox());
        else if (CountedPtr<SceneNode> node = scene->GetNode(user))
            sceneBVH->Insert(node);
    }
    renderer->InvalidateGeometry(geometryID);
    sceneUpdate = redraw = true;
}

void RayTracer::OnRenderRequest(std::uint16_t window, std::int32_t frame)
{
    if (syncMode.load()) {
        if (window != syncGroup) return;
        requestedFrame = frame;
        if (frame > acknowledgedFrame) {
            acknowledgedFrame = frame - 1;
            DrawFrame(frame);
        }
        return;
    }
    if (slave.load()) {
        OnRemoteFrame(frame);
        return;
    }
    // A paint of the window asks for its image again: routine, and as frequent as the frames while the
    // window moves, so nothing is logged.
    if (window == syncGroup) redraw = true;
}

bool RayTracer::FrameHasWindowSize()
{
    RayTracerWindow window;
    // A headset's frame has the headset's size; a display without buffers has no frame to keep.
    if (stereoIndex != STEREO_MONO || displayWidth == 0 || !views[0] || (display && !display->HasBuffers()) ||
        !host->FindWindow(*this, window))
        return false;
    return window.width > 0 && window.height > 0 && std::uint32_t(window.width) == displayWidth &&
           std::uint32_t(window.height) == displayHeight;
}

bool RayTracer::FrameViewIsCurrent()
{
    // Only a window's single view is compared: a stereo pair's or a headset's follow more than the node.
    if (slave.load() || stereoIndex != STEREO_MONO || !views[0] || displayWidth == 0 || displayHeight == 0) return false;
    const std::unique_ptr<RayTracerCamera> now = CreateRayTracerCamera(displayWidth, displayHeight, GetCameraID(), 0, stereoIndex);
    return now && now->world == views[0]->world && now->projection == views[0]->projection &&
           now->axis == views[0]->axis && typeid(*now) == typeid(*views[0]);
}

void RayTracer::OnRenderImage(const Event& event)
{
    const auto& request = PayloadOf<Event::RENDER_IMAGE>(event);
    if (renderer) renderer->AbortFrame();
    // As at a frame start: what moved since the last frame is refitted (the renderer applies the deferred
    // settings itself).
    if (sceneBVH) sceneBVH->Refit(nullptr);
    const std::int32_t width = request.width == -1 ? std::int32_t(renderWidth) : request.width;
    const std::int32_t height = request.height == -1 ? std::int32_t(renderHeight) : request.height;
    bool made = false;
    std::unique_ptr<RayTracerCamera> camera;
    if (width > 0 && height > 0 && renderer)
        camera = CreateRayTracerCamera(std::uint32_t(width), std::uint32_t(height), GetCameraID(), 0, 0);
    if (camera) {
        savingInline = true;
        made = renderer->RenderImage(shadow, camera.get(), std::uint32_t(width), std::uint32_t(height), request.fileName,
                                     sceneBVH.get(), sceneUpdate, lightUpdate, request.save != 0,
                                     request.addToScene != 0, request.imageIndex, request.imageName);
        savingInline = false;
        camera.reset();
    }
    // Whoever asked learns of a failure: the done record alone reads like success.
    if (!made)
        LogHelper(wxString::Format("<RayTracer>No image of %d x %d pixels was rendered for '", int(width), int(height)) +
                      request.fileName + "'",
                  LOG_ERROR);
    PostToSecondQueue(NewEvent<Event::RENDER_IMAGE_DONE>(std::uint32_t(GetSceneID()), GetCameraID(), request.width,
                                                         request.height, request.fileName));
    redraw = true;
}

}  // namespace KELO

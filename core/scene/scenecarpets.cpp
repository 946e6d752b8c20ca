// Carpets (camera rigs whose child cameras are screens) and camera parameters, which a rig passes on to
// its screens. Every carpet operation takes the nodes lock before the carpets lock, the order in which
// Remove drops a removed camera's entries, and takes a camera's own lock last.
#include "scene/scene.h"

#include "scene/camera.h"
#include "scene/scenenotify.h"

namespace KELO {

namespace {

Camera* AsCamera(SceneNode* node)
{
    return node && node->type == SceneNode::CAMERA ? static_cast<Camera*>(node) : nullptr;
}

}  // namespace

void Scene::SetCameraParameters(std::uint32_t cameraID, std::int32_t width, std::int32_t height, float nearPlane,
                                float farPlane, float fov, std::int32_t upFix)
{
    ReadLockGuard guard(nodesLock);
    Camera* camera = AsCamera(FindNodeUnlocked(cameraID));
    if (!camera) return;
    bool planesChanged = false;
    {
        WriteLockGuard cameraGuard(*camera);
        // 0 keeps a value; a NaN is neither 0 nor equal to anything, so it is stored.
        const bool newWidth = width != 0 && width != camera->lastWidth;
        const bool newHeight = height != 0 && height != camera->lastHeight;
        const bool newNear = nearPlane != 0 && !(nearPlane == camera->nearPlane);
        const bool newFar = farPlane != 0 && !(farPlane == camera->farPlane);
        const bool newFov = fov != 0 && !(fov == camera->fov);
        const bool newUpFix = upFix >= 0 && upFix != camera->upFix;
        if (!(newWidth || newHeight || newNear || newFar || newFov || newUpFix)) return;
        if (newWidth) camera->lastWidth = width;
        if (newHeight) camera->lastHeight = height;
        if (newNear) camera->nearPlane = nearPlane;
        if (newFar) camera->farPlane = farPlane;
        if (newFov) camera->fov = fov;
        if (newUpFix) {
            camera->upFix = static_cast<Camera::UP_FIX>(upFix);
            // The new setting takes effect on the matrix the camera already has.
            const Matrix4 local = camera->localMatrix;
            camera->SetMatrix(local);
        }
        planesChanged = newNear || newFar;
        SendSceneNotification<Event::SCENE_CAMERA_CHANGED>(eventHandler, sceneID, cameraID);
    }
    // The camera's own lock is released first: the screens are other cameras, and a node's lock is
    // always the last one taken.
    if (planesChanged) UpdateCarpetPlanes(cameraID, nearPlane, farPlane);
}

void Scene::UpdateCarpetPlanes(std::uint32_t cameraID, float nearPlane, float farPlane)
{
    ReadLockGuard nodesGuard(nodesLock);
    ReadLockGuard carpetsGuard(carpetsLock);
    for (const Carpet& carpet : carpets) {
        if (carpet.cameraID != cameraID || !FindNodeUnlocked(cameraID)) continue;
        std::vector<std::uint32_t> screens;
        GetChildIDs(cameraID, screens);
        for (std::uint32_t screen : screens) SetCameraParameters(screen, 0, 0, nearPlane, farPlane, 0, -1);
    }
}

void Scene::AddCarpet(std::uint32_t cameraID, std::uint8_t tracking, float eyeSeparation, std::int32_t trackerID)
{
    ReadLockGuard nodesGuard(nodesLock);
    if (!AsCamera(FindNodeUnlocked(cameraID))) return;
    WriteLockGuard carpetsGuard(carpetsLock);
    carpets.push_back(Carpet{cameraID, tracking, trackerID, eyeSeparation});
    SendSceneNotification<Event::SCENE_CARPET_ADDED>(eventHandler, sceneID, std::int64_t(carpets.size() - 1));
    SetCarpet(cameraID, eyeSeparation, tracking, trackerID);
}

void Scene::SetCarpet(std::uint32_t cameraID, float eyeSeparation, std::int32_t tracking, std::int32_t trackerID)
{
    ReadLockGuard nodesGuard(nodesLock);
    // The write lock: the entries' fields change here, and two callers must not change them at once.
    WriteLockGuard carpetsGuard(carpetsLock);
    for (Carpet& carpet : carpets) {
        if (carpet.cameraID != cameraID) continue;
        if (tracking >= 0) carpet.tracking = tracking != 0;
        if (trackerID > 0) carpet.trackerID = trackerID;
        if (eyeSeparation < 0) continue;
        carpet.eyeSeparation = eyeSeparation;
        if (!FindNodeUnlocked(cameraID)) continue;
        std::vector<CountedPtr<SceneNode>> children;
        GetChildren(cameraID, children);
        for (const CountedPtr<SceneNode>& child : children) {
            Camera* screen = AsCamera(child.Get());
            if (!screen) continue;
            WriteLockGuard screenGuard(*screen);
            // A rig's screens come first among its cameras; a centered camera ends them.
            if (screen->perspective != Camera::PERSPECTIVE_GENERIC) return;
            screen->eyeSeparation = eyeSeparation;
            SendSceneNotification<Event::SCENE_CAMERA_CHANGED>(eventHandler, sceneID, screen->id.load());
        }
    }
}

void Scene::RemoveCarpet(std::uint32_t cameraID)
{
    WriteLockGuard guard(carpetsLock);
    for (std::size_t i = 0; i < carpets.size();) {
        if (carpets[i].cameraID != cameraID) {
            ++i;
            continue;
        }
        // The entry that moves into this index is tested next, so adjacent entries all go.
        carpets.erase(carpets.begin() + std::ptrdiff_t(i));
        SendSceneNotification<Event::SCENE_CARPET_REMOVED>(eventHandler, sceneID, std::int64_t(i));
    }
}

}  // namespace KELO

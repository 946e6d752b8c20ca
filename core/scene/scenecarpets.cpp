// Carpets (camera rigs whose child cameras are screens) and camera parameters, which a rig passes on to
// its screens. Every carpet operation takes the nodes lock before the carpets lock, the order in which
// Remove drops a removed camera's entries, and takes a camera's own lock last.
#include "scene/scene.h"

#include "base/loghelper.h"
#include "scene/nodes/camera.h"
#include "scene/scenelistener.h"

#include <cmath>

namespace KELO {

namespace {

Camera* AsCamera(SceneNode* node)
{
    return node && node->type == SceneNode::CAMERA ? static_cast<Camera*>(node) : nullptr;
}

// A screen of a rig, with the map from the rig camera's frame into the screen's own.
struct RigScreen {
    std::uint32_t id;
    Matrix4 fromRig;
};

// The rig camera's children that are cameras in generic perspective, in order. A screen whose local
// matrix has no inverse is left out and counted in singular: whatever a failed inversion leaves is not
// the screen's frame, and an eye point computed from it would be meaningless. Caller: the nodes lock.
std::vector<RigScreen> RigScreens(const Scene& scene, std::uint32_t rigID, std::size_t& singular)
{
    std::vector<RigScreen> screens;
    std::vector<CountedPtr<SceneNode>> children;
    scene.GetChildren(rigID, children);
    for (const CountedPtr<SceneNode>& child : children) {
        Camera* camera = AsCamera(child.Get());
        if (!camera) continue;
        Matrix4 local;
        {
            ReadLockGuard guard(*camera);
            if (camera->perspective != Camera::PERSPECTIVE_GENERIC) continue;
            local = camera->localMatrix;
        }
        if (!local.Invert()) {
            ++singular;
            continue;
        }
        screens.push_back({camera->id.load(), local});
    }
    return screens;
}

// p * m as a homogeneous point, divided by its w.
Vector3 ProjectPoint(const Matrix4& m, const Vector3& p)
{
    const float w = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
    return m.TransformPoint(p) * (1 / w);
}

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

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
        if (listener) listener->CameraChanged(sceneID, cameraID);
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
    if (listener) listener->CarpetAdded(sceneID, std::int64_t(carpets.size() - 1));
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
            if (listener) listener->CameraChanged(sceneID, screen->id.load());
        }
    }
}

void Scene::UpdateCarpetOffset(std::uint32_t cameraID, const Vector3& offset)
{
    ReadLockGuard nodesGuard(nodesLock);
    ReadLockGuard carpetsGuard(carpetsLock);
    for (const Carpet& carpet : carpets) {
        if (carpet.cameraID != cameraID || carpet.tracking != 0 || !FindNodeUnlocked(cameraID)) continue;
        std::size_t singular = 0;
        for (const RigScreen& screen : RigScreens(*this, cameraID, singular)) {
            const Vector3 eye = ProjectPoint(screen.fromRig, offset);
            const Vector3 eyeAxis{screen.fromRig[0], screen.fromRig[1], screen.fromRig[2]};
            // A projective screen matrix can send the point to infinity; the screen keeps its eye then.
            if (!IsFinite(eye)) continue;
            SetCameraEye(screen.id, eye, eyeAxis, {0, 0, -1});
        }
        for (std::size_t i = 0; i < singular; ++i)
            LogHelper("<Scene>UpdateCarpetOffset: TBN matrix not invertible!", LOG_WARNING);
    }
}

void Scene::UpdateCarpetTracking(std::int32_t trackerID, const Vector3& headPosition, const Matrix4& headRotation)
{
    const Vector3 headX{headRotation[0], headRotation[1], headRotation[2]};
    const Vector3 headY{headRotation[4], headRotation[5], headRotation[6]};
    ReadLockGuard nodesGuard(nodesLock);
    ReadLockGuard carpetsGuard(carpetsLock);
    for (const Carpet& carpet : carpets) {
        if (carpet.tracking == 0 || carpet.trackerID != trackerID || !FindNodeUnlocked(carpet.cameraID)) continue;
        // Tracking data arrives hundreds of times a second: a singular screen is skipped without a
        // message, which would flood the log.
        std::size_t singular = 0;
        for (const RigScreen& screen : RigScreens(*this, carpet.cameraID, singular)) {
            const Vector3 eye = ProjectPoint(screen.fromRig, headPosition);
            if (!IsFinite(eye)) continue;
            SetCameraEye(screen.id, eye, screen.fromRig.TransformVector(headX), screen.fromRig.TransformVector(headY));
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
        if (listener) listener->CarpetRemoved(sceneID, std::int64_t(i));
    }
}

}  // namespace KELO

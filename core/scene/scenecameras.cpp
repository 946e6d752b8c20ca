// The scene's camera operations: projections and view directions for renderers and navigation, fitting
// a camera to the scene, and the generic (off-axis) projection and eye separation of screens.
//
// Locks: the nodes read lock for the whole operation, then a camera's own write lock only while its
// fields change. A camera's lock is never held while another node's lock, the carpets lock or the
// bounds walk is taken: matrix changes and plane changes go through the scene's own operations, which
// take what they need after it is released.
#include "scene/scene.h"

#include "scene/nodes/camera.h"
#include "scene/scenelistener.h"

#include <cmath>

namespace KELO {

namespace {

Camera* AsCamera(SceneNode* node)
{
    return node && node->type == SceneNode::CAMERA ? static_cast<Camera*>(node) : nullptr;
}

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The near plane that a fit gives a camera whose near plane lies beyond the fitted far plane, as a share
// of that far plane.
constexpr float NEAR_SHARE_OF_FIT_FAR_PLANE = 0.001f;

}  // namespace

Matrix4 Scene::GetCameraProjection(std::uint32_t cameraID, float aspect, bool rightEye)
{
    ReadLockGuard guard(nodesLock);
    Camera* camera = AsCamera(FindNodeUnlocked(cameraID));
    if (!camera) return Matrix4::Identity;
    // The write lock: several render threads may ask for the same camera, and the projection is
    // recomputed into the camera's own fields.
    WriteLockGuard cameraGuard(*camera);
    camera->UpdateProjection(aspect, rightEye);
    return camera->projection;
}

Vector3 Scene::GetViewDirection(std::uint32_t nodeID) const
{
    ReadLockGuard guard(nodesLock);
    const SceneNode* node = FindNodeUnlocked(nodeID);
    if (!node) return {0, 0, -1};
    const Matrix4 world = GetWorldMatrix(node);
    return {-world[8], -world[9], -world[10]};
}

void Scene::FitCamera(std::uint32_t cameraID, bool farPlaneOnly, std::uint32_t nodeID)
{
    // Held throughout, so that the camera and its parents stay in the tree while it is placed.
    ReadLockGuard guard(nodesLock);
    Camera* camera = AsCamera(FindNodeUnlocked(cameraID));
    if (!camera) return;
    const BoundingBox box = GetBoundingBox(nodeID);
    if (box.IsEmpty()) return;
    const Vector3 center = (box.min + box.max) * 0.5f;
    const float diagonal = Length(box.max - box.min);
    // Bounds of geometry with NaN or huge coordinates would put NaNs into the camera.
    if (!IsFinite(center) || !std::isfinite(diagonal)) return;

    const Matrix4 world = GetWorldMatrix(camera);
    Vector3 eye{world[12], world[13], world[14]};
    if (!IsFinite(eye * (1 / Length(eye)))) eye = {};   // zero, or not a number
    const float eyeToCenter = Length(eye - center);

    if (!farPlaneOnly) {
        // The new position is found in world space and brought into the parent's frame. The full
        // inverse, not the rigid one: a camera under a scaled group would otherwise land elsewhere.
        const SceneNode* parent = FindNodeUnlocked(camera->parentID.load());
        Matrix4 parentInverse = GetWorldMatrix(parent);
        const bool placeable = parentInverse.Invert();
        Vector3 direction{-world[8], -world[9], -world[10]};   // the view direction
        direction = direction * (1 / Length(direction));
        if (!IsFinite(direction)) direction = {0, 0, -1};
        // A parent that flattens space has no inverse, and no position in it shows the bounds.
        if (placeable) SetTranslation(cameraID, parentInverse.TransformPoint(center - direction * diagonal));
        WriteLockGuard cameraGuard(*camera);
        camera->centerDistance = eyeToCenter;
    }
    const float farPlane = diagonal + eyeToCenter;
    // A small model brings the far plane nearer than a near plane made for larger ones: the near plane
    // then moves in front of it, or the camera would keep a frustum that ends before it begins.
    float nearPlane = 0;   // kept
    {
        ReadLockGuard cameraGuard(*camera);
        if (!(camera->nearPlane < farPlane) && farPlane > 0) nearPlane = farPlane * NEAR_SHARE_OF_FIT_FAR_PLANE;
    }
    SetCameraParameters(cameraID, 0, 0, nearPlane, farPlane, 0, -1);
}

void Scene::ResetView(std::uint32_t cameraID)
{
    ReadLockGuard guard(nodesLock);
    Camera* camera = AsCamera(FindNodeUnlocked(cameraID));
    if (!camera) return;
    Matrix4 start;
    start[14] = 30;
    ApplyNodeMatrix(cameraID, camera, start);
    {
        WriteLockGuard cameraGuard(*camera);
        camera->centerDistance = 30;
    }
    FitCamera(cameraID, false, NODE_ID_NONE);
}

void Scene::SetGenericProjection(std::uint32_t cameraID, float nearPlane, float farPlane, const Vector3& offset,
                                 std::int32_t eye, float eyeSeparation, const Vector3& pa, const Vector3& pb,
                                 const Vector3& pc, const Vector3& eyeAxis, const Vector3& stereoAxis)
{
    ReadLockGuard guard(nodesLock);
    Camera* camera = AsCamera(FindNodeUnlocked(cameraID));
    if (!camera) return;
    {
        WriteLockGuard cameraGuard(*camera);
        camera->nearPlane = nearPlane;
        camera->farPlane = farPlane;
        camera->offset = offset;
        camera->eye = static_cast<Camera::EYE>(eye);
        camera->eyeSeparation = eyeSeparation;
        camera->pa = pa;
        camera->pb = pb;
        camera->pc = pc;
        camera->eyeAxis = eyeAxis;
        camera->stereoAxis = stereoAxis;
        camera->perspective = Camera::PERSPECTIVE_GENERIC;
        if (listener) listener->CameraChanged(sceneID, cameraID);
    }
    // After the camera's lock is released: the carpets lock comes before any node's own lock.
    UpdateCarpetPlanes(cameraID, nearPlane, farPlane);
}

void Scene::SetEyeSeparation(std::uint32_t cameraID, float eyeSeparation)
{
    ReadLockGuard guard(nodesLock);
    Camera* camera = AsCamera(FindNodeUnlocked(cameraID));
    if (!camera) return;
    WriteLockGuard cameraGuard(*camera);
    camera->eyeSeparation = eyeSeparation;
    if (listener) listener->CameraChanged(sceneID, cameraID);
}

Vector3 Scene::GetCameraCenter(std::uint32_t nodeID) const
{
    ReadLockGuard guard(nodesLock);
    const SceneNode* node = FindNodeUnlocked(nodeID);
    if (!node) return {0, 0, -1};
    const Matrix4 world = GetWorldMatrix(node);
    float distance = 0;
    if (node->type == SceneNode::CAMERA) {
        auto& camera = const_cast<Camera&>(static_cast<const Camera&>(*node));
        ReadLockGuard cameraGuard(camera);
        distance = camera.centerDistance;
    }
    return Vector3{world[12], world[13], world[14]} - Vector3{world[8], world[9], world[10]} * distance;
}

Vector3 Scene::GetUpVector(std::uint32_t nodeID) const
{
    ReadLockGuard guard(nodesLock);
    const SceneNode* node = FindNodeUnlocked(nodeID);
    if (!node) return {0, 1, 0};
    const Matrix4 world = GetWorldMatrix(node);
    return {world[4], world[5], world[6]};
}

void Scene::SetCameraCenterDistance(std::uint32_t cameraID, float distance)
{
    ReadLockGuard guard(nodesLock);
    Camera* camera = AsCamera(FindNodeUnlocked(cameraID));
    if (!camera) return;
    WriteLockGuard cameraGuard(*camera);
    if (camera->centerDistance == distance) return;
    camera->centerDistance = distance;
    if (listener) listener->CameraChanged(sceneID, cameraID);
}

void Scene::SetCameraPerspective(std::uint32_t cameraID, std::int32_t perspective, std::int32_t eye)
{
    ReadLockGuard guard(nodesLock);
    Camera* camera = AsCamera(FindNodeUnlocked(cameraID));
    if (!camera) return;
    WriteLockGuard cameraGuard(*camera);
    if (camera->perspective == perspective && camera->eye == eye) return;
    camera->perspective = perspective;
    camera->eye = static_cast<Camera::EYE>(eye);
    if (listener) listener->CameraChanged(sceneID, cameraID);
}

}  // namespace KELO

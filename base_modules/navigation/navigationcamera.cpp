// The camera operations of the navigation module: orbit, turn, pan, dolly, roll, the steps of the
// continuous walk, fly and study motions, picking, pivot placement, going to a point, standard views
// and levelling.
//
// Each operation works out how the camera's world matrix W changes, W' = W x delta, and applies that
// as one change of its local matrix, local' = local x (P x delta x P^-1) with P the parent's world
// matrix (Scene::Transform). So every operation moves the camera the same in the world whatever the
// parent's transform, and a renderer never sees the half-done state between a turn and the putting back
// of the position. For a camera directly under the root P is the identity and the change is delta
// itself.
#include "navigation/navigation.h"

#include "base/text/floattostring.h"
#include "base/loghelper.h"
#include "base/math/ray.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "scene/nodes/camera.h"
#include "scene/nodes/geometrynode.h"
#include "scene/scene.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace KELO {

namespace {

const Vector3 WORLD_UP{0, 1, 0};

Vector3 Normalized(const Vector3& v)
{
    const float length = Length(v);
    return length > 0 && std::isfinite(length) ? v * (1 / length) : v;
}

Matrix4 Translation(const Vector3& v)
{
    Matrix4 m;
    m[12] = v.x;
    m[13] = v.y;
    m[14] = v.z;
    return m;
}

// The rotation about an axis through a point.
Matrix4 RotationAbout(const Vector3& point, const Matrix4& rotation) { return Translation(-point) * rotation * Translation(point); }

Vector3 Row(const Matrix4& m, int row) { return {m[4 * row], m[4 * row + 1], m[4 * row + 2]}; }

Vector3 PositionOf(const Matrix4& m) { return Row(m, 3); }

}  // namespace

// ---- shared steps ---------------------------------------------------------------------------------------

float Navigation::CameraCenterDistance() const
{
    if (!camera || camera->type != SceneNode::CAMERA) return 0;   // a node that is no camera turns in place
    auto& node = static_cast<Camera&>(*camera);
    ReadLockGuard guard(node);
    return node.centerDistance;
}

float Navigation::GetCameraFOV() const
{
    if (!camera || camera->type != SceneNode::CAMERA) return 45;
    auto& node = static_cast<Camera&>(*camera);
    ReadLockGuard guard(node);
    return node.fov;
}

void Navigation::ApplyWorldDelta(const Matrix4& delta)
{
    if (!scene) return;
    const std::uint32_t node = nodeID;
    const CountedPtr<SceneNode> current = scene->GetNode(node);
    const Matrix4 parent = scene->GetNodeWorldMatrix(current ? current->parentID.load() : NODE_ID_NONE);
    if (parent.IsIdentity()) {
        scene->Transform(node, delta);
        return;
    }
    Matrix4 parentInverse = parent;
    // A parent that flattens space leaves no local change that would give the world one.
    if (!parentInverse.Invert()) return;
    scene->Transform(node, parent * delta * parentInverse);
}

void Navigation::MoveWorldTranslation(const Vector3& target)
{
    const Vector3 position = PositionOf(scene->GetNodeWorldMatrix(nodeID));
    ApplyWorldDelta(Translation(target - position));
}

template <class Operation> void Navigation::AtRotSpeed(float speed, Operation&& operation)
{
    const float saved = rotSpeed;
    rotSpeed = speed;
    operation();
    rotSpeed = saved;
}

// ---- turning -------------------------------------------------------------------------------------------

void Navigation::Orbit(NavigationPoint delta, bool keepVertical, bool aboutPivot)
{
    if (!scene || !camera) return;
    const float yaw = -float(delta.x) * rotSpeed;
    const float pitch = float(delta.y) * rotSpeed;
    if (yaw == 0 && pitch == 0) return;
    const Vector3 up = Normalized(scene->GetUpVector(nodeID));
    const Vector3 view = scene->GetViewDirection(nodeID);
    const Vector3 center = aboutPivot ? pivot : scene->GetCameraCenter(nodeID);
    Matrix4 rotation;
    if (yaw != 0) rotation = rotation * Matrix4::Rotation(keepVertical ? WORLD_UP : up, yaw);
    // The pitch axis comes from the camera as it was before the yaw.
    if (pitch != 0) rotation = rotation * Matrix4::Rotation(Normalized(Cross(up, view)), pitch);
    // Without the pivot the camera turns about its orbit centre, so it stays at its centre distance from
    // a centre that does not move.
    ApplyWorldDelta(RotationAbout(center, rotation));
}

namespace {
// Yaw about an axis, then pitch about the camera's horizontal axis as the yaw left it, both about the
// position.
Matrix4 TurnInPlace(const Vector3& position, const Vector3& up, const Vector3& view, const Vector3& yawAxis,
                    float yaw, float pitch)
{
    Matrix4 rotation;
    if (yaw != 0) rotation = Matrix4::Rotation(yawAxis, yaw);
    if (pitch != 0) {
        const Vector3 turnedView = rotation.TransformVector(view);
        rotation = rotation * Matrix4::Rotation(Normalized(Cross(up, turnedView)), pitch);
    }
    return RotationAbout(position, rotation);
}
}  // namespace

void Navigation::TurnHead(NavigationPoint delta, bool keepVertical)
{
    if (!scene || !camera) return;
    const float yaw = -float(delta.x) * rotSpeed;
    const float pitch = float(delta.y) * rotSpeed;
    if (yaw == 0 && pitch == 0) return;
    const Matrix4 world = scene->GetNodeWorldMatrix(nodeID);
    const Vector3 up = Normalized(Row(world, 1));
    const Vector3 view = -Row(world, 2);
    ApplyWorldDelta(TurnInPlace(PositionOf(world), up, view, keepVertical ? WORLD_UP : up, yaw, pitch));
}

void Navigation::Yaw(std::int32_t dx, float factor)
{
    if (!scene || !camera) return;
    const float angle = -float(dx) * rotSpeed * factor;
    if (angle == 0) return;
    const Vector3 position = PositionOf(scene->GetNodeWorldMatrix(nodeID));
    ApplyWorldDelta(RotationAbout(position, Matrix4::Rotation(WORLD_UP, angle)));
}

void Navigation::WalkTurnStep(NavigationPoint delta, float factor)
{
    if (!scene || !camera) return;
    const float yaw = -float(delta.x) * rotSpeed * factor;
    const float pitch = float(delta.y) * rotSpeed * factor;
    if (yaw == 0 && pitch == 0) return;
    const Matrix4 world = scene->GetNodeWorldMatrix(nodeID);
    const Vector3 up = Normalized(Row(world, 1));
    ApplyWorldDelta(TurnInPlace(PositionOf(world), up, -Row(world, 2), WORLD_UP, yaw, pitch));
}

void Navigation::Roll(std::int32_t steps, float angle, bool aboutPivot)
{
    if (!scene || !camera) return;
    const float roll = -float(steps) * angle;
    if (roll == 0) return;
    const Matrix4 world = scene->GetNodeWorldMatrix(nodeID);
    const Vector3 axis = Normalized(-Row(world, 2));
    ApplyWorldDelta(RotationAbout(aboutPivot ? pivot : PositionOf(world), Matrix4::Rotation(axis, roll)));
}

void Navigation::Align()
{
    if (!scene) return;
    const Matrix4 world = scene->GetNodeWorldMatrix(nodeID);
    const Vector3 up = Normalized(Row(world, 1));
    const Vector3 view = Normalized(-Row(world, 2));
    float angle = std::acos(std::clamp(up.y, -1.0f, 1.0f));
    if (view.y > 0) angle = -angle;
    // The camera turns about its horizontal axis until its up vector is the vertical.
    if (angle == 0 || !std::isfinite(angle)) return;
    ApplyWorldDelta(RotationAbout(PositionOf(world), Matrix4::Rotation(Cross(up, view), -angle)));
}

// ---- moving --------------------------------------------------------------------------------------------

void Navigation::Pan(NavigationPoint delta, float scale)
{
    if (!scene || !camera) return;
    const Matrix4 world = scene->GetNodeWorldMatrix(nodeID);
    const Vector3 up = Normalized(Row(world, 1));
    const Vector3 left = Normalized(Cross(up, Normalized(-Row(world, 2))));
    const Vector3 motion = (left * float(delta.x) + up * float(delta.y)) * scale;
    if (motion == Vector3{}) return;
    ApplyWorldDelta(Translation(motion));
}

void Navigation::PanStep(NavigationPoint delta, float factor) { Pan({-delta.x, -delta.y}, panSpeed * factor); }

void Navigation::Dolly(std::int32_t steps, float distance)
{
    if (!scene || !camera) return;
    const float forward = -float(steps) * distance;
    if (forward == 0) return;
    const Vector3 view = Normalized(scene->GetViewDirection(nodeID));
    // The camera comes closer to its orbit centre, which stays where it is.
    scene->SetCameraCenterDistance(nodeID, CameraCenterDistance() - forward);
    ApplyWorldDelta(Translation(view * forward));
}

void Navigation::WalkStep(const Vector3& direction, float factor, float rayHeight, float eyeHeight)
{
    if (!scene || !camera) return;
    Vector3 motion = direction * (cruiseSpeed * factor);
    const float length = Length(motion);
    if (!(length > 0) || !std::isfinite(length)) return;   // no motion, no direction to look for walls in
    const Vector3 unit = motion * (1 / length);
    const Vector3 position = PositionOf(scene->GetNodeWorldMatrix(nodeID));

    // Stop just short of whatever lies ahead at head height.
    Ray ahead;
    ahead.origin = {position.x, position.y + rayHeight, position.z};
    ahead.direction = unit;
    RayHit wall;
    if (scene->RayIntersect(ahead, wall) && wall.distance < length) motion = unit * (wall.distance - 0.001f);

    // Then follow the ground below the new place: the eye stays eyeHeight above it.
    Ray down;
    down.origin = position + motion + Vector3{0, rayHeight, 0};
    down.direction = {0, -1, 0};
    RayHit ground;
    if (!scene->RayIntersect(down, ground)) {
        ApplyWorldDelta(Translation(motion));
        return;
    }
    if (!scene->GetNode(ground.nodeID)) return;   // the ground went away meanwhile
    MoveWorldTranslation(ground.point + Vector3{0, eyeHeight, 0});
}

namespace {
struct WalkAxes {
    Vector3 forward;   // horizontal, ahead
    Vector3 side;      // horizontal, to the right
};
WalkAxes WalkAxesOf(const Scene& scene, std::uint32_t nodeID)
{
    const Vector3 up = Normalized(scene.GetUpVector(nodeID));
    const Vector3 view = Normalized(scene.GetViewDirection(nodeID));
    const Vector3 left = Cross(up, view);
    return {{-left.z, 0, left.x}, {-view.z, 0, view.x}};
}
}  // namespace

void Navigation::WalkPlanStep(NavigationPoint delta, float factor, float rayHeight, float eyeHeight)
{
    if (!scene || !camera) return;
    Yaw(delta.x, factor);
    const WalkAxes axes = WalkAxesOf(*scene, nodeID);
    WalkStep(axes.forward * float(delta.y), factor, rayHeight, eyeHeight);
}

void Navigation::WalkPanStep(NavigationPoint delta, float factor, float rayHeight, float eyeHeight)
{
    if (!scene || !camera) return;
    const WalkAxes axes = WalkAxesOf(*scene, nodeID);
    WalkStep(axes.side * float(delta.x) + axes.forward * float(delta.y), factor, rayHeight, eyeHeight);
}

void Navigation::FlyPlanStep(NavigationPoint delta, float factor)
{
    Yaw(delta.x, factor);
    Dolly(delta.y, factor * cruiseSpeed);
}

void Navigation::FlyTurnStep(NavigationPoint delta, float factor)
{
    AtRotSpeed(rotSpeed * factor, [&] { TurnHead(delta, false); });
}

void Navigation::FlyRollStep(NavigationPoint delta, float factor)
{
    AtRotSpeed(rotSpeed * factor, [&] { TurnHead({0, delta.y}, false); });
    Roll(-delta.x, rotSpeed * factor, false);
}

void Navigation::StudyPlanStep(NavigationPoint delta, float factor)
{
    AtRotSpeed(rotSpeed * factor, [&] { Orbit({delta.x, 0}, false, false); });
    Dolly(delta.y, factor * cruiseSpeed);
}

void Navigation::StudyTurnStep(NavigationPoint delta, float factor)
{
    AtRotSpeed(rotSpeed * factor, [&] { Orbit(delta, false, false); });
}

void Navigation::StudyRollStep(NavigationPoint delta, float factor)
{
    AtRotSpeed(rotSpeed * factor, [&] { Orbit({0, delta.y}, false, false); });
    Roll(-delta.x, rotSpeed * factor, false);
}

// ---- the mouse position ------------------------------------------------------------------------------

bool Navigation::CastPixelRay(const MouseInput& mouse, RayHit& hit, Vector3* direction)
{
    int windowWidth = 0, windowHeight = 0;
    if (!host->GetWindowSize(GetWindowID(), windowWidth, windowHeight) && camera &&
        camera->type == SceneNode::CAMERA) {
        // The camera's viewport follows the client size of the window that draws it.
        auto& node = static_cast<Camera&>(*camera);
        ReadLockGuard guard(node);
        windowWidth = node.lastWidth;
        windowHeight = node.lastHeight;
    }
    if (windowWidth <= 0 || windowHeight <= 0) return false;   // no window, or one without area
    const float w = float(windowWidth);
    const float h = float(windowHeight);
    const Matrix4 projection = scene->GetCameraProjection(nodeID, w / h, false);
    if (projection[0] == 0 || projection[5] == 0 || !std::isfinite(projection[0]) || !std::isfinite(projection[5]))
        return false;
    const float nx = (2 * float(mouse.x) / w - 1) / projection[0];
    const float ny = (1 - 2 * float(mouse.y) / h) / projection[5];
    const Matrix4 world = scene->GetNodeWorldMatrix(nodeID);
    const Vector3 through = Normalized(Row(world, 0) * nx + Row(world, 1) * ny - Row(world, 2));
    if (!(Length(through) > 0) || !std::isfinite(Length(through))) return false;
    if (direction) *direction = through;
    Ray ray;
    ray.origin = PositionOf(world);
    ray.direction = through;
    return scene->RayIntersect(ray, hit);
}

void Navigation::PickNode(const MouseInput& mouse)
{
    if (!scene || !camera) return;
    RayHit hit;
    if (!CastPixelRay(mouse, hit)) {
        pickedNodeID = NODE_ID_NONE;
        return;
    }
    const CountedPtr<SceneNode> node = scene->GetNode(hit.nodeID);
    if (!node) return;
    pickedNodeID = hit.nodeID;
    if (events) events->PostToSecondQueue(NewEvent<Event::SCENE_NODE_PICKED>(sceneID.load(), hit));

    wxString nodeName;
    {
        ReadLockGuard guard(*node);
        nodeName = node->name;
    }
    const float point[3] = {hit.point.x, hit.point.y, hit.point.z};
    wxString details;
    if (node->type == SceneNode::GEOMETRY) {
        const auto& geometryNode = static_cast<const GeometryNode&>(*node);
        details = wxString::Format("', ID %lu, from scene %i, GID %lu, MID %lu, pixel (%i, %i), point ",
                                   static_cast<unsigned long>(hit.nodeID), int(sceneID.load()),
                                   static_cast<unsigned long>(geometryNode.geometryID.load()),
                                   static_cast<unsigned long>(geometryNode.materialID.load()), mouse.x, mouse.y);
    } else {
        details = wxString::Format("', ID %lu, from scene %i, pixel (%i, %i), point ", static_cast<unsigned long>(hit.nodeID),
                                   int(sceneID.load()), mouse.x, mouse.y);
    }
    LogHelper("Picked node '" + nodeName + details + FloatsToString(point, 3, ", "), LOG_MESSAGE_LEVEL);
}

void Navigation::SetPivotAtPixel(const MouseInput& mouse)
{
    if (!scene || !camera) return;
    RayHit hit;
    if (CastPixelRay(mouse, hit) && scene->GetNode(hit.nodeID)) pivot = hit.point;
}

void Navigation::GoToPixel(const MouseInput& mouse, bool keepDistance)
{
    if (!scene || !camera) return;
    RayHit hit;
    if (!CastPixelRay(mouse, hit) || !scene->GetNode(hit.nodeID)) return;
    // The orbit centre moves onto the point ...
    const Vector3 shift = hit.point - scene->GetCameraCenter(nodeID);
    ApplyWorldDelta(Translation(shift));
    if (keepDistance) return;
    // ... and the camera backs off by what that move brought it forward, so it only slides across the
    // view and the centre distance grows instead.
    const Vector3 view = Normalized(scene->GetViewDirection(nodeID));
    Dolly(1, Dot(view, shift));
}

void Navigation::TurnToPixel(const MouseInput& mouse)
{
    if (!scene || !camera) return;
    RayHit hit;
    Vector3 through;
    if (!CastPixelRay(mouse, hit, &through) || !scene->GetNode(hit.nodeID)) return;
    const Matrix4 world = scene->GetNodeWorldMatrix(nodeID);
    const Vector3 view = Normalized(-Row(world, 2));
    ApplyWorldDelta(RotationAbout(PositionOf(world), Matrix4::RotationBetween(through, view)));
}

// ---- pivot, views, world matrices ---------------------------------------------------------------------

void Navigation::ResetPivot()
{
    if (!scene) return;
    const BoundingBox box = scene->GetBoundingBox(NODE_ID_NONE);
    pivot = box.IsEmpty() ? Vector3{} : (box.min + box.max) * 0.5f;
}

void Navigation::SetStandardView(int kind)
{
    if (!scene) return;
    Matrix4 orientation;
    auto aboutY = [&](float a) {
        orientation[0] = std::cos(a);
        orientation[2] = -std::sin(a);
        orientation[8] = std::sin(a);
        orientation[10] = std::cos(a);
    };
    const float pi = 3.14159265358979f;
    switch (kind) {
    case 1: aboutY(pi / 2); break;
    case 2: {
        const float a = -pi / 2;
        orientation[5] = std::cos(a);
        orientation[6] = std::sin(a);
        orientation[9] = -std::sin(a);
        orientation[10] = std::cos(a);
        break;
    }
    case 3: aboutY(pi); break;
    default: break;
    }
    // The orientation is the world's; under a turned parent the local matrix makes up for the parent.
    // The position does not matter: the fit that follows places the camera.
    const CountedPtr<SceneNode> node = scene->GetNode(nodeID);
    Matrix4 parentInverse = scene->GetNodeWorldMatrix(node ? node->parentID.load() : NODE_ID_NONE);
    Matrix4 local = orientation;
    if (!parentInverse.IsIdentity() && parentInverse.Invert()) local = orientation * parentInverse;
    scene->SetLocalMatrix(nodeID, local);
    scene->FitCamera(nodeID, false, NODE_ID_NONE);
}

bool Navigation::GetWorldMatrix(std::uint32_t id, Matrix4& out) const
{
    if (!scene || !scene->GetNode(id)) return false;
    out = scene->GetNodeWorldMatrix(id);
    return true;
}

}  // namespace KELO

/*
 * Turns keys and mouse events of the navigated window into orbit, pan, dolly, picking and
 * full-screen requests for two styles. A 'V' release only arms the pivot pick; the next mouse
 * event with the left button down carries it out and disarms it. Drags then use the displacement
 * since the previous event, with pan and dolly scaled by the pivot's depth. Shift and control are
 * tracked from key events and kept in the module, where the mouse handlers read them.
 */
#include "navigation/vd2kelostyles.h"

#include "base/loghelper.h"
#include "base/math/ray.h"
#include "kernel/events/event.h"
#include "scene/scene.h"

#include <algorithm>
#include <cmath>

namespace KELO {

namespace {

// The share of the way to the surface straight ahead that one wheel step may cover at most.
constexpr float WHEEL_SURFACE_SHARE = 0.5f;

// Styles run on the module's thread, so the window change is handed to the main thread as an
// event.
void PostFullscreenOff(Navigation& nav)
{
    nav.PostToMainThread(Event::CreateWindowFullscreenSet(nav.GetWindowID(), 0, -1, -1, -1, -1, 0));
}

void PostFullscreenToggle(Navigation& nav)
{
    nav.PostToMainThread(NewEvent<Event::WINDOW_FULLSCREEN_TOGGLE>(nav.GetWindowID()));
}

}  // namespace

float PivotDepthFactor(const Navigation& navigation)
{
    const CountedPtr<Scene> scene = navigation.GetNavigatedScene();
    if (!scene) return 0;
    Vector3 view = scene->GetViewDirection(navigation.GetNodeID());
    const float length = Length(view);
    // A zero view vector stays as it is, which avoids a division by zero and makes the factor 0.
    if (length > 0) view = view * (1 / length);
    Matrix4 world;
    navigation.GetWorldMatrix(navigation.GetNodeID(), world);
    const Vector3 eye{world[12], world[13], world[14]};
    // With the eye at (0, 0, 10), the view along (0, 0, -1) and the pivot at the origin, the depth
    // is 10 and the factor 0.1. The absolute value gives a pivot behind the camera the same speed
    // as one in front.
    const float factor = std::fabs(Dot(view, navigation.pivot - eye)) * 0.01f;
    return std::isfinite(factor) ? factor : 0;
}

void WheelDolly(Navigation& navigation, std::int32_t rotation, float factor)
{
    const float forward = float(rotation) * factor;
    const CountedPtr<Scene> scene = navigation.GetNavigatedScene();
    Matrix4 world;
    // Only forward steps are limited; moving back, or having no scene or matrix, goes straight to
    // the plain dolly below.
    if (forward > 0 && scene && navigation.GetWorldMatrix(navigation.GetNodeID(), world)) {
        // Towards the model: never through the surface the camera looks at, however far the pivot lies
        // behind it.
        Ray ahead;
        ahead.origin = {world[12], world[13], world[14]};
        const Vector3 view = scene->GetViewDirection(navigation.GetNodeID());
        const float length = Length(view);
        ahead.direction = length > 0 ? view * (1 / length) : Vector3{0, 0, -1};
        RayHit surface;
        // For rotation 120 and factor 0.1, forward is 12. A surface at distance 10 allows 5, so
        // the step is cut; one at 30 allows 15, so the full step is made. A view length that is
        // not finite skips the ray test.
        if (std::isfinite(length) && scene->RayIntersect(ahead, surface) && surface.distance >= 0 &&
            forward > surface.distance * WHEEL_SURFACE_SHARE) {
            // The sign matches the plain call below, where a positive rotation is also passed on
            // negated; here the whole distance sits in the factor.
            navigation.Dolly(-1, surface.distance * WHEEL_SURFACE_SHARE);
            return;
        }
    }
    navigation.Dolly(-rotation, factor);
}

// ---- Virtual Design 2 ---------------------------------------------------------------------------------

Navigation::NavigationStyleVD2Specific::NavigationStyleVD2Specific(std::uint16_t instance, const wxString& moduleName,
                                                                   Navigation* navigation)
    : NavigationStyleInterface("Virtual Design 2", instance, moduleName, navigation)
{
}

void Navigation::NavigationStyleVD2Specific::OnKey(const KeyInput& key)
{
    if (!IsOwnWindow(key)) return;
    Navigation& nav = *navigation;
    if (key.kind == KeyInput::KEY_UP) {
        if (key.unicodeKey == 'V') {
            LogHelper("Pick the new pivot", LOG_MESSAGE_LEVEL);
            pivotArmed = true;
        }
        if (key.keyCode == KEY_ESCAPE) PostFullscreenOff(nav);
        else if (key.keyCode == KEY_SPACE) PostFullscreenToggle(nav);
        else if (key.keyCode == KEY_CONTROL) nav.controlDown = false;
    } else if (key.kind == KeyInput::KEY_DOWN && key.keyCode == KEY_CONTROL) {
        nav.controlDown = true;
    }
}

void Navigation::NavigationStyleVD2Specific::OnMouse(const MouseInput& mouse)
{
    Navigation& nav = *navigation;
    if (mouse.kind == MouseInput::LEFT_DCLICK && !nav.controlDown) nav.PickNode(mouse);
    if (pivotArmed && mouse.leftDown) {
        // The pivot is set before the camera moves, because the pixel refers to the view the user
        // clicked in.
        nav.SetPivotAtPixel(mouse);
        nav.GoToPixel(mouse, false);
        pivotArmed = false;
    }
    TakeMotionDelta(mouse);
    const NavigationPoint delta = nav.motionDelta;
    if (IsDrag(mouse) && !nav.controlDown) {
        const float depth = PivotDepthFactor(nav);
        // With several buttons down, middle wins over right and right over left, so one event
        // makes one kind of movement.
        if (mouse.middleDown) nav.Dolly(delta.y, depth * nav.zoomSpeed);
        else if (mouse.rightDown) nav.Pan(delta, depth * nav.panSpeed);
        else if (mouse.leftDown) nav.Orbit(delta, false, true);
    }
    // Kept on every event, even without a button or with control down, so that a drag starts from
    // the latest position and does not jump.
    KeepMousePosition(mouse);
}

// ---- KELO ----------------------------------------------------------------------------------------------

Navigation::NavigationStyleKELOSpecific::NavigationStyleKELOSpecific(std::uint16_t instance, const wxString& moduleName,
                                                                     Navigation* navigation)
    : NavigationStyleInterface("KELO", instance, moduleName, navigation)
{
}

void Navigation::NavigationStyleKELOSpecific::OnKey(const KeyInput& key)
{
    if (!IsOwnWindow(key)) return;
    Navigation& nav = *navigation;
    if (key.kind == KeyInput::KEY_UP) {
        if (key.unicodeKey == 'V') {
            LogHelper("Pick the new pivot", LOG_MESSAGE_LEVEL);
            pivotArmed = true;
        } else if (key.unicodeKey == 'F') {
            FitAll();
        }
        // Tested apart from the letters above, since this chain reads keyCode and that one
        // unicodeKey.
        if (key.keyCode == KEY_ESCAPE) PostFullscreenOff(nav);
        else if (key.keyCode == KEY_SPACE) PostFullscreenToggle(nav);
        else if (key.keyCode == KEY_SHIFT) nav.shiftDown = false;
        else if (key.keyCode == KEY_CONTROL) nav.controlDown = false;
    } else if (key.kind == KeyInput::KEY_DOWN) {
        if (key.keyCode == KEY_CONTROL) nav.controlDown = true;
        else if (key.keyCode == KEY_SHIFT) nav.shiftDown = true;
    }
}

void Navigation::NavigationStyleKELOSpecific::OnMouse(const MouseInput& mouse)
{
    Navigation& nav = *navigation;
    if (!nav.controlDown) {
        if (mouse.kind == MouseInput::LEFT_DCLICK) {
            nav.PickNode(mouse);
        } else if (mouse.kind == MouseInput::RIGHT_DCLICK) {
            nav.SetPivotAtPixel(mouse);
        } else if (mouse.kind == MouseInput::MIDDLE_DCLICK) {
            // Both variants take the new pivot first; shift then chooses turning to the pixel over
            // going to it.
            nav.SetPivotAtPixel(mouse);
            if (nav.shiftDown) nav.TurnToPixel(mouse);
            else nav.GoToPixel(mouse, false);
        }
    }
    if (pivotArmed && mouse.leftDown) {
        nav.SetPivotAtPixel(mouse);
        nav.GoToPixel(mouse, false);
        pivotArmed = false;
    }
    TakeMotionDelta(mouse);
    const NavigationPoint delta = nav.motionDelta;
    const bool drag = IsDrag(mouse);
    // Computed after any pivot pick above, so this event already uses the new pivot's depth, and
    // outside the drag test because the wheel needs it too.
    const float depth = PivotDepthFactor(nav);
    // The order decides: a middle or right drag comes before the left button's cases. Presses and
    // releases update leftHeld even with control down, and the left drag orbits only while it is
    // set. The wheel works with control down but not with the middle button held.
    if (drag && mouse.middleDown && !nav.controlDown) nav.Dolly(delta.y, depth * nav.zoomSpeed);
    else if (drag && mouse.rightDown && !nav.controlDown) nav.Pan(delta, depth * nav.panSpeed);
    else if (mouse.kind == MouseInput::LEFT_DOWN) leftHeld = true;
    else if (mouse.kind == MouseInput::LEFT_UP) leftHeld = false;
    else if (drag && mouse.leftDown && leftHeld && !nav.controlDown) nav.Orbit(delta, false, true);
    else if (mouse.wheelRotation != 0 && !mouse.middleDown) WheelDolly(nav, mouse.wheelRotation, depth * nav.zoomSpeed);
    KeepMousePosition(mouse);
}

}  // namespace KELO

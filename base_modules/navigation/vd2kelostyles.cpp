#include "navigation/vd2kelostyles.h"

#include "base/loghelper.h"
#include "kernel/events/event.h"
#include "scene/scene.h"

#include <algorithm>
#include <cmath>

namespace KELO {

namespace {

constexpr float MIN_DEPTH_FACTOR = 0.01f;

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
    if (!scene) return MIN_DEPTH_FACTOR;
    Vector3 view = scene->GetViewDirection(navigation.GetNodeID());
    const float length = Length(view);
    if (length > 0) view = view * (1 / length);
    Matrix4 world;
    navigation.GetWorldMatrix(navigation.GetNodeID(), world);
    const Vector3 eye{world[12], world[13], world[14]};
    const float factor = std::fabs(Dot(view, navigation.pivot - eye)) * 0.01f;
    return std::isfinite(factor) ? std::max(factor, MIN_DEPTH_FACTOR) : MIN_DEPTH_FACTOR;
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
        nav.SetPivotAtPixel(mouse);
        nav.GoToPixel(mouse, false);
        pivotArmed = false;
    }
    TakeMotionDelta(mouse);
    const NavigationPoint delta = nav.motionDelta;
    if (IsDrag(mouse) && !nav.controlDown) {
        const float depth = PivotDepthFactor(nav);
        if (mouse.middleDown) nav.Dolly(delta.y, depth * nav.zoomSpeed);
        else if (mouse.rightDown) nav.Pan(delta, depth * nav.panSpeed);
        else if (mouse.leftDown) nav.Orbit(delta, false, true);
    }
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
    const float depth = PivotDepthFactor(nav);
    if (drag && mouse.middleDown && !nav.controlDown) nav.Dolly(delta.y, depth * nav.zoomSpeed);
    else if (drag && mouse.rightDown && !nav.controlDown) nav.Pan(delta, depth * nav.panSpeed);
    else if (mouse.kind == MouseInput::LEFT_DOWN) leftHeld = true;
    else if (mouse.kind == MouseInput::LEFT_UP) leftHeld = false;
    else if (drag && mouse.leftDown && leftHeld && !nav.controlDown) nav.Orbit(delta, false, true);
    else if (mouse.wheelRotation != 0 && !mouse.middleDown) nav.Dolly(-mouse.wheelRotation, depth * nav.zoomSpeed);
    KeepMousePosition(mouse);
}

}  // namespace KELO

// The parameters of the navigation module: their registration (again after every style change), their
// changes, the two-way sync between them and the navigated camera, and the styles' action buttons.
#include "navigation/navigation.h"

#include "base/text/floattostring.h"
#include "base/loghelper.h"
#include "base/text/textparser.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/params/guiparaminfo.h"
#include "kernel/params/parameterregistry.h"
#include "kernel/params/paramparse.h"
#include "scene/nodes/camera.h"
#include "scene/scene.h"

#include <algorithm>

namespace KELO {

namespace {

// How many of its own "cameraCenterDistance" texts the module remembers while they travel.
constexpr std::size_t MAX_CENTER_DISTANCE_ECHOES = 32;

// A float text as the parameter readers take it; false when it holds no number.
bool ReadFloatText(const wxString& text, float& value)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    TextParser parser(utf8.data());
    float read = 0;
    if (!parser.ReadFloat(read, " \t\n\r")) return false;
    value = read;
    return true;
}

wxString BoolText(bool value) { return value ? "1" : "0"; }

// The camera values the page starts from, read under the camera's lock.
struct CameraValues {
    float centerDistance = 0, fov = 0, nearPlane = 0, farPlane = 0, eyeSeparation = 0;
    std::int32_t upFix = 0;
};

bool ReadCamera(const CountedPtr<Scene>& scene, std::uint32_t nodeID, CameraValues& out)
{
    if (!scene) return false;
    const CountedPtr<SceneNode> node = scene->GetNode(nodeID);
    if (!node || node->type != SceneNode::CAMERA) return false;
    auto& camera = static_cast<Camera&>(*node);
    ReadLockGuard guard(camera);
    out.centerDistance = camera.centerDistance;
    out.fov = camera.fov;
    out.nearPlane = camera.nearPlane;
    out.farPlane = camera.farPlane;
    out.eyeSeparation = camera.eyeSeparation;
    out.upFix = camera.upFix;
    return true;
}

}  // namespace

ParameterID Navigation::OwnID(const wxString& parameterName, const wxString& description) const
{
    return ParameterID(name, parameterName, std::uint16_t(moduleID.Instance()), description);
}

wxString Navigation::Register(const ParameterID& id, const wxString& defaultValue, std::uint32_t control,
                              const wxArrayString* items)
{
    // Only the first registration stores the parameter. Storing it again posts a change of it even
    // with the same text, and that change comes back after whatever else is on its way: a page rebuilt
    // for one style while the change to another is in flight would switch back and forth for ever, and
    // a button would count it as a press. A rebuilt page shows what the registry holds.
    wxString value = defaultValue;
    if (parameters) value = registered.insert(id.ToString()).second ? parameters->Set(id, defaultValue, wxString())
                                                                     : parameters->Get(id);
    GUIParamInfo info(id, control);
    if (items) info.items = *items;
    PostGuiFront(NewEvent<Event::GUI_PARAM_REGISTER>(info, value));
    return value;
}

void Navigation::RegisterParameters(bool firstTime)
{
    if (!firstTime) {
        // The bases registered these two at construction.
        Register(sceneParamID, wxString::Format("%u", unsigned(sceneID.load())), CONTROL_SCENE_ID);
        const wxString window =
            Register(windowParamID, wxString::Format("%u", unsigned(GetWindowID())), CONTROL_TEXT);
        std::uint32_t parsed = 0;
        windowID = ReadIDText(window, 0xFFFF, parsed) ? std::uint16_t(parsed) : std::uint16_t(0);
    }

    const wxString styleText =
        Register(OwnID("navigationStyle", "Style of navigation."), currentStyle->GetDisplayName(), CONTROL_COMBOBOX, &styleNames);
    if (NavigationStyleInterface* style = FindStyle(styleText); style && style != currentStyle) {
        currentStyle = style;
        // Later registrations rebuild the page for the new style, which registers everything itself. At
        // construction nothing is on the page yet, so the registration simply goes on with that style.
        if (!firstTime) {
            ReregisterParameters();
            return;
        }
    } else if (!style && firstTime) {
        SelectStyle(styleText);   // refused: logged, and the parameter shows the style in force again
    }
    // (A rebuilt page that finds no style named: that change is on its way and is refused when it comes.)

    CameraValues values;
    const bool hasCamera = ReadCamera(scene, nodeID, values);
    auto cameraText = [&](float value) { return hasCamera ? FloatToString(value) : wxString("0.0"); };
    const wxString centerDistanceText =
        Register(OwnID("cameraCenterDistance", "cameraCenterDistance"), cameraText(values.centerDistance), CONTROL_TEXT);
    const wxString fovText = Register(OwnID("FOV", "Field of view."), cameraText(values.fov), CONTROL_TEXT);
    const wxString nearText = Register(OwnID("nearPlane", "Near clipping plane."), cameraText(values.nearPlane), CONTROL_TEXT);
    const wxString farText = Register(OwnID("farPlane", "Far clipping plane."), cameraText(values.farPlane), CONTROL_TEXT);
    const wxString eyeText = Register(OwnID("eyeSeparation", "Eye separation for active stereo rendering."),
                                      cameraText(values.eyeSeparation), CONTROL_TEXT);

    // A value set beforehand (a "predef" from the command line or a script) is the value in force.
    auto registerFloat = [&](const char* parameterName, const char* help, float& field) {
        const ParameterID id = OwnID(parameterName, help);
        ParseFloatParam(Register(id, FloatToString(field), CONTROL_TEXT), id, field);
    };
    registerFloat("rotspeed", "Speed of rotation.", rotSpeed);
    registerFloat("zoomspeed", "Speed of zoom.", zoomSpeed);
    registerFloat("cruisespeed", "cruisespeed", cruiseSpeed);
    registerFloat("panspeed", "Speed of pannign.", panSpeed);
    upFix = ParseBoolParam(Register(OwnID("upFix", "Camera node used to view."), BoolText(upFix != 0), CONTROL_CHECKBOX)) ? 1 : 0;
    activeStereo = ParseBoolParam(
        Register(OwnID("activeStereo", "Turn on/off active stereo rendering."), BoolText(activeStereo), CONTROL_CHECKBOX));
    lockAspectRatio = ParseBoolParam(Register(OwnID("lockAspectRatio", "Lock aspect ration for width and height."),
                                              BoolText(lockAspectRatio), CONTROL_CHECKBOX));
    registerFloat("width", "Projection plane width.", width);
    registerFloat("height", "Projection plane height.", height);
    const float offsetValues[3] = {offset.x, offset.y, offset.z};
    ReadOffset(Register(OwnID("offset", "Projection plane offset."), FloatsToString(offsetValues, 3, ","), CONTROL_TEXT));
    // A lock that is on from the start keeps the ratio the values start with.
    if (lockAspectRatio && height != 0) aspectRatio = width / height;

    if (!firstTime || !hasCamera) return;
    // The values in force (presets win over the camera's own) go to the camera. A text that is no
    // number leaves the camera's value alone.
    float centerDistance = values.centerDistance;
    if (ReadFloatText(centerDistanceText, centerDistance) && centerDistance != values.centerDistance)
        scene->SetCameraCenterDistance(nodeID, centerDistance);
    float newFov = 0, newNear = 0, newFar = 0;   // 0: keep
    ReadFloatText(fovText, newFov);
    ReadFloatText(nearText, newNear);
    ReadFloatText(farText, newFar);
    if (newFov != values.fov || newNear != values.nearPlane || newFar != values.farPlane)
        scene->SetCameraParameters(nodeID, 0, 0, newNear, newFar, newFov, -1);
    float newEyeSeparation = values.eyeSeparation;
    if (ReadFloatText(eyeText, newEyeSeparation) && newEyeSeparation != values.eyeSeparation)
        scene->SetEyeSeparation(nodeID, newEyeSeparation);
}

void Navigation::ReregisterParameters()
{
    PostGuiFront(NewEvent<Event::GUI_PARAMS_REMOVE>(ParameterID(name, "*", std::uint16_t(moduleID.Instance()))));
    RegisterParameters(false);
    currentStyle->RegisterActions();
}

void Navigation::RegisterActions(const NavigationActionList& actions)
{
    for (const NavigationAction& action : actions) Register(action.id, wxString(), CONTROL_BUTTON);
}

void Navigation::RegisterActionButton(const ParameterID& id)
{
    // As Register: a button read as a number would see its count go back to "0" and take that for a press.
    if (registered.insert(id.ToString()).second) {
        PostGuiFront(NewEvent<Event::PARAM_REGISTER>(id, wxString("0")));
        PostGuiFront(NewEvent<Event::GUI_PARAM_REGISTER>(GUIParamInfo(id, CONTROL_BUTTON), wxString("0")));
    } else {
        const wxString value = parameters ? parameters->Get(id) : wxString("0");
        PostGuiFront(NewEvent<Event::GUI_PARAM_REGISTER>(GUIParamInfo(id, CONTROL_BUTTON), value));
    }
}

void Navigation::RegisterValueParameter(const ParameterID& id, wxString& text) { text = Register(id, text, CONTROL_TEXT); }

void Navigation::PostParamSet(const wxString& parameterName, const wxString& value)
{
    PostToMainThread(NewParamSetEvent(OwnID(parameterName), value));
}

bool Navigation::SelectStyle(const wxString& text)
{
    NavigationStyleInterface* style = FindStyle(text);
    if (!style) {
        LogHelper("<Navigation>No navigation style is named '" + text + "', the style stays '" +
                      currentStyle->GetDisplayName() + "'",
                  LOG_WARNING);
        PostParamSet("navigationStyle", currentStyle->GetDisplayName());
        return false;
    }
    if (style != currentStyle) {
        currentStyle = style;
        ReregisterParameters();
    }
    return true;
}

void Navigation::ReadOffset(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    TextParser parser(utf8.data());
    float* fields[3] = {&offset.x, &offset.y, &offset.z};
    for (float* field : fields) {
        parser.SkipChars(",");
        float value = 0;
        if (parser.ReadFloat(value, " \t\n\r,")) *field = value;
        else LogHelper("<Navigation> Offset is not defined properly.", LOG_WARNING);
    }
}

void Navigation::OnParamChanged(const Event& event)
{
    const auto& change = PayloadOf<Event::PARAM_CHANGED>(event);
    if (change.id == nodeParamID) {
        RefreshCamera();
        CopyCameraToParameters();
        return;
    }
    const bool own = change.id.pool == name && change.id.inst == GetInstanceText();
    auto is = [&](const char* parameterName) { return own && change.id.name == parameterName; };

    if (is("navigationStyle")) SelectStyle(change.value);
    currentStyle->OnParameterChanged(event);

    const float oldWidth = width;
    const float oldHeight = height;
    struct FloatParameter {
        const char* name;
        float* field;
    };
    const FloatParameter floats[] = {{"rotspeed", &rotSpeed}, {"zoomspeed", &zoomSpeed},   {"cruisespeed", &cruiseSpeed},
                                     {"panspeed", &panSpeed}, {"FOV", &fov},               {"eyeSeparation", &eyeSeparation},
                                     {"width", &width},       {"height", &height},         {"nearPlane", &nearPlane},
                                     {"farPlane", &farPlane}};
    for (const FloatParameter& parameter : floats)
        if (is(parameter.name)) ParseFloatParam(change.value, change.id, *parameter.field);
    if (is("upFix")) ParseIntParam(change.value, change.id, upFix);
    if (is("lockAspectRatio")) lockAspectRatio = ParseBoolParam(change.value);

    currentStyle->OnStyleParameterChanged(event);

    if (change.id == sceneParamID && sceneID != lastSceneID) {
        lastSceneID = sceneID;
        RefreshCamera();
        firstRunDone = false;
    }

    currentStyle->ApplyActions();

    // The ratio lock. Only a real change moves the other side: the value the lock set itself comes back
    // as a change too, and must not start a round of its own.
    if (lockAspectRatio) {
        if (is("lockAspectRatio")) {
            if (height != 0) aspectRatio = width / height;
        } else if (is("width") && width != oldWidth && aspectRatio != 0) {
            const wxString text = FloatToString(width / aspectRatio);
            float adjusted = height;
            if (ReadFloatText(text, adjusted) && adjusted != height) {
                height = adjusted;   // as the text reads back, so the change it causes is no change
                PostParamSet("height", text);
            }
        } else if (is("height") && height != oldHeight) {
            const wxString text = FloatToString(aspectRatio * height);
            float adjusted = width;
            if (ReadFloatText(text, adjusted) && adjusted != width) {
                width = adjusted;
                PostParamSet("width", text);
            }
        }
    }

    if (is("offset")) ReadOffset(change.value);
    if (is("activeStereo")) ApplyActiveStereo(change.value);

    if ((is("FOV") || is("nearPlane") || is("farPlane") || is("upFix") || is("activeStereo") || is("width") ||
         is("height") || is("offset")) &&
        sceneID != 0xFFFF && nodeID != NODE_ID_NONE)
        PushToSecondQueueFront(
            Event::CreateSceneCameraParametersSet(sceneID, nodeID, 0, 0, nearPlane, farPlane, fov, upFix));

    if (is("eyeSeparation") && scene) scene->SetEyeSeparation(nodeID, eyeSeparation);
    if (is("cameraCenterDistance")) ApplyCenterDistanceChange(change.value);
}

void Navigation::ApplyActiveStereo(const wxString& value)
{
    const bool on = ParseBoolParam(value);
    if (on == activeStereo) return;
    activeStereo = on;
    if (!on && scene && camera) scene->SetCameraPerspective(nodeID, Camera::PERSPECTIVE_CENTERED, Camera::EYE_CENTER);
    PostToMainThread(Event::CreateRenderServerSet(GetWindowID(), nodeID));
    PostToMainThread(Event::CreateSceneRender(sceneID, nodeID, GetWindowID(), on ? 1 : 0));
}

void Navigation::ApplyCenterDistanceChange(const wxString& value)
{
    // The module's own copy of the camera's distance coming back: the camera may have moved on since
    // (a dolly per wheel step), and setting the older value again would undo that.
    const auto echo = std::find(centerDistanceEchoes.begin(), centerDistanceEchoes.end(), value);
    if (echo != centerDistanceEchoes.end()) {
        centerDistanceEchoes.erase(centerDistanceEchoes.begin(), echo + 1);
        return;
    }
    float distance = 0;
    if (!ParseFloatParam(value, OwnID("cameraCenterDistance"), distance)) return;   // the camera keeps its own
    if (!scene) return;
    const CountedPtr<SceneNode> node = scene->GetNode(nodeID);
    if (node && node->type == SceneNode::CAMERA) scene->SetCameraCenterDistance(nodeID, distance);
}

void Navigation::CopyCameraToParameters()
{
    CameraValues values;
    if (!ReadCamera(scene, nodeID, values)) return;
    // The module's own values follow only when these changes come back.
    if (values.fov != fov) PostParamSet("FOV", FloatToString(values.fov));
    if (values.nearPlane != nearPlane) PostParamSet("nearPlane", FloatToString(values.nearPlane));
    if (values.farPlane != farPlane) PostParamSet("farPlane", FloatToString(values.farPlane));
    if (values.upFix != upFix) PostParamSet("upFix", wxString::Format("%i", int(values.upFix)));
    const wxString distance = FloatToString(values.centerDistance);
    if (parameters && parameters->Get(OwnID("cameraCenterDistance")) == distance) return;   // nothing would change
    centerDistanceEchoes.push_back(distance);
    if (centerDistanceEchoes.size() > MAX_CENTER_DISTANCE_ECHOES) centerDistanceEchoes.pop_front();
    PostParamSet("cameraCenterDistance", distance);
}

}  // namespace KELO

// The ray tracer module's own parameters: registration with their first values, and what a change does.
#include "raytracer/raytracer.h"
#include "raytracer/openvrwrapper.h"
#include "raytracer/vrherowrapper.h"

#include "base/loghelper.h"
#include "base/text/textparser.h"
#include "kernel/events/eventhandler.h"
#include "kernel/params/guiparaminfo.h"
#include "kernel/params/parameterregistry.h"
#include "raytracer/core/mirror/sceneshadow.h"
#include "raytracer/core/render/pathrenderer.h"

#include <thread>

namespace KELO {

namespace {

// One row per parameter: what its identifier, its GUI control and its first value are made from.
// The row's place in the table is its link to the Param enumeration.
struct ParamSpec {
    const char* name;
    std::uint32_t control;
    // The range goes to the GUI record only. Neither ApplyInitial nor ApplyChange limits a value
    // to it, so a value set in another way can lie outside.
    double min, max, step;
    const char* defaultValue;   // null: computed (the render threads)
    const char* help;
    int items;                  // 0 none, 1 camera types, 2 sampling strategies, 3 stereo modes
};

// The rows must stand in the order of the Param enumeration, since RegisterParameters takes row p
// for Param(p). A row inserted at the wrong place would give every later name the behaviour of its
// neighbour. The name is also the key by which OnParamChanged recognises a change, so its
// spelling, spaces and capitals included, is part of the interface.
const ParamSpec PARAM_SPECS[RayTracer::PARAM_COUNT] = {
    {"maxLights", CONTROL_SLIDER, 0, 50, 1, "3", "Maximum number of lights to use", 0},
    {"maxRecursionDepth", CONTROL_SLIDER, 0, 50, 1, "4", "Maximum depth of recursion for secondary rays", 0},
    {"trianglesPerLeaf", CONTROL_TEXT, 0, 100, 1, "1", "Maximum trianglesper leaf", 0},
    {"shadows", CONTROL_NUMBER_INPUT, 0, 1.0, double(0.09f), "1", "Set shadow intensity, 0 = shadows off", 0},
    {"rayOffset", CONTROL_TEXT, 0, 100, 1, "0.005", "Ray offset.", 0},
    {"headlight", CONTROL_COLOUR_PICKER, 0, 100, 1, "1,1,1,1", "Headlight color", 0},
    {"cameraType", CONTROL_COMBOBOX, 0, 100, 1, "Pinhole Camera", "Camera Type.", 1},
    {"radialDistortion", CONTROL_CHECKBOX, 0, 100, 1, "0", "Switch using radial distortion on/off", 0},
    {"horizontalFOV", CONTROL_SLIDER, 1, 360, 1, "120", "horizontal FieldOfView", 0},
    {"verticalFOV", CONTROL_SLIDER, 1, 180, 1, "180", "vertical FieldOfView", 0},
    {"optimization", CONTROL_TEXT, 0, 100, 1, "1,1,1,0", "Ratio, max iterations, threshold, random threshold.", 0},
    {"drawTimeouts", CONTROL_TEXT, 0, 100, 1, "30,100",
     "First number is waiting interval (in miliseconds) after start of rendering of frame,\nhigher value decrease FPS "
     "but at least something is rendered.\nSecond value is time interval (in miliseconds) in which antialiasing is "
     "drawn.",
     0},
    {"fullPolarization", CONTROL_CHECKBOX, 0, 100, 1, "1", "Use both terms of light polarization in Fresnel", 0},
    {"samplesPerPixel", CONTROL_SLIDER, -64, 1024, 1, "256", "Samples per pixel", 0},
    {"samplingStrategy", CONTROL_COMBOBOX, 0, 100, 1, "Uniform 8x8", "Sampling Strategy", 2},
    {"viewConeAngles", CONTROL_TEXT, 0, 100, 1, "80,40,10", "View cone angle thresholds (towards the cone axis)", 0},
    {"filterRadius", CONTROL_SLIDER, -4, 100, 1, "3", "Maximal filter radius for direct and indirect illumination", 0},
    {"syncRendering", CONTROL_CHECKBOX, 0, 100, 1, "0", "Synchronized rendering", 0},
    {"usePathTracing", CONTROL_CHECKBOX, 0, 100, 1, "0", "Use path tracing for computing indirect illumination", 0},
    {"useTemporalPathTracing", CONTROL_CHECKBOX, 0, 100, 1, "0", "Use spatio-temporal filtering when path tracing", 0},
    {"showAlbedo", CONTROL_CHECKBOX, 0, 100, 1, "1", "showAlbedo", 0},
    {"useReproject", CONTROL_CHECKBOX, 0, 100, 1, "0", "useReproject", 0},
    {"Temporal smoothness", CONTROL_SLIDER, 0, 200, 1, "100", "Temporal filter: spatial smoothing coefficient", 0},
    {"Filter strength", CONTROL_SLIDER, 0, 100, 1, "100", "Temporal filter: amount of bilateral blending", 0},
    {"Steepness mask", CONTROL_SLIDER, 0, 100, 1, "20",
     "Temporal filter: disabling depth weights (bilateral filter) for steep angles", 0},
    {"renderThreads", CONTROL_SLIDER, 0, 0, 1, nullptr, "Number of active rendering threads", 0},
    {"remoteTiles", CONTROL_SLIDER, 0, 300, 1, "0",
     "Max. number of simultaneously remotely requested tiles per active rendering thread", 0},
    {"whitePoint", CONTROL_SLIDER, 1, 2000, 1, "100",
     "Reinhard's tone mapping parameter. Smallest luminance mapped to white color.", 0},
    {"keyValue", CONTROL_SLIDER, 1, 2000, 1, "50", "Reinhard's tone mapping parameter. Scaling parameter ('key value').", 0},
    {"rrStartDepth", CONTROL_SLIDER, 0, 20, 1, "2", "The depth from which the Russian roulette is applied.", 0},
    {"Stereo", CONTROL_COMBOBOX, 0, 100, 1, "Mono", "Method of stereo rendering", 3},
    {"trackingEnable", CONTROL_CHECKBOX, 0, 100, 1, "1", "Enable tracking from HMD", 0},
    {"createGeometries", CONTROL_CHECKBOX, 0, 100, 1, "1", "Create geometries for devices tracked by HMD", 0},
    {"trackingBodyID", CONTROL_TEXT, 0, 100, 1, "0", "ID of first HMD tracking device", 0},
    {"sceneUnits", CONTROL_TEXT, 0, 100, 1, "1000.0", "Ratio to meters, so for mm it must be 1000", 0},
    {"openVrSubsampling", CONTROL_CHECKBOX, 0, 100, 1, "0",
     "Enable/disable lower resolution render target in combination with OpenVR", 0},
};

// The size is a template parameter because the lists of camera types, sampling strategies and
// stereo modes are arrays of their own lengths.
template <std::size_t N>
wxArrayString Items(const std::array<const char*, N>& items)
{
    wxArrayString out;
    for (const char* item : items) out.Add(item);
    return out;
}

// An integer as the registration applies it: 0 when it does not read.
std::int32_t IntOrZero(const wxString& text)
{
    // The parser works on the buffer's characters, so the buffer is a named local that lives as
    // long as the parser. The same holds in the readers below.
    const wxScopedCharBuffer utf8 = text.utf8_str();
    TextParser parser(utf8.data());
    parser.SkipSpace();
    std::int32_t value = 0;
    return parser.ReadInt(value) ? value : 0;
}

// Writes to out only when a number was read. Callers rely on this and pass a module field
// directly: after an unreadable text the field keeps its old value.
bool ReadFloatText(const wxString& text, float& out)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    TextParser parser(utf8.data());
    parser.SkipSpace();
    float value = 0;
    if (!parser.ReadFloat(value)) return false;
    out = value;
    return true;
}

// Up to four floats; the count read.
std::size_t ReadVector(const wxString& text, float (&out)[4])
{
    // Components that the text doesn't supply are not filled in here, so both callers zero the
    // array before the call.
    const wxScopedCharBuffer utf8 = text.utf8_str();
    TextParser parser(utf8.data());
    return parser.ReadFloats(std::span<float>(out, 4), 4);
}

}  // namespace

// Goes through the table once: each parameter gets its identifier, is entered in the registry, is
// announced to the GUI and is then applied. The renderer must exist before the call, because
// ApplyInitial and the last line use it unchecked. The registry and the event handler may be
// absent.
void RayTracer::RegisterParameters()
{
    const auto instance = std::uint16_t(moduleID.Instance());
    const unsigned cpus = std::thread::hardware_concurrency();
    // One processor is left free for the rest of the program. The standard lets
    // hardware_concurrency return 0 when the count is unknown, and the test turns both 0 and 1
    // into one thread. With 8 processors the default is 7.
    const std::int32_t threads = cpus > 1 ? std::int32_t(cpus - 1) : 1;
    const wxString threadsText = wxString::Format("%d", threads);
    for (int p = 0; p < PARAM_COUNT; ++p) {
        const ParamSpec& spec = PARAM_SPECS[p];
        // The instance number keeps the parameters of several ray tracer modules apart. The
        // identifier must be stored before ApplyInitial runs, which names it in its warning about
        // bad optimization values.
        ids[p] = ParameterID(name, spec.name, instance, spec.help);
        const wxString defaultValue = spec.defaultValue ? wxString(spec.defaultValue) : threadsText;
        // What the registry returns is used from here on, for the GUI and for ApplyInitial alike,
        // so both start from the same value. Without a registry the default takes its place.
        const wxString value = parameters ? parameters->Set(ids[p], defaultValue, wxString()) : defaultValue;
        GUIParamInfo info(ids[p], spec.control);
        info.min = spec.min;
        // The table's maximum for the render threads is a mere placeholder. The slider ends one
        // above the default: with 8 processors the default is 7 and the end is 8.
        info.max = p == RENDER_THREADS ? double(threads + 1) : spec.max;
        info.step = spec.step;
        if (spec.items == 1) info.items = Items(RT_CAMERA_TYPES);
        if (spec.items == 2) info.items = Items(RT_SAMPLING_STRATEGIES);
        if (spec.items == 3) info.items = Items(RT_STEREO_MODES);
        if (p == HEADLIGHT) info.colourFlags = 1;
        if (events) events->PostToMainThread(NewGUIParamRegisterEvent(info, value), true);
        ApplyInitial(Param(p), value);
    }
    // ApplyInitial calls most setters directly, but the optimization values go through Defer. They
    // are applied here so that the renderer has them before its first frame.
    renderer->ApplyDeferred();   // no frame runs yet
}

// Queues a change of the renderer's settings instead of making it while the workers may be reading
// them. The function runs later, so it must hold copies of what it needs and no references to
// locals. Without a renderer the change is dropped.
void RayTracer::Defer(std::function<void(AbstractRenderer&)> change)
{
    if (renderer) renderer->Defer(std::move(change));
}

// Applies a first value straight to the renderer or to the module's fields, which is possible only
// because no frame runs yet. It is more lenient than ApplyChange: an integer that can't be read
// becomes 0 without a message, where a later change would log an error and keep the old value.
void RayTracer::ApplyInitial(Param p, const wxString& text)
{
    float f = 0;
    switch (p) {
    case MAX_LIGHTS: renderer->SetMaxLights(IntOrZero(text)); break;
    case MAX_RECURSION_DEPTH: renderer->SetMaxRecursionDepth(IntOrZero(text)); break;
    case TRIANGLES_PER_LEAF:
        renderer->SetTrianglesPerLeaf(IntOrZero(text));
        // Read back from the renderer rather than taken from the text, because ApplyChange
        // compares later values with this field to decide whether the hierarchies must be rebuilt.
        trianglesPerLeaf = renderer->GetTrianglesPerLeaf();
        break;
    case SHADOWS:
        if (ReadFloatText(text, f)) renderer->SetShadows(f);
        break;
    case RAY_OFFSET:
        if (ReadFloatText(text, f)) renderer->SetRayOffset(f);
        break;
    case HEADLIGHT: {
        // The zeros stand for components the text lacks: here a text with three numbers is
        // accepted and leaves the fourth at 0, while ApplyChange demands all four.
        float v[4] = {0, 0, 0, 0};
        ReadVector(text, v);
        renderer->SetHeadlight(v[0], v[1], v[2], v[3]);
        break;
    }
    case CAMERA_TYPE: {
        // No match keeps the pinhole: the renderer must always have a camera of some kind.
        const int index = FindChoiceIndex(RT_CAMERA_TYPES, text);
        if (index >= 0) cameraType = index;
        break;
    }
    case RADIAL_DISTORTION: radialDistortion = ParseBoolParam(text); break;
    case HORIZONTAL_FOV: horizontalFOV = IntOrZero(text); break;
    case VERTICAL_FOV: verticalFOV = IntOrZero(text); break;
    case OPTIMIZATION: {
        const OptimizationValues values = ParseOptimization(text);
        // Invalid values leave the module's current ones in force, and the warning prints those,
        // so the log shows what is really used.
        if (values.Valid())
            ApplyOptimization(values, false);
        else
            LogHelper("<RayTracer>Invalid optimization values " + ids[p].ToString() + " " + text + ", using " +
                          wxString::Format("%d,%d,%d,%d", optimization.ratio, optimization.maxIterations,
                                           optimization.threshold, optimization.randomThreshold),
                      LOG_WARNING);
        break;
    }
    case DRAW_TIMEOUTS:
        ParseIntList(text, drawTimeouts, 2);
        // The second timeout also limits how long the module waits for events. A negative number
        // is raised to 0 before the cast, since -1 would otherwise become 4294967295. The default
        // "30,100" gives a limit of 100.
        LimitEventWait(std::uint32_t(std::max(0, drawTimeouts[1])));
        break;
    case FULL_POLARIZATION: renderer->SetFullPolarization(ParseBoolParam(text)); break;
    case SAMPLES_PER_PIXEL: renderer->SetSamplesPerPixel(IntOrZero(text)); break;
    case SAMPLING_STRATEGY: {
        // A name that is not in the list gives a negative index, which becomes 0, the first
        // strategy.
        const int index = std::max(0, FindChoiceIndex(RT_SAMPLING_STRATEGIES, text));
        renderer->SetSamplingStrategy(index);
        // Both fields start equal, so that switching the OpenVR subsampling off has a strategy to
        // return to.
        savedStrategy = strategy = index;
        break;
    }
    case VIEW_CONE_ANGLES: renderer->SetViewConeAngles(ParseViewConeAngles(text)); break;
    case FILTER_RADIUS: filterRadius = IntOrZero(text); break;
    case SYNC_RENDERING: renderer->SetSyncRendering(ParseBoolParam(text)); break;
    case USE_PATH_TRACING: renderer->SetPathTracing(ParseBoolParam(text)); break;
    case USE_TEMPORAL_PATH_TRACING:
        useTemporalPathTracing = ParseBoolParam(text);
        renderer->SetTemporalPathTracing(useTemporalPathTracing);
        displayChannels = 1;
        break;
    case SHOW_ALBEDO: showAlbedo = ParseBoolParam(text); break;
    case USE_REPROJECT: useReproject = ParseBoolParam(text); break;
    case TEMPORAL_SMOOTHNESS: ReadFloatText(text, temporalSmoothness); break;
    case FILTER_STRENGTH: ReadFloatText(text, filterStrength); break;
    case STEEPNESS_MASK: ReadFloatText(text, steepnessMask); break;
    case RENDER_THREADS: renderer->SetRenderThreads(IntOrZero(text)); break;
    case REMOTE_TILES: renderer->SetRemoteTiles(IntOrZero(text)); break;
    case WHITE_POINT: whitePoint = IntOrZero(text); break;
    case KEY_VALUE: keyValue = IntOrZero(text); break;
    case RR_START_DEPTH: renderer->SetRRStartDepth(IntOrZero(text)); break;
    case STEREO:
        stereoIndex = FindChoiceIndex(RT_STEREO_MODES, text);
        // A name that matches no mode gives a negative index, and the test keeps stereo off for
        // it.
        SetStereo(stereoIndex > 0);
        break;
    case TRACKING_ENABLE: trackingEnable = ParseBoolParam(text); break;
    // This value, the tracking body ID and the scene units are only stored here: UpdateHeadsets
    // hands them to a headset wrapper when it makes one.
    case CREATE_GEOMETRIES: createGeometries = ParseBoolParam(text); break;
    case TRACKING_BODY_ID: trackingBodyID = IntOrZero(text); break;
    case SCENE_UNITS: ReadFloatText(text, sceneUnits); break;
    case OPEN_VR_SUBSAMPLING: openVrSubsampling = ParseBoolParam(text); break;
    // The count is no parameter. It is listed, and there is no default label, so that a compiler
    // which checks switches over enumerations can report a parameter without a case.
    case PARAM_COUNT: break;
    }
}

// Keeps the values in the module, for BuildSceneView and the optimize event, and queues them for
// the renderer. With toBVH set, an existing scene BVH is optimized at once as well. Registration
// passes false, since a BVH built later is optimized with the stored values anyway.
void RayTracer::ApplyOptimization(const OptimizationValues& values, bool toBVH)
{
    optimization = values;
    Defer([values](AbstractRenderer& r) {
        r.SetOptimizationRatio(values.ratio);
        r.SetOptimizationMaxIterations(values.maxIterations);
        r.SetOptimizationThreshold(values.threshold);
        r.SetOptimizationRandomThreshold(values.randomThreshold);
    });
    if (toBVH && sceneBVH)
        sceneBVH->Optimize(values.ratio, values.maxIterations, values.threshold, values.randomThreshold);
}

// Reads the integer of a changed parameter. On failure it logs an error, returns false and leaves
// out alone, so the caller can skip the change and keep what was in force.
bool RayTracer::ReadChangedInt(Param p, const wxString& value, std::int32_t& out) const
{
    const wxScopedCharBuffer utf8 = value.utf8_str();
    TextParser parser(utf8.data());
    parser.SkipSpace();
    std::int32_t read = 0;
    if (!parser.ReadInt(read)) {
        LogHelper("<Param>Invalid parameter type (INT)" + ids[p].ToString(), LOG_ERROR);
        return false;
    }
    out = read;
    return true;
}

bool RayTracer::ReadChangedFloat(Param p, const wxString& value, float& out) const
{
    // ReadFloatText leaves out alone on failure, so ApplyChange can pass a field such as
    // sceneUnits itself.
    if (ReadFloatText(value, out)) return true;
    LogHelper("<Param>Invalid parameter type (FLOAT) " + ids[p].ToString() + " " + value, LOG_ERROR);
    return false;
}

// Tells a change of the scene parameter from one of the module's own. Pool, name and instance must
// all agree, so changes meant for another instance match nothing and are ignored.
void RayTracer::OnParamChanged(const ParameterID& id, const wxString& value)
{
    if (id.pool == sceneParamID.pool && id.name == sceneParamID.name && id.inst == sceneParamID.inst) {
        // The running frame never reads the mirror or the scene BVH (only a frame start does), and the
        // renderer is handed the new ones at the next start, an off-line image's included. Everything it
        // built from the old scene (bottom hierarchies, material records, the light list, the top
        // level) is built again from the new one.
        DropSceneView();
        if (scene) BuildSceneView();
        Defer([](AbstractRenderer& r) {
            r.DeleteAccelerators();
            r.InvalidateMaterials();
        });
        sceneUpdate = lightUpdate = redraw = true;
        return;
    }
    for (int p = 0; p < PARAM_COUNT; ++p)
        if (id.pool == ids[p].pool && id.name == ids[p].name && id.inst == ids[p].inst) {
            ApplyChange(Param(p), value);
            return;
        }
}

// Applies one later change. A frame may be running, so the renderer's settings go through Defer,
// while the module's own fields are set at once. The redraw flag asks for a new frame; cases that
// don't set it leave the picture as it is until something else does.
void RayTracer::ApplyChange(Param p, const wxString& value)
{
    std::int32_t i = 0;
    float f = 0;
    switch (p) {
    case MAX_LIGHTS:
        // The function holds its own copy of i, which is gone by the time the function runs. The
        // redraw is outside the test, so an unreadable value still starts a frame, with the old
        // setting.
        if (ReadChangedInt(p, value, i)) Defer([=](AbstractRenderer& r) { r.SetMaxLights(i); });
        redraw = true;
        break;
    case MAX_RECURSION_DEPTH:
        if (ReadChangedInt(p, value, i)) Defer([=](AbstractRenderer& r) { r.SetMaxRecursionDepth(i); });
        redraw = true;
        break;
    case RR_START_DEPTH:
        if (ReadChangedInt(p, value, i)) Defer([=](AbstractRenderer& r) { r.SetRRStartDepth(i); });
        redraw = true;
        break;
    case SHADOWS:
        if (ReadChangedFloat(p, value, f)) Defer([=](AbstractRenderer& r) { r.SetShadows(f); });
        redraw = true;
        break;
    case SYNC_RENDERING:
        // The text is copied into the function and parsed only when the function runs.
        Defer([=](AbstractRenderer& r) { r.SetSyncRendering(ParseBoolParam(value)); });
        redraw = true;
        break;
    case USE_PATH_TRACING:
        Defer([=](AbstractRenderer& r) { r.SetPathTracing(ParseBoolParam(value)); });
        redraw = true;
        break;
    case USE_TEMPORAL_PATH_TRACING:
        useTemporalPathTracing = ParseBoolParam(value);
        // The capture copies the field's value now. A plain [=] would capture the this pointer and
        // read the field when the function runs, after further changes perhaps. The captures of
        // strategy below follow the same rule.
        Defer([on = useTemporalPathTracing](AbstractRenderer& r) { r.SetTemporalPathTracing(on); });
        displayChannels = useTemporalPathTracing ? 3 : 1;
        redraw = true;
        break;
    case SHOW_ALBEDO: showAlbedo = ParseBoolParam(value); break;
    case USE_REPROJECT:
        useReproject = ParseBoolParam(value);
        redraw = true;
        break;
    case TEMPORAL_SMOOTHNESS: ReadChangedFloat(p, value, temporalSmoothness); break;
    case FILTER_STRENGTH: ReadChangedFloat(p, value, filterStrength); break;
    case STEEPNESS_MASK: ReadChangedFloat(p, value, steepnessMask); break;
    case RENDER_THREADS:
        if (ReadChangedInt(p, value, i)) Defer([=](AbstractRenderer& r) { r.SetRenderThreads(i); });
        redraw = true;
        break;
    case REMOTE_TILES:
        if (ReadChangedInt(p, value, i)) Defer([=](AbstractRenderer& r) { r.SetRemoteTiles(i); });
        redraw = true;
        break;
    case HEADLIGHT: {
        float v[4] = {0, 0, 0, 0};
        // All four components are required: "1,1,1" reads as 3, is logged as an error, and sets
        // the headlight to zeros instead of a half-read colour.
        if (ReadVector(value, v) != 4) {
            LogHelper("<Param>Invalid parameter type (VECTOR)" + ids[p].ToString(), LOG_ERROR);
            v[0] = v[1] = v[2] = v[3] = 0;
        }
        Defer([=](AbstractRenderer& r) { r.SetHeadlight(v[0], v[1], v[2], v[3]); });
        // The headlight counts as a light, so the next frame needs the light update too.
        lightUpdate = true;
        redraw = true;
        break;
    }
    case HORIZONTAL_FOV:
        if (ReadChangedInt(p, value, i)) horizontalFOV = i;
        redraw = true;
        break;
    case VERTICAL_FOV:
        if (ReadChangedInt(p, value, i)) verticalFOV = i;
        redraw = true;
        break;
    case RADIAL_DISTORTION:
        radialDistortion = ParseBoolParam(value);
        redraw = true;
        break;
    case CAMERA_TYPE: {
        const int index = FindChoiceIndex(RT_CAMERA_TYPES, value);
        if (index >= 0) cameraType = index;
        redraw = true;
        break;
    }
    case TRIANGLES_PER_LEAF:
        // An unchanged number is ignored, because a change throws away the renderer's hierarchies
        // and has them built again.
        if (ReadChangedInt(p, value, i) && i != trianglesPerLeaf) {
            trianglesPerLeaf = i;
            LogHelper("<RayTracer>Deleting accelerators", LOG_MESSAGE_LEVEL);
            Defer([=](AbstractRenderer& r) { r.SetTrianglesPerLeaf(i); });
            // Queued after the new leaf size, so that no hierarchy is deleted and rebuilt with the
            // old one.
            Defer([=](AbstractRenderer& r) { r.DeleteAccelerators(); });
            sceneUpdate = true;
            redraw = true;
        }
        break;
    case SAMPLES_PER_PIXEL:
        if (ReadChangedInt(p, value, i)) Defer([=](AbstractRenderer& r) { r.SetSamplesPerPixel(i); });
        redraw = true;
        break;
    case OPTIMIZATION: {
        const OptimizationValues values = ParseOptimization(value);
        // Invalid values are ignored and the old ones stay. Valid ones reach the existing scene
        // BVH at once, unlike at registration.
        if (values.Valid()) ApplyOptimization(values, true);
        break;
    }
    case DRAW_TIMEOUTS:
        ParseIntList(value, drawTimeouts, 2);
        LimitEventWait(std::uint32_t(std::max(0, drawTimeouts[1])));
        break;
    case RAY_OFFSET: {
        // An empty text keeps the current offset. Any other text that can't be read as a number
        // sets the offset to 0.
        if (value.empty()) break;
        float offset = 0;
        ReadFloatText(value, offset);
        Defer([=](AbstractRenderer& r) { r.SetRayOffset(offset); });
        redraw = true;
        break;
    }
    case FULL_POLARIZATION:
        Defer([=](AbstractRenderer& r) { r.SetFullPolarization(ParseBoolParam(value)); });
        redraw = true;
        break;
    case SAMPLING_STRATEGY:
        strategy = std::max(0, FindChoiceIndex(RT_SAMPLING_STRATEGIES, value));
        Defer([s = strategy](AbstractRenderer& r) { r.SetSamplingStrategy(s); });
        redraw = true;
        break;
    case VIEW_CONE_ANGLES:
        Defer([=](AbstractRenderer& r) { r.SetViewConeAngles(ParseViewConeAngles(value)); });
        redraw = true;
        break;
    case STEREO:
        // Only the mode is recorded here. The headset wrapper is made or dropped by
        // UpdateHeadsets, which looks at this index.
        stereoIndex = FindChoiceIndex(RT_STEREO_MODES, value);
        SetStereo(stereoIndex != 0);
        redraw = true;
        break;
    case TRACKING_ENABLE:
        trackingEnable = ParseBoolParam(value);
        // Both wrappers are told, whatever the current mode: switching modes does not always drop
        // the other one, so both can exist.
        if (openVR) openVR->SetTrackingEnable(trackingEnable);
        if (vrHero) vrHero->SetTrackingEnable(trackingEnable);
        break;
    case CREATE_GEOMETRIES:
        createGeometries = ParseBoolParam(value);
        if (openVR) openVR->SetCreateGeometries(createGeometries);
        if (vrHero) vrHero->SetCreateGeometries(createGeometries);
        break;
    case TRACKING_BODY_ID:
        if (ReadChangedInt(p, value, i)) trackingBodyID = i;
        // After an unreadable text this hands on the old ID again, which changes nothing.
        if (openVR) openVR->SetTrackingBodyID(trackingBodyID);
        if (vrHero) vrHero->SetTrackingBodyID(trackingBodyID);
        break;
    case SCENE_UNITS:
        ReadChangedFloat(p, value, sceneUnits);
        if (openVR) openVR->SetSceneUnits(sceneUnits);
        if (vrHero) vrHero->SetSceneUnits(sceneUnits);
        break;
    case OPEN_VR_SUBSAMPLING:
        openVrSubsampling = ParseBoolParam(value);
        // The render resolution changes along with the ratio below, so the size has to be set up
        // anew.
        resizeFlag = true;
        if (openVrSubsampling) {
            // The strategy in use is remembered before it is replaced. With "Uniform 8x8" chosen,
            // switching on saves its index, selects "Uniform 2x2" and sets the ratio to 4;
            // switching off brings back "Uniform 8x8" and the ratio 1.
            savedStrategy = strategy;
            strategy = std::max(0, FindChoiceIndex(RT_SAMPLING_STRATEGIES, "Uniform 2x2"));
            Defer([s = strategy](AbstractRenderer& r) { r.SetSamplingStrategy(s); });
            downscaleRatio = 4;
        } else {
            strategy = savedStrategy;
            Defer([s = strategy](AbstractRenderer& r) { r.SetSamplingStrategy(s); });
            downscaleRatio = 1;
        }
        redraw = true;
        break;
    // The display's own values: the display program takes them when it draws.
    case FILTER_RADIUS:
        // An unreadable number keeps the old radius, and no redraw is asked for, as the traced
        // image itself doesn't depend on this value. The next two cases work the same way.
        if (ReadChangedInt(p, value, i)) filterRadius = i;
        break;
    case WHITE_POINT:
        if (ReadChangedInt(p, value, i)) whitePoint = i;
        break;
    case KEY_VALUE:
        if (ReadChangedInt(p, value, i)) keyValue = i;
        break;
    case PARAM_COUNT: break;
    }
}

}  // namespace KELO

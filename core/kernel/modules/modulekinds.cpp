/*
 * Binds modules to a scene, a node, a camera or a window through registered parameters, and keeps
 * those bindings current from the events each module receives. Constructors run from the base
 * down: a level subscribes to its events, registers its parameter with a default and adopts the
 * value that comes back. Event handling follows the same order, so a derived class sees the scene
 * ID already updated when it registers its own parameter again. Render modules only note that a
 * resize is due and apply it later in resizeTarget. IO modules check an import request before
 * starting it and report one that never started as over.
 */
#include "kernel/modules/modulekinds.h"

#include "kernel/io/importjob.h"
#include "kernel/io/iomanager.h"
#include "kernel/io/runningimports.h"

#include "base/loghelper.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/io/filereplacer.h"
#include "kernel/currentscene.h"
#include "kernel/kernel.h"
#include "kernel/modules/rendermanager.h"
#include "kernel/params/guiparaminfo.h"
#include "kernel/params/paramparse.h"
#include "scene/nodes/camera.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

namespace KELO {

namespace {
// Each of these works with the kernel that made the module; a module made without one keeps its
// defaults and posts nothing.
EventHandler* Handler(const Module& module)
{
    Kernel* kernel = module.GetKernel();
    return kernel ? kernel->GetEventHandler() : nullptr;
}

// Every level of the class chain calls this in its own constructor, so a concrete module ends up
// registered for the types of all its bases as well.
void Listen(const Module& module, std::initializer_list<std::int32_t> types)
{
    if (EventHandler* handler = Handler(module))
        for (std::int32_t type : types) handler->RegisterListener(module.GetModuleID(), type);
}

// GUI registrations go to the front of the main queue: a module's controls come before older records.
void PostGuiFront(const Module& module, EventPtr event)
{
    if (EventHandler* handler = Handler(module)) handler->PostToMainThread(std::move(event), true);
}

// Returns the value that counts from now on, which may differ from the default passed in. Callers
// therefore parse the returned text instead of keeping their own ID.
wxString Register(const Module& module, const ParameterID& id, const wxString& defaultValue)
{
    Kernel* kernel = module.GetKernel();
    return kernel ? kernel->GetParameters().Set(id, defaultValue, wxString()) : defaultValue;
}

// An empty text counts as blank too, since the search then finds nothing either.
bool IsBlank(const wxString& text) { return text.find_first_not_of(" \t\r\n") == wxString::npos; }

wxString IDText(std::uint32_t id) { return id == 0xFFFFFFFEu ? wxString() : wxString::Format("%lu", static_cast<unsigned long>(id)); }

// Registers a parameter that names a camera-type node of the scene, with field's ID as the default
// (0xFFFFFFFE: an empty one), reads the ID back into field and hands the control to the GUI.
void RegisterNodeParam(const Module& module, const ParameterID& id, std::atomic<std::uint32_t>& field,
                       std::uint16_t sceneID)
{
    const wxString value = Register(module, id, IDText(field));
    std::uint32_t parsed = 0;
    // Text that cannot be read as a number sets the field to 0. This differs from ParseChangedID,
    // which leaves the old ID in place.
    field = ReadULongText(value, parsed) ? parsed : 0;
    GUIParamInfo info(id, CONTROL_NODE_ID);
    info.sceneID = sceneID;
    info.nodeTypeMask = 4;
    PostGuiFront(module, NewEvent<Event::GUI_PARAM_REGISTER>(info, value));
}
}  // namespace

// ---- SceneModule -----------------------------------------------------------------------------------

SceneModule::SceneModule(const ModuleID& id, const wxString& name, std::int32_t type, Kernel* kernel, const wxString& layout)
    : Module(id, name, type | MODULE_SCENE, kernel)
{
    // The type flags add up along the chain: a CameraModule passes its type with MODULE_CAMERA,
    // ManipulatorModule adds MODULE_MANIPULATOR and this constructor adds MODULE_SCENE.
    Listen(*this, {Event::SCENE_CREATED, Event::SCENE_REMOVED, Event::SCENE_NODE_PICKED, Event::RENDER_WINDOW_ACTIVATED});
    if (!layout.empty()) {
        const ParameterID layoutID(name, "layout", std::uint16_t(id.Instance()), "Parameters window's layout");
        const wxString value = Register(*this, layoutID, layout);
        PostGuiFront(*this, NewEvent<Event::GUI_LAYOUT_SET>(layoutID, value));
    }
    // SetSceneID has to come before RefreshScene, because registering may return an ID other than
    // 0xFFFF and the lookup uses whatever ID is stored by then.
    SetSceneID(0xFFFF);
    RefreshScene();
}

SceneModule::~SceneModule() = default;

// The given ID is only the default of the registration. What the module is bound to afterwards is
// the text that Register returned, or 0 when that text is not a readable ID. The scene pointer
// still belongs to the former ID until RefreshScene runs.
void SceneModule::SetSceneID(std::uint16_t id)
{
    sceneID = id;
    sceneParamID = ParameterID(name, "sceneID", std::uint16_t(moduleID.Instance()), "Scene ID");
    const wxString value = Register(*this, sceneParamID, wxString::Format("%lu", static_cast<unsigned long>(id)));
    std::uint32_t parsed = 0;
    sceneID = ReadIDText(value, 0xFFFF, parsed) ? std::uint16_t(parsed) : 0;
    PostGuiFront(*this, NewEvent<Event::GUI_PARAM_REGISTER>(GUIParamInfo(sceneParamID, CONTROL_SCENE_ID), value));
}

// Replaces the held scene by the one the manager has under the current ID. Without a kernel or a
// scene manager the pointer becomes empty, so users of scene must test it.
void SceneModule::RefreshScene()
{
    Kernel* kernel = GetKernel();
    SceneManager* manager = kernel ? kernel->GetSceneManager() : nullptr;
    scene = manager ? manager->GetScene(sceneID.load()) : CountedPtr<Scene>();
}

void SceneModule::FollowCurrentScene()
{
    // Any other ID means that a scene was already chosen through the parameter, and that choice is
    // kept.
    if (sceneID.load() != 0xFFFF) return;
    Kernel* kernel = GetKernel();
    const std::uint16_t current = kernel ? CurrentSceneID(*kernel) : 0xFFFF;
    // With no current scene the module stays at 0xFFFF and only this flag is set. The
    // SCENE_CREATED case of processEvent then adopts the next scene, unless a PARAM_CHANGED event
    // brings a real ID first.
    awaitingFirstScene = current == 0xFFFF;
    if (awaitingFirstScene) return;
    SetSceneID(current);
    RefreshScene();
}

// Returns true only when field was written, so callers can pass a copy of their ID and store it
// back on success alone. A blank text is refused without a log entry.
bool SceneModule::ParseChangedID(const wxString& text, const ParameterID& id, std::uint32_t& field, std::uint32_t mask)
{
    if (IsBlank(text)) return false;
    std::uint32_t value = 0;
    if (!ReadIDText(text, mask, value)) {
        // No digits, or a value the field cannot hold: the field keeps what it had.
        LogHelper("<Param>Invalid parameter type (ID)" + id.ToString(), LOG_ERROR);
        return false;
    }
    field = value;
    return true;
}

void SceneModule::processEvent(Event* event)
{
    Module::processEvent(event);
    switch (event->type) {
    case Event::PARAM_CHANGED: {
        const auto& change = PayloadOf<Event::PARAM_CHANGED>(*event);
        if (!(change.id == sceneParamID)) break;
        // The scene parameter also carries two switches as prefixed texts. The offsets 17 and 9
        // are the prefix lengths including the space: "AutoMode 1" leaves "1" and turns the mode
        // on, while any other remainder turns it off.
        if (change.value.StartsWith("AutoFromNodeMode ")) {
            autoFromNodeMode = change.value.Mid(17) == "1";
        } else if (change.value.StartsWith("AutoMode ")) {
            autoMode = change.value.Mid(9) == "1";
        } else {
            // A plain copy is needed because ParseChangedID takes a reference to a 32-bit integer,
            // while sceneID is a 16-bit atomic.
            std::uint32_t id = sceneID;
            if (ParseChangedID(change.value, sceneParamID, id, 0xFFFF)) sceneID = std::uint16_t(id);
            // A scene chosen (or its own registration coming back) ends the wait for the first one.
            awaitingFirstScene = awaitingFirstScene && sceneID.load() == 0xFFFF;
            RefreshScene();
        }
        break;
    }
    case Event::SCENE_CREATED:
    case Event::SCENE_REMOVED: {
        const std::uint16_t id = event->type == Event::SCENE_CREATED ? PayloadOf<Event::SCENE_CREATED>(*event).sceneID
                                                                     : PayloadOf<Event::SCENE_REMOVED>(*event).sceneID;
        if (event->type == Event::SCENE_CREATED && awaitingFirstScene && sceneID.load() == 0xFFFF) {
            awaitingFirstScene = false;
            SetSceneID(id);
        }
        // This test comes after the adoption above, so a first scene that was just bound is looked
        // up here as well. Events about other scenes leave the held pointer alone.
        if (id == sceneID) RefreshScene();
        break;
    }
    case Event::SCENE_NODE_PICKED: {
        const std::uint16_t id = PayloadOf<Event::SCENE_NODE_PICKED>(*event).sceneID;
        if (autoFromNodeMode && id != sceneID) {
            SetSceneID(id);
            RefreshScene();
        }
        break;
    }
    case Event::RENDER_WINDOW_ACTIVATED: {
        const std::uint16_t id = PayloadOf<Event::RENDER_WINDOW_ACTIVATED>(*event).sceneID;
        // An ID of 0xFFFF stands for no scene, so activating a window without one keeps the
        // present binding instead of clearing it.
        if (autoMode && id != 0xFFFF && id != sceneID) {
            SetSceneID(id);
            RefreshScene();
        }
        break;
    }
    default:
        break;
    }
}

// ---- ManipulatorModule -------------------------------------------------------------------------------

ManipulatorModule::ManipulatorModule(const ModuleID& id, const wxString& name, std::int32_t type, Kernel* kernel)
    : SceneModule(id, name, type | MODULE_MANIPULATOR, kernel)
{
    Listen(*this, {Event::INPUT_KEY, Event::INPUT_MOUSE});
    // The SceneModule constructor has already settled sceneID, which the node control is given
    // along with the node ID.
    RegisterNodeID();
}

void ManipulatorModule::RegisterNodeID()
{
    nodeParamID = ParameterID(name, "nodeID", std::uint16_t(moduleID.Instance()), "Manipulated node ID.");
    RegisterNodeParam(*this, nodeParamID, nodeID, sceneID);
}

void ManipulatorModule::processEvent(Event* event)
{
    // The base has to run first: on a change of the scene parameter it updates sceneID, and
    // RegisterNodeID below hands that ID to the control.
    SceneModule::processEvent(event);
    if (event->type != Event::PARAM_CHANGED) return;
    const auto& change = PayloadOf<Event::PARAM_CHANGED>(*event);
    if (change.id == sceneParamID) {
        RegisterNodeID();
    } else if (change.id == nodeParamID) {
        std::uint32_t id = nodeID;
        if (ParseChangedID(change.value, nodeParamID, id, 0xFFFFFFFFu)) nodeID = id;
    }
}

// ---- CameraModule --------------------------------------------------------------------------------------

CameraModule::CameraModule(const ModuleID& id, const wxString& name, std::int32_t type, Kernel* kernel)
    : ManipulatorModule(id, name, type | MODULE_CAMERA, kernel)
{
    windowParamID = ParameterID(name, "windowID", std::uint16_t(id.Instance()), "ID of renderer window.");
    const wxString value = Register(*this, windowParamID, "65535");
    PostGuiFront(*this, NewEvent<Event::GUI_PARAM_REGISTER>(GUIParamInfo(windowParamID, CONTROL_TEXT), value));
    std::uint32_t parsed = 0;
    // The result must fit 16 bits, as windowID does. Unreadable text gives 0 here, whereas a later
    // unreadable change in processEvent keeps the previous window.
    windowID = ReadIDText(value, WINDOW_ID_NONE, parsed) ? std::uint16_t(parsed) : 0;
    Listen(*this, {Event::RENDER_WINDOW_CLOSED});
}

void CameraModule::processEvent(Event* event)
{
    ManipulatorModule::processEvent(event);
    if (event->type != Event::PARAM_CHANGED) return;
    const auto& change = PayloadOf<Event::PARAM_CHANGED>(*event);
    if (change.id == windowParamID) {
        std::uint32_t id = windowID;
        if (ParseChangedID(change.value, windowParamID, id, WINDOW_ID_NONE)) windowID = std::uint16_t(id);
    }
}

// ---- RenderModule --------------------------------------------------------------------------------------

void FrameRateCounter::Update(long elapsedMs)
{
    ++frames;
    // A caller's elapsedMs is the time since the last rate update, not the duration of one frame,
    // because it is divided into all frames counted since then.
    const long elapsed = elapsedMs < 0 ? clock.Time() : elapsedMs;
    // Until more than 500 ms have passed, rate keeps its last value. For example, 31 frames in 620
    // ms give 31 * 1000 / 620 = 50 frames per second.
    if (elapsed <= 500) return;
    rate = float(double(frames - framesAtLastUpdate) * 1000.0 / double(elapsed));
    // The counter restarts long before 32 bits overflow. It does so after the rate is computed and
    // before the new base is stored, so the next difference starts from 0 and stays correct.
    if (frames > 0x0FFFFFFFu) frames = 0;
    framesAtLastUpdate = frames;
    clock.Start();
}

RenderModule::RenderModule(const ModuleID& id, const wxString& name, std::int32_t type, Kernel* kernel)
    : SceneModule(id, name, type | MODULE_RENDER, kernel), kernel(kernel)
{
    frameRate.clock.Start();
    Listen(*this, {Event::SCENE_CAMERA_CHANGED, Event::RENDER_WINDOW_RESIZED});
    RegisterCameraID();
}

RenderModule::~RenderModule()
{
    // A module released while its window is still open takes the window along (its close path would
    // otherwise reach a module that is gone).
    if (RenderManager* manager = kernel ? kernel->GetRenderManager() : nullptr) manager->DestroyWindowOfModule(moduleID);
}

// Runs at construction and after every change of the scene parameter, so that the camera control
// is registered with the scene the module is now bound to. The current camera ID serves as the
// default.
void RenderModule::RegisterCameraID()
{
    cameraParamID = ParameterID(name, "cameraID", std::uint16_t(moduleID.Instance()), "ID of camera to render.");
    RegisterNodeParam(*this, cameraParamID, cameraID, sceneID);
}

void RenderModule::processEvent(Event* event)
{
    SceneModule::processEvent(event);
    switch (event->type) {
    case Event::PARAM_CHANGED: {
        const auto& change = PayloadOf<Event::PARAM_CHANGED>(*event);
        if (change.id == sceneParamID) {
            RegisterCameraID();
        } else if (change.id == cameraParamID) {
            std::uint32_t id = cameraID;
            if (ParseChangedID(change.value, cameraParamID, id, 0xFFFFFFFFu)) cameraID = id;
        }
        break;
    }
    case Event::SCENE_CAMERA_CHANGED: {
        const auto& changed = PayloadOf<Event::SCENE_CAMERA_CHANGED>(*event);
        // The base handler has already run and may have left scene empty, so it is tested before
        // the node lookup below.
        if (changed.sceneID != sceneID || changed.nodeID != cameraID || !scene) break;
        // Only a request is recorded here; the render target itself is touched in resizeTarget.
        // The type test matters because the ID may name a node that is not a camera.
        if (auto node = scene->GetNode(cameraID); node && node->type == SceneNode::CAMERA) resizePending = true;
        break;
    }
    case Event::RENDER_WINDOW_RESIZED: {
        Kernel* owner = GetKernel();
        const int window = owner ? owner->FindRenderWindowOfModule(moduleID) : -1;
        // A module without a window gets -1, which must not be compared with the event's window
        // ID.
        if (window >= 0 && window == PayloadOf<Event::RENDER_WINDOW_RESIZED>(*event).windowID) resizePending = true;
        break;
    }
    default:
        break;
    }
}

void RenderModule::resizeTarget()
{
    // Reading and clearing in one atomic step keeps a request that arrives during the resize for
    // the next call. The request is used up even if the scene or camera turns out to be missing.
    if (!resizePending.exchange(false)) return;
    if (!scene) return;
    auto node = scene->GetNode(cameraID);
    if (!node || node->type != SceneNode::CAMERA) return;
    // The cast is valid only because the node's type was checked just above.
    auto* camera = static_cast<Camera*>(node.Get());
    target.Resize(camera->lastWidth, camera->lastHeight);
}

// ---- IOModule -------------------------------------------------------------------------------------------

IOModule::IOModule(const ModuleID& id, const wxString& name, Kernel* kernel_)
    : Module(id, name, MODULE_IO, kernel_), kernel(kernel_)
{
    Listen(*this, {Event::IO_IMPORT});
}

IOModule::~IOModule()
{
    IOManager* io = kernel ? kernel->GetIOManager() : nullptr;
    if (!io) return;
    // Only import requests are reported, each by its scene and root node; other waiting events
    // need no such notice.
    GetQueue().ForEach([&](const Event& waiting) {
        if (waiting.type != Event::IO_IMPORT) return;
        const auto& request = PayloadOf<Event::IO_IMPORT>(waiting);
        io->Imports().Abandon(request.sceneID, request.nodeID);
    });
}

void IOModule::processEvent(Event* event)
{
    Module::processEvent(event);
    if (event->type != Event::IO_IMPORT) return;
    const auto& request = PayloadOf<Event::IO_IMPORT>(*event);
    SceneManager* manager = kernel ? kernel->GetSceneManager() : nullptr;
    CountedPtr<Scene> target = manager ? manager->GetScene(request.sceneID) : CountedPtr<Scene>();
    bool started = false;
    if (!target) {
        LogHelper("<IOModule>Invalid scene defined to start import", LOG_ERROR);
    } else if (!target->GetNode(request.nodeID)) {
        LogHelper("<IOModule>Invalid root node to start import", LOG_ERROR);
    } else {
        // importFile may change the root ID through its reference, so it gets a copy. The Abandon
        // call below still uses the ID from the request.
        std::uint32_t root = request.nodeID;
        started = importFile(request.fileName, request.sceneID, root);
    }
    // An import that never started will never be announced: it is over now.
    if (!started && kernel && kernel->GetIOManager())
        kernel->GetIOManager()->Imports().Abandon(request.sceneID, request.nodeID);
}

ImportTarget IOModule::MakeImportTarget(std::uint16_t sceneID)
{
    ImportTarget target;
    // The instance must already be owned by a shared_ptr, so this cannot be called from a
    // constructor, where shared_from_this throws.
    target.module = std::static_pointer_cast<IOModule>(shared_from_this());
    // Without a kernel only the module is filled in. The scene can also stay empty when the ID is
    // unknown, so the importer has to check it.
    if (!kernel) return target;
    target.handler = kernel->ShareEventHandler();
    target.scenes = kernel->ShareSceneManager();
    if (target.scenes) target.scene = target.scenes->GetScene(sceneID);
    if (IOManager* io = kernel->GetIOManager()) {
        target.imports = io->SharedImports();
        target.idleRelease = io->SharedIdleRelease();
    }
    return target;
}

bool IOModule::ExportThroughReplacer(const wxString& fileName, const char* tag,
                                     const std::function<bool(wxOutputStream&)>& write)
{
    FileReplacer out(fileName);
    if (!out.IsOk()) {
        // The parentheses make the text a wxString before the tag is added, since a plain pointer
        // and a literal cannot be joined with +.
        LogHelper(tag + ("File '" + fileName + "' cannot be created: " + out.Error()), LOG_ERROR);
        return false;
    }
    // A writer that reports a failure, or a stream that failed under it: the target stays as it was.
    if (!write(out.Stream()) || !out.Commit()) {
        // The replacer has no error of its own when only the write callback returned false, hence
        // the substitute text.
        LogHelper(tag + ("File '" + fileName + "' could not be written: " +
                         (out.Error().empty() ? wxString("the writer failed") : out.Error())),
                  LOG_ERROR);
        return false;
    }
    return true;
}

}  // namespace KELO

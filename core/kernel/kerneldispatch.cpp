/*
 * Carries out one queued event record against the kernel: a switch on the record's type reads the
 * matching payload and calls the scene, parameters, modules, windows or import and export code
 * that the request concerns. Scene requests find their scene by ID first, and a missing one is
 * logged rather than treated as fatal. Work on the GUI, its parameter pages and the render windows
 * goes through a few helpers that run it at once on the main thread or queue it there with copied
 * values. The dispatcher's result tells the caller whether the record may still go on to its
 * listeners, so the kernel's own effect comes before theirs. Managers, the GUI and the event
 * handler can be absent, and the code that needs one checks for it first.
 */
#include "kernel/kerneldispatch.h"

#include "base/loghelper.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/io/iomanager.h"
#include "kernel/io/sceneimageaddjob.h"
#include "kernel/kernel.h"
#include "kernel/kernelgui.h"
#include "kernel/modules/managers.h"
#include "kernel/modules/module.h"
#include "kernel/modules/modulekinds.h"
#include "kernel/modules/renderwindow.h"
#include "kernel/params/guiparaminfo.h"
#include "kernel/params/parameterpages.h"
#include "kernel/params/parameterregistry.h"
#include "kernel/params/paramparse.h"
#include "scene/nodes/camera.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"
#include "scene/nodes/soundsourcenode.h"

namespace KELO {

namespace {
// The scene a request names, or null with the invalid-scene message.
CountedPtr<Scene> EventScene(Kernel& kernel, std::uint16_t sceneID, std::int32_t type)
{
    // Without a scene manager the lookup yields an empty pointer, so a missing manager and an
    // unknown ID end in the same message. The counted pointer returned keeps the scene alive while
    // the caller works on it, even if it is removed from the manager meanwhile.
    SceneManager* manager = kernel.GetSceneManager();
    CountedPtr<Scene> scene = manager ? manager->GetScene(sceneID) : CountedPtr<Scene>();
    if (!scene)
        LogHelper(wxString::Format("<EventHandler>Invalid scene ID=%i in scene event (type=%i) sent by ", int(sceneID), int(type)), LOG_ERROR);
    return scene;
}

// A request that hands an object to its scene: with "cloneSceneData" the scene gets a copy and the
// record's object goes with the record.
template <class T, class Add>
void ObjectRequest(Kernel& kernel, std::uint16_t sceneID, std::int32_t type, const CountedPtr<T>& object,
                   const char* missing, Add&& add)
{
    // The object is checked before the scene, so a record with neither gives only the
    // missing-object message. The text comes from the caller because it names the kind of object.
    if (!object) {
        LogHelper(missing, LOG_ERROR);
        return;
    }
    CountedPtr<Scene> scene = EventScene(kernel, sceneID, type);
    if (!scene) return;   // the record still holds the object; it goes when the record is released
    EventHandler* handler = kernel.GetEventHandler();
    // Without a handler the cloning setting cannot be read, and the record's own object goes in.
    // In that case the scene and the record's later listeners share one object; with cloning,
    // changes the scene makes to its copy do not show in the record.
    if (handler && handler->GetCloneSceneData()) add(*scene, CountedPtr<T>(object->Clone()));
    else add(*scene, object);
}

// GUI requests run on the GUI thread. One that reaches the dispatcher on another thread (a module
// posted it to the second queue) is handed over with copies of what it needs, since the record goes
// on to its listeners meanwhile.
template <class Work> void OnGui(Kernel& kernel, Work&& work)
{
    // With no GUI the work is dropped without a message, so nothing that must happen in a shell
    // without a GUI may be placed in it.
    KernelGui* gui = kernel.GetGui();
    if (!gui) return;
    // On the GUI thread the work is finished before this returns, so later steps of the same case
    // can count on it. From any other thread it is only queued, and the caller must not expect its
    // effect yet.
    if (kernel.GetMainThreadID() == Platform::CurrentThreadID()) {
        work(*gui);
        return;
    }
    // Run later: the kernel may have gone by then.
    gui->CallOnGuiThread([&kernel, life = kernel.GetLifeToken(), work = std::forward<Work>(work)]() mutable {
        // The token must be tested first: the kernel is captured by reference, and calling
        // IsShuttingDown on one that is gone would read freed memory. The order of the two
        // conditions is therefore part of the check.
        if (life.expired() || kernel.IsShuttingDown()) return;
        // The GUI is fetched again instead of capturing the earlier pointer, since it may have
        // gone between queuing and running.
        if (KernelGui* target = kernel.GetGui()) work(*target);
    });
}

// The same for the module-parameter pages, which a shell without that pane does not have.
template <class Work> void OnPages(Kernel& kernel, Work&& work)
{
    // The pages are looked up inside the queued work, so the pane is touched only on the GUI
    // thread and a shell without it simply does nothing. The callable is moved or copied into the
    // outer lambda, which is mutable so that the work may change its own captures.
    OnGui(kernel, [work = std::forward<Work>(work)](KernelGui& gui) mutable {
        if (ParameterPages* pages = gui.GetParameterPages()) work(*pages);
    });
}

// Camera nodes named "default_camera", "default_camera_0", ... : the first free name.
wxString DefaultCameraName(const Scene& scene)
{
    // The list holds counted pointers, so the cameras stay valid through the repeated name tests
    // even if one is removed from the scene meanwhile.
    std::vector<CountedPtr<SceneNode>> cameras;
    scene.GetNodesByType(SceneNode::CAMERA, cameras);
    const auto taken = [&](const wxString& name) {
        for (const auto& camera : cameras) {
            // A node's name can be changed by another thread, so it is compared under that node's
            // read lock. The lock lasts for one camera at a time.
            ReadLockGuard lock(*camera);
            if (camera->name == name) return true;
        }
        return false;
    };
    wxString name = "default_camera";
    // The counter starts numbering only after the plain name has failed. With "default_camera" and
    // "default_camera_0" in use, the first pass makes "default_camera_0", the second
    // "default_camera_1", and that free name ends the loop. Gaps are filled: if only
    // "default_camera" and "default_camera_1" exist, the result is "default_camera_0".
    for (int counter = 0; taken(name); ++counter) name = wxString::Format("default_camera_%i", counter);
    return name;
}

// Whether a render module will render the scene through the camera when it takes a record posted now.
// Its binding is read from its "sceneID" and "cameraID" parameters (the render manager sets them when it
// binds a module to a window): a change of them reaches the module before such a record (see
// EventHandler::GetRenderBindingsOnTheirWay), also one the module has not taken yet. A value that does
// not read as an ID leaves the module's own, as the module keeps its own then.
bool WillRender(Kernel& kernel, const RenderModule& module, std::uint32_t sceneID, std::uint32_t cameraID)
{
    // The module's current binding is the starting point, and a parameter overrides it one half at
    // a time. A module on scene 2 and camera 7 with a readable "sceneID" of 3 and an unreadable
    // "cameraID" counts as scene 3 and camera 7, so a request for scene 2 no longer matches.
    std::uint32_t scene = module.GetSceneID();
    std::uint32_t camera = module.GetCameraID();
    // The instance number as decimal text is part of the parameter key, which keeps apart the
    // bindings of several instances of the same module.
    const wxString instance = wxString::Format("%u", unsigned(module.GetModuleID().Instance()));
    const ParameterRegistry& parameters = kernel.GetParameters();
    std::uint32_t value = 0;
    // The limits follow the widths of the IDs: scene IDs have 16 bits, camera node IDs 32.
    if (ReadIDText(parameters.Get(ParameterID(module.GetName(), "sceneID", instance)), 0xFFFF, value)) scene = value;
    if (ReadIDText(parameters.Get(ParameterID(module.GetName(), "cameraID", instance)), 0xFFFFFFFFu, value))
        camera = value;
    return scene == sceneID && camera == cameraID;
}

}  // namespace

// Opens a render of a scene in a window and announces it. A request without a camera gets a new
// one, which is inserted and given a reset view before the render manager is asked, and fitted to
// the scene afterwards. An unknown scene or a failed camera insertion ends the request early, and
// then no render-started event is posted.
void RenderSceneRequest(Kernel& kernel, const SceneRenderPayload& request, const wxString& modulePattern)
{
    SceneManager* manager = kernel.GetSceneManager();
    CountedPtr<Scene> scene = manager ? manager->GetScene(request.sceneID) : CountedPtr<Scene>();
    if (!scene) {
        LogHelper("<EventHandler>Invalid scene ID in event", LOG_ERROR);
        return;
    }
    std::uint32_t cameraID = request.cameraID;
    // Remembered in a flag because cameraID is overwritten below with the new node's ID. Only a
    // camera made here is fitted and given a manipulator; one named by the request keeps its view.
    const bool defaultCamera = cameraID == NODE_ID_NONE;
    if (defaultCamera) {
        CountedPtr<SceneNode> camera = MakeCounted<Camera>(DefaultCameraName(*scene), request.stereo ? Camera::EYE_STEREO : Camera::EYE_CENTER);
        // The camera goes directly under the root node. Insert reports failure with NODE_ID_NONE,
        // and going on with that value would ask for a render through no camera.
        cameraID = scene->Insert(camera, scene->GetRootID());
        if (cameraID == NODE_ID_NONE) return;
        scene->ResetView(cameraID);
    }
    // Without a render manager the window stays WINDOW_ID_NONE, yet the rest still runs: a default
    // camera is fitted and the event below is posted with that value.
    const std::uint16_t window =
        kernel.GetRenderManager()
            ? kernel.GetRenderManager()->RenderScene(scene, cameraID, request.windowID, request.stereo != 0, modulePattern)
            : WINDOW_ID_NONE;
    if (defaultCamera) {
        // The false asks for a full fit rather than one of the far plane alone, the same flag the
        // two camera-fit events choose between. No node is given to limit the fit to.
        scene->FitCamera(cameraID, false, NODE_ID_NONE);
        // What is still being imported (a large model takes seconds) is not in the bounds yet.
        if (IOManager* io = kernel.GetIOManager()) io->FitWhenImported(request.sceneID, cameraID);
        // The manipulator is bound to a window as well as to the camera, so it is started only
        // when a window was really obtained.
        if (window != WINDOW_ID_NONE && kernel.GetManipulatorManager())
            kernel.GetManipulatorManager()->RunCameraManipulator(request.sceneID, cameraID, window);
    }
    // The event carries the camera and window actually used, not the values asked for, so a
    // listener learns the ID of a camera made here. A listener must be ready for WINDOW_ID_NONE.
    if (kernel.GetEventHandler())
        kernel.GetEventHandler()->PostToSecondQueue(Event::CreateRenderStarted(request.sceneID, cameraID, window));
}

namespace {
// A request to one render window, carried out on the GUI thread with the window looked up there: an ID
// past the table or an empty slot does nothing. OnGui runs the work only while the kernel is there.
template <class Work> void OnRenderWindow(Kernel& kernel, std::uint16_t windowID, Work&& work)
{
    // Only the window's number travels to the GUI thread, never a pointer, because the window may
    // be closed before queued work runs. The captured kernel reference is sound there because
    // OnGui tests the life token before calling this.
    OnGui(kernel, [&kernel, windowID, work = std::forward<Work>(work)](KernelGui&) mutable {
        RenderManager* manager = kernel.GetRenderManager();
        if (RenderWindow* window = manager ? manager->GetWindow(windowID) : nullptr) work(*window);
    });
}
}  // namespace

// Applies a record's effect on the kernel and tells the caller whether to go on with it. False
// comes back in two cases: the kernel is shutting down, or an image request has already been
// answered here as failed. Requests that fail in other ways, such as an unknown scene, still
// return true.
bool KernelEventDispatch(Kernel& kernel, const Event& record)
{
    if (kernel.IsShuttingDown()) return false;
    const Event* event = &record;
    // May be null; the cases that use it test it first.
    EventHandler* handler = kernel.GetEventHandler();

    switch (event->type) {
    case Event::QUIT:
        // Only asks the GUI to close, on its own thread; the dispatcher does not tear anything
        // down itself.
        OnGui(kernel, [](KernelGui& gui) { gui.RequestClose(); });
        break;
    case Event::LOG_MESSAGE: {
        const auto& log = PayloadOf<Event::LOG_MESSAGE>(*event);
        LogHelper(log.text, static_cast<LogLevel>(log.level));   // any number another thread sent
        break;
    }
    case Event::LOG_LEVEL_SET: {
        const std::int32_t level = PayloadOf<Event::LOG_LEVEL_SET>(*event).level;
        // A negative level is not applied, as the cast to unsigned would turn -1 into 4294967295.
        // The GUI is still told the number as it came.
        if (level >= 0) ApplyLogLevel(static_cast<unsigned>(level));
        OnGui(kernel, [level](KernelGui& gui) { gui.CheckLogLevel(level); });
        break;
    }
    case Event::PARAM_SET:
    case Event::PARAM_REGISTER: {
        // Setting and registering have the same effect here: the ID and text go into the registry.
        // The two stay separate event types for their listeners.
        const auto& set = event->type == Event::PARAM_SET ? PayloadOf<Event::PARAM_SET>(*event)
                                                          : PayloadOf<Event::PARAM_REGISTER>(*event);
        kernel.GetParameters().Set(set.id, set.text, wxString());
        break;
    }
    case Event::PARAM_CHANGED: {
        const auto& change = PayloadOf<Event::PARAM_CHANGED>(*event);
        // Parameters in the "kernel" pool are the event handler's own settings, so the new value
        // is applied to it before any GUI work. A name in that pool that is not in the handler's
        // table is passed over here but still reaches the parameter pages below.
        if (handler && change.id.pool == "kernel") {
            for (int i = 0; i < EventHandler::KERNEL_PARAMETER_COUNT; ++i) {
                if (!(EventHandler::KernelParameterID(i) == change.id)) continue;
                handler->ApplyKernelParameter(change.id, change.value);
                // The size is read back from the handler after ApplyKernelParameter instead of
                // being parsed from the text, so the toolbar gets the value the handler really
                // holds. These two follow-ups must therefore stay behind the apply call.
                if (change.id.name == "iconsSize")
                    OnGui(kernel, [size = handler->GetIconsSize()](KernelGui& gui) { gui.ResizeIcons(size); });
                if (change.id.name == "presentationMode")
                    handler->PostToSecondQueue(Event::CreatePresentationModeChanged(handler->GetPresentationMode() ? 1 : 0));
            }
        }
        // A change the parameter pane made itself is not echoed back to it.
        if (change.sender != "core.GUIEnvironment")
            OnPages(kernel, [id = change.id, value = change.value](ParameterPages& pages) { pages.SetGUIParamValue(id, value); });
        break;
    }
    case Event::PARAM_REMOVE:
        kernel.GetParameters().Remove(PayloadOf<Event::PARAM_REMOVE>(*event).id);
        break;
    case Event::GUI_PARAM_REGISTER: {
        const auto& request = PayloadOf<Event::GUI_PARAM_REGISTER>(*event);
        // Info and value are copied into the work because the record may be released before the
        // GUI thread gets to it. The other page requests copy their fields for the same reason.
        OnPages(kernel, [info = request.info, value = request.value](ParameterPages& pages) { pages.RegisterGUIParam(info, value); });
        break;
    }
    case Event::GUI_PARAMS_REMOVE:
        // The true flag is what sets a removal apart from the plain hiding in GUI_PARAMS_SHOW,
        // which calls the same method with false.
        OnPages(kernel, [id = PayloadOf<Event::GUI_PARAMS_REMOVE>(*event).id](ParameterPages& pages) { pages.HidePage(id, true); });
        break;
    case Event::GUI_PARAM_SHOW: {
        const auto& request = PayloadOf<Event::GUI_PARAM_SHOW>(*event);
        OnPages(kernel, [id = request.info.id, flag = request.flag](ParameterPages& pages) { pages.ShowGUIParam(id, flag); });
        break;
    }
    case Event::GUI_PARAM_ENABLE: {
        const auto& request = PayloadOf<Event::GUI_PARAM_ENABLE>(*event);
        OnPages(kernel, [id = request.info.id, flag = request.flag](ParameterPages& pages) { pages.EnableGUIParam(id, flag); });
        break;
    }
    case Event::GUI_GROUP_ADD: {
        const auto& request = PayloadOf<Event::GUI_GROUP_ADD>(*event);
        OnPages(kernel, [label = request.label, pool = request.pool, instance = request.instance](ParameterPages& pages) {
            pages.AddGroup(label, pool, instance);
        });
        break;
    }
    case Event::GUI_LAYOUT_SET: {
        const auto& request = PayloadOf<Event::GUI_LAYOUT_SET>(*event);
        OnPages(kernel, [id = request.id, file = request.text](ParameterPages& pages) { pages.SetLayout(id, file); });
        break;
    }
    case Event::GUI_PARAMS_SHOW: {
        const auto& request = PayloadOf<Event::GUI_PARAMS_SHOW>(*event);
        if (request.show) OnPages(kernel, [id = request.id](ParameterPages& pages) { pages.ShowPage(id); });
        else OnPages(kernel, [id = request.id](ParameterPages& pages) { pages.HidePage(id, false); });
        break;
    }
    case Event::MODULE_USE:
        // The module call comes first and runs on the dispatching thread; the icon update follows
        // it, so the GUI works from the new set of modules. MODULE_FORBID keeps the same order.
        kernel.UseModule(PayloadOf<Event::MODULE_USE>(*event).name);
        OnGui(kernel, [](KernelGui& gui) { gui.ResizeIcons(-1); });
        break;
    case Event::MODULE_FORBID:
        kernel.ForbidModule(PayloadOf<Event::MODULE_FORBID>(*event).name);
        OnGui(kernel, [](KernelGui& gui) { gui.ResizeIcons(-1); });
        break;
    case Event::MODULE_CREATED:
    case Event::MODULE_RELEASED: {
        // Creation and release share one payload type, so the record is cast to it directly
        // instead of picking one event type for PayloadOf. A new event type added to this case
        // must carry the same payload, or the cast is invalid.
        const ModuleID id = static_cast<const EventRecord<ModuleNamedPayload>&>(*event).data.id;
        OnGui(kernel, [id](KernelGui& gui) { gui.UpdateModuleToolIcon(id); });
        break;
    }
    case Event::MODULE_RELEASE:
        kernel.ReleaseModule(PayloadOf<Event::MODULE_RELEASE>(*event).id);
        break;
    case Event::MODULE_RUN:
        kernel.RunModule(PayloadOf<Event::MODULE_RUN>(*event).name);
        break;
    case Event::MODULE_MESSAGE: {
        const auto& message = PayloadOf<Event::MODULE_MESSAGE>(*event);
        // An ID with no module behind it is ignored. The pointer returned holds the module for the
        // length of the call.
        if (auto module = kernel.GetModule(message.id)) {
            // The module is handed a pointer it may write through, while the record is const and
            // goes on to its listeners. The local copy takes any such write, and its value is
            // dropped afterwards.
            std::int32_t value = message.value;
            module->processEventSync(Event::MODULE_MESSAGE, &value);
        }
        break;
    }
    case Event::PANE_SHOW: {
        const auto& request = PayloadOf<Event::PANE_SHOW>(*event);
        OnGui(kernel, [pane = request.pane, show = request.show != 0](KernelGui& gui) { gui.ShowPane(pane, show); });
        break;
    }
    case Event::WINDOW_FULLSCREEN_SET: {
        const auto& r = PayloadOf<Event::WINDOW_FULLSCREEN_SET>(*event);
        // The whole payload is captured by value, since the call may run after the record has
        // gone.
        OnRenderWindow(kernel, r.windowID, [r](RenderWindow& window) {
            window.SetFullscreen(std::uint32_t(r.mode), r.x, r.y, r.width, r.height, r.colour);
        });
        break;
    }
    case Event::WINDOW_FULLSCREEN_TOGGLE:
        OnRenderWindow(kernel, PayloadOf<Event::WINDOW_FULLSCREEN_TOGGLE>(*event).windowID,
                       [](RenderWindow& window) { window.ToggleFullscreen(); });
        break;
    case Event::WINDOW_CURSOR_SHOW: {
        const auto& r = PayloadOf<Event::WINDOW_CURSOR_SHOW>(*event);
        OnRenderWindow(kernel, r.windowID, [show = r.flag != 0](RenderWindow& window) { window.ShowCursor(show); });
        break;
    }
    case Event::WINDOW_ACTIVATE:
        OnRenderWindow(kernel, PayloadOf<Event::WINDOW_ACTIVATE>(*event).windowID,
                       [](RenderWindow& window) { window.Activate(); });
        break;
    case Event::RENDER_SERVER_SET:
        if (RenderManager* manager = kernel.GetRenderManager()) {
            // The kept node is a node of the scene the window shows, so a node with the same number in
            // another scene still goes with its window.
            const auto& r = PayloadOf<Event::RENDER_SERVER_SET>(*event);
            // These values stand if the window has no binding to report. The binding has to be
            // read before CloseWindow, and the kept node set before it too, as closing is the step
            // the kept node must survive.
            std::uint16_t sceneID = 0xFFFF;
            std::uint32_t cameraID = NODE_ID_NONE;
            manager->GetWindowBinding(r.windowID, sceneID, cameraID);
            manager->SetKeepNode(sceneID, r.nodeID);
            manager->CloseWindow(r.windowID);
        }
        break;
    case Event::COMMAND_EXECUTE:
        // The command runs on the dispatching thread, so the record's listeners and the records
        // behind it wait until the interpreter returns.
        kernel.GetInterpreter().Execute(PayloadOf<Event::COMMAND_EXECUTE>(*event).commandLine);
        break;
    case Event::SCENE_IMPORT: {
        const auto& request = PayloadOf<Event::SCENE_IMPORT>(*event);
        // The import's own changes to the scene arrive as further requests, and SCENE_IMPORTED
        // below marks their end.
        if (IOManager* io = kernel.GetIOManager()) io->ImportScene(request.fileName, request.sceneID, request.nodeID);
        break;
    }
    case Event::SCENE_EXPORT: {
        const auto& request = PayloadOf<Event::SCENE_EXPORT>(*event);
        SceneManager* manager = kernel.GetSceneManager();
        CountedPtr<Scene> scene = manager ? manager->GetScene(request.sceneID) : CountedPtr<Scene>();
        // Unlike most scene requests, a failed export is also counted as failed work, so the
        // failure shows beyond the log. The scene is passed on as a counted pointer, so its holder
        // can keep it after this case ends.
        if (!scene) {
            LogHelper("<EventHandler>Invalid scene ID in event", LOG_ERROR);
            kernel.NoteFailedWork();   // an export of nothing
        } else if (IOManager* io = kernel.GetIOManager()) {
            io->ExportScene(scene, request.nodeID, request.fileName);
        }
        break;
    }
    case Event::SCENE_RENDER:
        // The module pattern is left at its declared default; a caller that wants particular
        // modules calls RenderSceneRequest directly.
        RenderSceneRequest(kernel, PayloadOf<Event::SCENE_RENDER>(*event));
        break;
    case Event::RENDER_IMAGE: {
        // Only a render module of that scene and camera renders the image; without one the request
        // would vanish unanswered, and a script waiting for it would wait for ever.
        if (!handler) break;
        const auto& request = PayloadOf<Event::RENDER_IMAGE>(*event);
        bool taken = false;
        // Listening for the event is not enough: a listener must also be a render module bound to
        // this scene and camera. A module that is no longer found gives a null pointer,
        // dynamic_cast passes that on as null, and it does not count.
        for (ModuleID id : handler->GetListeners(Event::RENDER_IMAGE)) {
            std::shared_ptr<Module> module = handler->FindModule(id);
            const auto* render = dynamic_cast<const RenderModule*>(module.get());
            if (render && WillRender(kernel, *render, request.sceneID, request.cameraID)) taken = true;
        }
        if (!taken) {
            LogHelper(wxString::Format("<EventHandler>No render module is running to render scene %u into '",
                                       unsigned(request.sceneID)) +
                          request.fileName + "'",
                      LOG_ERROR);
            // The same call that RENDER_IMAGE_DONE makes, keyed by file name, so a waiting script
            // is released in the same way whether the image was rendered or refused.
            handler->NoteRenderImageFinished(request.fileName);
            // The request has had its answer: a module that takes a new binding after the script went on
            // must not render it after all.
            return false;
        }
        break;
    }
    case Event::RENDER_IMAGE_DONE:
        if (handler) handler->NoteRenderImageFinished(PayloadOf<Event::RENDER_IMAGE_DONE>(*event).fileName);
        break;
    case Event::SCENE_IMPORTED: {
        // Behind every request of the import: it has taken effect.
        const auto& imported = PayloadOf<Event::SCENE_IMPORTED>(*event);
        if (IOManager* io = kernel.GetIOManager()) io->ImportFinished(imported.sceneID, imported.rootNodeID);
        break;
    }
    case Event::SCENE_CREATE: {
        const auto& request = PayloadOf<Event::SCENE_CREATE>(*event);
        // The ID comes from the request, so whoever posted it can address the scene in the
        // requests that follow without waiting for an answer.
        if (SceneManager* manager = kernel.GetSceneManager()) manager->CreateScene(request.name, request.sceneID);
        break;
    }
    case Event::SCENE_REMOVE:
        if (SceneManager* manager = kernel.GetSceneManager()) manager->RemoveScene(PayloadOf<Event::SCENE_REMOVE>(*event).sceneID);
        break;
    case Event::SCENE_MATERIAL_ADD: {
        const auto& request = PayloadOf<Event::SCENE_MATERIAL_ADD>(*event);
        // This and the other add requests leave the null check, the scene lookup and the cloning
        // to ObjectRequest and supply only the call that stores the object.
        ObjectRequest(kernel, request.sceneID, event->type, request.material, "<EventHandler>No material defined in scene event",
                      [](Scene& scene, CountedPtr<Material> material) { scene.AddMaterial(material); });
        break;
    }
    case Event::SCENE_GEOMETRY_ADD: {
        const auto& request = PayloadOf<Event::SCENE_GEOMETRY_ADD>(*event);
        ObjectRequest(kernel, request.sceneID, event->type, request.geometry, "<EventHandler>No geometry defined in scene event",
                      [](Scene& scene, CountedPtr<Geometry> geometry) { scene.AddGeometry(geometry); });
        break;
    }
    case Event::SCENE_ENVIRONMENT_PROBE_ADD: {
        const auto& request = PayloadOf<Event::SCENE_ENVIRONMENT_PROBE_ADD>(*event);
        ObjectRequest(kernel, request.sceneID, event->type, request.probe, "<EventHandler>No environmentProbe defined in scene event",
                      [](Scene& scene, CountedPtr<EnvironmentProbe> probe) { scene.AddEnvironmentProbe(probe); });
        break;
    }
    case Event::SCENE_NODE_ADD: {
        const auto& request = PayloadOf<Event::SCENE_NODE_ADD>(*event);
        const std::uint32_t parent = request.parentID;
        // The parent ID is captured by value and used only once the scene is known. With cloning
        // on, it is the copy of the node that goes under that parent.
        ObjectRequest(kernel, request.sceneID, event->type, request.node, "<EventHandler>No node defined in scene event",
                      [parent](Scene& scene, CountedPtr<SceneNode> node) { scene.Insert(node, parent); });
        break;
    }
    case Event::SCENE_VARIANT_ADD: {
        const auto& request = PayloadOf<Event::SCENE_VARIANT_ADD>(*event);
        ObjectRequest(kernel, request.sceneID, event->type, request.variant, "<EventHandler>No variant defined in scene event",
                      [](Scene& scene, CountedPtr<Variant> variant) { scene.AddVariant(variant); });
        break;
    }
    case Event::SCENE_VARIANT_REMOVE: {
        const auto& request = PayloadOf<Event::SCENE_VARIANT_REMOVE>(*event);
        if (auto scene = EventScene(kernel, request.sceneID, event->type)) scene->RemoveVariant(request.objectID);
        break;
    }
    case Event::SCENE_VARIANT_ACTIVE_STATE_SET: {
        const auto& request = PayloadOf<Event::SCENE_VARIANT_ACTIVE_STATE_SET>(*event);
        if (auto scene = EventScene(kernel, request.sceneID, event->type))
            scene->SetVariantActiveState(request.variantID, request.state);
        break;
    }
    case Event::SCENE_VARIANT_DETAIL_STATE_SET: {
        const auto& r = PayloadOf<Event::SCENE_VARIANT_DETAIL_STATE_SET>(*event);
        if (auto scene = EventScene(kernel, r.sceneID, event->type))
            scene->SetVariantDetailStateByName(r.variantName, r.stateName, r.target, r.value);
        break;
    }
    case Event::SCENE_CLIPPING_PLANE_ADD: {
        const auto& request = PayloadOf<Event::SCENE_CLIPPING_PLANE_ADD>(*event);
        if (CountedPtr<Scene> scene = EventScene(kernel, request.sceneID, event->type)) {
            ClippingPlane plane;
            // Plain arrays cannot be assigned, so the plane's coefficients are copied one by one.
            // Both arrays must have the same length, as the source's length alone sets how many
            // are written.
            std::copy(std::begin(request.plane), std::end(request.plane), plane.plane);
            plane.flag = request.flag;
            plane.planeID = request.planeID;
            scene->AddClippingPlane(&plane);
        }
        break;
    }
    case Event::SCENE_IMAGE_ADD:
        // The helper gets the manager and the whole record, so it is the helper and not EventScene
        // that deals with the scene ID.
        if (SceneManager* manager = kernel.GetSceneManager()) AddSceneImage(*manager, *event);
        break;
    case Event::SCENE_MATERIAL_REMOVE: {
        const auto& request = PayloadOf<Event::SCENE_MATERIAL_REMOVE>(*event);
        // Materials are named by text in the request and turned into an ID only now, in the scene
        // as it stands after the earlier requests. A material added just before can therefore be
        // removed by name.
        if (auto scene = EventScene(kernel, request.sceneID, event->type)) scene->RemoveMaterial(scene->GetMaterialID(request.text));
        break;
    }
    case Event::SCENE_MATERIAL_FLAT_MIRROR_SET: {
        const auto& request = PayloadOf<Event::SCENE_MATERIAL_FLAT_MIRROR_SET>(*event);
        if (auto scene = EventScene(kernel, request.sceneID, event->type)) scene->MakeMaterialFlatMirror(request.text);
        break;
    }
    case Event::SCENE_GEOMETRY_REMOVE: {
        const auto& request = PayloadOf<Event::SCENE_GEOMETRY_REMOVE>(*event);
        if (auto scene = EventScene(kernel, request.sceneID, event->type)) scene->RemoveGeometry(request.objectID, NODE_ID_NONE);
        break;
    }
    case Event::SCENE_ENVIRONMENT_PROBE_ENABLE:
    case Event::SCENE_ENVIRONMENT_PROBE_STATIC_SET: {
        // Both types are read through the payload of the first, which holds only while they share
        // one payload type. The event type then decides which property the flag sets.
        const auto& request = PayloadOf<Event::SCENE_ENVIRONMENT_PROBE_ENABLE>(*event);
        if (auto scene = EventScene(kernel, request.sceneID, event->type)) {
            if (event->type == Event::SCENE_ENVIRONMENT_PROBE_ENABLE) scene->SetEnvironmentProbeEnabled(request.objectID, request.flag);
            else scene->SetEnvironmentProbeStatic(request.objectID, request.flag);
        }
        break;
    }
    case Event::SCENE_NODE_COPY: {
        const auto& request = PayloadOf<Event::SCENE_NODE_COPY>(*event);
        // The target is resolved first, and without it the source is not looked up. For two
        // different scenes both must exist; a missing source is logged and nothing is copied.
        auto target = EventScene(kernel, request.targetSceneID, event->type);
        if (!target) break;
        // A null source stands for a copy within the target scene itself. Copying node 5 from
        // scene 1 to scene 1 passes null, while from scene 2 to scene 1 it passes scene 2.
        if (request.sourceSceneID == request.targetSceneID) target->Copy(nullptr, request.nodeID, request.targetParentID);
        else if (auto source = EventScene(kernel, request.sourceSceneID, event->type))
            target->Copy(source.Get(), request.nodeID, request.targetParentID);
        break;
    }
    case Event::SCENE_NODE_MOVE: {
        const auto& request = PayloadOf<Event::SCENE_NODE_MOVE>(*event);
        if (auto scene = EventScene(kernel, request.sceneID, event->type)) scene->Move(request.nodeID, request.parentID);
        break;
    }
    case Event::SCENE_NODE_CHILD_INDEX_SET: {
        const auto& request = PayloadOf<Event::SCENE_NODE_CHILD_INDEX_SET>(*event);
        if (auto scene = EventScene(kernel, request.sceneID, event->type)) scene->ChangeChildIndex(request.nodeID, request.index);
        break;
    }
    case Event::SCENE_NODE_REMOVE: {
        const auto& request = PayloadOf<Event::SCENE_NODE_REMOVE>(*event);
        if (auto scene = EventScene(kernel, request.sceneID, event->type)) scene->Remove(request.nodeID);
        break;
    }
    case Event::SCENE_NODE_NAME_SET: {
        const auto& request = PayloadOf<Event::SCENE_NODE_NAME_SET>(*event);
        if (auto scene = EventScene(kernel, request.sceneID, event->type)) scene->Rename(request.nodeID, request.text);
        break;
    }
    case Event::SCENE_NODE_MATRIX_SET: {
        const auto& request = PayloadOf<Event::SCENE_NODE_MATRIX_SET>(*event);
        if (auto scene = EventScene(kernel, request.sceneID, event->type)) scene->SetLocalMatrix(request.nodeID, request.matrix);
        break;
    }
    case Event::SCENE_NODE_TRANSFORM: {
        const auto& request = PayloadOf<Event::SCENE_NODE_TRANSFORM>(*event);
        if (auto scene = EventScene(kernel, request.sceneID, event->type)) scene->Transform(request.nodeID, request.matrix);
        break;
    }
    case Event::SCENE_NODE_TRANSLATION_SET: {
        const auto& request = PayloadOf<Event::SCENE_NODE_TRANSLATION_SET>(*event);
        if (auto scene = EventScene(kernel, request.sceneID, event->type)) scene->SetTranslation(request.nodeID, request.vector);
        break;
    }
    case Event::SCENE_NODE_GEOMETRY_SET: {
        const auto& request = PayloadOf<Event::SCENE_NODE_GEOMETRY_SET>(*event);
        if (auto scene = EventScene(kernel, request.sceneID, event->type)) scene->SetGeometry(request.nodeID, request.objectID);
        break;
    }
    case Event::SCENE_NODE_MATERIAL_SET: {
        const auto& request = PayloadOf<Event::SCENE_NODE_MATERIAL_SET>(*event);
        // As with removal, the material's name is resolved at dispatch time. A rename or
        // replacement queued earlier has already taken effect.
        if (auto scene = EventScene(kernel, request.sceneID, event->type))
            scene->SetMaterial(request.nodeID, scene->GetMaterialID(request.text));
        break;
    }
    case Event::SCENE_NODE_LIGHT_SET: {
        const auto& request = PayloadOf<Event::SCENE_NODE_LIGHT_SET>(*event);
        if (auto scene = EventScene(kernel, request.sceneID, event->type)) scene->SetLight(request.nodeID, request.light);
        break;
    }
    case Event::SCENE_NODE_LOD_RANGE_SET: {
        const auto& request = PayloadOf<Event::SCENE_NODE_LOD_RANGE_SET>(*event);
        if (auto scene = EventScene(kernel, request.sceneID, event->type))
            scene->SetLODRange(request.nodeID, request.childIndex, request.distance);
        break;
    }
    case Event::SCENE_NODE_SWITCH_CHILD_SET: {
        const auto& request = PayloadOf<Event::SCENE_NODE_SWITCH_CHILD_SET>(*event);
        if (auto scene = EventScene(kernel, request.sceneID, event->type)) scene->SetActiveChild(request.nodeID, request.activeChild);
        break;
    }
    case Event::SCENE_NODE_SOUND_SOURCE_STATE_SET: {
        const auto& request = PayloadOf<Event::SCENE_NODE_SOUND_SOURCE_STATE_SET>(*event);
        if (auto scene = EventScene(kernel, request.sceneID, event->type)) scene->SetSoundSourceState(request.nodeID, request.state);
        break;
    }
    case Event::SCENE_NODE_ACTIVE_SET: {
        const auto& request = PayloadOf<Event::SCENE_NODE_ACTIVE_SET>(*event);
        if (auto scene = EventScene(kernel, request.sceneID, event->type)) scene->SetActive(request.nodeID, request.flag, 0);
        break;
    }
    case Event::SCENE_CARPET_ADD: {
        const auto& request = PayloadOf<Event::SCENE_CARPET_ADD>(*event);
        // Tracking comes before the eye separation here, but after it in the SetCarpet call of
        // SCENE_CARPET_SET. Arguments copied from one call to the other could convert silently, so
        // check their order.
        if (auto scene = EventScene(kernel, request.sceneID, event->type))
            scene->AddCarpet(request.cameraID, request.tracking, request.eyeSeparation, request.trackerID);
        break;
    }
    case Event::SCENE_CARPET_REMOVE: {
        const auto& request = PayloadOf<Event::SCENE_CARPET_REMOVE>(*event);
        if (auto scene = EventScene(kernel, request.sceneID, event->type)) scene->RemoveCarpet(request.nodeID);
        break;
    }
    case Event::SCENE_CAMERA_FIT:
    case Event::SCENE_CAMERA_FIT_FAR_PLANE: {
        // Both fit requests share this payload type. The comparison with the event type becomes
        // the flag: true for the far-plane request, false for the full fit.
        const auto& request = static_cast<const EventRecord<SceneCameraFitPayload>&>(*event).data;
        if (auto scene = EventScene(kernel, request.sceneID, event->type))
            scene->FitCamera(request.cameraID, event->type == Event::SCENE_CAMERA_FIT_FAR_PLANE, request.nodeID);
        break;
    }
    case Event::SCENE_CAMERA_RESET_VIEW: {
        const auto& request = PayloadOf<Event::SCENE_CAMERA_RESET_VIEW>(*event);
        if (auto scene = EventScene(kernel, request.sceneID, event->type)) scene->ResetView(request.nodeID);
        break;
    }
    case Event::SCENE_CAMERA_PARAMETERS_SET: {
        const auto& r = PayloadOf<Event::SCENE_CAMERA_PARAMETERS_SET>(*event);
        if (auto scene = EventScene(kernel, r.sceneID, event->type))
            scene->SetCameraParameters(r.cameraID, r.width, r.height, r.nearPlane, r.farPlane, r.fov, r.upFix);
        break;
    }
    case Event::SCENE_CAMERA_GENERIC_PROJECTION_SET: {
        const auto& r = PayloadOf<Event::SCENE_CAMERA_GENERIC_PROJECTION_SET>(*event);
        auto scene = EventScene(kernel, r.sceneID, event->type);
        if (!scene) break;
        // The record's eye position is not a camera field (the eye follows from the offset); the
        // camera keeps its stereo axis.
        Vector3 stereoAxis{1.0f, 0.0f, 0.0f};
        // A missing node, or one that is not a camera, leaves the axis at (1, 0, 0). The type test
        // is what makes the cast to Camera valid, and the read lock ends with this block, so
        // SetGenericProjection is not called while it is held.
        if (auto node = scene->GetNode(r.cameraID); node && node->type == SceneNode::CAMERA) {
            ReadLockGuard lock(*node);
            stereoAxis = static_cast<Camera&>(*node).stereoAxis;
        }
        scene->SetGenericProjection(r.cameraID, r.nearPlane, r.farPlane, r.offset, r.value, r.eyeSeparation, r.pa, r.pb,
                                    r.pc, r.eyeAxis, stereoAxis);
        break;
    }
    case Event::SCENE_CARPET_OFFSET_UPDATE: {
        const auto& request = PayloadOf<Event::SCENE_CARPET_OFFSET_UPDATE>(*event);
        if (auto scene = EventScene(kernel, request.sceneID, event->type)) scene->UpdateCarpetOffset(request.nodeID, request.vector);
        break;
    }
    case Event::TRACKING_DATA: {
        const TrackingData& data = PayloadOf<Event::TRACKING_DATA>(*event).data;
        // Data of any other kind is left to the listeners and moves no carpet.
        if (data.kind != 1 && data.kind != 3) break;
        Matrix4 rotation = data.pose;
        // The pose is split in two: elements 12 to 14 hold the position, and clearing them along
        // with 3, 7 and 11 leaves the upper 3 by 3 part. With m[15] set to 1, the rest is a pure
        // linear transform. A pose at (2, 0, 5) gives that position and a matrix that no longer
        // moves anything.
        for (int i : {3, 7, 11, 12, 13, 14}) rotation.m[i] = 0.0f;
        rotation.m[15] = 1.0f;
        const Vector3 position{data.pose.m[12], data.pose.m[13], data.pose.m[14]};
        std::vector<CountedPtr<Scene>> scenes;
        // The record names a tracker, not a scene, so the data is offered to every scene in the
        // manager's list. The list holds counted pointers, which keep the scenes alive during the
        // loop; without a manager it stays empty and the loop does nothing.
        if (SceneManager* manager = kernel.GetSceneManager()) manager->GetScenes(scenes);
        for (auto& scene : scenes) scene->UpdateCarpetTracking(std::int32_t(data.trackerID), position, rotation);
        break;
    }
    case Event::SCENE_NODE_SOUND_SOURCE_SET: {
        const auto& r = PayloadOf<Event::SCENE_NODE_SOUND_SOURCE_SET>(*event);
        auto scene = EventScene(kernel, r.sceneID, event->type);
        if (!scene) break;
        auto node = scene->GetNode(r.nodeID);
        // A node of another type is passed over without a message. The test must come before the
        // cast, which does not check the type itself.
        if (!node || node->type != SceneNode::SOUND_SOURCE) break;
        auto& sound = static_cast<SoundSourceNode&>(*node);
        // Under the node's lock: renderers read these values.
        WriteLockGuard lock(sound);
        // Written as "greater than zero, else zero", so a NaN ends up as 0 just as a negative gain
        // does: -0.5 becomes 0, while 1.5 is kept. The lower gain limit is treated the same way.
        sound.gain = r.gain > 0.0f ? r.gain : 0.0f;
        sound.looping = r.looping;
        sound.state = r.state;
        sound.minGain = r.minGain > 0.0f ? r.minGain : 0.0f;
        // The upper limit is capped at 1: 1.5 becomes 1 and 0.8 is kept. A NaN fails the
        // comparison and becomes 1 too.
        sound.maxGain = r.maxGain < 1.0f ? r.maxGain : 1.0f;
        sound.referenceDistance = r.referenceDistance;
        sound.rollOffFactor = r.rollOffFactor;
        sound.maxDistance = r.maxDistance;
        sound.pitch = r.pitch;
        sound.direction = r.direction;
        sound.coneInnerAngle = r.coneInnerAngle;
        sound.coneOuterAngle = r.coneOuterAngle;
        sound.coneOuterGain = r.coneOuterGain;
        sound.offsetSeconds = r.offsetSeconds;
        sound.dataSource = r.dataSource;
        break;
    }
    case Event::SCENE_CARPET_SET: {
        const auto& request = PayloadOf<Event::SCENE_CARPET_SET>(*event);
        // Changes an existing carpet, addressed by its camera, whereas SCENE_CARPET_REMOVE
        // addresses one by its node ID.
        if (auto scene = EventScene(kernel, request.sceneID, event->type))
            scene->SetCarpet(request.cameraID, request.eyeSeparation, request.tracking, request.trackerID);
        break;
    }
    // Types with no case need nothing from the kernel and go on to their listeners unchanged.
    default:
        break;
    }
    // Reached after each case that ended in a break, including those that found nothing to do, so
    // listeners see a request even when it had no effect here.
    return true;
}

}  // namespace KELO

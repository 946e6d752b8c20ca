#include "kernel/interpreter/interpretercommands.h"

#include "scene/scene.h"
#include "scene/scenemanager.h"

#include "base/loghelper.h"
#include "base/text/textparser.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/interpreter/commandarguments.h"
#include "kernel/interpreter/interpreter.h"
#include "kernel/io/iomanager.h"
#include "kernel/kernel.h"
#include "kernel/kernelgui.h"
#include "kernel/modules/module.h"
#include "kernel/modules/rendermanager.h"
#include "kernel/params/parameterregistry.h"

#include <wx/utils.h>

#include <chrono>
#include <memory>

namespace KELO {

// ---- Shared -------------------------------------------------------------------------------------

namespace {
thread_local LineFence* currentFence = nullptr;

void Post(const Kernel* kernel, EventPtr event, bool toSecondQueue, bool front)
{
    EventHandler* handler = kernel ? kernel->GetEventHandler() : nullptr;
    if (!handler) return;
    if (LineFence* fence = currentFence) fence->Add(handler->PostWatched(std::move(event), toSecondQueue, front));
    else if (toSecondQueue) handler->PostToSecondQueue(std::move(event), front);
    else handler->PostToMainThread(std::move(event), front);
}
}  // namespace

void LineFence::Add(std::shared_ptr<RecordWatch> watch)
{
    std::lock_guard<std::mutex> guard(lock);
    if (cancelled) watch->Cancel();
    watches.push_back(std::move(watch));
}

void LineFence::WaitAndClear()
{
    // The watches stay listed while they are waited for, so that Cancel reaches them.
    for (;;) {
        std::shared_ptr<RecordWatch> next;
        {
            std::lock_guard<std::mutex> guard(lock);
            for (const auto& watch : watches)
                if (!watch->IsDone()) {
                    next = watch;
                    break;
                }
            if (!next) {
                watches.clear();
                return;
            }
        }
        next->Wait();
    }
}

void LineFence::Cancel()
{
    std::lock_guard<std::mutex> guard(lock);
    cancelled = true;
    for (const auto& watch : watches) watch->Cancel();
}

LineFence* LineFence::Current() { return currentFence; }

LineFence::Scope::Scope(LineFence& fence) { currentFence = &fence; }

LineFence::Scope::~Scope() { currentFence = nullptr; }

void PostToMainQueue(CommandArguments& args, EventPtr event, bool front)
{
    Post(args.GetKernel(), std::move(event), false, front);
}

void PostToSecondQueue(CommandArguments& args, EventPtr event) { Post(args.GetKernel(), std::move(event), true, false); }

bool OnGuiThreadOrHandOver(CommandArguments& args)
{
    const Kernel* kernel = args.GetKernel();
    if (!kernel || kernel->GetMainThreadID() == Platform::CurrentThreadID()) return true;
    PostToMainQueue(args, Event::CreateCommandExecute(args.Line()));
    return false;
}

namespace {

// pool[.name[.instance]]: the pool and the name end at a point, a blank or a tab; the instance also at
// a line end. Parts not given stay "*".
ParameterID ReadParameterID(TextParser& parser)
{
    ParameterID id;
    id.pool = parser.ReadWordUTF8(". \t");
    if (parser.Cursor() < parser.End() && *parser.Cursor() == '.') {
        id.name = parser.ReadWordUTF8(". \t");
        if (parser.Cursor() < parser.End() && *parser.Cursor() == '.') id.inst = parser.ReadWordUTF8(". \t\n\r");
    }
    return id;
}

// On a script's thread: while scene imports or parameter changes are on their way through the main
// queue, returns once the records that were in it when it was called have been handled and handed to
// the modules (an empty command behind them has been). As a line's own record, that mark is let go by a
// stop request and by the end of the program.
void CatchUpWithMainQueue(EventHandler& handler)
{
    if (handler.GetImportsAndChangesOnTheirWay() == 0) return;
    std::shared_ptr<RecordWatch> mark = handler.PostWatched(Event::CreateCommandExecute(wxString()), false);
    if (LineFence* fence = LineFence::Current()) fence->Add(mark);
    mark->Wait();
}

// The open scenes, by ascending ID, with their names. A script first lets the imports it and the command
// line asked for begin and end (at most their bound): a scene that a failed import made for itself is
// gone by then.
std::vector<std::pair<std::uint16_t, wxString>> OpenScenes(Kernel* kernel)
{
    std::vector<std::pair<std::uint16_t, wxString>> open;
    SceneManager* manager = kernel ? kernel->GetSceneManager() : nullptr;
    if (!manager) return open;
    if (IOManager* io = kernel->GetIOManager(); io && LineFence::Current()) {
        if (EventHandler* handler = kernel->IsShuttingDown() ? nullptr : kernel->GetEventHandler())
            CatchUpWithMainQueue(*handler);
        io->Imports().WaitUntilDone(RunningImports::ANY_SCENE, RunningImports::Clock::now() + RunningImports::WAIT_BOUND);
    }
    std::vector<CountedPtr<Scene>> scenes;
    manager->GetScenes(scenes);
    for (const auto& scene : scenes) open.emplace_back(scene->GetSceneID(), scene->GetName());
    return open;
}

// The scene and camera of the render window with this ID, when it exists and has a render module.
bool FindRenderWindow(Kernel* kernel, std::int32_t windowID, std::uint16_t& sceneID, std::uint32_t& cameraID)
{
    RenderManager* manager = kernel ? kernel->GetRenderManager() : nullptr;
    if (!manager || windowID < 0 || windowID > 0xFFFF) return false;
    return manager->GetWindowBinding(std::uint16_t(windowID), sceneID, cameraID);
}

}  // namespace

// ---- Application and log ------------------------------------------------------------------------

bool CommandExit(CommandArguments& args)
{
    // Behind the commands given before it: "exit" must not overtake them.
    PostToMainQueue(args, Event::CreateQuit());
    return true;
}

bool CommandSetLogLevel(CommandArguments& args)
{
    static const char* const LEVELS[] = {"disable", "errors", "warnings", "messages", "all"};
    const int level = args.Parser().ReadKeyword(LEVELS);
    if (level < 0) {
        LogHelper("<Interpreter> Unknown log level", LOG_WARNING);
        return true;
    }
    PostToMainQueue(args, Event::CreateLogLevelSet(level), true);
    return true;
}

bool CommandWait(CommandArguments& args)
{
    std::int32_t milliseconds = 0;
    if (!args.Int(milliseconds) || milliseconds <= 0) return true;
    LogHelper(wxString::Format("<Interpreter>Waiting %li ms", long(milliseconds)), LOG_MESSAGE_LEVEL);
    args.GetInterpreter().Pause(std::chrono::milliseconds(milliseconds));
    return true;
}

bool CommandHelp(CommandArguments& args)
{
    LogHelper(args.GetInterpreter().GetHelpText(), LOG_MESSAGE_LEVEL);
    return true;
}

// ---- Modules ------------------------------------------------------------------------------------

bool CommandUseModule(CommandArguments& args)
{
    PostToMainQueue(args, Event::CreateModuleUse(args.Text()));
    return true;
}

bool CommandForbidModule(CommandArguments& args)
{
    PostToMainQueue(args, Event::CreateModuleForbid(args.Text()));
    return true;
}

bool CommandRunModule(CommandArguments& args)
{
    PostToMainQueue(args, Event::CreateModuleRun(args.Text()));
    return true;
}

bool CommandListModules(CommandArguments& args)
{
    Kernel* kernel = args.GetKernel();
    if (!kernel) return true;
    LogHelper("Available modules:", LOG_MESSAGE_LEVEL);
    for (const wxString& file : kernel->GetModuleFiles()) LogHelper(file, LOG_MESSAGE_LEVEL);
    LogHelper("Instances:", LOG_MESSAGE_LEVEL);
    std::vector<std::pair<std::shared_ptr<Module>, std::uint16_t>> instances;
    kernel->FindModuleInstances(instances, "*", 0xFFFF);
    for (const auto& [module, number] : instances)
        LogHelper(module->GetName() + wxString::Format(".%lu (", static_cast<unsigned long>(number)) +
                      module->GetModuleID().ToString() + ")",
                  LOG_MESSAGE_LEVEL);
    return true;
}

bool CommandModHelp(CommandArguments& args)
{
    Kernel* kernel = args.GetKernel();
    const wxString pattern = args.AtEnd() ? wxString("*") : args.Text();
    if (!kernel) return true;
    std::vector<std::pair<std::shared_ptr<Module>, std::uint16_t>> instances;
    kernel->FindModuleInstances(instances, pattern, 0xFFFF);
    for (const auto& [module, number] : instances) {
        LogHelper(module->GetName() + wxString::Format(".%lu", static_cast<unsigned long>(number)), LOG_MESSAGE_LEVEL);
        LogHelper(module->getDescription(), LOG_MESSAGE_LEVEL);
    }
    return true;
}

// ---- Scenes -------------------------------------------------------------------------------------

bool CommandImportScene(CommandArguments& args)
{
    const wxString fileName = args.Text();
    std::uint16_t sceneID = SceneManager::SCENE_ID_NONE;   // a new scene
    std::uint32_t nodeID = NODE_ID_NONE;                  // the new scene's root
    if (!args.AtEnd()) {
        if (!args.ID16(sceneID)) return true;
        if (!args.AtEnd() && !args.ID32(nodeID)) return true;
    }
    PostToMainQueue(args, NewEvent<Event::SCENE_IMPORT>(fileName, sceneID, nodeID));
    return true;
}

bool CommandExportScene(CommandArguments& args)
{
    std::uint16_t sceneID = 0;
    if (!args.ID16(sceneID)) return true;
    const wxString fileName = args.Text();
    std::uint32_t rootID = 0xFFFFFFFFu;   // the whole scene
    if (!args.AtEnd() && !args.ID32(rootID)) return true;
    PostToMainQueue(args, NewEvent<Event::SCENE_EXPORT>(fileName, sceneID, rootID));
    return true;
}

bool CommandListScenes(CommandArguments& args)
{
    for (const auto& [sceneID, name] : OpenScenes(args.GetKernel()))
        LogHelper(wxString::Format("SceneID = %lu, name = ", static_cast<unsigned long>(sceneID)) + name,
                  LOG_MESSAGE_LEVEL);
    return true;
}

bool CommandRenderScene(CommandArguments& args)
{
    std::uint16_t sceneID = 0;
    if (args.AtEnd()) {
        const auto scenes = OpenScenes(args.GetKernel());
        if (!scenes.empty()) sceneID = scenes.back().first;
    } else if (!args.ID16(sceneID)) {
        return true;
    }
    PostToMainQueue(args, Event::CreateSceneRender(sceneID, NODE_ID_NONE, WINDOW_ID_NONE, 0));
    return true;
}

namespace {

// The longest a script's image waits for render modules that are being made or bound.
constexpr std::chrono::seconds RENDER_MODULE_WAIT{30};

// A script's image is asked for once the render modules have taken what the lines and the command line
// before it set on its way: a window of the scene being made (its module is bound when it is there), a
// scene or camera changed, any other parameter of a module changed (a camera's kind, a setting). Without
// the wait, the request may reach a module before the change that makes it the scene's, and be refused,
// or taken by no one, or rendered as before the change.
void WaitForRenderModules(CommandArguments& args, std::uint16_t sceneID, EventHandler& handler)
{
    Kernel* kernel = args.GetKernel();
    RenderManager* manager = kernel->GetRenderManager();
    const Interpreter& interpreter = args.GetInterpreter();
    const auto deadline = std::chrono::steady_clock::now() + RENDER_MODULE_WAIT;
    const auto stopped = [&] { return interpreter.IsStopRequested() || kernel->IsShuttingDown(); };
    // The changes of parameters that the lines before set are in the main queue now.
    CatchUpWithMainQueue(handler);
    handler.WaitForRenderModules(
        [&] {
            return stopped() ||
                   (handler.GetRenderBindingsOnTheirWay() == 0 && !(manager && manager->IsOpeningWindowOf(sceneID)));
        },
        deadline);
}

}  // namespace

bool CommandRenderImage(CommandArguments& args)
{
    std::uint16_t sceneID = 0;
    std::uint32_t cameraID = 0;
    std::int32_t width = 0, height = 0;
    if (!args.ID16(sceneID) || !args.ID32(cameraID) || !args.Int(width) || !args.Int(height)) return false;
    const wxString fileName = args.Text();
    const Kernel* kernel = args.GetKernel();
    EventHandler* handler = kernel && !kernel->IsShuttingDown() ? kernel->GetEventHandler() : nullptr;
    if (handler && LineFence::Current()) WaitForRenderModules(args, sceneID, *handler);
    const std::uint64_t finished = handler ? handler->GetRenderImagesFinished(fileName) : 0;
    PostToSecondQueue(args, NewEvent<Event::RENDER_IMAGE>(std::uint32_t(sceneID), cameraID, width, height, fileName,
                                                          std::uint8_t(1), std::uint8_t(0), std::int32_t(-1), wxString()));
    // A script's next line (an "exit", a file command) expects the image to be there: the line ends when
    // the render module has rendered and saved it or said that it could not.
    // A stop request and the kernel's shut-down wake the wait (see Interpreter::StopScripts and ~Kernel).
    if (handler && LineFence::Current()) {
        const Interpreter& interpreter = args.GetInterpreter();
        handler->WaitForRenderImage(fileName, finished,
                                    [&] { return interpreter.IsStopRequested() || kernel->IsShuttingDown(); });
    }
    return true;
}

// ---- Parameters and panes -----------------------------------------------------------------------

bool CommandSetParam(CommandArguments& args)
{
    const ParameterID id = ReadParameterID(args.Parser());
    const wxString value = args.Text();
    PostToMainQueue(args, NewEvent<Event::PARAM_SET>(id, value));
    return true;
}

bool CommandGetParam(CommandArguments& args)
{
    const ParameterID pattern = args.AtEnd() ? ParameterID() : ReadParameterID(args.Parser());
    Kernel* kernel = args.GetKernel();
    if (!kernel) return true;
    std::vector<std::pair<wxString, wxString>> matches;
    kernel->GetParameters().List(pattern, matches);
    for (const auto& [name, value] : matches) LogHelper(name + " = " + value, LOG_MESSAGE_LEVEL);
    return true;
}

bool CommandShowParam(CommandArguments& args)
{
    const ParameterID id = ParameterID::FromText(args.Text());
    const bool show = ParseBoolParam(args.Latin1());
    PostToMainQueue(args, NewEvent<Event::GUI_PARAMS_SHOW>(id, std::uint8_t(show)));
    return true;
}

bool CommandShowPane(CommandArguments& args)
{
    static const struct {
        const char* name;
        int code;
    } PANES[] = {{"Console", PANE_CONSOLE}, {"Log", PANE_LOG}, {"Render", PANE_RENDER}, {"Parameters", PANE_PARAMETERS}};
    const wxString name = args.Text();
    const bool show = ParseBoolParam(args.Latin1());
    for (const auto& pane : PANES)
        if (name.CmpNoCase(pane.name) == 0) PostToMainQueue(args, Event::CreatePaneShow(pane.code, std::uint8_t(show)));
    return true;
}

// ---- Render windows -----------------------------------------------------------------------------

namespace {
bool WindowCameraCommand(CommandArguments& args, bool fit)
{
    std::int32_t windowID = 0;
    if (!args.Int(windowID)) return true;
    std::uint16_t sceneID = 0;
    std::uint32_t cameraID = 0;
    if (!FindRenderWindow(args.GetKernel(), windowID, sceneID, cameraID)) {
        LogHelper(wxString::Format("<Interpreter>No window with ID %li found or no render module associated with window",
                                   long(windowID)),
                  LOG_ERROR);
        return true;
    }
    PostToSecondQueue(args, fit ? Event::CreateSceneCameraFit(sceneID, cameraID, 0xFFFFFFFFu)
                                : Event::CreateSceneCameraResetView(sceneID, cameraID));
    return true;
}
}  // namespace

bool CommandFit(CommandArguments& args) { return WindowCameraCommand(args, true); }

bool CommandResetView(CommandArguments& args) { return WindowCameraCommand(args, false); }

bool CommandFullscreen(CommandArguments& args)
{
    std::uint16_t windowID = 0;
    if (!args.ID16(windowID)) return true;
    const bool enable = args.AtEnd() || ParseBoolParam(args.Latin1());
    PostToMainQueue(args, Event::CreateWindowFullscreenSet(windowID, enable ? 3 : 0, -1, -1, -1, -1, 0));
    return true;
}

bool CommandFullscreenSet(CommandArguments& args)
{
    std::int64_t windowID = 0;
    if (!args.Number(args.Text(), 0, 0xFFFF, windowID)) return true;
    std::int32_t mode = 0;
    if (!args.Int(mode)) return true;
    std::int32_t place[4] = {-1, -1, -1, -1};   // x, y, width, height
    for (std::int32_t& value : place)
        if (!args.AtEnd() && !args.Int(value)) return true;
    std::uint32_t colour = 0;
    if (!args.AtEnd() && !args.Unsigned(colour)) return true;
    PostToMainQueue(args, Event::CreateWindowFullscreenSet(std::uint16_t(windowID), mode, place[0], place[1],
                                                           place[2], place[3], colour));
    return true;
}

// ---- Remote execution ---------------------------------------------------------------------------

bool CommandRunOnClient(CommandArguments& args)
{
    const wxString node = args.Text();
    const wxString line = args.Text();
    if (node.Lower() != wxGetHostName().Lower()) return false;
    return args.GetInterpreter().Execute(line);
}

}  // namespace KELO

#include "kernel/kernel.h"

#include "base/check.h"
#include "base/loghelper.h"
#include "kernel/commandline.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/io/filereplacer.h"
#include "kernel/io/iomanager.h"
#include "kernel/guiservices.h"
#include "kernel/kerneldispatch.h"
#include "kernel/kernelgui.h"
#include "kernel/log/flexilog.h"
#include "kernel/modules/managers.h"
#include "kernel/modules/module.h"
#include "kernel/modules/modulethread.h"
#include "kernel/modules/processhooks.h"
#include "kernel/modules/serverbase.h"
#include "kernel/params/parameterpages.h"
#include "kernel/processexit.h"
#include "kernel/threads/threadgroup.h"
#include "scene/scenemanager.h"

#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/sstream.h>
#include <wx/utils.h>
#include <wx/wfstream.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace KELO {

std::atomic<Kernel*> Kernel::instance{nullptr};

namespace {
std::atomic<std::chrono::milliseconds::rep> shutdownBoundMs{
    std::chrono::duration_cast<std::chrono::milliseconds>(ThreadGroup::SHUTDOWN_BOUND).count()};

bool EqualNoCase(const wxString& a, const wxString& b) { return a.CmpNoCase(b) == 0; }

bool ListHoldsModule(const std::vector<wxString>& list, const wxString& name)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const wxString& entry) { return EqualNoCase(entry, name) || EqualNoCase(entry, "lib" + name); });
}

void RemoveNoCase(std::vector<wxString>& list, const wxString& name)
{
    list.erase(std::remove_if(list.begin(), list.end(), [&](const wxString& entry) { return EqualNoCase(entry, name); }),
               list.end());
}
}  // namespace

Kernel& Kernel::Create(KernelGui* gui, const wxString& appDir, GuiServices* services)
{
    if (Kernel* existing = instance.load()) return *existing;
    auto* kernel = new Kernel(gui, appDir, services);
    instance.store(kernel, std::memory_order_release);
    return *kernel;
}

bool Kernel::IsTheProgramsKernel() const { return instance.load(std::memory_order_acquire) == this; }

void Kernel::Destroy()
{
    Kernel* kernel = instance.load();
    if (!kernel) return;
    delete kernel;
    instance.store(nullptr, std::memory_order_release);
}

Kernel::Kernel(KernelGui* gui_, const wxString& appDir_, GuiServices* services_)
    : appDir(appDir_), gui(gui_), services(services_), programHooks(&ProcessHooks::Current)
{
    const std::uint64_t frequency = Platform::PerformanceFrequency();
    hasPerformanceCounter = frequency != 0;
    microsecondsPerTick = hasPerformanceCounter ? 1000000.0 / double(frequency) : 0.0;
    mainThreadID = Platform::CurrentThreadID();
    logTarget = FlexiLog::GetActive();
    userDir = DefaultUserDir();
    moduleThreads = std::make_shared<ThreadGroup>();
}

Kernel::~Kernel()
{
    life.reset();
    shuttingDown = true;
    // Log lines that other threads handed over before the end are written before the shut-down's own.
    if (eventHandler) eventHandler->WriteQueuedLogRecords(true);
    // A line of any interpreter that waits for an off-line image sees the flag now, not when the image
    // comes.
    if (eventHandler) eventHandler->WakeRenderImageWaiters();
    // A script line still running may post events or reach the modules: the script thread ends before
    // any part it could use goes away.
    interpreter.StopScripts();
    // Jobs and the event thread reach the servers and the scene manager: they end before anything they
    // could use goes away. Past the deadline the process ends instead, with what is still running
    // named in the log.
    if (eventHandler && !eventHandler->StopThreads(std::chrono::milliseconds(shutdownBoundMs.load()))) {
        LogHelper("<Kernel>Jobs are still running past the shut-down deadline", LOG_ERROR);
        EndProcess(EXIT_CODE_THREADS_RUNNING);
    }
    // Stop every module instance first, then release them; the event machinery goes last.
    std::vector<wxString> stuck;
    const auto stop = [&stuck](auto* server) {
        if (!server) return;
        for (const wxString& module : server->StopAllInstances()) stuck.push_back(module);
    };
    stop(renderManager.get());
    stop(generalManager.get());
    stop(ioManager.get());
    stop(manipulatorManager.get());
    // A module whose window closed without it (its thread did not stop in time) was left to its thread,
    // which may still use the scenes and the servers: it ends first too.
    if (stuck.empty()) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(shutdownBoundMs.load());
        for (const wxString& thread : moduleThreads->JoinAll(deadline)) stuck.push_back(thread);
    }
    if (!stuck.empty()) {
        for (const wxString& module : stuck)
            LogHelper("<Kernel>Module '" + module + "' is still running past the shut-down deadline", LOG_ERROR);
        EndProcess(EXIT_CODE_THREADS_RUNNING);
    }
    if (sceneManager) sceneManager->Clear();
    if (renderManager) renderManager->Clear();
    if (generalManager) generalManager->Clear();
    if (manipulatorManager) manipulatorManager->Clear();
    if (ioManager) ioManager->Clear();
    sceneManager.reset();
    renderManager.reset();
    generalManager.reset();
    manipulatorManager.reset();
    ioManager.reset();
    logEventHandler = nullptr;
    if (eventHandler) {
        eventHandler->Shutdown();
        if (IsTheProgramsKernel()) SetProcessEndHook(nullptr);
        parameters.SetEventHandler(nullptr);
        eventHandler.reset();
    }
    guiSettings.reset();
}

wxString Kernel::DefaultUserDir()
{
    // The user-local application-data folder: $XDG_DATA_HOME, else ~/.local/share.
    wxString base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') base = wxString::FromUTF8(xdg);
    else base = wxGetHomeDir() + "/.local/share";
    const wxString sep = wxFileName::GetPathSeparator();
    if (!base.EndsWith(sep)) base += sep;
    return base + "KELO" + sep;
}

bool Kernel::Init(unsigned poolThreads)
{
    ReadGUISettings();
    eventHandler = std::make_shared<EventHandler>(parameters, poolThreads, this);
    eventHandler->SetDispatcher([this](const Event& event) { return KernelEventDispatch(*this, event); });
    logEventHandler = eventHandler.get();
    // A way out that skips the shut-down still writes the log records waiting in the queues, and so
    // does a failed invariant check. The hooks are the process's: only the program's kernel installs
    // them, so a kernel of its own beside it neither takes them over nor clears them.
    if (IsTheProgramsKernel()) {
        SetProcessEndHook([handler = eventHandler.get()] {
            if (FlexiLog* log = FlexiLog::GetActive()) log->WriteOnEveryThread();
            handler->WriteQueuedLogRecords();
        });
        SetCheckFailureHandler(&RunProcessEndHookOnCheckFailure);
    }
    ioManager = std::make_unique<IOManager>(*this);
    sceneManager = std::make_shared<SceneManager>(eventHandler->GetSceneListener());
    manipulatorManager = std::make_unique<ManipulatorManager>(*this);
    generalManager = std::make_unique<GeneralManager>(*this);
    renderManager = std::make_unique<RenderManager>(*this);

    if (gui && !gui->CreateParametersPane()) {
        gui->DestroyParametersPane();
        return false;
    }
    if (gui) gui->LoadLayout(*guiSettings);
    initialised = true;
    if (gui) gui->CreateModuleTools();
    return true;
}

void Kernel::ReadGUISettings()
{
    for (const wxString& folder : {userDir, appDir}) {
        if (folder.empty()) continue;
        const wxString path = folder + "kelo.gui";
        if (!wxFileName::FileExists(path)) continue;
        wxFileInputStream stream(path);
        if (!stream.IsOk()) continue;
        // Read into memory only: the main window saves the layout itself.
        guiSettings = std::make_unique<wxFileConfig>(stream, wxConvAuto());
        return;
    }
    // Empty and in memory as well: a file configuration of its own would write a file of its own on
    // exit, while the settings are written only when the layout is saved.
    wxStringInputStream empty(wxEmptyString);
    guiSettings = std::make_unique<wxFileConfig>(empty, wxConvAuto());
}

bool Kernel::SaveGUISettings()
{
    const wxString path = userDir + "kelo.gui";
    const auto fail = [&](const wxString& reason) {
        LogHelper("<Kernel>GUI settings not saved to '" + path + "': " + reason, LOG_ERROR);
        return false;
    };
    auto* settings = dynamic_cast<wxFileConfig*>(guiSettings.get());
    if (!settings) return fail("there are none");
    if (!wxFileName::DirExists(userDir)) {
        wxLogNull quiet;   // reported below, in our words
        if (!wxFileName::Mkdir(userDir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL)) return fail("the folder could not be made");
    }
    FileReplacer file(path);
    if (!file.IsOk()) return fail(file.Error());
    if (!settings->Save(file.Stream(), wxConvAuto()) || !file.Commit())
        return fail(file.Error().empty() ? wxString("write error") : file.Error());
    return true;
}

void Kernel::ApplyCommandLine(const std::vector<wxString>& arguments)
{
    // Started from a terminal with work to do: what goes wrong shows there too, not only in the log.
    if (!arguments.empty() && logTarget) logTarget->SetErrorsToStderr(true);

    // The start-up script: the user's own if there is one (a folder of that name counts too), else
    // the application's, queued untested: a missing file is reported when its turn comes.
    const wxString userScript = userDir + "autoexec.cfg";
    if (wxFileName::FileExists(userScript) || wxFileName::DirExists(userScript)) {
        if (!interpreter.RunScript(userScript)) LogHelper("Could not execute user's 'autoexec.cfg' script file", LOG_WARNING);
        LogHelper("User's 'autoexec.cfg' script file was used", LOG_MESSAGE_LEVEL);
    } else {
        if (!interpreter.RunScript(appDir + "autoexec.cfg")) LogHelper("Could not execute 'autoexec.cfg' script file", LOG_WARNING);
        LogHelper("Global 'autoexec.cfg' script file was used", LOG_MESSAGE_LEVEL);
    }

    // The first scene the command line opens gets the ID after the last existing one.
    std::vector<std::uint16_t> ids;
    if (sceneManager) sceneManager->GetSceneIDs(ids);
    const unsigned firstSceneID = ids.empty() ? 0u : unsigned(ids.back()) + 1u;
    for (const CommandLineAction& action : ReadArguments(arguments, firstSceneID)) {
        switch (action.kind) {
        case CommandLineAction::SET_PARAMETER: {
            const ParameterID id = ParameterID::FromText(action.text);
            if (id.IsExact()) parameters.Set(id, action.value, wxString());
            else LogHelper("<BaseApp>Set parameter command line argument error. Invalid parameter name: '" + action.text + "'", LOG_ERROR);
            break;
        }
        case CommandLineAction::RUN_MODULE:
            // "-R name" with a blank leaves the option empty; no module has an empty name.
            if (action.text.empty()) LogHelper("<BaseApp>Run module command line argument error. Empty module name", LOG_ERROR);
            else RunModule(action.text);
            break;
        case CommandLineAction::RUN_SCRIPT:
            if (!interpreter.RunScript(action.text))
                LogHelper("Could not execute '" + action.text + "' script file", LOG_WARNING);
            break;
        case CommandLineAction::IMPORT_SCENE:
            // Each file opens in a new scene; its window is asked for under the ID that scene will get,
            // once the main loop drains the queue.
            if (eventHandler) {
                eventHandler->PostToMainThread(NewSceneImportEvent(action.text, SceneManager::SCENE_ID_NONE, NODE_ID_NONE));
                eventHandler->PostToMainThread(
                    Event::CreateSceneRender(std::uint16_t(action.sceneID), NODE_ID_NONE, WINDOW_ID_NONE, 0));
            }
            break;
        }
    }
}

std::uint64_t Kernel::ClockMicroseconds()
{
    const std::uint64_t frequency = Platform::PerformanceFrequency();
    if (frequency == 0) return 0;
    return std::uint64_t(double(Platform::PerformanceCounter()) * (1000000.0 / double(frequency)));
}

std::uint64_t Kernel::GetTime() const
{
    if (hasPerformanceCounter) return std::uint64_t(double(Platform::PerformanceCounter()) * microsecondsPerTick);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) * 1000u;
}

void Kernel::UseWallClockForTesting() { hasPerformanceCounter = false; }

void Kernel::SetShutdownBoundForTesting(std::chrono::milliseconds bound) { shutdownBoundMs = bound.count(); }

void Kernel::UseModule(const wxString& name)
{
    std::lock_guard<std::mutex> guard(moduleListLock);
    RemoveNoCase(usedModules, name);
    usedModules.insert(usedModules.begin(), name);
    RemoveNoCase(forbiddenModules, name);
}

void Kernel::ForbidModule(const wxString& name)
{
    std::lock_guard<std::mutex> guard(moduleListLock);
    RemoveNoCase(forbiddenModules, name);
    forbiddenModules.insert(forbiddenModules.begin(), name);
    RemoveNoCase(usedModules, name);
}

bool Kernel::IsModuleForbidden(const wxString& name) const
{
    std::lock_guard<std::mutex> guard(moduleListLock);
    return ListHoldsModule(forbiddenModules, name);
}

bool Kernel::IsModuleUsed(const wxString& name) const
{
    std::lock_guard<std::mutex> guard(moduleListLock);
    return ListHoldsModule(usedModules, name);
}

std::vector<wxString> Kernel::GetUsedModules() const
{
    std::lock_guard<std::mutex> guard(moduleListLock);
    return usedModules;
}

std::vector<wxString> Kernel::GetForbiddenModules() const
{
    std::lock_guard<std::mutex> guard(moduleListLock);
    return forbiddenModules;
}

std::shared_ptr<GlyphAtlas> Kernel::GetFontGlyphsTexture(const wxString& fontDescription)
{
    std::lock_guard<std::mutex> guard(fontLock);
    for (const auto& entry : fontCache)
        if (entry.first == fontDescription) return entry.second;
    if (!services) return nullptr;
    std::shared_ptr<GlyphAtlas> texture = services->CreateFontGlyphsTexture(fontDescription);
    if (texture) fontCache.emplace_back(fontDescription, texture);
    return texture;
}

bool Kernel::InitGLEW() { return services && services->InitGLEW(); }

ProcessHooks Kernel::GetProgramHooks() const { return programHooks(); }

bool Kernel::IsProgramCode() const { return programHooks == &ProcessHooks::Current; }

bool Kernel::IsLogWriterThread(std::uint32_t threadID) const
{
    if (threadID == mainThreadID) return true;
    EventHandler* handler = logEventHandler.load();
    return handler && handler->GetThreadID() == threadID;
}

bool Kernel::PostLogMessage(const wxString& text, int level)
{
    EventHandler* handler = logEventHandler.load();
    if (!handler || shuttingDown) return false;
    EventPtr event = NewEvent<Event::LOG_MESSAGE>(text, level);
    if (!event) return false;
    handler->PostToMainThread(std::move(event));
    return true;
}

bool Kernel::IsFastExit() const { return !eventHandler || eventHandler->GetFastExit(); }

int Kernel::FinishPendingWork(std::chrono::steady_clock::duration bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::vector<wxString> unfinished;
    // The commands given before the end come first (an export waits there for its scene's import).
    if (eventHandler) unfinished = eventHandler->FinishMainQueue(deadline);
    if (ioManager && !ioManager->Imports().WaitUntilDone(RunningImports::ANY_SCENE, deadline))
        for (const wxString& import : ioManager->Imports().Describe()) unfinished.push_back(import);
    for (const wxString& work : unfinished) LogHelper("<Kernel>Not finished when the program ended: " + work, LOG_ERROR);
    if (!unfinished.empty()) NoteFailedWork();
    // Imports that ended in failure: their jobs counted them before they were announced as over.
    if (ioManager && ioManager->Imports().FailedCount() != 0) NoteFailedWork();
    return exitCode.load();
}

void Kernel::NoteFailedWork()
{
    int ok = EXIT_CODE_OK;
    exitCode.compare_exchange_strong(ok, EXIT_CODE_WORK_FAILED);
}

std::shared_ptr<Module> Kernel::GetModule(ModuleID id) const
{
    const std::uint32_t server = id.ServerType();
    if (server < SERVER_MANIPULATOR || server > SERVER_GENERAL) {
        LogHelper("<Kernel>Unknown module server type, module ID '" + id.ToString() + "'", LOG_ERROR);
        return nullptr;
    }
    switch (server) {
    case SERVER_MANIPULATOR: return manipulatorManager ? manipulatorManager->GetModuleInstance(id) : nullptr;
    case SERVER_IO: return ioManager ? ioManager->GetModuleInstance(id) : nullptr;
    case SERVER_RENDER: return renderManager ? renderManager->GetModuleInstance(id) : nullptr;
    case SERVER_GENERAL: return generalManager ? generalManager->GetModuleInstance(id) : nullptr;
    default: return nullptr;
    }
}

int Kernel::FindRenderWindowOfModule(ModuleID module) const
{
    return renderManager ? renderManager->FindWindowIDByModule(module) : -1;
}

namespace {
// The user asked for the module instance: its parameter page comes to the front, now or when it is made
// (ParameterPages::BringToFront).
void BringPageToFront(Kernel& kernel, ModuleID id)
{
    const std::shared_ptr<Module> module = kernel.GetModule(id);
    KernelGui* gui = kernel.GetGui();
    if (!module || !gui) return;
    const wxString key = module->GetName() + wxString::Format(".%u", unsigned(id.Instance()));
    const auto bring = [&kernel, key] {
        KernelGui* shell = kernel.GetGui();
        if (ParameterPages* pages = shell ? shell->GetParameterPages() : nullptr) pages->BringToFront(key);
    };
    if (Platform::CurrentThreadID() == kernel.GetMainThreadID()) {
        bring();
        return;
    }
    gui->CallOnGuiThread([&kernel, life = kernel.GetLifeToken(), bring] {
        if (!life.expired() && !kernel.IsShuttingDown()) bring();
    });
}
}  // namespace

ModuleID Kernel::RunModule(const wxString& name)
{
    ModuleID id;
    // An empty name would match every module through the servers' patterns.
    if (name.empty()) {
        LogHelper("<Kernel::RunModule>Module '' could not be started", LOG_ERROR);
        return id;
    }
    if ((generalManager && !(id = generalManager->RunModule(name, false)).IsNone()) ||
        (ioManager && !(id = ioManager->RunModule(name, false)).IsNone()) ||
        (renderManager && !(id = renderManager->RunModule(name, false)).IsNone()) ||
        (manipulatorManager && !(id = manipulatorManager->RunModule(name, false)).IsNone())) {
        BringPageToFront(*this, id);
        return id;
    }
    LogHelper("<Kernel::RunModule>Module '" + name + "' could not be started", LOG_ERROR);
    return ModuleID();
}

void Kernel::ReleaseModule(ModuleID id)
{
    const std::uint32_t server = id.ServerType();
    if (server < SERVER_MANIPULATOR || server > SERVER_GENERAL) {
        LogHelper("<Kernel>Unknown module server type, module ID '" + id.ToString() + "'", LOG_ERROR);
        return;
    }
    const auto release = [&](auto* server) {
        if (!server) return;
        if (auto handle = server->HandleAt(id.ModuleIndex())) handle->ReleaseInstance(std::uint16_t(id.Instance()));
    };
    switch (server) {
    case SERVER_MANIPULATOR: release(manipulatorManager.get()); break;
    case SERVER_IO: release(ioManager.get()); break;
    case SERVER_RENDER: release(renderManager.get()); break;
    default: release(generalManager.get()); break;
    }
}

std::vector<wxString> Kernel::GetModuleFiles() const
{
    if (!initialised) {
        LogHelper("<Kernel>Kernel not initialized", LOG_ERROR);
        return {};
    }
    std::vector<wxString> files;
    const auto append = [&](const auto* server) {
        if (!server) return;
        // The general server knows the other servers' built-in modules too: each is listed once.
        for (const wxString& file : server->GetModuleFiles())
            if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
    };
    append(ioManager.get());
    append(renderManager.get());
    append(manipulatorManager.get());
    append(generalManager.get());
    return files;
}

bool Kernel::FindModuleInstances(std::vector<std::pair<std::shared_ptr<Module>, std::uint16_t>>& out,
                                 const wxString& pattern, std::uint16_t number) const
{
    if (!initialised) {
        LogHelper("<Kernel>Kernel not initialized", LOG_ERROR);
        return false;
    }
    bool found = false;
    const auto collect = [&](const auto* server) {
        if (!server) return;
        typename std::remove_pointer_t<decltype(server)>::Instances typed;
        if (server->FindModuleInstances(typed, pattern, number)) found = true;
        for (auto& [instance, n] : typed) out.emplace_back(instance, n);
    };
    collect(ioManager.get());
    collect(renderManager.get());
    collect(manipulatorManager.get());
    collect(generalManager.get());
    return found;
}

bool HasAVX2() { return Platform::DetectCPUFeatures().avx2; }

}  // namespace KELO

#pragma once
// The one process-wide object that ties the program together. It owns the event handler, the module
// servers, the scene manager, the parameter registry, the interpreter and the GUI settings, knows the
// application and per-user folders and offers the clock, module lookup and the font cache.

#include "kernel/interpreter/interpreter.h"
#include "kernel/modules/moduleid.h"
#include "kernel/params/parameterregistry.h"
#include "platform/platform.h"

#include <wx/string.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class wxConfigBase;

namespace KELO {

class KernelGui;
class GuiServices;
struct GlyphAtlas;
class EventHandler;
class FlexiLog;
class Module;
class GeneralManager;
class ManipulatorManager;
class RenderManager;
class IOManager;
class SceneManager;
class ThreadGroup;
struct ProcessHooks;

class Kernel {
public:
    // A kernel of its own: its parts reach it through what they were handed when they were made, so
    // kernels can live side by side in one process (tests do). gui: the main window (null without
    // one); services: what the GUI library lends (images, fonts, GL set-up, displays), null without.
    // The destructor shuts it down. Get() does not know it.
    Kernel(KernelGui* gui, const wxString& appDir, GuiServices* services = nullptr);
    ~Kernel();

    // The program's kernel: builds it when none exists; otherwise does nothing. Returns it, for its
    // maker to hand on.
    static Kernel& Create(KernelGui* gui, const wxString& appDir, GuiServices* services = nullptr);
    // Shuts the program's kernel down and frees it; Get() is null afterwards.
    static void Destroy();
    // The program's kernel, for the few places that are entered without one (DEVELOPERS.md lists them).
    static Kernel* Get() { return instance.load(std::memory_order_acquire); }
    // Module libraries carry their own copy of this pointer; a module's constructor points it at the
    // running kernel.
    static void SetInstance(Kernel* kernel) { instance.store(kernel, std::memory_order_release); }

    // Reads the GUI settings and creates the kernel's parts. False when a core part is missing.
    // poolThreads 0: one pool thread per processor.
    bool Init(unsigned poolThreads = 0);

    // Microseconds on the kernel's clock: the performance counter, else the wall clock in ms × 1000.
    std::uint64_t GetTime() const;
    // The same clock without a kernel (log lines written before it exists).
    static std::uint64_t ClockMicroseconds();

    wxString GetAppDir() const { return appDir; }
    wxString GetUserDir() const { return userDir; }
    // The user-local application-data folder, the separator, "KELO" and the separator.
    static wxString DefaultUserDir();

    // Applies the command line's arguments (after the program path): the start-up script first, then
    // parameter settings, module starts, scripts and scene files in argument order.
    void ApplyCommandLine(const std::vector<wxString>& arguments);

    // Preferred and forbidden module names.
    void UseModule(const wxString& name);
    void ForbidModule(const wxString& name);
    // Whether a list holds the name, or "lib" followed by it, in any letter case: the servers find
    // modules by file names of either spelling.
    bool IsModuleForbidden(const wxString& name) const;
    bool IsModuleUsed(const wxString& name) const;
    std::vector<wxString> GetUsedModules() const;
    std::vector<wxString> GetForbiddenModules() const;

    // The glyph atlas of a font (by its native description), built once and shared.
    std::shared_ptr<GlyphAtlas> GetFontGlyphsTexture(const wxString& fontDescription);
    bool InitGLEW();

    // The module instance with this ID, or null (unknown server type logged).
    std::shared_ptr<Module> GetModule(ModuleID id) const;
    // Starts one instance of the named module (general, IO, render, manipulator server in turn).
    ModuleID RunModule(const wxString& name);
    void ReleaseModule(ModuleID id);
    std::vector<wxString> GetModuleFiles() const;
    // Instances whose module name matches the pattern (all instances with number 0xFFFF).
    bool FindModuleInstances(std::vector<std::pair<std::shared_ptr<Module>, std::uint16_t>>& out,
                             const wxString& pattern, std::uint16_t number) const;
    GeneralManager* GetGeneralManager() const { return generalManager.get(); }
    ManipulatorManager* GetManipulatorManager() const { return manipulatorManager.get(); }
    RenderManager* GetRenderManager() const { return renderManager.get(); }
    IOManager* GetIOManager() const { return ioManager.get(); }
    SceneManager* GetSceneManager() const { return sceneManager.get(); }
    // For jobs and threads: they hold what they use while they run. The kernel's shut-down joins them
    // before it lets go of its own references.
    std::shared_ptr<SceneManager> ShareSceneManager() const { return sceneManager; }
    std::shared_ptr<EventHandler> ShareEventHandler() const { return eventHandler; }
    // The group of the module instances' threads. The kernel's shut-down joins it; an instance keeps
    // it while it lives, so that its release still finds it.
    std::shared_ptr<ThreadGroup> ShareModuleThreads() const { return moduleThreads; }
    // The ID of the render window that draws for this module, or -1.
    int FindRenderWindowOfModule(ModuleID module) const;

    KernelGui* GetGui() const { return gui; }
    GuiServices* GetServices() const { return services; }
    EventHandler* GetEventHandler() const { return eventHandler.get(); }
    ParameterRegistry& GetParameters() { return parameters; }
    Interpreter& GetInterpreter() { return interpreter; }
    // The log sink that was active when the kernel was built (modules make it theirs).
    FlexiLog* GetLogTarget() const { return logTarget; }
    // The process-wide hooks as the program's own code holds them now, whichever copy of the code asks
    // (modules make them theirs).
    ProcessHooks GetProgramHooks() const;
    // Whether the calling code is the copy that built the kernel: false in a module library, which
    // links copies of the layers of its own.
    bool IsProgramCode() const;
    wxConfigBase* GetGUISettings() const { return guiSettings.get(); }
    // Writes the whole GUI settings to "kelo.gui" in the per-user folder (made when missing). The file
    // is replaced only by a complete new one; a failure is logged and answered false, and the file
    // stays as it was.
    bool SaveGUISettings();
    std::uint32_t GetMainThreadID() const { return mainThreadID; }
    // Expires when the kernel starts to go: work handed to the GUI thread to run later checks it
    // before it touches the kernel.
    std::weak_ptr<const void> GetLifeToken() const { return life; }
    bool IsInitialised() const { return initialised.load(); }
    bool IsShuttingDown() const { return shuttingDown.load(); }
    bool HasPerformanceCounter() const { return hasPerformanceCounter; }

    // Log routing: the GUI thread and the event-handler thread write log records themselves; other
    // threads hand them over through the main queue.
    bool IsLogWriterThread(std::uint32_t threadID) const;
    bool PostLogMessage(const wxString& text, int level);

    // Kernel parameter "fastExit": closing the main window ends the process at once.
    bool IsFastExit() const;

    // On the GUI thread, when the program is told to end ("exit", the main window closed): lets the
    // exports and imports asked for before finish, at most the bound, and names in the log what could
    // not. The exit code that says how it went, which the program then ends with.
    int FinishPendingWork(std::chrono::steady_clock::duration bound);
    int GetExitCode() const { return exitCode.load(); }
    // An import or export that was asked for failed or was refused (the place that knows why logged
    // it): the run ends with EXIT_CODE_WORK_FAILED unless it ends with a graver code. Any thread.
    void NoteFailedWork();

    // For tests: a clock without a performance counter.
    void UseWallClockForTesting();
    // For tests: how long the shut-down waits for jobs before it ends the process instead (10 s).
    static void SetShutdownBoundForTesting(std::chrono::milliseconds bound);

    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

private:
    void ReadGUISettings();
    // Whether this is the kernel that Create made (and Get returns).
    bool IsTheProgramsKernel() const;

    static std::atomic<Kernel*> instance;

    std::shared_ptr<const int> life = std::make_shared<const int>(0);
    std::uint32_t mainThreadID = 0;
    std::atomic<bool> initialised{false};
    std::atomic<bool> shuttingDown{false};
    std::atomic<int> exitCode{0};
    mutable std::mutex moduleListLock;   // the dispatcher threads and module creation share the lists
    std::vector<wxString> usedModules;
    std::vector<wxString> forbiddenModules;
    wxString appDir;
    wxString userDir;
    KernelGui* gui = nullptr;
    GuiServices* services = nullptr;
    std::mutex fontLock;
    std::vector<std::pair<wxString, std::shared_ptr<GlyphAtlas>>> fontCache;
    double microsecondsPerTick = 0.0;
    bool hasPerformanceCounter = false;
    std::unique_ptr<wxConfigBase> guiSettings;
    FlexiLog* logTarget = nullptr;
    std::shared_ptr<ThreadGroup> moduleThreads;
    // Set by the constructor, so it is the reader compiled into the program.
    ProcessHooks (*const programHooks)() = nullptr;
    ParameterRegistry parameters;
    Interpreter interpreter{this};
    std::shared_ptr<EventHandler> eventHandler;
    // The same, for log calls from any thread: set once it is complete, cleared before it goes.
    std::atomic<EventHandler*> logEventHandler{nullptr};
    std::unique_ptr<IOManager> ioManager;
    std::shared_ptr<SceneManager> sceneManager;
    std::unique_ptr<ManipulatorManager> manipulatorManager;
    std::unique_ptr<GeneralManager> generalManager;
    std::unique_ptr<RenderManager> renderManager;
};

// True when the processor can run the ray tracer's AVX2 code.
bool HasAVX2();

}  // namespace KELO

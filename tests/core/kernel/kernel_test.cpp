#include "base/check.h"
#include "image/glyphatlas.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/guiservices.h"
#include "kernel/io/filereplacer.h"
#include "kernel/kernelgui.h"
#include "kernel/log/flexilog.h"
#include "kernel/modules/builtinmodules.h"
#include "kernel/modules/module.h"
#include "kernel/processexit.h"
#include "kernel/threads/threadgroup.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"
#include "support/logcapture.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>
#include <wx/config.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <cstdlib>
#include <thread>

namespace KELO {
namespace {

// Stands in for the main window and the GUI's services: counts what the kernel asks of them.
class FakeGui : public KernelGui, public GuiServices {
public:
    bool CreateParametersPane() override { ++panes; return paneOk; }
    void DestroyParametersPane() override { ++destroyed; }
    void LoadLayout(wxConfigBase& settings) override { layoutValue = settings.Read("/MainWindow/aui_perspective", ""); }
    void CreateModuleTools() override { ++tools; }
    std::shared_ptr<GlyphAtlas> CreateFontGlyphsTexture(const wxString&) override
    {
        ++fontsBuilt;
        return std::make_shared<GlyphAtlas>();
    }
    bool InitGLEW() override { return false; }
    void RequestClose() override { ++closeRequests; }
    void CheckLogLevel(int) override {}
    void ResizeIcons(int) override {}
    void ShowPane(int, bool) override {}
    void CallOnGuiThread(std::function<void()> work) override { work(); }
    Platform::DisplayModes* GetDisplayModes() override { return nullptr; }
    bool ReadImage(wxInputStream&, RGBImage&) override { return false; }
    bool WritePNG(const RGBImage&, wxOutputStream&) override { return false; }
    int closeRequests = 0;

    bool paneOk = true;
    int panes = 0, destroyed = 0, tools = 0, fontsBuilt = 0;
    wxString layoutValue;
};

// Points the per-user folder at a fresh folder for the test's kernel.
class KernelTest : public testing::Test {
protected:
    void TearDown() override
    {
        Kernel::Destroy();
    }

    Testing::TempDir dataHome, appDir;
    Testing::ScopedEnv userData{"XDG_DATA_HOME", dataHome.Path().string()};
    Kernel* kernel = nullptr;   // the test's kernel
};

TEST_F(KernelTest, IsOneObjectUntilDestroyed)
{
    FakeGui gui;
    Kernel::Create(&gui, "/first/");
    Kernel* first = Kernel::Get();
    Kernel::Create(nullptr, "/second/");
    EXPECT_EQ(Kernel::Get(), first);
    EXPECT_EQ(Kernel::Get()->GetAppDir(), "/first/");
    EXPECT_EQ(Kernel::Get()->GetGui(), &gui);
    EXPECT_EQ(Kernel::Get()->GetUserDir(), wxString::FromUTF8(dataHome.Path().string()) + "/KELO/");
    Kernel::Destroy();
    EXPECT_EQ(Kernel::Get(), nullptr);
    Kernel::Destroy();   // a second destroy is harmless
}

// Notes where it ran: the kernel it was made with hands it everything, and its loop's end.
class SideBySideModule : public Module {
public:
    SideBySideModule(const ModuleID& id, const wxString& name, Kernel* kernel) : Module(id, name, 0, kernel) {}
    static Module* Make(const ModuleID& id, const wxString& name, Kernel* kernel) { return new SideBySideModule(id, name, kernel); }
    void onDone() override { done = true; }
    std::atomic<bool> done{false};
};

// Kernels of their own share nothing: each has its modules, their threads and its scenes, and the
// end of one leaves the other running.
TEST_F(KernelTest, TwoKernelsLiveSideBySide)
{
    const int index = MatchBuiltinModule("SceneGraph");
    ASSERT_GE(index, 0);
    const BuiltinModuleFactory saved = GetBuiltinFactory(std::size_t(index));
    RegisterBuiltinModule("SceneGraph", &SideBySideModule::Make);
    auto first = std::make_unique<Kernel>(nullptr, wxString::FromUTF8(appDir.Path().string() + "/"));
    auto second = std::make_unique<Kernel>(nullptr, "");
    ASSERT_TRUE(first->Init(1));
    ASSERT_TRUE(second->Init(1));
    EXPECT_EQ(Kernel::Get(), nullptr);   // neither is the program's kernel

    const ModuleID firstID = first->RunModule("SceneGraph");
    const ModuleID secondID = second->RunModule("SceneGraph");
    ASSERT_FALSE(firstID.IsNone());
    ASSERT_FALSE(secondID.IsNone());
    const auto mine = std::dynamic_pointer_cast<SideBySideModule>(first->GetModule(firstID));
    const auto theirs = std::dynamic_pointer_cast<SideBySideModule>(second->GetModule(secondID));
    ASSERT_TRUE(mine && theirs);
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(mine->GetKernel(), first.get());
    EXPECT_EQ(theirs->GetKernel(), second.get());
    EXPECT_NE(first->ShareModuleThreads(), second->ShareModuleThreads());
    EXPECT_TRUE(Testing::WaitUntil([&] { return first->ShareModuleThreads()->Running() == 1 && second->ShareModuleThreads()->Running() == 1; }));

    const std::uint16_t scene = first->GetSceneManager()->CreateScene("only here", SceneManager::SCENE_ID_NONE);
    EXPECT_TRUE(first->GetSceneManager()->GetScene(scene));
    EXPECT_FALSE(second->GetSceneManager()->GetScene(scene));

    // The second kernel's end stops and joins its module's thread, and only that one.
    second.reset();
    EXPECT_TRUE(theirs->done);
    EXPECT_TRUE(theirs->IsThreadFinished());
    EXPECT_FALSE(mine->done);
    EXPECT_TRUE(mine->IsRunning());
    EXPECT_EQ(first->GetModule(firstID), mine);
    first.reset();
    EXPECT_TRUE(mine->done);
    RegisterBuiltinModule("SceneGraph", saved);
}

TEST_F(KernelTest, ReadsGuiSettingsFromTheUserFolderFirst)
{
    const std::string appFolder = appDir.Path().string() + "/";
    appDir.Write("kelo.gui", "[MainWindow]\naui_perspective=from-app\n");
    FakeGui gui;

    kernel = &Kernel::Create(&gui, wxString::FromUTF8(appFolder));
    ASSERT_TRUE(kernel->Init());
    EXPECT_EQ(gui.layoutValue, "from-app");
    EXPECT_TRUE(kernel->IsInitialised());
    EXPECT_EQ(gui.tools, 1);
    Kernel::Destroy();

    dataHome.Write("KELO/kelo.gui", "[MainWindow]\naui_perspective=from-user\n");
    kernel = &Kernel::Create(&gui, wxString::FromUTF8(appFolder));
    kernel->Init();
    EXPECT_EQ(gui.layoutValue, "from-user");
}

TEST_F(KernelTest, SettingsWithoutAFileStayInMemory)
{
    // Nothing to read: the settings start empty and leave no file anywhere when the kernel goes; they
    // reach a file only when the main window saves its layout.
    Testing::TempDir home;
    Testing::ScopedEnv homeFolder("HOME", home.Path().string());
    kernel = &Kernel::Create(nullptr, wxString::FromUTF8(appDir.Path().string() + "/"));
    ASSERT_TRUE(kernel->Init(1));
    wxConfigBase& settings = *kernel->GetGUISettings();
    EXPECT_FALSE(settings.HasEntry("/MainWindow/aui_perspective"));
    settings.Write("/Probe/undocked", true);
    Kernel::Destroy();
    for (const Testing::TempDir* folder : {&home, &dataHome, &appDir})
        EXPECT_TRUE(std::filesystem::is_empty(folder->Path())) << folder->Path();
}

TEST_F(KernelTest, InitFailsWhenThePaneCannotBeBuilt)
{
    FakeGui gui;
    gui.paneOk = false;
    kernel = &Kernel::Create(&gui, "");
    EXPECT_FALSE(kernel->Init());
    EXPECT_FALSE(kernel->IsInitialised());
    EXPECT_EQ(gui.destroyed, 1);
    EXPECT_EQ(gui.tools, 0);
}

TEST_F(KernelTest, KeepsPreferredAndForbiddenModules)
{
    kernel = &Kernel::Create(nullptr, "");
    kernel->UseModule("RayTracer");
    kernel->UseModule("Navigation");
    kernel->UseModule("raytracer");   // moves to the front, whatever its case
    EXPECT_EQ(kernel->GetUsedModules(), (std::vector<wxString>{"raytracer", "Navigation"}));

    kernel->ForbidModule("Navigation");
    EXPECT_EQ(kernel->GetUsedModules(), (std::vector<wxString>{"raytracer"}));
    EXPECT_EQ(kernel->GetForbiddenModules(), (std::vector<wxString>{"Navigation"}));

    kernel->ForbidModule("libRayTracer");
    struct Case {
        const char* name;
        bool forbidden;
    };
    const Case cases[] = {{"raytracer", true}, {"RAYTRACER", true}, {"libraytracer", true},
                          {"navigation", true}, {"libnavigation", false}, {"IOObj", false}};
    for (const Case& c : cases) EXPECT_EQ(kernel->IsModuleForbidden(c.name), c.forbidden) << c.name;

    kernel->UseModule("Navigation");
    EXPECT_FALSE(kernel->IsModuleForbidden("Navigation"));
}

// A used module is recognised by the same rule as a forbidden one, so the two never disagree on a name.
TEST_F(KernelTest, UsedAndForbiddenNamesCompareAlike)
{
    struct Case {
        const char* listed;
        const char* asked;
        bool holds;
    };
    const Case cases[] = {
        {"RayTracer", "RayTracer", true}, {"raytracer", "RayTracer", true}, {"RAYTRACER", "raytracer", true},
        {"libRayTracer", "RayTracer", true}, {"LIBraytracer", "RayTracer", true}, {"RayTracer", "libRayTracer", false},
        {"RayTracer", "RayTrace", false}, {"RayTrace", "RayTracer", false}, {"Navigation", "RayTracer", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.listed) + " / " + c.asked);
        kernel = &Kernel::Create(nullptr, "");
        kernel->UseModule(c.listed);
        EXPECT_EQ(kernel->IsModuleUsed(c.asked), c.holds);
        EXPECT_FALSE(kernel->IsModuleForbidden(c.asked));
        kernel->ForbidModule(c.listed);
        EXPECT_EQ(kernel->IsModuleForbidden(c.asked), c.holds);
        EXPECT_FALSE(kernel->IsModuleUsed(c.asked));
        Kernel::Destroy();
    }
}

TEST_F(KernelTest, SaveGuiSettingsWritesTheWholeSettingsIntoANewUserFolder)
{
    kernel = &Kernel::Create(nullptr, wxString::FromUTF8(appDir.Path().string() + "/"));
    ASSERT_TRUE(kernel->Init(1));
    wxConfigBase& settings = *kernel->GetGUISettings();
    settings.Write("/MainWindow/aui_perspective", "layout2|name=Render");
    settings.Write("/ScriptEditorDialog/pos_x", 321L);
    settings.Write(wxString::FromUTF8("/Params/Name \u00e9"), wxString::FromUTF8("\u00e9t\u00e9"));
    ASSERT_FALSE(std::filesystem::exists(dataHome.Path() / "KELO"));
    ASSERT_TRUE(kernel->SaveGUISettings());
    const std::string written = Testing::ReadFile((dataHome.Path() / "KELO" / "kelo.gui").string());
    EXPECT_NE(written.find("aui_perspective=layout2|name=Render"), std::string::npos) << written;
    EXPECT_NE(written.find("[ScriptEditorDialog]"), std::string::npos) << written;
    Kernel::Destroy();

    // A new kernel reads back what was written.
    kernel = &Kernel::Create(nullptr, wxString::FromUTF8(appDir.Path().string() + "/"));
    ASSERT_TRUE(kernel->Init(1));
    wxConfigBase& again = *kernel->GetGUISettings();
    EXPECT_EQ(again.Read("/MainWindow/aui_perspective", ""), "layout2|name=Render");
    EXPECT_EQ(again.ReadLong("/ScriptEditorDialog/pos_x", 0), 321L);
    EXPECT_EQ(again.Read(wxString::FromUTF8("/Params/Name \u00e9"), ""), wxString::FromUTF8("\u00e9t\u00e9"));
}

// The settings file is replaced only by a complete one: a write that fails says so and leaves the old
// file as it was, with no temporary file beside it.
TEST_F(KernelTest, SaveGuiSettingsThatCannotWriteSaysSoAndKeepsTheOldFile)
{
    const std::string old = "[MainWindow]\naui_perspective=old\n";
    const std::string path = dataHome.Write("KELO/kelo.gui", old);
    kernel = &Kernel::Create(nullptr, wxString::FromUTF8(appDir.Path().string() + "/"));
    ASSERT_TRUE(kernel->Init(1));
    kernel->GetGUISettings()->Write("/MainWindow/aui_perspective", wxString('x', 5000));

    struct Case {
        const char* what;
        std::function<void()> arrange, restore;
        const char* reason;
    };
    const Case cases[] = {
        {"disk full", [] { FileReplacer::FailWritesAfterForTesting(100); }, [] { FileReplacer::FailWritesAfterForTesting(0); },
         "No space left on device"},
        {"read-only file", [&] { std::filesystem::permissions(path, std::filesystem::perms::owner_read); },
         [&] { std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write); },
         "it is read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Testing::LogCapture log;
        c.arrange();
        EXPECT_FALSE(kernel->SaveGUISettings());
        c.restore();
        EXPECT_TRUE(log.Has("<Kernel>GUI settings not saved to '" + path + "': " + c.reason, 1)) << log.FileContents();
        EXPECT_EQ(Testing::ReadFile(path), old);
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dataHome.Path() / "KELO")) ++files;
        EXPECT_EQ(files, 1u);
    }

    // A per-user folder that cannot be made (a file stands in its way).
    Kernel::Destroy();
    Testing::TempDir blocked;
    blocked.Write("KELO", "a file");
    Testing::ScopedEnv other("XDG_DATA_HOME", blocked.Path().string());
    kernel = &Kernel::Create(nullptr, "");
    ASSERT_TRUE(kernel->Init(1));
    Testing::LogCapture log;
    EXPECT_FALSE(kernel->SaveGUISettings());
    EXPECT_EQ(log.Count(), 1u);
    EXPECT_EQ(Testing::ReadFile(blocked.File("KELO")), "a file");
}

TEST_F(KernelTest, ModuleQueriesBeforeInitAndBadServerTypesChangeNothing)
{
    Testing::LogCapture log;
    kernel = &Kernel::Create(nullptr, "");
    EXPECT_TRUE(kernel->GetModuleFiles().empty());
    std::vector<std::pair<std::shared_ptr<Module>, std::uint16_t>> found;
    EXPECT_FALSE(kernel->FindModuleInstances(found, "*", 0xFFFF));
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(log.Records().size(), 2u);
    EXPECT_TRUE(log.Has("<Kernel>Kernel not initialized", 1));

    log.Clear();
    kernel->ReleaseModule(ModuleID(7, 1, 1));
    EXPECT_TRUE(log.Has("<Kernel>Unknown module server type, module ID '7:1:1'", 1));
    kernel->ReleaseModule(ModuleID(SERVER_GENERAL, 500, 3));   // no such handle: nothing happens
    EXPECT_EQ(log.Count(), 1u);
}

TEST_F(KernelTest, SharesOneGlyphTexturePerFont)
{
    FakeGui gui;
    kernel = &Kernel::Create(&gui, "", &gui);
    auto a = kernel->GetFontGlyphsTexture("Sans 12");
    auto b = kernel->GetFontGlyphsTexture("Sans 12");
    auto c = kernel->GetFontGlyphsTexture("Serif 12");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(gui.fontsBuilt, 2);
}

TEST_F(KernelTest, ClockRuns)
{
    kernel = &Kernel::Create(nullptr, "");
    EXPECT_TRUE(kernel->HasPerformanceCounter());
    const std::uint64_t t0 = kernel->GetTime();
    Platform::SleepMs(2);
    EXPECT_GE(kernel->GetTime() - t0, 1500u);

    kernel->UseWallClockForTesting();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(kernel->GetTime() % 1000, 0u);
}

TEST_F(KernelTest, CommandLineReportsBadParameterNames)
{
    Testing::LogCapture capture;
    kernel = &Kernel::Create(nullptr, "");
    kernel->ApplyCommandLine({"-D=5", "-D*.eventTimeout=5"});
    EXPECT_TRUE(capture.Has("<BaseApp>Set parameter command line argument error. Invalid parameter name: ''", 1));
    EXPECT_TRUE(capture.Has("<BaseApp>Set parameter command line argument error. Invalid parameter name: '*.eventTimeout'", 1));
    // The kernel's script thread may still be logging: it goes before the capture does.
    Kernel::Destroy();
}

// A long job that uses the kernel's scene manager until it is asked to stop, as an import does.
class SceneManagerUser : public ThreadPoolJob {
public:
    SceneManagerUser(Kernel& kernel, std::atomic<int>& state) : kernel(kernel), state(state) {}
    void Run() override
    {
        state = 1;
        std::vector<std::uint16_t> ids;
        while (!StopRequested()) {
            SceneManager* scenes = kernel.GetSceneManager();
            if (!scenes) {
                state = 3;   // the scene manager went while the job still ran
                return;
            }
            scenes->GetSceneIDs(ids);
        }
        state = 2;
    }

private:
    Kernel& kernel;
    std::atomic<int>& state;
};

TEST_F(KernelTest, ShutDownEndsJobsBeforeWhatTheyUseGoes)
{
    kernel = &Kernel::Create(nullptr, "");
    ASSERT_TRUE(kernel->Init(1));
    std::atomic<int> onThread{0}, onPool{0};
    ASSERT_TRUE(kernel->GetEventHandler()->StartJobThread(std::make_unique<SceneManagerUser>(*kernel, onThread)));
    kernel->GetEventHandler()->AddJob(std::make_unique<SceneManagerUser>(*kernel, onPool));
    EXPECT_TRUE(Testing::WaitUntil([&] { return onThread != 0 && onPool != 0; }));
    ASSERT_EQ(onThread.load(), 1);
    ASSERT_EQ(onPool.load(), 1);
    Kernel::Destroy();
    EXPECT_EQ(onThread.load(), 2);
    EXPECT_EQ(onPool.load(), 2);
}

// A job that never ends, whatever it is told. It shares its flag by count: it outlives the test only in
// the child process that the death test ends.
class StuckJob : public ThreadPoolJob {
public:
    explicit StuckJob(std::shared_ptr<std::atomic<bool>> release) : release(std::move(release)) {}
    void Run() override
    {
        Testing::WaitUntil([this] { return release->load(); }, std::chrono::minutes(1));
    }
    wxString Describe() const override { return "import of 'endless.obj'"; }

private:
    std::shared_ptr<std::atomic<bool>> release;
};

// Past its deadline the shut-down does not tear down what a running job uses: it names the job in the
// log and ends the process, with the exit code that says so.
TEST_F(KernelTest, ShutDownPastItsDeadlineEndsTheProcessNamingWhatStillRuns)
{
    testing::FLAGS_gtest_death_test_style = "fast";   // the child must write into this test's folder
    Testing::TempDir logDir;
    const std::string logPath = logDir.File("shutdown.log");
    EXPECT_EXIT(
        {
            FlexiLog log(nullptr, wxString::FromUTF8(logPath));
            FlexiLog::SetActive(&log);
            Kernel::SetShutdownBoundForTesting(std::chrono::milliseconds(200));
            kernel = &Kernel::Create(nullptr, "");
            kernel->Init(1);
            kernel->GetEventHandler()->StartJobThread(std::make_unique<StuckJob>(std::make_shared<std::atomic<bool>>(false)));
            Kernel::Destroy();
            std::_Exit(0);   // not reached
        },
        testing::ExitedWithCode(EXIT_CODE_THREADS_RUNNING), "");
    const std::string log = Testing::ReadFile(logPath);
    EXPECT_NE(log.find("Error: <EventHandler>Still running: import of 'endless.obj'"), std::string::npos) << log;
    EXPECT_NE(log.find("Error: <Kernel>Jobs are still running past the shut-down deadline"), std::string::npos) << log;
}

// Log records that other threads handed over and that the GUI thread has not written yet are written on
// every way out: an orderly shut-down, and an end of the process at once (the fast exit).
TEST_F(KernelTest, QueuedLogRecordsAreWrittenOnEveryWayOut)
{
    testing::FLAGS_gtest_death_test_style = "fast";   // the child must write into this test's folder
    Testing::TempDir logDir;
    const auto queueAndEnd = [&](const std::string& file, bool fast) {
        FlexiLog log(nullptr, wxString::FromUTF8(logDir.File(file)));
        FlexiLog::SetActive(&log);
        kernel = &Kernel::Create(nullptr, "");
        kernel->Init(1);
        std::thread([] { LogHelper("from a worker, just before the end", LOG_MESSAGE_LEVEL); }).join();
        if (fast) EndProcess(EXIT_CODE_OK);
        Kernel::Destroy();
        FlexiLog::SetActive(nullptr);
    };
    EXPECT_EXIT(queueAndEnd("fast.log", true), testing::ExitedWithCode(0), "");
    queueAndEnd("orderly.log", false);
    for (const char* file : {"fast.log", "orderly.log"})
        EXPECT_NE(Testing::ReadFile(logDir.File(file)).find("from a worker, just before the end"), std::string::npos) << file;
}

// A failed invariant check is a way out as well: the records still waiting are written before it aborts.
TEST_F(KernelTest, AFailedCheckWritesTheQueuedLogRecordsFirst)
{
    testing::FLAGS_gtest_death_test_style = "fast";   // the child must write into this test's folder
    Testing::TempDir logDir;
    const std::string logPath = logDir.File("check.log");
    EXPECT_DEATH(
        {
            FlexiLog log(nullptr, wxString::FromUTF8(logPath));
            FlexiLog::SetActive(&log);
            kernel = &Kernel::Create(nullptr, "");
            kernel->Init(1);
            std::thread([] { LogHelper("from a worker, just before the check", LOG_MESSAGE_LEVEL); }).join();
            KELO_CHECK(logPath.empty(), "broken on purpose");
        },
        "<Check> .*: broken on purpose \\(logPath\\.empty\\(\\)\\)");
    EXPECT_NE(Testing::ReadFile(logPath).find("from a worker, just before the check"), std::string::npos);
}

// "-R" with nothing after it (as in "-R name", with a blank) names no module: refused, and nothing runs.
TEST_F(KernelTest, AnEmptyModuleNameIsRefused)
{
    Testing::LogCapture capture;
    kernel = &Kernel::Create(nullptr, "");
    ASSERT_TRUE(kernel->Init(1));
    kernel->GetEventHandler()->MainQueue().ReleaseAll();
    kernel->ApplyCommandLine({"-R"});
    EXPECT_TRUE(capture.Has("<BaseApp>Run module command line argument error. Empty module name", 1));
    EXPECT_TRUE(kernel->RunModule("").IsNone());
    EXPECT_TRUE(capture.Has("<Kernel::RunModule>Module '' could not be started", 1));
    std::vector<std::pair<std::shared_ptr<Module>, std::uint16_t>> running;
    kernel->FindModuleInstances(running, "*", 0xFFFF);
    EXPECT_TRUE(running.empty());
    Kernel::Destroy();
}

// "-D" arguments take effect at once; without an instance they reach every instance and later ones.
TEST_F(KernelTest, CommandLineSetsParametersAtOnce)
{
    kernel = &Kernel::Create(nullptr, "");
    ASSERT_TRUE(kernel->Init(1));
    ParameterRegistry& parameters = kernel->GetParameters();
    kernel->ApplyCommandLine({"-Dkernel.iconsSize=40", "-DNavigation.eventTimeout=500", "-Dkernel.logSyncEveryMsg",
                             "-DA.b.3=x=y"});
    struct Want {
        ParameterID id;
        const char* value;
    };
    const Want wants[] = {
        {{"kernel", "iconsSize", "0"}, "40"},
        {{"kernel", "iconsSize", "predef"}, "40"},
        {{"Navigation", "eventTimeout", "predef"}, "500"},
        {{"kernel", "logSyncEveryMsg", "0"}, ""},
        {{"A", "b", "3"}, "x=y"},
    };
    for (const Want& w : wants) EXPECT_EQ(parameters.Get(w.id), w.value) << w.id.ToString();
    // The kernel's own field follows when the GUI thread handles the change.
    bool changed = false;
    while (EventPtr event = kernel->GetEventHandler()->MainQueue().Pop(0)) {
        if (event->type == Event::PARAM_CHANGED && PayloadOf<Event::PARAM_CHANGED>(*event).id.name == "iconsSize")
            changed = PayloadOf<Event::PARAM_CHANGED>(*event).value == "40";
    }
    EXPECT_TRUE(changed);
}

struct QueuedRequest {
    std::int32_t type;
    wxString fileName;
    std::uint32_t sceneID;
    std::uint32_t nodeOrCamera;
};

// Scene files open in new scenes whose render windows are asked for under the IDs predicted for them,
// after the last existing scene; parameters and scripts in between change nothing of that.
TEST_F(KernelTest, CommandLineQueuesAnImportAndAWindowPerSceneFile)
{
    struct Case {
        int existingScenes;
        std::vector<wxString> arguments;
        std::vector<QueuedRequest> want;
    };
    const Case cases[] = {
        {0, {"a.obj", "-Dkernel.evtsPerIteration=64", "b.stl"},
         {{Event::SCENE_IMPORT, "a.obj", 0xFFFF, 0xFFFFFFFF}, {Event::SCENE_RENDER, "", 0, 0xFFFFFFFF},
          {Event::SCENE_IMPORT, "b.stl", 0xFFFF, 0xFFFFFFFF}, {Event::SCENE_RENDER, "", 1, 0xFFFFFFFF}}},
        {2, {"model.CFG"},   // the script test is case-sensitive: a scene file
         {{Event::SCENE_IMPORT, "model.CFG", 0xFFFF, 0xFFFFFFFF}, {Event::SCENE_RENDER, "", 2, 0xFFFFFFFF}}},
        {1, {"start.cfg", "-Rnothing", "-Dx.y.0=1"}, {}},
    };
    for (const Case& c : cases) {
        Testing::LogCapture capture;
        kernel = &Kernel::Create(nullptr, "");
        ASSERT_TRUE(kernel->Init(1));
        for (int i = 0; i < c.existingScenes; ++i) kernel->GetSceneManager()->CreateScene("s", SceneManager::SCENE_ID_NONE);
        EventQueue& queue = kernel->GetEventHandler()->MainQueue();
        queue.ReleaseAll();
        kernel->ApplyCommandLine(c.arguments);

        std::vector<QueuedRequest> got;
        while (EventPtr event = queue.Pop(0)) {
            if (event->type == Event::SCENE_IMPORT) {
                const auto& import = PayloadOf<Event::SCENE_IMPORT>(*event);
                got.push_back({event->type, import.fileName, import.sceneID, import.nodeID});
            } else if (event->type == Event::SCENE_RENDER) {
                const auto& render = PayloadOf<Event::SCENE_RENDER>(*event);
                EXPECT_EQ(render.windowID, 0xFFFF);
                EXPECT_EQ(render.stereo, 0);
                got.push_back({event->type, "", render.sceneID, render.cameraID});
            }
        }
        ASSERT_EQ(got.size(), c.want.size()) << c.arguments[0];
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].type, c.want[i].type) << i;
            EXPECT_EQ(got[i].fileName, c.want[i].fileName) << i;
            EXPECT_EQ(got[i].sceneID, c.want[i].sceneID) << i;
            EXPECT_EQ(got[i].nodeOrCamera, c.want[i].nodeOrCamera) << i;
        }
        Kernel::Destroy();
    }
}

}  // namespace
}  // namespace KELO

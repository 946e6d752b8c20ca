#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/guiservices.h"
#include "kernel/kernelgui.h"
#include "scene/scenemanager.h"
#include "support/logcapture.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <wx/config.h>

#include <cstdlib>

namespace KELO {

class FontGlyphsTexture {};

namespace {

// Stands in for the main window and the GUI's services: counts what the kernel asks of them.
class FakeGui : public KernelGui, public GuiServices {
public:
    bool CreateParametersPane() override { ++panes; return paneOk; }
    void DestroyParametersPane() override { ++destroyed; }
    void LoadLayout(wxConfigBase& settings) override { layoutValue = settings.Read("/MainWindow/aui_perspective", ""); }
    void CreateModuleTools() override { ++tools; }
    std::shared_ptr<FontGlyphsTexture> CreateFontGlyphsTexture(const wxString&) override
    {
        ++fontsBuilt;
        return std::make_shared<FontGlyphsTexture>();
    }
    bool InitGLEW() override { return false; }
    void RequestClose() override { ++closeRequests; }
    void CheckLogLevel(int) override {}
    void ResizeIcons(int) override {}
    void SetGUIParamValue(const ParameterID&, const wxString&) override {}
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

TEST_F(KernelTest, ReadsGuiSettingsFromTheUserFolderFirst)
{
    const std::string appFolder = appDir.Path().string() + "/";
    appDir.Write("kelo.gui", "[MainWindow]\naui_perspective=from-app\n");
    FakeGui gui;

    Kernel::Create(&gui, wxString::FromUTF8(appFolder));
    ASSERT_TRUE(Kernel::Get()->Init());
    EXPECT_EQ(gui.layoutValue, "from-app");
    EXPECT_TRUE(Kernel::Get()->IsInitialised());
    EXPECT_EQ(gui.tools, 1);
    Kernel::Destroy();

    dataHome.Write("KELO/kelo.gui", "[MainWindow]\naui_perspective=from-user\n");
    Kernel::Create(&gui, wxString::FromUTF8(appFolder));
    Kernel::Get()->Init();
    EXPECT_EQ(gui.layoutValue, "from-user");
}

TEST_F(KernelTest, InitFailsWhenThePaneCannotBeBuilt)
{
    FakeGui gui;
    gui.paneOk = false;
    Kernel::Create(&gui, "");
    EXPECT_FALSE(Kernel::Get()->Init());
    EXPECT_FALSE(Kernel::Get()->IsInitialised());
    EXPECT_EQ(gui.destroyed, 1);
    EXPECT_EQ(gui.tools, 0);
}

TEST_F(KernelTest, KeepsPreferredAndForbiddenModules)
{
    Kernel::Create(nullptr, "");
    Kernel& kernel = *Kernel::Get();
    kernel.UseModule("RayTracer");
    kernel.UseModule("Navigation");
    kernel.UseModule("raytracer");   // moves to the front, whatever its case
    EXPECT_EQ(kernel.GetUsedModules(), (std::vector<wxString>{"raytracer", "Navigation"}));

    kernel.ForbidModule("Navigation");
    EXPECT_EQ(kernel.GetUsedModules(), (std::vector<wxString>{"raytracer"}));
    EXPECT_EQ(kernel.GetForbiddenModules(), (std::vector<wxString>{"Navigation"}));

    kernel.ForbidModule("libRayTracer");
    struct Case {
        const char* name;
        bool forbidden;
    };
    const Case cases[] = {{"raytracer", true}, {"RAYTRACER", true}, {"libraytracer", true},
                          {"navigation", true}, {"libnavigation", false}, {"IOObj", false}};
    for (const Case& c : cases) EXPECT_EQ(kernel.IsModuleForbidden(c.name), c.forbidden) << c.name;

    kernel.UseModule("Navigation");
    EXPECT_FALSE(kernel.IsModuleForbidden("Navigation"));
}

TEST_F(KernelTest, ModuleQueriesBeforeInitAndBadServerTypesChangeNothing)
{
    Testing::LogCapture log;
    Kernel::Create(nullptr, "");
    Kernel& kernel = *Kernel::Get();
    EXPECT_TRUE(kernel.GetModuleFiles().empty());
    std::vector<std::pair<std::shared_ptr<Module>, std::uint16_t>> found;
    EXPECT_FALSE(kernel.FindModuleInstances(found, "*", 0xFFFF));
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(log.Records().size(), 2u);
    EXPECT_TRUE(log.Has("<Kernel>Kernel not initialized", 1));

    log.Clear();
    kernel.ReleaseModule(ModuleID(7, 1, 1));
    EXPECT_TRUE(log.Has("<Kernel>Unknown module server type, module ID '7:1:1'", 1));
    kernel.ReleaseModule(ModuleID(SERVER_GENERAL, 500, 3));   // no such handle: nothing happens
    EXPECT_EQ(log.Count(), 1u);
}

TEST_F(KernelTest, SharesOneGlyphTexturePerFont)
{
    FakeGui gui;
    Kernel::Create(&gui, "", &gui);
    auto a = Kernel::Get()->GetFontGlyphsTexture("Sans 12");
    auto b = Kernel::Get()->GetFontGlyphsTexture("Sans 12");
    auto c = Kernel::Get()->GetFontGlyphsTexture("Serif 12");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(gui.fontsBuilt, 2);
}

TEST_F(KernelTest, ClockRuns)
{
    Kernel::Create(nullptr, "");
    Kernel& kernel = *Kernel::Get();
    EXPECT_TRUE(kernel.HasPerformanceCounter());
    const std::uint64_t t0 = kernel.GetTime();
    Platform::SleepMs(2);
    EXPECT_GE(kernel.GetTime() - t0, 1500u);

    kernel.UseWallClockForTesting();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(kernel.GetTime() % 1000, 0u);
}

TEST_F(KernelTest, CommandLineReportsBadParameterNames)
{
    Testing::LogCapture capture;
    Kernel::Create(nullptr, "");
    Kernel::Get()->ApplyCommandLine({"-D=5", "-D*.eventTimeout=5"});
    EXPECT_TRUE(capture.Has("<BaseApp>Set parameter command line argument error. Invalid parameter name: ''", 1));
    EXPECT_TRUE(capture.Has("<BaseApp>Set parameter command line argument error. Invalid parameter name: '*.eventTimeout'", 1));
    // The kernel's script thread may still be logging: it goes before the capture does.
    Kernel::Destroy();
}

// A long job that uses the kernel's scene manager until it is asked to stop, as an import does.
class SceneManagerUser : public ThreadPoolJob {
public:
    SceneManagerUser(std::atomic<int>& state) : state(state) {}
    void Run() override
    {
        state = 1;
        std::vector<std::uint16_t> ids;
        while (!StopRequested()) {
            Kernel* kernel = Kernel::Get();
            SceneManager* scenes = kernel ? kernel->GetSceneManager() : nullptr;
            if (!scenes) {
                state = 3;   // the scene manager went while the job still ran
                return;
            }
            scenes->GetSceneIDs(ids);
        }
        state = 2;
    }

private:
    std::atomic<int>& state;
};

TEST_F(KernelTest, ShutDownEndsJobsBeforeWhatTheyUseGoes)
{
    Kernel::Create(nullptr, "");
    ASSERT_TRUE(Kernel::Get()->Init(1));
    std::atomic<int> onThread{0}, onPool{0};
    ASSERT_TRUE(Kernel::Get()->GetEventHandler()->StartJobThread(new SceneManagerUser(onThread)));
    Kernel::Get()->GetEventHandler()->AddJob(new SceneManagerUser(onPool));
    for (int i = 0; i < 5000 && (onThread == 0 || onPool == 0); ++i) Platform::SleepMs(1);
    ASSERT_EQ(onThread.load(), 1);
    ASSERT_EQ(onPool.load(), 1);
    Kernel::Destroy();
    EXPECT_EQ(onThread.load(), 2);
    EXPECT_EQ(onPool.load(), 2);
}

// "-D" arguments take effect at once; without an instance they reach every instance and later ones.
TEST_F(KernelTest, CommandLineSetsParametersAtOnce)
{
    Kernel::Create(nullptr, "");
    Kernel& kernel = *Kernel::Get();
    ASSERT_TRUE(kernel.Init(1));
    ParameterRegistry& parameters = kernel.GetParameters();
    kernel.ApplyCommandLine({"-Dkernel.iconsSize=40", "-DNavigation.eventTimeout=500", "-Dkernel.logSyncEveryMsg",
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
    while (Event* event = kernel.GetEventHandler()->MainQueue().Pop(0)) {
        EventPtr owned(event);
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
        Kernel::Create(nullptr, "");
        Kernel& kernel = *Kernel::Get();
        ASSERT_TRUE(kernel.Init(1));
        for (int i = 0; i < c.existingScenes; ++i) kernel.GetSceneManager()->CreateScene("s", SceneManager::SCENE_ID_NONE);
        EventQueue& queue = kernel.GetEventHandler()->MainQueue();
        queue.ReleaseAll();
        kernel.ApplyCommandLine(c.arguments);

        std::vector<QueuedRequest> got;
        while (Event* event = queue.Pop(0)) {
            EventPtr owned(event);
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

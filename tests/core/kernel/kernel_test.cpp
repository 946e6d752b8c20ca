#include "kernel/kernel.h"
#include "kernel/event.h"
#include "kernel/eventhandler.h"
#include "kernel/kernelgui.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <wx/config.h>

#include <cstdlib>

namespace KELO {

class FontGlyphsTexture {};

namespace {

// Stands in for the main window: counts what the kernel asks of it.
class FakeGui : public KernelGui {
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
    void SetUp() override
    {
        const char* old = std::getenv("XDG_DATA_HOME");
        hadData = old != nullptr;
        if (old) savedData = old;
        setenv("XDG_DATA_HOME", dataHome.Path().c_str(), 1);
    }
    void TearDown() override
    {
        Kernel::Destroy();
        hadData ? setenv("XDG_DATA_HOME", savedData.c_str(), 1) : unsetenv("XDG_DATA_HOME");
    }

    Testing::TempDir dataHome, appDir;
    bool hadData = false;
    std::string savedData;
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

TEST_F(KernelTest, SharesOneGlyphTexturePerFont)
{
    FakeGui gui;
    Kernel::Create(&gui, "");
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

TEST_F(KernelTest, SceneFilesOnTheCommandLineAreImportedAndShownInTurn)
{
    Kernel::Create(nullptr, "");
    Kernel::Get()->Init(1);
    EventQueue& queue = Kernel::Get()->GetEventHandler()->MainQueue();
    while (Event* old = queue.Pop(0)) ReleaseEvent(old);
    Kernel::Get()->ApplyCommandLine({"car.obj", "-Dkernel.fastExit=0", "wheel.stl"});

    // With no scene open: imports into new scenes, and windows for the scenes 0 and 1 that they will be.
    std::vector<std::string> records;
    while (Event* record = queue.Pop(0)) {
        if (record->type == Event::SCENE_IMPORT) {
            const auto& import = PayloadOf<Event::SCENE_IMPORT>(*record);
            records.push_back("import " + import.fileName.ToStdString() + " " + std::to_string(import.sceneID) + " " +
                              std::to_string(import.nodeID));
        } else if (record->type == Event::SCENE_RENDER) {
            const auto& render = PayloadOf<Event::SCENE_RENDER>(*record);
            records.push_back("render " + std::to_string(render.sceneID) + " " + std::to_string(render.cameraID) + " " +
                              std::to_string(render.windowID) + " " + std::to_string(int(render.stereo)));
        }
        ReleaseEvent(record);
    }
    const std::vector<std::string> want = {"import car.obj 65535 4294967295", "render 0 4294967295 65535 0",
                                           "import wheel.stl 65535 4294967295", "render 1 4294967295 65535 0"};
    EXPECT_EQ(records, want);
    Kernel::Destroy();
}

}  // namespace
}  // namespace KELO

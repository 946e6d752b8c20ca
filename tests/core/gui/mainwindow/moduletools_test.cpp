// The Modules page of the ribbon: a tool per module kind of every server, pictures that follow the
// instances and the used and forbidden lists, the instance menu and the click that runs a module.
#include "core/gui/mainwindow/restartablewindow.h"
#include "gui/params/guienvironment.h"
#include "ioobj/ioobj.h"
#include "kernel/interpreter/interpreter.h"
#include "kernel/io/iomanager.h"
#include "kernel/modules/builtinmodules.h"
#include "kernel/modules/managers.h"
#include "modules/testrendermodule.h"
#include "scene/scenemanager.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/ribbon/toolbar.h>

#include <map>
#include <set>

namespace KELO {
namespace {

using Testing::PumpUntil;

// Answers no dialog; records the menus popped up, as the labels of their items.
class MenuRecorder : public CommandDialogs {
public:
    std::vector<wxString> ChooseFilesToOpen(wxWindow*, const wxString&, const wxString&) override { return {}; }
    std::optional<wxString> ChooseFileToSave(wxWindow*, const wxString&, const wxString&, const wxString&, const wxString&) override
    {
        return std::nullopt;
    }
    int ChooseOne(wxWindow*, const wxString&, const wxString&, const std::vector<wxString>&) override { return -1; }
    std::vector<int> ChooseSeveral(wxWindow*, const wxString&, const wxString&, const std::vector<wxString>&) override { return {}; }
    bool AskYesNo(wxWindow*, const wxString&, const wxString&) override { return false; }
    void OpenDocument(const wxString&) override {}
    void ShowAbout() override {}
    void ShowShortcuts(wxWindow*, const std::vector<std::vector<wxString>>&) override {}
    void PopupMenu(wxRibbonToolBarEvent&, wxMenu& menu) override
    {
        std::vector<wxString> labels;
        for (const wxMenuItem* item : menu.GetMenuItems()) labels.push_back(item->GetItemLabelText());
        popups.push_back(labels);
    }
    std::vector<std::vector<wxString>> popups;
};

// A general module that only runs, with one parameter on its page; several instances of it can live at
// once.
class IdleModule : public Module {
public:
    IdleModule(const ModuleID& id, const wxString& name, Kernel* kernel) : Module(id, name, 0, kernel)
    {
        const ParameterID note(name, "note", wxString::Format("%u", unsigned(id.Instance())));
        kernel->GetParameters().Set(note, "idle", wxString());
        kernel->GetEventHandler()->PostToMainThread(NewGUIParamRegisterEvent(GUIParamInfo(note, CONTROL_TEXT), "idle"));
    }
    static Module* Create(const ModuleID& id, const wxString& name, Kernel* kernel) { return new IdleModule(id, name, kernel); }
};

class ModuleToolsTest : public Testing::RestartableWindowTest {
protected:
    void SetUp() override
    {
        RestartableWindowTest::SetUp();
        for (const char* name : BUILT_IN) RegisterBuiltinModule(name, &IdleModule::Create);
    }
    void TearDown() override
    {
        RestartableWindowTest::TearDown();
        for (const char* name : BUILT_IN) RegisterBuiltinModule(name, nullptr);
    }
    // The built-in modules these tests build the program with; the others have no factory.
    static constexpr const char* BUILT_IN[] = {"SceneGraph", "RayTracer", "Navigation", "IOObj"};
    // How many module kinds of the server the program can create.
    template <class Server> static std::size_t CreatableKinds(const Server& server)
    {
        std::size_t kinds = 0;
        for (std::uint16_t index : server.FindModuleIndices("*")) kinds += server.HandleAt(index)->IsAvailable() ? 1 : 0;
        return kinds;
    }
    ModuleID RunSceneGraph() { return kernel->GetGeneralManager()->RunModule("SceneGraph", true); }
    void StartRecording()
    {
        Start();
        auto owned = std::make_unique<MenuRecorder>();
        menus = owned.get();
        window->SetDialogs(std::move(owned));
    }

    const ModuleToolInfo& Tool(const wxString& name)
    {
        for (const ModuleToolInfo& tool : window->GetModuleTools())
            if (tool.moduleName == name) return tool;
        ADD_FAILURE() << "no tool for " << name;
        static const ModuleToolInfo none{};
        return none;
    }
    // Sends what the tool bar sends for a click on the button part or the drop-down part of a tool.
    void Press(const ModuleToolInfo& tool, bool dropdown)
    {
        wxRibbonToolBar* bar = window->GetRibbonToolBar(BarOf(tool.serverType));
        wxRibbonToolBarEvent event(dropdown ? wxEVT_RIBBONTOOLBAR_DROPDOWN_CLICKED : wxEVT_RIBBONTOOLBAR_CLICKED, tool.toolID, bar);
        event.SetEventObject(bar);
        bar->ProcessWindowEvent(event);
    }
    static int BarOf(std::int32_t serverType)
    {
        switch (serverType) {
        case SERVER_IO: return MainWindow::ID_BAR_IO_MODULES;
        case SERVER_RENDER: return MainWindow::ID_BAR_RENDER_MODULES;
        case SERVER_MANIPULATOR: return MainWindow::ID_BAR_MANIPULATORS;
        default: return MainWindow::ID_BAR_GENERAL_MODULES;
        }
    }
    static bool IsGrey(const wxBitmap& picture)
    {
        const wxImage image = picture.ConvertToImage();
        for (int y = 1; y < image.GetHeight() - 1; ++y)
            for (int x = 1; x < image.GetWidth() - 1; ++x)
                if (image.GetRed(x, y) != image.GetGreen(x, y) || image.GetGreen(x, y) != image.GetBlue(x, y)) return false;
        return true;
    }
    // Whether the dots at these places alternate white and black, starting white.
    static bool Dotted(const wxImage& image, const std::function<std::vector<wxPoint>(int)>& at)
    {
        for (int i = 0; i < image.GetWidth(); ++i) {
            const unsigned char expected = i % 2 == 0 ? 255 : 0;
            for (const wxPoint& p : at(i))
                if (image.GetRed(p.x, p.y) != expected || image.GetGreen(p.x, p.y) != expected || image.GetBlue(p.x, p.y) != expected)
                    return false;
        }
        return true;
    }
    static bool HasFrame(const wxBitmap& picture)
    {
        const wxImage image = picture.ConvertToImage();
        const int last = image.GetWidth() - 1;
        // The corners are dotted twice; the other border pixels once each.
        return Dotted(image, [last](int i) {
            if (i == 0 || i == last) return std::vector<wxPoint>{};
            return std::vector<wxPoint>{{i, 0}, {i, last}, {0, i}, {last, i}};
        });
    }
    static bool HasCross(const wxBitmap& picture)
    {
        const wxImage image = picture.ConvertToImage();
        const int last = image.GetWidth() - 1;
        return Dotted(image, [last](int i) { return std::vector<wxPoint>{{i, i}, {last - i, i}}; });
    }
    // The MODULE_RUN records waiting in the main queue, by module name; the queue is emptied.
    std::vector<wxString> QueuedRuns()
    {
        std::vector<wxString> names;
        while (EventPtr event = kernel->GetEventHandler()->MainQueue().Pop(0))
            if (event->type == Event::MODULE_RUN) names.push_back(PayloadOf<Event::MODULE_RUN>(*event).name);
        return names;
    }

    MenuRecorder* menus = nullptr;
};

TEST_F(ModuleToolsTest, EveryModuleKindOfEveryServerHasAHybridToolOnItsServersBar)
{
    StartRecording();
    struct ServerCase {
        std::int32_t type;
        std::size_t kinds;
        int firstID;
    };
    // The general server knows every built-in module; those that another server runs have their tool
    // on that server's bar only.
    const std::size_t elsewhere = CreatableKinds(*kernel->GetIOManager()) + CreatableKinds(*kernel->GetRenderManager()) +
                                  CreatableKinds(*kernel->GetManipulatorManager());
    const ServerCase servers[] = {
        {SERVER_IO, CreatableKinds(*kernel->GetIOManager()), 6035},
        {SERVER_RENDER, CreatableKinds(*kernel->GetRenderManager()), 6055},
        {SERVER_MANIPULATOR, CreatableKinds(*kernel->GetManipulatorManager()), 6075},
        {SERVER_GENERAL, CreatableKinds(*kernel->GetGeneralManager()) - elsewhere, 6095},
    };
    std::size_t total = 0;
    for (const ServerCase& server : servers) {
        SCOPED_TRACE(server.type);
        ASSERT_GT(server.kinds, 0u);
        wxRibbonToolBar* bar = window->GetRibbonToolBar(BarOf(server.type));
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->GetToolCount(), server.kinds);
        int expectedID = server.firstID;
        for (const ModuleToolInfo& tool : window->GetModuleTools()) {
            if (tool.serverType != server.type) continue;
            EXPECT_EQ(tool.toolID, expectedID++) << tool.moduleName;
            EXPECT_EQ(bar->GetToolKind(tool.toolID), wxRIBBON_BUTTON_HYBRID);
            EXPECT_EQ(bar->GetToolHelpString(tool.toolID), tool.moduleName);
            EXPECT_TRUE(IsGrey(tool.picture)) << tool.moduleName;   // nothing runs yet
            EXPECT_EQ(tool.picture.GetSize(), wxSize(32, 32));
            ++total;
        }
    }
    EXPECT_EQ(window->GetModuleTools().size(), total);
    EXPECT_EQ(Tool("RayTracer").serverType, SERVER_RENDER);
    EXPECT_EQ(Tool("Navigation").serverType, SERVER_MANIPULATOR);
    EXPECT_EQ(Tool("IOObj").serverType, SERVER_IO);
    EXPECT_EQ(window->GetFirstInstanceItem(), 6125);

    // Made again (a later kernel on the same window), the tools replace the earlier ones.
    window->CreateModuleTools();
    EXPECT_EQ(window->GetModuleTools().size(), total);
    for (const ServerCase& server : servers) EXPECT_EQ(window->GetRibbonToolBar(BarOf(server.type))->GetToolCount(), server.kinds);
}

// A built-in module that this program was built without would only log that it cannot be started: it
// has no tool. Library modules in the servers' folders keep theirs, since they are tried when run.
TEST_F(ModuleToolsTest, OnlyModulesTheProgramCanCreateHaveATool)
{
    appFolder.Write("modules/io/IOLibrary.so", "");
    StartRecording();
    struct Case {
        const char* name;
        std::int32_t serverType;
        bool shown;
    };
    const Case cases[] = {
        {"SceneGraph", SERVER_GENERAL, true},      {"LightEditor", SERVER_GENERAL, false},
        {"MaterialAssign", SERVER_GENERAL, false}, {"MaterialEditor", SERVER_GENERAL, false},
        {"RayTracer", SERVER_RENDER, true},        {"Navigation", SERVER_MANIPULATOR, true},
        {"IOObj", SERVER_IO, true},                {"IOVrml", SERVER_IO, false},
        {"IOFhs", SERVER_IO, false},               {"IOLibrary", SERVER_IO, true},
    };
    for (const Case& c : cases) {
        std::size_t tools = 0;
        for (const ModuleToolInfo& tool : window->GetModuleTools())
            if (tool.moduleName == c.name && tool.serverType == c.serverType) ++tools;
        EXPECT_EQ(tools, c.shown ? 1u : 0u) << c.name;
    }
    for (std::int32_t type : {SERVER_IO, SERVER_RENDER, SERVER_MANIPULATOR, SERVER_GENERAL}) {
        std::size_t tools = 0;
        for (const ModuleToolInfo& tool : window->GetModuleTools()) tools += tool.serverType == type ? 1 : 0;
        EXPECT_EQ(window->GetRibbonToolBar(BarOf(type))->GetToolCount(), tools) << type;
    }
}

// However many kinds a server has, no two tools share an identifier, and each tool's events reach
// that tool.
TEST_F(ModuleToolsTest, ManyModuleKindsNeverShareAToolIdentifier)
{
    for (int i = 0; i < 30; ++i) appFolder.Write(wxString::Format("modules/io/IOMany%02d.so", i).ToStdString(), "");
    for (int i = 0; i < 25; ++i) appFolder.Write(wxString::Format("modules/render/RenderMany%02d.so", i).ToStdString(), "");
    StartRecording();
    const std::vector<ModuleToolInfo>& tools = window->GetModuleTools();
    ASSERT_GE(tools.size(), 30u + 25u + 4u);
    std::set<int> ids;
    int highest = 0;
    for (const ModuleToolInfo& tool : tools) {
        EXPECT_TRUE(ids.insert(tool.toolID).second) << tool.moduleName << " " << tool.toolID;
        EXPECT_FALSE(tool.toolID >= MainWindow::ID_RIBBON && tool.toolID <= MainWindow::ID_BAR_GENERAL_MODULES);
        highest = std::max(highest, tool.toolID);
    }
    EXPECT_GT(window->GetFirstInstanceItem(), highest);
    EXPECT_EQ(Tool("IOMany29").serverType, SERVER_IO);

    // Every tool's events reach that tool's own record, never two or none (which the drop-down would
    // log); a click on a general module's tool runs that module.
    Testing::LogCapture log;
    Drain();
    for (const ModuleToolInfo& tool : tools) {
        Press(tool, true);
        if (tool.serverType != SERVER_GENERAL) continue;
        Press(tool, false);
        EXPECT_EQ(QueuedRuns(), std::vector<wxString>{tool.moduleName}) << tool.toolID;
    }
    EXPECT_EQ(log.Count(), 0u) << log.FileContents();
}

TEST_F(ModuleToolsTest, ThePictureIsInColourWhileAnInstanceRuns)
{
    StartRecording();
    EXPECT_TRUE(IsGrey(Tool("SceneGraph").picture));
    const ModuleID first = RunSceneGraph();
    const ModuleID second = RunSceneGraph();
    ASSERT_FALSE(first.IsNone());
    ASSERT_NE(first, second);
    ASSERT_TRUE(PumpUntil([&] {
        Drain();
        return !IsGrey(Tool("SceneGraph").picture);
    }));
    EXPECT_TRUE(IsGrey(Tool("RayTracer").picture));   // only the one tool is redrawn
    kernel->ReleaseModule(first);
    Drain();
    EXPECT_FALSE(IsGrey(Tool("SceneGraph").picture));   // one still runs
    kernel->ReleaseModule(second);
    ASSERT_TRUE(PumpUntil([&] {
        Drain();
        return IsGrey(Tool("SceneGraph").picture);
    }));
}

TEST_F(ModuleToolsTest, TheDropDownListsTheRunningInstancesAndChoosingOneSelectsItsPage)
{
    StartRecording();
    Press(Tool("SceneGraph"), true);   // nothing runs: no menu
    EXPECT_TRUE(menus->popups.empty());

    std::vector<ModuleID> ids;
    for (int i = 0; i < 3; ++i) ids.push_back(RunSceneGraph());
    kernel->ReleaseModule(ids[1]);
    // The general server numbers its instances from 4095 on.
    const auto pageName = [](ModuleID id) { return wxString::Format("SceneGraph.%u", unsigned(id.Instance())); };
    auto* pane = dynamic_cast<GUIEnvironment*>(window->GetParameterPages());
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(PumpUntil([&] {
        Drain();
        return pane->FindPage(pageName(ids[0])) && pane->FindPage(pageName(ids[2])) && !pane->FindPage(pageName(ids[1]));
    }));
    pane->SetSelection(0);

    Press(Tool("SceneGraph"), true);
    ASSERT_EQ(menus->popups.size(), 1u);
    EXPECT_EQ(menus->popups[0], (std::vector<wxString>{pageName(ids[0]), pageName(ids[2])}));
    wxMenu* menu = window->GetInstanceMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(menu->FindItem(6125), nullptr);
    EXPECT_NE(menu->FindItem(6126), nullptr);

    // Choosing the second item selects the page of instance 2.
    wxCommandEvent choose(wxEVT_MENU, 6126);
    choose.SetEventObject(menu);
    menu->ProcessEvent(choose);
    ASSERT_NE(pane->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(pane->GetPage(std::size_t(pane->GetSelection()))->GetName(), pageName(ids[2]));
    // An item that the list does not have changes nothing.
    wxCommandEvent beyond(wxEVT_MENU, 6127);
    menu->ProcessEvent(beyond);
    EXPECT_EQ(pane->GetPage(std::size_t(pane->GetSelection()))->GetName(), pageName(ids[2]));
}

TEST_F(ModuleToolsTest, AClickPostsOneRunOfTheDisplayName)
{
    StartRecording();
    Drain();
    Press(Tool("SceneGraph"), false);
    EXPECT_EQ(QueuedRuns(), std::vector<wxString>{"SceneGraph"});

    // The display name drops a trailing "_D" in any case, and only that.
    const std::pair<const char*, const char*> NAMES[] = {
        {"IOFoo_D", "IOFoo"}, {"IOFoo_d", "IOFoo"}, {"IOFoo", "IOFoo"}, {"IOFoo_DX", "IOFoo_DX"}, {"_D", ""}, {"D", "D"}, {"", ""}};
    for (const auto& [name, display] : NAMES) EXPECT_EQ(MainWindow::ModuleDisplayName(name), display) << name;
}

// The tools of the render, import/export and manipulator modules run their module where the program
// runs it: the render module's tool opens a render window for the current scene, an import/export
// module's tool runs its one shared instance, and no click starts anything on the general server. Every
// module has one tool.
TEST_F(ModuleToolsTest, EachToolRunsItsModuleOnItsOwnServer)
{
    RegisterBuiltinModule("RayTracer", &Testing::CreateTestRenderModule);
    RegisterBuiltinModule("IOObj", &IOObj::Create);
    StartRecording();
    Drain();
    std::map<wxString, int> toolsOf;
    for (const ModuleToolInfo& tool : window->GetModuleTools()) ++toolsOf[tool.moduleName];
    for (const auto& [name, count] : toolsOf) EXPECT_EQ(count, 1) << name;
    EXPECT_EQ(Tool("RayTracer").serverType, SERVER_RENDER);

    // Without a scene the render tool has nothing to show, and says so.
    {
        Testing::LogCapture log;
        Press(Tool("RayTracer"), false);
        Drain();
        EXPECT_TRUE(log.Has("MainWindow: Currently there is no scene to render.", LOG_WARNING)) << log.FileContents();
        EXPECT_TRUE(kernel->GetRenderManager()->GetWindowIDs().empty());
    }
    SceneManager& scenes = *kernel->GetSceneManager();
    const std::uint16_t scene = scenes.CreateScene("model", 0xFFFF);
    Press(Tool("RayTracer"), false);
    ASSERT_TRUE(PumpUntil([&] {
        Drain();
        return window->GetRenderNotebook()->GetPageCount() == 1;
    }));
    std::uint16_t shown = 0xFFFF;
    std::uint32_t camera = 0;
    ASSERT_TRUE(kernel->GetRenderManager()->GetWindowBinding(0, shown, camera));
    EXPECT_EQ(shown, scene);

    Press(Tool("IOObj"), false);
    Press(Tool("IOObj"), false);
    Press(Tool("Navigation"), false);
    Drain();
    const auto instancesOn = [&](const wxString& name) {
        std::vector<std::pair<std::shared_ptr<Module>, std::uint16_t>> found;
        kernel->FindModuleInstances(found, name, 0xFFFF);
        std::vector<std::uint32_t> servers;
        for (const auto& [module, number] : found) servers.push_back(module->GetModuleID().ServerType());
        return servers;
    };
    EXPECT_EQ(instancesOn("IOObj"), std::vector<std::uint32_t>{SERVER_IO}) << "one shared instance";
    EXPECT_EQ(instancesOn("RayTracer"), std::vector<std::uint32_t>{SERVER_RENDER});
    for (std::uint32_t server : instancesOn("Navigation")) EXPECT_EQ(server, std::uint32_t(SERVER_MANIPULATOR));
    EXPECT_TRUE(QueuedRuns().empty());
    RegisterBuiltinModule("RayTracer", &IdleModule::Create);
    RegisterBuiltinModule("IOObj", &IdleModule::Create);
}

// "usemodule" and "forbidmodule" mark the tool whatever letter case the command used, the same way
// the servers recognise the name.
TEST_F(ModuleToolsTest, UsedModulesAreFramedAndForbiddenOnesCrossedOut)
{
    StartRecording();
    Interpreter& console = kernel->GetInterpreter();
    EXPECT_FALSE(HasFrame(Tool("RayTracer").picture));
    EXPECT_FALSE(HasCross(Tool("RayTracer").picture));
    console.Execute("usemodule raytracer");
    Drain();
    EXPECT_TRUE(HasFrame(Tool("RayTracer").picture));
    EXPECT_FALSE(HasCross(Tool("RayTracer").picture));
    EXPECT_TRUE(IsGrey(Tool("RayTracer").picture));   // the marks leave the rest grey
    EXPECT_FALSE(HasFrame(Tool("Navigation").picture));

    console.Execute("forbidmodule RAYTRACER");
    Drain();
    EXPECT_TRUE(HasCross(Tool("RayTracer").picture));
    EXPECT_FALSE(HasFrame(Tool("RayTracer").picture));
    EXPECT_FALSE(HasCross(Tool("IOObj").picture));

    // The marks are drawn at the size in force.
    console.Execute("setparam kernel.iconsSize 48");
    Drain();
    EXPECT_EQ(window->GetIconSize(), 48);
    for (const ModuleToolInfo& tool : window->GetModuleTools()) EXPECT_EQ(tool.picture.GetSize(), wxSize(48, 48)) << tool.moduleName;
    EXPECT_TRUE(HasCross(Tool("RayTracer").picture));
}

TEST_F(ModuleToolsTest, ANewIconSizeRedrawsEveryRibbonBitmap)
{
    StartRecording();
    wxRibbonToolBar* file = window->GetRibbonToolBar(MainWindow::ID_BAR_FILE);
    const int smallHeight = file->GetToolRect(MainWindow::ID_FILE_NEW).height;
    window->ResizeIcons(64);
    EXPECT_EQ(window->GetIconSize(), 64);
    EXPECT_GE(file->GetToolRect(MainWindow::ID_FILE_NEW).height, smallHeight + 32);
    for (const ModuleToolInfo& tool : window->GetModuleTools()) EXPECT_EQ(tool.picture.GetSize(), wxSize(64, 64));
    window->ResizeIcons(-1);   // redraws at the size in force
    EXPECT_EQ(Tool("IOObj").picture.GetSize(), wxSize(64, 64));
    window->ResizeIcons(0);   // no size: nothing
    EXPECT_EQ(window->GetIconSize(), 64);
}

}  // namespace
}  // namespace KELO

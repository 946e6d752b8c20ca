// The main window's "Parameters" pane as the program starts it: the kernel's page first, a page for a
// module run from the console, console setparams showing in the controls, and undocked pages brought
// home when the window closes.
#include "core/gui/guitesting.h"
#include "gui/mainwindow/console.h"
#include "gui/params/guienvironment.h"
#include "gui/params/parameterswindow.h"
#include "ioobj/ioobj.h"
#include "iostl/iostl.h"
#include "kernel/modules/builtinmodules.h"
#include "kernel/params/parameterregistry.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"

#include <wx/aui/aui.h>
#include <wx/checkbox.h>

namespace KELO {
namespace {

using Testing::PumpUntil;

class ParametersPaneTest : public Testing::MainWindowFixture {
protected:
    void SetUp() override
    {
        RegisterBuiltinModule("IOStl", &IOStl::Create);   // as the program registers the modules it links in
        MainWindowFixture::SetUp();
        pane = dynamic_cast<GUIEnvironment*>(window->GetParameterPages());
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        RegisterBuiltinModule("IOStl", nullptr);
    }
    // A line typed into the main window's console and entered.
    void Enter(const wxString& line)
    {
        Console& console = *window->GetConsole();
        console.SetValue(line);
        wxCommandEvent enter(wxEVT_TEXT_ENTER, console.GetId());
        enter.SetEventObject(&console);
        console.GetEventHandler()->ProcessEvent(enter);
    }
    wxCheckBox* Box(const ParameterID& id) const { return dynamic_cast<wxCheckBox*>(pane->FindParamControl(id)); }
    // Runs IOStl from the console; the key of its page ("IOStl.<instance>"), empty when none came.
    wxString RunIOStl()
    {
        Enter("runmodule IOStl");
        if (!PumpUntil([&] { return pane->GetPageCount() == 2; })) return wxString();
        return pane->GetPageText(1);
    }

    // The console's history and the kernel's settings stay out of the user's folder.
    Testing::TempDir userData;
    Testing::ScopedEnv userFolder{"XDG_DATA_HOME", userData.Path().string()};
    GUIEnvironment* pane = nullptr;
};

TEST_F(ParametersPaneTest, ShowsTheKernelsAndARunningModulesPagesAndWhatTheConsoleSets)
{
    ASSERT_NE(pane, nullptr);
    // It is the pane the window docks under that name, shown from the start (the notebook has a manager
    // of its own, so the window's is found from the pane's parent).
    const wxAuiPaneInfo& info = wxAuiManager::GetManager(pane->GetParent())->GetPane("Parameters");
    ASSERT_TRUE(info.IsOk());
    EXPECT_EQ(info.window, pane);
    EXPECT_TRUE(info.IsShown());

    ASSERT_TRUE(PumpUntil([&] { return pane->GetPageCount() >= 1; }));
    EXPECT_EQ(pane->GetPageText(0), "kernel");
    const ParameterID fastExit("kernel", "fastExit", "0");
    ASSERT_NE(Box(fastExit), nullptr);
    EXPECT_EQ(Box(fastExit)->GetParent(), pane->FindPage("kernel"));

    const wxString key = RunIOStl();
    ASSERT_TRUE(key.StartsWith("IOStl.")) << key;
    const wxString instance = key.AfterLast('.');
    const ParameterID saveBinary("IOStl", "saveBinary", instance);
    ASSERT_NE(Box(saveBinary), nullptr);
    EXPECT_EQ(Box(saveBinary)->GetParent(), pane->FindPage(key));

    // Typed in the console, for the module's page and for the kernel's.
    const bool binary = Box(saveBinary)->GetValue();
    Enter("setparam " + saveBinary.ToString() + (binary ? " 0" : " 1"));
    EXPECT_TRUE(PumpUntil([&] { return Box(saveBinary)->GetValue() == !binary; }));
    const bool fast = Box(fastExit)->GetValue();
    Enter(wxString("setparam kernel.fastExit ") + (fast ? "0" : "1"));
    EXPECT_TRUE(PumpUntil([&] { return Box(fastExit)->GetValue() == !fast; }));
}

// The page in front stays the one the user chose: the pages of modules that an import or an export
// starts on its own come in behind it, and only a module the user runs comes to the front.
TEST_F(ParametersPaneTest, OnlyAPageTheUserAskedForComesToTheFront)
{
    ASSERT_NE(pane, nullptr);
    RegisterBuiltinModule("IOObj", &IOObj::Create);
    ASSERT_TRUE(PumpUntil([&] { return pane->GetPageCount() >= 1; }));
    const auto front = [&] { return pane->GetSelection() == wxNOT_FOUND ? wxString("(none)") : pane->GetPageText(std::size_t(pane->GetSelection())); };
    Testing::TempDir files;
    const std::string model = files.Write("part.stl", "solid part\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                                                      "vertex 0 1 0\nendloop\nendfacet\nendsolid part\n");
    const struct {
        const char* what;
        std::string line;
        const char* page;    // the page that comes with it
        const char* front;   // the page in front afterwards
    } steps[] = {
        {"an import", "importscene \"" + model + "\"", "IOStl.0", "kernel"},
        {"an export in another format", "exportscene 0 \"" + files.File("copy.obj") + "\"", "IOObj.0", "kernel"},
        {"a module the user runs", "runmodule IOStl", "IOStl.4095", "IOStl.4095"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        Enter(step.line);
        EXPECT_TRUE(PumpUntil([&] { return pane->FindPage(step.page) != nullptr; }));
        EXPECT_TRUE(PumpUntil([&] { return front() == step.front; })) << front();
    }
    EXPECT_TRUE(wxFileExists(files.File("copy.obj")));
    RegisterBuiltinModule("IOObj", nullptr);
}

TEST_F(ParametersPaneTest, ClosingTheWindowDocksTheUndockedPagesAgain)
{
    ASSERT_NE(pane, nullptr);
    kernel->GetParameters().Set(ParameterID("kernel", "fastExit", "0"), "0", "");   // closing must not end the tests
    ASSERT_TRUE(PumpUntil([&] { return !kernel->IsFastExit(); }));
    ParametersWindow* page = pane->FindPage(RunIOStl());
    ASSERT_NE(page, nullptr);
    pane->UndockPage(pane->GetPageIndex(page));
    ASSERT_EQ(pane->GetUndockedPages(), (std::vector<ParametersWindow*>{page}));
    ASSERT_NE(page->GetParent(), pane);

    window->Close();
    EXPECT_TRUE(pane->GetUndockedPages().empty());
    EXPECT_EQ(page->GetParent(), pane);
    EXPECT_NE(pane->GetPageIndex(page), wxNOT_FOUND);
}

}  // namespace
}  // namespace KELO

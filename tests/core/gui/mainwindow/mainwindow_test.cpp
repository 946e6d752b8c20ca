#include "base/loghelper.h"
#include "gui/mainwindow/mainwindow.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/interpreter/interpreter.h"
#include "kernel/kernel.h"
#include "kernel/log/flexilog.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/aui/auibook.h>
#include <wx/fileconf.h>
#include <wx/image.h>
#include <wx/sstream.h>
#include <wx/textctrl.h>

#include <thread>

namespace KELO {
namespace {

TEST(MainWindow, HasItsPanesAndShowsTheLogInColour)
{
    wxLog* stderrTarget = wxLog::GetActiveTarget();
    auto* window = new MainWindow("KELO", wxDefaultPosition, wxSize(800, 800), "");
    EXPECT_EQ(window->GetTitle(), "KELO");
    EXPECT_EQ(window->GetSize(), wxSize(800, 800));
    for (const char* name : {"Render", "Console", "Log"})
        EXPECT_TRUE(window->GetPaneManager().GetPane(name).IsOk()) << name;
    EXPECT_NE(window->GetRenderNotebook(), nullptr);
    ASSERT_EQ(FlexiLog::GetActive(), window->GetLog());

    LogHelper("<Test>something failed", LOG_ERROR);
    LogHelper("<Test>all good", LOG_MESSAGE_LEVEL);
    wxTextCtrl* pane = window->GetLogControl();
    const wxString text = pane->GetValue();
    EXPECT_NE(text.Find(" Error: <Test>something failed"), wxNOT_FOUND) << text;
    EXPECT_NE(text.Find("<Test>all good"), wxNOT_FOUND);
    wxTextAttr style;
    ASSERT_TRUE(pane->GetStyle(text.Find("<Test>something failed") + 2, style));
    EXPECT_EQ(style.GetTextColour(), wxColour(255, 0, 0));

    // The sink outlives the window: afterwards records reach only the file.
    std::unique_ptr<FlexiLog> log = window->ReleaseLog();
    window->Destroy();
    wxTheApp->ProcessPendingEvents();
    LogHelper("<Test>after the window", LOG_MESSAGE_LEVEL);
    FlexiLog::SetActive(nullptr);
    wxLog::SetActiveTarget(stderrTarget);
}

TEST(MainWindow, BuildsTheParameterPaneAndRestoresTheLayout)
{
    wxLog* stderrTarget = wxLog::GetActiveTarget();
    auto* window = new MainWindow("KELO", wxDefaultPosition, wxSize(800, 800), "");
    ASSERT_TRUE(window->CreateParametersPane());
    EXPECT_TRUE(window->GetPaneManager().GetPane("Parameters").IsOk());

    // A saved layout that hides the log pane.
    wxAuiPaneInfo& logPane = window->GetPaneManager().GetPane("Log");
    logPane.Hide();
    const wxString perspective = window->GetPaneManager().SavePerspective();
    logPane.Show();
    window->GetPaneManager().Update();

    wxStringInputStream stream("[MainWindow]\naui_perspective=" + perspective + "\nCONSOLEundocked=1\n");
    wxFileConfig settings(stream);
    window->LoadLayout(settings);
    EXPECT_FALSE(window->GetPaneManager().GetPane("Log").IsShown());
    EXPECT_TRUE(window->GetPaneManager().GetPane("Console").IsFloating());
    EXPECT_FALSE(window->GetPaneManager().GetPane("Log").IsFloating());   // no key: as it was

    wxStringInputStream docking("[MainWindow]\nCONSOLEundocked=0\n");
    wxFileConfig dockingSettings(docking);
    window->LoadLayout(dockingSettings);
    EXPECT_TRUE(window->GetPaneManager().GetPane("Console").IsDocked());

    std::unique_ptr<FlexiLog> log = window->ReleaseLog();
    window->Destroy();
    wxTheApp->ProcessPendingEvents();
    FlexiLog::SetActive(nullptr);
    wxLog::SetActiveTarget(stderrTarget);
}

}  // namespace
}  // namespace KELO

namespace KELO {
namespace {

// A main window with the kernel on it, as the application builds them.
class MainWindowKernel : public testing::Test {
protected:
    void SetUp() override
    {
        stderrTarget = wxLog::GetActiveTarget();
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxInitAllImageHandlers();   // as the application does at start-up
        window = new MainWindow("KELO", wxDefaultPosition, wxSize(800, 800), "");
        Kernel::Create(window, "");
    }
    void TearDown() override
    {
        Kernel::Destroy();
        std::unique_ptr<FlexiLog> log = window->ReleaseLog();
        window->Destroy();
        wxTheApp->ProcessPendingEvents();
        FlexiLog::SetActive(nullptr);
        wxLog::SetActiveTarget(stderrTarget);
    }

    wxLog* stderrTarget = nullptr;
    MainWindow* window = nullptr;
};

TEST_F(MainWindowKernel, ShowPaneFromAScriptThreadHidesThePaneOnTheGuiThread)
{
    ASSERT_TRUE(Kernel::Get()->Init(1));
    EXPECT_TRUE(window->GetPaneManager().GetPane("Log").IsShown());
    std::thread script([] { Kernel::Get()->GetInterpreter().Execute("showpane log off"); });
    script.join();
    EXPECT_TRUE(window->GetPaneManager().GetPane("Log").IsShown());   // nothing touched from that thread
    while (Kernel::Get()->GetEventHandler()->ProcessMainQueue()) {
    }
    EXPECT_FALSE(window->GetPaneManager().GetPane("Log").IsShown());

    window->ShowPane(PANE_LOG, true);
    EXPECT_TRUE(window->GetPaneManager().GetPane("Log").IsShown());
    window->ShowPane(PANE_PARAMETERS, false);
    EXPECT_FALSE(window->GetPaneManager().GetPane("Parameters").IsShown());
    window->ShowPane(1234, false);   // not a pane: nothing happens
    EXPECT_TRUE(window->GetPaneManager().GetPane("Console").IsShown());
}

// A record the event thread writes goes to the file at once and into the pane when the GUI thread is
// next idle.
TEST_F(MainWindowKernel, EventThreadRecordsShowInThePaneAtIdleTime)
{
    ASSERT_TRUE(Kernel::Get()->Init(1));
    Kernel::Get()->GetEventHandler()->PostToSecondQueue(NewEvent<Event::LOG_MESSAGE>(wxString("<Test>from the event thread"), 2));
    wxTextCtrl* pane = window->GetLogControl();
    for (int i = 0; i < 5000 && pane->GetValue().Find("<Test>from the event thread") == wxNOT_FOUND; ++i) {
        wxTheApp->ProcessIdle();
        wxMilliSleep(1);
    }
    const wxString text = pane->GetValue();
    const int at = text.Find("Warning: <Test>from the event thread");
    ASSERT_NE(at, wxNOT_FOUND) << text;
    wxTextAttr style;
    ASSERT_TRUE(pane->GetStyle(at + 12, style));
    EXPECT_EQ(style.GetTextColour(), wxColour(128, 0, 0));
}

TEST_F(MainWindowKernel, CarDisplayReadsAndWritesRealPictures)
{
    Testing::TempDir dir;
    wxImage source(1, 2);
    source.SetRGB(0, 0, 100, 1, 2);
    source.SetRGB(0, 1, 100, 3, 4);
    const std::string path = dir.File("Column.png");
    ASSERT_TRUE(source.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG));

    ASSERT_TRUE(Kernel::Get()->GetInterpreter().Execute("cardisplay " + wxString::FromUTF8(path) + " 1 1"));
    wxImage result;
    ASSERT_TRUE(result.LoadFile(wxString::FromUTF8(dir.File("column.png_new.png")), wxBITMAP_TYPE_PNG));
    ASSERT_EQ(result.GetSize(), wxSize(2, 4));
    const unsigned char want[] = {100, 1, 2, 127, 127, 127, 155, 155, 155, 155, 155, 155,
                                  100, 3, 4, 127, 127, 127, 127, 127, 127, 155, 155, 155};
    EXPECT_EQ(std::vector<unsigned char>(result.GetData(), result.GetData() + sizeof(want)),
              std::vector<unsigned char>(want, want + sizeof(want)));
    // The image handlers stay registered for everyone else.
    EXPECT_NE(wxImage::FindHandler(wxBITMAP_TYPE_PNG), nullptr);
    EXPECT_NE(wxImage::FindHandler(wxBITMAP_TYPE_JPEG), nullptr);
}

TEST_F(MainWindowKernel, DisplaysAreDescribedThroughTheWindow)
{
    Testing::LogCapture log;
    ASSERT_NE(window->GetDisplayModes(), nullptr);
    EXPECT_TRUE(Kernel::Get()->GetInterpreter().Execute("getvideomodes"));
    EXPECT_TRUE(log.Contains("CurrentMode: "));
    EXPECT_TRUE(log.Contains("Geometry: "));
}

}  // namespace
}  // namespace KELO

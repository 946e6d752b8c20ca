/*
 * Two tests build a real main window with no kernel behind it and check its panes, its coloured
 * log and the layout it restores. The active log and the wxLog target are shared by the whole
 * process, so both tests end in the same order: take the log from the window, destroy the window,
 * clear the active log, put the earlier target back.
 */
#include "gui/mainwindow.h"
#include "kernel/flexilog.h"
#include "kernel/kernel.h"
#include "kernel/loghelper.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/aui/auibook.h>
#include <wx/fileconf.h>
#include <wx/sstream.h>
#include <wx/textctrl.h>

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

    LogHelper("<Test>something failed", 1);
    LogHelper("<Test>all good", 3);
    wxTextCtrl* pane = window->GetLogControl();
    const wxString text = pane->GetValue();
    EXPECT_NE(text.Find(" Error: <Test>something failed"), wxNOT_FOUND) << text;
    EXPECT_NE(text.Find("<Test>all good"), wxNOT_FOUND);
    wxTextAttr style;
    // Find() gives the offset of "<", so adding 2 asks for the style at the "e" of "Test", inside
    // the message itself.
    ASSERT_TRUE(pane->GetStyle(text.Find("<Test>something failed") + 2, style));
    EXPECT_EQ(style.GetTextColour(), wxColour(255, 0, 0));

    // The sink outlives the window: afterwards records reach only the file.
    std::unique_ptr<FlexiLog> log = window->ReleaseLog();
    window->Destroy();
    wxTheApp->ProcessPendingEvents();
    LogHelper("<Test>after the window", 3);
    // The local pointer frees the log at the end of the test, so the log must stop being the
    // active one before that.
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
    // Hide() only sets a flag in the pane's info, which is what SavePerspective() reads, so no
    // Update() is needed here. The pane is shown again afterwards, so that only LoadLayout() can
    // account for it being hidden at the end.
    logPane.Hide();
    const wxString perspective = window->GetPaneManager().SavePerspective();
    logPane.Show();
    window->GetPaneManager().Update();

    wxStringInputStream stream("[MainWindow]\naui_perspective=" + perspective + "\n");
    wxFileConfig settings(stream);
    window->LoadLayout(settings);
    EXPECT_FALSE(window->GetPaneManager().GetPane("Log").IsShown());

    std::unique_ptr<FlexiLog> log = window->ReleaseLog();
    window->Destroy();
    wxTheApp->ProcessPendingEvents();
    FlexiLog::SetActive(nullptr);
    wxLog::SetActiveTarget(stderrTarget);
}

}  // namespace
}  // namespace KELO

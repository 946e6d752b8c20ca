// The main window's layout in "kelo.gui": saved only by View -> "Save Window Layout", restored when the
// program starts again, with the floating console and log frames.
#include "core/gui/mainwindow/restartablewindow.h"
#include "gui/mainwindow/console.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>
#include <wx/config.h>
#include <wx/display.h>
#include <wx/ribbon/toolbar.h>
#include <wx/textctrl.h>

#include <filesystem>

namespace KELO {
namespace {

using Testing::PumpGui;
using Testing::PumpUntil;

class WindowLayoutTest : public Testing::RestartableWindowTest {
protected:
    bool Pressed(int tool) { return window->GetRibbonToolBar(MainWindow::ID_BAR_VIEW)->GetToolState(tool); }
    // What a press of a View toggle does: the bar changes its state, then the command runs.
    void Toggle(int tool)
    {
        wxRibbonToolBar* bar = window->GetRibbonToolBar(MainWindow::ID_BAR_VIEW);
        bar->ToggleTool(tool, !bar->GetToolState(tool));
        window->RunViewCommand(tool, bar->GetToolState(tool));
    }
    void SaveLayout() { window->RunViewCommand(MainWindow::ID_VIEW_SAVE_LAYOUT, false); }
    wxConfigBase& Settings() { return *kernel->GetGUISettings(); }
    // A pane's place in the dock layout.
    static std::tuple<int, int, int, int, bool, bool> Place(const wxAuiPaneInfo& pane)
    {
        return {pane.dock_direction, pane.dock_layer, pane.dock_row, pane.dock_pos, pane.IsFloating(), pane.IsShown()};
    }
};

// The first start: most of the display the window appears on, and most of that for the picture.
TEST_F(WindowLayoutTest, WithoutASettingsFileTheWindowComesUpAtItsDefaults)
{
    Start();
    const int index = wxDisplay::GetFromWindow(window);
    const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : unsigned(index)).GetClientArea();
    const wxRect placed = window->GetRect();
    EXPECT_TRUE(area.Contains(placed)) << placed.x << "," << placed.y << " " << placed.width << "x" << placed.height;
    EXPECT_GE(placed.width, area.width * 3 / 4);
    EXPECT_GE(placed.height, area.height * 3 / 4);
    // The picture takes most of the panes' height; the parameters keep a useful strip below it.
    PumpGui();
    const int render = window->GetPaneManager().GetPane("Render").window->GetSize().y;
    const int parameters = window->GetPaneManager().GetPane("Parameters").window->GetSize().y;
    EXPECT_GE(render, 2 * parameters) << "render " << render << ", parameters " << parameters;
    EXPECT_GE(parameters, 100);
    EXPECT_FALSE(window->IsMaximized());
    EXPECT_FALSE(window->IsConsoleUndocked());
    EXPECT_FALSE(window->IsLogUndocked());
    EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
}

// Saved, ended, started again: panes, frames and toggles are where they were left.
TEST_F(WindowLayoutTest, ALayoutSavedBeforeARestartIsRestoredAfterIt)
{
    Start();
    wxAuiManager& panes = window->GetPaneManager();
    panes.GetPane("Parameters").Left().Layer(1).BestSize(300, 200);
    panes.Update();
    window->SetSize(wxRect(60, 70, 900, 700));
    Toggle(MainWindow::ID_VIEW_CONSOLE);
    ASSERT_TRUE(window->IsConsoleUndocked());
    window->GetConsoleFrame()->SetSize(wxRect(200, 150, 420, 90));
    PumpGui();
    const auto parameters = Place(panes.GetPane("Parameters"));
    const auto render = Place(panes.GetPane("Render"));
    const wxRect mainRect = window->GetRect();
    ASSERT_EQ(mainRect, wxRect(60, 70, 900, 700));

    SaveLayout();
    ASSERT_TRUE(std::filesystem::exists(SettingsFile()));
    const std::string text = Testing::ReadFile(SettingsFile().string());
    EXPECT_NE(text.find("CONSOLEundocked=1"), std::string::npos) << text;
    EXPECT_NE(text.find("LOGundocked=0"), std::string::npos) << text;
    Stop();

    Start();
    wxAuiManager& restored = window->GetPaneManager();
    EXPECT_EQ(Place(restored.GetPane("Parameters")), parameters);
    EXPECT_EQ(Place(restored.GetPane("Render")), render);
    EXPECT_EQ(restored.GetPane("Parameters").dock_direction, wxAUI_DOCK_LEFT);
    EXPECT_EQ(window->GetRect(), mainRect);
    ASSERT_TRUE(window->IsConsoleUndocked());
    EXPECT_EQ(window->GetConsoleFrame()->GetRect(), wxRect(200, 150, 420, 90));
    EXPECT_EQ(window->GetConsoleFrame()->GetTitle(), "Console");
    EXPECT_FALSE(window->IsLogUndocked());
    // The toggles show the real state: one press docks the console again.
    EXPECT_TRUE(Pressed(MainWindow::ID_VIEW_CONSOLE));
    EXPECT_FALSE(Pressed(MainWindow::ID_VIEW_LOG));
    Toggle(MainWindow::ID_VIEW_CONSOLE);
    EXPECT_FALSE(window->IsConsoleUndocked());
}

// A floating console or log view restored at start-up holds its control, shown and filling the frame,
// and docking it again puts the control back on its ribbon page, shown there. The layout comes from
// View -> "Save Window Layout" or from a file written by hand.
TEST_F(WindowLayoutTest, ARestoredFloatingFrameHoldsItsControlDockedOrFloating)
{
    struct Case {
        const char* name;
        bool console;          // else the log view
        const char* handWritten;   // the settings file's text; null: saved from a running window
    };
    const Case cases[] = {
        {"saved console", true, nullptr},
        {"hand-written console", true, "[MainWindow]\nCONSOLEundocked=1\n"},
        {"saved log", false, nullptr},
        {"hand-written log", false, "[MainWindow]\nLOGundocked=1\nLOGpos_x=20\nLOGpos_y=30\nLOGsize_x=400\nLOGsize_y=300\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int tool = c.console ? MainWindow::ID_VIEW_CONSOLE : MainWindow::ID_VIEW_LOG;
        if (c.handWritten) {
            userData.Write("KELO/kelo.gui", c.handWritten);
        } else {
            Start();
            Toggle(tool);
            SaveLayout();
            Stop();
        }
        Start();
        wxWindow* control = c.console ? static_cast<wxWindow*>(window->GetConsole()) : window->GetLogControl();
        wxFrame* frame = c.console ? window->GetConsoleFrame() : window->GetLogFrame();
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(control->GetParent(), frame);
        EXPECT_TRUE(PumpUntil([&] { return control->IsShownOnScreen(); }));
        EXPECT_GE(control->GetSize().x, frame->GetClientSize().x / 2) << control->GetSize().x;

        Toggle(tool);   // docked again
        ASSERT_EQ(c.console ? window->GetConsoleFrame() : window->GetLogFrame(), nullptr);
        window->GetRibbonBar()->SetActivePage(std::size_t(c.console ? 4 : 1));
        EXPECT_TRUE(PumpUntil([&] { return control->IsShownOnScreen(); }));
        Stop();
        std::filesystem::remove(SettingsFile());
    }
}

TEST_F(WindowLayoutTest, ClosingTheFloatingLogPutsItBackAndTheNextSaveSaysItIsDocked)
{
    Start();
    Toggle(MainWindow::ID_VIEW_LOG);
    ASSERT_TRUE(window->IsLogUndocked());
    wxWindow* holder = nullptr;
    window->GetLogFrame()->Close();   // its close box
    holder = window->GetLogControl()->GetParent();
    EXPECT_FALSE(window->IsLogUndocked());
    EXPECT_NE(dynamic_cast<wxRibbonPanel*>(holder), nullptr);
    EXPECT_FALSE(Pressed(MainWindow::ID_VIEW_LOG));
    SaveLayout();
    EXPECT_FALSE(Settings().ReadBool("/MainWindow/LOGundocked", true));
    EXPECT_NE(Testing::ReadFile(SettingsFile().string()).find("LOGundocked=0"), std::string::npos);
}

// Docking keeps the frame's geometry in the settings in memory; only Save Window Layout writes the file.
TEST_F(WindowLayoutTest, DockingKeepsTheFramesPlaceInMemoryUntilTheLayoutIsSaved)
{
    Start();
    Toggle(MainWindow::ID_VIEW_CONSOLE);
    ASSERT_TRUE(window->IsConsoleUndocked());
    EXPECT_EQ(window->GetConsoleFrame()->GetRect(), wxRect(0, 0, 500, 60));   // the first time: the defaults
    window->GetConsoleFrame()->SetSize(wxRect(310, 220, 640, 120));
    Toggle(MainWindow::ID_VIEW_CONSOLE);
    EXPECT_FALSE(window->IsConsoleUndocked());
    EXPECT_EQ(Settings().ReadLong("/MainWindow/CONSOLEpos_x", -1), 310);
    EXPECT_EQ(Settings().ReadLong("/MainWindow/CONSOLEsize_y", -1), 120);
    EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
    // Undocked again, it comes back where it was.
    Toggle(MainWindow::ID_VIEW_CONSOLE);
    EXPECT_EQ(window->GetConsoleFrame()->GetRect(), wxRect(310, 220, 640, 120));
    Stop();
    EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
}

// A log frame kept on a display that is gone opens on one that is there.
TEST_F(WindowLayoutTest, AFrameSavedOnADisplayThatIsGoneOpensOnOneThatIsThere)
{
    const wxRect screen = wxDisplay(0u).GetGeometry();
    userData.Write("KELO/kelo.gui", wxString::Format("[MainWindow]\nLOGundocked=1\nLOGpos_x=%d\nLOGpos_y=%d\nLOGsize_x=450\n"
                                                     "LOGsize_y=300\n",
                                                     screen.GetRight() + 1000, screen.GetBottom() + 1000)
                                        .ToStdString());
    Start();
    ASSERT_TRUE(window->IsLogUndocked());
    EXPECT_EQ(window->GetLogFrame()->GetRect(), wxRect(0, 0, 450, 300));
    EXPECT_TRUE(Pressed(MainWindow::ID_VIEW_LOG));
    EXPECT_FALSE(Pressed(MainWindow::ID_VIEW_CONSOLE));
}

// Save Window Layout that cannot write its file says so, and leaves the file as it was.
TEST_F(WindowLayoutTest, ALayoutThatCannotBeSavedIsReportedAndTheOldFileKept)
{
    const std::string old = "[MainWindow]\nmaximized=0\n";
    const std::string path = userData.Write("KELO/kelo.gui", old);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    Start();
    {
        Testing::LogCapture capture;
        SaveLayout();
        EXPECT_TRUE(capture.Has("<Kernel>GUI settings not saved to '" + path + "': it is read-only", 1)) << capture.FileContents();
    }
    EXPECT_EQ(Testing::ReadFile(path), old);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    SaveLayout();
    EXPECT_NE(Testing::ReadFile(path).find("aui_perspective="), std::string::npos);
}

}  // namespace
}  // namespace KELO

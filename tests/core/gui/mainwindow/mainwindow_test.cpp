/*
 * Drives a real main window, created by the shared fixture together with a kernel and a log, and
 * checks what a user or a script would find in it. Commands go in by number through the window's
 * Run... methods, through hand-made wx events or through the kernel's interpreter, and results are
 * read back from the controls themselves. Work that changes the window directly can be checked on
 * the next line. Log records and kernel requests arrive through queues, so those tests first pump
 * the GUI or drain the main queue. Tool, page and menu ids are written as plain numbers, which
 * makes renumbering them a test failure.
 */
#include "base/loghelper.h"
#include "core/gui/guitesting.h"
#include "gui/mainwindow/console.h"
#include "gui/mainwindow/mainwindow.h"
#include "kernel/interpreter/interpreter.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>
#include <wx/aui/auibook.h>
#include <wx/fileconf.h>
#include <wx/menu.h>
#include <wx/mstream.h>
#include <wx/ribbon/bar.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <wx/ribbon/toolbar.h>
#include <wx/sstream.h>
#include <wx/textctrl.h>

#include <thread>

namespace KELO {
namespace {

using Testing::PumpGui;
using Testing::PumpUntil;

// Adds two lookups to the shared window fixture and puts the log level back, because several tests
// here change it.
class MainWindowTest : public Testing::MainWindowFixture {
protected:
    void TearDown() override
    {
        SetLogLevel(10000);   // the level is the process's: leave it as the log target set it
        MainWindowFixture::TearDown();
    }
    // Looks a tool bar up by id. The gtest ASSERT macros need a function returning void, so the
    // check here is an EXPECT with the id in its message.
    wxRibbonToolBar& Bar(int id)
    {
        wxRibbonToolBar* bar = window->GetRibbonToolBar(id);
        EXPECT_NE(bar, nullptr) << id;
        return *bar;
    }
    // Copies the red, green and blue bytes of a picture so that two icons can be compared by
    // content; a 32x32 icon gives 3072 bytes. Transparency is held apart in wxImage and is not
    // compared. The copy is needed because the image owns its data and ends with this function.
    static std::vector<unsigned char> Pixels(const wxBitmap& bitmap)
    {
        const wxImage image = bitmap.ConvertToImage();
        return std::vector<unsigned char>(image.GetData(), image.GetData() + image.GetWidth() * image.GetHeight() * 3);
    }
};

// One expected ribbon tool: the bar it sits on, its command id, its help text and how its button
// behaves.
struct ToolCase {
    int bar;
    int id;
    const char* help;
    wxRibbonButtonKind kind;
};

TEST_F(MainWindowTest, TheRibbonHasItsPagesToolBarsAndToolsInOrder)
{
    wxRibbonBar* ribbon = window->GetRibbonBar();
    ASSERT_EQ(ribbon->GetId(), 6001);
    // Fatal on a mismatch, since the loop below and the page lookups further down index pages 0 to
    // 4.
    ASSERT_EQ(ribbon->GetPageCount(), 5u);
    const char* const PAGES[] = {"File", "Logging", "View", "Modules", "Help"};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(ribbon->GetPage(int(i))->GetLabel(), PAGES[i]);

    // Rows of one bar must stay together and in the order shown on screen, because the loop below
    // compares a row's position with the row before it.
    const ToolCase TOOLS[] = {
        {6027, 6017, "New scene and render", wxRIBBON_BUTTON_NORMAL},
        {6027, 5000, "Open and render", wxRIBBON_BUTTON_NORMAL},
        {6027, 6018, "Open without rendering", wxRIBBON_BUTTON_NORMAL},
        {6027, 6023, "Add to selected scene", wxRIBBON_BUTTON_NORMAL},
        {6027, 6024, "Add to active scene", wxRIBBON_BUTTON_NORMAL},
        {6027, 6019, "Save selected scenes", wxRIBBON_BUTTON_NORMAL},
        {6027, 6020, "Save as selected scenes", wxRIBBON_BUTTON_NORMAL},
        {6027, 6021, "Save active scene", wxRIBBON_BUTTON_NORMAL},
        {6027, 6022, "Save all scenes", wxRIBBON_BUTTON_NORMAL},
        {6027, 6025, "Close active scene", wxRIBBON_BUTTON_NORMAL},
        {6027, 6026, "Close all scenes", wxRIBBON_BUTTON_NORMAL},
        {6027, 5006, "Exit application", wxRIBBON_BUTTON_NORMAL},
        {6028, 6002, "Set logging level", wxRIBBON_BUTTON_HYBRID},
        {6029, 6008, "Show/hide console", wxRIBBON_BUTTON_TOGGLE},
        {6029, 6009, "Show/hide log window", wxRIBBON_BUTTON_TOGGLE},
        {6029, 6010, "Show/hide Render window", wxRIBBON_BUTTON_TOGGLE},
        {6029, 6011, "Show/hide Parameters window", wxRIBBON_BUTTON_TOGGLE},
        {6029, 6015, "Save Window Layout", wxRIBBON_BUTTON_NORMAL},
        {6029, 6013, "View application shortcuts", wxRIBBON_BUTTON_NORMAL},
        {6030, 5009, "Help english", wxRIBBON_BUTTON_NORMAL},
        {6030, 6016, "Help czech", wxRIBBON_BUTTON_NORMAL},
        {6030, 5014, "About", wxRIBBON_BUTTON_NORMAL},
    };
    // Bar 0 matches no row, so the first tool of a bar has nothing to be compared with. Tool 5000
    // is checked against 6017 on bar 6027, while 6002 starts bar 6028 afresh.
    int previousBar = 0, previousPos = -1;
    for (const ToolCase& tool : TOOLS) {
        wxRibbonToolBar& bar = Bar(tool.bar);
        EXPECT_EQ(bar.GetToolHelpString(tool.id), tool.help) << tool.id;
        EXPECT_EQ(bar.GetToolKind(tool.id), tool.kind) << tool.id;
        // Positions have to grow but need not be consecutive, so a separator between two tools
        // does not break the test.
        const int pos = bar.GetToolPos(tool.id);
        if (tool.bar == previousBar) {
            EXPECT_GT(pos, previousPos) << tool.id;   // in the table's order
        }
        previousBar = tool.bar;
        previousPos = pos;
    }
    // Console and log released, Render and Parameters pressed.
    for (const auto& [id, pressed] : {std::pair{6008, false}, {6009, false}, {6010, true}, {6011, true}})
        EXPECT_EQ(Bar(6029).GetToolState(id), pressed) << id;
    // The module tool bars sit on the Modules page, in their named panels.
    const std::pair<int, const char*> MODULE_BARS[] = {
        {6034, "General modules"}, {6032, "Render modules"}, {6033, "Manipulators"}, {6031, "IO modules"}};
    // A bar's parent is its labelled panel and the panel's parent is the page; index 3 is
    // "Modules", counting from zero.
    for (const auto& [id, label] : MODULE_BARS) {
        EXPECT_EQ(Bar(id).GetParent()->GetLabel(), label);
        EXPECT_EQ(Bar(id).GetParent()->GetParent(), ribbon->GetPage(3));
    }
    // The log view and the console sit in the Logging and Help pages.
    EXPECT_EQ(window->GetLogControl()->GetParent()->GetParent(), ribbon->GetPage(1));
    EXPECT_EQ(window->GetConsole()->GetParent()->GetParent(), ribbon->GetPage(4));
    // The render notebook is the "Render" pane of the main panel.
    EXPECT_EQ(window->GetRenderNotebook()->GetId(), 6014);
    EXPECT_EQ(window->GetRenderNotebook()->GetName(), "Render");
    // The same window must be both the notebook and the managed pane, or showing and hiding
    // "Render" would act on something else.
    EXPECT_EQ(window->GetPaneManager().GetPane("Render").window, window->GetRenderNotebook());
    EXPECT_TRUE(window->GetPaneManager().GetPane("Parameters").IsOk());
    EXPECT_EQ(window->GetTitle(), "KELO");
}

TEST_F(MainWindowTest, IconsAreFoundWhateverTheLetterCaseAndUnknownNamesGetTheModuleIcon)
{
    const char* const NAMES[] = {"file_new", "file_open", "file_open_no_render", "file_add", "file_add_active", "file_save",
                                 "file_save_as", "file_save_active", "file_save_all", "file_close_active", "file_close_all",
                                 "file_exit", "logging", "logging_point", "view_console", "view_log", "view_render",
                                 "view_parameters", "view_save_layout", "view_shortcuts", "help_help_en", "help_help_cz",
                                 "help_about", "module_unknown", "IOCsb", "IODof", "IOFhs", "IOObj", "IOStl", "IOVrml",
                                 "IOKelo", "LightEditor", "MaterialAssign", "MaterialEditor", "Navigation", "RayTracer",
                                 "SceneGraph", "frame"};
    for (const char* name : NAMES) EXPECT_TRUE(window->HasIcon(name)) << name;
    EXPECT_EQ(Pixels(window->GetIcon("RAYTRACER")), Pixels(window->GetIcon("raytracer")));
    // Guards the comparison above: if RayTracer had no picture of its own, both spellings would
    // yield the fallback icon and still be equal.
    EXPECT_NE(Pixels(window->GetIcon("RayTracer")), Pixels(window->GetIcon("module_unknown")));
    EXPECT_EQ(Pixels(window->GetIcon("NoSuchModule")), Pixels(window->GetIcon("module_unknown")));
    EXPECT_EQ(window->GetIcon("file_new").GetSize(), wxSize(32, 32));
    // The second argument is the edge length wanted in pixels; without it the icon came out at 32.
    EXPECT_EQ(window->GetIcon("file_new", 10).GetSize(), wxSize(10, 10));

    // A name added later replaces nothing else; a broken picture is refused.
    wxImage red(2, 2);
    red.SetRGB(wxRect(0, 0, 2, 2), 255, 0, 0);
    // AddIcon takes an encoded picture as bytes and a length, so the red square is written as PNG
    // to memory first.
    wxMemoryOutputStream png;
    ASSERT_TRUE(red.SaveFile(png, wxBITMAP_TYPE_PNG));
    std::vector<unsigned char> bytes(png.GetSize());
    png.CopyTo(bytes.data(), bytes.size());
    ASSERT_TRUE(window->AddIcon(bytes.data(), bytes.size(), "mymodule"));
    // Asks for the picture's own size of 2, so no scaling can blend the colour, and with other
    // capitals than it was added under.
    EXPECT_EQ(window->GetIcon("MyModule", 2).ConvertToImage().GetRed(1, 1), 255);
    // Starts like a PNG but holds no picture, so decoding has to fail and the name must stay
    // unknown.
    const unsigned char broken[] = {0x89, 'P', 'N', 'G', 0, 0};
    EXPECT_FALSE(window->AddIcon(broken, sizeof(broken), "broken"));
    EXPECT_FALSE(window->HasIcon("broken"));
}

TEST_F(MainWindowTest, TheLogViewShowsRecordsInTheirLevelsColour)
{
    // LogHelper is given no target, so the records below reach this window only while its log is
    // the active one.
    ASSERT_EQ(FlexiLog::GetActive(), log.get());
    // The error is written first and the wait below is for the second record; records are shown in
    // order, so both are in the view by then.
    LogHelper("<Test>something failed", LOG_ERROR);
    LogHelper("<Test>all good", LOG_MESSAGE_LEVEL);
    wxTextCtrl* view = window->GetLogControl();
    // The view takes its records at the GUI thread's next turn.
    ASSERT_TRUE(PumpUntil([&] { return view->GetValue().Find("<Test>all good") != wxNOT_FOUND; }));
    const wxString text = view->GetValue();
    EXPECT_NE(text.Find(" Error: <Test>something failed"), wxNOT_FOUND) << text;
    EXPECT_NE(text.Find("<Test>all good"), wxNOT_FOUND);
    wxTextAttr style;
    // Two characters past the start lies inside the record's text, clear of the boundary where the
    // style of the preceding run could be reported.
    ASSERT_TRUE(view->GetStyle(text.Find("<Test>something failed") + 2, style));
    EXPECT_EQ(style.GetTextColour(), wxColour(255, 0, 0));
}

TEST_F(MainWindowTest, TheLoggingItemsSetTheLevelAndTheMenuAlwaysShowsTheLevelInForce)
{
    wxMenu* menu = window->GetLoggingMenu();
    ASSERT_NE(menu, nullptr);
    const std::pair<int, const char*> ITEMS[] = {
        {6003, "&Disable"}, {6004, "&Errors"}, {6005, "&Warnings"}, {6006, "&Messages"}, {6007, "&All"}};
    for (const auto& [id, label] : ITEMS) {
        ASSERT_NE(menu->FindItem(id), nullptr);
        EXPECT_EQ(menu->FindItem(id)->GetItemLabel(), label);
        // Radio items exclude one another, so checking that one is marked also shows that the
        // previous mark has gone.
        EXPECT_TRUE(menu->FindItem(id)->IsRadio());
    }
    EXPECT_TRUE(menu->IsChecked(6007));

    // The first four items map to levels 0 to 3 and "All" to 10000, which is also the level the
    // fixture restores.
    const std::pair<int, unsigned long> LEVELS[] = {{6003, 0}, {6004, 1}, {6005, 2}, {6006, 3}, {6007, 10000}};
    for (const auto& [id, level] : LEVELS) {
        window->RunLoggingCommand(id);
        EXPECT_EQ(GetLogLevel(), level) << id;
        EXPECT_TRUE(menu->IsChecked(id)) << id;
    }
    // The button part of the Logging tool names no level.
    window->RunLoggingCommand(6005);
    {
        // This capture hides the fixture's log of the same name and ends with the block, before
        // the script command below is run.
        Testing::LogCapture log;
        // The Warnings item left the level at 2; setting 10000 gives the last check of this block
        // a value that the unknown command must leave alone.
        SetLogLevel(10000);
        window->RunLoggingCommand(6002);
        EXPECT_TRUE(log.Has("Unknown log level. Ignored.", 2));
        EXPECT_EQ(GetLogLevel(), 10000u);
    }
    // "setloglevel all" comes back through the kernel as the "all" level, and marks "All".
    window->RunLoggingCommand(6004);
    kernel->GetInterpreter().Execute("setloglevel all");
    // The script's request waits in the kernel's main queue. This loop serves it on the test's own
    // thread until nothing is left, and the level is checked after that.
    while (kernel->GetEventHandler()->ProcessMainQueue()) {
    }
    EXPECT_EQ(GetLogLevel(), 10000u);
    EXPECT_TRUE(menu->IsChecked(6007));
    // A request with a number that is no level leaves the mark on the level in force.
    window->RunLoggingCommand(6006);
    // 7 is none of 0, 1, 2, 3 or 10000, so the mark stays on Messages, which is level 3.
    window->CheckLogLevel(7);
    EXPECT_TRUE(menu->IsChecked(6006));
}

TEST_F(MainWindowTest, ShowPaneMovesTheConsoleAndLogAndShowsOrHidesTheOtherPanesButNotTheToggles)
{
    window->ShowPane(PANE_RENDER, false);
    EXPECT_FALSE(window->GetPaneManager().GetPane("Render").IsShown());
    EXPECT_TRUE(Bar(6029).GetToolState(6010));   // the toggle stays pressed
    window->ShowPane(PANE_PARAMETERS, false);
    EXPECT_FALSE(window->GetPaneManager().GetPane("Parameters").IsShown());
    // For the console, showing the pane means moving it into a floating frame. Its toggle stays
    // released, unlike after LoadLayout, which sets the toggles to match.
    window->ShowPane(PANE_CONSOLE, true);
    EXPECT_TRUE(window->IsConsoleUndocked());
    EXPECT_FALSE(Bar(6029).GetToolState(6008));
    window->ShowPane(1234, true);   // not a pane: nothing
    EXPECT_FALSE(window->GetPaneManager().GetPane("Render").IsShown());
    EXPECT_FALSE(window->IsLogUndocked());
}

TEST_F(MainWindowTest, ClosingThePanesWithTheirCloseButtonsReleasesTheirToggles)
{
    for (const auto& [name, tool] : {std::pair{"Parameters", 6011}, {"Render", 6010}}) {
        // Builds the event that a pane's close button sends. It names the pane, which is how the
        // two rounds differ, and ProcessEvent handles it before returning, so no pumping is
        // needed.
        wxAuiManagerEvent close(wxEVT_AUI_PANE_CLOSE);
        close.SetManager(&window->GetPaneManager());
        close.SetPane(&window->GetPaneManager().GetPane(name));
        window->GetMainPanel()->GetEventHandler()->ProcessEvent(close);
        EXPECT_FALSE(Bar(6029).GetToolState(tool)) << name;
    }
}

TEST_F(MainWindowTest, TheViewTogglesMoveTheConsoleAndTheLogIntoFramesOfTheirOwnAndBack)
{
    for (const auto& [tool, title] : {std::pair{6008, "Console"}, {6009, "Log"}}) {
        // The two branches have different pointer types, so one is cast to the common base class
        // for the conditional to compile.
        wxWindow* control = tool == 6008 ? static_cast<wxWindow*>(window->GetConsole()) : window->GetLogControl();
        // Remembered before the move, so that docking can be checked to return the control to the
        // very same panel and not merely to some panel.
        wxWindow* holder = control->GetParent();
        window->RunViewCommand(tool, true);
        // The cast gives null while the control still sits in its ribbon panel, so a command that
        // moved nothing stops the test here.
        auto* frame = dynamic_cast<wxFrame*>(control->GetParent());
        ASSERT_NE(frame, nullptr) << title;
        EXPECT_EQ(frame->GetTitle(), title);
        EXPECT_EQ(frame->GetParent(), window);
        EXPECT_TRUE(frame->IsShown());
        // Its close box puts it back into its ribbon panel and releases the toggle.
        Bar(6029).ToggleTool(tool, true);
        frame->Close();
        EXPECT_EQ(control->GetParent(), holder) << title;
        // The toggle was pressed by hand just before the close, so finding it released shows that
        // closing the frame did it.
        EXPECT_FALSE(Bar(6029).GetToolState(tool));
        // A second round after the close: a new frame must be possible, and this time the command
        // and not the close box docks the control.
        window->RunViewCommand(tool, true);
        window->RunViewCommand(tool, false);
        EXPECT_EQ(control->GetParent(), holder) << title;
    }
    window->RunViewCommand(6010, false);
    EXPECT_FALSE(window->GetPaneManager().GetPane("Render").IsShown());
    window->RunViewCommand(6010, true);
    EXPECT_TRUE(window->GetPaneManager().GetPane("Render").IsShown());
}

TEST_F(MainWindowTest, CtrlAltShiftCReleasedInTheLogViewGivesTheConsoleTheFocusAndStillReachesTheLogView)
{
    window->GetLogControl()->SetFocus();
    // If the console already had the focus, the final check would pass without the shortcut doing
    // anything.
    ASSERT_NE(wxWindow::FindFocus(), window->GetConsole());
    wxKeyEvent up(wxEVT_KEY_UP);
    up.m_keyCode = 'C';
    up.SetControlDown(true);
    up.SetAltDown(true);
    up.SetShiftDown(true);
    up.SetEventObject(window->GetLogControl());
    window->GetLogControl()->GetEventHandler()->ProcessEvent(up);
    // A skipped event goes on to further handlers, so the log view still gets its own key
    // handling.
    EXPECT_TRUE(up.GetSkipped());
    // Asked for at once: the X focus itself is not ours to keep on a display shared with other test
    // processes and no window manager.
    EXPECT_EQ(wxWindow::FindFocus(), window->GetConsole());
}

TEST_F(MainWindowTest, LoadLayoutRestoresThePerspectiveTheStateAndTheFloatingConsole)
{
    wxAuiPaneInfo& parameters = window->GetPaneManager().GetPane("Parameters");
    // Hidden in the pane's record without an Update, which is enough for SavePerspective to write
    // it down as hidden.
    parameters.Hide();
    const wxString perspective = window->GetPaneManager().SavePerspective();
    // Shown again before loading, so that the hidden state found later can only have come from the
    // loaded perspective.
    parameters.Show();
    window->GetPaneManager().Update();

    wxStringInputStream stream("[MainWindow]\naui_perspective=" + perspective + "\nCONSOLEundocked=1\nLOGundocked=0\n");
    // wxFileConfig reads the whole stream while it is constructed, so the layout comes from memory
    // and no settings file is touched.
    wxFileConfig settings(stream);
    window->LoadLayout(settings);
    EXPECT_FALSE(window->GetPaneManager().GetPane("Parameters").IsShown());
    EXPECT_TRUE(window->IsConsoleUndocked());
    EXPECT_FALSE(window->IsLogUndocked());
    // The toggles show where the console and the log view are.
    EXPECT_TRUE(Bar(6029).GetToolState(6008));
    EXPECT_FALSE(Bar(6029).GetToolState(6009));
}

TEST_F(MainWindowTest, ShowPaneFromAScriptThreadHidesThePaneOnTheGuiThread)
{
    std::thread script([this] { kernel->GetInterpreter().Execute("showpane render off"); });
    // Joining first means the command has finished on its thread while the main queue is still
    // unserved, so a pane that is still shown proves the request was merely queued.
    script.join();
    EXPECT_TRUE(window->GetPaneManager().GetPane("Render").IsShown());   // nothing touched from that thread
    while (kernel->GetEventHandler()->ProcessMainQueue()) {
    }
    EXPECT_FALSE(window->GetPaneManager().GetPane("Render").IsShown());
}

// A record the event thread writes goes to the file at once and into the view when the GUI thread is
// next idle.
TEST_F(MainWindowTest, EventThreadRecordsShowInTheViewAtIdleTime)
{
    kernel->GetEventHandler()->PostToSecondQueue(NewEvent<Event::LOG_MESSAGE>(wxString("<Test>from the event thread"), 2));
    wxTextCtrl* view = window->GetLogControl();
    ASSERT_TRUE(PumpUntil([&] { return view->GetValue().Find("<Test>from the event thread") != wxNOT_FOUND; }));
    const wxString text = view->GetValue();
    const int at = text.Find("Warning: <Test>from the event thread");
    ASSERT_NE(at, wxNOT_FOUND) << text;
    wxTextAttr style;
    // "Warning: " is 9 characters long, so 12 past its start is the fourth character of "<Test>",
    // well inside the coloured text. The dark red expected is the warning colour; errors use 255,
    // 0, 0.
    ASSERT_TRUE(view->GetStyle(at + 12, style));
    EXPECT_EQ(style.GetTextColour(), wxColour(128, 0, 0));
}

// Without the fast exit, closing the window stops the kernel's queue being served here.
TEST_F(MainWindowTest, ClosingWithoutTheFastExitStopsServingTheMainQueue)
{
    kernel->GetParameters().Set(ParameterID("kernel", "fastExit", "0"), "0", "");
    // The new parameter value does not take effect at once, so the window is closed only after the
    // kernel reports the change.
    ASSERT_TRUE(PumpUntil([&] { return !kernel->IsFastExit(); }));
    window->Close();
    EventQueue& queue = kernel->GetEventHandler()->MainQueue();
    // Emptied first, so the count starts from zero. The one event posted next must still be there
    // after the GUI has been pumped; a window still serving the queue would have taken it and left
    // 0.
    queue.ReleaseAll();
    kernel->GetEventHandler()->PostToMainThread(NewEvent<Event::LOG_MESSAGE>(wxString("<Test>left"), 3));
    PumpGui();
    EXPECT_EQ(queue.Count(), 1u);
}

}  // namespace
}  // namespace KELO

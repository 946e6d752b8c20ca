/*
 * Drives a Console with toolkit events and direct calls, then reads back its text, history, hint
 * and history file. The fixture supplies a kernel, a parent frame and a temporary folder, and its
 * helpers turn characters into events that are handled at once, without an event loop. Entered
 * lines run as commands on the kernel, and a change that a command posts takes effect only when
 * the main queue is processed. In the history the last entry is the line being typed, so its size
 * is one more than the number of lines kept.
 */
#include "gui/mainwindow/console.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/modules/builtinmodules.h"
#include "support/logcapture.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <filesystem>

namespace KELO {
namespace {

class ConsoleTest : public testing::Test {
protected:
    void SetUp() override
    {
        kernel = &Kernel::Create(nullptr, "");
        kernel->Init(1);
        frame = new wxFrame(nullptr, wxID_ANY, "console");
    }
    void TearDown() override
    {
        frame->Destroy();
        Kernel::Destroy();
    }
    // The console belongs to the frame, which deletes its children, so tests don't delete it. The
    // lambda reads the member whenever it is called, so it follows a kernel that a test has
    // replaced.
    Console* Make(const std::string& history = "") { return new Console(frame, wxString::FromUTF8(history), [this] { return kernel; }); }
    // A key as the toolkit delivers it to the console: the key-down handler, then (when it passes the key
    // on) the control's own editing, which the text event follows.
    static void Key(Console& console, int code, int modifiers = wxMOD_NONE)
    {
        wxKeyEvent down(wxEVT_KEY_DOWN);
        down.m_keyCode = code;
        down.SetControlDown(modifiers & wxMOD_CONTROL);
        down.SetEventObject(&console);
        console.GetEventHandler()->ProcessEvent(down);
        // An event that was not skipped has been used up by the console, as Up, Down, Escape and
        // Tab are expected to be. Otherwise such a key's code would be appended as a character
        // below.
        if (!down.GetSkipped()) return;
        if (code == WXK_BACK) {
            const wxString value = console.GetValue();
            // The check for an empty value keeps the unsigned length from wrapping round at 0 - 1.
            console.SetValue(value.Left(value.empty() ? 0 : value.length() - 1));
        } else {
            // SetValue sends a text event, unlike ChangeValue, so the console notices the edit as
            // it would with real typing. Characters go to the end, whatever the insertion point.
            console.SetValue(console.GetValue() + wxUniChar(code));
        }
    }
    static void Type(Console& console, const wxString& text)
    {
        for (wxUniChar c : text) Key(console, int(c.GetValue()));
    }
    static void Enter(Console& console)
    {
        wxCommandEvent enter(wxEVT_TEXT_ENTER, console.GetId());
        enter.SetEventObject(&console);
        console.GetEventHandler()->ProcessEvent(enter);
    }

    wxFrame* frame = nullptr;
    Testing::TempDir dir;
    Kernel* kernel = nullptr;
};

TEST_F(ConsoleTest, LoadsTheHistoryFileWithoutBlankAndCommentLinesAndRunsEnteredLines)
{
    const std::string history = dir.Write("console.log", "setloglevel all\n\n   \n# a note\nhelp\n  listscenes\n");
    Console* console = Make(history);
    // Six lines in the file give three entries: the blank ones and the note are dropped, and
    // listscenes loses its indent. The index 3 points at the empty line being typed.
    EXPECT_EQ(console->GetHistory(), (std::vector<wxString>{"setloglevel all", "help", "listscenes", ""}));
    EXPECT_EQ(console->GetHistoryIndex(), 3u);

    Type(*console, "setparam kernel.iconsSize 48");
    Enter(*console);
    EXPECT_EQ(console->GetValue(), "");
    kernel->GetEventHandler()->ProcessMainQueue();   // the command posts its change to the main queue
    EXPECT_EQ(kernel->GetParameters().Get(ParameterID("kernel", "iconsSize", "0")), "48");
    // The new line is appended and the rest of the file stays as it was, blanks and note included.
    EXPECT_EQ(Testing::ReadFile(history), "setloglevel all\n\n   \n# a note\nhelp\n  listscenes\nsetparam kernel.iconsSize 48\n");

    // A line of blanks is neither run nor kept, but the console is cleared.
    Type(*console, "   ");
    Enter(*console);
    EXPECT_EQ(console->GetValue(), "");
    // Three loaded lines, the setparam line and the line being typed.
    EXPECT_EQ(console->GetHistory().size(), 5u);
}

// The half-typed text is kept as the last history entry while Up and Down move through the older
// ones. The entries here are first, second and rend.
TEST_F(ConsoleTest, UpThenDownReturnsExactlyWhatWasTyped)
{
    Console* console = Make(dir.Write("console.log", "first\nsecond\n"));
    Type(*console, "rend");
    Key(*console, WXK_UP);
    EXPECT_EQ(console->GetValue(), "second");
    Key(*console, WXK_UP);
    EXPECT_EQ(console->GetValue(), "first");
    Key(*console, WXK_UP);   // not before the first
    EXPECT_EQ(console->GetValue(), "first");
    Key(*console, WXK_DOWN);
    Key(*console, WXK_DOWN);
    EXPECT_EQ(console->GetValue(), "rend");
    Key(*console, WXK_DOWN);   // not past the line being typed
    EXPECT_EQ(console->GetValue(), "rend");
    // Editing after coming back changes the kept text too: the next Up and Down return ren, not
    // rend.
    Key(*console, WXK_BACK);
    Key(*console, WXK_UP);
    Key(*console, WXK_DOWN);
    EXPECT_EQ(console->GetValue(), "ren");

    // After Escape the first Up shows the line being typed, the second the last executed one.
    Key(*console, WXK_ESCAPE);
    EXPECT_EQ(console->GetValue(), "");
    Key(*console, WXK_UP);
    EXPECT_EQ(console->GetValue(), "ren");
    Key(*console, WXK_UP);
    EXPECT_EQ(console->GetValue(), "second");
}

TEST_F(ConsoleTest, TheHintShowsTheUsageOfMatchingCommands)
{
    Console* console = Make();
    Type(*console, "li");
    // IsShown asks for the window's own state, so this holds although the frame is never shown.
    EXPECT_TRUE(console->GetHintWindow()->IsShown());
    EXPECT_EQ(console->GetHintWindow()->GetLabel(), "listscenes\nlistmodules");   // the command table's order
    Key(*console, WXK_TAB);
    // Both commands match, so Tab can add only what they share, and the hint stays open for the
    // choice.
    EXPECT_EQ(console->GetValue(), "list");   // the common beginning, no blank
    EXPECT_TRUE(console->GetHintWindow()->IsShown());
    Type(*console, "x");
    // No command begins with listx, so there is nothing to hint at.
    EXPECT_FALSE(console->GetHintWindow()->IsShown());
}

// A text to complete and the result. A blank at the end of the result marks a finished word; text
// that matches nothing comes back unchanged.
struct CompletionCase {
    const char* typed;
    const char* want;
};

// Vexe fits only Vexel and is completed, while V fits both module files and stops at their common
// beginning, Vex.
TEST_F(ConsoleTest, TabCompletesCommandsFilesAndModuleNames)
{
    // The application folder is given when a kernel is created, so the one from SetUp is replaced
    // by one that looks in the temporary folder.
    Kernel::Destroy();
    // Module files in the application's general module folder.
    std::filesystem::create_directories(dir.Path() / "modules");
    dir.Write("modules/Vexel.so", "");
    dir.Write("modules/Vexon.so", "");
    dir.Write("model_one.obj", "");
    kernel = &Kernel::Create(nullptr, wxString::FromUTF8(dir.Path().string() + "/"));
    kernel->Init(1);
    const std::string model = dir.File("model_o");
    const CompletionCase CASES[] = {
        {"exi", "exit "},
        {"exports", "exportscene "},
        {"nosuchcommand", "nosuchcommand"},
        {"runmodule Vexe", "runmodule Vexel "},
        {"runmodule V", "runmodule Vex"},
        {"usemodule Vexo", "usemodule Vexon "},
        {"setparam Vexe", "setparam Vexel"},   // no blank: ".param" follows
    };
    Console* console = Make();
    for (const CompletionCase& c : CASES) {
        console->ChangeValue(c.typed);
        console->Complete();
        EXPECT_EQ(console->GetValue(), c.want) << c.typed;
    }
    console->ChangeValue("importscene " + wxString::FromUTF8(model));
    console->Complete();
    // The file name is completed with its full path and, unlike a command, gets no blank after it.
    EXPECT_EQ(console->GetValue(), "importscene " + wxString::FromUTF8(dir.File("model_one.obj")));
}

TEST_F(ConsoleTest, PastedLinesRunOneByOneAndPastedFilesAreImportedAsOneNameEach)
{
    const std::string history = dir.File("data/console.log");
    Console* console = Make(history);
    // Both lines end in a line break, so both run and are recorded in order, and nothing is left
    // in the control.
    console->PasteText("setparam kernel.iconsSize 40\nsetparam kernel.iconsSize 44\n");
    EXPECT_EQ(console->GetValue(), "");
    EXPECT_EQ(console->GetHistory(), (std::vector<wxString>{"setparam kernel.iconsSize 40", "setparam kernel.iconsSize 44", ""}));
    EXPECT_EQ(Testing::ReadFile(history), "setparam kernel.iconsSize 40\nsetparam kernel.iconsSize 44\n");

    // A paste without a line end stays for the user, with the insertion point after it.
    console->ChangeValue("listAB");
    // The insertion point lies between list and AB. Six pasted characters move it from 4 to 10.
    console->SetSelection(4, 4);
    console->PasteText("scenes");
    EXPECT_EQ(console->GetValue(), "listscenesAB");
    EXPECT_EQ(console->GetInsertionPoint(), 10);

    console->ChangeValue("kept");
    console->PasteFiles({"/tmp/a folder/model one.obj"});
    EXPECT_EQ(console->GetValue(), "kept");
    // The name contains blanks, so it is quoted to stay one argument. The import follows the two
    // setparam lines at index 2, and the text being typed is left alone.
    EXPECT_EQ(console->GetHistory()[2], "importscene \"/tmp/a folder/model one.obj\"");
}

TEST_F(ConsoleTest, TheHistoryFileIsUtf8AndKeepsTheMostRecentLines)
{
    std::string lines;
    for (std::size_t i = 0; i < Console::HISTORY_LIMIT + 5; ++i) lines += "line " + std::to_string(i) + "\n";
    const std::string history = dir.Write("console.log", lines);
    Console* console = Make(history);
    ASSERT_EQ(console->GetHistory().size(), Console::HISTORY_LIMIT + 1);
    EXPECT_EQ(console->GetHistory().front(), "line 5");
    // The file was cut to the lines kept.
    EXPECT_EQ(Testing::ReadFile(history).substr(0, 7), "line 5\n");

    console->ChangeValue(wxString::FromUTF8("listscenes # Motorhaube, Kühler"));
    Enter(*console);
    // The history was full, so the new line pushes out the oldest one and takes the last place
    // before the line being typed.
    EXPECT_EQ(console->GetHistory()[Console::HISTORY_LIMIT - 1], wxString::FromUTF8("listscenes # Motorhaube, Kühler"));
    const std::string file = Testing::ReadFile(history);
    // The 33 counts bytes: 31 characters, one more byte because ü takes two in UTF-8, and the line
    // end.
    EXPECT_EQ(file.substr(file.size() - 33), "listscenes # Motorhaube, Kühler\n");

    // Read back by a new console, as typed.
    Console* again = Make(history);
    EXPECT_EQ(again->GetHistory()[again->GetHistory().size() - 2], wxString::FromUTF8("listscenes # Motorhaube, Kühler"));
}

TEST_F(ConsoleTest, AHistoryFileThatCannotBeWrittenIsReportedOnce)
{
    // A folder where the file should be: nothing can be appended.
    std::filesystem::create_directories(dir.Path() / "console.log");
    // Set up before the console is made, so that messages from loading the history are captured as
    // well.
    Testing::LogCapture log;
    Console* console = Make(dir.File("console.log"));
    // Two entered lines mean two failed writes, which must still give a single report.
    for (const char* line : {"listscenes", "listmodules"}) {
        console->ChangeValue(line);
        Enter(*console);
    }
    std::size_t reports = 0;
    // The comparison adds 1 for a record that begins with this text, and 0 otherwise.
    for (const auto& record : log.Records()) reports += record.text.find("<Console>Cannot write the console history file") == 0;
    EXPECT_EQ(reports, 1u);
    EXPECT_EQ(console->GetHistory().size(), 3u);   // kept for the session
}

}  // namespace
}  // namespace KELO

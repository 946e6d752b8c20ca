/*
 * Tests the interpreter alone, with no kernel created: the help text, lines that do nothing, the
 * argument check with its messages, and completion of command and file names. Most tests build an
 * Interpreter, pass it a line and compare the return value with what a LogCapture recorded,
 * including that nothing was logged. File completion depends on the process's current folder, so
 * its fixture moves into a temporary tree and goes back afterwards.
 */
#include "kernel/interpreter/interpreter.h"
#include "support/commandusages.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <wx/filefn.h>

#include <algorithm>
#include <filesystem>

namespace KELO {
namespace {

// The whole help text is compared as one log record. A new command changes that text, the count
// here and the count in the completion test below.
TEST(Interpreter, HelpListsTheThirtyUsagesInCharacterOrder)
{
    Testing::LogCapture log;
    Interpreter interpreter;
    EXPECT_TRUE(interpreter.Execute("help"));
    EXPECT_TRUE(log.Has(Testing::HelpText(), 3)) << log.Records().back().text;
    EXPECT_EQ(interpreter.GetCommands().size(), 30u);
}

TEST(Interpreter, BlankAndCommentLinesDoNothing)
{
    Testing::LogCapture log;
    Interpreter interpreter;
    // False together with an empty log means that the line was not even echoed, unlike a line that
    // runs or is refused.
    for (const char* line : {"", "   \t", "\r\n", "# note", "  # indented note"}) {
        EXPECT_FALSE(interpreter.Execute(line)) << line;
        EXPECT_EQ(log.Count(), 0u) << line;
    }
    // A line that runs is logged as it was given, and a refused one still counts as handled.
    EXPECT_TRUE(interpreter.Execute("  listscenes \t"));
    EXPECT_TRUE(log.Has("  listscenes \t", 3));
    EXPECT_TRUE(interpreter.Execute("Exit"));
    EXPECT_TRUE(log.Has("<Interpreter>Unrecognized command: 'Exit'", 1));
}

struct CheckCase {
    const char* line;
    const char* message;   // null: the check passes without a message
};

// The messages are compared whole, and the usage stands in quotes only after "Not enough
// arguments". The accepted numbers reach from the signed to the unsigned 32-bit limit: 4294967295
// passes and 4294967296 does not, and -2147483649, one below the signed minimum, is refused. A
// quoted part keeps its blanks within one argument, so name="a b" 3 4 counts as three arguments,
// one too many for setparam.
const CheckCase CHECK_CASES[] = {
    {"Exit", "<Interpreter>Unrecognized command: 'Exit'"},   // names are case-sensitive
    {"importscene",
     "<Interpreter>Not enough arguments. Usage: 'importscene fileName:string [sceneID:unsigned] [nodeID:unsigned]'"},
    {"exportscene 1", "<Interpreter>Not enough arguments. Usage: 'exportscene sceneID:unsigned fileName:string [rootID:unsigned]'"},
    {"fit 1 2", "<Interpreter>Too many arguments. Usage: fit windowID:unsigned"},
    {"fit x", "<Interpreter>Invalid argument 'x' Usage: fit windowID:unsigned"},
    {"fit 1.5", "<Interpreter>Invalid argument '1.5' Usage: fit windowID:unsigned"},
    {"fit 12abc", "<Interpreter>Invalid argument '12abc' Usage: fit windowID:unsigned"},
    {"listscenes now", "<Interpreter>Too many arguments. Usage: listscenes"},
    {"fullscreen 1 on extra", "<Interpreter>Too many arguments. Usage: fullscreen windowID:unsigned [enable:bool]"},
    {"setparam name=\"a b\" 3 4",
     "<Interpreter>Too many arguments. Usage: setparam module[.param[.instID]]:string value:string"},
    // Numbers that do not fit 32 bits are refused, not wrapped.
    {"fit 4294967296", "<Interpreter>Invalid argument '4294967296' Usage: fit windowID:unsigned"},
    {"wait 99999999999999999999", "<Interpreter>Invalid argument '99999999999999999999' Usage: wait time[ms]:unsigned"},
    {"fit -2147483649", "<Interpreter>Invalid argument '-2147483649' Usage: fit windowID:unsigned"},
    {"fit 4294967295", nullptr},
    {"fit +7", nullptr},
    {"wait -5", nullptr},   // as the C library's unsigned conversion; the command then does nothing
    {"exit # leave", nullptr},
    {"renderscene /* first */ 3", nullptr},
    {"importscene \"my car.kelo\" 2", nullptr},
    {"setparam name=\"a b\" 3", nullptr},   // one quote: the argument runs on to the next one
    {"showpane Log perhaps", nullptr},      // bool words are not checked
    {"getparam", nullptr},
    {"fullscreenset 1 3 -1 -1 800 600", nullptr},
};

TEST(Interpreter, CheckRefusesMalformedLinesWithExactMessages)
{
    Interpreter interpreter;
    for (const CheckCase& c : CHECK_CASES) {
        // A new capture for each row, so that the count of one covers this line's message alone.
        // It also shows that checking, unlike executing, does not echo the line.
        Testing::LogCapture log;
        EXPECT_EQ(interpreter.CheckCommand(c.line), c.message == nullptr) << c.line;
        if (c.message) {
            EXPECT_TRUE(log.Has(c.message, 1)) << c.line << "\n" << (log.Count() ? log.Records()[0].text : "");
            EXPECT_EQ(log.Count(), 1u) << c.line;
        } else {
            EXPECT_EQ(log.Count(), 0u) << c.line;
        }
    }
    // An empty line fails the check yet logs nothing. It stands outside the table because there a
    // null message means that the check passes.
    Testing::LogCapture log;
    EXPECT_FALSE(interpreter.CheckCommand(""));
    EXPECT_EQ(log.Count(), 0u);
}

// Takes a copy, so the caller's list keeps its order. Used where a test fixes which entries are
// offered but not their order.
std::vector<wxString> Sorted(std::vector<wxString> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

TEST(Interpreter, CompletesCommandNamesWithTheirUsages)
{
    Interpreter interpreter;
    std::vector<wxString> list;
    // Case and surrounding blanks are ignored: " SET " finds the three names that begin with
    // "set".
    EXPECT_EQ(interpreter.CompleteCommand(" SET ", list), 3u);
    EXPECT_EQ(Sorted(list), (std::vector<wxString>{"setloglevel loglevel:string",
                                                   "setparam module[.param[.instID]]:string value:string",
                                                   "setvideomode displayID:unsigned width:unsigned height:unsigned "
                                                   "bpp:unsigned refresh:unsigned"}));
    // Entries already in the list are counted; nothing matches "x".
    EXPECT_EQ(interpreter.CompleteCommand("x", list), 3u);
    // A fresh list, since the returned count includes old entries; an empty text then matches all
    // 30 commands.
    std::vector<wxString> all;
    EXPECT_EQ(interpreter.CompleteCommand("", all), 30u);
}

// Runs the test in a fresh current folder holding modules/{render/, readme.txt, .hidden}.
class FileCompletion : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(dir.Path() / "modules" / "render");
        dir.Write("modules/readme.txt", "");
        dir.Write("modules/.hidden", "");
        dir.Write("model.obj", "");
        // Remembered before the change, because the current folder belongs to the whole process
        // and later tests would otherwise run in this one.
        previous = wxGetCwd();
        ASSERT_TRUE(wxSetWorkingDirectory(wxString::FromUTF8(dir.Path().string())));
    }
    void TearDown() override { wxSetWorkingDirectory(previous); }
    // Each call starts with an empty list, so the returned count, which covers the whole list,
    // must equal its size.
    std::vector<wxString> Complete(const wxString& text)
    {
        std::vector<wxString> list;
        const std::size_t count = interpreter.CompleteFileName(text, list);
        EXPECT_EQ(count, list.size());
        return list;
    }

    Testing::TempDir dir;
    wxString previous;
    Interpreter interpreter;
};

TEST_F(FileCompletion, OffersFoldersFirstThenFiles)
{
    // A text without a folder part is answered with "./" in front, one with a folder part keeps
    // its own prefix. Folders end in a separator, and modules/ comes before model.obj although it
    // sorts after it.
    EXPECT_EQ(Complete("mod"), (std::vector<wxString>{"./modules/", "./model.obj"}));
    EXPECT_EQ(Complete("modules/re"), (std::vector<wxString>{"modules/render/", "modules/readme.txt"}));
    // With a backslash the path is answered in that form.
    EXPECT_EQ(Complete("modules\\re"), (std::vector<wxString>{"modules\\render\\", "modules\\readme.txt"}));
    // Sorting puts the file before the folder, so this line checks only which entries are offered.
    EXPECT_EQ(Sorted(Complete("modules/")), (std::vector<wxString>{"modules/readme.txt", "modules/render/"}));   // no hidden entries
    EXPECT_TRUE(Complete("missing/x").empty());
    EXPECT_TRUE(Complete("zzz").empty());
    // An absolute path keeps its full prefix and gets no "./".
    const wxString absolute = wxString::FromUTF8(dir.Path().string()) + "/modules/ren";
    EXPECT_EQ(Complete(absolute), (std::vector<wxString>{wxString::FromUTF8(dir.Path().string()) + "/modules/render/"}));
}

}  // namespace
}  // namespace KELO

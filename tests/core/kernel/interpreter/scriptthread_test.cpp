#include "kernel/interpreter/interpreter.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "support/logcapture.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace KELO {
namespace {

using namespace std::chrono_literals;
using Testing::LogCapture;

wxString Path(const Testing::TempDir& dir, const std::string& name) { return wxString::FromUTF8(dir.File(name)); }

// The texts logged so far, in order.
std::vector<std::string> Texts(const LogCapture& log)
{
    std::vector<std::string> texts;
    for (const auto& record : log.Records()) texts.push_back(record.text);
    return texts;
}

// Waits until a record with this text is logged.
bool WaitFor(const LogCapture& log, const std::string& text, std::chrono::milliseconds limit = 5000ms)
{
    return Testing::WaitUntil([&] { return log.Has(text); }, limit);
}

// Without a kernel every thread writes its own log records, so the script thread's lines are seen in
// the order they ran.
TEST(ScriptThread, RunsScriptsOneAfterAnotherInQueueOrder)
{
    Testing::TempDir dir;
    dir.Write("first.cfg", "ls first-a\nwait 40\nExit\nls first-b\n");   // a bad line does not stop a script
    dir.Write("second.cfg", "# only a comment\n\nls second-a\r\nls second-b");   // no line feed at the end
    LogCapture log;
    Interpreter interpreter;
    EXPECT_TRUE(interpreter.RunScript(Path(dir, "first.cfg")));
    EXPECT_TRUE(interpreter.RunScript(Path(dir, "second.cfg")));
    ASSERT_TRUE(WaitFor(log, "ls second-b"));
    EXPECT_EQ(Texts(log), (std::vector<std::string>{"ls first-a", "wait 40", "<Interpreter>Waiting 40 ms", "Exit",
                                                    "<Interpreter>Unrecognized command: 'Exit'", "ls first-b",
                                                    "ls second-a", "ls second-b"}));
    EXPECT_TRUE(interpreter.IsScriptBusy());
    interpreter.StopScripts();
    EXPECT_FALSE(interpreter.IsScriptBusy());
    EXPECT_FALSE(interpreter.RunScript(Path(dir, "first.cfg")));   // stopped for good
}

TEST(ScriptThread, MissingAndUnreadableScriptsAreReportedAndSkipped)
{
    Testing::TempDir dir;
    std::filesystem::create_directory(dir.Path() / "folder.cfg");
    dir.Write("last.cfg", "ls last");
    LogCapture log;
    Interpreter interpreter;
    EXPECT_TRUE(interpreter.RunScript(Path(dir, "missing.cfg")));   // queued: found missing when its turn comes
    EXPECT_TRUE(interpreter.RunScript(Path(dir, "folder.cfg")));
    EXPECT_TRUE(interpreter.RunScript(Path(dir, "last.cfg")));
    ASSERT_TRUE(WaitFor(log, "ls last"));
    EXPECT_EQ(Texts(log), (std::vector<std::string>{
                              "<ScriptThread>Script file '" + dir.File("missing.cfg") + "' not found",
                              "<ScriptThread>Script file '" + dir.File("folder.cfg") + "' cannot be read: it is a folder",
                              "ls last"}));
    EXPECT_EQ(log.Records()[0].level, 2);
}

TEST(ScriptThread, ReadsTheEncodingFromAByteOrderMark)
{
    Testing::TempDir dir;
    dir.Write("utf8.cfg", "\xEF\xBB\xBFls caf\xC3\xA9\n");
    dir.Write("utf16.cfg", std::string("\xFF\xFEl\0s\0 \0\xE9\0\n\0", 12));
    LogCapture log;
    Interpreter interpreter;
    interpreter.RunScript(Path(dir, "utf8.cfg"));
    interpreter.RunScript(Path(dir, "utf16.cfg"));
    ASSERT_TRUE(WaitFor(log, "ls \xC3\xA9"));
    EXPECT_EQ(Texts(log), (std::vector<std::string>{"ls caf\xC3\xA9", "ls \xC3\xA9"}));
}

// Without a byte-order mark a line is UTF-8, and bytes that are not stay as they are: a file name
// from an older disk (Latin-1) names that file.
TEST(ScriptThread, ALineThatIsNoUtf8KeepsItsBytesForFileNames)
{
    Testing::TempDir dir;
    std::filesystem::create_directory(dir.Path() / "d\xE9p\xF4t");
    Testing::TempDir inside;
    std::filesystem::copy_file(inside.Write("part.obj", "v 0 0 0\n"), dir.Path() / "d\xE9p\xF4t" / "part.obj");
    dir.Write("old.cfg", "ls " + dir.File("d\xE9p\xF4t") + "/*.obj\r\nls caf\xC3\xA9\n");
    LogCapture log;
    Interpreter interpreter;
    interpreter.RunScript(Path(dir, "old.cfg"));
    ASSERT_TRUE(WaitFor(log, "ls caf\xC3\xA9"));
    const auto texts = Texts(log);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1], "part.obj");
}

TEST(ScriptThread, StoppingEndsAWaitingScriptAfterItsCurrentLine)
{
    Testing::TempDir dir;
    dir.Write("long.cfg", "wait 600000\nls after\n");
    LogCapture log;
    auto interpreter = std::make_unique<Interpreter>();
    interpreter->RunScript(Path(dir, "long.cfg"));
    ASSERT_TRUE(WaitFor(log, "<Interpreter>Waiting 600000 ms"));
    interpreter.reset();   // must not sit out the ten minutes
    EXPECT_FALSE(log.Has("ls after"));
}

// The console and the event thread run lines too: their "wait" ends with the stop request as well.
TEST(ScriptThread, StoppingEndsAWaitOnAnyThread)
{
    LogCapture log;
    Interpreter interpreter;
    std::atomic<bool> ended{false};
    std::thread console([&] {
        interpreter.Execute("wait 600000");
        ended = true;
    });
    EXPECT_TRUE(WaitFor(log, "<Interpreter>Waiting 600000 ms"));
    interpreter.StopScripts();
    EXPECT_TRUE(Testing::WaitUntil([&] { return ended.load(); }));
    console.join();
}

// The start-up script, then the scripts of the command line, in that order.
class AutoexecTest : public testing::Test {
protected:
    void SetUp() override
    {
        appScript = appDir.Write("autoexec.cfg", "ls app-autoexec\n");
        commandScript = appDir.Write("mine.cfg", "ls command-line\n");
    }
    void TearDown() override
    {
        Kernel::Destroy();
    }
    // The kernel is not initialised, so the script thread's records reach the log file only.
    bool FileShows(const LogCapture& log, const std::string& text)
    {
        return Testing::WaitUntil([&] { return log.FileContents().find(text) != std::string::npos; });
    }

    Testing::TempDir dataHome, appDir;
    Testing::ScopedEnv userData{"XDG_DATA_HOME", dataHome.Path().string()};
    std::string appScript, commandScript;
    Kernel* kernel = nullptr;
};

TEST_F(AutoexecTest, UsesTheApplicationScriptWithoutAUserOne)
{
    LogCapture log;
    kernel = &Kernel::Create(nullptr, wxString::FromUTF8(appDir.Path().string() + "/"));
    kernel->ApplyCommandLine({wxString::FromUTF8(commandScript), "mine.CFG"});
    EXPECT_TRUE(log.Has("Global 'autoexec.cfg' script file was used", 3));
    ASSERT_TRUE(FileShows(log, "ls command-line"));
    const std::string file = log.FileContents();
    EXPECT_LT(file.find("ls app-autoexec"), file.find("ls command-line"));
    EXPECT_EQ(file.find("mine.CFG"), std::string::npos);   // not a script: a scene file
}

TEST_F(AutoexecTest, PrefersTheUserScript)
{
    dataHome.Write("KELO/autoexec.cfg", "ls user-autoexec\n");
    LogCapture log;
    kernel = &Kernel::Create(nullptr, wxString::FromUTF8(appDir.Path().string() + "/"));
    kernel->ApplyCommandLine({wxString::FromUTF8(commandScript)});
    EXPECT_TRUE(log.Has("User's 'autoexec.cfg' script file was used", 3));
    ASSERT_TRUE(FileShows(log, "ls command-line"));
    const std::string file = log.FileContents();
    EXPECT_LT(file.find("ls user-autoexec"), file.find("ls command-line"));
    EXPECT_EQ(file.find("ls app-autoexec"), std::string::npos);
}

TEST_F(AutoexecTest, AMissingGlobalScriptIsReportedWhenItsTurnComes)
{
    std::filesystem::remove(appScript);
    LogCapture log;
    kernel = &Kernel::Create(nullptr, wxString::FromUTF8(appDir.Path().string() + "/"));
    kernel->ApplyCommandLine({});
    EXPECT_TRUE(log.Has("Global 'autoexec.cfg' script file was used", 3));
    EXPECT_TRUE(FileShows(log, "Warning: <ScriptThread>Script file '" + appScript + "' not found"));
}

TEST_F(AutoexecTest, ShuttingDownStopsARunningScriptBeforeThePartsGo)
{
    std::string busy;
    for (int i = 0; i < 2000; ++i) busy += "setparam Busy.step " + std::to_string(i) + "\n";
    busy += "wait 600000\n";
    const std::string script = appDir.Write("busy.cfg", busy);
    kernel = &Kernel::Create(nullptr, wxString::FromUTF8(appDir.Path().string() + "/"));
    ASSERT_TRUE(kernel->Init(1));
    Interpreter& interpreter = kernel->GetInterpreter();
    ASSERT_TRUE(interpreter.RunScript(wxString::FromUTF8(script)));
    EXPECT_TRUE(Testing::WaitUntil([&] { return interpreter.IsScriptBusy(); }));
    Kernel::Destroy();   // the script thread ends first; its lines never meet a deleted event handler
    EXPECT_EQ(Kernel::Get(), nullptr);
}

// The lines of a script take effect in the order they were written: a value read after a line set it
// is the new one, although the setting travels through the main queue, which the GUI thread (here the
// test) serves when it comes to it.
TEST_F(AutoexecTest, ALineSeesWhatTheLinesBeforeItDid)
{
    LogCapture log;
    kernel = &Kernel::Create(nullptr, "");
    ASSERT_TRUE(kernel->Init(1));
    EventHandler& handler = *kernel->GetEventHandler();
    const std::string script = appDir.Write("order.cfg", "setparam kernel.evtsPerIteration 7\n"
                                                         "getparam kernel.evtsPerIteration\n"
                                                         "ls order-done\n");
    ASSERT_TRUE(kernel->GetInterpreter().RunScript(wxString::FromUTF8(script)));
    EXPECT_TRUE(Testing::WaitUntil([&] {
        handler.ProcessMainQueue();
        return log.Contains("ls order-done");
    }));
    EXPECT_TRUE(log.Contains("kernel.evtsPerIteration.0 = 7"));
    EXPECT_FALSE(log.Contains("kernel.evtsPerIteration.0 = 128"));
    Kernel::Destroy();
}

}  // namespace
}  // namespace KELO

// The kelo program from the outside: its usage text, its refusal without a display, its log file and
// its ends when the main window is closed.
#include "e2e/xwindow.h"
#include "support/process.h"
#include "support/silentdisplay.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <unistd.h>

namespace KELO {
namespace {

using namespace std::chrono_literals;

const char* const USAGE =
    "Usage: kelo [-h] [-D] [-R] [-D<param>=<value>] [<script_filenames>||<scene_filenames>]\n"
    " -h, --help             \tdisplay help on the command line parameters\n"
    " -D<owner.param>=<value>\tdefine parameter value,\n"
    " -Rmodule_name>\trun given module,\n"
    "                        \tif parameter belongs to module use $moduleName.$paramName=$value (eg. '-DVexel.drawBVH=1')\n"
    "                        \tif parameter belongs to kernel use kernel.$paramName=$value (eg. '-Dkernel.evtsPerIteration=256')\n";

std::string HostName()
{
    char name[256] = {};
    gethostname(name, sizeof(name) - 1);
    return name;
}

// A private temporary folder and per-user folder for each run, so runs never share a log file.
struct Sandbox {
    Testing::TempDir tmp, data;
    std::map<std::string, std::string> Env() const
    {
        return {{"TMPDIR", tmp.Path().string()}, {"XDG_DATA_HOME", data.Path().string()}, {"NO_AT_BRIDGE", "1"},
                {"GDK_BACKEND", "x11"}};
    }
    std::string LogFile() const { return (tmp.Path() / ("KELO_" + HostName() + ".log")).string(); }
};

TEST(Startup, ShowsTheUsageTextForHelpAndMalformedLines)
{
    const std::vector<std::vector<std::string>> lines = {{"-h"}, {"--help"}, {"-D"}, {"scene.obj", "-R"}, {"-q"}};
    Sandbox box;
    for (const auto& args : lines) {
        const Testing::ProcessResult result = Testing::RunProcess(KELO_BINARY, args, box.Env(), "", 30s);
        EXPECT_EQ(result.exitCode, 255) << args[0];
        EXPECT_EQ(result.out, USAGE) << args[0];
    }
}

TEST(Startup, SaysClearlyThatItNeedsADisplay)
{
    Sandbox box;
    auto env = box.Env();
    env["DISPLAY"] = "";
    env["WAYLAND_DISPLAY"] = "";
    const Testing::ProcessResult result = Testing::RunProcess(KELO_BINARY, {}, env, "", 30s);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("kelo needs a graphical display"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("xvfb-run -a ./run.sh"), std::string::npos) << result.err;
}

// A display that cannot be opened stops the program with its own message before the toolkit starts
// (which would crash), also when the display never answers.
TEST(Startup, RefusesADisplayItCannotOpen)
{
    Testing::SilentDisplay silent;
    ASSERT_TRUE(silent.Ok());
    const std::string unused = std::filesystem::exists("/tmp/.X11-unix/X99") ? Testing::UnusedDisplay() : ":99";
    const struct {
        std::string display, wayland, says;
    } cases[] = {
        {unused, "", "kelo cannot open the display '" + unused + "': no X server answers there"},
        {silent.Name(), "", "kelo cannot open the display '" + silent.Name() + "': it did not answer within 5 seconds."},
        {"", "wayland-0", "kelo runs on Wayland through XWayland, and DISPLAY is empty"},
    };
    Sandbox box;
    for (const auto& c : cases) {
        auto env = box.Env();
        env["DISPLAY"] = c.display;
        env["WAYLAND_DISPLAY"] = c.wayland;
        const auto start = std::chrono::steady_clock::now();
        const Testing::ProcessResult result = Testing::RunProcess(KELO_BINARY, {"scene.obj"}, env, "", 60s);
        EXPECT_EQ(result.exitCode, 1) << c.display << result.err;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << c.display;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("xvfb-run -a ./run.sh"), std::string::npos) << result.err;
    }
}

class Closing : public testing::TestWithParam<const char*> {};

// Closing the main window ends with exit code 0, at once (fastExit, the default) or after an orderly
// shut-down.
TEST_P(Closing, LogsInTheLineFormatAndExitsWithZeroWhenClosed)
{
    Sandbox box;
    std::vector<std::string> args = {"-D=5"};
    if (*GetParam()) args.push_back(GetParam());
    Testing::Process kelo(KELO_BINARY, args, box.Env(), "");
    ASSERT_TRUE(kelo.Started());
    ASSERT_TRUE(Testing::WaitForWindow(kelo.Pid(), "KELO", 30000)) << kelo.CurrentErr();
    ASSERT_TRUE(Testing::RequestClose(kelo.Pid(), "KELO"));
    const Testing::ProcessResult result = kelo.Wait(30s);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;

    const std::string log = Testing::ReadFile(box.LogFile());
    const std::regex line("\n\\d\\d:\\d\\d:\\d\\d \\d+ Error: <BaseApp>Set parameter command line argument error\\. "
                          "Invalid parameter name: ''");
    EXPECT_TRUE(std::regex_search(log, line)) << log;
    EXPECT_EQ(log.substr(0, 1), "\n");
}

INSTANTIATE_TEST_SUITE_P(FastExit, Closing, testing::Values("", "-Dkernel.fastExit=0"));

// The fast exit skips the slow shut-down, not the log: records that other threads handed over are
// written before the process ends.
TEST(Startup, TheFastExitStillWritesWhatOtherThreadsLogged)
{
    Sandbox box;
    box.tmp.Write("quick.cfg", "getparam kernel.fastExit\nexit\n");
    const Testing::ProcessResult result =
        Testing::RunProcess(KELO_BINARY, {"quick.cfg"}, box.Env(), box.tmp.Path().string(), 60s);
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(Testing::ReadFile(box.LogFile()).find("kernel.fastExit.0 = 1"), std::string::npos) << Testing::ReadFile(box.LogFile());
}

// Scene files on the command line open in new scenes once the main loop runs; a script given with them
// runs on its own thread meanwhile. The import module lives in the application's "modules/io" folder.
TEST(Startup, OpensEachSceneFileOfTheCommandLineInANewScene)
{
    Sandbox box;
    namespace fs = std::filesystem;
    const fs::path app = box.data.Path() / "app";
    fs::create_directories(app / "modules" / "io");
    fs::copy_file(KELO_BINARY, app / "kelo");
    fs::copy_file(KELO_TEST_IO_MODULE, app / "modules" / "io" / "IOLines.so");
    box.tmp.Write("first.lns", "node a\n");
    box.tmp.Write("second.lns", "node b\n");
    // The script's first line takes effect in the main loop, which runs once the whole command line has
    // been read: the file after the script has been asked for by then, and "listscenes" waits for the
    // imports that were asked for.
    box.tmp.Write("check.cfg", "usemodule IOLines\nlistscenes\nexit\n");
    auto env = box.Env();
    env["KELO_LOG_STDERR"] = "1";
    const Testing::ProcessResult result =
        Testing::RunProcess((app / "kelo").string(), {"first.lns", "check.cfg", "second.lns"}, env, box.tmp.Path().string(), 90s);
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.err.find("SceneID = 0, name = first.lns.0"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("SceneID = 1, name = second.lns.1"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace KELO

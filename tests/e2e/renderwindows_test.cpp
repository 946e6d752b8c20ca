// The real program opening render windows: a scene file on the command line opens one, drawn by the
// program's ray tracer, and "renderscene" another, drawn by the tests' render module from the
// application's "modules/render" folder.
#include "e2e/scriptrun.h"
#include "e2e/xwindow.h"
#include "support/process.h"
#include "support/tempdir.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace KELO {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(RenderWindows, ASceneFromTheCommandLineAndRenderSceneEachGetAWindowThatTheModuleDrawsInto)
{
    Testing::TempDir dir;
    fs::create_directories(dir.Path() / "app" / "modules" / "render");
    const fs::path binary = dir.Path() / "app" / "kelo";
    fs::copy_file(KELO_BINARY, binary);
    fs::copy_file(KELO_TEST_RENDER_MODULE, dir.Path() / "app" / "modules" / "render" / "GLTestRender.so");
    dir.Write("model.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    // The command line's window is asked for when the main loop runs, before the script's first line
    // takes effect there, and gets the program's own render module; the script's "usemodule" then makes
    // the tests' module the one "renderscene" takes. The tests' module logs what it read back from each
    // frame that differs from the one before; once it has drawn its picture, the window is closed.
    dir.Write("render.cfg", "usemodule GLTestRender\n"
                            "listscenes\n"
                            "renderscene 0\n");
    const std::regex frame("GLTestRender\\.frame\\.0 = [1-9][0-9]* [1-9][0-9]* 51,102,153 255,0,0");
    Testing::Process kelo(binary.string(), {"model.obj", "render.cfg"}, Testing::ScriptRunEnvironment(dir.Path()),
                          dir.Path().string());
    ASSERT_TRUE(kelo.Started());
    const bool drawn = Testing::WaitUntil([&] { return std::regex_search(kelo.CurrentErr(), frame); }, 60s);
    if (drawn) {
        EXPECT_TRUE(Testing::WaitForWindow(kelo.Pid(), "KELO", 30000));
        EXPECT_TRUE(Testing::RequestClose(kelo.Pid(), "KELO"));
    }
    const Testing::ProcessResult result = kelo.Wait(drawn ? 60s : 1s);
    ASSERT_TRUE(drawn) << result.err;
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.err.find("SceneID = 0, name = model.obj.0"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("<ModuleHandle>Starting module thread 'RayTracer (3:0:0)'"), std::string::npos) << result.err;
    // The tests' module read back what it drew: the background, and the mark in the lower left.
    EXPECT_TRUE(std::regex_search(result.err, frame)) << result.err;
    EXPECT_EQ(result.err.find("Error: <RenderManager>"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace KELO

// The real program running scripts: the command list, exact check messages, parameters, imports
// through a module library found in the application's "modules/io" folder (a plain, a compressed and
// a quoted file name), listing and exporting scenes, the file commands against hand-made golden
// files, "wait" with a window that stays responsive, "exit", and the command line's own arguments.
#include "e2e/logrecords.h"
#include "e2e/scriptrun.h"
#include "e2e/xwindow.h"
#include "support/commandusages.h"
#include "support/process.h"
#include "support/tempdir.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/wfstream.h>
#include <wx/zstream.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

namespace KELO {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path GOLDEN = fs::path(KELO_SOURCE_DIR) / "tests" / "e2e" / "golden";

// A copy of the program with the test's import module beside it, and private folders. Scripts and
// files live in the folder the program runs in.
class App {
public:
    App()
    {
        fs::create_directories(dir.Path() / "app" / "modules" / "io");
        fs::copy_file(KELO_BINARY, Binary());
        fs::permissions(Binary(), fs::perms::owner_exec, fs::perm_options::add);
        fs::copy_file(KELO_TEST_IO_MODULE, dir.Path() / "app" / "modules" / "io" / "IOLines.so");
    }
    std::string Binary() const { return (dir.Path() / "app" / "kelo").string(); }
    std::string Write(const std::string& name, const std::string& text) const { return dir.Write(name, text); }
    std::string File(const std::string& name) const { return dir.File(name); }
    void CopyGolden(const std::string& name) const { fs::copy_file(GOLDEN / name, dir.Path() / name); }
    std::map<std::string, std::string> Env() const { return Testing::ScriptRunEnvironment(dir.Path()); }
    std::string Folder() const { return dir.Path().string(); }
    Testing::ProcessResult Run(const std::vector<std::string>& args) const { return Testing::RunInFolder(Binary(), args, dir.Path()); }
    // Runs one script.
    Testing::ProcessResult RunScript(const std::string& lines) const { return Run({Write("run.cfg", lines)}); }

private:
    Testing::TempDir dir;
};

using Testing::CountStarting;
using Testing::HasRecord;
using Testing::LogTexts;
using Testing::Record;
using Testing::Records;

TEST(Scripts, HelpChecksAndParameters)
{
    App app;
    const Testing::ProcessResult result = app.RunScript("help\n"
                                                        "Exit\n"
                                                        "importscene\n"
                                                        "fit 1 2\n"
                                                        "fit x\n"
                                                        "wait 99999999999\n"
                                                        "setparam kernel.icons* 40\n"
                                                        "getparam kernel.icon?Size\n"
                                                        "getparam *.FAST*\n"
                                                        "getvideomodes\n"
                                                        "switchvideoouts 1 1280 1024 24 60\n"
                                                        "exit # the trailing comment passes the check\n");
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitCode, 0);
    const auto texts = LogTexts(result.err);

    EXPECT_TRUE(HasRecord(texts, Testing::HelpText())) << result.err;

    EXPECT_TRUE(HasRecord(texts, "Error: <Interpreter>Unrecognized command: 'Exit'")) << result.err;
    EXPECT_TRUE(HasRecord(texts, "Error: <Interpreter>Not enough arguments. Usage: 'importscene fileName:string "
                                 "[sceneID:unsigned] [nodeID:unsigned]'"));
    EXPECT_TRUE(HasRecord(texts, "Error: <Interpreter>Too many arguments. Usage: fit windowID:unsigned"));
    EXPECT_TRUE(HasRecord(texts, "Error: <Interpreter>Invalid argument 'x' Usage: fit windowID:unsigned"));
    EXPECT_TRUE(HasRecord(texts, "Error: <Interpreter>Invalid argument '99999999999' Usage: wait time[ms]:unsigned"));
    EXPECT_FALSE(HasRecord(texts, "<Interpreter>Waiting 1215752191 ms"));   // never wrapped

    EXPECT_TRUE(HasRecord(texts, "kernel.iconsSize.0 = 40")) << result.err;
    EXPECT_TRUE(HasRecord(texts, "kernel.fastExit.0 = 1")) << result.err;
    EXPECT_EQ(CountStarting(texts, "kernel."), 2u) << result.err;

    // The displays through the toolkit, on the GUI thread. Modes are never changed here: the test
    // display may be a real one.
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        return std::regex_match(t, std::regex(R"(Display <.*> Primary\nCurrentMode: -?\d+ -?\d+ -?\d+ -?\d+\n)"
                                              R"(Geometry: 0 0 \d+ \d+\n(Mode: \d+ \d+ \d+ \d+\n)*)"));
    })) << result.err;
    EXPECT_TRUE(HasRecord(texts, "Warning: <Interpreter>switchvideoouts: moving the desktop to another display is not "
                                 "supported on this platform"));
}

TEST(Scripts, ImportListAndExportRoundTrip)
{
    App app;
    app.Write("model.lns", "node wheel\nnode door\n");
    app.Write("two words.lns", "node seat\n");
    {
        wxInitializer base;
        wxFileOutputStream file(wxString::FromUTF8(app.File("model.lns.gz")));
        wxZlibOutputStream zip(file, -1, wxZLIB_GZIP);
        zip.Write("node packed\n", 12);
    }
    const Testing::ProcessResult result = app.RunScript("importscene model.lns\n"
                                                        "importscene model.lns.gz\n"
                                                        "importscene \"two words.lns\"\n"
                                                        "listscenes\n"
                                                        "exportscene 0 copy.lns\n"
                                                        "exportscene 1 \"no such folder/copy.lns\"\n"
                                                        "exportscene 9 lost.lns\n"
                                                        "exportscene 0 \"\"\n"
                                                        "importscene copy.lns\n"
                                                        "exportscene 3 again.lns\n"
                                                        "listscenes\n"
                                                        "exit\n");
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitCode, 2);   // three of the exports failed
    const auto texts = LogTexts(result.err);

    EXPECT_TRUE(HasRecord(texts, "<IOManager>Importing scene from 'model.lns'")) << result.err;
    for (const char* parsed : {", ID 0, model.lns", ", ID 1, model.lns.gz", ", ID 2, two words.lns", ", ID 3, copy.lns"}) {
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
            return std::regex_match(t, std::regex(R"(<IOLines>Scene parsed in \d+\.\d\d\d secs)" + std::string(parsed)));
        })) << parsed << "\n" << result.err;
    }
    EXPECT_TRUE(HasRecord(texts, "SceneID = 0, name = model.lns.0")) << result.err;
    EXPECT_TRUE(HasRecord(texts, "SceneID = 1, name = model.lns.gz.1"));
    EXPECT_TRUE(HasRecord(texts, "SceneID = 2, name = two words.lns.2"));
    EXPECT_TRUE(HasRecord(texts, "SceneID = 3, name = copy.lns.3"));

    // Scene 0's root is the imported file's root; the module writes its children. Importing the copy
    // and writing it again gives the same file.
    EXPECT_EQ(Testing::ReadFile(app.File("copy.lns")), "node wheel\nnode door\n");
    EXPECT_EQ(Testing::ReadFile(app.File("again.lns")), "node wheel\nnode door\n");
    EXPECT_TRUE(HasRecord(texts, "<IOManager> Saving scene (sceneID=0, nodeID=0) to 'copy.lns'")) << result.err;
    // A write that fails is an error, and only the two exports that worked say they were saved.
    EXPECT_TRUE(HasRecord(texts, "Error: <IOManager> Scene could not be saved to 'no such folder/copy.lns'")) << result.err;
    EXPECT_EQ(CountStarting(texts, "<IOManager> Scene saved in "), 2u) << result.err;
    EXPECT_FALSE(fs::exists(app.File("no such folder")));
    // Without a file name the whole scene would be written over the file it came from: refused.
    EXPECT_TRUE(HasRecord(texts, "Error: <IOManager> Cannot save scene: no file name given, and the subtree would "
                                 "replace its source file")) << result.err;
    EXPECT_EQ(Testing::ReadFile(app.File("model.lns")), "node wheel\nnode door\n");
    EXPECT_TRUE(HasRecord(texts, "Error: <EventHandler>Invalid scene ID in event"));
}

// Pixels of an image file as RGB bytes, "" when it does not load.
std::string Pixels(const std::string& path, int& width, int& height)
{
    wxImage image;
    if (!image.LoadFile(wxString::FromUTF8(path)) || !image.IsOk()) return "";
    width = image.GetWidth();
    height = image.GetHeight();
    return std::string(reinterpret_cast<const char*>(image.GetData()), std::size_t(width) * std::size_t(height) * 3);
}

TEST(Scripts, FileCommandsWriteTheGoldenFiles)
{
    App app;
    std::string bytes;
    for (int i = 0; i < 25; ++i) bytes += char(i);
    bytes += "\xff\x80";   // 27 bytes: the 26th starts a new line
    app.Write("bytes.bin", bytes);
    app.Write("empty.dat", "");
    app.CopyGolden("motion.txt");
    app.CopyGolden("Tile.PPM");
    const Testing::ProcessResult result = app.RunScript("bin2c bytes.bin\n"
                                                        "bin2c empty.dat\n"
                                                        "bin2c missing.bin\n"
                                                        "adamstodeltagen motion.txt\n"
                                                        "adamstodeltagen missing.txt\n"
                                                        "cardisplay Tile.PPM 2 1\n"
                                                        "exit\n");
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitCode, 0);
    for (const char* name : {"bytes.bin.h", "empty.dat.h", "motion.txt_time.txt", "motion.txt_tran.txt", "motion.txt_rot.txt"})
        EXPECT_EQ(Testing::ReadFile(app.File(name)), Testing::ReadFile((GOLDEN / name).string())) << name;

    // The picture is compared by its pixels: PNG encoders differ in how they pack the same picture.
    wxInitializer base;
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxPNMHandler);
    int width = 0, height = 0, goldenWidth = 0, goldenHeight = 0;
    const std::string made = Pixels(app.File("tile.ppm_new.png"), width, height);   // the name in lower case
    const std::string golden = Pixels((GOLDEN / "tile.ppm_new.ppm").string(), goldenWidth, goldenHeight);
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(width, goldenWidth);
    EXPECT_EQ(height, goldenHeight);
    EXPECT_EQ(made, golden) << result.err;
    wxImage::CleanUpHandlers();

    const auto texts = LogTexts(result.err);
    EXPECT_TRUE(HasRecord(texts, "Error: <Interpreter>bin2c 'missing.bin' not found")) << result.err;
    EXPECT_TRUE(HasRecord(texts, "Error: <AdamsToDeltaGen>File 'missing.txt' not found"));
    EXPECT_EQ(CountStarting(texts, "Start new section"), 2u);
}

TEST(Scripts, WaitDelaysTheScriptWhileTheWindowStaysResponsive)
{
    App app;
    // The script runs from the start, beside the main loop: its first line takes effect only once the
    // main loop runs, so that a slow start does not use up the wait before the window is there.
    const std::string script = app.Write("run.cfg", "usemodule IOLines\nwait 3000\nls after-the-wait\nexit\n");
    Testing::Process kelo(app.Binary(), {script}, app.Env(), app.Folder());
    ASSERT_TRUE(kelo.Started());
    ASSERT_TRUE(Testing::WaitForWindow(kelo.Pid(), "KELO", 30000)) << kelo.CurrentErr();
    ASSERT_TRUE(Testing::WaitUntil(
        [&] { return kelo.CurrentErr().find("<Interpreter>Waiting 3000 ms") != std::string::npos; }, 3s))
        << kelo.CurrentErr();
    // While the script sleeps, the window answers as promptly as ever.
    EXPECT_TRUE(Testing::Ping(kelo.Pid(), "KELO", 1000));
    EXPECT_TRUE(Testing::Ping(kelo.Pid(), "KELO", 1000));
    EXPECT_EQ(kelo.CurrentErr().find("ls after-the-wait"), std::string::npos) << "the pings came after the wait";

    const Testing::ProcessResult result = kelo.Wait(30s);
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitCode, 0);
    const auto records = Records(result.err);
    const auto find = [&](const std::string& text) {
        return std::find_if(records.begin(), records.end(), [&](const Record& r) { return r.text == text; });
    };
    const auto before = find("wait 3000");
    const auto after = find("ls after-the-wait");
    ASSERT_NE(before, records.end()) << result.err;
    ASSERT_NE(after, records.end()) << result.err;
    EXPECT_GE(after->stamp - before->stamp, 3000000u);
}

TEST(Scripts, TheCommandLineSetsParametersRunsModulesImportsScenesAndRunsScripts)
{
    App app;
    app.Write("model.lns", "node wheel\n");
    // "listscenes" waits for the import of the command line's file.
    const std::string script = app.Write("check.cfg", "getparam kernel.icons*\n"
                                                      "listscenes\n"
                                                      "exit\n");
    const Testing::ProcessResult result =
        app.Run({"-Dkernel.iconsSize=48", "-Dkernel.evtsPerIteration=99999999999", "-Dno_point=1", "-RIOLines", "model.lns", script});
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitCode, 0);
    const auto texts = LogTexts(result.err);

    EXPECT_TRUE(HasRecord(texts, "kernel.iconsSize.0 = 48")) << result.err;
    EXPECT_TRUE(HasRecord(texts, "Error: <Param>Invalid parameter type (INT)kernel.evtsPerIteration.0")) << result.err;
    EXPECT_TRUE(HasRecord(texts, "Error: <BaseApp>Set parameter command line argument error. Invalid parameter name: 'no_point'"));
    // The module runs at once; the scene file is imported when the main loop runs, into scene 0, and
    // a window is asked for it.
    const auto started = std::find(texts.begin(), texts.end(), "<ModuleHandle>Starting module thread 'IOLines (2:7:0)'");
    const auto importing = std::find(texts.begin(), texts.end(), "<IOManager>Importing scene from 'model.lns'");
    ASSERT_NE(started, texts.end()) << result.err;
    ASSERT_NE(importing, texts.end());
    EXPECT_LT(started, importing);
    EXPECT_TRUE(HasRecord(texts, "SceneID = 0, name = model.lns.0")) << result.err;
    // The program's own render module draws the window.
    EXPECT_EQ(CountStarting(texts, "Error: <RenderManager>No suitable render module found"), 0u) << result.err;
    EXPECT_TRUE(HasRecord(texts, "<ModuleHandle>Starting module thread 'RayTracer (3:0:0)'")) << result.err;
}

}  // namespace
}  // namespace KELO

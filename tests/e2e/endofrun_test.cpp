// The real program at the end of a run and where things go wrong: "exit" right after an import and an
// export still writes the whole file, log lines written just before the end are kept, a script's lines
// take effect in order, errors of a run from a terminal show there, a second instance keeps the first
// one's log, and refused or failed work is said in one line.
#include "e2e/logrecords.h"
#include "e2e/xwindow.h"
#include "support/process.h"
#include "support/tempdir.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace KELO {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Testing::HasRecord;
using Testing::LogTexts;

std::string HostName()
{
    char name[256] = {};
    gethostname(name, sizeof(name) - 1);
    return name;
}

// A private temporary folder (where the log goes) and per-user folder; the program runs in the first.
struct Sandbox {
    Testing::TempDir tmp, data;
    std::map<std::string, std::string> Env(bool logToStderr = true) const
    {
        std::map<std::string, std::string> env = {{"TMPDIR", tmp.Path().string()},
                                                  {"XDG_DATA_HOME", data.Path().string()},
                                                  {"NO_AT_BRIDGE", "1"},
                                                  {"GDK_BACKEND", "x11"}};
        if (logToStderr) env["KELO_LOG_STDERR"] = "1";
        return env;
    }
    std::string LogFile(const std::string& suffix = "") const
    {
        return (tmp.Path() / ("KELO_" + HostName() + suffix + ".log")).string();
    }
    Testing::ProcessResult Run(const std::vector<std::string>& args, bool logToStderr = true) const
    {
        return Testing::RunProcess(KELO_BINARY, args, Env(logToStderr), tmp.Path().string(), 90s);
    }
};

// A flat grid of size × size squares as an OBJ file: 2 × size² triangles.
std::string GridObj(int size)
{
    std::ostringstream obj;
    for (int y = 0; y <= size; ++y)
        for (int x = 0; x <= size; ++x) obj << "v " << x << ' ' << y << " 0\n";
    const int row = size + 1;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int a = y * row + x + 1;
            obj << "f " << a << ' ' << a + 1 << ' ' << a + row + 1 << ' ' << a + row << '\n';
        }
    return obj.str();
}

// A binary STL file of one tetrahedron.
std::string TetrahedronStl()
{
    const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const int faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    std::string bytes(80, ' ');
    const std::uint32_t count = 4;
    bytes.append(reinterpret_cast<const char*>(&count), 4);
    for (const auto& face : faces) {
        const float normal[3] = {0, 0, 0};
        bytes.append(reinterpret_cast<const char*>(normal), 12);
        for (int corner : face) bytes.append(reinterpret_cast<const char*>(corners[corner]), 12);
        bytes.append(2, '\0');
    }
    return bytes;
}

// The triangle count in a binary STL file's header, or -1 when the file is not complete.
long StlTriangles(const std::string& path)
{
    const std::string bytes = Testing::ReadFile(path);
    if (bytes.size() < 84) return -1;
    std::uint32_t count = 0;
    std::memcpy(&count, bytes.data() + 80, 4);
    return bytes.size() == 84 + 50 * std::size_t(count) ? long(count) : -1;
}

// "exit" right after an import and an export of the imported scene, with no pause: the export waits
// for the import, "exit" waits for the export, and the file is written whole every time, with the
// fast exit and without it.
TEST(EndOfRun, ExitRightAfterImportAndExportWritesTheWholeFile)
{
    Sandbox box;
    const int size = 200;
    box.tmp.Write("big.obj", GridObj(size));
    const std::string script = box.tmp.Write("run.cfg", "importscene big.obj\nexportscene 0 out.stl\nexit\n");
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        fs::remove(box.tmp.Path() / "out.stl");
        std::vector<std::string> args = {script};
        if (run % 2) args.insert(args.begin(), "-Dkernel.fastExit=0");
        const Testing::ProcessResult result = box.Run(args);
        ASSERT_FALSE(result.timedOut) << result.err;
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(StlTriangles(box.tmp.File("out.stl")), 2L * size * size) << result.err;
    }
}

// Log lines written just before "exit" reach the log file and its copy on standard error, with the
// fast exit and without it.
TEST(EndOfRun, LinesLoggedJustBeforeTheEndAreKept)
{
    for (const bool fast : {true, false}) {
        SCOPED_TRACE(fast);
        Sandbox box;
        const std::string script = box.tmp.Write("run.cfg", "help\nimportscene\nexit\n");
        std::vector<std::string> args = {script};
        if (!fast) args.insert(args.begin(), "-Dkernel.fastExit=0");
        const Testing::ProcessResult result = box.Run(args);
        ASSERT_FALSE(result.timedOut) << result.err;
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const std::string usage = "Error: <Interpreter>Not enough arguments. Usage: 'importscene fileName:string "
                                  "[sceneID:unsigned] [nodeID:unsigned]'";
        for (const std::string& log : {result.err, Testing::ReadFile(box.LogFile())}) {
            const auto texts = LogTexts(log);
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
                return t.rfind("Available commands:\n", 0) == 0;
            })) << log;
            EXPECT_TRUE(HasRecord(texts, usage)) << log;
        }
    }
}

// A script's lines take effect in the order written: a value read right after it was set is the new
// one.
TEST(EndOfRun, AScriptsLinesTakeEffectInOrder)
{
    Sandbox box;
    const std::string script = box.tmp.Write("run.cfg", "setparam kernel.evtsPerIteration 7\n"
                                                        "getparam kernel.evtsPerIteration\n"
                                                        "exit\n");
    const Testing::ProcessResult result = box.Run({script});
    ASSERT_FALSE(result.timedOut) << result.err;
    const auto texts = LogTexts(result.err);
    EXPECT_TRUE(HasRecord(texts, "kernel.evtsPerIteration.0 = 7")) << result.err;
    EXPECT_FALSE(HasRecord(texts, "kernel.evtsPerIteration.0 = 128"));
}

// Run from a terminal with files to open, errors show on standard error even without the log's copy
// there: a missing file, a folder, an empty module name. The files were not opened: the exit code says so.
TEST(CommandLine, ErrorsOfTheRunShowOnStandardError)
{
    Sandbox box;
    fs::create_directory(box.tmp.Path() / "models");
    const std::string script = box.tmp.Write("end.cfg", "exit\n");
    const Testing::ProcessResult result = box.Run({"-R", "missing.obj", "models", script}, false);
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitCode, 2) << result.err;
    for (const std::string line : {"Error: <BaseApp>Run module command line argument error. Empty module name\n",
                                   "Error: <IOModule>File 'missing.obj' not found\n",
                                   "Error: <IOModule>File 'models' is a folder, not a file\n"})
        EXPECT_NE(result.err.find(line), std::string::npos) << line << result.err;
    EXPECT_EQ(result.err.find("Global 'autoexec.cfg' script file was used"), std::string::npos);   // errors only
}

// A second instance leaves the first one's log file alone: it writes a numbered file and says which.
TEST(Logs, TwoInstancesKeepBothLogs)
{
    Sandbox box;
    // The first instance runs until it is closed, after the second has ended.
    const std::string first = box.tmp.Write("first.cfg", "ls first-is-done\n");
    const std::string second = box.tmp.Write("second.cfg", "ls second-was-here\nexit\n");
    Testing::Process running(KELO_BINARY, {first}, box.Env(false), box.tmp.Path().string());
    ASSERT_TRUE(running.Started());
    ASSERT_TRUE(Testing::WaitUntil(
        [&] { return Testing::ReadFile(box.LogFile()).find("ls first-is-done") != std::string::npos; }, 60s))
        << running.CurrentErr();

    const Testing::ProcessResult other = box.Run({second}, false);
    ASSERT_FALSE(other.timedOut) << other.err;
    EXPECT_EQ(other.exitCode, 0) << other.err;
    EXPECT_NE(other.err.find("<FlexiLog>The log file '" + box.LogFile() + "' is in use by another running instance; "
                             "this instance logs to '" + box.LogFile("_2") + "'"),
              std::string::npos)
        << other.err;
    EXPECT_NE(Testing::ReadFile(box.LogFile("_2")).find("ls second-was-here"), std::string::npos);

    ASSERT_TRUE(Testing::WaitForWindow(running.Pid(), "KELO", 60000)) << running.CurrentErr();
    ASSERT_TRUE(Testing::RequestClose(running.Pid(), "KELO"));
    const Testing::ProcessResult result = running.Wait(60s);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0);
    const std::string log = Testing::ReadFile(box.LogFile());
    for (const char* kept : {"Global 'autoexec.cfg' script file was used", "ls first-is-done"})
        EXPECT_NE(log.find(kept), std::string::npos) << kept << "\n" << log;
    EXPECT_EQ(log.find("second-was-here"), std::string::npos);
}

// Work that fails or that nothing can do is said in one line: a failed import leaves no empty scene
// behind, a format this program was built without is one line, and so is an image nothing renders. The
// imports that failed make the exit code 2.
TEST(Scripts, FailedAndUnservedWorkIsOneLineAndLeavesNothingBehind)
{
    Sandbox box;
    box.tmp.Write("bad.stl", "solid broken\nfacet of nothing\n");
    box.tmp.Write("world.3ds", "MM\n");
    box.tmp.Write("good.stl", TetrahedronStl());
    const std::string script = box.tmp.Write("run.cfg", "importscene bad.stl\n"
                                                        "importscene world.3ds\n"
                                                        "renderimage 0 0 64 64 shot.png\n"
                                                        "listscenes\n"
                                                        "importscene good.stl\n"
                                                        "listscenes\n"
                                                        "exit\n");
    const Testing::ProcessResult result = box.Run({script});
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitCode, 2) << result.err;
    const auto texts = LogTexts(result.err);
    EXPECT_TRUE(HasRecord(texts, "<IOManager>Scene 0 removed: nothing could be imported from 'bad.stl'")) << result.err;
    EXPECT_TRUE(HasRecord(texts, "SceneID = 1, name = good.stl.1"));
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t.rfind("SceneID = ", 0) == 0; }), 1);

    std::vector<std::string> aboutUnserved;
    for (const std::string& text : texts)
        if (text.find("world.3ds") != std::string::npos && text.rfind("importscene", 0) != 0) aboutUnserved.push_back(text);
    EXPECT_EQ(aboutUnserved, (std::vector<std::string>{"<IOManager>Importing scene from 'world.3ds'",
                                                       "Error: <IOManager>File 'world.3ds' not supported"}));
    EXPECT_EQ(result.err.find("forbidden"), std::string::npos);
    EXPECT_TRUE(HasRecord(texts, "Error: <EventHandler>No render module is running to render scene 0 into 'shot.png'"));
}

// A file the user may not write is not replaced by an export: refused with the reason, kept as it was.
TEST(Exports, AReadOnlyTargetIsRefusedAndKept)
{
    Sandbox box;
    box.tmp.Write("good.stl", TetrahedronStl());
    const std::string kept = box.tmp.Write("kept.stl", "precious");
    ::chmod(kept.c_str(), 0444);
    const std::string script = box.tmp.Write("run.cfg", "importscene good.stl\nexportscene 0 " + kept + "\nexit\n");
    const Testing::ProcessResult result = box.Run({script});
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitCode, 2) << result.err;
    const auto texts = LogTexts(result.err);
    EXPECT_TRUE(HasRecord(texts, "Error: <IOStl>File '" + kept + "' cannot be created: it is read-only")) << result.err;
    EXPECT_TRUE(HasRecord(texts, "Error: <IOManager> Scene could not be saved to '" + kept + "'"));
    EXPECT_EQ(Testing::ReadFile(kept), "precious");
    for (const auto& entry : fs::directory_iterator(box.tmp.Path()))   // no temporary file left
        EXPECT_NE(entry.path().filename().string().rfind(".kept.stl.", 0), 0u) << entry.path();
}

// A run in which an import or an export failed ends with exit code 2, and the log says why; a run in
// which everything was done ends with 0.
TEST(EndOfRun, ARunInWhichAnImportOrExportFailedEndsWithTwo)
{
    Sandbox box;
    box.tmp.Write("good.stl", TetrahedronStl());
    const std::string facet = "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n";
    box.tmp.Write("broken.stl", "solid part\n" + facet + facet + "facet normal 0 0 1\nouter loop\nvertex 1 two 3\n");
    fs::create_directory(box.tmp.Path() / "shelf.stl");
    const std::string missingFolder = box.tmp.File("nowhere/out.stl");
    const std::string folder = box.tmp.File("shelf.stl");
    const std::string unknown = box.tmp.File("out.xyz");
    const struct {
        const char* what;
        std::string lines;
        int exitCode;
        std::string reason;   // an error record of the run; none at all when empty
    } cases[] = {
        {"an import the reader refuses", "importscene broken.stl\n", 2,
         "Error: <STLParser>'vertex' needs three numbers: 'two 3'"},
        {"an export into a missing folder", "importscene good.stl\nexportscene 0 " + missingFolder + "\n", 2,
         "Error: <IOManager> Scene could not be saved to '" + missingFolder + "'"},
        {"an export onto a folder", "importscene good.stl\nexportscene 0 " + folder + "\n", 2,
         "Error: <IOManager> Scene could not be saved to '" + folder + "'"},
        {"an export of a format nothing writes", "importscene good.stl\nexportscene 0 " + unknown + "\n", 2,
         "Error: <IOManager> File '" + unknown + "' not supported"},
        {"everything done", "importscene good.stl\nexportscene 0 " + box.tmp.File("out.stl") + "\n", 0, ""},
    };
    for (const auto& c : cases) {
        const std::string script = box.tmp.Write("run.cfg", c.lines + "exit\n");
        const Testing::ProcessResult result = box.Run({script});
        ASSERT_FALSE(result.timedOut) << c.what << "\n" << result.err;
        EXPECT_EQ(result.exitCode, c.exitCode) << c.what << "\n" << result.err;
        const auto texts = LogTexts(result.err);
        if (c.reason.empty())
            EXPECT_EQ(Testing::CountStarting(texts, "Error: "), 0u) << c.what << "\n" << result.err;
        else
            EXPECT_TRUE(HasRecord(texts, c.reason)) << c.what << "\n" << result.err;
    }
    EXPECT_EQ(StlTriangles(box.tmp.File("out.stl")), 4);
}

}  // namespace
}  // namespace KELO

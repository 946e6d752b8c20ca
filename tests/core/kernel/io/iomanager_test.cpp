#include "base/text/textparser.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/io/importjob.h"
#include "kernel/io/inflationlimitstream.h"
#include "kernel/io/iomanager.h"
#include "kernel/kernel.h"
#include "kernel/kerneldispatch.h"
#include "kernel/modules/builtinmodules.h"
#include "kernel/processexit.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>
#include <wx/zstream.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace KELO {
namespace {

// A little text format: one "node <name>" line per node under the import's root.
class LinesImportJob : public ImportJob {
public:
    using ImportJob::ImportJob;

protected:
    wxString Tag() const override { return "<IOLines>"; }
    bool Parse(wxInputStream& stream) override
    {
        ++parsing;
        Testing::WaitUntil([] { return !hold.load(); }, std::chrono::minutes(1));
        TextParser parser(&stream, 1000, 10);
        for (;;) {
            parser.SkipSpace();
            if (parser.Cursor() >= parser.End()) return true;
            if (!parser.MatchKeyword("node")) return false;
            CountedPtr<SceneNode> node(new SceneNode(parser.ReadWordUTF8(), SceneNode::ASSEMBLY));
            Post(NewEvent<Event::SCENE_NODE_ADD>(sceneID, node, rootNodeID));
        }
    }

public:
    static inline std::atomic<bool> hold{false};   // the parse waits while it is set
    static inline std::atomic<int> parsing{0};     // parses begun
};

class LinesModule : public IOModule {
public:
    LinesModule(const ModuleID& id, const wxString& name, Kernel* kernel) : IOModule(id, name, kernel) {}
    wxString getExtensions() override { return "LNS, TXT"; }
    bool importFile(const wxString& file, std::uint16_t sceneID, std::uint32_t& root) override
    {
        return GetKernel()->GetEventHandler()->StartJobThread(
            std::make_unique<LinesImportJob>(MakeImportTarget(sceneID), file, sceneID, root));
    }
    bool exportFile(CountedPtr<Scene> scene, std::uint32_t nodeID, const wxString& file) override
    {
        exports.push_back(file);
        if (scene) {
            std::vector<CountedPtr<SceneNode>> nodes;
            scene->GetNodesByType(SceneNode::ASSEMBLY, nodes);
            exportedNodes.push_back(nodes.size());
        }
        return !failExports && scene && scene->GetNode(nodeID);
    }
    static inline std::vector<wxString> exports;
    static inline std::vector<std::size_t> exportedNodes;   // the scene's nodes at each export
    static inline bool failExports = false;   // as a full disk or a missing folder would
};

class OtherModule : public LinesModule {
public:
    using LinesModule::LinesModule;
    wxString getExtensions() override { return "LNS,TXT"; }
};

Module* MakeLines(const ModuleID& id, const wxString& name, Kernel* kernel) { return new LinesModule(id, name, kernel); }

class IOManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterBuiltinModule("IOKelo", MakeLines);
        kernel = &Kernel::Create(nullptr, "");
        kernel->Init(2);
        capture.emplace();
        LinesModule::exports.clear();
        LinesModule::exportedNodes.clear();
        LinesModule::failExports = false;
        LinesImportJob::hold = false;
        LinesImportJob::parsing = 0;
    }
    void TearDown() override
    {
        Kernel::Destroy();
        capture.reset();
        RegisterBuiltinModule("IOKelo", nullptr);
    }
    IOManager& IO() { return *kernel->GetIOManager(); }
    SceneManager& Scenes() { return *kernel->GetSceneManager(); }

    // Waits until the scene holds `count` nodes (the import is applied on the event thread).
    static bool WaitForNodes(const CountedPtr<Scene>& scene, std::size_t count)
    {
        return Testing::WaitUntil([&] {
            std::vector<CountedPtr<SceneNode>> nodes;
            scene->GetNodesByType(SceneNode::ASSEMBLY, nodes);
            return nodes.size() == count;
        });
    }

    // Log lines from job threads reach the log through the main queue, which the GUI thread drains.
    bool WaitForLog(const Testing::LogCapture& log, const std::string& text)
    {
        return Testing::WaitUntil([&] {
            kernel->GetEventHandler()->ProcessMainQueue();
            return log.Contains(text);
        });
    }

    Testing::TempDir dir;
    Kernel* kernel = nullptr;
    // The log of the test. It outlives the kernel: an import's job thread still writes its last lines
    // (the parse time) after the scene requests a test waits for, until the kernel ends it.
    std::optional<Testing::LogCapture> capture;
};

TEST_F(IOManagerTest, ExtensionLists)
{
    const struct {
        const char* extension;
        const char* list;
        bool want;
    } cases[] = {{"csb", "CSB", true},        {"wrl", "WRL,VRML,IV", true}, {"iv", "WRL, VRML ;IV", true},
                 {"vrm", "WRL,VRML,IV", false}, {"IV", "wrl|iv", true},     {"", "A,B", false},
                 {"b", "a # b\n c", false},     {"c", "a /* b */ c", true}};
    for (const auto& c : cases)
        EXPECT_EQ(IOManager::ExtensionListContains(c.extension, c.list), c.want) << c.extension << " in " << c.list;
}

TEST_F(IOManagerTest, ImportCreatesTheSceneAndItsRoot)
{
    Testing::LogCapture& log = *capture;
    const std::string file = dir.Write("model.lns", "node a\nnode b\n");
    const std::uint16_t sceneID = IO().ImportScene(wxString::FromUTF8(file), 0xFFFF, 0);
    ASSERT_EQ(sceneID, 0);
    CountedPtr<Scene> scene = Scenes().GetScene(sceneID);
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->GetName(), "model.lns.0");
    CountedPtr<SceneNode> root = scene->GetNode(scene->GetRootID());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, wxString::FromUTF8(file));
    EXPECT_TRUE(WaitForNodes(scene, 2));
    EXPECT_TRUE(log.Contains("<IOManager>Importing scene from '" + file + "'"));
    EXPECT_TRUE(WaitForLog(log, "<IOLines>Scene parsed in "));

    // A second file into the same scene under a node that does not exist goes under the root.
    const std::string second = dir.Write("more.txt", "node c\n");
    EXPECT_EQ(IO().ImportScene(wxString::FromUTF8(second), 0, 12345), 0);
    EXPECT_TRUE(WaitForNodes(scene, 3));
}

TEST_F(IOManagerTest, CompressedAndArchivedFiles)
{
    const std::string gz = dir.File("model.lns.gz");
    {
        wxFileOutputStream file(wxString::FromUTF8(gz));
        wxZlibOutputStream zip(file, -1, wxZLIB_GZIP);
        const char text[] = "node zipped\n";
        zip.Write(text, sizeof(text) - 1);
    }
    const std::string archive = dir.File("parts.zip");
    {
        wxFileOutputStream file(wxString::FromUTF8(archive));
        wxZipOutputStream zip(file);
        zip.PutNextEntry("wheel.lns");
        const char text[] = "node wheel\nnode rim\n";
        zip.Write(text, sizeof(text) - 1);
        zip.PutNextEntry("ignored.lns");
        zip.Write("node nope\n", 10);
    }
    EXPECT_EQ(EffectiveExtension(wxString::FromUTF8(gz)), "lns");
    EXPECT_EQ(EffectiveExtension(wxString::FromUTF8(archive)), "lns");
    EXPECT_EQ(EffectiveExtension("model.lns.GZ"), "GZ");   // endings compare with case

    const std::uint16_t a = IO().ImportScene(wxString::FromUTF8(gz), 0xFFFF, 0);
    ASSERT_NE(a, 0xFFFF);
    EXPECT_EQ(Scenes().GetScene(a)->GetName(), wxString::Format("model.lns.gz.%u", unsigned(a)));
    EXPECT_TRUE(WaitForNodes(Scenes().GetScene(a), 1));
    const std::uint16_t b = IO().ImportScene(wxString::FromUTF8(archive), 0xFFFF, 0);
    ASSERT_NE(b, 0xFFFF);
    EXPECT_TRUE(WaitForNodes(Scenes().GetScene(b), 2));
}

TEST_F(IOManagerTest, ACompressedFileCutAtItsInflationLimitIsNotLoaded)
{
    // One node and then 3 MB of blanks, which gzip a thousandfold. Cut anywhere in the blanks, the
    // text would read as a complete file.
    Testing::LogCapture& log = *capture;
    const std::string gz = dir.File("padded.lns.gz");
    {
        wxFileOutputStream file(wxString::FromUTF8(gz));
        wxZlibOutputStream zip(file, 9, wxZLIB_GZIP);
        zip.Write("node first\n", 11);
        const std::string blanks(64 * 1024, ' ');
        for (int k = 0; k < 48; ++k) zip.Write(blanks.data(), blanks.size());
    }
    ASSERT_LT(InflationLimit(std::filesystem::file_size(gz)), 3'000'000u);
    ASSERT_NE(IO().ImportScene(wxString::FromUTF8(gz), 0xFFFF, 0), 0xFFFF);
    EXPECT_TRUE(WaitForLog(log, "<IOLines>Scene not loaded from '" + gz + "'"));
    EXPECT_TRUE(log.Contains("<IOModule>File '" + gz + "' inflates to more than "));
    EXPECT_FALSE(log.Contains("<IOLines>Scene parsed in"));
}

TEST_F(IOManagerTest, ImportFailures)
{
    Testing::LogCapture& log = *capture;
    EXPECT_EQ(IO().ImportScene("/no/such/file.lns", 0xFFFF, 0), 0xFFFF);
    EXPECT_TRUE(log.Has("<IOModule>File '/no/such/file.lns' not found", 1));
    const std::string other = dir.Write("model.xyz", "whatever");
    EXPECT_EQ(IO().ImportScene(wxString::FromUTF8(other), 0xFFFF, 0), 0xFFFF);
    EXPECT_TRUE(log.Has("<IOManager>File '" + other + "' not supported", 1));
    std::vector<std::uint16_t> ids;
    Scenes().GetSceneIDs(ids);
    EXPECT_TRUE(ids.empty());

    // A folder is named as such.
    EXPECT_EQ(IO().ImportScene(wxString::FromUTF8(dir.Path().string()), 0xFFFF, 0), 0xFFFF);
    EXPECT_TRUE(log.Has("<IOModule>File '" + dir.Path().string() + "' is a folder, not a file", 1));

    // A file the parser cannot read is reported, never announced as parsed; the scene the import made
    // for it goes again, empty as it is.
    const std::string bad = dir.Write("bad.lns", "garbage\n");
    const std::uint16_t badScene = IO().ImportScene(wxString::FromUTF8(bad), 0xFFFF, 0);
    ASSERT_NE(badScene, 0xFFFF);
    EXPECT_TRUE(WaitForLog(log, "<IOLines>Scene not loaded from '" + bad + "'"));
    EXPECT_FALSE(log.Contains("<IOLines>Scene parsed in"));
    EXPECT_TRUE(Testing::WaitUntil([&] { return !Scenes().GetScene(badScene); }));
    EXPECT_TRUE(WaitForLog(log, "<IOManager>Scene " + std::to_string(badScene) + " removed: nothing could be imported from '" +
                                    bad + "'"));

    // Into a scene that was there before, or after what was read before the error, the scene stays.
    const std::uint16_t kept = Scenes().CreateScene("kept", 0xFFFF);
    ASSERT_EQ(IO().ImportScene(wxString::FromUTF8(bad), kept, NODE_ID_NONE), kept);
    const std::string half = dir.Write("half.lns", "node wheel\ngarbage\n");
    const std::uint16_t halfScene = IO().ImportScene(wxString::FromUTF8(half), 0xFFFF, 0);
    ASSERT_TRUE(IO().Imports().WaitUntilDone(RunningImports::ANY_SCENE, RunningImports::Clock::now() + std::chrono::seconds(5)));
    EXPECT_TRUE(Scenes().GetScene(kept));
    EXPECT_TRUE(Scenes().GetScene(halfScene));
}

// Whoever waits for a failed import (a script that then lists the scenes) finds the scene the import
// made for itself already gone: it is taken away before the import counts as over, never after.
TEST_F(IOManagerTest, AFailedImportsOwnSceneIsGoneWhenTheImportEnds)
{
    Testing::LogCapture& log = *capture;
    const std::string bad = dir.Write("bad.lns", "garbage\n");
    for (int round = 0; round < 200; ++round) {
        const std::uint16_t sceneID = IO().ImportScene(wxString::FromUTF8(bad), 0xFFFF, 0);
        ASSERT_NE(sceneID, 0xFFFF);
        ASSERT_TRUE(IO().Imports().WaitUntilDone(sceneID, RunningImports::Clock::now() + std::chrono::seconds(10)));
        EXPECT_FALSE(Scenes().GetScene(sceneID)) << "round " << round;
    }
}

// A format this program was built without is one clear line: the built-in modules that are missing
// are neither tried, nor reported, nor forbidden.
TEST_F(IOManagerTest, AFormatNotBuiltIsOneLine)
{
    Testing::LogCapture& log = *capture;
    const std::string file = dir.Write("world.wrl", "#VRML V2.0 utf8\n");
    EXPECT_EQ(IO().ImportScene(wxString::FromUTF8(file), 0xFFFF, 0), 0xFFFF);
    std::vector<std::string> problems;
    for (const auto& record : log.Records())
        if (record.level <= LOG_WARNING) problems.push_back(record.text);
    EXPECT_EQ(problems, (std::vector<std::string>{"<IOManager>File '" + file + "' not supported"}));
    EXPECT_FALSE(kernel->IsModuleForbidden("IOVrml"));
}

// An export of a scene whose import still runs waits for it, and writes the whole scene.
TEST_F(IOManagerTest, AnExportWaitsForTheImportIntoItsScene)
{
    Testing::LogCapture& log = *capture;
    LinesImportJob::hold = true;
    const std::string source = dir.Write("three.lns", "node a\nnode b\nnode c\n");
    const std::uint16_t sceneID = IO().ImportScene(wxString::FromUTF8(source), 0xFFFF, 0);
    CountedPtr<Scene> scene = Scenes().GetScene(sceneID);
    ASSERT_TRUE(scene);
    ASSERT_TRUE(Testing::WaitUntil([] { return LinesImportJob::parsing == 1; }));
    EXPECT_EQ(IO().Imports().Describe(),
              (std::vector<wxString>{"import of '" + wxString::FromUTF8(source) + "' into scene " + std::to_string(sceneID)}));

    std::atomic<bool> exported{false};
    std::thread exporter([&] { exported = IO().ExportScene(scene, NODE_ID_NONE, wxString::FromUTF8(dir.File("copy.lns"))); });
    EXPECT_FALSE(exported.load());
    LinesImportJob::hold = false;
    exporter.join();
    EXPECT_TRUE(exported.load());
    EXPECT_EQ(LinesModule::exportedNodes, (std::vector<std::size_t>{3}));
    EXPECT_EQ(IO().Imports().Count(), 0u);
}

// The end of the program first does what was asked for before it: the export queued behind an import
// waits for it, and a QUIT queued meanwhile changes nothing.
TEST_F(IOManagerTest, TheEndOfTheProgramFinishesQueuedExportsAndRunningImports)
{
    Testing::LogCapture& log = *capture;
    const std::string source = dir.Write("pair.lns", "node a\nnode b\n");
    EventHandler& handler = *kernel->GetEventHandler();
    handler.MainQueue().ReleaseAll();
    LinesImportJob::hold = true;
    handler.PostToMainThread(NewSceneImportEvent(wxString::FromUTF8(source), 0xFFFF, NODE_ID_NONE));
    handler.PostToMainThread(NewSceneExportEvent(0, NODE_ID_NONE, wxString::FromUTF8(dir.File("copy.lns"))));
    handler.PostToMainThread(Event::CreateQuit());
    std::thread parser([] {
        Testing::WaitUntil([] { return LinesImportJob::parsing == 1; });
        LinesImportJob::hold = false;
    });
    EXPECT_EQ(kernel->FinishPendingWork(std::chrono::seconds(30)), EXIT_CODE_OK);
    parser.join();
    EXPECT_EQ(LinesModule::exportedNodes, (std::vector<std::size_t>{2}));
    EXPECT_FALSE(log.Contains("Not finished"));
}

// What cannot finish within the bound is named in the log, and the exit code says so.
TEST_F(IOManagerTest, WhatCannotFinishInTimeIsNamed)
{
    Testing::LogCapture& log = *capture;
    LinesImportJob::hold = true;
    const std::string source = dir.Write("stuck.lns", "node a\n");
    ASSERT_EQ(IO().ImportScene(wxString::FromUTF8(source), 0xFFFF, 0), 0);
    ASSERT_TRUE(Testing::WaitUntil([] { return LinesImportJob::parsing == 1; }));
    EXPECT_EQ(kernel->FinishPendingWork(std::chrono::milliseconds(50)), EXIT_CODE_WORK_UNFINISHED);
    EXPECT_TRUE(log.Has("<Kernel>Not finished when the program ended: import of '" + source + "' into scene 0", 1));
    EXPECT_EQ(kernel->GetExitCode(), EXIT_CODE_WORK_UNFINISHED);
    LinesImportJob::hold = false;
}

// An import or export that was asked for and failed or was refused ends the run with exit code 2; a run
// in which everything asked for was done ends with 0.
TEST_F(IOManagerTest, AFailedImportOrExportMakesTheExitCodeTwo)
{
    Testing::LogCapture& log = *capture;
    const wxString good = wxString::FromUTF8(dir.Write("good.lns", "node a\n"));
    const wxString refused = wxString::FromUTF8(dir.Write("refused.lns", "bogus\n"));
    const wxString unknown = wxString::FromUTF8(dir.Write("model.xyz", "node a\n"));
    const wxString folder = wxString::FromUTF8(dir.File("models.lns"));
    ASSERT_TRUE(wxFileName::Mkdir(folder));
    const auto exportGood = [&](const wxString& file) {
        const std::uint16_t sceneID = IO().ImportScene(good, 0xFFFF, 0);
        IO().ExportScene(Scenes().GetScene(sceneID), NODE_ID_NONE, file);   // waits for the import
    };
    const struct {
        const char* what;
        std::function<void()> run;
        int want;
    } cases[] = {
        {"an import and an export that succeed", [&] { exportGood(wxString::FromUTF8(dir.File("copy.lns"))); }, EXIT_CODE_OK},
        {"a missing file", [&] { IO().ImportScene(wxString::FromUTF8(dir.File("missing.lns")), 0xFFFF, 0); }, EXIT_CODE_WORK_FAILED},
        {"a folder", [&] { IO().ImportScene(folder, 0xFFFF, 0); }, EXIT_CODE_WORK_FAILED},
        {"a format no module reads", [&] { IO().ImportScene(unknown, 0xFFFF, 0); }, EXIT_CODE_WORK_FAILED},
        {"a file its module refuses", [&] { IO().ImportScene(refused, 0xFFFF, 0); }, EXIT_CODE_WORK_FAILED},
        {"an export that fails",
         [&] {
             LinesModule::failExports = true;
             exportGood(wxString::FromUTF8(dir.File("full.lns")));
         },
         EXIT_CODE_WORK_FAILED},
        {"an export to a format no module writes", [&] { exportGood(unknown); }, EXIT_CODE_WORK_FAILED},
        {"an export of a scene that is not there",
         [&] { KernelEventDispatch(*kernel, *NewSceneExportEvent(9, NODE_ID_NONE, wxString::FromUTF8(dir.File("x.lns")))); },
         EXIT_CODE_WORK_FAILED},
    };
    for (const auto& c : cases) {
        Kernel::Destroy();
        kernel = &Kernel::Create(nullptr, "");
        kernel->Init(2);
        LinesModule::failExports = false;
        c.run();
        EXPECT_EQ(kernel->FinishPendingWork(std::chrono::seconds(30)), c.want) << c.what;
        EXPECT_EQ(kernel->GetExitCode(), c.want) << c.what;
    }
}

TEST_F(IOManagerTest, ExportPaths)
{
    Testing::LogCapture& log = *capture;
    const std::string source = dir.Write("car.lns", "node wheel\n");
    const std::uint16_t sceneID = IO().ImportScene(wxString::FromUTF8(source), 0xFFFF, 0);
    CountedPtr<Scene> scene = Scenes().GetScene(sceneID);
    ASSERT_TRUE(WaitForNodes(scene, 1));
    std::vector<CountedPtr<SceneNode>> nodes;
    scene->GetNodesByType(SceneNode::ASSEMBLY, nodes);
    const std::uint32_t wheel = nodes.at(0)->id;

    IO().ExportScene(scene, wheel, "");   // beside its source, named after the node
    ASSERT_EQ(LinesModule::exports.size(), 1u);
    EXPECT_EQ(LinesModule::exports[0], wxString::FromUTF8(dir.File("wheel.lns")));
    EXPECT_TRUE(log.Contains("<IOManager> Scene saved in "));

    // The whole scene without a name would land on its own source file: refused.
    IO().ExportScene(scene, NODE_ID_NONE, "");
    EXPECT_EQ(LinesModule::exports.size(), 1u);
    EXPECT_TRUE(log.Contains("<IOManager> Cannot save scene: no file name given"));

    // A write that failed is an error, never announced as saved.
    log.Clear();
    LinesModule::failExports = true;
    const std::string failing = dir.File("failing.lns");
    IO().ExportScene(scene, wheel, wxString::FromUTF8(failing));
    EXPECT_TRUE(log.Has("<IOManager> Scene could not be saved to '" + failing + "'", 1));
    EXPECT_FALSE(log.Contains("Scene saved"));
    LinesModule::failExports = false;

    IO().ExportScene(CountedPtr<Scene>(), 0, "x.lns");
    EXPECT_TRUE(log.Has("IOManager::ExportScene: Cannot save scene, scene not exists", 1));
    IO().ExportScene(scene, NODE_ID_NONE, wxString::FromUTF8(dir.File("out.xyz")));
    EXPECT_TRUE(log.Has("<IOManager> File '" + dir.File("out.xyz") + "' not supported", 1));
}

struct ExportNameCase {
    const char* nodeName;
    const char* fileName;   // the derived file's name, in the source file's folder
};

// Node names come from files and users: whatever they hold, the file stays in the source's folder.
const ExportNameCase EXPORT_NAME_CASES[] = {
    {"wheel", "wheel.lns"},
    {"../../etc/passwd", ".._.._etc_passwd.lns"},
    {"/etc/passwd", "_etc_passwd.lns"},
    {"..\\..\\boot", ".._.._boot.lns"},
    {"C:evil", "C_evil.lns"},
    {"..", "_.lns"},
    {".", "_.lns"},
    {"", "_.lns"},
    {"left door", "left door.lns"},
};

TEST(IOManagerExportPath, NodeNamesCannotLeaveTheSourceFolder)
{
    const wxString folder = wxFileName::DirName("/models/car").GetFullPath();
    for (const ExportNameCase& c : EXPORT_NAME_CASES) {
        CountedPtr<Scene> scene(new Scene(0, nullptr));
        const std::uint32_t root = scene->Insert(CountedPtr<SceneNode>(new SceneNode(folder + "car.lns", SceneNode::ROOT)), NODE_ID_NONE);
        const std::uint32_t node = scene->Insert(CountedPtr<SceneNode>(new SceneNode(c.nodeName, SceneNode::ASSEMBLY)), root);
        const wxFileName path(IOManager::DeriveExportPath(*scene, node));
        EXPECT_EQ(path.GetPathWithSep(), folder) << c.nodeName;
        EXPECT_EQ(path.GetFullName(), c.fileName) << c.nodeName;
        // Without a file's root above it, the name alone: still one plain file name.
        CountedPtr<Scene> bare(new Scene(1, nullptr));
        const std::uint32_t top = bare->Insert(CountedPtr<SceneNode>(new SceneNode("top", SceneNode::ASSEMBLY)), NODE_ID_NONE);
        const std::uint32_t loose = bare->Insert(CountedPtr<SceneNode>(new SceneNode(c.nodeName, SceneNode::ASSEMBLY)), top);
        const wxString bareName = IOManager::DeriveExportPath(*bare, loose);
        EXPECT_EQ(wxFileName(bareName).GetFullName(), bareName) << c.nodeName;
        EXPECT_NE(bareName, "..");
        EXPECT_NE(bareName, ".");
    }
}

TEST_F(IOManagerTest, WildcardListsEachFormatOnce)
{
    RegisterBuiltinModule("IOCsb", [](const ModuleID& id, const wxString& name, Kernel* kernel) -> Module* {
        return new OtherModule(id, name, kernel);
    });
    Kernel::Destroy();
    kernel = &Kernel::Create(nullptr, "");
    kernel->Init(1);
    const wxString wildcard = IO().GetWildcard();
    // IOCsb comes first in module order; IOKelo reports a list that differs only in its blanks.
    EXPECT_EQ(wildcard, "All supported (*.lns;*.txt;*.lns;*.txt)|*.lns;*.txt;*.lns;*.txt|"
                        "Module IOCsb (*.lns;*.txt)|*.lns;*.txt|Module IOKelo (*.lns;*.txt)|*.lns;*.txt|"
                        "All files (*.*)|*.*");
    RegisterBuiltinModule("IOCsb", nullptr);
}

// Counts its own deletion.
struct TrackedNode : SceneNode {
    explicit TrackedNode(int& deleted) : SceneNode("n", SceneNode::ASSEMBLY), deleted(deleted) {}
    ~TrackedNode() override { ++deleted; }
    int& deleted;
};

TEST_F(IOManagerTest, RequestsForMissingScenesFreeTheirObjects)
{
    Testing::LogCapture& log = *capture;
    int deleted = 0;
    EventPtr request = NewEvent<Event::SCENE_NODE_ADD>(std::uint16_t(9), CountedPtr<SceneNode>(new TrackedNode(deleted)), 0u);
    KernelEventDispatch(*kernel, *request);
    EXPECT_TRUE(log.Has("<EventHandler>Invalid scene ID=9 in scene event (type=65) sent by ", 1));
    request.reset();
    EXPECT_EQ(deleted, 1);
}

}  // namespace
}  // namespace KELO

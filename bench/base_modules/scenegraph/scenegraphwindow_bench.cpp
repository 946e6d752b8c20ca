// The scene graph window over a CAD-sized scene: 100,000 nodes (assemblies six deep, geometry leaves).
// Reports the time until the window's tree holds the whole scene and has drawn it, the time until
// 10,000 notifications arriving while the window is open have reached the tree, and a find over all
// names (with the selection of what it found). Needs an X display (Xvfb).
#include "common/rounds.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/services/wxguiservices.h"
#include "kernel/kernel.h"
#include "kernel/log/flexilog.h"
#include "kernel/modules/builtinmodules.h"
#include "kernel/modules/managers.h"
#include "scene/nodes/geometrynode.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"
#include "scenegraph/gui/scenegraphwindow.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/log.h>

#include <cstdio>
#include <memory>

namespace KELO {
void RegisterSceneGraph();
}

namespace {

using namespace KELO;
using Clock = Bench::RoundClock;

constexpr std::uint32_t NODES = 100000;
constexpr int LEVELS = 6;
constexpr int FAN_OUT = 4;

void Pump()
{
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
        while (loop->Pending()) loop->Dispatch();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

// The toolkit, a shown main window and a running kernel with "SceneGraph", for the whole run.
struct Program {
    Program()
    {
        wxApp::SetInstance(new wxApp);
        static int argc = 1;
        static char name[] = "scenegraphwindow_bench";
        static char* argv[] = {name, nullptr};
        if (!wxEntryStart(argc, argv)) {
            std::fprintf(stderr, "no display\n");
            return;
        }
        wxTheApp->CallOnInit();
        delete wxLog::SetActiveTarget(new wxLogStderr);
        wxLog::SetLogLevel(wxLOG_Warning);
        loop = new wxGUIEventLoop;
        wxEventLoopBase::SetActive(loop);
        wxInitAllImageHandlers();
        window = new MainWindow("KELO", wxDefaultPosition, wxSize(800, 800), "");
        log = window->ReleaseLog();
        kernel = &Kernel::Create(window, wxString(), &services);
        window->SetKernel(*kernel);
        if (!kernel->Init(1)) return;
        window->Show();
        RegisterSceneGraph();
        BuildScene();
        ok = true;
    }
    // Assemblies FAN_OUT wide and LEVELS deep under the root, the rest of the nodes geometry leaves
    // spread over the deepest assemblies.
    void BuildScene()
    {
        SceneManager& scenes = *kernel->GetSceneManager();
        scene = scenes.GetScene(scenes.CreateScene("CAD", 0xFFFF));
        const std::uint32_t root = scene->Insert(CountedPtr<SceneNode>(new SceneNode("model", SceneNode::ROOT)), NODE_ID_NONE);
        std::vector<std::uint32_t> level{root};
        for (int depth = 0; depth < LEVELS; ++depth) {
            std::vector<std::uint32_t> next;
            for (std::uint32_t parent : level)
                for (int i = 0; i < FAN_OUT; ++i)
                    next.push_back(scene->Insert(CountedPtr<SceneNode>(new SceneNode(wxString::Format("assembly %d.%zu", depth, next.size()),
                                                                                     SceneNode::ASSEMBLY)),
                                                 parent));
            level = std::move(next);
        }
        std::uint32_t count = 1;
        for (int depth = 0, width = FAN_OUT; depth < LEVELS; ++depth, width *= FAN_OUT) count += std::uint32_t(width);
        for (std::uint32_t i = 0; count < NODES; ++i, ++count)
            leaves.push_back(scene->Insert(CountedPtr<SceneNode>(new GeometryNode(wxString::Format("leaf %u", i))),
                                           level[i % level.size()]));
        Settle();
    }
    // Lets the records of the scene's changes pass (no module listens yet).
    void Settle()
    {
        for (int i = 0; i < 100; ++i) Pump();
    }
    SceneGraphWindow* Start(ModuleID& id)
    {
        id = kernel->GetGeneralManager()->RunModule("SceneGraph", true);
        std::vector<std::pair<std::shared_ptr<Module>, std::uint16_t>> found;
        kernel->FindModuleInstances(found, "SceneGraph", 0xFFFF);
        auto module = found.empty() ? nullptr : std::dynamic_pointer_cast<SceneGraph>(found.front().first);
        return module ? dynamic_cast<SceneGraphWindow*>(module->GetView()) : nullptr;
    }
    void Stop(ModuleID id)
    {
        kernel->ReleaseModule(id);
        for (int i = 0; i < 20; ++i) Pump();
    }

    bool ok = false;
    wxGUIEventLoop* loop = nullptr;
    WxGuiServices services;
    MainWindow* window = nullptr;
    std::unique_ptr<FlexiLog> log;
    Kernel* kernel = nullptr;
    CountedPtr<Scene> scene;
    std::vector<std::uint32_t> leaves;
};

Program& TheProgram()
{
    static Program program;
    return program;
}

// From the module's start to a tree that holds every node and has been drawn.
void BM_TreeShowsTheWholeScene(benchmark::State& state)
{
    Program& p = TheProgram();
    if (!p.ok) {
        state.SkipWithError("no display or kernel");
        return;
    }
    for (auto _ : state) {
        const auto start = Clock::now();
        ModuleID id;
        SceneGraphWindow* window = p.Start(id);
        if (!window) {
            state.SkipWithError("no window");
            return;
        }
        window->Update();
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        state.counters["items"] = double(window->GetTree()->GetCount());
        p.Stop(id);
    }
}
BENCHMARK(BM_TreeShowsTheWholeScene)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The open window shown the scene again: the tree emptied and filled with all 100,000 items, then drawn.
void BM_TreeRefilledWithTheWholeScene(benchmark::State& state)
{
    Program& p = TheProgram();
    if (!p.ok) {
        state.SkipWithError("no display or kernel");
        return;
    }
    ModuleID id;
    SceneGraphWindow* window = p.Start(id);
    for (auto _ : state) {
        window->SetScene(p.scene->GetSceneID(), CountedPtr<Scene>());
        Pump();
        const auto start = Clock::now();
        window->SetScene(p.scene->GetSceneID(), p.scene);
        window->Update();
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        state.counters["items"] = double(window->GetTree()->GetCount());
    }
    p.Stop(id);
}
BENCHMARK(BM_TreeRefilledWithTheWholeScene)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// 10,000 renames of leaves while the window is open, until the tree shows the last one: the records go
// through the module's queue and reach the tree in batches on the GUI thread.
void BM_TenThousandNotifications(benchmark::State& state)
{
    Program& p = TheProgram();
    if (!p.ok) {
        state.SkipWithError("no display or kernel");
        return;
    }
    ModuleID id;
    SceneGraphWindow* window = p.Start(id);
    int round = 0;
    for (auto _ : state) {
        ++round;
        const auto start = Clock::now();
        for (std::size_t i = 0; i < 10000; ++i)
            p.scene->Rename(p.leaves[i * 7 % p.leaves.size()], wxString::Format("renamed %d.%zu", round, i));
        const std::uint32_t last = p.leaves[9999 * 7 % p.leaves.size()];
        const wxString lastName = wxString::Format("renamed %d.9999", round);
        int turns = 0;
        while (window->GetTree()->GetItemText(window->FindItem(last)) != lastName) {
            Pump();
            ++turns;
        }
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        state.counters["pumps"] = turns;
    }
    p.Stop(id);
}
BENCHMARK(BM_TenThousandNotifications)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// "Find" over all 100,000 names (a part of a name, ignoring case), with the selection of the finds.
void BM_FindOverAllNames(benchmark::State& state)
{
    Program& p = TheProgram();
    if (!p.ok) {
        state.SkipWithError("no display or kernel");
        return;
    }
    ModuleID id;
    SceneGraphWindow* window = p.Start(id);
    for (auto _ : state) {
        const auto start = Clock::now();
        window->FindAndSelect("LEAF 4242", false);
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        state.counters["selected"] = double(window->GetSelectedNodeIDs().size());
    }
    p.Stop(id);
}
BENCHMARK(BM_FindOverAllNames)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

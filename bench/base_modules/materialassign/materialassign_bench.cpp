// Assign rules over a large CAD scene: a table file of 200 rules with masks applied to 100,000 geometry
// nodes that use 10,000 materials, in each of the three modes. Goal: well under a second a run.
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "materialassign/materialassign.h"
#include "scene/materials/material.h"
#include "scene/nodes/geometrynode.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <benchmark/benchmark.h>

#include <wx/ffile.h>
#include <wx/filename.h>

#include <memory>

namespace KELO {
namespace {

constexpr int NODES = 100000, MATERIALS = 10000, RULES = 200;
constexpr std::uint16_t MODEL = 0, LIBRARY = 1;

// Material k is "Paint_<k % RULES>_<k>"; rule r matches the materials of group r with a leading "*", so
// no prefix lets a mask out early, and finds the library's "Lib_<r>_gloss" with a wildcard target.
class AssignBench {
public:
    AssignBench()
    {
        kernel = &Kernel::Create(nullptr, "");
        kernel->Init(1);
        kernel->GetEventHandler()->StopThreads();
        SceneManager& scenes = *kernel->GetSceneManager();
        scenes.CreateScene("library", LIBRARY);
        CountedPtr<Scene> library = scenes.GetScene(LIBRARY);
        for (int r = 0; r < RULES; ++r) library->AddMaterial(CountedPtr<Material>(new Material(wxString::Format("Lib_%d_gloss", r))));
        // Filler rules that match nothing come first in the file, as a long hand-written table has them.
        tableFile = wxFileName::CreateTempFileName("kelo_assign_bench");
        wxFFile file(tableFile, "wb");
        wxString text;
        for (int r = 0; r < RULES; ++r) text += wxString::Format("\"*aint_%d_*\",\"Lib_%d_*\"\n", RULES - 1 - r, RULES - 1 - r);
        file.Write(text);
        file.Close();
        kernel->GetParameters().Set(ParameterID("MaterialAssign", "sceneID", "predef"), "0", wxString());
        kernel->GetParameters().Set(ParameterID("MaterialAssign", "materialLibrarySceneID", "predef"), "1", wxString());
        kernel->GetParameters().Set(ParameterID("MaterialAssign", "defaultRule", "predef"), "0", wxString());
    }
    ~AssignBench()
    {
        wxRemoveFile(tableFile);
        Kernel::Destroy();
    }

    void MakeModel()
    {
        SceneManager& scenes = *kernel->GetSceneManager();
        scenes.CreateScene("model", MODEL);
        CountedPtr<Scene> model = scenes.GetScene(MODEL);
        model->Insert(CountedPtr<SceneNode>(new SceneNode("root", SceneNode::ASSEMBLY)), NODE_ID_NONE);
        std::vector<std::uint32_t> ids(MATERIALS);
        for (int k = 0; k < MATERIALS; ++k)
            ids[std::size_t(k)] = model->AddMaterial(CountedPtr<Material>(new Material(wxString::Format("Paint_%d_%d", k % RULES, k))));
        for (int n = 0; n < NODES; ++n) {
            CountedPtr<GeometryNode> node(new GeometryNode("part"));
            node->materialID = ids[std::size_t(n % MATERIALS)];
            model->Insert(node, 0);
        }
        module = std::make_shared<MaterialAssign>(ModuleID(SERVER_GENERAL, 10, 0), "MaterialAssign", kernel);
        module->loadAction(tableFile);
        Drain();
    }
    // As the module's server releases it, its parameters with it.
    void Release()
    {
        module.reset();
        kernel->GetParameters().Remove(ParameterID("MaterialAssign", "*", "0"));
    }
    void Drain()
    {
        EventHandler& handler = *kernel->GetEventHandler();
        while (handler.MainQueue().Pop(0) || handler.SecondQueue().Pop(0)) {}
    }

    Kernel* kernel = nullptr;
    wxString tableFile;
    std::shared_ptr<MaterialAssign> module;
};

void AssignRules(benchmark::State& state)
{
    static AssignBench bench;
    const auto mode = std::int32_t(state.range(0));
    long assigned = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.MakeModel();
        state.ResumeTiming();
        assigned = bench.module->assignMaterialsAction(mode);
        state.PauseTiming();
        bench.Drain();
        bench.Release();
        state.ResumeTiming();
    }
    state.counters["assigned"] = double(assigned);
    state.counters["nodes"] = NODES;
    state.counters["rules"] = RULES;
}
BENCHMARK(AssignRules)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace KELO

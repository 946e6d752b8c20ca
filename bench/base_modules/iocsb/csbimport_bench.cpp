// CSB import into a scene, as the program does it: the subdivided Stanford bunny (1.11 million
// triangles) written by the program's CSB writer is read from a file, and the import counts as done
// when SCENE_IMPORTED is dispatched, that is when the scene holds the geometry.
#include "common/importbench.h"
#include "common/report.h"
#include "common/subdividedbunny.h"
#include "iocsb/csbwriter.h"
#include "iocsb/iocsb.h"
#include "scene/nodes/geometrynode.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>
#include <wx/mstream.h>

namespace {

using namespace KELO;

void BM_CsbImportBunnyIntoScene(benchmark::State& state)
{
    Bench::ImportBench bench("IOCsb", &IOCsb::Create);
    CountedPtr<GeometryTriangles> bunny = Bench::LoadSubdividedBunny(2);
    if (!bunny) {
        state.SkipWithError("no stanford-bunny.obj in the model folder (set KELO_DATA_DIR)");
        return;
    }
    const std::size_t triangles = bunny->indices.size() / 3;
    std::string model;
    {
        CountedPtr<Scene> scene(new Scene(0, nullptr));
        const std::uint32_t root = scene->Insert(CountedPtr<SceneNode>(new SceneNode("bunny", SceneNode::ASSEMBLY)), 0xFFFFFFFFu);
        const std::uint32_t node = scene->Insert(CountedPtr<SceneNode>(new GeometryNode("bunny")), root);
        scene->SetGeometry(node, scene->AddGeometry(CountedPtr<Geometry>(bunny)));
        wxMemoryOutputStream out;
        CSBWriter(out, *scene).Write(root);
        model.resize(out.GetLength());
        out.CopyTo(model.data(), model.size());
    }
    const std::string file = bench.File("bunny.csb", model);
    // The first use of fresh memory can cost far more than the import itself: one untimed import first.
    bench.Clear(bench.Import(file));

    for (auto _ : state) {
        const std::uint16_t sceneID = bench.Import(file);
        state.PauseTiming();
        CountedPtr<Scene> scene = bench.GetScene(sceneID);
        CountedPtr<Geometry> geometry = scene ? scene->GetGeometry(0) : CountedPtr<Geometry>();
        const auto* mesh = dynamic_cast<const GeometryTriangles*>(geometry.Get());
        if (!mesh || mesh->indices.size() / 3 != triangles) state.SkipWithError("triangles missing");
        geometry = CountedPtr<Geometry>();
        scene = CountedPtr<Scene>();
        bench.Clear(sceneID);
        state.ResumeTiming();
    }
    Bench::ReportModelThroughput(state, model.size(), triangles);
}
BENCHMARK(BM_CsbImportBunnyIntoScene)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

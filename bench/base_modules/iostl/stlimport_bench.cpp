// Binary STL import into a scene, as the program does it: the generated model of a million triangles
// (the OBJ benchmark's mesh) is read from a file, and the import counts as done when SCENE_IMPORTED is
// dispatched, that is when the scene holds the geometry.
#include "iostl/iostl.h"
#include "common/gridmodel.h"
#include "common/importbench.h"
#include "common/report.h"

#include <benchmark/benchmark.h>

namespace {

using namespace KELO;

void BM_StlImportIntoScene(benchmark::State& state)
{
    Bench::ImportBench bench("IOStl", &IOStl::Create);
    const std::string model = Bench::GridStl(Bench::GRID_SIDE);
    const std::string file = bench.File("grid.stl", model);
    // The first use of fresh memory can cost far more than the import itself: one untimed import first.
    bench.Clear(bench.Import(file));

    std::size_t triangles = 0;
    for (auto _ : state) {
        const std::uint16_t sceneID = bench.Import(file);
        state.PauseTiming();
        CountedPtr<Scene> scene = bench.GetScene(sceneID);
        CountedPtr<Geometry> geometry = scene ? scene->GetGeometry(0) : CountedPtr<Geometry>();
        triangles = geometry ? geometry->Triangulate().size() : 0;
        if (triangles != 2u * (Bench::GRID_SIDE - 1) * (Bench::GRID_SIDE - 1)) state.SkipWithError("triangles missing");
        geometry = CountedPtr<Geometry>();
        scene = CountedPtr<Scene>();
        bench.Clear(sceneID);
        state.ResumeTiming();
    }
    Bench::ReportModelThroughput(state, model.size(), triangles);
}
BENCHMARK(BM_StlImportIntoScene)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

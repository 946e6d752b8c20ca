// OBJ import into a scene, as the program does it: the generated model of a million triangles with
// shared vertices is read from a file, its corners merged on the thread pool, and the import counts as
// done when SCENE_IMPORTED is dispatched, that is when the scene holds the merged geometry.
#include "ioobj/ioobj.h"
#include "common/gridmodel.h"
#include "common/importbench.h"
#include "common/report.h"

#include <benchmark/benchmark.h>

namespace {

using namespace KELO;

void BM_ObjImportIntoScene(benchmark::State& state)
{
    Bench::ImportBench bench("IOObj", &IOObj::Create);
    const std::string model = Bench::GridObj(Bench::GRID_SIDE);
    const std::string file = bench.File("grid.obj", model);
    // The first use of fresh memory can cost far more than the import itself (a virtual machine backs
    // its memory on first touch): one untimed import first, as after any earlier one.
    bench.Clear(bench.Import(file));

    std::size_t triangles = 0;
    for (auto _ : state) {
        const std::uint16_t sceneID = bench.Import(file);
        state.PauseTiming();
        triangles = 0;
        CountedPtr<Scene> scene = bench.GetScene(sceneID);
        for (std::uint32_t id = 0; scene && id < scene->GetNextGeometryID(); ++id)
            if (auto geometry = scene->GetGeometry(id)) triangles += geometry->Triangulate().size();
        if (triangles != 2u * (Bench::GRID_SIDE - 1) * (Bench::GRID_SIDE - 1)) state.SkipWithError("triangles missing");
        scene = CountedPtr<Scene>();
        bench.Clear(sceneID);
        state.ResumeTiming();
    }
    Bench::ReportModelThroughput(state, model.size(), triangles);
}
BENCHMARK(BM_ObjImportIntoScene)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

// OBJ import into a scene, as the program does it: the generated model of a million triangles with
// shared vertices is read from a file, its corners merged on the thread pool, and the import counts as
// done when SCENE_IMPORTED is dispatched, that is when the scene holds the merged geometry.
#include "ioobj/ioobj.h"
#include "common/gridmodel.h"
#include "common/importbench.h"
#include "common/modelfile.h"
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

// A real model imported as the program does it: the plain Stanford bunny (69,451 triangles), where the
// fixed cost of an import shows beside its parse (BM_ObjParseBunny), or the file KELO_BENCH_OBJ names.
// Besides the speed, the memory the imported scene keeps, per million triangles.
void ImportFile(benchmark::State& state, const std::string& path)
{
    const std::string model = Bench::ReadModelFile(path);
    if (model.empty()) {
        state.SkipWithError(("no model at '" + path + "'").c_str());
        return;
    }
    Bench::ImportBench bench("IOObj", &IOObj::Create);
    bench.Clear(bench.Import(path));

    std::size_t triangles = 0;
    double keptBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t before = Bench::ResidentBytes();
        state.ResumeTiming();
        const std::uint16_t sceneID = bench.Import(path);
        state.PauseTiming();
        keptBytes = static_cast<double>(Bench::ResidentBytes()) - static_cast<double>(before);
        triangles = 0;
        CountedPtr<Scene> scene = bench.GetScene(sceneID);
        for (std::uint32_t id = 0; scene && id < scene->GetNextGeometryID(); ++id)
            if (auto geometry = scene->GetGeometry(id)) triangles += geometry->Triangulate().size();
        if (triangles == 0) state.SkipWithError("no triangles imported");
        scene = CountedPtr<Scene>();
        bench.Clear(sceneID);
        state.ResumeTiming();
    }
    Bench::ReportModelThroughput(state, model.size(), triangles);
    if (triangles) state.counters["MB kept/Mtri"] = keptBytes / static_cast<double>(triangles);
}

void BM_ObjImportBunny(benchmark::State& state) { ImportFile(state, Bench::DataFile("obj/stanford-bunny.obj")); }
BENCHMARK(BM_ObjImportBunny)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ObjImportFile(benchmark::State& state)
{
    const std::string path = Bench::ModelPathFromEnvironment("KELO_BENCH_OBJ");
    if (path.empty()) {
        state.SkipWithError("KELO_BENCH_OBJ names no model file");
        return;
    }
    ImportFile(state, path);
}
BENCHMARK(BM_ObjImportFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

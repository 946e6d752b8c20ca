// OBJ import speed: parsing a generated model of a million triangles with shared vertices, merging its
// corners back into shared vertices on one thread and on several, and both together; then a real model
// (the bunny, or the file KELO_BENCH_OBJ names) beside tinyobjloader and assimp where installed.
#include "ioobj/objmerge.h"
#include "ioobj/objparser.h"
#include "common/gridmodel.h"
#include "common/modelfile.h"
#include "common/report.h"
#include "common/workers.h"
#include "common/wxbase.h"

#include <benchmark/benchmark.h>

#ifdef KELO_HAVE_TINYOBJLOADER
#include <tiny_obj_loader.h>
#endif
#ifdef KELO_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace KELO;

const std::string& Model()
{
    static const std::string model = Bench::GridObj(Bench::GRID_SIDE);
    return model;
}

std::span<const std::byte> Bytes(const std::string& text)
{
    return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

// The work of one merge phase on `threads` threads that take the tasks in turn, as the import's thread
// and the thread pool will.
ObjMerge::ParallelFor OnThreads(int threads)
{
    if (threads <= 1) return {};
    return [threads](std::size_t count, const std::function<void(std::size_t)>& task) {
        std::atomic<std::size_t> next{0};
        Bench::OnWorkers(unsigned(std::min<std::size_t>(std::size_t(threads), count)), [&](unsigned) {
            for (std::size_t i; (i = next.fetch_add(1)) < count;) task(i);
        });
    };
}

// The first use of fresh memory can cost far more than the parse itself (a virtual machine backs its
// memory on first touch): one untimed run first, as after any earlier import.
void WarmUp()
{
    ObjScene scene;
    OBJParser("grid.obj").Parse(Bytes(Model()), scene);
    ObjGeometry& g = scene.groups.at(0).geometry;
    ObjMerge::OptimizeGeometry({g.vertices, g.normals, g.texCoords, g.indices});
}

void Report(benchmark::State& state, std::size_t triangles)
{
    Bench::ReportModelThroughput(state, Model().size(), triangles);
}

void BM_ObjParse(benchmark::State& state)
{
    WarmUp();
    std::size_t triangles = 0;
    for (auto _ : state) {
        ObjScene scene;
        if (!OBJParser("grid.obj").Parse(Bytes(Model()), scene)) state.SkipWithError("parse failed");
        triangles = scene.groups.at(0).geometry.vertices.size() / 3;
        benchmark::DoNotOptimize(scene);
    }
    Report(state, triangles);
}
BENCHMARK(BM_ObjParse)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ObjMerge(benchmark::State& state)
{
    ObjScene scene;
    OBJParser("grid.obj").Parse(Bytes(Model()), scene);
    const ObjGeometry parsed = scene.groups.at(0).geometry;
    const ObjMerge::ParallelFor parallelFor = OnThreads(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        ObjGeometry g = parsed;
        state.ResumeTiming();
        ObjMerge::OptimizeGeometry({g.vertices, g.normals, g.texCoords, g.indices}, parallelFor);
        if (g.vertices.size() != std::size_t(Bench::GRID_SIDE) * Bench::GRID_SIDE) state.SkipWithError("wrong vertex count");
    }
    Report(state, parsed.vertices.size() / 3);
}
BENCHMARK(BM_ObjMerge)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ObjParseAndMerge(benchmark::State& state)
{
    const ObjMerge::ParallelFor parallelFor = OnThreads(static_cast<int>(state.range(0)));
    WarmUp();
    std::size_t triangles = 0;
    for (auto _ : state) {
        ObjScene scene;
        OBJParser parser("grid.obj");
        parser.SetShareVertices(true);
        parser.Parse(Bytes(Model()), scene);
        ObjGeometry& g = scene.groups.at(0).geometry;
        triangles = g.indices.size() / 3;
        ObjMerge::MergeShared({g.vertices, g.normals, g.texCoords, g.indices}, g.corners, g.parts, parallelFor);
        benchmark::DoNotOptimize(scene);
    }
    Report(state, triangles);
}
BENCHMARK(BM_ObjParseAndMerge)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// A real model: the plain Stanford bunny (69,451 triangles), whose parse sets the yardstick for the fixed
// cost of a small import, or the file KELO_BENCH_OBJ names.
void ParseFile(benchmark::State& state, const std::string& path)
{
    const std::string model = Bench::ReadModelFile(path);
    if (model.empty()) {
        state.SkipWithError(("no model at '" + path + "'").c_str());
        return;
    }
    // 0: corner copies; 1: shared vertices, as an import reads; 2: shared vertices merged on 8 threads;
    // 3: shared vertices read on 8 threads; 4: both read and merge on 8 threads, as an import does.
    const int mode = static_cast<int>(state.range(0));
    const ObjMerge::ParallelFor parallelFor = OnThreads(8);
    std::size_t triangles = 0;
    for (auto _ : state) {
        ObjScene scene;
        OBJParser parser(path);
        parser.SetShareVertices(mode != 0);
        if (mode >= 3) parser.SetParallelFor(parallelFor);
        if (!parser.Parse(Bytes(model), scene)) state.SkipWithError("parse failed");
        triangles = 0;
        for (ObjGroup& group : scene.groups) {
            ObjGeometry& g = group.geometry;
            triangles += g.indices.size() / 3;
            if (mode == 2 || mode == 4) ObjMerge::MergeShared({g.vertices, g.normals, g.texCoords, g.indices}, g.corners, g.parts, parallelFor);
        }
        benchmark::DoNotOptimize(scene);
    }
    Bench::ReportModelThroughput(state, model.size(), triangles);
}

std::string FileFromEnvironment(benchmark::State& state)
{
    const std::string path = Bench::ModelPathFromEnvironment("KELO_BENCH_OBJ");
    if (path.empty()) state.SkipWithError("KELO_BENCH_OBJ names no model file");
    return path;
}

void BM_ObjParseBunny(benchmark::State& state) { ParseFile(state, Bench::DataFile("obj/stanford-bunny.obj")); }
BENCHMARK(BM_ObjParseBunny)->ArgName("mode")->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ObjParseFile(benchmark::State& state)
{
    const std::string path = FileFromEnvironment(state);
    if (!path.empty()) ParseFile(state, path);
}
BENCHMARK(BM_ObjParseFile)->ArgName("mode")->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The open-source readers that are Debian packages, on the same files: each reads the whole file into
// its own arrays, without a scene.
template <typename Read>
void Reference(benchmark::State& state, const std::string& path, Read read)
{
    const std::string model = Bench::ReadModelFile(path);
    if (model.empty()) {
        state.SkipWithError(("no model at '" + path + "'").c_str());
        return;
    }
    std::size_t triangles = 0;
    for (auto _ : state) triangles = read(model);
    if (triangles == 0) state.SkipWithError("no triangles read");
    Bench::ReportModelThroughput(state, model.size(), triangles);
}

#ifdef KELO_HAVE_TINYOBJLOADER
std::size_t ReadTinyObj(const std::string& model)
{
    tinyobj::ObjReader reader;
    if (!reader.ParseFromString(model, "")) return 0;
    std::size_t triangles = 0;
    for (const tinyobj::shape_t& shape : reader.GetShapes()) triangles += shape.mesh.num_face_vertices.size();
    benchmark::DoNotOptimize(reader);
    return triangles;
}
void BM_RefTinyObjBunny(benchmark::State& state) { Reference(state, Bench::DataFile("obj/stanford-bunny.obj"), ReadTinyObj); }
BENCHMARK(BM_RefTinyObjBunny)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_RefTinyObjFile(benchmark::State& state)
{
    const std::string path = FileFromEnvironment(state);
    if (!path.empty()) Reference(state, path, ReadTinyObj);
}
BENCHMARK(BM_RefTinyObjFile)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#ifdef KELO_HAVE_ASSIMP
std::size_t ReadAssimp(const std::string& model)
{
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFileFromMemory(model.data(), model.size(), 0, "obj");
    std::size_t triangles = 0;
    for (unsigned m = 0; scene && m < scene->mNumMeshes; ++m) triangles += scene->mMeshes[m]->mNumFaces;
    return triangles;
}
void BM_RefAssimpObjBunny(benchmark::State& state) { Reference(state, Bench::DataFile("obj/stanford-bunny.obj"), ReadAssimp); }
BENCHMARK(BM_RefAssimpObjBunny)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_RefAssimpObjFile(benchmark::State& state)
{
    const std::string path = FileFromEnvironment(state);
    if (!path.empty()) Reference(state, path, ReadAssimp);
}
BENCHMARK(BM_RefAssimpObjFile)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// The parser logs through wxWidgets' base library, which must be up.
Bench::WxBase wxBase;

}  // namespace

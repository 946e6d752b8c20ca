// Speed of the scene graph window's geometry operations on the subdivided bunny (1.11 million
// triangles): flips, one pass of planar subdivision, the box minimisation and the three texture
// mappings, each as the window runs it (clone, change, store back in a scene). The minimisation is
// timed beside the OBJ import's vertex merge over the same triangles, and the ratio of their times per
// triangle is printed.
#include "scenegraph/sggeometryops.h"
#include "scenegraph/sgtexturemapping.h"

#include "common/rounds.h"
#include "common/subdividedbunny.h"
#include "common/wxbase.h"
#include "ioobj/objmerge.h"
#include "scene/nodes/geometrynode.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

namespace {

using namespace KELO;

const Bench::WxBase wxBase;

const CountedPtr<GeometryTriangles>& Bunny()
{
    static const CountedPtr<GeometryTriangles> bunny = Bench::LoadSubdividedBunny(2);
    return bunny;
}

std::size_t Triangles(const GeometryTriangles& mesh) { return mesh.indices.size() / 3; }

void ReportTriangles(benchmark::State& state, std::size_t triangles)
{
    state.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["triangles"] = static_cast<double>(triangles);
}

// A scene with one geometry node showing a copy of the bunny.
struct BunnyScene {
    CountedPtr<Scene> scene{new Scene(0, nullptr)};
    std::uint32_t nodeID = NODE_ID_NONE;
    std::uint32_t geometryID = NODE_ID_NONE;

    BunnyScene()
    {
        const std::uint32_t root = scene->Insert(CountedPtr<SceneNode>(new SceneNode("root", SceneNode::ASSEMBLY)), NODE_ID_NONE);
        nodeID = scene->Insert(CountedPtr<SceneNode>(new GeometryNode("bunny")), root);
        geometryID = scene->AddGeometry(Bunny()->Clone());
        scene->SetGeometry(nodeID, geometryID);
    }
};

void BM_FlipNormals(benchmark::State& state)
{
    if (!Bunny()) return state.SkipWithError("the bunny is not in the model folder");
    BunnyScene s;
    for (auto _ : state) benchmark::DoNotOptimize(SceneGraphGeometry::FlipNormals(*s.scene, {s.nodeID}));
    ReportTriangles(state, Triangles(*Bunny()));
}
BENCHMARK(BM_FlipNormals)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FlipCwCcw(benchmark::State& state)
{
    if (!Bunny()) return state.SkipWithError("the bunny is not in the model folder");
    BunnyScene s;
    for (auto _ : state) benchmark::DoNotOptimize(SceneGraphGeometry::FlipCwCcw(*s.scene, {s.nodeID}));
    ReportTriangles(state, Triangles(*Bunny()));
}
BENCHMARK(BM_FlipCwCcw)->Unit(benchmark::kMillisecond)->UseRealTime();

// One pass with the limit at the mean edge length, so that about half the triangles split.
void BM_SubdivideOnePass(benchmark::State& state)
{
    if (!Bunny()) return state.SkipWithError("the bunny is not in the model folder");
    const GeometryTriangles& bunny = *Bunny();
    double sum = 0;
    for (std::size_t i = 0; i + 2 < bunny.indices.size(); i += 3) {
        const Vector3& a = bunny.vertices[bunny.indices[i]];
        const Vector3& b = bunny.vertices[bunny.indices[i + 1]];
        sum += std::sqrt(double(a.x - b.x) * (a.x - b.x) + double(a.y - b.y) * (a.y - b.y) + double(a.z - b.z) * (a.z - b.z));
    }
    SceneGraphGeometry::SubdivideLimits limits;
    limits.maxEdge = static_cast<float>(sum / static_cast<double>(Triangles(bunny)));
    limits.maxPasses = 1;
    std::size_t after = 0;
    for (auto _ : state) {
        state.PauseTiming();
        GeometryTriangles mesh(bunny);
        state.ResumeTiming();
        const SceneGraphGeometry::SubdivideResult result = SceneGraphGeometry::SubdivideTriangles(mesh, limits);
        if (result.outcome != SceneGraphGeometry::SubdivideOutcome::SUBDIVIDED) state.SkipWithError("nothing split");
        after = result.triangles;
    }
    ReportTriangles(state, Triangles(bunny));
    state.counters["triangles after"] = static_cast<double>(after);
}
BENCHMARK(BM_SubdivideOnePass)->Unit(benchmark::kMillisecond)->UseRealTime();

// The box minimisation against the OBJ import's vertex merge over the bunny's corners (three vertices a
// triangle, as a file read without shared vertices gives them), in interleaved rounds.
void BM_MinimizeAABBBesideObjMerge(benchmark::State& state)
{
    if (!Bunny()) return state.SkipWithError("the bunny is not in the model folder");
    const GeometryTriangles& bunny = *Bunny();
    // Turned and moved, so the minimisation has something to undo.
    GeometryTriangles turned(bunny);
    turned.Transform(Matrix4::Rotation({1, 2, 3}, 0.7f) * [] {
        Matrix4 m;
        m[12] = 3;
        m[13] = -2;
        return m;
    }());
    std::vector<Vector3> corners;
    corners.reserve(bunny.indices.size());
    for (const std::uint32_t i : bunny.indices) corners.push_back(bunny.vertices[i]);
    std::vector<std::uint32_t> cornerIndices(corners.size());
    for (std::size_t i = 0; i < cornerIndices.size(); ++i) cornerIndices[i] = static_cast<std::uint32_t>(i);

    std::vector<double> minimise, merge;
    for (auto _ : state) {
        GeometryTriangles mesh(turned);
        Matrix4 frame;
        auto start = Bench::RoundClock::now();
        const bool smaller = SceneGraphGeometry::MinimizeMeshAABB(mesh, frame);
        minimise.push_back(Bench::Milliseconds(Bench::RoundClock::now() - start));
        if (!smaller) state.SkipWithError("the turned bunny's box did not shrink");

        std::vector<Vector3> vertices = corners, normals;
        std::vector<Vector2> texCoords;
        std::vector<std::uint32_t> indices = cornerIndices;
        start = Bench::RoundClock::now();
        ObjMerge::OptimizeGeometry({vertices, normals, texCoords, indices});
        merge.push_back(Bench::Milliseconds(Bench::RoundClock::now() - start));
        state.SetIterationTime((minimise.back() + merge.back()) / 1000);
    }
    const double minimiseMs = Bench::Median(minimise), mergeMs = Bench::Median(merge);
    state.counters["minimise ms"] = minimiseMs;
    state.counters["OBJ merge ms"] = mergeMs;
    state.counters["ratio"] = minimiseMs / mergeMs;
    std::printf("Minimize AABB %.1f ms, OBJ vertex merge %.1f ms over %zu triangles: %.3f of the merge's time per "
                "triangle (load %.1f)\n",
                minimiseMs, mergeMs, Triangles(bunny), minimiseMs / mergeMs, Bench::LoadAverage());
}
BENCHMARK(BM_MinimizeAABBBesideObjMerge)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_TextureMapping(benchmark::State& state)
{
    if (!Bunny()) return state.SkipWithError("the bunny is not in the model folder");
    BunnyScene s;
    const auto kind = static_cast<std::int32_t>(state.range(0));
    const Matrix4 fit = SceneGraphTextureMapping::FitMatrix(SceneGraphTextureMapping::GeometryBounds(*s.scene, {s.geometryID}));
    for (auto _ : state) {
        state.PauseTiming();
        s.scene->AddGeometry(Bunny()->Clone());   // triplanar mapping splits the vertices: start afresh
        state.ResumeTiming();
        benchmark::DoNotOptimize(SceneGraphTextureMapping::ApplyMapping(*s.scene, {s.geometryID}, kind,
                                                                      SceneGraphTextureMapping::PLANE_Z, fit));
    }
    ReportTriangles(state, Triangles(*Bunny()));
}
BENCHMARK(BM_TextureMapping)
    ->ArgName("kind")
    ->Arg(SceneGraphTextureMapping::MAPPING_TRIPLANAR)
    ->Arg(SceneGraphTextureMapping::MAPPING_PLANAR)
    ->Arg(SceneGraphTextureMapping::MAPPING_SPHERICAL)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

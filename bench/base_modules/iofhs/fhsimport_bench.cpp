// FHS import into a scene, as the program does it, of the subdivided bunny (1.11 million triangles),
// beside the OBJ import of the same mesh in the same run: rounds of the two alternate, and each reports
// its median time, MB/s and triangles/s. The FHS text is made here the way a written file lays out a
// geometry block (size hints, then the pool, then one triangle group).
#include "iofhs/iofhs.h"
#include "ioobj/ioobj.h"
#include "common/importbench.h"
#include "common/rounds.h"
#include "common/subdividedbunny.h"

#include "base/text/floattostring.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

using namespace KELO;

void AppendFloat(std::string& text, float x)
{
    char digits[32];
    text.append(digits, FloatToChars(x, digits));
}

std::string FhsText(const GeometryTriangles& mesh)
{
    std::string text = "MODEL \"bunny\"\nFHSVERSION 1200\nPOINTORDER COUNTERCLOCKWISE\n";
    text.reserve(mesh.vertices.size() * 80 + mesh.indices.size() * 8);
    text += "GEOMETRY \"bunny\" DESCX \"SIZES " + std::to_string(mesh.vertices.size()) + " 1 0\"\nPOLYPOOL {\n";
    for (std::size_t k = 0; k < mesh.vertices.size(); ++k) {
        const Vector3& v = mesh.vertices[k];
        text += "P(";
        AppendFloat(text, v.x), text += ' ', AppendFloat(text, v.y), text += ' ', AppendFloat(text, v.z);
        if (k < mesh.normals.size()) {
            const Vector3& n = mesh.normals[k];
            text += ") N(";
            AppendFloat(text, n.x), text += ' ', AppendFloat(text, n.y), text += ' ', AppendFloat(text, n.z);
        }
        text += ")\n";
    }
    text += "}\n{\nTRIANGLES {\n";
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3)
        text += std::to_string(mesh.indices[t]) + ' ' + std::to_string(mesh.indices[t + 1]) + ' ' + std::to_string(mesh.indices[t + 2]) + '\n';
    text += "}\n}\n";
    return text;
}

std::string ObjText(const GeometryTriangles& mesh)
{
    std::string text = "o bunny\n";
    char line[128];
    for (const Vector3& v : mesh.vertices) text.append(line, std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", v.x, v.y, v.z));
    for (const Vector3& n : mesh.normals) text.append(line, std::snprintf(line, sizeof line, "vn %.6f %.6f %.6f\n", n.x, n.y, n.z));
    const bool normals = !mesh.normals.empty();
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const unsigned a = mesh.indices[t] + 1, b = mesh.indices[t + 1] + 1, c = mesh.indices[t + 2] + 1;
        text.append(line, normals ? std::snprintf(line, sizeof line, "f %u//%u %u//%u %u//%u\n", a, a, b, b, c, c)
                                  : std::snprintf(line, sizeof line, "f %u %u %u\n", a, b, c));
    }
    return text;
}

std::size_t SceneTriangles(const CountedPtr<Scene>& scene)
{
    std::size_t triangles = 0;
    for (std::uint32_t id = 0; scene && id < scene->GetNextGeometryID(); ++id)
        if (auto geometry = scene->GetGeometry(id)) triangles += geometry->Triangulate().size();
    return triangles;
}

void BM_FhsImportSubdividedBunny(benchmark::State& state)
{
    const CountedPtr<GeometryTriangles> mesh = Bench::LoadSubdividedBunny(2);
    if (!mesh) {
        state.SkipWithError("no Stanford bunny in the model folder (KELO_DATA_DIR)");
        return;
    }
    RegisterBuiltinModule("IOObj", &IOObj::Create);
    Bench::ImportBench bench("IOFhs", &IOFhs::Create);
    const std::string fhsText = FhsText(*mesh), objText = ObjText(*mesh);
    const std::string fhs = bench.File(std::to_string(getpid()) + "-bunny2.fhs", fhsText);
    const std::string obj = bench.File(std::to_string(getpid()) + "-bunny2.obj", objText);
    const std::size_t want = mesh->indices.size() / 3;
    // The first use of fresh memory costs more than the import itself: one untimed import of each first.
    bench.Clear(bench.Import(fhs));
    bench.Clear(bench.Import(obj));

    std::vector<double> fhsTimes, objTimes;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            for (const bool isFhs : {true, false}) {
                const auto start = Bench::RoundClock::now();
                const std::uint16_t sceneID = bench.Import(isFhs ? fhs : obj);
                const double ms = Bench::Milliseconds(Bench::RoundClock::now() - start);
                if (SceneTriangles(bench.GetScene(sceneID)) != want) state.SkipWithError(isFhs ? "FHS triangles missing" : "OBJ triangles missing");
                (isFhs ? fhsTimes : objTimes).push_back(ms);
                bench.Clear(sceneID);
            }
        }
        state.SetIterationTime(Bench::Median(fhsTimes) * 1e-3);
    }
    const double fhsMs = Bench::Median(fhsTimes), objMs = Bench::Median(objTimes);
    const double fhsMBs = static_cast<double>(fhsText.size()) / 1e3 / fhsMs, objMBs = static_cast<double>(objText.size()) / 1e3 / objMs;
    state.counters["fhs_ms"] = fhsMs;
    state.counters["fhs_MB/s"] = fhsMBs;
    state.counters["fhs_Mtri/s"] = static_cast<double>(want) / 1e3 / fhsMs;
    state.counters["obj_ms"] = objMs;
    state.counters["obj_MB/s"] = objMBs;
    state.counters["obj_Mtri/s"] = static_cast<double>(want) / 1e3 / objMs;
    std::printf("  subdivided bunny, %zu triangles, load %.1f\n", want, Bench::LoadAverage());
    std::printf("  FHS import  %7.1f MB  %8.1f ms  %7.1f MB/s  %6.2f Mtri/s\n", fhsText.size() / 1e6, fhsMs, fhsMBs, want / 1e3 / fhsMs);
    std::printf("  OBJ import  %7.1f MB  %8.1f ms  %7.1f MB/s  %6.2f Mtri/s  (FHS per byte: %.2fx the OBJ's speed)\n", objText.size() / 1e6,
                objMs, objMBs, want / 1e3 / objMs, fhsMBs / objMBs);
    std::fflush(stdout);
    std::remove(fhs.c_str());
    std::remove(obj.c_str());
}
BENCHMARK(BM_FhsImportSubdividedBunny)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

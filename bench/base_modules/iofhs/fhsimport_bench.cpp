// FHS import into a scene, as the program does it, of the subdivided bunny (1.11 million triangles),
// beside the OBJ import of the same mesh in the same run. Two FHS files of the mesh are read: the one the
// program's own writer makes of it (FHSWriter: "P=(x, y, z) N=(...)" per vertex and "NI=5" per corner),
// which is the file a user opens again after an export, and the plain layout other tools write
// ("P(x y z) N(...)" and bare numbers). The rounds of the three alternate, and each reports its median
// time, MB/s and triangles/s.
#include "iofhs/fhswriter.h"
#include "iofhs/iofhs.h"
#include "ioobj/ioobj.h"
#include "common/importbench.h"
#include "common/rounds.h"
#include "common/subdividedbunny.h"

#include "base/text/floattostring.h"
#include "scene/nodes/geometrynode.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>

#include <wx/mstream.h>

#include <array>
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

// The mesh as the program exports it: a scene holding one geometry node, written by FHSWriter.
std::string WrittenFhsText(const CountedPtr<GeometryTriangles>& mesh)
{
    CountedPtr<Scene> scene(new Scene(1, nullptr));
    scene->SetName("bunny");
    const std::uint32_t root = scene->Insert(MakeCounted<SceneNode>(wxString("root"), SceneNode::ROOT), NODE_ID_NONE);
    const std::uint32_t node = scene->Insert(MakeCounted<GeometryNode>(wxString("bunny")), root);
    scene->SetGeometry(node, scene->AddGeometry(mesh));
    wxMemoryOutputStream memory;
    FHSWriter(memory, *scene, true).Export(root);
    std::string text(memory.GetSize(), '\0');
    memory.CopyTo(text.data(), text.size());
    return text;
}

// The plain layout: size hints, then the pool, then one triangle group.
std::string PlainFhsText(const GeometryTriangles& mesh)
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

struct Reader {
    const char* name;
    std::string text;
    std::string file;
    std::vector<double> times;
};

void BM_FhsImportSubdividedBunny(benchmark::State& state)
{
    const CountedPtr<GeometryTriangles> mesh = Bench::LoadSubdividedBunny(2);
    if (!mesh) {
        state.SkipWithError("no Stanford bunny in the model folder (KELO_DATA_DIR)");
        return;
    }
    RegisterBuiltinModule("IOObj", &IOObj::Create);
    Bench::ImportBench bench("IOFhs", &IOFhs::Create);
    const std::string prefix = std::to_string(getpid()) + "-bunny2";
    std::array<Reader, 3> readers{{{"FHS as written", WrittenFhsText(mesh), {}, {}},
                                   {"FHS plain", PlainFhsText(*mesh), {}, {}},
                                   {"OBJ", ObjText(*mesh), {}, {}}}};
    readers[0].file = bench.File(prefix + "-written.fhs", readers[0].text);
    readers[1].file = bench.File(prefix + "-plain.fhs", readers[1].text);
    readers[2].file = bench.File(prefix + ".obj", readers[2].text);
    const std::size_t want = mesh->indices.size() / 3;
    // The first use of fresh memory costs more than the import itself: one untimed import of each first.
    for (const Reader& reader : readers) bench.Clear(bench.Import(reader.file));

    constexpr int ROUNDS = 5;
    for (auto _ : state) {
        for (int round = 0; round < ROUNDS; ++round) {
            for (Reader& reader : readers) {
                const auto start = Bench::RoundClock::now();
                const std::uint16_t sceneID = bench.Import(reader.file);
                const double ms = Bench::Milliseconds(Bench::RoundClock::now() - start);
                if (SceneTriangles(bench.GetScene(sceneID)) != want) state.SkipWithError((std::string(reader.name) + ": triangles missing").c_str());
                reader.times.push_back(ms);
                bench.Clear(sceneID);
            }
        }
        state.SetIterationTime(Bench::Median(readers[0].times) * 1e-3);
    }
    const double objMBs = static_cast<double>(readers[2].text.size()) / 1e3 / Bench::Median(readers[2].times);
    std::printf("  subdivided bunny, %zu triangles, %d rounds, load %.1f\n", want, ROUNDS, Bench::LoadAverage());
    for (const Reader& reader : readers) {
        const double ms = Bench::Median(reader.times), mbs = static_cast<double>(reader.text.size()) / 1e3 / ms;
        const std::string key = reader.name == std::string("OBJ") ? "obj" : reader.name == std::string("FHS plain") ? "fhs_plain" : "fhs_written";
        state.counters[key + "_ms"] = ms;
        state.counters[key + "_MB/s"] = mbs;
        state.counters[key + "_Mtri/s"] = static_cast<double>(want) / 1e3 / ms;
        std::printf("  %-15s %7.1f MB  %8.1f ms  %7.1f MB/s  %6.2f Mtri/s  (per byte %.2fx the OBJ's speed, time %.2fx the OBJ's)\n", reader.name,
                    reader.text.size() / 1e6, ms, mbs, want / 1e3 / ms, mbs / objMBs, ms / Bench::Median(readers[2].times));
    }
    std::fflush(stdout);
    for (const Reader& reader : readers) std::remove(reader.file.c_str());
}
BENCHMARK(BM_FhsImportSubdividedBunny)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

// VRML import memory beside the OBJ import's: the subdivided bunny (1.11 million triangles) as one
// IndexedFaceSet and the same positions and triangles as an OBJ, each imported into a scene as the
// program does it, in the same run. Per million triangles: the bytes the scene's meshes hold (the
// capacities of their arrays, the same on every run) and how much the resident set grew over the import
// (what the scene keeps, the allocator's leftovers included), for both, and the ratios VRML/OBJ.
#include "iovrml/iovrml.h"
#include "ioobj/ioobj.h"
#include "common/geometrybytes.h"
#include "common/importbench.h"
#include "common/modelfile.h"
#include "common/bunnytext.h"
#include "common/subdividedbunny.h"

#include <benchmark/benchmark.h>

#include <charconv>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstdio>
#include <string>

namespace {

using namespace KELO;

// Positions and one coordIndex list of triangles, as the VRML read benchmark writes the bunny.
std::string BunnyVrml(const GeometryTriangles& bunny)
{
    std::string out;
    Bench::AppendVrmlMesh(out, bunny);
    return out;
}

// The same positions and triangles: no normals, no texture coordinates, in either file.
std::string BunnyObj(const GeometryTriangles& bunny)
{
    std::string out = "# subdivided bunny\n";
    for (const Vector3& v : bunny.vertices) {
        out += "v ";
        Bench::AppendFloat(out, v.x);
        out += ' ';
        Bench::AppendFloat(out, v.y);
        out += ' ';
        Bench::AppendFloat(out, v.z);
        out += '\n';
    }
    for (std::size_t k = 0; k + 2 < bunny.indices.size(); k += 3)
        out += "f " + std::to_string(bunny.indices[k] + 1) + ' ' + std::to_string(bunny.indices[k + 1] + 1) + ' ' +
               std::to_string(bunny.indices[k + 2] + 1) + '\n';
    return out;
}

// Hands the memory the allocator holds free back to the system, so that the resident set grows by what
// the next import keeps rather than by what the last one left free.
void ReleaseFreeMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

struct Kept {
    std::size_t triangles = 0;
    double heldBytes = 0;       // the capacities of the scene's mesh arrays
    double residentBytes = 0;   // growth of the resident set over the import
};

// One import of the file into a new scene as the program does it, after a first one that starts the
// threads and touches the code, with the scene kept until it is measured.
Kept ImportKept(const char* moduleName, BuiltinModuleFactory factory, const std::string& fileName,
                const std::string& model)
{
    Bench::ImportBench bench(moduleName, factory);
    const std::string path = bench.File(fileName, model);
    bench.Clear(bench.Import(path));

    Kept kept;
    ReleaseFreeMemory();
    const std::size_t before = Bench::ResidentBytes();
    const std::uint16_t sceneID = bench.Import(path);
    kept.residentBytes = static_cast<double>(Bench::ResidentBytes()) - static_cast<double>(before);
    if (CountedPtr<Scene> scene = bench.GetScene(sceneID)) {
        kept.heldBytes = static_cast<double>(Bench::SceneGeometryBytes(*scene));
        for (std::uint32_t id = 0; id < scene->GetNextGeometryID(); ++id)
            if (auto geometry = scene->GetGeometry(id)) kept.triangles += geometry->Triangulate().size();
    }
    bench.Clear(sceneID);
    std::remove(path.c_str());
    return kept;
}

void BM_VrmlImportMemoryAgainstObj(benchmark::State& state)
{
    CountedPtr<GeometryTriangles> bunny = Bench::LoadSubdividedBunny(2);
    if (!bunny) {
        state.SkipWithError("the bunny model is missing (KELO_DATA_DIR)");
        return;
    }
    const std::size_t triangles = bunny->indices.size() / 3;
    const std::string vrml = BunnyVrml(*bunny), obj = BunnyObj(*bunny);
    bunny = CountedPtr<GeometryTriangles>();

    Kept ofVrml, ofObj;
    for (auto _ : state) {
        ofVrml = ImportKept("IOVrml", &IOVrml::Create, "memory-bunny.wrl", vrml);
        ofObj = ImportKept("IOObj", &IOObj::Create, "memory-bunny.obj", obj);
    }
    if (ofVrml.triangles != triangles || ofObj.triangles != triangles) {
        state.SkipWithError("an import lost triangles");
        return;
    }
    // Bytes per triangle are MB per million triangles.
    const double mtri = static_cast<double>(triangles) / 1e6;
    const double vrmlHeld = ofVrml.heldBytes / 1e6 / mtri, objHeld = ofObj.heldBytes / 1e6 / mtri;
    const double vrmlResident = ofVrml.residentBytes / 1e6 / mtri, objResident = ofObj.residentBytes / 1e6 / mtri;
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["VRML held MB/Mtri"] = vrmlHeld;
    state.counters["OBJ held MB/Mtri"] = objHeld;
    state.counters["held ratio"] = vrmlHeld / objHeld;
    state.counters["VRML RSS MB/Mtri"] = vrmlResident;
    state.counters["OBJ RSS MB/Mtri"] = objResident;
    state.counters["RSS ratio"] = objResident > 0 ? vrmlResident / objResident : 0;
    std::printf("Kept per million triangles: meshes hold VRML %.2f MB, OBJ %.2f MB (VRML/OBJ %.2f); "
                "resident set grew VRML %.2f MB, OBJ %.2f MB (VRML/OBJ %.2f)\n",
                vrmlHeld, objHeld, vrmlHeld / objHeld, vrmlResident, objResident,
                objResident > 0 ? vrmlResident / objResident : 0.0);
}
BENCHMARK(BM_VrmlImportMemoryAgainstObj)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

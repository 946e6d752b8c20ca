// DOF read and write speed: 40 textured, lit meshes of 30,000 vertices and 59,000 triangles each
// (about 43 MB), read from memory into scene requests, and written from a scene into a stream that
// keeps nothing.
#include "base_modules/iodof/dofbytes.h"
#include "common/wxbase.h"
#include "iodof/dofparser.h"
#include "iodof/dofwriter.h"
#include "kernel/events/event.h"
#include "scene/nodes/geometrynode.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/materials/material.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>
#include <wx/mstream.h>

#include <algorithm>
#include <string>

namespace {

using namespace KELO;

constexpr int MESHES = 40;
constexpr int SIDE = 200;   // vertices along one side of a mesh: SIDE x 150

Testing::DofGeometry Mesh(int k)
{
    Testing::DofGeometry g;
    g.material = static_cast<std::uint32_t>(k % 2);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < SIDE; ++x) {
            g.vertices.push_back({float(x), float(y), float((x * 7 + y * 3 + k) % 5)});
            g.texCoords.push_back({float(x) / SIDE, float(y) / 150});
            g.normals.push_back({0, 0, 1});
        }
    for (int y = 0; y + 1 < 150; ++y)
        for (int x = 0; x + 1 < SIDE; ++x) {
            const auto a = static_cast<std::uint16_t>(y * SIDE + x);
            const auto b = static_cast<std::uint16_t>(a + 1), c = static_cast<std::uint16_t>(a + SIDE), d = static_cast<std::uint16_t>(c + 1);
            for (std::uint16_t i : {a, b, d, a, d, c}) g.indices.push_back(i);
        }
    return g;
}

const std::string& Model()
{
    static const std::string model = [] {
        std::vector<Testing::DofGeometry> meshes;
        for (int k = 0; k < MESHES; ++k) meshes.push_back(Mesh(k));
        return Testing::DofFile({{"asphalt", {}, {}, 5, 0, {"road.dds"}}, {"grass"}}, meshes);
    }();
    return model;
}

// Takes the requests as the kernel's queue would, and lets them go.
class DroppingSink : public DofSceneSink {
public:
    std::uint32_t TakeNodeID() override { return next++; }
    std::uint32_t TakeGeometryID() override { return next++; }
    void Post(EventPtr request) override
    {
        if (request && request->type == Event::SCENE_GEOMETRY_ADD) ++geometries;
    }
    void LoadTexture(const wxString&) override {}
    std::uint32_t next = 0;
    std::size_t geometries = 0;
};

void BM_DofRead(benchmark::State& state)
{
    const std::string& bytes = Model();
    for (auto _ : state) {
        DroppingSink sink;
        wxMemoryInputStream stream(bytes.data(), bytes.size());
        if (!DOFParser(0, sink).Load("/bench/model.dof", 0, false, &stream) || sink.geometries != MESHES)
            state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DofRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// A file of nothing but unnamed material records (12 bytes each), as many as the argument says: the
// reader names each one, and every name must differ from all the names given before it.
void BM_DofUnnamedMaterials(benchmark::State& state)
{
    Testing::DofBytes out;
    out.Open("DOF1").Open("MATS").U32(static_cast<std::uint32_t>(state.range(0)));
    for (std::int64_t i = 0; i < state.range(0); ++i) out.Open("MAT0").Tag("MEND").Close();
    out.Close().Close().Tag("EDOF");
    const std::string& bytes = out.Bytes();
    for (auto _ : state) {
        DroppingSink sink;
        wxMemoryInputStream stream(bytes.data(), bytes.size());
        if (!DOFParser(0, sink).Load("/bench/materials.dof", 0, false, &stream)) state.SkipWithError("read failed");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DofUnnamedMaterials)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Seeks and counts, keeping nothing: the writer's own cost, without a growing memory buffer's.
class CountingStream : public wxOutputStream {
public:
    bool IsSeekable() const override { return true; }
    std::uint64_t Size() const { return size; }

protected:
    std::size_t OnSysWrite(const void*, std::size_t n) override
    {
        position += n;
        size = std::max(size, position);
        return n;
    }
    wxFileOffset OnSysSeek(wxFileOffset pos, wxSeekMode) override
    {
        position = static_cast<std::uint64_t>(pos);
        return pos;
    }
    wxFileOffset OnSysTell() const override { return static_cast<wxFileOffset>(position); }

private:
    std::uint64_t position = 0;
    std::uint64_t size = 0;
};

void BM_DofWrite(benchmark::State& state)
{
    // The scene the file describes, built by reading it.
    CountedPtr<Scene> scene(new Scene(0, nullptr));
    const std::uint32_t root = scene->Insert(CountedPtr<SceneNode>(new SceneNode("root", SceneNode::ASSEMBLY)), NODE_ID_NONE);
    CountedPtr<Material> material(new Material("asphalt"));
    material->imageName = "/bench/road.dds";
    const std::uint32_t materialID = scene->AddMaterial(material);
    for (int k = 0; k < MESHES; ++k) {
        const Testing::DofGeometry read = Mesh(k);
        CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
        for (const auto& v : read.vertices) mesh->vertices.push_back({v[0], v[1], v[2]});
        for (const auto& t : read.texCoords) mesh->texCoords.push_back({t[0], t[1]});
        for (const auto& n : read.normals) mesh->normals.push_back({n[0], n[1], n[2]});
        mesh->indices.assign(read.indices.begin(), read.indices.end());
        mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
        const std::uint32_t node = scene->Insert(CountedPtr<SceneNode>(new GeometryNode("mesh")), root);
        scene->SetGeometry(node, scene->AddGeometry(mesh));
        scene->SetMaterial(node, materialID);
    }
    std::size_t size = 0;
    for (auto _ : state) {
        CountingStream out;
        if (!DOFWriter(out, *scene).Write(root)) state.SkipWithError("write failed");
        size = static_cast<std::size_t>(out.Size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_DofWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reader logs through wxWidgets' base library, which must be up.
Bench::WxBase wxBase;

}  // namespace

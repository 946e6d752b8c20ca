// CSB reading speed: the subdivided Stanford bunny (1.11 million triangles) written by the program's CSB
// writer, read from memory by the CSB reader into the requests an import posts. The reader is one
// pass over one stream on the import thread, so it runs on one core.
#include "common/report.h"
#include "common/subdividedbunny.h"
#include "common/wxbase.h"
#include "iocsb/csbparser.h"
#include "iocsb/csbwriter.h"
#include "kernel/events/event.h"
#include "scene/nodes/geometrynode.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>
#include <wx/mstream.h>

#include <string>
#include <vector>

namespace {

using namespace KELO;

// The requests are kept until the iteration ends, as the scene keeps what an import posts.
class Requests : public CSBRequests {
public:
    void Post(EventPtr event) override { events.push_back(std::move(event)); }
    void LoadTexture(const wxString&) override {}
    void ImportFile(const wxString&, std::uint32_t, std::vector<wxString>) override {}
    std::vector<EventPtr> events;
};

struct Model {
    std::string bytes;
    std::size_t triangles = 0;
};

const Model& BunnyCsb()
{
    static const Model model = [] {
        Model m;
        CountedPtr<GeometryTriangles> bunny = Bench::LoadSubdividedBunny(2);
        if (!bunny) return m;
        m.triangles = bunny->indices.size() / 3;
        CountedPtr<Scene> scene(new Scene(0, nullptr));
        const std::uint32_t root = scene->Insert(CountedPtr<SceneNode>(new SceneNode("bunny", SceneNode::ASSEMBLY)), 0xFFFFFFFFu);
        CountedPtr<GeometryNode> node(new GeometryNode("bunny"));
        const std::uint32_t nodeID = scene->Insert(CountedPtr<SceneNode>(node), root);
        scene->SetGeometry(nodeID, scene->AddGeometry(CountedPtr<Geometry>(bunny)));
        wxMemoryOutputStream out;
        CSBWriter(out, *scene).Write(root);
        m.bytes.resize(out.GetLength());
        out.CopyTo(m.bytes.data(), m.bytes.size());
        return m;
    }();
    return model;
}

void BM_CsbParseBunny(benchmark::State& state)
{
    const Model& model = BunnyCsb();
    if (model.bytes.empty()) {
        state.SkipWithError("no stanford-bunny.obj in the model folder (set KELO_DATA_DIR)");
        return;
    }
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(model.bytes.data()), model.bytes.size());
    CountedPtr<Scene> scene(new Scene(0, nullptr));
    const auto parse = [&](Requests& requests) {
        CSBImport import;
        import.sceneID = 0;
        import.scene = scene;
        import.rootNodeID = 0;
        return CSBParser(import, requests).Parse(bytes);
    };
    // The first use of fresh memory can cost far more than the parse itself: one untimed run first.
    {
        Requests warmUp;
        parse(warmUp);
    }
    for (auto _ : state) {
        Requests requests;
        if (!parse(requests)) state.SkipWithError("parse failed");
        state.PauseTiming();
        requests.events.clear();
        state.ResumeTiming();
    }
    Bench::ReportModelThroughput(state, model.bytes.size(), model.triangles);
}
BENCHMARK(BM_CsbParseBunny)->Unit(benchmark::kMillisecond)->UseRealTime();

Bench::WxBase wxBase;

}  // namespace

// VRML export speed: the subdivided bunny (1.11 million triangles, with normals) as one shape, written
// by the VRML writer into a file as an export writes it (a FileReplacer: buffered, flushed to the disk,
// renamed over the target), against a plain write of the same bytes the same way. The writer makes its
// long lists on a thread pool of one thread per processor, as the program's export does. Rounds alternate
// between the two; the report gives the medians, MB/s and their ratio, with the machine's load.
#include "common/rounds.h"
#include "common/subdividedbunny.h"
#include "common/wxbase.h"
#include "iovrml/vrmlwriter.h"
#include "kernel/io/filereplacer.h"
#include "kernel/threads/parallelfor.h"
#include "kernel/threads/threadpool.h"
#include "scene/nodes/geometrynode.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>
#include <wx/mstream.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using namespace KELO;

struct Model {
    CountedPtr<Scene> scene;
    std::uint32_t root = NODE_ID_NONE;
    std::size_t triangles = 0;
};

const Model& BunnyScene()
{
    static const Model model = [] {
        Model m;
        CountedPtr<GeometryTriangles> bunny = Bench::LoadSubdividedBunny(2);
        if (!bunny) return m;
        m.triangles = bunny->indices.size() / 3;
        m.scene = CountedPtr<Scene>(new Scene(0, nullptr));
        m.root = m.scene->Insert(MakeCounted<SceneNode>(wxString("root"), SceneNode::ROOT), NODE_ID_NONE);
        const std::uint32_t geometry = m.scene->AddGeometry(bunny);
        const std::uint32_t node = m.scene->Insert(MakeCounted<GeometryNode>(wxString("bunny")), m.root);
        m.scene->SetGeometry(node, geometry);
        return m;
    }();
    return model;
}

void BM_VrmlWriteAgainstPlainWrite(benchmark::State& state)
{
    const Model& model = BunnyScene();
    if (!model.scene) {
        state.SkipWithError("no bunny in the model folder (KELO_DATA_DIR)");
        return;
    }
    const std::string file = (std::filesystem::temp_directory_path() / ("kelo_vrmlwrite_" + std::to_string(::getpid()) + ".wrl")).string();
    // The bytes the writer makes, kept for the plain write.
    std::string bytes;
    {
        wxMemoryOutputStream memory;
        VRMLWriter(memory, *model.scene, file).Export(model.root, true, false);
        bytes.resize(memory.GetSize());
        memory.CopyTo(bytes.data(), bytes.size());
    }
    ThreadPool pool(std::thread::hardware_concurrency());
    const VRMLWriter::ParallelFor onPool = [&pool](std::size_t count, const std::function<void(std::size_t)>& task) {
        ParallelFor(pool, count, task);
    };
    std::vector<double> ours, alone, plain;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            auto start = Bench::RoundClock::now();
            {
                FileReplacer out(file);
                bool written = false;
                if (out.IsOk()) {
                    VRMLWriter writer(out.Stream(), *model.scene, file);
                    writer.SetParallelFor(onPool);
                    written = writer.Export(model.root, true, false);
                }
                if (!written || !out.Commit()) state.SkipWithError("write failed");
            }
            ours.push_back(Bench::Milliseconds(Bench::RoundClock::now() - start));
            // The same writer on the calling thread alone.
            start = Bench::RoundClock::now();
            {
                FileReplacer out(file);
                if (!out.IsOk() || !VRMLWriter(out.Stream(), *model.scene, file).Export(model.root, true, false) || !out.Commit())
                    state.SkipWithError("write failed");
            }
            alone.push_back(Bench::Milliseconds(Bench::RoundClock::now() - start));
            start = Bench::RoundClock::now();
            {
                FileReplacer out(file);
                if (!out.IsOk()) state.SkipWithError("write failed");
                out.Stream().Write(bytes.data(), bytes.size());
                if (!out.Commit()) state.SkipWithError("write failed");
            }
            plain.push_back(Bench::Milliseconds(Bench::RoundClock::now() - start));
        }
    }
    std::filesystem::remove(file);
    const double mb = static_cast<double>(bytes.size()) / 1e6, ourMs = Bench::Median(ours), aloneMs = Bench::Median(alone),
                 plainMs = Bench::Median(plain);
    state.counters["MB"] = mb;
    state.counters["ours MB/s"] = mb / (ourMs / 1000);
    state.counters["plain MB/s"] = mb / (plainMs / 1000);
    state.counters["ratio"] = ourMs / plainMs;
    state.counters["one thread ratio"] = aloneMs / plainMs;
    std::printf("VRML write of %zu triangles, %.1f MB: %.1f ms (%.1f MB/s) on %u threads, %.1f ms (%.1f MB/s) on one, plain buffered "
                "write %.1f ms (%.1f MB/s): %.2fx the time (%.2fx on one thread); medians of %zu rounds, load %.1f\n",
                model.triangles, mb, ourMs, mb / (ourMs / 1000), pool.PoolSize(), aloneMs, mb / (aloneMs / 1000), plainMs,
                mb / (plainMs / 1000), ourMs / plainMs, aloneMs / plainMs, ours.size(), Bench::LoadAverage());
}
BENCHMARK(BM_VrmlWriteAgainstPlainWrite)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

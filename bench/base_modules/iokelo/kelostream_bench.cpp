// The own scene stream with the 1.11-million-triangle bunny and three small textures (a raw picture, a
// DDS file and a Radiance file): written and read at compression levels 0, 1 and 6, and imported into
// a scene as the program does it.
//
// Deflate is the floor of the compressed runs: each measures, in the same run and on the same bytes,
// zlib alone deflating (writing) or inflating (reading) them at the same level, and reports our time
// over zlib's as "x_zlib". MB/s count the stream's uncompressed bytes.
#include "common/importbench.h"
#include "common/report.h"
#include "common/subdividedbunny.h"
#include "core/image/imagefiles.h"
#include "image/imagedds.h"
#include "image/imagehdr.h"
#include "image/pixelimagetoolkit.h"
#include "iokelo/iokelo.h"
#include "iokelo/keloserializer.h"
#include "iokelo/kelostreamformat.h"
#include "iokelo/scenefilereader.h"
#include "iokelo/scenestreamsink.h"
#include "kernel/events/event.h"
#include "scene/nodes/geometrynode.h"
#include "scene/materials/material.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <benchmark/benchmark.h>
#include <wx/filename.h>
#include <wx/mstream.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>

namespace {

using namespace KELO;
using Clock = std::chrono::steady_clock;

// ---- the scene --------------------------------------------------------------------------------------

// Pictures held as plain bytes, as the GUI library's images would hold them.
class PlainPicture : public Image {
public:
    explicit PlainPicture(PixelPicture p) : Image(IMAGE_KIND_COMMON, false), picture(std::move(p)) {}
    bool IsOk() const override { return picture.width > 0; }
    int GetWidth() const override { return picture.width; }
    int GetHeight() const override { return picture.height; }
    PixelPicture picture;
};

// Stands in for the GUI library's image code: Decode gives back an empty pointer for whatever
// bytes it gets, so a picture that needs this toolkit must enter the scene as ready pixels, as the
// "fur" texture does.
class PlainToolkit : public PixelImageToolkit {
public:
    CountedPtr<Image> FromPixels(const PixelPicture& picture, int, bool) override { return CountedPtr<Image>(new PlainPicture(picture)); }
    CountedPtr<Image> Decode(std::span<const std::uint8_t>, int) override { return CountedPtr<Image>(); }
    bool Pixels(const Image& image, int, PixelPicture& out) override
    {
        // Only a PlainPicture can hand out its pixels here; for another kind of image, such as the
        // ImageDDS of the marble texture, the answer is false and out stays untouched.
        const auto* plain = dynamic_cast<const PlainPicture*>(&image);
        if (!plain) return false;
        out = plain->picture;
        return true;
    }
};

// The one model all benchmarks share. When the bunny cannot be loaded, the constructor stops early
// and leaves bunny null and the texture and material lists empty, so each benchmark tests bunny
// before it writes a stream.
struct BenchScene {
    CountedPtr<GeometryTriangles> bunny;
    std::vector<CountedPtr<Material>> materials;
    std::vector<wxString> textures;
    SceneManager images{nullptr};
    PlainToolkit toolkit;
    std::size_t triangles = 0;

    BenchScene()
    {
        // The toolkit is registered by the address of a member, so this object has to stay where
        // it is for as long as images are handled; Model() keeps it in a static for that.
        PixelImageToolkit::Set(&toolkit);
        bunny = Bench::LoadSubdividedBunny(2);
        if (!bunny) return;
        // WriteStream binds geometry 0 to the node and the import benchmark looks up geometry 0,
        // so this number has to agree with both.
        bunny->id = 0;
        triangles = bunny->indices.size() / 3;
        // Texture coordinates around the model's centre, as a spherical mapping gives them.
        const Vector3 centre = (bunny->boundingBox.min + bunny->boundingBox.max) * 0.5f;
        // One coordinate is appended per vertex, in vertex order, which keeps the array parallel
        // to vertices as long as the loaded mesh brings no coordinates of its own.
        for (const Vector3& p : bunny->vertices) {
            const Vector3 d = p - centre;
            // The tiny addend keeps the division below defined for a vertex that lies exactly on
            // the centre: asin(0 / 1e-12) is 0, which gives v = 0.5 instead of NaN.
            const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) + 1e-12f;
            // The angles are scaled from -pi..pi and -pi/2..pi/2 to 0..1. A vertex straight along
            // +z has atan2(1, 0) = pi/2, so u = 0.5 + 0.25 = 0.75 and v = 0.5; one straight along
            // +y gets v = 1.
            bunny->texCoords.push_back({0.5f + std::atan2(d.z, d.x) / 6.2831853f, 0.5f + std::asin(d.y / length) / 3.1415927f});
        }

        const wxString folder = wxFileName::GetTempDir() + "/kelo-bench-textures/";
        // With the FULL flag missing parents are made too, and a folder left by an earlier run is
        // no error.
        wxFileName::Mkdir(folder, 0755, wxPATH_MKDIR_FULL);
        PixelPicture fur{256, 256, std::vector<std::uint8_t>(256 * 256 * 3), {}};
        // A fixed pattern, so each run writes the same bytes. The low byte of k * 7 alone would
        // repeat every 256 bytes; the shifted term changes every 512 and breaks that up. For k =
        // 1000: 7000 ^ 1 = 7001, whose low byte is 89.
        for (std::size_t k = 0; k < fur.rgb.size(); ++k) fur.rgb[k] = std::uint8_t((k * 7) ^ (k >> 9));
        const std::string dds = Testing::DdsFile(Testing::Bgra32Fields(128, 128), Testing::Bytes(128 * 128 * 4, 0x5A));
        const std::string hdr = Testing::HdrFile(Testing::FlatRgbe(64, 32, 120, 80, 40, 129));
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // on disk before LoadImage names it below. The other two textures exist in memory only,
        // and their paths serve as names.
        std::ofstream((folder + "sky.hdr").ToStdString(), std::ios::binary) << hdr;

        textures = {folder + "fur.png", folder + "marble.dds", folder + "sky.hdr"};
        images.AddImage(textures[0], CountedPtr<Image>(new PlainPicture(fur)), -1, wxString());
        const auto* ddsBytes = reinterpret_cast<const std::uint8_t*>(dds.data());
        // The fixed-extent span must get exactly HEADER_BYTES; the pixel data is whatever follows,
        // here 128 * 128 * 4 = 65536 bytes.
        images.AddImage(textures[1],
                        CountedPtr<Image>(new ImageDDS(std::span<const std::uint8_t, ImageDDS::HEADER_BYTES>(ddsBytes, ImageDDS::HEADER_BYTES),
                                                       std::span(ddsBytes + ImageDDS::HEADER_BYTES, dds.size() - ImageDDS::HEADER_BYTES), false)),
                        -1, wxString());
        images.LoadImage(textures[2], true, -1, wxString(), false, 0);
        for (const char* name : {"fur", "marble", "sky"}) {
            CountedPtr<Material> material(new Material(name));
            // The index is the count of materials before this one is pushed: 0 for fur, 1 for
            // marble, 2 for sky. The names in the loop must therefore keep the order of the
            // textures list.
            material->imageName = textures[materials.size()];
            materials.push_back(material);
        }
    }
};

BenchScene& Model()
{
    // Built on the first call, which each benchmark makes in its check before the timed loop, so
    // loading the model does not count in any measurement.
    static BenchScene scene;
    return scene;
}

// An output stream into memory that keeps its buffer from one write to the next.
class StringSink : public wxOutputStream {
public:
    std::string bytes;

protected:
    std::size_t OnSysWrite(const void* data, std::size_t size) override
    {
        bytes.append(static_cast<const char*>(data), size);
        return size;
    }
};

// The file the exporter writes with "saveToOneFile", at the given level: textures, materials, the node
// and its geometry.
void WriteStream(StringSink& sink, int level)
{
    BenchScene& model = Model();
    // Clearing a string keeps its capacity in the usual standard libraries, so repeated writes
    // into one sink do not pay for growing the buffer again.
    sink.bytes.clear();
    OutputIdMap geometries, nodes, variants;
    KELOSerializer writer(sink, geometries, nodes, variants, &model.images);
    writer.WriteHeader();
    // This comes after the header, which therefore stays uncompressed, and before the first block.
    // Level 0 sends no command at all, which makes that stream the plain one PlainBlocks cuts up.
    if (level > 0) writer.COMPRESSION_LEVEL_SET(level);
    for (std::size_t k = 0; k < model.materials.size(); ++k) {
        writer.SCENE_IMAGE_ADD(model.textures[k], -1, true);
        writer.SCENE_MATERIAL_ADD(*model.materials[k], true);
    }
    GeometryNode node("bunny");
    node.SetID(1);
    writer.SCENE_NODE_ADD(node, 0);
    writer.SCENE_GEOMETRY_ADD(*model.bunny);
    // Node 1 and geometry 0 are both in the stream by now, and so is the material "fur" named
    // next; marble and sky travel along without being bound to the node.
    writer.SCENE_NODE_GEOMETRY_SET(1, 0);
    writer.SCENE_NODE_MATERIAL_SET(1, "fur");
    writer.Finish();
}

// The bytes the deflater of a compressed stream sees: the plain stream's blocks.
const std::string& PlainBlocks()
{
    // Made once and then shared, so the reference zlib runs work on the same bytes at every level.
    // WriteStream dereferences the bunny, so callers must have checked it first.
    static const std::string blocks = [] {
        StringSink sink;
        WriteStream(sink, 0);
        return sink.bytes.substr(KELO_HEADER_BYTES);
    }();
    return blocks;
}

std::string ZlibDeflate(const std::string& plain, int level)
{
    z_stream z{};
    // Negative window bits select raw deflate, without zlib's header and checksum; ZlibInflate has
    // to use the same setting to read the result.
    deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size for these settings, so the single deflate call with
    // Z_FINISH has room to complete. The unused tail is cut off afterwards: with 1000 bytes
    // reserved and 400 left over, 600 remain.
    std::string out(deflateBound(&z, uLong(plain.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// The caller must size out to the full uncompressed length beforehand, as it is neither grown nor
// trimmed here. That lets one call finish the stream, and lets the read benchmark reuse one buffer
// for all iterations.
void ZlibInflate(const std::string& compressed, std::string& out)
{
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = uInt(compressed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    inflate(&z, Z_FINISH);
    inflateEnd(&z);
}

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Both times are sums over the same iterations, so 3 s of ours against 2 s of zlib gives 1.5. A
// zlib time of 0 means there was no reference run, and the counter is left out.
void Report(benchmark::State& state, double ours, double zlib)
{
    Bench::ReportModelThroughput(state, PlainBlocks().size() + KELO_HEADER_BYTES, Model().triangles);
    if (zlib > 0) state.counters["x_zlib"] = ours / zlib;
}

// ---- writing ----------------------------------------------------------------------------------------

void BM_KeloWrite(benchmark::State& state)
{
    if (!Model().bunny) {
        state.SkipWithError("no stanford-bunny.obj in the model folder (set KELO_DATA_DIR)");
        return;
    }
    const int level = int(state.range(0));
    const std::string& plain = PlainBlocks();
    StringSink sink;
    // Room for the whole plain stream plus 1 MiB for the header and any overhead, so that
    // appending need not reallocate during the runs.
    sink.bytes.reserve(plain.size() + (1 << 20));
    WriteStream(sink, level);   // warms the memory the runs use
    double ours = 0, zlib = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        WriteStream(sink, level);
        const double seconds = Seconds(start);
        ours += seconds;
        // Only our own write is handed over as the iteration's time; the zlib run that follows in
        // the same iteration goes into its own sum alone.
        state.SetIterationTime(seconds);
        if (level > 0) {
            const auto deflateStart = Clock::now();
            benchmark::DoNotOptimize(ZlibDeflate(plain, level));
            zlib += Seconds(deflateStart);
        }
    }
    // The size of the last stream as written, so compressed at levels 1 and 6, while the
    // throughput in Report counts uncompressed bytes.
    state.counters["file_MB"] = double(sink.bytes.size()) / 1e6;
    Report(state, ours, zlib);
}
BENCHMARK(BM_KeloWrite)->ArgName("level")->Arg(0)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);

// ---- reading ----------------------------------------------------------------------------------------

// Lets the requests go as they come, as a queue that is drained at once would.
class DroppingSink : public SceneStreamSink {
public:
    void Post(EventPtr, Queue) override {}
    int OfferTile(RenderTilePointerPayload&) override { return 0; }
    // Texture requests end here, so the read benchmark does not include loading what they name.
    void LoadTexture(const wxString&) override {}
    bool ImageUsedByOtherScene(const wxString&) override { return false; }
    wxString HostName() override { return wxString(); }
};

void BM_KeloRead(benchmark::State& state)
{
    if (!Model().bunny) {
        state.SkipWithError("no stanford-bunny.obj in the model folder (set KELO_DATA_DIR)");
        return;
    }
    const int level = int(state.range(0));
    StringSink sink;
    WriteStream(sink, level);
    const std::string file = sink.bytes;
    const std::string deflated = level > 0 ? ZlibDeflate(PlainBlocks(), level) : std::string();
    std::string inflated(PlainBlocks().size(), '\0');
    DroppingSink drop;
    double ours = 0, zlib = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        // Creating the scene is part of the timed read, but it is destroyed at the end of the loop
        // body, after the time has been taken, so freeing it is not counted.
        CountedPtr<Scene> scene(new Scene(0, nullptr));
        wxMemoryInputStream stream(file.data(), file.size());
        // The path is just a name for the reader; the bytes come from the memory stream, which
        // keeps disk speed out of the figure.
        if (!SceneFileReader(stream, scene, "/bench/bunny.kelo", drop).Read(scene->TakeNodeID())) state.SkipWithError("read failed");
        const double seconds = Seconds(start);
        ours += seconds;
        state.SetIterationTime(seconds);
        if (level > 0) {
            const auto inflateStart = Clock::now();
            ZlibInflate(deflated, inflated);
            benchmark::DoNotOptimize(inflated.data());
            zlib += Seconds(inflateStart);
        }
    }
    Report(state, ours, zlib);
}
BENCHMARK(BM_KeloRead)->ArgName("level")->Arg(0)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);

// ---- the program's import -----------------------------------------------------------------------------

void BM_KeloImportIntoScene(benchmark::State& state)
{
    if (!Model().bunny) {
        state.SkipWithError("no stanford-bunny.obj in the model folder (set KELO_DATA_DIR)");
        return;
    }
    StringSink sink;
    WriteStream(sink, 0);
    Bench::ImportBench bench("IOKelo", &IOKelo::Create);
    const std::string file = bench.File("bunny.kelo", sink.bytes);
    bench.Clear(bench.Import(file));   // first touch of the memory, untimed
    for (auto _ : state) {
        const std::uint16_t sceneID = bench.Import(file);
        state.PauseTiming();
        CountedPtr<Scene> scene = bench.GetScene(sceneID);
        if (!scene || !scene->GetGeometry(0)) state.SkipWithError("geometry missing");
        // Our reference has to go before Clear and while the clock is paused; held to the end of
        // the loop body, it could put the freeing of the scene into the timed part.
        scene = CountedPtr<Scene>();
        bench.Clear(sceneID);
        state.ResumeTiming();
    }
    // The zeros say that there is no zlib reference here, so only the throughput is reported.
    Report(state, 0, 0);
}
// Wall time is measured because an import may work on other threads, whose work the calling
// thread's processor time would miss.
BENCHMARK(BM_KeloImportIntoScene)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

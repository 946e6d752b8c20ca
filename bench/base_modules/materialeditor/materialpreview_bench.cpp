// The material editor's previews: one 64 x 64 preview (2 x 2 samples per pixel) on one thread, plain and
// with a cube map read through the texture map, and a scene of 200 materials shown by the editor: the
// time until its list is registered (the previews still rendering on the pool) and until every preview
// is in the image cache.
#include "materialeditor/materialeditor.h"
#include "materialeditor/materialpreview.h"

#include "image/image.h"
#include "image/imagehdr.h"
#include "image/pixelimagetoolkit.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/kerneldispatch.h"
#include "kernel/params/parameterregistry.h"
#include "scene/materials/material.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace KELO {
namespace {

// An image that is nothing but its pixels and always reports itself as valid. PlainToolkit wraps
// each picture it is given in one, so the scene benchmark needs no GUI image type.
class PlainImage : public Image {
public:
    explicit PlainImage(PixelPicture picture) : picture(std::move(picture)) {}
    bool IsOk() const override { return true; }
    int GetWidth() const override { return picture.width; }
    int GetHeight() const override { return picture.height; }
    PixelPicture picture;
};

// The toolkit installed while the scene benchmark runs. Only FromPixels does real work, copying
// the picture into a PlainImage and ignoring its other two arguments; decoding yields an empty
// pointer and reading pixels back reports failure.
class PlainToolkit : public PixelImageToolkit {
public:
    CountedPtr<Image> FromPixels(const PixelPicture& picture, int, bool) override { return CountedPtr<Image>(new PlainImage(picture)); }
    CountedPtr<Image> Decode(std::span<const std::uint8_t>, int) override { return CountedPtr<Image>(); }
    bool Pixels(const Image&, int, PixelPicture&) override { return false; }
};

// Despite the name it times both shapes: argument 0 renders the sphere, any other value the cube.
void BM_PreviewSphere64(benchmark::State& state)
{
    // The image loader finds nothing, and the material below names no image, so shading alone is
    // timed. The renderer is built once, outside the timed loop.
    MaterialPreviewRenderer renderer([](const wxString&) { return CountedPtr<Image>(); });
    Material material("bench");
    material.id = 0;
    material.diffuse = {0.8f, 0.2f, 0.1f, 1};
    material.specular = {1, 1, 1, 1};
    material.shininess = 32;
    const PreviewShape shape = state.range(0) ? PreviewShape::CUBE : PreviewShape::SPHERE;
    for (auto _ : state) benchmark::DoNotOptimize(renderer.Render(&material, 0, 64, 64, shape));
    state.SetLabel(shape == PreviewShape::CUBE ? "cube" : "sphere");
}
BENCHMARK(BM_PreviewSphere64)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A Radiance vertical cross of 64 x 64 faces, written flat: face k a colour of its own.
CountedPtr<Image> CubeCross()
{
    const int face = 64;
    // The header announces 256 rows from top to bottom, each of 192 pixels: four faces high and
    // three wide.
    std::string file = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(4 * face) + " +X " +
                       std::to_string(3 * face) + "\n";
    // Column and row of each face in the 3 x 4 grid. Face 0 at {2, 1} starts at pixel x = 128, y =
    // 64.
    const int cells[6][2] = {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {1, 3}};
    // Four bytes per pixel, 196,608 in all. The six grid cells outside the cross keep their zeros,
    // which is black.
    std::string pixels(std::size_t(3 * face) * std::size_t(4 * face) * 4, '\0');
    for (int k = 0; k < 6; ++k)
        for (int y = 0; y < face; ++y)
            for (int x = 0; x < face; ++x) {
                // The byte offset of a pixel in the whole picture: for face 0, x = y = 0 it is (64
                // * 192 + 128) * 4 = 49,664.
                char* p = &pixels[(std::size_t(cells[k][1] * face + y) * std::size_t(3 * face) + std::size_t(cells[k][0] * face + x)) * 4];
                p[0] = char(40 * k + x);
                p[1] = char(200 - 30 * k + y);
                p[2] = char(100);
                // The shared exponent: 128 scales each mantissa by 1/256, so the blue of 100
                // becomes about 0.39.
                p[3] = char(128);
            }
    file += pixels;
    return CountedPtr<Image>(new ImageHDR(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size())));
}

void BM_PreviewCubeMap64(benchmark::State& state)
{
    CountedPtr<Image> sky = CubeCross();
    // Without this check a cross read as a flat picture would be timed as if it were a cube map.
    if (!sky->IsCubeMap()) {
        state.SkipWithError("the cross was not read as a cube map");
        return;
    }
    // Whatever name is asked for, the loader hands back the one cross already decoded, so no file
    // is read. It captures sky by reference, so sky has to outlive the renderer.
    MaterialPreviewRenderer renderer([&](const wxString&) { return sky; });
    Material material("bench");
    material.id = 0;
    material.diffuse = {0.8f, 0.2f, 0.1f, 1};
    material.specular = {1, 1, 1, 1};
    material.shininess = 32;
    material.imageName = "sky.hdr";
    // The environment mode and the magnification filter are fields within the flags, so their old
    // bits are cleared first; or-ing alone would mix the old setting with the new.
    material.textureFlags = (material.textureFlags & ~(Material::TEXTURE_ENV_MASK | Material::TEXTURE_MAG_FILTER_MASK)) |
                            Material::TEXTURE_ENV_MODULATE | Material::TEXTURE_MAG_LINEAR | Material::TEXTURE_GEN_REFLECTION_MAP;
    const PreviewShape shape = state.range(0) ? PreviewShape::CUBE : PreviewShape::SPHERE;
    for (auto _ : state) benchmark::DoNotOptimize(renderer.Render(&material, 0, 64, 64, shape));
    state.SetLabel(shape == PreviewShape::CUBE ? "cube" : "sphere");
}
BENCHMARK(BM_PreviewCubeMap64)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ShowSceneOf200Materials(benchmark::State& state)
{
    PlainToolkit toolkit;
    // Set returns the toolkit that was in place, which is put back at the end because this one
    // lives on the function's stack.
    PixelImageToolkit* previous = PixelImageToolkit::Set(&toolkit);
    double listMs = 0;
    double allMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Kernel& kernel = Kernel::Create(nullptr, "");
        // hardware_concurrency may return 0 when the count is unknown, hence the minimum of one.
        kernel.Init(std::max(1u, std::thread::hardware_concurrency()));
        kernel.GetSceneManager()->CreateScene("bench", 0);
        CountedPtr<Scene> scene = kernel.GetSceneManager()->GetScene(0);
        for (int i = 0; i < 200; ++i) {
            CountedPtr<Material> material(new Material(wxString::Format("material%03d", i)));
            // The three remainders together repeat only after 105 materials, and shininess differs
            // between such repeats (105 % 64 = 41), so all 200 materials differ. Material 10 gets
            // red 3/7, green 0, blue 1/3 and shininess 10.
            material->diffuse = {float(i % 7) / 7, float(i % 5) / 5, float(i % 3) / 3, 1};
            material->shininess = float(i % 64);
            scene->AddMaterial(material);
        }
        auto editor = std::make_shared<MaterialEditor>(ModuleID(SERVER_GENERAL, 0, 0), "MaterialEditor", &kernel);
        // Only the editor's own ID resolves to a module. The lambda refers to the local pointer
        // and holds no share in the editor, so the reset below can release it.
        kernel.GetEventHandler()->SetModuleResolver(
            [&](ModuleID id) -> std::shared_ptr<Module> { return editor->GetModuleID() == id ? editor : nullptr; });
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        // Setting the scene parameter is what sets the editor to work, so the clock starts just
        // before it.
        kernel.GetParameters().Set(ParameterID("MaterialEditor", "sceneID", "0"), "0", "bench");
        // The main queue and the editor's, as the GUI thread and the module's thread would serve them, until
        // the list has been registered.
        for (;;) {
            // One event per pass, the main queue first, so whatever handling an editor event posts
            // there is served before the editor's next one. The loop ends on the first pass that
            // finds both queues empty.
            if (EventPtr event = kernel.GetEventHandler()->MainQueue().Pop(0)) {
                KernelEventDispatch(kernel, *event);
                // Dispatch comes first because this call gives the event away.
                kernel.GetEventHandler()->DistributeEvent(std::move(event));
            } else if (EventPtr event = editor->GetQueue().Pop(0)) {
                editor->processEvent(event.get());
            } else {
                break;
            }
        }
        // No queue is served after this point; the wait only polls the editor's count of pending
        // previews, yielding the processor to the pool.
        const auto listed = std::chrono::steady_clock::now();
        while (editor->PendingPreviews() > 0) std::this_thread::yield();
        const auto done = std::chrono::steady_clock::now();
        listMs += std::chrono::duration<double, std::milli>(listed - start).count();
        // Both spans run from the same start, so the preview time includes the list time.
        allMs += std::chrono::duration<double, std::milli>(done - start).count();

        state.PauseTiming();
        // The editor was built with a pointer to the kernel, so it is let go before the kernel is
        // destroyed.
        editor.reset();
        Kernel::Destroy();
        state.ResumeTiming();
    }
    PixelImageToolkit::Set(previous);
    state.counters["list_ms"] = listMs / double(state.iterations());
    state.counters["previews_ms"] = allMs / double(state.iterations());
}
BENCHMARK(BM_ShowSceneOf200Materials)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace KELO

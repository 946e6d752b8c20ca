#include "raytracer/display/windowdisplay.h"

#include "kernel/kernel.h"
#include "kernel/modules/rendermanager.h"
#include "raytracer/raytracer.h"

namespace KELO {

WindowDisplay::WindowDisplay(std::shared_ptr<RenderSurface> target, std::string shaderFolder,
                             std::function<bool()> loadEntryPoints)
    : surface(std::move(target)), frame(std::move(shaderFolder), std::move(loadEntryPoints))
{
}

WindowDisplay::~WindowDisplay()
{
    draw.End(false);
    frame.Abandon();
}

bool WindowDisplay::OpenStep()
{
    if (!surface || !frame.IsReady()) return false;
    draw = surface->BeginDraw();
    return bool(draw);
}

void WindowDisplay::EndStep(bool swap)
{
    if (!draw) return;
    // A swap submits the step's commands; without one they are flushed before the GUI thread may move
    // the canvas. Nothing here waits for the GPU: the display fences what it must.
    if (!swap) glFlush();
    draw.End(swap);
}

void WindowDisplay::Finish()
{
    if (draw) glFinish();
}

void WindowDisplay::Shutdown()
{
    if (!surface) return;
    if (frame.IsReady())
        if (const RenderSurface::DrawStep step = surface->BeginDraw()) frame.Release();
    // The window's close path makes the context current on the GUI thread: it must be free.
    surface->ReleaseGLContext();
}

void WindowDisplay::WindowClosed()
{
    frame.OnWindowClose(surface.get());
    surface.reset();
}

namespace {

// The kernel's host, with a display on the module's render window.
class DisplayedHost : public RayTracerHost {
public:
    explicit DisplayedHost(Kernel* kernel) : kernel(kernel), base(RayTracer::MakeKernelHost(kernel)) {}

    bool HasAVX2() override { return base->HasAVX2(); }
    bool FindWindow(const RenderModule& module, RayTracerWindow& out) override { return base->FindWindow(module, out); }
    std::uint64_t NowMicroseconds() override { return base->NowMicroseconds(); }
    unsigned WorkerCount() override { return base->WorkerCount(); }
    std::shared_ptr<GlyphAtlas> FontAtlas(const wxString& fontDescription) override
    {
        return base->FontAtlas(fontDescription);
    }
    std::unique_ptr<ModuleDisplay> CreateDisplay(const RenderModule& module) override
    {
        RenderManager* manager = kernel ? kernel->GetRenderManager() : nullptr;
        std::shared_ptr<RenderSurface> surface = manager ? manager->FindSurfaceByModule(&module) : nullptr;
        if (!surface) return nullptr;
        const std::string folder = (kernel->GetAppDir() + "modules/render/").utf8_string();
        Kernel* k = kernel;
        return std::make_unique<WindowDisplay>(std::move(surface), folder, [k] { return k->InitGLEW(); });
    }

private:
    Kernel* kernel;
    std::shared_ptr<RayTracerHost> base;
};

}  // namespace

Module* CreateDisplayedRayTracer(const ModuleID& id, const wxString& name, Kernel* kernel)
{
    return new RayTracer(id, name, kernel, std::make_shared<DisplayedHost>(kernel));
}

}  // namespace KELO

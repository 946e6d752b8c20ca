#include "raytracer/display/windowdisplay.h"

#include "kernel/kernel.h"
#include "kernel/modules/rendermanager.h"
#include "kernel/modules/renderwindow.h"
#include "raytracer/raytracer.h"

namespace KELO {

WindowDisplay::WindowDisplay(RenderWindow& target, std::string shaderFolder, std::function<bool()> loadEntryPoints)
    : window(&target), frame(std::move(shaderFolder), std::move(loadEntryPoints))
{
}

WindowDisplay::~WindowDisplay() { frame.Abandon(); }

bool WindowDisplay::BeginStep()
{
    inStep = window && frame.IsReady() && window->BeginDraw();
    return inStep;
}

void WindowDisplay::EndStep(bool swap)
{
    if (!inStep) return;
    glFinish();
    window->EndDraw(swap);
    inStep = false;
}

void WindowDisplay::Finish()
{
    if (inStep) glFinish();
}

void WindowDisplay::Shutdown()
{
    if (!window) return;
    if (frame.IsReady() && window->BeginDraw()) {
        frame.Release();
        window->EndDraw(false);
    }
    // The window's close path makes the context current on the GUI thread: it must be free.
    window->ReleaseGLContext();
}

void WindowDisplay::WindowClosed()
{
    frame.OnWindowClose(window);
    window = nullptr;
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
    std::shared_ptr<FontGlyphsTexture> FontAtlas(const wxString& fontDescription) override
    {
        return base->FontAtlas(fontDescription);
    }
    std::unique_ptr<ModuleDisplay> CreateDisplay(const RenderModule& module) override
    {
        RenderManager* manager = kernel ? kernel->GetRenderManager() : nullptr;
        RenderWindow* window = manager ? manager->FindWindowByModule(&module) : nullptr;
        if (!window) return nullptr;
        const std::string folder = (kernel->GetAppDir() + "modules/render/").utf8_string();
        Kernel* k = kernel;
        return std::make_unique<WindowDisplay>(*window, folder, [k] { return k->InitGLEW(); });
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

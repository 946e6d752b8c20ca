// A render module for the tests: it draws a known picture into its render window on its own thread and
// reports what it saw through the kernel's parameter registry, under its own pool and instance number:
//   "<name>.frame.<n>"    "<width> <height> <r,g,b at (width/2, 3 height/4)> <r,g,b at (width/4, height/4)>",
//                         read back with glReadPixels from the frame just drawn (row 0 at the bottom);
//                         also logged as "<name>.frame.<n> = <value>" when it differs from the last one
//   "<name>.frames.<n>"   the number of frames drawn
//   "<name>.contextThread.<n>", "<name>.drawThread.<n>"   where the context was made and used
//   "<name>.closed.<n>"   "<thread> <1 when the module's context could be made current then, else 0>",
//                         written by onWindowClose
// The picture: the whole window in (51, 102, 153), the lower left quarter in (255, 0, 0).
//
// Linked into the GUI tests it is registered as the built-in render module ("RayTracer"); built as a
// module library (KELO_TEST_RENDER_LIBRARY) the end-to-end tests put it into "modules/render".
#include "modules/testrendermodule.h"

#include "base/loghelper.h"
#include "kernel/events/event.h"
#include "kernel/kernel.h"
#include "kernel/modules/modulekinds.h"
#include "kernel/modules/modulelibrary.h"
#include "kernel/modules/rendermanager.h"
#include "kernel/modules/rendersurface.h"
#include "platform/platform.h"

#include <GL/gl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace KELO::Testing {

namespace {

class TestRenderModule : public RenderModule {
public:
    TestRenderModule(const ModuleID& id, const wxString& name, Kernel* kernel)
        : RenderModule(id, name, 0, kernel), kernel(kernel)
    {
    }

    void processEvent(Event* event) override
    {
        RenderModule::processEvent(event);
        if (event->type == Event::RENDER_REQUEST || event->type == Event::RENDER_WINDOW_RESIZED) Draw();
    }

    void onDone() override
    {
        // The window's close path makes the context current on the GUI thread: it must be free.
        if (surface) surface->ReleaseGLContext();
    }

    void onWindowClose() override
    {
        bool current = false;
        if (RenderSurface::DrawStep step = surface ? surface->BeginDraw() : RenderSurface::DrawStep()) {
            current = true;
            step.End(false);
            surface->ReleaseGLContext();
        }
        Report("closed", ThreadText() + (current ? " 1" : " 0"));
        surface.reset();
    }

private:
    void Draw()
    {
        RenderManager* manager = kernel ? kernel->GetRenderManager() : nullptr;
        std::shared_ptr<RenderSurface> found = manager ? manager->FindSurfaceByModule(this) : nullptr;
        if (!found || !found->IsOnScreen()) return;
        surface = std::move(found);
        if (TestRenderStall::stall.load()) {
            TestRenderStall::stalled = true;
            while (TestRenderStall::stall.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const RenderSurface::DrawStep step = surface->BeginDraw();
            TestRenderStall::stalledDraw = step ? 1 : 0;
            return;
        }
        if (!contextMade) {
            if (!surface->CreateGLContext()) return;
            contextMade = true;
            Report("contextThread", ThreadText());
        }
        RenderSurface::DrawStep step = surface->BeginDraw();
        if (!step) return;
        int width = 0, height = 0;
        surface->GetCanvasSize(width, height);
        glViewport(0, 0, width, height);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, width / 2, height / 2);
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        // Read before the swap: the back buffer is what was drawn.
        std::vector<std::uint8_t> pixels(std::size_t(width > 0 ? width : 0) * std::size_t(height > 0 ? height : 0) * 4);
        if (!pixels.empty()) {
            glReadBuffer(GL_BACK);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        }
        step.End(true);
        ++frames;
        Report("drawThread", ThreadText());
        const wxString frame = wxString::Format("%i %i ", width, height) + Pixel(pixels, width, width / 2, height / 2 + height / 4) +
                               " " + Pixel(pixels, width, width / 4, height / 4);
        Report("frame", frame);
        if (frame != loggedFrame) {
            // In the log too, each time it differs from the last frame's: a test that runs the program
            // waits for the frame it expects there.
            LogHelper(name + wxString::Format(".frame.%u = ", unsigned(moduleID.Instance())) + frame, LOG_MESSAGE_LEVEL);
            loggedFrame = frame;
        }
        Report("frames", wxString::Format("%i", frames));
    }

    static wxString Pixel(const std::vector<std::uint8_t>& pixels, int width, int x, int y)
    {
        const std::size_t at = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
        if (at + 3 >= pixels.size()) return "-";
        return wxString::Format("%u,%u,%u", unsigned(pixels[at]), unsigned(pixels[at + 1]), unsigned(pixels[at + 2]));
    }

    static wxString ThreadText() { return wxString::Format("%lu", static_cast<unsigned long>(Platform::CurrentThreadID())); }

    void Report(const char* what, const wxString& value)
    {
        if (kernel) kernel->GetParameters().Set(ParameterID(name, what, wxString::Format("%u", unsigned(moduleID.Instance()))), value, "");
    }

    Kernel* kernel;
    std::shared_ptr<RenderSurface> surface;   // the window's, until onWindowClose
    bool contextMade = false;
    int frames = 0;
    wxString loggedFrame;
};

}  // namespace

Module* CreateTestRenderModule(const ModuleID& id, const wxString& name, Kernel* kernel)
{
    return new TestRenderModule(id, name, kernel);
}

}  // namespace KELO::Testing

#if defined(KELO_TEST_RENDER_LIBRARY)
extern "C" __attribute__((visibility("default"))) void CREATE_INSTANCE_FUNC(std::int32_t*, KELO::Module** instance,
                                                                          KELO::Kernel* kernel, KELO::ModuleID* id)
{
    *instance = KELO::Testing::CreateTestRenderModule(*id, "GLTestRender", kernel);
}

extern "C" __attribute__((visibility("default"))) void RELEASE_INSTANCE_FUNC(KELO::Module* instance) { delete instance; }
#endif

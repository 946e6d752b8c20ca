#pragma once
// The display tests' render window: a real GLWindow in a frame of its own beside a running kernel, the
// ray tracer's frame display bound to it, and a thread that plays the render module's: it makes the
// context and does every GL call, while the GUI thread keeps handling the display's events.

#include "core/gui/guitesting.h"
#include "gui/graphics/glextensions.h"
#include "gui/render/glattributes.h"
#include "gui/render/glwindow.h"
#include "raytracer/display/framedisplay.h"

#include <wx/frame.h>
#include <wx/sizer.h>

#include <atomic>
#include <functional>
#include <thread>

namespace KELO::Testing {

class DisplayWindowFixture : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        bool stereo = false;
        const std::vector<int> attributes = ChooseGLAttributes(false, stereo);
        frame = new wxFrame(nullptr, wxID_ANY, "display test");
        canvas = new GLWindow(frame, *kernel, nullptr, 0, wxDefaultPosition, wxDefaultSize, attributes.data(), "view");
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(canvas, 1, wxEXPAND);
        frame->SetSizer(sizer);
        frame->SetClientSize(160, 120);
        frame->Show();
        ASSERT_TRUE(PumpUntil([&] { return canvas->IsOnScreen(); }));
        display = std::make_unique<FrameDisplay>(std::string(KELO_RUNTIME_DIR) + "/modules/render/",
                                                 [] { return InitGLEWForCurrentContext(); });
    }
    void TearDown() override
    {
        if (display) {
            OnModuleThread([&] {
                if (const RenderSurface::DrawStep step = Surface().BeginDraw()) display->Release();
                else display->Abandon();
                Surface().ReleaseGLContext();
            });
            display.reset();
        }
        if (frame) frame->Destroy();
        MainWindowFixture::TearDown();
    }

    // What the display draws on, as the render module gets it.
    RenderSurface& Surface() const { return *canvas->GetSurface(); }

    // Runs the work on a thread of its own, as the render module's thread, and handles the GUI's events
    // until it is done.
    void OnModuleThread(const std::function<void()>& work)
    {
        std::atomic<bool> done{false};
        std::thread thread([&] {
            work();
            done = true;
        });
        PumpUntil([&] { return done.load(); });
        thread.join();
    }

    // Sets the canvas to that client size and waits until the window knows it.
    bool Resize(int width, int height)
    {
        frame->SetClientSize(width, height);
        frame->Layout();
        return PumpUntil([&] {
            int w = 0, h = 0;
            canvas->GetCanvasSize(w, h);
            return w == width && h == height;
        });
    }

    wxSize CanvasSize() const
    {
        int w = 0, h = 0;
        canvas->GetCanvasSize(w, h);
        return {w, h};
    }

    // The back buffer as RGBA bytes, row 0 at the bottom. Context current.
    static std::vector<std::uint8_t> ReadBack(int width, int height)
    {
        std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    // GL objects alive in the current context: every name up to one just made that is a texture, a
    // buffer or a framebuffer.
    static std::size_t CountLiveGLObjects()
    {
        GLuint probes[3] = {0, 0, 0};
        glGenTextures(1, &probes[0]);
        glGenBuffers(1, &probes[1]);
        glGenFramebuffers(1, &probes[2]);
        std::size_t count = 0;
        for (GLuint n = 1; n < probes[0]; ++n) count += glIsTexture(n) == GL_TRUE;
        for (GLuint n = 1; n < probes[1]; ++n) count += glIsBuffer(n) == GL_TRUE;
        for (GLuint n = 1; n < probes[2]; ++n) count += glIsFramebuffer(n) == GL_TRUE;
        glDeleteTextures(1, &probes[0]);
        glDeleteBuffers(1, &probes[1]);
        glDeleteFramebuffers(1, &probes[2]);
        return count;
    }

    wxFrame* frame = nullptr;
    GLWindow* canvas = nullptr;
    std::unique_ptr<FrameDisplay> display;
};

}  // namespace KELO::Testing

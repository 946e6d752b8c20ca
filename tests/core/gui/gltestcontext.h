#pragma once
// An OpenGL context for one test: a shown frame with a canvas, its context made current once the canvas
// is on screen, and the extension entry points loaded.

#include <GL/glew.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>
#include <wx/log.h>

#include <chrono>
#include <memory>
#include <thread>

namespace KELO::Testing {

class GLTestContext {
public:
    GLTestContext()
    {
        frame = new wxFrame(nullptr, wxID_ANY, "GL test", wxDefaultPosition, wxSize(160, 120));
        canvas = new wxGLCanvas(frame, wxID_ANY, nullptr, wxDefaultPosition, wxSize(160, 120));
        frame->Show();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!canvas->IsShownOnScreen() && std::chrono::steady_clock::now() < until) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!canvas->IsShownOnScreen()) return;
        {
            wxLogNull quiet;   // a failed attempt must not reach a log dialog
            context = std::make_unique<wxGLContext>(canvas);
        }
        if (!context->IsOK() || !context->SetCurrent(*canvas)) return;
        const GLenum result = glewInit();
        ready = result == GLEW_OK || (result == GLEW_ERROR_NO_GLX_DISPLAY && glCreateShader != nullptr);
    }

    ~GLTestContext()
    {
        context.reset();
        frame->Destroy();
        Pump();
    }

    GLTestContext(const GLTestContext&) = delete;
    GLTestContext& operator=(const GLTestContext&) = delete;

    bool Ready() const { return ready; }

    static void Pump()
    {
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        if (loop) {
            while (loop->Pending()) loop->Dispatch();
        }
        if (wxTheApp) wxTheApp->ProcessPendingEvents();
    }

private:
    wxFrame* frame = nullptr;
    wxGLCanvas* canvas = nullptr;
    std::unique_ptr<wxGLContext> context;
    bool ready = false;
};

}  // namespace KELO::Testing

#pragma once
// A current GL context for one test: a small shown frame with a canvas, its context made current and
// the extension entry points loaded.

#include <GL/glew.h>

#include "gui/graphics/glextensions.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>
#include <wx/log.h>
#include <wx/stopwatch.h>

#include <cstdint>
#include <vector>

namespace KELO::Testing {

class GLTestContext {
public:
    GLTestContext()
    {
        frame = new wxFrame(nullptr, wxID_ANY, "GL test", wxDefaultPosition, wxSize(96, 96));
        canvas = new wxGLCanvas(frame, wxID_ANY);
        frame->Show();
        // The canvas is usable only once it is on screen.
        wxStopWatch clock;
        while (!canvas->IsShownOnScreen() && clock.Time() < 5000)
            if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_ALL);
        if (!canvas->IsShownOnScreen()) return;
        wxLogNull quiet;   // a refused context is logged by wx; the test reports it as a skip
        context = new wxGLContext(canvas);
        ok = context->IsOK() && context->SetCurrent(*canvas) && InitGLEWForCurrentContext();
        while (ok && glGetError() != GL_NO_ERROR) {
        }
    }
    ~GLTestContext()
    {
        delete context;
        frame->Destroy();
        wxTheApp->ProcessPendingEvents();
    }
    GLTestContext(const GLTestContext&) = delete;
    GLTestContext& operator=(const GLTestContext&) = delete;

    bool IsOk() const { return ok; }

    // Handles what the display has sent so far.
    static void Pump()
    {
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            while (loop->Pending()) loop->Dispatch();
        if (wxTheApp) wxTheApp->ProcessPendingEvents();
    }

private:
    wxFrame* frame = nullptr;
    wxGLCanvas* canvas = nullptr;
    wxGLContext* context = nullptr;
    bool ok = false;
};

// A texture name for one test, deleted afterwards.
struct GLTexture {
    GLuint name = 0;
    GLTexture() { glGenTextures(1, &name); }
    ~GLTexture() { glDeleteTextures(1, &name); }
};

inline GLint LevelParameter(GLenum target, GLint level, GLenum parameter)
{
    GLint value = -1;
    glGetTexLevelParameteriv(target, level, parameter, &value);
    return value;
}

// Level pixels read back as RGBA bytes.
inline std::vector<std::uint8_t> ReadRGBA(GLenum target, GLint level = 0)
{
    const GLint w = LevelParameter(target, level, GL_TEXTURE_WIDTH),
                h = LevelParameter(target, level, GL_TEXTURE_HEIGHT);
    std::vector<std::uint8_t> pixels(4 * std::size_t(std::max(w, 0)) * std::size_t(std::max(h, 0)));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(target, level, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

inline std::vector<float> ReadRGBFloat(GLenum target, GLint level = 0)
{
    const GLint w = LevelParameter(target, level, GL_TEXTURE_WIDTH),
                h = LevelParameter(target, level, GL_TEXTURE_HEIGHT);
    std::vector<float> pixels(3 * std::size_t(std::max(w, 0)) * std::size_t(std::max(h, 0)));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(target, level, GL_RGB, GL_FLOAT, pixels.data());
    return pixels;
}

}  // namespace KELO::Testing

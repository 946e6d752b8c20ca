#include "gui/render/canvassurface.h"

#include <GL/glx.h>

#include <wx/log.h>

namespace KELO {

// Whoever lets go of the surface last deletes the context: the window's close path, or a module thread
// that outlived its window. GLX keeps a context that is current on another thread until it is let go.
CanvasSurface::~CanvasSurface() = default;

bool CanvasSurface::MakeContext(int major, int minor)
{
    context.reset();
    if (!canvas) return false;
    wxLogNull quiet;   // a refused context is the caller's to report
    if (major > 0) {
        wxGLContextAttrs attributes;
        attributes.CoreProfile().OGLVersion(major, minor).EndList();
        context = std::make_unique<wxGLContext>(canvas, nullptr, &attributes);
    } else {
        context = std::make_unique<wxGLContext>(canvas);
    }
    return context->IsOK();
}

bool CanvasSurface::MakeCurrent() { return canvas && context && context->IsOK() && context->SetCurrent(*canvas); }

void CanvasSurface::SwapBuffers()
{
    if (canvas) canvas->SwapBuffers();
}

void CanvasSurface::ReleaseGLContext()
{
    if (glXGetCurrentContext()) glXMakeCurrent(glXGetCurrentDisplay(), None, nullptr);
}

}  // namespace KELO

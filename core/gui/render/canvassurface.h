#pragma once
// The surface of a render window (kernel/modules/rendersurface.h) over its GL canvas: the GL context is
// made on the render module's thread for the canvas, made current with the canvas's drawable for each
// draw step, and deleted with the surface. Once the window withdraws the canvas, the surface never
// touches it again.

#include <GL/glew.h>

#include "kernel/modules/rendersurface.h"

#include <wx/glcanvas.h>

#include <memory>

namespace KELO {

class CanvasSurface : public RenderSurface {
public:
    explicit CanvasSurface(wxGLCanvas& canvas) : canvas(&canvas) {}
    ~CanvasSurface() override;

    void ReleaseGLContext() override;

protected:
    bool MakeContext(int major, int minor) override;
    bool MakeCurrent() override;
    void SwapBuffers() override;
    void ForgetCanvas() override { canvas = nullptr; }

private:
    wxGLCanvas* canvas;   // null once withdrawn (under the surface's lock)
    std::unique_ptr<wxGLContext> context;
};

}  // namespace KELO

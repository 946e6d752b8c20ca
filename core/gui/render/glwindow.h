#pragma once
// The render window: a GL canvas, a page of the main window's "Render" notebook, in which one render
// module shows its frames. The window draws nothing itself. It turns paint and size into requests on
// its module's queue, hands key and mouse input to the kernel's event handler (which gives it to the
// listening modules, the navigation among them), owns the GL context its module draws with, and moves
// into a borderless full-screen frame and back.
//
// The module draws on the window's surface (CanvasSurface), which it holds itself: the context is made
// and used on the module's thread, every call here is the GUI thread's. Closing the window asks the
// module's thread to stop and lets the module clean up once it has; the window then withdraws its
// canvas from the surface, so that a thread that did not stop draws nothing into a window that is gone.

#include <GL/glew.h>

#include "gui/controls/droptarget.h"
#include "gui/render/canvassurface.h"
#include "kernel/modules/renderwindow.h"

#include <wx/glcanvas.h>
#include <wx/weakref.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class wxAuiNotebook;
class wxFrame;

namespace KELO {

class Kernel;
class RenderManager;
class RenderModule;
struct KeyInput;
struct MouseInput;

class GLWindow : public wxGLCanvas, public RenderWindow, public DropSceneView {
public:
    // attributes: the zero-terminated GL attribute list (ChooseGLAttributes); name: the page title.
    GLWindow(wxWindow* parent, Kernel& kernel, const std::shared_ptr<RenderModule>& module, std::uint16_t windowID,
             const wxPoint& position, const wxSize& size, const int* attributes, wxString name);
    ~GLWindow() override;

    void SetRenderManager(RenderManager* manager) { owner = manager; }
    RenderManager* GetRenderManager() const { return owner; }
    // The bound module, null once it has been released. GUI thread.
    std::shared_ptr<RenderModule> GetRenderModule() const { return module.lock(); }
    bool IsFullscreen() const { return savedParent != nullptr; }
    wxFrame* GetFullscreenFrame() const { return fullscreenFrame.get(); }
    // Whether the canvas is on screen, as the GUI thread last saw it. Any thread.
    bool IsOnScreen() const { return surface->IsOnScreen(); }

    // RenderWindow
    std::uint16_t GetWindowID() const override { return windowID; }
    std::shared_ptr<RenderSurface> GetSurface() const override { return surface; }
    void GetCanvasSize(int& width, int& height) const override { surface->GetCanvasSize(width, height); }
    bool HasKeyboardFocus() const override;
    void ReleaseRenderModule(std::uint16_t keepSceneID, std::uint32_t keepNodeID) override;
    void DetachFromManager() override { owner = nullptr; }
    void DestroyWindow() override { Destroy(); }
    void SetFullscreen(std::uint32_t flags, std::int32_t positionX, std::int32_t positionY, std::int32_t sizeX,
                       std::int32_t sizeY, std::uint32_t colorRGB) override;
    void ToggleFullscreen() override;
    void ShowCursor(bool show) override;
    void Activate() override;
    void SetCaption(const wxString& caption) override;

    // DropSceneView: the bound module's scene and camera; none once the module is gone.
    std::uint16_t GetDropSceneID() const override;
    std::uint32_t GetDropCameraID() const override;

    // The toolkit's input as the kernel's plain records (window ID not yet set).
    static KeyInput ToKeyInput(const wxKeyEvent& event);
    static MouseInput ToMouseInput(const wxMouseEvent& event);

    enum FullscreenFlags : std::uint32_t {
        FULLSCREEN_ON = 1,
        FULLSCREEN_COVER_DISPLAY = 2,
        FULLSCREEN_STAY_ON_TOP = 4,
        FULLSCREEN_HIDE_CURSOR = 8,
    };

private:
    void onPaint(wxPaintEvent& event);
    void onSize(wxSizeEvent& event);
    void onKey(wxKeyEvent& event);
    void onMouse(wxMouseEvent& event);
    // The notebook the window belongs to: its parent, or while full screen the parent it came from.
    wxAuiNotebook* Notebook() const;
    void UpdateLayout();
    // Remembers whether the canvas is on screen and its size, for the module's thread.
    void NoteCanvas();
    // Whether input reaches the modules: a module is bound and the kernel is not shutting down.
    bool Forwarding() const;

    Kernel& kernel;
    RenderManager* owner = nullptr;
    const std::uint16_t windowID;
    std::weak_ptr<RenderModule> module;
    wxWindow* savedParent = nullptr;
    wxWeakRef<wxFrame> fullscreenFrame;
    int pageIndex = -1;
    bool explicitPlacement = false;   // full screen with a requested canvas rectangle inside the frame

    // Shared with the module's display; the window withdraws its canvas from it when it goes.
    const std::shared_ptr<CanvasSurface> surface;
};

}  // namespace KELO

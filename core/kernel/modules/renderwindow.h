#pragma once
// A render window as the kernel and the render modules see it. The GUI shell implements it (GLWindow);
// the render manager keeps one per window slot.
//
// Threads: the window is made, changed and destroyed on the GUI thread only. Its render module draws on
// the window's surface (rendersurface.h), which it holds itself: the module's thread never touches the
// window, so a thread that does not stop when the window closes finds a surface that refuses to draw.

#include "kernel/modules/rendersurface.h"

#include <wx/string.h>

#include <cstdint>
#include <memory>

namespace KELO {

class RenderWindow {
public:
    virtual ~RenderWindow() = default;

    // The window's slot in the render manager's table. Any thread.
    virtual std::uint16_t GetWindowID() const = 0;

    // What the window's render module draws on; the same surface for the window's whole life, withdrawn
    // when the window goes. Any thread.
    virtual std::shared_ptr<RenderSurface> GetSurface() const = 0;
    // The canvas's client size as the GUI thread last saw it. Any thread.
    virtual void GetCanvasSize(int& width, int& height) const = 0;

    // ---- GUI thread ----------------------------------------------------------------------------------
    virtual bool HasKeyboardFocus() const = 0;
    // Detaches the render module: posts RENDER_WINDOW_CLOSED, removes the module's camera node from its
    // scene unless it is the kept node (keepNodeID of the scene keepSceneID), lets the module clean up
    // (onWindowClose) and forgets it.
    virtual void ReleaseRenderModule(std::uint16_t keepSceneID, std::uint32_t keepNodeID) = 0;
    // The window no longer belongs to a render manager: its destruction leaves the table alone.
    virtual void DetachFromManager() = 0;
    // Destroys the window (its page leaves the notebook).
    virtual void DestroyWindow() = 0;

    // The window requests of the kernel's dispatcher.
    virtual void SetFullscreen(std::uint32_t flags, std::int32_t positionX, std::int32_t positionY, std::int32_t sizeX,
                               std::int32_t sizeY, std::uint32_t colorRGB) = 0;
    virtual void ToggleFullscreen() = 0;
    virtual void ShowCursor(bool show) = 0;
    virtual void Activate() = 0;
    // The window's title (its notebook tab's text).
    virtual void SetCaption(const wxString& caption) = 0;
};

}  // namespace KELO

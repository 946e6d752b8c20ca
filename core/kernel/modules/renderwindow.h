#pragma once
// A render window as the kernel and the render modules see it. The GUI shell implements it (GLWindow);
// the render manager keeps one per window slot.
//
// Threads: the window is made, changed and destroyed on the GUI thread only. Its render module's thread
// uses the drawing calls below; the window stays alive while that thread runs, because closing a window
// stops its module's thread before anything of the window goes.

#include <cstdint>

namespace KELO {

class RenderWindow {
public:
    virtual ~RenderWindow() = default;

    // The window's slot in the render manager's table. Any thread.
    virtual std::uint16_t GetWindowID() const = 0;

    // ---- For the render module's thread --------------------------------------------------------------
    // Whether the canvas is on screen, and its client size, as the GUI thread last saw them.
    virtual bool IsOnScreen() const = 0;
    virtual void GetCanvasSize(int& width, int& height) const = 0;
    // Creates the window's GL context on the calling thread, replacing an earlier one; false when the
    // display refuses it.
    virtual bool CreateGLContext() = 0;
    // The same with a core-profile context of at least that version. A window that cannot ask for a
    // version makes its usual context.
    virtual bool CreateCoreGLContext(int major, int minor)
    {
        (void)major, (void)minor;
        return CreateGLContext();
    }
    // Makes the context current on the calling thread with the canvas's present drawable, and keeps the
    // GUI thread from moving the canvas (full screen) until EndDraw. False, with nothing held, when
    // there is no context or the canvas is not on screen.
    virtual bool BeginDraw() = 0;
    // Swaps the buffers when asked and lets the GUI thread move the canvas again.
    virtual void EndDraw(bool swap) = 0;
    // Releases the context from the calling thread. A thread that made it current calls this before it
    // ends, so that the window's close path can make it current for the module's clean-up.
    virtual void ReleaseGLContext() = 0;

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
};

}  // namespace KELO

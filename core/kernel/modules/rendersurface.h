#pragma once
// What a render window draws on, shared by the window and its render module: the canvas's GL context,
// its size and whether it is on screen, and the lock that keeps the GUI thread from moving the canvas
// while the module draws. The window lends its canvas for as long as it lives and withdraws it before it
// goes; the module keeps the surface for as long as it draws. A module thread that outlives its window
// (it did not stop when the window closed) then holds a surface that refuses every draw, never a window
// that is gone. The GUI library implements the GL part on its canvas (GLWindow).
//
// Threads: creating the context and drawing are the render module's thread's (or, while the module's
// thread is known to have stopped, the GUI thread's: a window's close path); withdrawing and noting
// the canvas's state are the GUI thread's; the size and the on-screen state may be read anywhere. The
// context is deleted with the surface, by whichever holder lets go of it last.

#include <atomic>
#include <mutex>

namespace KELO {

class RenderSurface {
public:
    // One draw step: the context is current with the canvas's drawable and the canvas stays where it is
    // until the step ends, at the latest when this object goes (also when an exception leaves its
    // scope).
    class DrawStep {
    public:
        DrawStep() = default;
        DrawStep(DrawStep&& other) noexcept : surface(other.surface) { other.surface = nullptr; }
        DrawStep& operator=(DrawStep&& other) noexcept;
        DrawStep(const DrawStep&) = delete;
        DrawStep& operator=(const DrawStep&) = delete;
        ~DrawStep() { End(false); }

        // Whether the step is open; a step that could not begin holds nothing.
        explicit operator bool() const { return surface != nullptr; }
        // Ends the step now, swapping the canvas's buffers when asked. Nothing once ended.
        void End(bool swap);

    private:
        friend class RenderSurface;
        explicit DrawStep(RenderSurface* surface) : surface(surface) {}
        RenderSurface* surface = nullptr;
    };

    virtual ~RenderSurface() = default;
    RenderSurface(const RenderSurface&) = delete;
    RenderSurface& operator=(const RenderSurface&) = delete;

    // Whether the canvas is on screen, and its client size, as the GUI thread last saw them; not on
    // screen once withdrawn.
    bool IsOnScreen() const { return onScreen.load(); }
    void GetCanvasSize(int& width, int& height) const;

    // Creates the canvas's GL context on the calling thread, replacing an earlier one; false when the
    // display refuses it or the canvas has been withdrawn.
    bool CreateGLContext();
    // The same with a core-profile context of at least that version. A surface that cannot ask for a
    // version makes its usual context.
    bool CreateCoreGLContext(int major, int minor);
    // Opens a draw step. A closed step, holding nothing, when there is no context, the canvas is not on
    // screen or has been withdrawn.
    DrawStep BeginDraw();
    // Releases whatever context is current on the calling thread. A thread that made the context current
    // calls this before it ends, so that the window's close path can make it current for the module's
    // clean-up.
    virtual void ReleaseGLContext() = 0;

    // ---- GUI thread ----------------------------------------------------------------------------------
    // The window goes: waits for a draw step in progress to end; from then on every draw and context
    // creation is refused, and the surface forgets the canvas.
    void Withdraw();
    bool IsWithdrawn() const { return withdrawn.load(); }
    // Keeps draw steps out while the GUI thread moves the canvas (held for the returned lock's life).
    std::unique_lock<std::mutex> HoldCanvas() { return std::unique_lock<std::mutex>(lock); }
    // Remembers the canvas's state for the other threads.
    void NoteCanvas(bool shown, int width, int height);

protected:
    RenderSurface() = default;

    // With the lock held and the canvas not withdrawn. major 0: the canvas's usual context.
    virtual bool MakeContext(int major, int minor) = 0;
    // True when there is a context and it is now current with the canvas's drawable.
    virtual bool MakeCurrent() = 0;
    virtual void SwapBuffers() = 0;
    // With the lock held, once: the canvas is going and must not be touched again.
    virtual void ForgetCanvas() = 0;

private:
    void EndDraw(bool swap);

    std::mutex lock;
    std::atomic<bool> withdrawn{false};
    std::atomic<bool> onScreen{false};
    std::atomic<int> canvasWidth{0};
    std::atomic<int> canvasHeight{0};
};

}  // namespace KELO

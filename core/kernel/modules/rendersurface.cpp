/*
 * Hands the surface's mutex from BeginDraw to EndDraw inside a DrawStep, so drawing, context
 * creation and withdrawal exclude one another.
 */
#include "kernel/modules/rendersurface.h"

#include <utility>

namespace KELO {

RenderSurface::DrawStep& RenderSurface::DrawStep::operator=(DrawStep&& other) noexcept
{
    if (this != &other) {
        // Unlocks the step held so far, without a swap, before taking over the other's.
        End(false);
        surface = std::exchange(other.surface, nullptr);
    }
    return *this;
}

void RenderSurface::DrawStep::End(bool swap)
{
    // Cleared first, so a later End or the destructor cannot unlock the mutex twice.
    if (RenderSurface* open = std::exchange(surface, nullptr)) open->EndDraw(swap);
}

void RenderSurface::GetCanvasSize(int& width, int& height) const
{
    width = canvasWidth.load();
    height = canvasHeight.load();
}

bool RenderSurface::CreateGLContext()
{
    std::lock_guard<std::mutex> guard(lock);
    return !withdrawn.load() && MakeContext(0, 0);
}

bool RenderSurface::CreateCoreGLContext(int major, int minor)
{
    std::lock_guard<std::mutex> guard(lock);
    return !withdrawn.load() && MakeContext(major, minor);
}

RenderSurface::DrawStep RenderSurface::BeginDraw()
{
    std::unique_lock<std::mutex> guard(lock);
    // On refusal the guard still owns the mutex and unlocks it on return.
    if (withdrawn.load() || !onScreen.load() || !MakeCurrent()) return DrawStep();
    guard.release();   // the step holds the lock until it ends
    return DrawStep(this);
}

void RenderSurface::EndDraw(bool swap)
{
    // Adopts the mutex BeginDraw left locked, so a step must end on the thread that began it.
    std::unique_lock<std::mutex> guard(lock, std::adopt_lock);
    if (swap && !withdrawn.load()) SwapBuffers();
}

void RenderSurface::Withdraw()
{
    std::lock_guard<std::mutex> guard(lock);
    if (withdrawn.exchange(true)) return;
    onScreen = false;
    ForgetCanvas();
}

void RenderSurface::NoteCanvas(bool shown, int width, int height)
{
    // No lock is taken: a reader may pair the new width with the old height.
    canvasWidth = width;
    canvasHeight = height;
    onScreen = shown && !withdrawn.load();
}

}  // namespace KELO

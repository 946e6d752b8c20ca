#pragma once
// The ray tracer module's display as the module drives it, one display step at a time, on the module's
// thread. The GL display over the module's render window implements it (windowdisplay.h); without one
// (no GL in the build, tests of the module's logic) the module renders into buffers of its own and
// shows nothing.

#include "base/math/vector4.h"
#include "raytracer/displayrules/displayrules.h"
#include "raytracer/displayrules/displaysettings.h"

#include <utility>

namespace KELO {

class ModuleDisplay {
public:
    // A display step, open while this object lives: the window's context is current and the window's
    // canvas stays in place. It closes at the latest when the object goes, also when an exception
    // leaves its scope.
    class Step {
    public:
        Step() = default;
        Step(Step&& other) noexcept : display(std::exchange(other.display, nullptr)) {}
        Step& operator=(Step&& other) = delete;
        Step(const Step&) = delete;
        ~Step() { End(false); }
        // Whether the step is open: a display that cannot draw now opens none.
        explicit operator bool() const { return display != nullptr; }
        // Closes the step, swapping the window's buffers when asked; nothing once closed.
        void End(bool swap)
        {
            if (ModuleDisplay* open = std::exchange(display, nullptr)) open->EndStep(swap);
        }

    private:
        friend class ModuleDisplay;
        explicit Step(ModuleDisplay* display) : display(display) {}
        ModuleDisplay* display = nullptr;
    };

    virtual ~ModuleDisplay() = default;

    // GL set-up on the window, once; false (logged) while it cannot be done yet.
    virtual bool Init(const DisplaySettings& settings) = 0;
    // Opens a display step; a closed one while the window is not on screen (or gone).
    Step BeginStep() { return OpenStep() ? Step(this) : Step(); }

    // Within a step. Frame set-up: the channel buffers at the display size; true when made anew. Only
    // while the renderer is stopped: it writes into these buffers.
    virtual bool Prepare(std::uint32_t width, std::uint32_t height, std::uint32_t ratio, std::int32_t stereoIndex) = 0;
    virtual void SetResizePending() = 0;
    // Whether the renderer writes the albedo and normal-depth channels in the frames to come (the
    // temporal filter's); without them the display makes only the colour buffers. Before Prepare.
    virtual void SetFeatureChannels(bool on) { (void)on; }
    // The buffers of the next frame, which the renderer numbers frameNumber, and how the views lie in
    // them (no pixels: nothing to render).
    virtual ViewLayout StartFrame(Vector4* table[6], std::int32_t frameNumber) = 0;
    virtual bool HasBuffers() const = 0;
    // Shows the current image; true when the display wants a new frame started now.
    virtual bool Draw(const DisplaySettings& settings, const FrameFacts& facts) = 0;

    // Within a step: the render target of a head-mounted display, width x height, which the last pass
    // draws into instead of the window (its GL framebuffer, 0 for none) and the texture that holds the
    // frame. Made at the first call, made anew at another size; a size of no pixels lets it go.
    virtual std::uint32_t HeadsetTarget(std::uint32_t width, std::uint32_t height, std::uint32_t& texture)
    {
        (void)width;
        (void)height;
        texture = 0;
        return 0;
    }

    // Waits until the GPU has done everything asked of it (synchronised rendering).
    virtual void Finish() = 0;

    // The module's thread ends (the renderer stopped first): GL objects go with the context current,
    // and the context is let go for the window's close path.
    virtual void Shutdown() = 0;
    // The window closes (GUI thread, the module's thread has stopped).
    virtual void WindowClosed() = 0;

protected:
    // Opens the step with the window's context current; false, with nothing held, when it cannot.
    virtual bool OpenStep() = 0;
    // Closes the open step.
    virtual void EndStep(bool swap) = 0;
};

}  // namespace KELO

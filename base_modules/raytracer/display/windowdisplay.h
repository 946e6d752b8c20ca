#pragma once
// The ray tracer module's GL display over its render window, and the module made with it: the host of
// the built-in "RayTracer" module in the program hands each instance a display on its window.

#include "kernel/modules/rendersurface.h"
#include "raytracer/display/framedisplay.h"
#include "raytracer/displayrules/moduledisplay.h"

#include <wx/string.h>

#include <functional>
#include <memory>
#include <string>

namespace KELO {

class Kernel;
class Module;
struct ModuleID;
class RenderSurface;

class WindowDisplay : public ModuleDisplay {
public:
    // surface: the render window's, shared with the window; it refuses to draw once the window has gone.
    WindowDisplay(std::shared_ptr<RenderSurface> surface, std::string shaderFolder, std::function<bool()> loadEntryPoints);
    ~WindowDisplay() override;

    bool Init(const DisplaySettings& settings) override { return surface && frame.InitGL(*surface, settings); }
    bool Prepare(std::uint32_t width, std::uint32_t height, std::uint32_t ratio, std::int32_t stereoIndex) override
    {
        return frame.PrepareBuffers(width, height, ratio, stereoIndex);
    }
    void SetResizePending() override { frame.SetResizePending(); }
    void SetFeatureChannels(bool on) override { frame.SetFeatureChannels(on); }
    ViewLayout StartFrame(Vector4* table[6], std::int32_t frameNumber) override
    {
        return frame.StartFrame(table, frameNumber);
    }
    bool HasBuffers() const override { return frame.HasBuffers(); }
    bool Draw(const DisplaySettings& settings, const FrameFacts& facts) override { return frame.Draw(settings, facts); }
    std::uint32_t HeadsetTarget(std::uint32_t width, std::uint32_t height, std::uint32_t& texture) override
    {
        return frame.HeadsetTarget(width, height, texture);
    }
    void Finish() override;
    void Shutdown() override;
    void WindowClosed() override;

    FrameDisplay& Frame() { return frame; }

protected:
    bool OpenStep() override;
    void EndStep(bool swap) override;

private:
    std::shared_ptr<RenderSurface> surface;   // none once the window has closed
    FrameDisplay frame;
    RenderSurface::DrawStep draw;             // open during a display step
};

// The built-in "RayTracer" module with its GL display: shaders from the application folder's
// "modules/render/", entry points through the kernel's GUI services.
Module* CreateDisplayedRayTracer(const ModuleID& id, const wxString& name, Kernel* kernel);

}  // namespace KELO

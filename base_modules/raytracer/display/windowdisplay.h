#pragma once
// The ray tracer module's GL display over its render window, and the module made with it: the host of
// the built-in "RayTracer" module in the program hands each instance a display on its window.

#include "raytracer/display/framedisplay.h"
#include "raytracer/display/moduledisplay.h"

#include <wx/string.h>

#include <functional>
#include <string>

namespace KELO {

class Kernel;
class Module;
struct ModuleID;
class RenderWindow;

class WindowDisplay : public ModuleDisplay {
public:
    // window: alive while the module's thread runs and during its close (the render window's promise).
    WindowDisplay(RenderWindow& window, std::string shaderFolder, std::function<bool()> loadEntryPoints);
    ~WindowDisplay() override;

    bool Init(const DisplaySettings& settings) override { return window && frame.InitGL(*window, settings); }
    bool BeginStep() override;
    void EndStep(bool swap) override;
    bool Prepare(std::uint32_t width, std::uint32_t height, std::uint32_t ratio, std::int32_t stereoIndex) override
    {
        return frame.PrepareBuffers(width, height, ratio, stereoIndex);
    }
    void SetResizePending() override { frame.SetResizePending(); }
    ViewLayout StartFrame(Vector4* table[6]) override { return frame.StartFrame(table); }
    bool HasBuffers() const override { return frame.HasBuffers(); }
    bool Draw(const DisplaySettings& settings, const FrameFacts& facts) override { return frame.Draw(settings, facts); }
    void Finish() override;
    void Shutdown() override;
    void WindowClosed() override;

    FrameDisplay& Frame() { return frame; }

private:
    RenderWindow* window;
    FrameDisplay frame;
    bool inStep = false;
};

// The built-in "RayTracer" module with its GL display: shaders from the application folder's
// "modules/render/", entry points through the kernel's GUI services.
Module* CreateDisplayedRayTracer(const ModuleID& id, const wxString& name, Kernel* kernel);

}  // namespace KELO

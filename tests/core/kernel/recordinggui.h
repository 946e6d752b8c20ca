#pragma once
// A stand-in for the main window and its displays that records what the kernel asks of it, and on
// which thread.

#include "kernel/kernelgui.h"
#include "kernel/rgbimage.h"
#include "platform/displaymodes.h"
#include "platform/platform.h"

#include <wx/stream.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace KELO::Testing {

class RecordingDisplayModes : public Platform::DisplayModes {
public:
    struct Call {
        std::string what;   // "describe", "change", "switch"
        unsigned display;
        Platform::VideoMode mode;
        std::uint32_t thread;
    };

    std::optional<Platform::DisplayInfo> Describe(unsigned display) override
    {
        Record({"describe", display, {}, Platform::CurrentThreadID()});
        if (display >= displays.size()) return std::nullopt;
        return displays[display];
    }
    bool ChangeMode(unsigned display, const Platform::VideoMode& mode) override
    {
        Record({"change", display, mode, Platform::CurrentThreadID()});
        return changeResult;
    }
    bool CanSwitchOutputs() const override { return canSwitch; }
    bool SwitchOutputs(unsigned display, const Platform::VideoMode& mode) override
    {
        Record({"switch", display, mode, Platform::CurrentThreadID()});
        return switchResult;
    }

    std::vector<Call> Calls() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return calls;
    }

    std::vector<Platform::DisplayInfo> displays;
    bool changeResult = true;
    bool canSwitch = false;
    bool switchResult = true;

private:
    void Record(const Call& call)
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back(call);
    }
    mutable std::mutex lock;
    std::vector<Call> calls;
};

// Images travel as a tiny text format: "w h" and then the bytes, so tests need no image library.
class RecordingGui : public KernelGui {
public:
    bool CreateParametersPane() override { return true; }
    void DestroyParametersPane() override {}
    void LoadLayout(wxConfigBase&) override {}
    void CreateModuleTools() override {}
    std::shared_ptr<FontGlyphsTexture> CreateFontGlyphsTexture(const wxString&) override { return nullptr; }
    bool InitGLEW() override { return false; }
    void RequestClose() override {}
    void CheckLogLevel(int) override {}
    void ResizeIcons(int) override {}
    void SetGUIParamValue(const ParameterID&, const wxString&) override {}
    void ShowPane(int pane, bool show) override
    {
        std::lock_guard<std::mutex> guard(lock);
        panes.push_back({pane, show, Platform::CurrentThreadID()});
    }
    Platform::DisplayModes* GetDisplayModes() override { return &displays; }

    bool ReadImage(wxInputStream& input, RGBImage& image) override
    {
        unsigned char size[2];
        if (!input.ReadAll(size, 2)) return false;
        image.width = size[0];
        image.height = size[1];
        image.pixels.resize(std::size_t(image.width) * std::size_t(image.height) * 3);
        return image.pixels.empty() || input.ReadAll(image.pixels.data(), image.pixels.size());
    }
    bool WritePNG(const RGBImage& image, wxOutputStream& output) override
    {
        if (failWrites) return false;
        const unsigned char size[2] = {static_cast<unsigned char>(image.width), static_cast<unsigned char>(image.height)};
        return output.WriteAll(size, 2) && output.WriteAll(image.pixels.data(), image.pixels.size());
    }

    struct PaneCall {
        int pane;
        bool show;
        std::uint32_t thread;
    };
    std::vector<PaneCall> Panes() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return panes;
    }

    RecordingDisplayModes displays;
    bool failWrites = false;

private:
    mutable std::mutex lock;
    std::vector<PaneCall> panes;
};

}  // namespace KELO::Testing

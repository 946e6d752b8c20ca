/*
 * Gives kernel tests a GUI without a window: requests are written down with the ID of the calling
 * thread, and simple fixed answers go back. RecordingGui serves as window, parameter pages and
 * services at once, and owns a RecordingDisplayModes for the display calls. Both guard their lists
 * of calls with a mutex, so that another thread may call while the test reads, and readers get
 * copies. Work meant for the GUI thread is held until the test calls RunHandedOver.
 */
#pragma once
// A stand-in for the main window and its displays that records what the kernel asks of it, and on
// which thread.

#include "image/rgbimage.h"
#include "kernel/guiservices.h"
#include "kernel/kernelgui.h"
#include "platform/displaymodes.h"
#include "platform/platform.h"

#include <wx/stream.h>

#include "kernel/params/guiparaminfo.h"
#include "kernel/params/parameterpages.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace KELO::Testing {

// The mutex covers only the list of calls. The displays and the result flags are plain fields, so
// set them before another thread can call in.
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
        // Recorded before the range check, so a question about a display that doesn't exist is
        // seen too. With no displays set, the answer is empty for any index.
        Record({"describe", display, {}, Platform::CurrentThreadID()});
        if (display >= displays.size()) return std::nullopt;
        return displays[display];
    }
    bool ChangeMode(unsigned display, const Platform::VideoMode& mode) override
    {
        // Recorded whatever the result, so a test can see a change that it made fail through
        // changeResult.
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

// The window, its parameter pages and the services the kernel asks the GUI for; tests hand it in as
// window and services. Images travel as a tiny text format: "w h" and then the bytes, so tests need no
// image library.
class RecordingGui : public KernelGui, public ParameterPages, public GuiServices {
public:
    bool CreateParametersPane() override { return true; }
    void DestroyParametersPane() override {}
    void LoadLayout(wxConfigBase&) override {}
    void CreateModuleTools() override {}
    std::shared_ptr<GlyphAtlas> CreateFontGlyphsTexture(const wxString&) override { return nullptr; }
    bool InitGLEW() override { return false; }
    void RequestClose() override { Record("close"); }
    void CheckLogLevel(int level) override { Record("log level " + std::to_string(level)); }
    void ResizeIcons(int size) override { Record("icons " + std::to_string(size)); }
    // Kept in a list of its own with typed fields, so these calls appear in Panes and not in
    // Calls.
    void ShowPane(int pane, bool show) override
    {
        std::lock_guard<std::mutex> guard(lock);
        panes.push_back({pane, show, Platform::CurrentThreadID()});
    }
    void UpdateModuleToolIcon(ModuleID id) override { Record("tool " + id.ToString().utf8_string()); }
    // The parameter pages are recorded along with the window.
    ParameterPages* GetParameterPages() override { return this; }
    bool RegisterGUIParam(const GUIParamInfo& info, const wxString& value) override
    {
        Record("register " + Text(info.id) + " = " + value.utf8_string());
        return true;
    }
    void SetGUIParamValue(const ParameterID& id, const wxString& value) override
    {
        Record("value " + Text(id) + " = " + value.utf8_string());
    }
    bool ShowGUIParam(const ParameterID& id, std::uint8_t flag) override
    {
        // to_string widens the 8-bit flag to an int, so 1 is written as the digit 1 and not as a
        // character.
        Record("show " + Text(id) + " " + std::to_string(flag));
        return true;
    }
    bool EnableGUIParam(const ParameterID& id, std::uint8_t flag) override
    {
        Record("enable " + Text(id) + " " + std::to_string(flag));
        return true;
    }
    void AddGroup(const wxString& label, const wxString& pool, const wxString& instance) override
    {
        Record("group " + label.utf8_string() + " " + pool.utf8_string() + " " + instance.utf8_string());
    }
    void SetLayout(const ParameterID& id, const wxString& file) override { Record("layout " + Text(id) + " " + file.utf8_string()); }
    void ShowPage(const ParameterID& id) override { Record("show page " + Text(id)); }
    // One method serves two requests, and forget picks the word in the record; the count returned
    // is 0 whatever is asked.
    std::size_t HidePage(const ParameterID& id, bool forget) override
    {
        Record((forget ? "remove page " : "hide page ") + Text(id));
        return 0;
    }
    // Held until the test runs them, as the GUI thread would when it is next idle.
    void CallOnGuiThread(std::function<void()> work) override
    {
        std::lock_guard<std::mutex> guard(lock);
        handedOver.push_back(std::move(work));
    }
    Platform::DisplayModes* GetDisplayModes() override { return &displays; }

    // Reads one byte each for width and height, then three bytes per pixel: a 2 by 3 image takes 2
    // + 18 = 20 bytes. A stream that ends within the pixels gives false, with the image's size
    // already changed.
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
        // Each side must fit in one byte, so test images can be at most 255 wide and high; 256
        // would be written as 0.
        const unsigned char size[2] = {static_cast<unsigned char>(image.width), static_cast<unsigned char>(image.height)};
        return output.WriteAll(size, 2) && output.WriteAll(image.pixels.data(), image.pixels.size());
    }

    // Runs the work handed over to the GUI thread (on the calling thread); the number run.
    std::size_t RunHandedOver()
    {
        std::vector<std::function<void()>> work;
        {
            std::lock_guard<std::mutex> guard(lock);
            // Taken out under the lock but run after it is released: work may call back into this
            // object, and locking the same mutex again on this thread could hang. Work handed over
            // meanwhile waits for the next call.
            work.swap(handedOver);
        }
        for (auto& item : work) item();
        return work.size();
    }

    // What the kernel asked of the window, and on which thread.
    struct Call {
        std::string what;
        std::uint32_t thread;
    };
    std::vector<Call> Calls() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return calls;
    }
    // Leaves the pane calls, the display calls and the held work as they are.
    void ClearCalls()
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.clear();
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
    static std::string Text(const ParameterID& id) { return id.ToString().utf8_string(); }
    // Runs on the caller's thread, so the ID stored is that of the thread that made the request.
    void Record(const std::string& what)
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back({what, Platform::CurrentThreadID()});
    }

    mutable std::mutex lock;
    std::vector<PaneCall> panes;
    std::vector<Call> calls;
    std::vector<std::function<void()>> handedOver;
};

}  // namespace KELO::Testing

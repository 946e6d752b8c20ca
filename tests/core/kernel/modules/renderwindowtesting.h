#pragma once
// Render windows without a display, for the render manager's tests: windows and a main window that only
// note what is asked of them, and a render module that notes when its window lets it go.

#include "core/kernel/recordinggui.h"
#include "kernel/kernel.h"
#include "kernel/modules/modulekinds.h"
#include "kernel/modules/rendermanager.h"
#include "kernel/modules/renderwindow.h"
#include "platform/platform.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace KELO::Testing {

// What the fake windows, the fake main window and the modules were asked, in order: "open 0 0 (name) on
// gui", "release 0 keep <scene> <node>", "destroyed 0", "module closed 0", "1 toggle", ...
class Journal {
public:
    void Add(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(line);
    }
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return lines;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        lines.clear();
    }

private:
    mutable std::mutex lock;
    std::vector<std::string> lines;
};

// Where the fakes write; one test at a time sets it.
inline std::atomic<Journal*> journalTarget{nullptr};
inline void SetJournal(Journal* journal) { journalTarget = journal; }
inline void Note(const std::string& line)
{
    if (Journal* journal = journalTarget.load()) journal->Add(line);
}

class JournalRenderModule : public RenderModule {
public:
    JournalRenderModule(const ModuleID& id, const wxString& name, Kernel* kernel) : RenderModule(id, name, 0, kernel) {}
    void onWindowClose() override { Note("module closed " + std::to_string(GetModuleID().Instance())); }
    static Module* Create(const ModuleID& id, const wxString& name, Kernel* kernel) { return new JournalRenderModule(id, name, kernel); }
};

// A surface without GL: every draw step opens (until the window withdraws it) and is counted.
class FakeSurface : public RenderSurface {
public:
    FakeSurface(int width, int height) { NoteCanvas(true, width, height); }
    void ReleaseGLContext() override {}
    std::atomic<int> steps{0};

protected:
    bool MakeContext(int, int) override { return true; }
    bool MakeCurrent() override
    {
        ++steps;
        return true;
    }
    void SwapBuffers() override {}
    void ForgetCanvas() override {}
};

class FakeWindow : public RenderWindow {
public:
    FakeWindow(RenderManager& owner, std::uint16_t id, int width, int height)
        : owner(&owner), id(id), surface(std::make_shared<FakeSurface>(width, height))
    {
    }
    ~FakeWindow() override
    {
        if (owner) owner->RemoveWindow(this);
        surface->Withdraw();
        Testing::Note("destroyed " + std::to_string(id));
    }
    std::uint16_t GetWindowID() const override { return id; }
    std::shared_ptr<RenderSurface> GetSurface() const override { return surface; }
    void GetCanvasSize(int& w, int& h) const override { surface->GetCanvasSize(w, h); }
    bool HasKeyboardFocus() const override { return focused; }
    void ReleaseRenderModule(std::uint16_t keepScene, std::uint32_t keepNode) override
    {
        Testing::Note("release " + std::to_string(id) + " keep " + std::to_string(keepScene) + " " + std::to_string(keepNode));
    }
    void DetachFromManager() override { owner = nullptr; }
    void DestroyWindow() override { delete this; }
    void SetFullscreen(std::uint32_t flags, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t colour) override
    {
        Note("fullscreen " + std::to_string(flags) + " " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) +
             " " + std::to_string(h) + " " + std::to_string(colour));
    }
    void ToggleFullscreen() override { Note("toggle"); }
    void ShowCursor(bool show) override { Note(show ? "cursor on" : "cursor off"); }
    void Activate() override { Note("activate"); }
    void SetCaption(const wxString& caption) override { Note("caption " + caption.utf8_string()); }

    bool focused = false;
    std::uint32_t guiThread = Platform::CurrentThreadID();

private:
    void Note(const std::string& what)
    {
        Testing::Note(std::to_string(id) + " " + what + (Platform::CurrentThreadID() == guiThread ? "" : " off the GUI thread"));
    }
    RenderManager* owner;
    std::uint16_t id;
    std::shared_ptr<FakeSurface> surface;
};

// The main window as the render manager sees it: it opens fake windows and tells which one is selected.
class WindowGui : public Testing::RecordingGui {
public:
    RenderWindow* CreateRenderWindow(RenderManager& owner, const std::shared_ptr<RenderModule>&, std::uint16_t windowID,
                                     const wxString& title, bool stereo, bool& stereoGranted) override
    {
        stereoGranted = stereo && stereoOffered;
        Note("open " + std::to_string(windowID) + " " + title.utf8_string() + " on " +
                     (Platform::CurrentThreadID() == guiThread ? "gui" : "other"));
        auto* window = new FakeWindow(owner, windowID, 320, 200);
        opened.push_back(window);
        return window;
    }
    RenderWindow* GetSelectedRenderWindow() override { return selected; }

    std::uint32_t guiThread = Platform::CurrentThreadID();
    bool stereoOffered = false;
    RenderWindow* selected = nullptr;
    std::vector<FakeWindow*> opened;
};

}  // namespace KELO::Testing

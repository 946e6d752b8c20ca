#pragma once
// Helpers of the GUI tests: pumping the toolkit's events while waiting for something, a main window with
// a running kernel on it (as the application builds them) and a module that only collects the records
// handed to it.

#include "gui/mainwindow/mainwindow.h"
#include "gui/services/wxguiservices.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/log/flexilog.h"
#include "kernel/modules/module.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/weakref.h>

#include <functional>
#include <memory>
#include <vector>

namespace KELO::Testing {

// Handles what the display has sent, the work handed to the GUI thread and one idle round (which drains
// the kernel's main queue).
inline void PumpGui()
{
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
        while (loop->Pending()) loop->Dispatch();
    if (wxTheApp) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
}

// Pumps the GUI until the predicate holds; false after the polling helper's time.
inline bool PumpUntil(const std::function<bool()>& predicate)
{
    return WaitUntil([&] {
        PumpGui();
        return predicate();
    });
}

// A module without a thread that keeps the records given to it, for the test to take.
class ProbeModule : public Module {
public:
    explicit ProbeModule(ModuleID id) : Module(id, "Probe", 0, nullptr) {}
    // The records of that type taken so far from the queue, oldest first.
    std::vector<EventPtr> Take(std::int32_t type)
    {
        while (EventPtr event = GetQueue().Pop(0)) kept.push_back(std::move(event));
        std::vector<EventPtr> out;
        for (auto& event : kept)
            if (event && event->type == type) out.push_back(std::move(event));
        std::erase(kept, nullptr);
        return out;
    }
    // Moves the records of that type into out; the size of out.
    std::size_t Collect(std::int32_t type, std::vector<EventPtr>& out)
    {
        for (EventPtr& event : Take(type)) out.push_back(std::move(event));
        return out.size();
    }

private:
    std::vector<EventPtr> kept;
};

// A main window, the GUI services and an initialised kernel, torn down in the order the application
// uses. The main window is shown, so its render windows get on screen.
class MainWindowFixture : public testing::Test {
protected:
    void SetUp() override
    {
        stderrTarget = wxLog::GetActiveTarget();
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxInitAllImageHandlers();   // as the application does at start-up
        window = new MainWindow("KELO", wxDefaultPosition, wxSize(800, 800), "");
        log = window->ReleaseLog();   // as the application does: the log outlives the window
        kernel = &Kernel::Create(window, appDir, &services);
        window->SetKernel(*kernel);
        ASSERT_TRUE(kernel->Init(1));
        window->Show();
        PumpUntil([&] { return window->IsShownOnScreen(); });
    }
    void TearDown() override
    {
        if (probe) kernel->GetEventHandler()->UnregisterListener(probe->GetModuleID(), EventHandler::ALL_TYPES);
        Kernel::Destroy();
        kernel = nullptr;
        probe.reset();
        if (window) window->Destroy();   // unless a test closed it and it has gone already
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        FlexiLog::SetActive(nullptr);
        wxLog::SetActiveTarget(stderrTarget);
        log.reset();
    }

    // A probe that the kernel's event handler finds among the modules, listening for the types.
    ProbeModule& Probe(std::initializer_list<std::int32_t> types)
    {
        probe = std::make_shared<ProbeModule>(ModuleID(SERVER_GENERAL, 0xFFF, 0xFFFE));
        EventHandler* handler = kernel->GetEventHandler();
        // The resolver lives in the kernel's event handler, so the kernel outlives it.
        handler->SetModuleResolver([probe = probe, kernel = kernel](ModuleID id) -> std::shared_ptr<Module> {
            if (id == probe->GetModuleID()) return probe;
            return kernel->GetModule(id);
        });
        for (std::int32_t type : types) handler->RegisterListener(probe->GetModuleID(), type);
        return *probe;
    }

    Kernel* kernel = nullptr;   // made by SetUp, gone with TearDown
    wxString appDir;   // the kernel's application folder: none unless a test needs its files
    wxLog* stderrTarget = nullptr;
    WxGuiServices services;
    std::unique_ptr<FlexiLog> log;
    wxWeakRef<MainWindow> window;
    std::shared_ptr<ProbeModule> probe;
};

}  // namespace KELO::Testing

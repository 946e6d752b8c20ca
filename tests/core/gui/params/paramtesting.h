#pragma once
// A main window with its parameter pane on an initialised kernel, as the application builds them, with
// the kernel's dispatcher watched: every PARAM_CHANGED that passes is kept, so tests see who changed
// what. Toolkit assertions fail the test instead of opening a dialog.

#include "gui/graphics/graphicsbackends.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/params/guienvironment.h"
#include "gui/params/parameterswindow.h"
#include "gui/services/wxguiservices.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/kerneldispatch.h"
#include "kernel/log/flexilog.h"
#include "kernel/params/parameterregistry.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/log.h>

#include <memory>
#include <string>
#include <vector>

namespace KELO::Testing {

struct ChangeRecord {
    std::string parameter;
    std::string value;
    std::string sender;
    bool operator==(const ChangeRecord&) const = default;
};

inline void FailOnAssert(const wxString& file, int line, const wxString& function, const wxString& condition, const wxString& message)
{
    ADD_FAILURE() << "wxWidgets assertion at " << file.utf8_string() << ":" << line << " in " << function.utf8_string()
                  << ": " << condition.utf8_string() << " " << message.utf8_string();
}

// Hands an event to a control as the toolkit does for a user's action.
inline void Send(wxWindow& control, wxEvent& event)
{
    event.SetEventObject(&control);
    event.SetId(control.GetId());
    control.GetEventHandler()->ProcessEvent(event);
}

class ParamPaneTest : public testing::Test {
protected:
    void SetUp() override
    {
        previousAssertHandler = wxSetAssertHandler(&FailOnAssert);
        stderrTarget = wxLog::GetActiveTarget();
        // As the application does at start-up: images through the toolkit's handlers.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxInitAllImageHandlers();
        InstallGraphicsBackends();
        window = new MainWindow("KELO", wxDefaultPosition, wxSize(800, 800), "");
        log = window->ReleaseLog();
        const wxString appDir = wxString::FromUTF8(appFolder.Path().string()) + "/";
        kernel = &Kernel::Create(window, appDir, &services);
        window->SetKernel(*kernel);
        ASSERT_TRUE(kernel->Init(1));
        pane = dynamic_cast<GUIEnvironment*>(window->GetParameterPages());
        ASSERT_NE(pane, nullptr);
        kernel->GetEventHandler()->SetDispatcher([this](const Event& event) {
            if (event.type == Event::PARAM_CHANGED) {
                const auto& change = PayloadOf<Event::PARAM_CHANGED>(event);
                changes.push_back({change.id.ToString().utf8_string(), change.value.utf8_string(), change.sender.utf8_string()});
            }
            KernelEventDispatch(*kernel, event);
        });
        Pump();
        changes.clear();
    }
    void TearDown() override
    {
        Kernel::Destroy();
        window->Destroy();
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        FlexiLog::SetActive(nullptr);
        wxLog::SetActiveTarget(stderrTarget);
        log.reset();
        wxSetAssertHandler(previousAssertHandler);
    }

    // Serves the kernel's main queue and the toolkit's pending work until both are empty.
    void Pump()
    {
        for (int round = 0; round < 100; ++round) {
            bool more = false;
            if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
                while (loop->Pending()) loop->Dispatch();
            wxTheApp->ProcessPendingEvents();
            wxTheApp->ProcessIdle();
            while (kernel->GetEventHandler()->ProcessMainQueue()) more = true;
            more = more || !kernel->GetEventHandler()->MainQueue().IsEmpty() || wxTheApp->HasPendingEvents();
            if (!more) return;
        }
    }

    // Posts a registration as a module does and lets the GUI take it.
    void Register(const GUIParamInfo& info, const wxString& value)
    {
        kernel->GetParameters().Set(info.id, value, wxString());
        kernel->GetEventHandler()->PostToMainThread(NewGUIParamRegisterEvent(info, value));
        Pump();
    }

    // Sets a value as the console's setparam does, and lets the change reach the pane.
    void SetFromConsole(const ParameterID& id, const wxString& value)
    {
        kernel->GetParameters().Set(id, value, wxString());
        Pump();
    }

    wxString Stored(const ParameterID& id) const { return kernel->GetParameters().Get(id); }

    std::vector<ChangeRecord> ChangesBy(const std::string& sender) const
    {
        std::vector<ChangeRecord> out;
        for (const ChangeRecord& change : changes)
            if (change.sender == sender) out.push_back(change);
        return out;
    }

    wxAssertHandler_t previousAssertHandler = nullptr;
    wxLog* stderrTarget = nullptr;
    TempDir appFolder;
    // The user's own settings stay out of the tests.
    ScopedEnv userFolder{"XDG_DATA_HOME", appFolder.Path().string()};
    WxGuiServices services;
    MainWindow* window = nullptr;
    std::unique_ptr<FlexiLog> log;
    Kernel* kernel = nullptr;
    GUIEnvironment* pane = nullptr;
    std::vector<ChangeRecord> changes;
};

}  // namespace KELO::Testing

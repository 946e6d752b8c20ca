#pragma once
// Shared by the control tests: a frame to put controls on, a scene manager and an event handler for
// the controls to reach (nothing drains its main queue, so the test reads what was posted), and a
// recorder of the toolkit events a control sends.

#include "gui/controls/controlcontext.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/params/parameterregistry.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KELO::Testing {

class ControlFixture : public testing::Test {
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "controls", wxDefaultPosition, wxSize(600, 400));
        frame->Show();
        events = std::make_unique<EventHandler>(registry, 1);
        events->MainQueue().ReleaseAll();
        scenes = std::make_unique<SceneManager>(nullptr);
        context.scenes = scenes.get();
        context.events = events.get();
    }
    void TearDown() override
    {
        frame->Destroy();
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        events->Shutdown();
        scenes->Clear();
    }

    // The PARAM_CHANGED records posted since the last call, as "<full name>=<value>"; the main queue is
    // emptied.
    std::vector<std::string> Posted()
    {
        std::vector<std::string> texts;
        while (EventPtr record = events->MainQueue().Pop(0)) {
            if (record->type != Event::PARAM_CHANGED) continue;
            const auto& change = PayloadOf<Event::PARAM_CHANGED>(*record);
            EXPECT_TRUE(change.sender.empty());
            texts.push_back((change.id.ToString() + "=" + change.value).utf8_string());
        }
        return texts;
    }

    CountedPtr<Scene> NewScene(const wxString& name, std::uint16_t id = 0xFFFF)
    {
        return scenes->GetScene(scenes->CreateScene(name, id));
    }

    // Lets the toolkit deliver what is queued (popups, deferred destruction).
    static void Pump()
    {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        wxTheApp->ProcessIdle();
    }

    wxFrame* frame = nullptr;
    ParameterRegistry registry;
    std::unique_ptr<EventHandler> events;
    std::unique_ptr<SceneManager> scenes;
    ControlContext context;
};

// Counts the events of one type that reach a window (or pass through it on their way up), with the
// text of each.
class EventRecorder {
public:
    template <class Tag> EventRecorder(wxWindow& window, const Tag& type)
    {
        window.Bind(type, &EventRecorder::onEvent, this);
        unbind = [&window, type, this] { window.Unbind(type, &EventRecorder::onEvent, this); };
    }
    ~EventRecorder() { unbind(); }
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    std::vector<std::string> texts;
    std::vector<wxObject*> objects;

private:
    void onEvent(wxCommandEvent& event)
    {
        texts.push_back(event.GetString().utf8_string());
        objects.push_back(event.GetEventObject());
        event.Skip();
    }

    std::function<void()> unbind;
};

}  // namespace KELO::Testing

#include "gui/controls/sceneidcontrol.h"

#include "kernel/params/idtext.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>

namespace KELO {

wxIMPLEMENT_DYNAMIC_CLASS(SceneIDControl, wxComboBox);

// ---- SceneIDDetailPopup ----------------------------------------------------------------------------

SceneIDDetailPopup::SceneIDDetailPopup(SceneIDControl* owner, std::uint32_t bits)
    : wxPopupTransientWindow(owner, wxBORDER_NONE), control(owner)
{
    auto* panel = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL, "panel");
    panel->SetBackgroundColour(*wxLIGHT_GREY);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    int bit = 0;
    for (const char* label : {"Auto from node", "Auto"}) {
        auto* check = new wxCheckBox(panel, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "check");
        check->SetValue(((bits >> bit++) & 1u) != 0);
        checks.push_back(check);
        sizer->Add(check, 0, wxALL, 5);
    }
    panel->SetSizer(sizer);
    sizer->Fit(panel);
    sizer->Fit(this);
}

void SceneIDDetailPopup::OnDismiss()
{
    std::uint32_t bits = 0;
    for (std::size_t n = 0; n < checks.size(); ++n)
        if (checks[n]->GetValue()) bits |= 1u << n;
    control->SetAutoMode(bits);
    wxTheApp->ScheduleForDestruction(this);
}

// ---- SceneIDControl --------------------------------------------------------------------------------

SceneIDControl::SceneIDControl(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& position, const wxSize& size,
                               long style, const wxString& name)
{
    Create(parent, id, value, position, size, 0, nullptr, style | wxCB_READONLY, wxDefaultValidator, name);
}

SceneIDControl::~SceneIDControl() = default;

void SceneIDControl::BindEvents(const ControlContext& newContext)
{
    context = newContext;
    Bind(wxEVT_LEFT_DOWN, &SceneIDControl::onLeftDown, this);
    Bind(wxEVT_COMBOBOX_DROPDOWN, &SceneIDControl::onDropDown, this);
    Bind(wxEVT_RIGHT_DOWN, &SceneIDControl::onRightDown, this);
    Bind(wxEVT_TEXT, &SceneIDControl::onText, this);
}

wxString SceneIDControl::FormatItem(const Scene* scene)
{
    if (!scene) return FormatIDItem(NONE_SCENE_ID, NONE_SCENE_NAME);
    return FormatIDItem(scene->GetSceneID(), scene->GetName());
}

void SceneIDControl::SetValue(const wxString& text)
{
    const std::optional<std::uint32_t> id = text.empty() ? std::optional<std::uint32_t>(0) : ReadLeadingID(text);
    if (!id) return;
    // An ID beyond 16 bits names no scene rather than the scene it would wrap onto; -1 is the none ID.
    CountedPtr<Scene> scene;
    if (context.scenes && *id < NONE_SCENE_ID) scene = context.scenes->GetScene(std::uint16_t(*id));
    const wxString label = FormatItem(scene.Get());
    // Without a scene the item to show is the none item, whatever ID the text gave, so an ID that
    // names nothing never adds a second one.
    const std::uint32_t shown = scene ? *id : NONE_SCENE_ID;
    settingFromProgram = true;
    bool found = false;
    for (unsigned i = 0; i < GetCount(); ++i) {
        if (ReadLeadingID(GetString(i)) != shown) continue;
        if (GetString(i) != label) SetString(i, label);
        wxComboBox::SetSelection(int(i));
        found = true;
        break;
    }
    if (!found) {
        Append(label);
        wxComboBox::SetValue(label);
    }
    settingFromProgram = false;
}

void SceneIDControl::SetAutoMode(std::uint32_t bits)
{
    const std::uint32_t changed = bits ^ autoMode;
    autoMode = bits;
    if (changed & AUTO_FROM_NODE)
        PostControlParamChanged(context, *this, wxString::Format("AutoFromNodeMode %i", int(bits & AUTO_FROM_NODE)));
    if (changed & AUTO_ACTIVE_WINDOW)
        PostControlParamChanged(context, *this, wxString::Format("AutoMode %i", int((bits & AUTO_ACTIVE_WINDOW) >> 1)));
}

void SceneIDControl::RefreshList()
{
    const wxString selected = GetStringSelection();
    const std::optional<std::uint32_t> current = ReadLeadingID(selected.empty() ? GetValue() : selected);

    wxArrayString items;
    items.Add(FormatItem(nullptr));
    int selection = 0;
    if (context.scenes) {
        std::vector<CountedPtr<Scene>> scenes;
        context.scenes->GetScenes(scenes);
        for (const CountedPtr<Scene>& scene : scenes) {
            if (current && scene->GetSceneID() == *current) selection = int(items.size());
            items.Add(FormatItem(scene.Get()));
        }
    }
    settingFromProgram = true;
    Set(items);
    wxComboBox::SetSelection(selection);
    settingFromProgram = false;
}

void SceneIDControl::onLeftDown(wxMouseEvent& event)
{
    RefreshList();
    event.Skip();
}

void SceneIDControl::onDropDown(wxCommandEvent& event)
{
    RefreshList();
    event.Skip();
}

void SceneIDControl::onRightDown(wxMouseEvent& event)
{
    auto* newPopup = new SceneIDDetailPopup(this, autoMode);
    popup = newPopup;
    wxWindow* clicked = wxDynamicCast(event.GetEventObject(), wxWindow);
    wxWindow& against = clicked ? *clicked : *this;
    newPopup->Position(against.ClientToScreen(wxPoint(0, 0)), against.GetSize());
    newPopup->Popup(this);
    event.Skip();
}

void SceneIDControl::onText(wxCommandEvent& event)
{
    event.Skip();
    if (settingFromProgram || event.GetEventObject() != this) return;
    PostControlParamChanged(context, *this, event.GetString());
}

}  // namespace KELO

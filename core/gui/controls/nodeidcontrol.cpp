#include "gui/controls/nodeidcontrol.h"

#include "base/rwlock.h"
#include "kernel/params/idtext.h"
#include "scene/nodeid.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>

namespace KELO {

wxIMPLEMENT_DYNAMIC_CLASS(NodeIDControl, wxComboBox);

namespace {

const char* const NODE_TYPE_NAMES[] = {"Assembly", "Root",  "Camera",     "Geometry",   "Light",
                                       "LOD",      "Switch", "Background", "SoundSource"};

wxString NameOf(SceneNode& node)
{
    ReadLockGuard guard(node);
    return node.name;
}

// The toolkit's popup placement against the clicked window: below it, or above when there is no room.
void PopUpAgainst(wxPopupTransientWindow& popup, wxWindow& clicked, wxWindow* focus)
{
    popup.Position(clicked.ClientToScreen(wxPoint(0, 0)), clicked.GetSize());
    popup.Popup(focus);
}

}  // namespace

// ---- NodeIDDetailPopup -----------------------------------------------------------------------------

NodeIDDetailPopup::NodeIDDetailPopup(NodeIDControl* owner, std::uint32_t typeMask, std::uint32_t autoFromNode)
    : wxPopupTransientWindow(owner, wxBORDER_NONE), control(owner)
{
    auto* panel = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL, "panel");
    panel->SetBackgroundColour(*wxLIGHT_GREY);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    for (std::uint32_t type = 0; type < 9; ++type) {
        auto* check = new wxCheckBox(panel, wxID_ANY, NODE_TYPE_NAMES[type], wxDefaultPosition, wxDefaultSize, 0,
                                     wxDefaultValidator, "check");
        check->SetValue(((typeMask >> type) & 1u) != 0);
        checks.push_back(check);
    }
    auto* autoCheck = new wxCheckBox(panel, wxID_ANY, "Auto from node", wxDefaultPosition, wxDefaultSize, 0,
                                     wxDefaultValidator, "check");
    autoCheck->SetValue((autoFromNode & 1u) != 0);
    checks.push_back(autoCheck);
    for (wxCheckBox* check : checks) sizer->Add(check, 0, wxALL, 5);
    panel->SetSizer(sizer);
    sizer->Fit(panel);
    sizer->Fit(this);
}

void NodeIDDetailPopup::OnDismiss()
{
    std::uint32_t mask = 0;
    for (std::uint32_t type = 0; type < 9; ++type)
        if (checks[type]->GetValue()) mask |= 1u << type;
    control->SetNodeTypeMask(mask);
    control->SetAutoFromNode(checks[9]->GetValue() ? 1u : 0u);
    // A dismissed popup is never shown again; it goes once the toolkit is done with its dismissal.
    wxTheApp->ScheduleForDestruction(this);
}

// ---- NodeIDControl ---------------------------------------------------------------------------------

NodeIDControl::NodeIDControl(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& position, const wxSize& size,
                             long style, const wxString& name)
{
    Create(parent, id, value, position, size, 0, nullptr, style | wxCB_READONLY, wxDefaultValidator, name);
}

NodeIDControl::~NodeIDControl() = default;

void NodeIDControl::BindEvents(const ControlContext& newContext)
{
    context = newContext;
    Bind(wxEVT_LEFT_DOWN, &NodeIDControl::onLeftDown, this);
    // On GTK the toolkit keeps the press on the drop-down button to itself; the list is refilled when
    // it opens, then.
    Bind(wxEVT_COMBOBOX_DROPDOWN, &NodeIDControl::onDropDown, this);
    Bind(wxEVT_RIGHT_DOWN, &NodeIDControl::onRightDown, this);
    Bind(wxEVT_COMBOBOX, &NodeIDControl::onValueChosen, this);
    Bind(wxEVT_TEXT_ENTER, &NodeIDControl::onValueChosen, this);
}

wxString NodeIDControl::FormatItem(std::uint32_t id, const wxString& name) { return FormatIDItem(id, name); }

wxString NodeIDControl::GetItemText(std::uint32_t id) const
{
    if (context.scenes)
        if (const CountedPtr<Scene> scene = context.scenes->GetScene(sceneID))
            if (const CountedPtr<SceneNode> node = scene->GetNode(id)) return FormatItem(id, NameOf(*node));
    return FormatItem(id, NONE_NODE_NAME);
}

void NodeIDControl::SetValue(const wxString& text)
{
    if (text.empty()) return;
    const std::optional<std::uint32_t> id = ReadLeadingID(text);
    if (!id) return;
    const wxString label = GetItemText(*id);
    settingFromProgram = true;
    bool found = false;
    for (unsigned i = 0; i < GetCount(); ++i) {
        if (ReadLeadingID(GetString(i)) != id) continue;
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

void NodeIDControl::SetAutoFromNode(std::uint32_t flag)
{
    const bool changed = ((flag ^ autoFromNode) & 1u) != 0;
    autoFromNode = flag;
    if (changed) PostControlParamChanged(context, *this, wxString::Format("AutoFromNodeMode %i", int(flag & 1u)));
}

void NodeIDControl::RefreshList()
{
    const wxString selected = GetStringSelection();
    const std::optional<std::uint32_t> current = ReadLeadingID(selected.empty() ? GetValue() : selected);

    wxArrayString items;
    items.Add(GetItemText(NODE_ID_NONE));
    int selection = 0;
    if (context.scenes)
        if (const CountedPtr<Scene> scene = context.scenes->GetScene(sceneID)) {
            std::vector<CountedPtr<SceneNode>> nodes;
            scene->GetNodesByTypeMask(nodeTypeMask, nodes);
            for (const CountedPtr<SceneNode>& node : nodes) {
                const std::uint32_t id = node->id.load();
                if (current && id == *current) selection = int(items.size());
                items.Add(FormatItem(id, NameOf(*node)));
            }
        }
    settingFromProgram = true;
    Set(items);
    wxComboBox::SetSelection(selection);
    settingFromProgram = false;
}

void NodeIDControl::onLeftDown(wxMouseEvent& event)
{
    RefreshList();
    event.Skip();
}

void NodeIDControl::onDropDown(wxCommandEvent& event)
{
    RefreshList();
    event.Skip();
}

void NodeIDControl::onRightDown(wxMouseEvent& event)
{
    auto* newPopup = new NodeIDDetailPopup(this, nodeTypeMask, autoFromNode);
    popup = newPopup;
    wxWindow* clicked = wxDynamicCast(event.GetEventObject(), wxWindow);
    PopUpAgainst(*newPopup, clicked ? *clicked : *this, this);
    event.Skip();
}

void NodeIDControl::onValueChosen(wxCommandEvent& event)
{
    event.Skip();
    if (settingFromProgram || event.GetEventObject() != this) return;
    PostControlParamChanged(context, *this, event.GetString());
}

}  // namespace KELO

/*
 * Shows the open scenes as combo-box items and posts the user's changes of the automatic modes.
 * SetValue and RefreshList both take their item texts from FormatItem, so a scene reads the same
 * whichever of them put it there. Both look scenes up through context.scenes; while that is null,
 * the none item is all they can show. The popup hands its check boxes back as bits through
 * SetAutoMode, which compares them with the stored ones.
 */
#include "gui/controls/sceneidcontrol.h"

#include "kernel/params/idtext.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

namespace KELO {

wxIMPLEMENT_DYNAMIC_CLASS(SceneIDControl, wxComboBox);

// ---- SceneIDDetailPopup ----------------------------------------------------------------------------

SceneIDDetailPopup::SceneIDDetailPopup(SceneIDControl* owner, std::uint32_t bits)
    : IDDetailPopup(owner, {"Auto from node", "Auto"}, bits), control(owner)
{
}

void SceneIDDetailPopup::Apply(std::uint32_t bits) { control->SetAutoMode(bits); }

// ---- SceneIDControl --------------------------------------------------------------------------------

SceneIDControl::SceneIDControl(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& position, const wxSize& size,
                               long style, const wxString& name)
    : IDComboBox(parent, id, value, position, size, style, name)
{
}

SceneIDControl::~SceneIDControl() = default;

void SceneIDControl::BindEvents(const ControlContext& newContext)
{
    IDComboBox::BindEvents(newContext);
    Bind(wxEVT_TEXT, &SceneIDControl::OnUserValue, this);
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
    // 65537 would be cast to 1; it fails this test, so scene stays null and the none item is
    // shown.
    if (context.scenes && *id < NONE_SCENE_ID) scene = context.scenes->GetScene(std::uint16_t(*id));
    const wxString label = FormatItem(scene.Get());
    // Without a scene the item to show is the none item, whatever ID the text gave, so an ID that
    // names nothing never adds a second one.
    ShowItem(scene ? *id : NONE_SCENE_ID, label);
}

void SceneIDControl::SetAutoMode(std::uint32_t bits)
{
    // XOR leaves the bits that differ: going from 1 to 2 gives 3, which posts "AutoFromNodeMode 0"
    // and then "AutoMode 1". The same bits again give 0 and post nothing.
    const std::uint32_t changed = bits ^ autoMode;
    autoMode = bits;
    if (changed & AUTO_FROM_NODE)
        PostControlParamChanged(context, *this, wxString::Format("AutoFromNodeMode %i", int(bits & AUTO_FROM_NODE)));
    if (changed & AUTO_ACTIVE_WINDOW)
        PostControlParamChanged(context, *this, wxString::Format("AutoMode %i", int((bits & AUTO_ACTIVE_WINDOW) >> 1)));
}

void SceneIDControl::RefreshList()
{
    const std::optional<std::uint32_t> current = CurrentID();
    wxArrayString items;
    items.Add(FormatItem(nullptr));
    int selection = 0;
    if (context.scenes) {
        std::vector<CountedPtr<Scene>> scenes;
        context.scenes->GetScenes(scenes);
        for (const CountedPtr<Scene>& scene : scenes) {
            // The size before the Add is the index this scene is about to get, 1 for the first
            // one. If the current scene has closed, nothing matches and the none item at 0 is
            // selected.
            if (current && scene->GetSceneID() == *current) selection = int(items.size());
            items.Add(FormatItem(scene.Get()));
        }
    }
    ReplaceItems(items, selection);
}

// GetPopup casts the shown popup to SceneIDDetailPopup without a check, so no other type may be
// returned here.
IDDetailPopup* SceneIDControl::MakePopup() { return new SceneIDDetailPopup(this, autoMode); }

}  // namespace KELO

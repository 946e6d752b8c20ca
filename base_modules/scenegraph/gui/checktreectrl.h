#pragma once
// The tree control of the scene graph window: a tree that draws a check box in front of every item, as
// the item's state image, for the node's active flag.
//   - The check box under the pointer is highlighted (its hot variant).
//   - A press on a check box toggles it and sends EVT_CHECK_TREE_TOGGLED (int: 1 checked, 0 not).
//   - A press on an item's icon asks the owner to toggle the node (the owner's ToggleActive).
// Everything else is the plain tree's. GUI thread only.
//
// The tree control measures an item's text whenever its state image changes, which would dominate the
// filling of a large tree: an item under a collapsed parent keeps its state aside until the parent
// expands (GetCheckState answers it all the same).
//
// State numbers: bit 2 (value 4) is the check; the two low bits the variant: 0 normal, 1 hot,
// 2 pressed, 3 disabled. Any other value is "no state". The control itself never produces the pressed
// and disabled variants; presses on a disabled box are ignored.

#include <wx/treectrl.h>

#include <cstdint>
#include <functional>
#include <unordered_map>

namespace KELO {

wxDECLARE_EVENT(EVT_CHECK_TREE_TOGGLED, wxTreeEvent);

class CheckTreeCtrl : public wxTreeCtrl {
public:
    enum State : int {
        UNCHECKED = 0,
        UNCHECKED_HOT = 1,
        UNCHECKED_PRESSED = 2,
        UNCHECKED_DISABLED = 3,
        CHECKED = 4,
        CHECKED_HOT = 5,
        CHECKED_PRESSED = 6,
        CHECKED_DISABLED = 7,
    };
    static constexpr int STATE_IMAGE_WIDTH = 14;
    static constexpr int STATE_IMAGE_HEIGHT = 15;

    // A press on an item's icon: the owner toggles the item's node.
    using IconPress = std::function<void(const wxTreeItemId&)>;

    CheckTreeCtrl(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style);
    ~CheckTreeCtrl() override;

    void SetIconPress(IconPress press) { iconPress = std::move(press); }

    // Sets the check and keeps the variant. An item without a state is left so, unless initialise: then
    // it gets one (CHECKED or UNCHECKED).
    void SetChecked(const wxTreeItemId& item, bool checked, bool initialise);
    // Sets the item's state, now or (under a collapsed parent) when the parent expands.
    void StoreState(const wxTreeItemId& item, int state);
    // The item's state, or -1 for none.
    int GetCheckState(const wxTreeItemId& item) const;
    wxTreeItemId GetHotItem() const { return hot; }
    // While a batch of items is filled, the new boxes do not ask where the pointer is (a round trip to
    // the display each): the last EndBatch asks once.
    void BeginBatch() { ++batch; }
    void EndBatch();

    static bool IsState(int state) { return state >= 0 && state <= 7; }
    // Normal and hot variants only; disabled and no state stay.
    static int ResetState(int state);
    static int HotState(int state);
    // The eight pictures in state order.
    static wxImage StateImage(int state);

    // The mouse handlers, public so that tests can send their events.
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnLeftDClick(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeave(wxMouseEvent& event);

private:
    void Setup();
    void InitItemState(const wxTreeItemId& item, bool checked);
    wxTreeItemId HitStateIconAtMouse();
    void SendToggled(const wxTreeItemId& item, bool checked);
    void ResetHot();
    void MakeHot(const wxTreeItemId& item);
    bool OnCheckBox(const wxTreeItemId& item, int flags) const;

    void OnExpanding(wxTreeEvent& event);
    void OnDeleting(wxTreeEvent& event);

    wxTreeItemId hot;
    IconPress iconPress;
    std::unordered_map<void*, int> pendingStates;
    int batch = 0;
    bool hotCheckPending = false;
};

}  // namespace KELO

/*
 * Draws the check boxes of the tree as its state images and turns mouse presses on them into state
 * changes and events. A state number is also the index of its picture, so Setup fills the image
 * list in that order. The mouse handlers find the item by a hit test, work out its next state and
 * hand it to StoreState, which writes it to the tree or parks it in pendingStates until
 * OnExpanding. hot names the one highlighted item; ResetHot has to run before MakeHot moves it
 * elsewhere, or the old box would stay lit.
 */
#include "scenegraph/gui/checktreectrl.h"

#include <wx/image.h>
#include <wx/imaglist.h>

#include <algorithm>

namespace KELO {

wxDEFINE_EVENT(EVT_CHECK_TREE_TOGGLED, wxTreeEvent);

namespace {

void Put(wxImage& image, int x, int y, unsigned char r, unsigned char g, unsigned char b)
{
    if (x >= 0 && y >= 0 && x < image.GetWidth() && y < image.GetHeight()) image.SetRGB(x, y, r, g, b);
}

}  // namespace

wxImage CheckTreeCtrl::StateImage(int state)
{
    wxImage image(STATE_IMAGE_WIDTH, STATE_IMAGE_HEIGHT);
    // The mask colour fills what lies outside the box.
    const unsigned char MR = 255, MG = 0, MB = 255;
    image.SetRGB(wxRect(0, 0, STATE_IMAGE_WIDTH, STATE_IMAGE_HEIGHT), MR, MG, MB);
    // What keeps this colour is transparent: the 13 x 13 box in the 14 x 15 image leaves column 13
    // and rows 13 and 14 unpainted. No colour painted below may equal it, or that pixel would
    // become a hole.
    image.SetMaskColour(MR, MG, MB);
    // State 5, for example, splits into variant 1 (5 & 3) and the check (5 & 4), which gives the
    // orange box with a check mark.
    const int variant = state & 3;
    const bool checked = (state & 4) != 0;
    const bool disabled = variant == 3;
    // A 13 x 13 box: the frame, then an 11 x 11 inside.
    const wxColour frame = disabled ? wxColour(0xCA, 0xC8, 0xBB) : wxColour(0x1C, 0x51, 0x80);
    for (int i = 0; i < 13; ++i) {
        Put(image, i, 0, frame.Red(), frame.Green(), frame.Blue());
        Put(image, i, 12, frame.Red(), frame.Green(), frame.Blue());
        Put(image, 0, i, frame.Red(), frame.Green(), frame.Blue());
        Put(image, 12, i, frame.Red(), frame.Green(), frame.Blue());
    }
    for (int y = 1; y < 12; ++y)
        for (int x = 1; x < 12; ++x) {
            // x + y runs from 2 to 22 inside the box, so t runs from 0 to 1; the grey of variant 0
            // thus falls from 245 in the first corner to 200 in the last.
            const double t = double(x + y - 2) / 20.0;   // light at the top left, darker at the bottom right
            int r = 255, g = 255, b = 255;
            switch (variant) {
            case 0: r = g = b = int(245 - 45 * t); break;                                       // grey
            case 1: r = 255, g = int(235 - 60 * t), b = int(200 - 110 * t); break;              // light orange
            case 2: r = g = b = int(205 - 60 * t); break;                                       // darker grey
            default: break;                                                                     // white
            }
            Put(image, x, y, (unsigned char)r, (unsigned char)g, (unsigned char)b);
        }
    if (checked) {
        const unsigned char c = disabled ? 0x90 : 0x21;
        const unsigned char d = disabled ? 0x90 : 0x21;
        const unsigned char e = disabled ? 0x90 : 0x61;
        // A check mark: down from (3, 5) to (5, 8), then up to (9, 3), two pixels thick.
        const int points[][2] = {{3, 5}, {4, 6}, {5, 7}, {6, 6}, {7, 5}, {8, 4}, {9, 3}};
        // Each point paints a column of three pixels from its own row down: (5, 7), the lowest,
        // fills rows 7 to 9 and stays clear of the frame at row 12.
        for (const auto& p : points) {
            Put(image, p[0], p[1], c, d, e);
            Put(image, p[0], p[1] + 1, c, d, e);
            Put(image, p[0], p[1] + 2, c, d, e);
        }
    }
    return image;
}

int CheckTreeCtrl::ResetState(int state)
{
    if (state >= 0 && state <= 2) return UNCHECKED;
    if (state >= 4 && state <= 6) return CHECKED;
    return state;
}

int CheckTreeCtrl::HotState(int state)
{
    if (state >= 0 && state <= 2) return UNCHECKED_HOT;
    if (state >= 4 && state <= 6) return CHECKED_HOT;
    return state;
}

CheckTreeCtrl::CheckTreeCtrl(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style)
    : wxTreeCtrl(parent, id, position, size, style, wxDefaultValidator, "treeCtrl")
{
    Setup();
}

CheckTreeCtrl::~CheckTreeCtrl()
{
    // The base deletes the items after this part has gone: no handler of it may run then.
    Unbind(wxEVT_TREE_DELETE_ITEM, &CheckTreeCtrl::OnDeleting, this);
    Unbind(wxEVT_TREE_ITEM_EXPANDING, &CheckTreeCtrl::OnExpanding, this);
    pendingStates.clear();
    hot = wxTreeItemId();
}

void CheckTreeCtrl::Setup()
{
    auto* images = new wxImageList(STATE_IMAGE_WIDTH, STATE_IMAGE_HEIGHT, true);
    // The order of the loop matters: the tree picks a state image by its number, so the picture of
    // state n has to stand at index n.
    for (int state = 0; state < 8; ++state) images->Add(wxBitmap(StateImage(state)));
    // The tree takes ownership of the list and deletes it.
    AssignStateImageList(images);
    // An empty handler without Skip ends the processing of the event here, so the tree's own enter
    // handling does not run.
    Bind(wxEVT_ENTER_WINDOW, [](wxMouseEvent&) {});
    Bind(wxEVT_LEAVE_WINDOW, &CheckTreeCtrl::OnLeave, this);
    Bind(wxEVT_LEFT_DCLICK, &CheckTreeCtrl::OnLeftDClick, this);
    Bind(wxEVT_LEFT_DOWN, &CheckTreeCtrl::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CheckTreeCtrl::OnLeftUp, this);
    Bind(wxEVT_MOTION, &CheckTreeCtrl::OnMotion, this);
    Bind(wxEVT_TREE_ITEM_EXPANDING, &CheckTreeCtrl::OnExpanding, this);
    Bind(wxEVT_TREE_DELETE_ITEM, &CheckTreeCtrl::OnDeleting, this);
}

int CheckTreeCtrl::GetCheckState(const wxTreeItemId& item) const
{
    if (!item.IsOk()) return -1;
    const int state = GetItemState(item);
    if (IsState(state)) return state;
    const auto pending = pendingStates.find(item.GetID());
    return pending != pendingStates.end() ? pending->second : -1;
}

void CheckTreeCtrl::StoreState(const wxTreeItemId& item, int state)
{
    if (!item.IsOk()) return;
    const wxTreeItemId parent = GetItemParent(item);
    if (parent.IsOk() && !IsExpanded(parent) && IsState(state)) {
        pendingStates[item.GetID()] = state;
        return;
    }
    pendingStates.erase(item.GetID());
    SetItemState(item, state);
}

void CheckTreeCtrl::OnExpanding(wxTreeEvent& event)
{
    event.Skip();
    if (pendingStates.empty()) return;
    wxTreeItemIdValue cookie;
    // Only the direct children are looked at: deeper items sit under parents of their own and have
    // their turn when those expand.
    for (wxTreeItemId child = GetFirstChild(event.GetItem(), cookie); child.IsOk(); child = GetNextChild(event.GetItem(), cookie)) {
        const auto pending = pendingStates.find(child.GetID());
        if (pending == pendingStates.end()) continue;
        // Read before the erase, which invalidates the iterator.
        const int state = pending->second;
        pendingStates.erase(pending);
        if (!IsState(GetItemState(child))) SetItemState(child, state);
    }
}

void CheckTreeCtrl::OnDeleting(wxTreeEvent& event)
{
    event.Skip();
    // The map is keyed by the item's ID, a pointer value that a later item may be given again; a
    // leftover entry would hand that item a foreign state.
    pendingStates.erase(event.GetItem().GetID());
    if (hot.IsOk() && hot == event.GetItem()) hot = wxTreeItemId();
}

void CheckTreeCtrl::SetChecked(const wxTreeItemId& item, bool checked, bool initialise)
{
    if (!item.IsOk()) return;
    int state = GetCheckState(item);
    if (state < 0) {
        if (!initialise) return;
        InitItemState(item, checked);
        // Read again rather than assumed: InitItemState may have highlighted the box, giving 5
        // where CHECKED is 4.
        state = GetCheckState(item);
        if (state < 0) return;
    }
    // Bit 2 is replaced and the variant kept: checking a hot box turns 1 into 5, unchecking it
    // turns 5 into 1.
    const int next = (state & 3) | (checked ? 4 : 0);
    if (next != state) StoreState(item, next);
}

void CheckTreeCtrl::InitItemState(const wxTreeItemId& item, bool checked)
{
    if (GetCheckState(item) < 0) StoreState(item, checked ? CHECKED : UNCHECKED);
    if (batch > 0) {
        hotCheckPending = true;
        return;
    }
    // The pointer may rest on the new box already.
    const wxTreeItemId under = HitStateIconAtMouse();
    if (under.IsOk() && under == item) {
        if (hot.IsOk() && hot != item) ResetHot();
        MakeHot(item);
    }
}

// Batches nest: only a call that leaves the counter at 0 goes on, and it does nothing unless an
// item was initialised meanwhile. A call without a matching BeginBatch leaves the counter at 0.
void CheckTreeCtrl::EndBatch()
{
    if (batch > 0) --batch;
    if (batch > 0 || !hotCheckPending) return;
    hotCheckPending = false;
    const wxTreeItemId under = HitStateIconAtMouse();
    if (under.IsOk() && under != hot) {
        ResetHot();
        MakeHot(under);
    }
}

wxTreeItemId CheckTreeCtrl::HitStateIconAtMouse()
{
    const wxPoint point = ScreenToClient(wxGetMousePosition());
    if (!GetClientRect().Contains(point)) return wxTreeItemId();
    int flags = 0;
    const wxTreeItemId item = HitTest(point, flags);
    return OnCheckBox(item, flags) ? item : wxTreeItemId();
}

bool CheckTreeCtrl::OnCheckBox(const wxTreeItemId& item, int flags) const
{
    return item.IsOk() && (flags & wxTREE_HITTEST_ONITEMSTATEICON) != 0 && GetCheckState(item) >= 0;
}

void CheckTreeCtrl::ResetHot()
{
    if (hot.IsOk()) {
        const int state = GetCheckState(hot);
        if (state >= 0 && ResetState(state) != state) StoreState(hot, ResetState(state));
    }
    hot = wxTreeItemId();
}

// Leaves a box highlighted earlier alone, so callers run ResetHot first when hot names another
// item. A disabled item becomes hot too, but its state stays 3 or 7.
void CheckTreeCtrl::MakeHot(const wxTreeItemId& item)
{
    const int state = GetCheckState(item);
    if (state >= 0 && HotState(state) != state) StoreState(item, HotState(state));
    hot = item;
}

// The event is handled before this call returns, so the new state has to be stored first for a
// handler to find it.
void CheckTreeCtrl::SendToggled(const wxTreeItemId& item, bool checked)
{
    wxTreeEvent event(EVT_CHECK_TREE_TOGGLED, this, item);
    event.SetInt(checked ? 1 : 0);
    ProcessWindowEvent(event);
}

void CheckTreeCtrl::OnLeftDown(wxMouseEvent& event)
{
    int flags = 0;
    const wxTreeItemId item = HitTest(event.GetPosition(), flags);
    if (!item.IsOk()) {
        event.Skip();
        return;
    }
    if ((flags & wxTREE_HITTEST_ONITEMICON) != 0 && GetParent() && iconPress) {
        iconPress(item);   // consumed: the item is not selected
        return;
    }
    if (OnCheckBox(item, flags)) {
        const int state = GetCheckState(item);
        if (state == UNCHECKED_DISABLED || state == CHECKED_DISABLED) return;
        const bool checked = state <= UNCHECKED_PRESSED;
        StoreState(item, checked ? CHECKED_HOT : UNCHECKED_HOT);
        if (hot.IsOk() && hot != item) ResetHot();
        hot = item;
        SendToggled(item, checked);
        return;   // consumed: the selection stays
    }
    event.Skip();
}

void CheckTreeCtrl::OnLeftUp(wxMouseEvent& event)
{
    // A press on a box or an icon is consumed in OnLeftDown and does not reach the tree's own
    // handling, so the focus is set here.
    SetFocus();
    int flags = 0;
    const wxTreeItemId item = HitTest(event.GetPosition(), flags);
    if (OnCheckBox(item, flags)) {
        if (hot.IsOk() && hot != item) ResetHot();
        MakeHot(item);
    } else {
        ResetHot();
    }
    event.Skip();
}

void CheckTreeCtrl::OnLeftDClick(wxMouseEvent& event)
{
    int flags = 0;
    const wxTreeItemId item = HitTest(event.GetPosition(), flags);
    // On a check box or an expand button the second press neither expands nor activates the item.
    if (item.IsOk() && (OnCheckBox(item, flags) || (flags & wxTREE_HITTEST_ONITEMBUTTON) != 0)) return;
    event.Skip();
}

void CheckTreeCtrl::OnMotion(wxMouseEvent& event)
{
    // The tree sees every motion too: it detects its drags from them.
    event.Skip();
    if (event.LeftIsDown()) return;
    int flags = 0;
    const wxTreeItemId item = HitTest(event.GetPosition(), flags);
    if (!item.IsOk()) {
        ResetHot();
        return;
    }
    if (hot.IsOk() && item == hot) {
        if (!OnCheckBox(item, flags)) ResetHot();
        return;
    }
    ResetHot();
    if (OnCheckBox(item, flags)) MakeHot(item);
}

void CheckTreeCtrl::OnLeave(wxMouseEvent&) { ResetHot(); }

}  // namespace KELO

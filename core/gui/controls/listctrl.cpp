/*
 * Shows items made of an optional ID, a name and an optional icon, and lets the user sort them and
 * drag or copy a material. An item is kept as an entry, one position shared by the vectors ids,
 * names and icons, and its row stores that entry number as item data. Sorting therefore moves rows
 * but not entries, and code that needs a row looks it up with RowOf. Changes made by the program
 * run under a ProgramChange guard, which makes TryBefore drop the selection events they cause.
 * SelectedMaterial feeds both the clipboard and the drag.
 */
#include "gui/controls/listctrl.h"

#include "base/loghelper.h"
#include "gui/controls/clipboarddata.h"
#include "gui/services/imagecommon.h"
#include "kernel/params/listitemtext.h"
#include "scene/nodeid.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/dnd.h>
#include <wx/imaglist.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace KELO {

wxIMPLEMENT_DYNAMIC_CLASS(ListCtrl, wxListCtrl);

namespace {

constexpr int ICON_SIZE = 16;
const char* const MATERIAL_LIST_PREFIX = "MaterialEditor.materialList.";

// Points to the list's own vectors and lives on the stack of Sort, which is enough because
// SortItems is finished when it returns.
struct SortContext {
    const std::vector<std::uint32_t>* ids;
    const std::vector<wxString>* names;
    int mode;
};

// The toolkit passes the item data of two rows, which here are entry numbers and not row
// positions.
int wxCALLBACK CompareEntries(wxIntPtr first, wxIntPtr second, wxIntPtr data)
{
    const auto& context = *reinterpret_cast<const SortContext*>(data);
    const auto a = std::size_t(first);
    const auto b = std::size_t(second);
    if (a >= context.ids->size() || b >= context.ids->size()) return 0;
    if (context.mode == ListCtrl::SORT_BY_ID) {
        const std::uint32_t idA = (*context.ids)[a];
        const std::uint32_t idB = (*context.ids)[b];
        // Compared and not subtracted: the IDs are unsigned 32-bit, so 1 - 2 would wrap to
        // 4294967295 and lose its sign.
        return idA < idB ? -1 : (idA > idB ? 1 : 0);
    }
    if (context.mode == ListCtrl::SORT_BY_NAME) return (*context.names)[a].CmpNoCase((*context.names)[b]);
    return 0;
}

// Swallows the toolkit's selection notifications while the program changes the list: the generic list
// reports a selection made by the program like one made by the user.
class ProgramChange {
public:
    // The earlier value is kept so that guards can nest. When SelectFromValue calls DeselectAll,
    // the inner guard puts back true, and the outer one still covers the rest of the function.
    explicit ProgramChange(bool& flag) : flag(flag), previous(flag) { flag = true; }
    ~ProgramChange() { flag = previous; }

private:
    bool& flag;
    bool previous;
};

}  // namespace

// ---- ListCtrlPopup ---------------------------------------------------------------------------------

ListCtrlPopup::ListCtrlPopup(ListCtrl* owner, int sortMode) : wxPopupTransientWindow(owner, wxBORDER_NONE), list(owner), chosenMode(sortMode)
{
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
    panel->SetBackgroundColour(*wxLIGHT_GREY);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(panel, wxID_ANY, "Sort by", wxDefaultPosition, wxDefaultSize, 0, "staticText"), 0, wxALL, 5);
    // The position of a box is used as the sort mode, so the labels must stay in the order of the
    // ListCtrl::SORT_ values.
    for (const char* label : {"None", "ID", "Name"}) {
        auto* check = new wxCheckBox(panel, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "check");
        checks.push_back(check);
        sizer->Add(check, 0, wxALL, 5);
    }
    panel->SetSizer(sizer);
    sizer->Fit(panel);
    sizer->Fit(this);
    for (std::size_t i = 0; i < checks.size(); ++i) checks[i]->SetValue(int(i) == sortMode);
    // Check box events are command events and travel up to the popup, so one handler serves all
    // the boxes; onCheck finds the mode from the sender.
    Bind(wxEVT_CHECKBOX, &ListCtrlPopup::onCheck, this);
}

ListCtrlPopup::~ListCtrlPopup() = default;

void ListCtrlPopup::onCheck(wxCommandEvent& event)
{
    for (std::size_t i = 0; i < checks.size(); ++i)
        if (event.GetEventObject() == checks[i]) {
            Choose(int(i));
            return;
        }
}

void ListCtrlPopup::Choose(int mode)
{
    if (mode < 0 || std::size_t(mode) >= checks.size()) return;
    if (mode != chosenMode) {
        chosenMode = mode;
        if (mode != list->GetSortMode()) {
            list->SetSortMode(mode);
            // Choosing None keeps the rows in their present order.
            if (mode != ListCtrl::SORT_NONE) list->Sort();
        }
    }
    // Makes the boxes behave like radio buttons, and runs for an unchanged mode too. A click on
    // the checked "ID" box clears it; mode 1 equals chosenMode, the list is left alone, and this
    // loop checks box 1 again.
    for (std::size_t i = 0; i < checks.size(); ++i) checks[i]->SetValue(int(i) == mode);
}

// Destruction is put off because the toolkit is still working with the popup when it calls this.
void ListCtrlPopup::OnDismiss() { wxTheApp->ScheduleForDestruction(this); }

// ---- ListCtrl --------------------------------------------------------------------------------------

ListCtrl::ListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style,
                   const wxValidator& validator, const wxString& name)
{
    Create(parent, id, position, size, style, validator, name);
}

ListCtrl::~ListCtrl()
{
    // The toolkit's list only borrows the image list; it must not see it after it is gone. A list whose
    // window was never made has none, and its toolkit part could not take the call.
    if (imageList) SetImageList(nullptr, wxIMAGE_LIST_SMALL);
}

bool ListCtrl::Create(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style,
                      const wxValidator& validator, const wxString& name)
{
    if (!wxListCtrl::Create(parent, id, position, size, style, validator, name)) return false;
    Init();
    return true;
}

void ListCtrl::Init()
{
    // Detaches any earlier image list first, since the assignment below destroys it while the
    // toolkit would still point to it.
    SetImageList(nullptr, wxIMAGE_LIST_SMALL);
    imageList = std::make_unique<wxImageList>(ICON_SIZE, ICON_SIZE, true, 1);
    SetImageList(imageList.get(), wxIMAGE_LIST_SMALL);
    if (InReportView()) {
        InsertColumn(0, "ID", wxLIST_FORMAT_LEFT, wxLIST_AUTOSIZE);
        InsertColumn(1, "Name", wxLIST_FORMAT_LEFT, wxLIST_AUTOSIZE_USEHEADER);
    }
    sceneID = 0xFFFF;
    Bind(wxEVT_LIST_BEGIN_DRAG, &ListCtrl::onBeginDrag, this);
    // The list area passes its key presses to the control first, with their modifiers.
    Bind(wxEVT_KEY_DOWN, &ListCtrl::onKeyDown, this);
    Bind(wxEVT_RIGHT_DOWN, &ListCtrl::onRightDown, this);
    // The generic list takes the mouse in its list area (and its header), child windows that do not
    // pass it on.
    for (wxWindow* child : GetChildren()) child->Bind(wxEVT_RIGHT_DOWN, &ListCtrl::onRightDown, this);
}

// Runs before the event handlers of the control. Returning true marks the event as handled, so
// none of them learns of a selection or focus change made under a ProgramChange guard.
bool ListCtrl::TryBefore(wxEvent& event)
{
    const wxEventType type = event.GetEventType();
    if (settingFromProgram &&
        (type == wxEVT_LIST_ITEM_SELECTED || type == wxEVT_LIST_ITEM_DESELECTED || type == wxEVT_LIST_ITEM_FOCUSED))
        return true;
    return wxListCtrl::TryBefore(event);
}

int ListCtrl::EntryOf(std::uint32_t id) const
{
    const auto found = entryOfID.find(id);
    return found == entryOfID.end() ? -1 : found->second;
}

// Searches the rows for the one whose item data is the entry, because sorting and deleting change
// row positions. The cost grows with the number of rows; -1 means that there is none.
long ListCtrl::RowOf(int entry) { return entry < 0 ? -1 : FindItem(-1, wxUIntPtr(entry)); }

bool ListCtrl::LoadIcon(const wxString& path, wxBitmap& icon) const
{
    // Any failure returns false and just means that the item has no icon: no path, no scene
    // manager, an image that is not an ImageCommon, or an unusable picture.
    if (path.empty() || !context.scenes) return false;
    const CountedPtr<Image> image = context.scenes->LoadImage(path, true, -1, wxString(), false, 0);
    const auto* common = dynamic_cast<const ImageCommon*>(image.Get());
    const wxImage* picture = common ? common->GetImage() : nullptr;
    if (!picture || !picture->IsOk()) return false;
    // Pictures are held bottom row first, for GL; an icon is drawn top row first.
    wxImage scaled = picture->Mirror(false).Scale(ICON_SIZE, ICON_SIZE, wxIMAGE_QUALITY_HIGH);
    icon = wxBitmap(scaled);
    return icon.IsOk();
}

// A report view has separate columns for ID and name; other views have one label that joins them.
// Without hasID, the value of id is not shown.
void ListCtrl::SetRowText(long row, std::uint32_t id, bool hasID, const wxString& name)
{
    if (InReportView()) {
        SetItem(row, 0, hasID ? wxString::Format("%lu", static_cast<unsigned long>(id)) : wxString());
        SetItem(row, 1, name);
    } else {
        SetItemText(row, hasID ? FormatListSelection(id, name) : name);
    }
}

bool ListCtrl::AddItem(const wxString& itemText, bool sortNow)
{
    const ListItemText item = ParseListItemText(itemText);
    // A known ID is refused before anything changes. Items without an ID are not compared, so
    // several can be added, but UpdateItem and RemoveItem cannot address them.
    if (item.id && EntryOf(*item.id) >= 0) {
        LogHelper("Listctrl: Item with the same ID already exist.", LOG_WARNING);
        return false;
    }
    ProgramChange change(settingFromProgram);
    int icon = -1;
    wxBitmap bitmap;
    if (LoadIcon(item.imagePath, bitmap)) icon = imageList->Add(bitmap);
    // The new entry is the next free position of the vectors, not the row count. After three
    // additions and one removal the list has two rows, but the next entry is 3.
    const int entry = int(ids.size());
    const long row = InsertItem(GetItemCount(), wxString(), icon);
    if (row < 0) {
        // The icon was appended just before, so it is the last one and taking it back shifts no
        // other index.
        if (icon >= 0) imageList->Remove(icon);
        return false;
    }
    SetRowText(row, item.id.value_or(NODE_ID_NONE), item.id.has_value(), item.name);
    SetItemImage(row, icon);
    SetItemTextColour(row, item.enabled ? *wxBLACK : *wxLIGHT_GREY);
    // Must be set before Sort, as the comparison and RowOf both work on this number.
    SetItemData(row, entry);
    if (item.id) entryOfID[*item.id] = entry;
    // The three vectors grow together and only after the row exists, so that one entry number fits
    // all of them.
    icons.push_back(icon);
    ids.push_back(item.id.value_or(NODE_ID_NONE));
    names.push_back(item.name);
    if (sortNow) Sort();
    return true;
}

void ListCtrl::RemoveIcon(int entry)
{
    // An icon belongs to a single entry, so it can go with it. With icons {0, 1, 2}, removing that
    // of entry 0 leaves {-1, 0, 1}. Entries without an icon hold -1 and are passed over by the
    // comparison in the loop.
    const int removed = icons[std::size_t(entry)];
    if (removed < 0) return;
    imageList->Remove(removed);
    icons[std::size_t(entry)] = -1;
    // The image list closes the gap: every icon behind the removed one moves down by one, and so must
    // the entries and the rows that show them.
    for (std::size_t other = 0; other < icons.size(); ++other) {
        if (icons[other] <= removed) continue;
        --icons[other];
        const long row = RowOf(int(other));
        if (row >= 0) SetItemImage(row, icons[other]);
    }
}

void ListCtrl::RemoveItem(const wxString& itemText, bool resizeColumns)
{
    const ListItemText item = ParseListItemText(itemText);
    if (!item.id) {
        LogHelper("Listctrl: Item without id cannot be removed.", LOG_WARNING);
        return;
    }
    const int entry = EntryOf(*item.id);
    if (entry < 0) {
        LogHelper("Listctrl: Item cannot be removed. it does not exist.", LOG_WARNING);
        return;
    }
    const long row = RowOf(entry);
    if (row < 0) {
        LogHelper("ListCtrl: Unkown error. Item not found", LOG_ERROR);
        return;
    }
    ProgramChange change(settingFromProgram);
    // The row goes before its icon, so no row still shows the image when RemoveIcon renumbers the
    // rest.
    DeleteItem(row);
    RemoveIcon(entry);
    // The entry is blanked and its place is kept. Erasing it from the vectors would shift the
    // later entries, and the numbers stored in the rows and in entryOfID would point to the wrong
    // items.
    ids[std::size_t(entry)] = NODE_ID_NONE;
    names[std::size_t(entry)].clear();
    entryOfID.erase(*item.id);
    if (resizeColumns) ResizeColumns();
}

bool ListCtrl::UpdateItem(const wxString& itemText, bool sortNow)
{
    const ListItemText item = ParseListItemText(itemText);
    if (!item.id) {
        LogHelper("Listctrl: Item without id cannot be updated.", LOG_WARNING);
        return false;
    }
    const int entry = EntryOf(*item.id);
    if (entry < 0) {
        LogHelper("Listctrl: Item cannot be updated. it does not exist.", LOG_WARNING);
        return false;
    }
    const long row = RowOf(entry);
    if (row < 0) {
        LogHelper("ListCtrl: Unkown error. Item not found", LOG_ERROR);
        return false;
    }
    ProgramChange change(settingFromProgram);
    wxBitmap bitmap;
    // The reference stays valid through the calls below: RemoveIcon changes values in icons but
    // not its size.
    int& icon = icons[std::size_t(entry)];
    if (LoadIcon(item.imagePath, bitmap)) {
        if (icon < 0) {
            icon = imageList->Add(bitmap);
            SetItemImage(row, icon);
        } else {
            // Replacing keeps the index, so the row needs no new image number, just a repaint.
            imageList->Replace(icon, bitmap);
            RefreshItem(row);
        }
    } else if (icon >= 0) {
        // An update without a loadable picture takes the old icon away. The row is cleared here
        // because RemoveIcon renumbers the icons behind the removed one and skips this entry.
        SetItemImage(row, -1);
        RemoveIcon(entry);
    }
    SetRowText(row, *item.id, true, item.name);
    names[std::size_t(entry)] = item.name;
    SetItemTextColour(row, item.enabled ? *wxBLACK : *wxLIGHT_GREY);
    if (sortNow) Sort();
    return true;
}

void ListCtrl::Clear()
{
    ProgramChange change(settingFromProgram);
    DeleteAllItems();
    // Rows, images and vectors are emptied together, so entry and icon numbers both start again at
    // 0. There is no image list if the window was never made.
    if (imageList) imageList->RemoveAll();
    icons.clear();
    ids.clear();
    names.clear();
    entryOfID.clear();
}

void ListCtrl::DeselectAll()
{
    ProgramChange change(settingFromProgram);
    // The search for the next selected row starts behind the one just cleared, so clearing does
    // not disturb the walk.
    for (long row = FirstSelected(); row >= 0; row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) SetItemState(row, 0, wxLIST_STATE_SELECTED);
}

bool ListCtrl::SelectFromValue(const wxString& value)
{
    ProgramChange change(settingFromProgram);
    // The first two characters of a value are not part of the item text. A value with nothing
    // behind them means no selection, and so do an item without an ID and an unknown one: these
    // clear the selection and return false.
    if (value.length() <= 2) {
        DeselectAll();
        return false;
    }
    const ListItemText item = ParseListItemText(value.substr(2));
    if (!item.id) {
        LogHelper("Listctrl: Item without id cannot be selected.", LOG_WARNING);
        DeselectAll();
        return false;
    }
    const int entry = EntryOf(*item.id);
    if (entry < 0) {
        DeselectAll();
        return false;
    }
    const long row = RowOf(entry);
    if (row < 0) {
        LogHelper("ListCtrl: Unkown error. Item not found", LOG_ERROR);
        DeselectAll();
        return false;
    }
    EnsureVisible(row);
    SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    return true;
}

wxString ListCtrl::GetSelectionText() const
{
    const long row = FirstSelected();
    if (row < 0) return wxString();
    // The text is built from the stored entry and not from the row's labels, so it has the same
    // form in every view.
    const auto entry = std::size_t(GetItemData(row));
    if (entry >= ids.size()) return wxString();
    return FormatListSelection(ids[entry], names[entry]);
}

void ListCtrl::Sort()
{
    // In this mode the column widths are left alone too, since ResizeColumns comes after the
    // sorting.
    if (sortMode == SORT_NONE) return;
    SortContext sortContext{&ids, &names, sortMode};
    SortItems(&CompareEntries, reinterpret_cast<wxIntPtr>(&sortContext));
    ResizeColumns();
}

void ListCtrl::ResizeColumns()
{
    if (!InReportView()) return;
    SetColumnWidth(0, wxLIST_AUTOSIZE_USEHEADER);
    SetColumnWidth(1, wxLIST_AUTOSIZE_USEHEADER);
}

long ListCtrl::FirstSelected() const { return GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); }

// The window name alone decides whether the IDs of the rows are taken as material IDs, and so
// whether they can be copied or dragged.
bool ListCtrl::IsMaterialList() const { return GetName().StartsWith(MATERIAL_LIST_PREFIX); }

std::unique_ptr<MaterialDataObject> ListCtrl::SelectedMaterial() const
{
    if (!IsMaterialList() || !context.scenes) return nullptr;
    const long row = FirstSelected();
    if (row < 0) return nullptr;
    const auto entry = std::size_t(GetItemData(row));
    if (entry >= ids.size() || ids[entry] == NODE_ID_NONE) return nullptr;
    const CountedPtr<Scene> scene = context.scenes->GetScene(sceneID);
    // The scene is asked again at the moment of use, since a row can outlast the material it was
    // made for.
    if (!scene || !scene->GetMaterial(ids[entry])) return nullptr;
    return std::make_unique<MaterialDataObject>(ids[entry], sceneID);
}

bool ListCtrl::CopySelectedMaterial()
{
    // The data is made before the clipboard is opened, so without a usable selection the clipboard
    // keeps its contents. The locker closes it again on leaving the function.
    std::unique_ptr<MaterialDataObject> data = SelectedMaterial();
    if (!data) return false;
    wxClipboardLocker locker;
    if (!locker) return false;
    // The clipboard takes the object over.
    return wxTheClipboard->SetData(data.release());
}

wxDragResult ListCtrl::RunDrag(MaterialDataObject& data)
{
    wxDropSource source(data, this);
    // Returns when the drag has ended, so it is enough that the caller holds the data until then.
    // wxDrag_AllowMove permits a move as well as a copy.
    return source.DoDragDrop(wxDrag_AllowMove);
}

void ListCtrl::onBeginDrag(wxListEvent& event)
{
    std::unique_ptr<MaterialDataObject> data = SelectedMaterial();
    if (!data) {
        // Without a material the event is passed on, so another handler can still deal with it.
        event.Skip();
        return;
    }
    RunDrag(*data);
}

void ListCtrl::onKeyDown(wxKeyEvent& event)
{
    const int code = event.GetKeyCode();
    // The modifiers must match exactly: Ctrl+C copies (Cmd+C on macOS), Ctrl+Shift+C does not. The
    // event is skipped in either case, so the list's own keys keep working.
    if ((code == 'C' || code == 'c') && event.GetModifiers() == wxMOD_CMD) CopySelectedMaterial();
    event.Skip();
}

void ListCtrl::OpenSortPopup(const wxPoint& at)
{
    // A new popup is made for each click because a dismissed one schedules its own destruction.
    // The point is in client coordinates of the control, with an empty size so that the popup
    // opens right at it.
    auto* newPopup = new ListCtrlPopup(this, sortMode);
    popup = newPopup;
    newPopup->Position(ClientToScreen(at), wxSize(0, 0));
    newPopup->Popup(this);
}

void ListCtrl::onRightDown(wxMouseEvent& event)
{
    wxWindow* area = wxDynamicCast(event.GetEventObject(), wxWindow);
    // A click in a child window is reported relative to that child and is converted by way of the
    // screen. For a list area placed at (0, 20), a click at (5, 10) becomes (5, 30) in the
    // control.
    const wxPoint at = area && area != this ? ScreenToClient(area->ClientToScreen(event.GetPosition())) : event.GetPosition();
    OpenSortPopup(at);
}

}  // namespace KELO

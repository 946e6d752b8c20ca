#pragma once
// The control of list parameters. A module fills it through item texts (see listitemtext.h): each row
// carries an item ID (such as a material ID), a name, an optional 16 x 16 icon and an enabled flag
// shown as its text colour. The user's selection goes back as the parameter's value. A right click
// offers sorting by ID or name; in the material editor's lists (window name "MaterialEditor.
// materialList.*") a row can be dragged as a material and copied to the clipboard with Ctrl+C.
//
// Every row carries its entry number as its item data. Entries are appended and never reused: a
// removed item's entry stays blank until the list is cleared.

#include "gui/controls/controlcontext.h"

#include <wx/dnd.h>
#include <wx/listctrl.h>
#include <wx/popupwin.h>
#include <wx/weakref.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class wxCheckBox;
class wxImageList;

namespace KELO {

class ListCtrl;
class MaterialDataObject;

// The sort choice: "None", "ID", "Name".
class ListCtrlPopup : public wxPopupTransientWindow {
public:
    ListCtrlPopup(ListCtrl* list, int sortMode);
    ~ListCtrlPopup() override;

    const std::vector<wxCheckBox*>& GetCheckBoxes() const { return checks; }
    int GetChosenMode() const { return chosenMode; }
    // What a click on the box of that mode does.
    void Choose(int mode);
    // Closes the popup as a click outside it does.
    void Close() { DismissAndNotify(); }

protected:
    void OnDismiss() override;

private:
    void onCheck(wxCommandEvent& event);

    ListCtrl* list;
    std::vector<wxCheckBox*> checks;
    int chosenMode;
};

class ListCtrl : public wxListCtrl {
public:
    enum SortMode : int {
        SORT_NONE = 0,
        SORT_BY_ID = 1,
        SORT_BY_NAME = 2,
    };

    // For creation by class name: Create follows.
    ListCtrl() = default;
    ListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& position = wxDefaultPosition,
             const wxSize& size = wxDefaultSize, long style = wxLC_ICON, const wxValidator& validator = wxDefaultValidator,
             const wxString& name = "listCtrl");
    ~ListCtrl() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& position = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxLC_ICON, const wxValidator& validator = wxDefaultValidator,
                const wxString& name = "listCtrl");

    // Where icons and materials are found; the scene manager may be null.
    void SetContext(const ControlContext& newContext) { context = newContext; }

    // False (logged) for an ID that is listed already.
    bool AddItem(const wxString& itemText, bool sortNow);
    // Refused (logged, nothing changes) for an item without ID, an ID without entry or a lost row.
    void RemoveItem(const wxString& itemText, bool resizeColumns);
    bool UpdateItem(const wxString& itemText, bool sortNow);
    void Clear();
    // "0,<id> <name>" selects the row of the ID (the name is not compared); 2 characters or fewer, an
    // item without ID or an unknown ID clear the selection.
    bool SelectFromValue(const wxString& value);
    void DeselectAll();
    // "<id> <name>" of the first selected row; empty when none is selected.
    wxString GetSelectionText() const;
    void Sort();
    void ResizeColumns();
    void SetSortMode(int mode) { sortMode = mode; }
    int GetSortMode() const { return sortMode; }
    void SetSceneID(std::uint16_t id) { sceneID = id; }
    std::uint16_t GetSceneID() const { return sceneID; }

    // The entry of an item ID, -1 when none.
    int EntryOf(std::uint32_t id) const;
    // The row showing an entry, -1 when none.
    long RowOf(int entry);
    // The icon index an entry holds in the image list, -1 without icon.
    int IconOf(int entry) const { return entry >= 0 && std::size_t(entry) < icons.size() ? icons[std::size_t(entry)] : -1; }
    wxImageList* GetIcons() const { return imageList.get(); }

    // The material of the first selected row of a material list, for a drag or the clipboard; null
    // when there is none (not a material list, nothing selected, a row without ID, or no such material
    // in the list's scene).
    std::unique_ptr<MaterialDataObject> SelectedMaterial() const;
    // Ctrl+C: puts the selected material on the clipboard; false when there was nothing to put.
    bool CopySelectedMaterial();

    ListCtrlPopup* GetPopup() const { return popup.get(); }
    // Opens the sort popup at a point of the list, as a right click does.
    void OpenSortPopup(const wxPoint& at);

protected:
    // Runs the toolkit's drag of the material from this control, moving allowed. Tests replace it.
    virtual wxDragResult RunDrag(MaterialDataObject& data);
    // Swallows the selection notifications of changes the program makes.
    bool TryBefore(wxEvent& event) override;

private:
    void Init();
    // The icon of an image file, 16 x 16; none when it does not load.
    bool LoadIcon(const wxString& path, wxBitmap& icon) const;
    // Removes an icon from the image list and renumbers the entries (and their rows) behind it.
    void RemoveIcon(int entry);
    bool IsMaterialList() const;
    long FirstSelected() const;
    void SetRowText(long row, std::uint32_t id, bool hasID, const wxString& name);

    void onBeginDrag(wxListEvent& event);
    void onKeyDown(wxKeyEvent& event);
    void onRightDown(wxMouseEvent& event);

    ControlContext context;
    std::unique_ptr<wxImageList> imageList;
    std::vector<int> icons;
    std::vector<std::uint32_t> ids;
    std::vector<wxString> names;
    // Item ID to entry. A map rather than a table indexed by ID: IDs come from module texts and may be
    // as large as 32 bits go.
    std::unordered_map<std::uint32_t, int> entryOfID;
    int sortMode = SORT_NONE;
    std::uint16_t sceneID = 0xFFFF;
    bool settingFromProgram = false;
    wxWeakRef<ListCtrlPopup> popup;

    wxDECLARE_DYNAMIC_CLASS(ListCtrl);
};

}  // namespace KELO

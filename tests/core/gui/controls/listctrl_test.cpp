/*
 * Tests the list control through its text protocol: items go in as "ID name,icon path,enabled",
 * are found again by ID, and are selected with values such as "0,12". The list keeps entries apart
 * from the visible rows, so the tests compare both after removals, sorts and icon changes. For
 * material lists, the selected row must lead to a material of the list's scene before it reaches
 * the clipboard or a drag. Recorders on the parent frame show which selections send events, and
 * drags are captured by a subclass.
 */
#include "gui/controls/listctrl.h"

#include "core/gui/controls/controltesting.h"
#include "gui/controls/clipboarddata.h"
#include "gui/services/imagecommon.h"
#include "image/imagefactory.h"
#include "scene/materials/material.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/image.h>
#include <wx/imaglist.h>

#include <optional>
#include <string>
#include <vector>

namespace KELO {
namespace {

// A list whose drags are recorded instead of run: the toolkit's drag loop waits for the mouse.
class RecordingListCtrl : public ListCtrl {
public:
    using ListCtrl::ListCtrl;
    // One pair of material ID and scene ID for each drag started.
    std::vector<std::pair<std::uint32_t, std::uint16_t>> drags;

protected:
    // Reports a finished copy at once, so the code that started the drag carries on as after a
    // successful drop.
    wxDragResult RunDrag(MaterialDataObject& data) override
    {
        drags.emplace_back(data.GetMaterialID(), data.GetSceneID());
        return wxDragCopy;
    }
};

class ListCtrlTest : public Testing::ControlFixture {
protected:
    // The frame owns the list. The window name matters beyond labelling: a list named as a
    // material list starts drags, and one with another name does not.
    RecordingListCtrl* Make(long style = wxLC_LIST, const wxString& name = "Editor.list.0")
    {
        auto* list = new RecordingListCtrl(frame, wxID_ANY, wxDefaultPosition, wxSize(300, 200), style, wxDefaultValidator, name);
        list->SetContext(context);
        return list;
    }
    // The rows' texts, top to bottom (the name column in report style).
    static std::vector<std::string> Rows(const ListCtrl& list)
    {
        std::vector<std::string> rows;
        // Report style keeps the ID in column 0 and the name in column 1. In list style the single
        // text holds both, as in "12 Steel".
        const int column = list.InReportView() ? 1 : 0;
        for (long row = 0; row < list.GetItemCount(); ++row) rows.push_back(list.GetItemText(row, column).utf8_string());
        return rows;
    }
    static void Key(ListCtrl& list, int code, int modifiers)
    {
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.m_keyCode = code;
        event.m_controlDown = (modifiers & wxMOD_CONTROL) != 0;
        event.m_shiftDown = (modifiers & wxMOD_SHIFT) != 0;
        event.SetEventObject(&list);
        list.ProcessWindowEvent(event);
    }
    // Gives -1 for a row without an image and -2 when the row cannot be read, so a missing row is
    // not mistaken for one without an icon.
    static int RowImage(const ListCtrl& list, long row)
    {
        wxListItem item;
        item.SetId(row);
        item.SetMask(wxLIST_MASK_IMAGE);
        return list.GetItem(item) ? item.GetImage() : -2;
    }
    // The material on the system clipboard, if any.
    static std::optional<std::pair<std::uint32_t, std::uint16_t>> ClipboardMaterial()
    {
        wxClipboardLocker locker;
        MaterialDataObject got;
        // A clipboard that cannot be opened counts as holding no material. The locker closes the
        // clipboard again when it goes out of scope.
        if (!locker || !wxTheClipboard->IsSupported(got.GetFormat()) || !wxTheClipboard->GetData(got)) return std::nullopt;
        return std::make_pair(got.GetMaterialID(), got.GetSceneID());
    }
    static void ClearClipboard()
    {
        wxClipboardLocker locker;
        // The locker offers only the not operator, hence the double negation.
        if (!!locker) wxTheClipboard->Clear();
    }
};

TEST_F(ListCtrlTest, ItemsAreAddedByTheirIDsOnce)
{
    Testing::LogCapture log;
    ListCtrl* list = Make();
    // ID 12, name "Steel", no icon path, enabled.
    EXPECT_TRUE(list->AddItem("12 Steel,,1", false));
    // The ID alone decides what a duplicate is; the different name does not help, and no row is
    // added.
    EXPECT_FALSE(list->AddItem("12 Iron", false));
    EXPECT_TRUE(log.Has("Listctrl: Item with the same ID already exist.", 2));
    EXPECT_TRUE(list->AddItem("7", false));          // an ID and no name
    EXPECT_TRUE(list->AddItem("12abc", false));      // all name
    EXPECT_TRUE(list->AddItem("Steel,,0", false));   // no ID, disabled
    // A row's text is the ID, a space and the name, so the item with no name ends in a space.
    // Items without an ID show the name alone.
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"12 Steel", "7 ", "12abc", "Steel"}));
    EXPECT_EQ(list->GetItemTextColour(3), *wxLIGHT_GREY);
    EXPECT_EQ(list->GetItemTextColour(0), *wxBLACK);
    EXPECT_EQ(RowImage(*list, 3), -1);   // the empty path field loads no image named "0"

    // IDs beyond what a row can carry are names: the control grows nothing for them.
    EXPECT_TRUE(list->AddItem("4294967295 Huge", false));
    EXPECT_TRUE(list->AddItem("99999999999 Huger", false));
    // 4294967295 is the value that stands for no ID, so the item above became a name and cannot be
    // found by that number.
    EXPECT_EQ(list->EntryOf(0xFFFFFFFFu), -1);
    EXPECT_TRUE(list->AddItem("4294967294 Largest", false));
    // The four items above took the entries 0 to 3 and the two oversized numbers 4 and 5. The
    // refused duplicate used up none.
    EXPECT_EQ(list->EntryOf(0xFFFFFFFEu), 6);
}

TEST_F(ListCtrlTest, ItemsWithoutIDCannotBeRemovedUpdatedOrSelected)
{
    Testing::LogCapture log;
    ListCtrl* list = Make();
    ASSERT_TRUE(list->AddItem("Steel", false));
    list->RemoveItem("Steel", false);
    EXPECT_TRUE(log.Has("Listctrl: Item without id cannot be removed.", 2));
    EXPECT_FALSE(list->UpdateItem("Steel,,0", false));
    EXPECT_TRUE(log.Has("Listctrl: Item without id cannot be updated.", 2));
    EXPECT_FALSE(list->SelectFromValue("0,Steel"));
    EXPECT_TRUE(log.Has("Listctrl: Item without id cannot be selected.", 2));
    list->RemoveItem("5 Gone", false);
    EXPECT_TRUE(log.Has("Listctrl: Item cannot be removed. it does not exist.", 2));
    EXPECT_FALSE(list->UpdateItem("5 Gone", false));
    EXPECT_TRUE(log.Has("Listctrl: Item cannot be updated. it does not exist.", 2));
    EXPECT_EQ(Rows(*list), std::vector<std::string>{"Steel"});
    // The refused update asked for a disabled item, so the black text shows that it changed
    // nothing.
    EXPECT_EQ(list->GetItemTextColour(0), *wxBLACK);
}

TEST_F(ListCtrlTest, RemovedIDsComeBackAsNewEntriesAndUpdatesRename)
{
    ListCtrl* list = Make(wxLC_REPORT);
    ASSERT_TRUE(list->AddItem("3 Copper", false));
    ASSERT_TRUE(list->AddItem("4 Tin", false));
    // The ID is enough to remove an item; the name may be left out.
    list->RemoveItem("3", true);
    EXPECT_EQ(Rows(*list), std::vector<std::string>{"Tin"});
    EXPECT_EQ(list->EntryOf(3), -1);
    ASSERT_TRUE(list->AddItem("3 Bronze", false));
    // Copper had entry 0 and Tin has 1. The removed entry is not used again, so Bronze gets 2
    // although it stands in row 1. Entry numbers and row numbers must not be mixed up.
    EXPECT_EQ(list->EntryOf(3), 2);
    EXPECT_TRUE(list->UpdateItem("4 Pewter,,0", false));
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"Pewter", "Bronze"}));
    EXPECT_EQ(list->GetItemText(0, 0), "4");
    EXPECT_EQ(list->GetItemTextColour(0), *wxLIGHT_GREY);
}

TEST_F(ListCtrlTest, SortsByIDOrByNameIgnoringCase)
{
    ListCtrl* list = Make();
    for (const char* item : {"20 beta", "3 Alpha", "100 gamma"}) ASSERT_TRUE(list->AddItem(item, true));
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"20 beta", "3 Alpha", "100 gamma"}));   // no sort chosen
    list->SetSortMode(ListCtrl::SORT_BY_NAME);
    list->Sort();
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"3 Alpha", "20 beta", "100 gamma"}));
    list->SetSortMode(ListCtrl::SORT_BY_ID);
    // Choosing a mode does not reorder the rows by itself; adding with true does. IDs are compared
    // as numbers: as text, 100 would come before 20.
    ASSERT_TRUE(list->AddItem("7 delta", true));
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"3 Alpha", "7 delta", "20 beta", "100 gamma"}));
    // The rows keep their items through the sorts.
    ASSERT_TRUE(list->SelectFromValue("0,20"));
    // Item 20 has moved from the first row to the third, and selecting it by its ID must still
    // find it.
    EXPECT_EQ(list->GetSelectionText(), "20 beta");
}

TEST_F(ListCtrlTest, SelectionFromTheProgramSendsNothing)
{
    ListCtrl* list = Make();
    ASSERT_TRUE(list->AddItem("12 Steel", false));
    ASSERT_TRUE(list->AddItem("Loose", false));
    // The recorders sit on the parent frame, which list events propagate to, so they would see a
    // selection the list failed to keep quiet.
    Testing::EventRecorder selected(*frame, wxEVT_LIST_ITEM_SELECTED);
    Testing::EventRecorder deselected(*frame, wxEVT_LIST_ITEM_DESELECTED);

    EXPECT_TRUE(list->SelectFromValue("0,12 Anything"));   // the name is not compared
    EXPECT_EQ(list->GetSelectionText(), "12 Steel");
    // An empty item clears the selection and returns false, as an unknown ID does below. A caller
    // cannot tell the two apart by the result.
    EXPECT_FALSE(list->SelectFromValue("0,"));
    EXPECT_EQ(list->GetSelectionText(), "");
    EXPECT_TRUE(list->SelectFromValue("1,12"));
    EXPECT_FALSE(list->SelectFromValue("0,77 Unknown"));
    EXPECT_EQ(list->GetSelectionText(), "");
    EXPECT_TRUE(selected.texts.empty());
    EXPECT_TRUE(deselected.texts.empty());

    // A row without ID reads as the none ID.
    list->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    EXPECT_EQ(list->GetSelectionText(), "4294967295 Loose");
}

TEST_F(ListCtrlTest, RemovingAnIconRenumbersTheIconsBehindIt)
{
    // The fallback is a static setting, so the creator it replaces is kept and put back at the end
    // of the test.
    const ImageFactory::Creator previous = ImageFactory::SetFallback([]() -> CountedPtr<Image> { return MakeCounted<ImageCommon>(); });
    Testing::TempDir dir;
    std::vector<std::string> paths;
    for (const char* name : {"red.bmp", "green.bmp", "blue.bmp"}) {
        wxImage picture(4, 4);
        // The first letter of the file name picks the one channel that is set to 255, which makes
        // each icon recognisable by its colour.
        picture.SetRGB(wxRect(0, 0, 4, 4), name[0] == 'r' ? 255 : 0, name[0] == 'g' ? 255 : 0, name[0] == 'b' ? 255 : 0);
        paths.push_back(dir.File(name));
        ASSERT_TRUE(picture.SaveFile(paths.back(), wxBITMAP_TYPE_BMP));
    }
    ListCtrl* list = Make();
    ASSERT_TRUE(list->AddItem("1 Red," + paths[0], false));
    ASSERT_TRUE(list->AddItem("2 Green," + paths[1], false));
    ASSERT_TRUE(list->AddItem("3 Blue," + paths[2], false));
    ASSERT_TRUE(list->AddItem("4 Plain,/no/such/file.bmp", false));
    // The path that cannot be loaded adds a row but no image, so four items have three icons.
    EXPECT_EQ(list->GetIcons()->GetImageCount(), 3);
    EXPECT_EQ(RowImage(*list, 3), -1);

    list->RemoveItem("1", false);
    EXPECT_EQ(list->GetIcons()->GetImageCount(), 2);
    // Red was image 0. With it gone, green moves from 1 to 0 and blue from 2 to 1.
    EXPECT_EQ(list->IconOf(list->EntryOf(2)), 0);
    EXPECT_EQ(list->IconOf(list->EntryOf(3)), 1);
    // The index is kept twice, in the list's entry and in the control's row. Both must follow, or
    // the row would show a neighbour's icon.
    EXPECT_EQ(RowImage(*list, list->RowOf(list->EntryOf(3))), 1);
    // The blue row still shows blue.
    const wxImage shown = list->GetIcons()->GetBitmap(list->IconOf(list->EntryOf(3))).ConvertToImage();
    // The saved pictures are only 4 by 4, so reading pixel (8, 8) relies on the list's icons being
    // larger than that.
    EXPECT_EQ(shown.GetBlue(8, 8), 255);
    EXPECT_EQ(shown.GetRed(8, 8), 0);

    // An update to a path that does not load drops the icon, and again the rest follow.
    ASSERT_TRUE(list->UpdateItem("2 Green,/missing.bmp", false));
    EXPECT_EQ(list->GetIcons()->GetImageCount(), 1);
    // Green's image was number 0, so blue moves down once more, from 1 to 0.
    EXPECT_EQ(list->IconOf(list->EntryOf(3)), 0);
    EXPECT_EQ(RowImage(*list, list->RowOf(list->EntryOf(3))), 0);
    ImageFactory::SetFallback(previous);
}

// A list named as a material list and tied to a scene that holds two materials. The rows are left
// to each test.
class MaterialListTest : public ListCtrlTest {
protected:
    void SetUp() override
    {
        ListCtrlTest::SetUp();
        scene = NewScene("Materials");
        steel = scene->AddMaterial(CountedPtr<Material>(new Material("Steel")));
        rough = scene->AddMaterial(CountedPtr<Material>(new Material("Rough copy paper")));
        list = Make(wxLC_LIST, "MaterialEditor.materialList.0");
        list->SetSceneID(scene->GetSceneID());
        // The system clipboard outlives a test, so a material copied by an earlier one would
        // otherwise be found here.
        ClearClipboard();
    }

    CountedPtr<Scene> scene;
    std::uint32_t steel = NODE_ID_NONE;
    std::uint32_t rough = NODE_ID_NONE;
    RecordingListCtrl* list = nullptr;
};

TEST_F(MaterialListTest, CtrlCCopiesTheRowsStoredMaterial)
{
    // The row's text names no material by its first word: the stored ID is what counts.
    ASSERT_TRUE(list->AddItem(wxString::Format("%u Rough copy paper", rough), false));
    ASSERT_TRUE(list->SelectFromValue(wxString::Format("0,%u", rough)));
    Key(*list, 'C', wxMOD_NONE);   // without the modifier: a plain key press
    EXPECT_FALSE(ClipboardMaterial());
    Key(*list, 'C', wxMOD_CONTROL);
    const auto got = ClipboardMaterial();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, rough);
    EXPECT_EQ(got->second, scene->GetSceneID());
}

TEST_F(MaterialListTest, NothingIsCopiedOrDraggedForAMaterialTheSceneLacks)
{
    // The row carries an ID, but the scene has no material 77. The copy and the drag must both
    // look it up and give up.
    ASSERT_TRUE(list->AddItem("77 Gold", false));
    ASSERT_TRUE(list->SelectFromValue("0,77"));
    Key(*list, 'C', wxMOD_CONTROL);
    EXPECT_FALSE(ClipboardMaterial());
    // The event is made by hand, since starting a drag for real would need the mouse.
    wxListEvent drag(wxEVT_LIST_BEGIN_DRAG, list->GetId());
    drag.SetEventObject(list);
    list->ProcessWindowEvent(drag);
    EXPECT_TRUE(list->drags.empty());
}

TEST_F(MaterialListTest, ADragCarriesTheSelectedMaterialOfMaterialListsOnly)
{
    ASSERT_TRUE(list->AddItem(wxString::Format("%u Steel", steel), false));
    ASSERT_TRUE(list->SelectFromValue(wxString::Format("0,%u", steel)));
    wxListEvent drag(wxEVT_LIST_BEGIN_DRAG, list->GetId());
    drag.SetEventObject(list);
    list->ProcessWindowEvent(drag);
    ASSERT_EQ(list->drags.size(), 1u);
    EXPECT_EQ(list->drags[0], std::make_pair(steel, scene->GetSceneID()));

    // The scene, the row and the selection are the same as above; only the window name differs, so
    // it alone keeps the drag from starting.
    RecordingListCtrl* other = Make(wxLC_LIST, "Other.list.0");
    other->SetSceneID(scene->GetSceneID());
    ASSERT_TRUE(other->AddItem(wxString::Format("%u Steel", steel), false));
    ASSERT_TRUE(other->SelectFromValue(wxString::Format("0,%u", steel)));
    other->ProcessWindowEvent(drag);
    EXPECT_TRUE(other->drags.empty());
}

TEST_F(ListCtrlTest, ThePopupSortsAtOnceAndIsDestroyedWhenDismissed)
{
    ListCtrl* list = Make();
    for (const char* item : {"2 b", "1 c", "3 a"}) ASSERT_TRUE(list->AddItem(item, false));
    list->OpenSortPopup(wxPoint(5, 5));
    ListCtrlPopup* popup = list->GetPopup();
    ASSERT_NE(popup, nullptr);
    // The first box stands for no sorting, which is the mode of a new list.
    EXPECT_TRUE(popup->GetCheckBoxes()[0]->GetValue());
    // Sorts without a call to Sort(), and moves the check mark: one box is cleared as another is
    // set.
    popup->Choose(ListCtrl::SORT_BY_NAME);
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"3 a", "2 b", "1 c"}));
    EXPECT_FALSE(popup->GetCheckBoxes()[0]->GetValue());
    EXPECT_TRUE(popup->GetCheckBoxes()[2]->GetValue());
    popup->Choose(ListCtrl::SORT_NONE);   // None keeps the present order
    EXPECT_EQ(list->GetSortMode(), ListCtrl::SORT_NONE);
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"3 a", "2 b", "1 c"}));
    popup->Close();
    // The popup is gone only after pending events have run. The list must then have dropped its
    // pointer, or GetPopup() would hand out a destroyed window.
    Pump();
    EXPECT_EQ(list->GetPopup(), nullptr);
}

}  // namespace
}  // namespace KELO

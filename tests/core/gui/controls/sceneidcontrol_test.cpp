/*
 * Checks a combo box for scene IDs: how it labels a value, fills its list and posts the user's
 * choice and mode changes. Values set by the program select or add an item without posting. A left
 * click rebuilds the list from the open scenes, with the none item first, and a right click opens
 * a popup with two mode boxes. IDs are 16 bits wide, and 65535 stands for no scene.
 */
#include "gui/controls/sceneidcontrol.h"

#include "core/gui/controls/controltesting.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>

namespace KELO {
namespace {

class SceneIDControlTest : public Testing::ControlFixture {
protected:
    SceneIDControl* Make()
    {
        auto* control = new SceneIDControl;
        control->Create(frame, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_READONLY,
                        wxDefaultValidator, "RayTracer.sceneID.0");
        control->BindEvents(context);
        return control;
    }
    static std::vector<std::string> Items(const wxComboBox& box)
    {
        std::vector<std::string> items;
        for (unsigned i = 0; i < box.GetCount(); ++i) items.push_back(box.GetString(i).utf8_string());
        return items;
    }
    static void Click(wxWindow& control)
    {
        wxMouseEvent event(wxEVT_LEFT_DOWN);
        event.SetEventObject(&control);
        control.ProcessWindowEvent(event);
    }
    static std::size_t NoneItems(const wxComboBox& box)
    {
        std::size_t count = 0;
        for (const std::string& item : Items(box)) count += item == "65535 (NoneScene)";
        return count;
    }
};

TEST_F(SceneIDControlTest, ValuesFromTheProgramShowTheSceneAndNeverASecondNoneItem)
{
    // The IDs have gaps, so that an item's index cannot pass for its ID: scene 3 sits at index 2.
    NewScene("Lobby", 0);
    NewScene("Hall", 3);
    NewScene("Yard", 7);
    SceneIDControl* control = Make();
    // The list is still empty, as no click has filled it; the value brings just its own item.
    control->SetValue("3");
    EXPECT_EQ(Items(*control), std::vector<std::string>{"3 (Hall)"});
    EXPECT_EQ(control->GetValue(), "3 (Hall)");
    Click(*control);
    EXPECT_EQ(Items(*control), (std::vector<std::string>{"65535 (NoneScene)", "0 (Lobby)", "3 (Hall)", "7 (Yard)"}));
    EXPECT_EQ(control->GetSelection(), 2);

    struct Case {
        const char* text;
        const char* shown;
    };
    // The cases run on one control, and each expects another item than the one before, so a value
    // without effect is noticed. An empty text reads as 0, which is Lobby here. 65539 is 65536 + 3
    // and would be scene 3 if cut to 16 bits.
    const Case cases[] = {
        {"65535", "65535 (NoneScene)"},
        {"7", "7 (Yard)"},
        {"-1", "65535 (NoneScene)"},
        {"", "0 (Lobby)"},
        {"65539", "65535 (NoneScene)"},   // beyond 16 bits: no scene, not scene 3
        {"3 (old name)", "3 (Hall)"},
    };
    for (const Case& c : cases) {
        control->SetValue(c.text);
        EXPECT_EQ(control->GetStringSelection(), c.shown) << '"' << c.text << '"';
        EXPECT_EQ(NoneItems(*control), 1u) << '"' << c.text << '"';
    }
    // A scene closed since the list was filled shows as the none item, which is there already.
    scenes->RemoveScene(7);
    // The list still holds "7 (Yard)", so the control has to look the scene up again instead of
    // trusting the item.
    control->SetValue("7");
    EXPECT_EQ(control->GetStringSelection(), "65535 (NoneScene)");
    EXPECT_EQ(NoneItems(*control), 1u);
    // Beyond 32 bits: refused.
    control->SetValue("3");
    // Unlike 65539, which selects the none item, 2^32 + 3 leaves the selection as it was.
    control->SetValue("4294967299");
    EXPECT_EQ(control->GetStringSelection(), "3 (Hall)");
    EXPECT_TRUE(Posted().empty());
    // The next click lists only the scenes still open.
    Click(*control);
    EXPECT_EQ(Items(*control), (std::vector<std::string>{"65535 (NoneScene)", "0 (Lobby)", "3 (Hall)"}));
    EXPECT_TRUE(Posted().empty());
}

TEST_F(SceneIDControlTest, AnEmptyListGetsTheNoneItemForAnIDWithoutScene)
{
    SceneIDControl* control = Make();
    // No scene is open, not even scene 0, so the none item is added; -1 then finds it there.
    control->SetValue("");
    EXPECT_EQ(Items(*control), std::vector<std::string>{"65535 (NoneScene)"});
    control->SetValue("-1");
    EXPECT_EQ(Items(*control), std::vector<std::string>{"65535 (NoneScene)"});
    EXPECT_TRUE(Posted().empty());
}

TEST_F(SceneIDControlTest, TheUsersChoiceIsPostedWithItsText)
{
    NewScene("Lobby", 0);
    NewScene("Hall", 3);
    SceneIDControl* control = Make();
    Click(*control);
    // SetSelection() raises no event; the wxEVT_TEXT below tells the control of the choice. Index
    // 2 is scene 3, behind the none item and scene 0.
    control->SetSelection(2);
    wxCommandEvent text(wxEVT_TEXT, control->GetId());
    text.SetEventObject(control);
    text.SetString(control->GetString(2));
    control->ProcessWindowEvent(text);
    EXPECT_EQ(Posted(), std::vector<std::string>{"RayTracer.sceneID.0=3 (Hall)"});
}

TEST_F(SceneIDControlTest, ThePopupPostsEachChangedMode)
{
    SceneIDControl* control = Make();
    struct Case {
        bool autoFromNode;
        bool autoWindow;
        std::vector<std::string> posted;
    };
    // The control keeps its modes between the cases, so each lists just what differs from the one
    // before. From the third to the fourth both boxes flip, and the node mode is posted first.
    const Case cases[] = {
        {false, false, {}},   // opened and dismissed without change
        {true, true, {"RayTracer.sceneID.0=AutoFromNodeMode 1", "RayTracer.sceneID.0=AutoMode 1"}},
        {true, false, {"RayTracer.sceneID.0=AutoMode 0"}},
        {false, true, {"RayTracer.sceneID.0=AutoFromNodeMode 0", "RayTracer.sceneID.0=AutoMode 1"}},
    };
    for (const Case& c : cases) {
        wxMouseEvent right(wxEVT_RIGHT_DOWN);
        right.SetEventObject(control);
        control->ProcessWindowEvent(right);
        SceneIDDetailPopup* popup = control->GetPopup();
        ASSERT_NE(popup, nullptr);
        ASSERT_EQ(popup->GetCheckBoxes().size(), 2u);
        EXPECT_EQ(popup->GetCheckBoxes()[0]->GetLabel(), "Auto from node");
        EXPECT_EQ(popup->GetCheckBoxes()[1]->GetLabel(), "Auto");
        popup->GetCheckBoxes()[0]->SetValue(c.autoFromNode);
        popup->GetCheckBoxes()[1]->SetValue(c.autoWindow);
        popup->Close();
        EXPECT_EQ(Posted(), c.posted);
        // The modes share one number, 1 for the node box and 2 for the other, so both together
        // make 3.
        EXPECT_EQ(control->GetAutoMode(), (c.autoFromNode ? 1u : 0u) | (c.autoWindow ? 2u : 0u));
        Pump();
        EXPECT_EQ(control->GetPopup(), nullptr);
    }
}

}  // namespace
}  // namespace KELO

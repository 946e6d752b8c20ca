/*
 * Tests how a combo box for node IDs shows, lists and posts the nodes of a scene. The fixture
 * builds a scene of four nodes and a control bound to the context. The tests then set values as
 * the program does, or hand the control the events a user would cause. A left click fills the
 * list, so it has to come before an item is chosen. Posted() returns the texts sent since it was
 * last called.
 */
#include "gui/controls/nodeidcontrol.h"

#include "core/gui/controls/controltesting.h"
#include "scene/nodes/camera.h"
#include "scene/nodes/geometrynode.h"
#include "scene/nodes/lightnode.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>

namespace KELO {
namespace {

class NodeIDControlTest : public Testing::ControlFixture {
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        scene = NewScene("Hall");
        // The IDs follow the order of insertion, and the tests use them as plain numbers, so a
        // node added or moved here changes what they expect.
        scene->Insert(CountedPtr<SceneNode>(new SceneNode("root", SceneNode::ROOT)), NODE_ID_NONE);   // 0
        scene->Insert(CountedPtr<SceneNode>(new Camera("Eye")), 0);                                   // 1
        scene->Insert(CountedPtr<SceneNode>(new GeometryNode("Box")), 0);                            // 2
        scene->Insert(CountedPtr<SceneNode>(new GeometryNode("Ball")), 0);                           // 3
        Posted();
    }
    // The window name becomes the part of a posted text before the equals sign, as in
    // "Navigation.nodeID.0=12".
    NodeIDControl* Make(const wxString& name = "Navigation.nodeID.0")
    {
        auto* control = new NodeIDControl;
        control->Create(frame, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, nullptr, 0, wxDefaultValidator, name);
        control->SetSceneID(scene->GetSceneID());
        control->BindEvents(context);
        return control;
    }
    static std::vector<std::string> Items(const wxComboBox& box)
    {
        std::vector<std::string> items;
        for (unsigned i = 0; i < box.GetCount(); ++i) items.push_back(box.GetString(i).utf8_string());
        return items;
    }
    static void Send(wxWindow& control, wxEventType type)
    {
        wxMouseEvent event(type);
        event.SetEventObject(&control);
        control.ProcessWindowEvent(event);
    }
    // SetSelection() raises no event in wxWidgets, so the event of a user's choice is built by
    // hand, with the item's index and text.
    static void Choose(wxComboBox& box, int item)
    {
        box.SetSelection(item);
        wxCommandEvent event(wxEVT_COMBOBOX, box.GetId());
        event.SetEventObject(&box);
        event.SetInt(item);
        event.SetString(box.GetString(unsigned(item)));
        box.ProcessWindowEvent(event);
    }

    CountedPtr<Scene> scene;
};

TEST_F(NodeIDControlTest, ValuesFromTheProgramShowTheNodeAndPostNothing)
{
    NodeIDControl* control = Make();
    control->SetValue("");
    EXPECT_TRUE(Items(*control).empty());
    control->SetValue("7");
    EXPECT_EQ(Items(*control), std::vector<std::string>{"7 (NoneNode)"});
    EXPECT_EQ(control->GetValue(), "7 (NoneNode)");
    scene->Insert(CountedPtr<SceneNode>(new LightNode("Lamp")), 0);   // 4
    scene->Insert(CountedPtr<SceneNode>(new SceneNode("Extra", SceneNode::ASSEMBLY)), 0);
    scene->Insert(CountedPtr<SceneNode>(new SceneNode("Extra", SceneNode::ASSEMBLY)), 0);
    scene->Insert(CountedPtr<SceneNode>(new LightNode("Lamp")), 0);   // 7
    // Just the number in front counts. The four insertions took the IDs 4 to 7, so the name now
    // comes from the second Lamp.
    control->SetValue("7 (anything)");
    EXPECT_EQ(Items(*control), std::vector<std::string>{"7 (Lamp)"});   // relabelled, not added

    // In a filled list the none item answers to its own text and to -1.
    Send(*control, wxEVT_LEFT_DOWN);
    // 4294967295 is -1 as an unsigned 32-bit number. Going to node 2 first makes each round prove
    // that the selection moves; the count stays at eight nodes plus the none item.
    for (const char* none : {"4294967295", "-1"}) {
        control->SetValue("2");
        control->SetValue(none);
        EXPECT_EQ(control->GetSelection(), 0) << none;
        EXPECT_EQ(control->GetCount(), 9u) << none;
    }
    // A number beyond 32 bits names no node: it does not wrap onto node 7.
    control->SetValue("2");
    // This is 2^32 + 7, which cut to 32 bits would select the Lamp. It is refused and node 2 stays
    // selected.
    control->SetValue("4294967303");
    EXPECT_EQ(control->GetStringSelection(), "2 (Box)");
    EXPECT_TRUE(Posted().empty());
}

TEST_F(NodeIDControlTest, ALeftClickListsTheNodesOfTheChosenKinds)
{
    NodeIDControl* control = Make();
    control->SetNodeTypeMask(1u << SceneNode::GEOMETRY);
    control->SetValue("1");   // the camera, which the geometry list does not hold
    Send(*control, wxEVT_LEFT_DOWN);
    EXPECT_EQ(Items(*control), (std::vector<std::string>{"4294967295 (NoneNode)", "2 (Box)", "3 (Ball)"}));
    EXPECT_EQ(control->GetSelection(), 0);
    control->SetValue("3");
    Send(*control, wxEVT_LEFT_DOWN);
    // Refilling keeps the chosen node: 3 sits at index 2, behind the none item and node 2.
    EXPECT_EQ(control->GetSelection(), 2);
    control->SetNodeTypeMask(0);
    Send(*control, wxEVT_LEFT_DOWN);
    EXPECT_EQ(Items(*control), std::vector<std::string>{"4294967295 (NoneNode)"});
    // A scene that is gone lists only the none item.
    control->SetNodeTypeMask(NodeIDControl::ALL_NODE_TYPES);
    // All kinds are allowed again before this, so the short list is due to the scene ID and not to
    // the zero mask.
    control->SetSceneID(9);
    Send(*control, wxEVT_LEFT_DOWN);
    EXPECT_EQ(Items(*control), std::vector<std::string>{"4294967295 (NoneNode)"});
    EXPECT_TRUE(Posted().empty());
}

TEST_F(NodeIDControlTest, TheUsersChoiceIsPostedWithItsText)
{
    NodeIDControl* control = Make();
    Send(*control, wxEVT_LEFT_DOWN);
    // Index 3 is node 2, as the none item and nodes 0 and 1 come before it.
    Choose(*control, 3);
    // ChangeValue() raises no text event, which leaves Enter to do the posting. The typed text
    // goes out as it is, though there is no node 12.
    control->ChangeValue("12");
    wxCommandEvent enter(wxEVT_TEXT_ENTER, control->GetId());
    enter.SetEventObject(control);
    enter.SetString("12");
    control->ProcessWindowEvent(enter);
    EXPECT_EQ(Posted(), (std::vector<std::string>{"Navigation.nodeID.0=2 (Box)", "Navigation.nodeID.0=12"}));

    // A control that no parameter took over posts nothing.
    NodeIDControl* stray = Make("nodeID");
    Send(*stray, wxEVT_LEFT_DOWN);
    Choose(*stray, 1);
    EXPECT_TRUE(Posted().empty());
}

TEST_F(NodeIDControlTest, ThePopupSetsTheKindsAndPostsOnlyARealModeChange)
{
    NodeIDControl* control = Make();
    Send(*control, wxEVT_RIGHT_DOWN);
    NodeIDDetailPopup* popup = control->GetPopup();
    ASSERT_NE(popup, nullptr);
    const std::vector<wxCheckBox*>& checks = popup->GetCheckBoxes();
    ASSERT_EQ(checks.size(), 10u);
    EXPECT_EQ(checks[3]->GetLabel(), "Geometry");
    EXPECT_EQ(checks[9]->GetLabel(), "Auto from node");
    // The boxes stand in the order of the node types, so a type serves as index. Setting a box by
    // code raises no event, so the popup has to read the boxes when it closes.
    for (std::size_t type = 0; type < 9; ++type) checks[type]->SetValue(type == SceneNode::CAMERA);
    checks[9]->SetValue(true);
    checks[9]->SetValue(false);   // on and off again: no change
    popup->Close();
    EXPECT_EQ(control->GetNodeTypeMask(), 1u << SceneNode::CAMERA);
    EXPECT_TRUE(Posted().empty());
    // Lets pending events run; the popup and its boxes must not be used after this.
    Pump();
    EXPECT_EQ(control->GetPopup(), nullptr);   // a dismissed popup is gone, not kept

    Send(*control, wxEVT_RIGHT_DOWN);
    control->GetPopup()->GetCheckBoxes()[9]->SetValue(true);
    control->GetPopup()->Close();
    // Opened again without a Pump() in between, the new popup must take its boxes from the state
    // kept in the control.
    Send(*control, wxEVT_RIGHT_DOWN);
    EXPECT_TRUE(control->GetPopup()->GetCheckBoxes()[9]->GetValue());
    control->GetPopup()->GetCheckBoxes()[9]->SetValue(false);
    control->GetPopup()->Close();
    EXPECT_EQ(Posted(), (std::vector<std::string>{"Navigation.nodeID.0=AutoFromNodeMode 1",
                                                  "Navigation.nodeID.0=AutoFromNodeMode 0"}));
    Pump();
    for (wxWindow* child : control->GetChildren()) EXPECT_EQ(dynamic_cast<NodeIDDetailPopup*>(child), nullptr);
}

}  // namespace
}  // namespace KELO

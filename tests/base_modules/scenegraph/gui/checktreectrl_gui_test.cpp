// The check boxes of the scene graph window's tree: presses toggle a node's active flag through the
// scene, the box under the pointer is highlighted, a press on an icon toggles the node (or a switch's
// active child), and what the control must not do it does not.
#include "base_modules/scenegraph/gui/scenegraphtesting.h"

namespace KELO::Testing {
namespace {

// The base fixture supplies the Car scene, and SetUp opens its window with every branch expanded,
// since a row inside a collapsed branch has no place to press. Mouse events are built by hand and
// passed to the tree's handler, so the tests don't depend on the real pointer.
class SceneGraphCheckTreeTest : public SceneGraphWindowTest {
protected:
    void SetUp() override
    {
        SceneGraphWindowTest::SetUp();
        window = RunFromConsole();
        ASSERT_NE(window, nullptr);
        tree = window->GetTree();
        window->Raise();
        tree->ExpandAll();
        // Rows can be measured and hit-tested once the tree is on screen, so the tests wait for
        // that.
        PumpUntil([&] { return tree->IsShownOnScreen(); });
        PumpGui();
    }
    // A point of the item's row where the hit test answers the flag (the check box, the icon).
    wxPoint PointOn(std::uint32_t nodeID, int flag)
    {
        const wxTreeItemId item = window->FindItem(nodeID);
        wxRect row;
        // Passing false asks for the whole row and not just the label, as the check box and the
        // icon lie outside the label.
        EXPECT_TRUE(tree->GetBoundingRect(item, row, false)) << nodeID;
        const int y = row.y + row.height / 2;
        for (int x = 0; x < tree->GetClientSize().x; ++x) {
            int flags = 0;
            // The scan runs from the left and stops at the first column that answers the flag,
            // then steps 2 pixels inwards so the point is not on the very edge.
            if (tree->HitTest(wxPoint(x, y), flags) == item && (flags & flag) != 0) return wxPoint(x + 2, y);
        }
        // This failure doesn't stop the test, so a point outside the tree is returned for the
        // caller to go on with.
        ADD_FAILURE() << "no such place on the row of node " << nodeID;
        return wxPoint(-1, -1);
    }
    void Mouse(wxEventType type, const wxPoint& at, bool leftDown = false)
    {
        wxMouseEvent event(type);
        event.SetPosition(at);
        event.SetEventObject(tree);
        // Presses and double clicks imply a held button; for a motion the caller says so, and that
        // is how a drag is told from plain movement.
        event.m_leftDown = leftDown || type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK;
        // Handlers run before this returns, so events sent by the control can be checked at once,
        // while changes that go through the scene need PumpUntil.
        tree->GetEventHandler()->ProcessEvent(event);
    }
    int State(std::uint32_t nodeID) { return tree->GetCheckState(window->FindItem(nodeID)); }
    bool Active(std::uint32_t nodeID) { return scene->GetNode(nodeID)->active.load() != 0; }

    SceneGraphWindow* window = nullptr;
    CheckTreeCtrl* tree = nullptr;
};

TEST_F(SceneGraphCheckTreeTest, APressOnACheckBoxTogglesTheNodeThroughTheSceneAndKeepsTheHighlight)
{
    std::vector<int> toggles;
    tree->Bind(EVT_CHECK_TREE_TOGGLED, [&](wxTreeEvent& event) {
        toggles.push_back(event.GetInt());
        // Lets the event go on to the other handlers; without it this recorder would swallow the
        // toggle.
        event.Skip();
    });
    const wxPoint box = PointOn(wheelID, wxTREE_HITTEST_ONITEMSTATEICON);
    const auto selectedBefore = window->GetSelectedNodeIDs();

    Mouse(wxEVT_LEFT_DOWN, box);
    EXPECT_EQ(toggles, std::vector<int>{0});
    // The flag shows that the scene took the change, and the grey text that its answer came back
    // to the tree. Both are awaited because the state checked next could otherwise be read too
    // early.
    EXPECT_TRUE(PumpUntil([&] { return !Active(wheelID) && tree->GetItemTextColour(window->FindItem(wheelID)) == *wxLIGHT_GREY; }));
    EXPECT_EQ(State(wheelID), CheckTreeCtrl::UNCHECKED_HOT);   // the scene's answer keeps the highlight
    EXPECT_EQ(window->GetSelectedNodeIDs(), selectedBefore);   // a press on a box selects nothing

    Mouse(wxEVT_LEFT_UP, box);
    Mouse(wxEVT_LEFT_DOWN, box);
    EXPECT_EQ(toggles, (std::vector<int>{0, 1}));
    EXPECT_TRUE(PumpUntil([&] { return Active(wheelID); }));
    EXPECT_EQ(State(wheelID), CheckTreeCtrl::CHECKED_HOT);

    // A disabled box takes no press.
    tree->SetItemState(window->FindItem(doorID), CheckTreeCtrl::CHECKED_DISABLED);
    Mouse(wxEVT_LEFT_DOWN, PointOn(doorID, wxTREE_HITTEST_ONITEMSTATEICON));
    // Gives a toggle that should not have happened the time to show itself before the checks.
    PumpGui();
    EXPECT_EQ(toggles, (std::vector<int>{0, 1}));
    EXPECT_TRUE(Active(doorID));
    EXPECT_EQ(State(doorID), CheckTreeCtrl::CHECKED_DISABLED);
}

TEST_F(SceneGraphCheckTreeTest, SetCheckedKeepsTheVariantAndMakesAStateOnlyWhenAsked)
{
    const wxTreeItemId item = window->FindItem(doorID);
    // States 0 to 3 are unchecked variants and 4 to 7 the checked ones, so checking adds 4 and
    // unchecking takes it away: 2 becomes 6, and 7 becomes 3. An item without a state, written as
    // -1, stays so unless initialise is set, and then gets 4 or 0.
    const struct {
        int before;
        bool checked;
        bool initialise;
        int after;
    } cases[] = {{-1, true, false, -1}, {-1, true, true, 4}, {-1, false, true, 0}, {1, true, true, 5}, {5, false, false, 1},
                 {2, true, false, 6},   {7, false, true, 3}, {4, true, false, 4},  {0, false, false, 0}};
    for (const auto& c : cases) {
        tree->SetItemState(item, c.before < 0 ? wxTREE_ITEMSTATE_NONE : c.before);
        tree->SetChecked(item, c.checked, c.initialise);
        EXPECT_EQ(State(doorID), c.after) << c.before << " " << c.checked << " " << c.initialise;
    }
}

TEST_F(SceneGraphCheckTreeTest, TheHighlightFollowsThePointerOverCheckBoxesOnly)
{
    const wxPoint wheelBox = PointOn(wheelID, wxTREE_HITTEST_ONITEMSTATEICON);
    const wxPoint eyeBox = PointOn(cameraID, wxTREE_HITTEST_ONITEMSTATEICON);
    const wxPoint eyeText = PointOn(cameraID, wxTREE_HITTEST_ONITEMLABEL);
    Mouse(wxEVT_MOTION, wheelBox);
    EXPECT_EQ(State(wheelID), CheckTreeCtrl::CHECKED_HOT);
    Mouse(wxEVT_MOTION, eyeBox);
    EXPECT_EQ(State(wheelID), CheckTreeCtrl::CHECKED);
    EXPECT_EQ(State(cameraID), CheckTreeCtrl::CHECKED_HOT);
    Mouse(wxEVT_MOTION, wheelBox, true);   // dragging with the button held: nothing moves
    EXPECT_EQ(State(cameraID), CheckTreeCtrl::CHECKED_HOT);
    EXPECT_EQ(State(wheelID), CheckTreeCtrl::CHECKED);
    // The label is on the same row as the highlighted box, so being over the item is not enough to
    // keep the highlight.
    Mouse(wxEVT_MOTION, eyeText);
    EXPECT_EQ(State(cameraID), CheckTreeCtrl::CHECKED);
    Mouse(wxEVT_MOTION, eyeBox);
    // No further motion arrives once the pointer is outside, so leaving has to clear the highlight
    // itself.
    Mouse(wxEVT_LEAVE_WINDOW, wxPoint(-5, -5));
    EXPECT_EQ(State(cameraID), CheckTreeCtrl::CHECKED);
    EXPECT_FALSE(tree->GetHotItem().IsOk());
}

TEST_F(SceneGraphCheckTreeTest, ADoubleClickOnABoxTogglesOnceAndDoesNotExpand)
{
    // Collapsed first, so that an expansion caused by the double click would be visible at the
    // end.
    tree->Collapse(window->FindItem(bodyID));
    const wxPoint box = PointOn(bodyID, wxTREE_HITTEST_ONITEMSTATEICON);
    Mouse(wxEVT_LEFT_DOWN, box);
    Mouse(wxEVT_LEFT_UP, box);
    // The toolkit reports the second press of a double click as this event. Counting it as another
    // press would toggle Body twice and leave it active again.
    Mouse(wxEVT_LEFT_DCLICK, box);
    Mouse(wxEVT_LEFT_UP, box);
    EXPECT_TRUE(PumpUntil([&] { return !Active(bodyID) && State(bodyID) == CheckTreeCtrl::UNCHECKED_HOT; }));
    EXPECT_FALSE(tree->IsExpanded(window->FindItem(bodyID)));
}

TEST_F(SceneGraphCheckTreeTest, APressOnAnIconTogglesTheNodeOrTheActiveChildOfItsSwitch)
{
    Mouse(wxEVT_LEFT_DOWN, PointOn(doorID, wxTREE_HITTEST_ONITEMICON));
    // The plain unchecked state is expected, not the hot one, because the pointer is on the icon
    // and not on the box.
    EXPECT_TRUE(PumpUntil([&] { return !Active(doorID) && State(doorID) == CheckTreeCtrl::UNCHECKED; }));
    EXPECT_TRUE(window->GetSelectedNodeIDs().empty());   // consumed: not selected

    const std::uint32_t modes = scene->Insert(CountedPtr<SceneNode>(new SwitchNode("Modes")), rootID);
    const std::uint32_t day = scene->Insert(Assembly("Day"), modes);
    const std::uint32_t night = scene->Insert(Assembly("Night"), modes);
    // The tree learns of inserted nodes through events, so the item must be awaited before its row
    // can be found.
    ASSERT_TRUE(PumpUntil([&] { return window->FindItem(night).IsOk(); }));
    tree->ExpandAll();
    PumpGui();
    const auto activeChild = [&] { return static_cast<const SwitchNode*>(scene->GetNode(modes).Get())->activeChild.load(); };
    EXPECT_EQ(activeChild(), 0);
    Mouse(wxEVT_LEFT_DOWN, PointOn(night, wxTREE_HITTEST_ONITEMICON));
    // Night is the switch's second child and so has index 1. Choosing it checks its box, state 4,
    // and unchecks Day's, state 0.
    EXPECT_TRUE(PumpUntil([&] { return activeChild() == 1 && State(night) == 4 && State(day) == 0; }));
    Mouse(wxEVT_LEFT_DOWN, PointOn(night, wxTREE_HITTEST_ONITEMICON));
    // Pressing the child that is already active turns it off without falling back to Day, so the
    // switch is left with no active child.
    EXPECT_TRUE(PumpUntil([&] { return activeChild() == SwitchNode::ACTIVE_CHILD_NONE && State(night) == 0 && State(day) == 0; }));
}

}  // namespace
}  // namespace KELO::Testing

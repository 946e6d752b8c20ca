// The editing commands in the program's scene graph window: started as menu commands and as keys typed
// in the tree, with the tree following what they did to the scene, and the Transform pane following the
// focused node.
#include "scenegraph/gui/sgeditcommands.h"

#include "base_modules/scenegraph/gui/scenegraphtesting.h"
#include "gui/controls/clipboarddata.h"
#include "gui/controls/numberinput.h"
#include "scene/materials/material.h"
#include "scenegraph/gui/sgtransform.h"

#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/grid.h>

namespace KELO {
namespace {

using namespace Testing;

// Drives the window without opening a context menu: nodes are selected and focused, then a command
// or key is sent. Neither Command() nor Key() pumps events, so the tests wait for the tree where
// the result arrives later.
class SceneGraphEditCommands : public SceneGraphWindowTest {
protected:
    void Select(SceneGraphWindow& window, const std::vector<std::uint32_t>& nodeIDs)
    {
        window.SelectNodes(nodeIDs);
        // The first id given also gets the focus, because the Transform pane follows the focused
        // item and not the selection. An empty list only clears the selection.
        if (!nodeIDs.empty()) window.GetTree()->SetFocusedItem(window.FindItem(nodeIDs.front()));
        PumpGui();
    }
    static void Command(SceneGraphWindow& window, int id)
    {
        wxCommandEvent command(wxEVT_MENU, id);
        command.SetEventObject(&window);
        window.ProcessWindowEvent(command);
    }
    // The modifiers are set one by one, so combinations such as Ctrl+Shift+M can be told apart
    // from Ctrl+M.
    static void Key(SceneGraphWindow& window, int code, bool control, bool shift = false, bool alt = false)
    {
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = code;
        key.SetControlDown(control);
        key.SetShiftDown(shift);
        key.SetAltDown(alt);
        wxTreeEvent event(wxEVT_TREE_KEY_DOWN, window.GetTree());
        event.SetKeyEvent(key);
        window.GetTree()->ProcessWindowEvent(event);
    }
};

TEST_F(SceneGraphEditCommands, GroupMergeAndDeleteFromTheWindow)
{
    // Each node gets a cube of its own, and Door is moved 5 along x. The place of Door's cube can
    // then be read from the bounds of the merged mesh.
    scene->SetGeometry(wheelID, scene->AddGeometry(Cube()));
    scene->SetGeometry(doorID, scene->AddGeometry(Cube()));
    scene->SetLocalMatrix(doorID, Translation(5, 0, 0));
    SceneGraphWindow* window = RunFromConsole();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(TreeBecomes(*window, "Car\n  World 2 4 k\n    Body 1 4 k\n      Wheel 4 4 g\n      Door 4 4 g\n    Eye 3 4 b\n"),
              "Car\n  World 2 4 k\n    Body 1 4 k\n      Wheel 4 4 g\n      Door 4 4 g\n    Eye 3 4 b\n");

    // Door is named first on purpose: the new assembly still lists Wheel before Door, so grouping
    // keeps the scene's order and not that of the selection.
    Select(*window, {doorID, wheelID});
    Command(*window, SCENEGRAPH_GROUP);
    EXPECT_EQ(TreeBecomes(*window, "Car\n  World 2 4 k\n    Body 1 4 k\n      Assembly 1 4 k\n        Wheel 4 4 g\n"
                                   "        Door 4 4 g\n    Eye 3 4 b\n"),
              "Car\n  World 2 4 k\n    Body 1 4 k\n      Assembly 1 4 k\n        Wheel 4 4 g\n        Door 4 4 g\n    Eye 3 4 b\n");

    // Merge the body: the wheel takes the body's place and name; the camera outside stays.
    Select(*window, {bodyID});
    Key(*window, 'M', true, true);
    EXPECT_EQ(TreeBecomes(*window, "Car\n  World 2 4 k\n    Body 4 4 g\n    Eye 3 4 b\n"),
              "Car\n  World 2 4 k\n    Body 4 4 g\n    Eye 3 4 b\n");
    // The merged node keeps Wheel's id although it is now called Body. Door's cube reaches from 4
    // to 6 after its move by 5, so a maximum of 6 shows that its matrix was applied to the
    // vertices.
    EXPECT_EQ(scene->GetGeometry(static_cast<GeometryNode&>(*scene->GetNode(wheelID)).geometryID.load())->boundingBox.max.x, 6.0f);

    Select(*window, {wheelID});
    Key(*window, WXK_DELETE, false);
    EXPECT_EQ(TreeBecomes(*window, "Car\n  World 2 4 k\n    Eye 3 4 b\n"), "Car\n  World 2 4 k\n    Eye 3 4 b\n");
    EXPECT_FALSE(scene->GetNode(wheelID));
}

TEST_F(SceneGraphEditCommands, TheTransformPaneEditsTheFocusedNode)
{
    scene->SetLocalMatrix(doorID, Translation(1, 2, 3));
    SceneGraphWindow* window = RunFromConsole();
    ASSERT_NE(window, nullptr);
    // The pane is found by its window name. The cast gives null for a window of another type,
    // which the assertion then catches.
    auto* pane = dynamic_cast<SceneGraphTransformNode*>(window->FindWindow("Transform"));
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(window->GetPaneManager().GetPane(pane).IsOk());

    Select(*window, {doorID});
    // The pane picks up the focused node with some delay, and its cells describe Door only after
    // that.
    ASSERT_TRUE(PumpUntil([&] { return pane->GetNodeID() == doorID; }));
    // Row 1 of the last column holds the y part of the translation (1, 2, 3).
    EXPECT_EQ(pane->GetGrid()->GetCellValue(1, 3), "2");
    NumberInput& x = *pane->GetPositionInput(0);
    // Setting the text this way raises no change event, so the value is handed over only by the
    // Enter event sent below.
    x.GetTextControl()->ChangeValue("7");
    wxCommandEvent enter(wxEVT_TEXT_ENTER, x.GetTextControl()->GetId());
    enter.SetEventObject(x.GetTextControl());
    x.GetTextControl()->ProcessWindowEvent(enter);
    // Element 12 of the matrix is the x translation, which goes from 1 to 7.
    EXPECT_EQ(scene->GetNode(doorID)->localMatrix[12], 7.0f);

    Select(*window, {cameraID});
    ASSERT_TRUE(PumpUntil([&] { return pane->GetNodeID() == cameraID; }));
}

// The X clipboard is one per display: these take the clipboard lock (see tests/CMakeLists.txt).
class SceneGraphClipboard : public SceneGraphEditCommands {};

TEST_F(SceneGraphClipboard, CopyCutAndPasteNodesAndMaterials)
{
    const std::uint32_t red = scene->AddMaterial(CountedPtr<Material>(new Material("Red")));
    scene->SetMaterial(wheelID, red);
    SceneGraphWindow* window = RunFromConsole();
    ASSERT_NE(window, nullptr);

    Select(*window, {wheelID});
    Key(*window, 'C', true);
    // Pasting puts the copy below the node selected at that moment, so the selection moves to the
    // camera between the two keys.
    Select(*window, {cameraID});
    Key(*window, 'V', true);
    EXPECT_EQ(TreeBecomes(*window, "Car\n  World 2 4 k\n    Body 1 4 k\n      Wheel 4 4 g\n      Door 4 4 g\n"
                                   "    Eye 3 4 b\n      Wheel 4 4 g\n"),
              "Car\n  World 2 4 k\n    Body 1 4 k\n      Wheel 4 4 g\n      Door 4 4 g\n    Eye 3 4 b\n      Wheel 4 4 g\n");

    Select(*window, {doorID});
    // This time the nodes go through the menu commands. Cutting takes Door out of Body, and
    // pasting adds it after the copied Wheel.
    Command(*window, SCENEGRAPH_CUT);
    Select(*window, {cameraID});
    Command(*window, SCENEGRAPH_PASTE);
    EXPECT_EQ(TreeBecomes(*window, "Car\n  World 2 4 k\n    Body 1 4 k\n      Wheel 4 4 g\n"
                                   "    Eye 3 4 b\n      Wheel 4 4 g\n      Door 4 4 g\n"),
              "Car\n  World 2 4 k\n    Body 1 4 k\n      Wheel 4 4 g\n    Eye 3 4 b\n      Wheel 4 4 g\n      Door 4 4 g\n");

    // The wheel's material onto the door.
    Select(*window, {wheelID});
    // With Shift held, the same keys carry the material instead of the node, so no node is added
    // to the tree.
    Key(*window, 'C', true, true);
    Select(*window, {doorID});
    Key(*window, 'V', true, true);
    // Door is still reached by its old id here, so cutting and pasting has kept that id.
    EXPECT_EQ(static_cast<GeometryNode&>(*scene->GetNode(doorID)).materialID.load(), red);
}

}  // namespace
}  // namespace KELO

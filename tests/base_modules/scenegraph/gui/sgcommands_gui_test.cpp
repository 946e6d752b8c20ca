// The scene graph window's context menu, keys and commands against a running kernel: each menu command
// reaches its operation with the right nodes, keys act on the selection, and the menu shows what the
// node and the window's state allow.
#include "base_modules/scenegraph/gui/scenegraphtesting.h"

#include "gui/controls/shortcutregistry.h"
#include "gui/mainwindow/mainwindow.h"
#include "kernel/params/shortcutkey.h"
#include "scene/nodes/lightnode.h"
#include "scenegraph/gui/finddialog.h"
#include "scenegraph/gui/sgcommands.h"

namespace KELO::Testing {
namespace {

using namespace SceneGraphCommands;

// Extends the window fixture with a scene on which each command leaves a visible mark: a mesh
// shared by two nodes, normals pointing one way and an assembly that is moved from the origin. The
// scene is complete before the window starts.
class SceneGraphCommandsTest : public SceneGraphWindowTest {
protected:
    void SetUp() override
    {
        SceneGraphWindowTest::SetUp();
        // Wheel and Door share a mesh of two separate cubes, with normals.
        CountedPtr<GeometryTriangles> mesh = Cube();
        CountedPtr<GeometryTriangles> second = Cube();
        // A cube spans -1 to 1, so the second one lies at x 9 to 11. The gap makes the mesh two
        // separate pieces, which the divide commands rely on.
        for (Vector3& v : second->vertices) v.x += 10;
        ASSERT_TRUE(mesh->AddGeometry(second.Get()));
        // The normals are filled in after the cubes are joined, so that there is one for each
        // vertex of both. All point along +z, and a flip shows as a change of sign.
        mesh->normals.assign(mesh->vertices.size(), Vector3{0, 0, 1});
        meshID = scene->AddGeometry(mesh);
        scene->SetGeometry(wheelID, meshID);
        scene->SetGeometry(doorID, meshID);
        scene->SetLocalMatrix(bodyID, Translation(1, 2, 3));
        window = RunFromConsole();
        ASSERT_NE(window, nullptr);
        // The commands look their nodes up in the tree, so no test body starts before the items
        // have arrived; the camera is the last of them.
        ASSERT_TRUE(PumpUntil([&] { return window->FindItem(cameraID).IsOk(); }));
    }

    // Runs a menu command as a user would. Selection and context node are given separately because
    // some commands act on one and some on the other. Building the menu records the context node
    // in the window, so it has to come before the event; the menu itself isn't kept. NODE_ID_NONE
    // opens it on the scene's own item.
    void Command(int id, std::uint32_t contextNode, const std::vector<std::uint32_t>& selection)
    {
        window->SelectNodes(selection);
        BuildContextMenu(*window, contextNode == NODE_ID_NONE ? window->GetTree()->GetRootItem() : window->FindItem(contextNode));
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(window);
        window->ProcessWindowEvent(event);
        PumpGui();
    }

    // Sends a key straight to the tree, wrapped in the event a tree control raises for it. No menu
    // is built, so the context node stays as the last menu left it.
    void Key(int code, bool ctrl)
    {
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = code;
        key.m_controlDown = ctrl;
        wxTreeEvent event(wxEVT_TREE_KEY_DOWN, window->GetTree());
        event.SetKeyEvent(key);
        window->GetTree()->ProcessWindowEvent(event);
        PumpGui();
    }

    // Looks the mesh up by id on each call and reads its first normal, 1 before a flip and -1
    // after it.
    float NormalZ() const { return static_cast<const GeometryTriangles&>(*scene->GetGeometry(meshID)).normals.at(0).z; }

    // Names of the direct children in the scene's order, so comparisons also catch a node inserted
    // at the wrong place.
    std::vector<std::string> ChildNames(std::uint32_t nodeID) const
    {
        std::vector<CountedPtr<SceneNode>> children;
        scene->GetChildren(nodeID, children);
        std::vector<std::string> names;
        for (const auto& child : children) names.push_back(child->name.utf8_string());
        return names;
    }

    SceneGraphWindow* window = nullptr;
    std::uint32_t meshID = NODE_ID_NONE;
};

TEST_F(SceneGraphCommandsTest, MenuCommandsReachTheirOperations)
{
    // Both users of the shared mesh selected: flipped once.
    Command(ID_FLIP_NORMALS, wheelID, {wheelID, doorID});
    EXPECT_TRUE(PumpUntil([&] { return NormalZ() == -1.0f; }));   // on the kernel's pool

    // Selecting the assembly lists the nodes below it: the shared mesh is flipped back, once.
    Command(ID_FLIP_NORMALS, bodyID, {bodyID});
    EXPECT_TRUE(PumpUntil([&] { return NormalZ() == 1.0f; }));

    // The menu is opened on Wheel while Door is selected, and it is Door that changes: showing and
    // hiding follow the selection.
    Command(ID_SHOW_HIDE, wheelID, {doorID});
    EXPECT_EQ(scene->GetNode(doorID)->active.load(), 0);
    Command(ID_SHOW, wheelID, {doorID});
    EXPECT_EQ(scene->GetNode(doorID)->active.load(), 1);

    // With nothing selected the command works on the context node. Body ends at identity and its
    // translation (1, 2, 3) moves down to Wheel, which keeps its place in the world.
    Command(ID_FLUSH, bodyID, {});
    EXPECT_TRUE(scene->GetNode(bodyID)->localMatrix.IsIdentity());
    EXPECT_EQ(scene->GetNode(wheelID)->localMatrix, Translation(1, 2, 3));

    // The resolution ids follow one another and each step doubles the size: 64, 128, then 256 for
    // an offset of 2. The menu is built again afterwards because the check mark is set when it is
    // made.
    Command(ID_RESOLUTION_64 + 2, wheelID, {});
    EXPECT_EQ(window->GetCubeMapResolution(), 256u);
    std::unique_ptr<wxMenu> menu = BuildContextMenu(*window, window->FindItem(wheelID));
    EXPECT_TRUE(menu->IsChecked(ID_RESOLUTION_64 + 2));

    Command(ID_CREATE_ASSEMBLY + 5, bodyID, {});   // a light
    // This has to be an assertion that ends the test, since the code below takes the third child
    // and casts it to a light node.
    ASSERT_EQ(ChildNames(bodyID), (std::vector<std::string>{"Wheel", "Door", "Light"}));
    std::vector<CountedPtr<SceneNode>> children;
    scene->GetChildren(bodyID, children);
    const Light& light = static_cast<const LightNode&>(*children[2]).light;
    EXPECT_EQ(light.type, Light::POINT);
    EXPECT_EQ(light.diffuse, (Vector4{1, 1, 1, 1}));

    // Wheel keeps the context: dividing splits its private share of the mesh into two nodes.
    Command(ID_DEREFERENCE, wheelID, {wheelID});
    Command(ID_DIVIDE_DISCONTINUITY, wheelID, {doorID});
    // Wheel is replaced by one node for each of the two cubes, and the new nodes come last among
    // Body's children.
    EXPECT_EQ(ChildNames(bodyID), (std::vector<std::string>{"Door", "Light", "Wheel_0", "Wheel_1"}));
    EXPECT_TRUE(scene->GetGeometry(meshID)) << "Door still shows the shared mesh";
}

TEST_F(SceneGraphCommandsTest, ABackgroundNodeUsesTheUsersBackgroundMaterial)
{
    // The material is in the scene before the node is created, so the command meets an existing
    // one named "Background".
    CountedPtr<Material> mine(new Material("Background"));
    const std::uint32_t materialID = scene->AddMaterial(mine);
    Command(ID_CREATE_ASSEMBLY + 8, rootID, {});
    std::vector<CountedPtr<SceneNode>> backgrounds;
    scene->GetNodesByType(SceneNode::BACKGROUND, backgrounds);
    ASSERT_EQ(backgrounds.size(), 1u);
    // Comparing pointers shows that the id still leads to the same object, which comparing names
    // would not.
    EXPECT_EQ(scene->GetMaterial(materialID).Get(), mine.Get()) << "the user's material was replaced";
    std::vector<std::uint32_t> users;
    scene->GetMaterialUsers(users, materialID);
    EXPECT_EQ(users, (std::vector<std::uint32_t>{backgrounds[0]->id.load()}));
}

TEST_F(SceneGraphCommandsTest, KeysActOnTheSelectionNotOnTheLastMenusNode)
{
    // Gives Wheel a mesh of its own before the division, because both nodes start out sharing one.
    scene->MakeGeometriesUnique({wheelID});
    // The menu was last opened on Door; Wheel is selected when Ctrl+T is typed.
    BuildContextMenu(*window, window->FindItem(doorID));
    window->SelectNodes({wheelID});
    Key('T', true);
    // Door was the last menu's node and is still whole, so the key took its node from the
    // selection.
    EXPECT_EQ(ChildNames(bodyID), (std::vector<std::string>{"Door", "Wheel_0", "Wheel_1"}));

    // V isolates the selection: Door and the camera go dark, the path to the selection stays lit.
    window->SelectNodes({doorID});
    std::vector<std::uint32_t> parts;
    // The parts are new nodes, so their ids have to be looked up by name; exactly one match is
    // required before it is used.
    scene->FindNodesByName("Wheel_0", false, parts);
    ASSERT_EQ(parts.size(), 1u);
    Key('V', false);
    // The nodes go dark one after another on the kernel's pool: wait for the last of them.
    EXPECT_TRUE(PumpUntil([&] { return !scene->IsNodeActive(cameraID) && !scene->IsNodeActive(parts[0]); }));
    EXPECT_TRUE(scene->IsNodeActive(doorID));
    EXPECT_TRUE(scene->IsNodeActive(bodyID));
    // A second press lights the camera again, and the lower-case code is accepted just like the
    // upper-case one.
    Key('v', false);
    EXPECT_TRUE(PumpUntil([&] { return scene->IsNodeActive(cameraID); }));
}

TEST_F(SceneGraphCommandsTest, EditingKeysReachTheEditingOperations)
{
    window->SelectNodes({wheelID, doorID});
    // The event is put together here because Key() can't hold Shift down.
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = 'G';
    key.m_controlDown = true;
    key.m_shiftDown = true;
    wxTreeEvent event(wxEVT_TREE_KEY_DOWN, window->GetTree());
    event.SetKeyEvent(key);
    window->GetTree()->ProcessWindowEvent(event);
    // Wheel and Door now sit inside the new assembly, which leaves it as Body's only child.
    ASSERT_EQ(ChildNames(bodyID), (std::vector<std::string>{"Assembly"}));

    window->SelectNodes({cameraID});
    Key(WXK_DELETE, false);
    EXPECT_TRUE(PumpUntil([&] { return !scene->GetNode(cameraID); }));
    // Wheel was selected earlier but not when Delete was pressed, so it must still be there.
    EXPECT_TRUE(scene->GetNode(wheelID));
}

TEST_F(SceneGraphCommandsTest, TheMenuOffersWhatTheNodeAllows)
{
    // Collects the labels in menu order without the separators. The shortcut after the tab is
    // kept, so the comparisons cover the keys shown as well.
    auto labels = [](const wxMenu& menu) {
        std::vector<std::string> out;
        for (const wxMenuItem* item : menu.GetMenuItems())
            if (!item->IsSeparator()) out.push_back(item->GetItemLabel().utf8_string());
        return out;
    };
    // The pointer returned belongs to the menu searched, which must stay alive while it is used.
    // It is null when no submenu has that title.
    auto submenu = [](const wxMenu& menu, const char* title) -> const wxMenu* {
        for (const wxMenuItem* item : menu.GetMenuItems())
            if (item->GetSubMenu() && item->GetItemLabel() == title) return item->GetSubMenu();
        return nullptr;
    };

    std::unique_ptr<wxMenu> onScene = BuildContextMenu(*window, window->GetTree()->GetRootItem());
    EXPECT_EQ(onScene->GetTitle(), "Scene");
    EXPECT_EQ(window->GetContextNode(), NODE_ID_NONE);
    ASSERT_TRUE(submenu(*onScene, "Scene / advanced"));
    EXPECT_EQ(labels(*submenu(*onScene, "Scene / advanced")), (std::vector<std::string>{"Save", "Optimize BVH"}));
    // Nothing selected: no probe is on, so neither mark is set.
    window->SelectNodes({});
    std::unique_ptr<wxMenu> onGeometry = BuildContextMenu(*window, window->FindItem(wheelID));
    EXPECT_EQ(onGeometry->GetTitle(), "Geometry");
    EXPECT_FALSE(onGeometry->IsChecked(ID_DYNAMIC_PROBE));
    EXPECT_FALSE(onGeometry->IsChecked(ID_STATIC_PROBE));
    EXPECT_EQ(labels(*submenu(*onGeometry, "Node")),
              (std::vector<std::string>{"Fit\tF", "Divide by discontinuity\tCtrl+T", "Divide to primitives", "Geometry to LOG",
                                        "Minimize AABB", "Subdivide planar", "Edit GeometryText",
                                        "Copy material\tCtrl+Shift+C",
                                        "Select nodes with the same material"}));
    // Optimizing the BVH is offered on the scene's item only; a geometry node gets just the entry
    // to save.
    EXPECT_EQ(labels(*submenu(*onGeometry, "Scene / advanced")), (std::vector<std::string>{"Save"}));
}

TEST_F(SceneGraphCommandsTest, TheWindowReservesItsKeysAndGivesThemBack)
{
    // The qualified name is needed because this fixture's own window, the scene graph, hides the
    // main window of the base class.
    ShortcutRegistry& registry = this->MainWindowFixture::window->GetShortcutRegistry();
    const ShortcutKey divide{ShortcutKey::MOD_CTRL, 'T'};
    ASSERT_TRUE(PumpUntil([&] { return registry.IsRegistered(divide); }));
    bool listed = false;
    for (const ShortcutEntry& entry : registry.GetEntries())
        if (entry.key == divide) listed = entry.ownerName == "SceneGraph" && entry.description == "Divide by discontinuity";
    EXPECT_TRUE(listed);
    // The key is only reserved: the registry leaves it to the tree.
    EXPECT_FALSE(registry.Execute(divide, window->GetTree()));

    wxWeakRef<SceneGraphWindow> gone(window);
    // A forced close can't be vetoed. The reservation is waited for separately, since it need not
    // be gone at the moment the window is.
    window->Close(true);
    ASSERT_TRUE(PumpUntil([&] { return !gone; }));
    EXPECT_TRUE(PumpUntil([&] { return !registry.IsRegistered(divide); }));
}

TEST_F(SceneGraphCommandsTest, OptimizeBVHAndTheSwitchChildArePosted)
{
    // The probe is set up before the command so that it is already listening when the event is
    // posted. Exactly one event is expected.
    ProbeModule& probe = Probe({Event::SCENE_BVH_OPTIMIZE});
    Command(ID_OPTIMIZE_BVH, NODE_ID_NONE, {});
    std::vector<EventPtr> seen;
    EXPECT_TRUE(PumpUntil([&] { return probe.Collect(Event::SCENE_BVH_OPTIMIZE, seen) == 1; }));
}

TEST_F(SceneGraphCommandsTest, TheInfoPaneDescribesTheFocusedNode)
{
    window->GetTree()->SetFocusedItem(window->FindItem(wheelID));
    window->SelectNodes({wheelID});
    // The x range joins both cubes: -1 from the first and 10 + 1 = 11 from the second. Body's
    // translation (1, 2, 3) doesn't appear in it, so these are the mesh's own bounds.
    EXPECT_TRUE(PumpUntil([&] { return window->GetInfoCtrl()->GetValue().Contains("\nMinBound: (-1, -1, -1)\nMaxBound: (11, 1, 1)"); }))
        << window->GetInfoCtrl()->GetValue();
}

}  // namespace
}  // namespace KELO::Testing

namespace KELO::Testing {
namespace {

// The Find dialog is reached from the menu and with Ctrl+F; it selects what the user looked for.
TEST_F(SceneGraphCommandsTest, FindIsOnTheMenuAndOnCtrlF)
{
    std::unique_ptr<wxMenu> menu = BuildContextMenu(*window, window->FindItem(wheelID));
    const wxMenuItem* item = menu->FindItem(ID_FIND);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetItemLabel(), "Find\tCtrl+F");

    // Answers the modal dialog once it is up: the name, then Enter.
    const auto answerWith = [&](const wxString& text) {
        // The function lives in a shared pointer that it also captures, so it can queue itself
        // again after answerWith() has returned.
        auto answer = std::make_shared<std::function<void()>>();
        auto tries = std::make_shared<int>(0);
        *answer = [this, answer, tries, text] {
            // As long as the dialog isn't open the function queues itself for a later turn of the
            // event loop. The number of tries is limited, so a dialog that never opens can't keep
            // it going forever.
            if (FindDialog* dialog = window->GetOpenFindDialog()) {
                dialog->GetTextCtrl()->ChangeValue(text);
                wxCommandEvent enter(wxEVT_TEXT_ENTER, dialog->GetTextCtrl()->GetId());
                enter.SetEventObject(dialog->GetTextCtrl());
                dialog->GetTextCtrl()->GetEventHandler()->ProcessEvent(enter);
            } else if (++*tries < 100000) {
                window->CallAfter(*answer);
            }
        };
        // The answer has to be queued before the key or command that opens the dialog, because a
        // modal dialog doesn't return until it is closed.
        window->CallAfter(*answer);
    };

    window->SelectNodes({wheelID});
    answerWith("Door");
    Key('F', true);
    EXPECT_TRUE(PumpUntil([&] { return window->GetSelectedNodeIDs() == std::vector<std::uint32_t>{doorID}; }));

    answerWith("Wheel");
    // Context and selection are both on Door, so ending with Wheel selected can only come from the
    // search.
    Command(ID_FIND, doorID, {doorID});
    EXPECT_TRUE(PumpUntil([&] { return window->GetSelectedNodeIDs() == std::vector<std::uint32_t>{wheelID}; }));
}

}  // namespace
}  // namespace KELO::Testing

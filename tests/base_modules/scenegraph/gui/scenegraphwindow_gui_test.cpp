// The scene graph window against a running kernel: the tree follows the scene's notifications exactly,
// the window and its module go together, and its parameters keep their bounds.
#include "base_modules/scenegraph/gui/scenegraphtesting.h"

#include "ioobj/ioobj.h"
#include "kernel/events/eventhandler.h"
#include "kernel/params/parameterregistry.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

#include <wx/imaglist.h>

namespace KELO::Testing {
namespace {

// The scene as the tree should show it, read through the scene's own walks.
std::string DumpScene(Scene& scene)
{
    // The dump opens with the scene's name at the margin. Node lines follow, indented two spaces
    // per level with the root at depth 1, so a scene "Car" with root "World" starts "Car\n  World
    // 2 4 k\n".
    std::string out = scene.GetName().utf8_string() + "\n";
    // A node still to be visited. parentActive is true as long as no ancestor is switched off, so
    // a visit needs no walk back up to the root.
    struct Entry {
        std::uint32_t id;
        int depth;
        bool parentActive;
    };
    std::vector<Entry> stack{{scene.GetRootID(), 1, true}};
    while (!stack.empty()) {
        const Entry entry = stack.back();
        stack.pop_back();
        CountedPtr<SceneNode> node = scene.GetNode(entry.id);
        // An id whose node can't be fetched is left out together with everything below it, because
        // its children are never pushed.
        if (!node) continue;
        // A node counts as lit when its own flag and those of its ancestors are set. This decides
        // the colour only; the flag printed below is the node's own.
        const bool active = entry.parentActive && node->active.load() != 0;
        const wxColour colour = active ? SceneGraphWindow::ColourOfType(node->type) : *wxLIGHT_GREY;
        // One letter per colour keeps the expected trees readable. Grey is tested first, so a
        // darkened node gives '-' whatever its type, and a colour matching none of the tests falls
        // through to 'r'.
        const char letter = colour == *wxLIGHT_GREY ? '-' : colour == *wxBLACK ? 'k' : colour == wxColour(0, 0, 255) ? 'b'
                          : colour == wxColour(0, 255, 0) ? 'g' : colour == *wxCYAN ? 'c' : 'r';
        // After the name come the type's image index, the node's own flag as 4 or 0, and the
        // colour letter. With Body hidden, its child reads "Hatch 4 4 -": image 4, still switched
        // on itself, but greyed by its parent.
        out += std::string(std::size_t(entry.depth) * 2, ' ') + node->name.utf8_string() + " " +
               std::to_string(SceneGraphWindow::ImageOfType(node->type)) + " " + (node->active.load() ? "4" : "0") + " " +
               letter + "\n";
        std::vector<std::uint32_t> children;
        scene.GetChildIDs(entry.id, children);
        // The stack hands back the last entry first, so children are pushed in reverse to come out
        // in scene order. For Wheel and Door, Door is pushed first and Wheel is popped first, with
        // its whole subtree written before Door.
        for (auto child = children.rbegin(); child != children.rend(); ++child) stack.push_back({*child, entry.depth + 1, active});
    }
    return out;
}

TEST_F(SceneGraphWindowTest, TheTreeFollowsEveryChangeOfTheScene)
{
    SceneGraphWindow* window = RunFromConsole();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetTitle(), "SceneGraph");
    EXPECT_EQ(TreeBecomes(*window, "Car\n"
                                   "  World 2 4 k\n"
                                   "    Body 1 4 k\n"
                                   "      Wheel 4 4 g\n"
                                   "      Door 4 4 g\n"
                                   "    Eye 3 4 b\n"),
              "Car\n"
              "  World 2 4 k\n"
              "    Body 1 4 k\n"
              "      Wheel 4 4 g\n"
              "      Door 4 4 g\n"
              "    Eye 3 4 b\n");

    struct Step {
        const char* what;
        std::function<void()> change;
        const char* tree;
    };
    // The steps build on one another, so their order matters: each tree is the result of all
    // changes up to that point. Removing Body leaves Wheel in place only because an earlier step
    // moved Wheel under the root. The lambdas run in the loop below, not while the array is
    // filled.
    const Step steps[] = {
        {"rename", [&] { scene->Rename(doorID, "Hatch"); },
         "Car\n  World 2 4 k\n    Body 1 4 k\n      Wheel 4 4 g\n      Hatch 4 4 g\n    Eye 3 4 b\n"},
        {"move", [&] { scene->Move(wheelID, rootID); },
         "Car\n  World 2 4 k\n    Body 1 4 k\n      Hatch 4 4 g\n    Eye 3 4 b\n    Wheel 4 4 g\n"},
        {"reorder", [&] { scene->ChangeChildIndex(wheelID, 0); },
         "Car\n  World 2 4 k\n    Wheel 4 4 g\n    Body 1 4 k\n      Hatch 4 4 g\n    Eye 3 4 b\n"},
        {"hide an assembly", [&] { scene->SetActive(bodyID, 0, 0); },
         "Car\n  World 2 4 k\n    Wheel 4 4 g\n    Body 1 0 -\n      Hatch 4 4 -\n    Eye 3 4 b\n"},
        {"show it again", [&] { scene->SetActive(bodyID, 1, 0); },
         "Car\n  World 2 4 k\n    Wheel 4 4 g\n    Body 1 4 k\n      Hatch 4 4 g\n    Eye 3 4 b\n"},
        {"add a subtree", [&] {
             // The switch goes under the id returned by the first insertion, so the tree has to
             // take in a parent and then its child from two separate changes.
             const std::uint32_t lamp = scene->Insert(Assembly("Lamps"), bodyID);
             scene->Insert(CountedPtr<SceneNode>(new SwitchNode("Modes")), lamp);
         },
         "Car\n  World 2 4 k\n    Wheel 4 4 g\n    Body 1 4 k\n      Hatch 4 4 g\n      Lamps 1 4 k\n        Modes 7 4 r\n"
         "    Eye 3 4 b\n"},
        {"remove an assembly with its subtree", [&] { scene->Remove(bodyID); },
         "Car\n  World 2 4 k\n    Wheel 4 4 g\n    Eye 3 4 b\n"},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(TreeBecomes(*window, step.tree), step.tree) << step.what;
    }
    // Every removed node's entry is gone from the table.
    EXPECT_FALSE(window->FindItem(bodyID).IsOk());
    EXPECT_FALSE(window->FindItem(doorID).IsOk());

    // An import from the console lands in the tree under the node it names.
    RegisterBuiltinModule("IOObj", &IOObj::Create);
    TempDir dir;
    // A minimal OBJ model: one object with three vertices and a single triangle. Face indices in
    // this format count from 1.
    const std::string file = dir.Write("bracket.obj", "o Bracket\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    ASSERT_TRUE(kernel->GetInterpreter().Execute(
        wxString::Format("importscene \"%s\" %u %u", file, unsigned(scene->GetSceneID()), unsigned(wheelID))));
    std::string seen;
    // Tree and scene already agree before the import, so equality alone could end the wait at
    // once. The size test holds it until the wheel's subtree has at least two entries. seen is
    // refreshed on each pass, so a failure prints the last tree.
    EXPECT_TRUE(PumpUntil([&] {
        seen = DumpTree(*window);
        std::vector<std::uint32_t> below;
        scene->GetSubtreeNodeIDs(below, wheelID);
        return below.size() >= 2 && seen == DumpScene(*scene);
    })) << seen;
    RegisterBuiltinModule("IOObj", nullptr);
}

// Started before any scene is open, as "kelo -RSceneGraph model.obj" starts it: the window shows the
// model once its file has come in.
TEST_F(SceneGraphWindowTest, StartedBeforeAnySceneItShowsTheFirstModelThatComes)
{
    // The scene is taken from the manager and the test's own pointer is dropped before the window
    // starts, so the window has no scene to show at first.
    kernel->GetSceneManager()->RemoveScene(scene->GetSceneID());
    scene = CountedPtr<Scene>();
    SceneGraphWindow* window = RunFromConsole();
    ASSERT_NE(window, nullptr);
    RegisterBuiltinModule("IOObj", &IOObj::Create);
    TempDir dir;
    const std::string file = dir.Write("bracket.obj", "o Bracket\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    // Unlike the import under a named node, this one gives neither a scene nor a node id.
    ASSERT_TRUE(kernel->GetInterpreter().Execute(wxString::Format("importscene \"%s\"", file)));
    std::string seen, expected;
    // The dumps are compared only when exactly one scene exists and it holds geometry. A scene
    // still without its mesh therefore can't pass by matching an equally bare tree.
    EXPECT_TRUE(PumpUntil([&] {
        std::vector<std::uint16_t> ids;
        kernel->GetSceneManager()->GetSceneIDs(ids);
        if (ids.size() != 1) return false;
        CountedPtr<Scene> model = kernel->GetSceneManager()->GetScene(ids[0]);
        std::vector<CountedPtr<SceneNode>> geometry;
        if (model) model->GetNodesByType(SceneNode::GEOMETRY, geometry);
        if (geometry.empty()) return false;
        expected = DumpScene(*model);
        return (seen = DumpTree(*window)) == expected;
    })) << "the tree:\n" << seen << "the scene:\n" << expected;
    RegisterBuiltinModule("IOObj", nullptr);
}

TEST_F(SceneGraphWindowTest, ReleasingTheModuleClosesItsWindowAndClosingTheWindowReleasesTheModule)
{
    // Released from the parameter pane (or the console): the window goes first.
    wxWeakRef<SceneGraphWindow> window = RunFromConsole();
    ASSERT_TRUE(window);
    // The id is read while the window exists, since the release destroys the window it is read
    // from.
    const ModuleID id = window->GetModuleID();
    kernel->GetEventHandler()->PostToMainThread(NewEvent<Event::MODULE_RELEASE>(id));
    // The weak reference turns null when the window is destroyed, so this waits for both the
    // window and its module to be gone.
    EXPECT_TRUE(PumpUntil([&] { return !window && !SceneGraphModule(); }));
    // Changes after the release reach no window.
    scene->Rename(wheelID, "Spare");
    PumpGui();

    // Closed by the user: the module goes.
    window = RunFromConsole();
    ASSERT_TRUE(window);
    window->Close();
    EXPECT_TRUE(PumpUntil([&] { return !window && !SceneGraphModule(); }));
}

TEST_F(SceneGraphWindowTest, IconSizesAreBoundedAndAFloatOnParentChangeIsRefused)
{
    SceneGraphWindow* window = RunFromConsole();
    ASSERT_NE(window, nullptr);
    // The image list is fetched from the tree on each call, so a size read after a change never
    // comes from an earlier list.
    const auto shownSize = [&] {
        int w = 0, h = 0;
        window->GetTree()->GetImageList()->GetSize(0, w, h);
        return w;
    };
    EXPECT_EQ(shownSize(), 16);
    // The cases run in order on one window: "abc" is no number and keeps the 32 set before it. A
    // leading blank and plus sign are accepted, and "48px" counts as 48. Results stay within 1 to
    // 256, even for a number too long for 64 bits, and an empty text gives 1 instead of keeping
    // the old size.
    const struct {
        const char* text;
        int size;
    } cases[] = {{"32", 32}, {"abc", 32}, {" +24", 24}, {"100000", 256}, {"99999999999999999999", 256}, {"-5", 1}, {"0", 1},
                 {"", 1}, {"48px", 48}};
    const ParameterID iconsSize("SceneGraph", "iconsSize", std::uint16_t(window->GetModuleID().Instance()));
    for (const auto& c : cases) {
        kernel->GetParameters().Set(iconsSize, c.text, wxString());
        EXPECT_TRUE(PumpUntil([&] { return shownSize() == c.size; })) << c.text << " shows " << shownSize();
    }

    // The capture starts before the parameter is set so that the refusal can't be logged unseen.
    LogCapture log;
    const long style = window->GetWindowStyleFlag();
    const ParameterID floatOnParent("SceneGraph", "floatOnParent", std::uint16_t(window->GetModuleID().Instance()));
    kernel->GetParameters().Set(floatOnParent, "0", wxString());
    EXPECT_TRUE(PumpUntil([&] { return log.Has("<SceneGraph>The floatOnParent must be set before window creation.", 1); }));
    // The logged refusal shows that the change has been dealt with, so an unchanged style now
    // means it was turned down and not merely still pending.
    EXPECT_EQ(window->GetWindowStyleFlag(), style);
    EXPECT_TRUE((style & wxFRAME_FLOAT_ON_PARENT) != 0);
}

TEST_F(SceneGraphWindowTest, RenamingTheSceneItemRenamesTheSceneAndANodeItemAsksTheScene)
{
    SceneGraphWindow* window = RunFromConsole();
    ASSERT_NE(window, nullptr);
    CheckTreeCtrl* tree = window->GetTree();
    // The event is built by hand and processed synchronously. The scene's new name can therefore
    // be checked right after it, while the node's rename below is waited for.
    wxTreeEvent edit(wxEVT_TREE_END_LABEL_EDIT, tree, tree->GetRootItem());
    edit.SetLabel("Roadster");
    tree->GetEventHandler()->ProcessEvent(edit);
    EXPECT_EQ(scene->GetName(), "Roadster");

    wxTreeEvent node(wxEVT_TREE_END_LABEL_EDIT, tree, window->FindItem(wheelID));
    node.SetLabel("Spare wheel");
    tree->GetEventHandler()->ProcessEvent(node);
    EXPECT_TRUE(PumpUntil([&] {
        CountedPtr<SceneNode> wheel = scene->GetNode(wheelID);
        // The node's lock is held for reading while its name is compared, and released at the end
        // of each pass.
        ReadLockGuard guard(*wheel);
        return wheel->name == "Spare wheel";
    }));
    EXPECT_EQ(TreeBecomes(*window, DumpScene(*scene)), DumpScene(*scene));
}

}  // namespace
}  // namespace KELO::Testing

/*
 * Checks what the scene graph window shows and hides, and what it reports about nodes. The
 * isolated view does not touch the scene itself: it returns a list of changes, which the tests
 * apply before they look at the visible nodes. Switching it on and off again must restore the
 * earlier state, including nodes that were hidden before. The remaining tests cover the
 * environment probe marks of a selection and the info text for nodes and scenes.
 */
#include "scenegraph/sgvisibility.h"

#include "core/scene/scenetesting.h"
#include "scene/nodes/geometrynode.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace KELO {
namespace {

using namespace SceneGraphVisibility;
using Testing::Assembly;

// root / { A / { A1, A2 / A2a }, B / B1 }, by name.
struct Tree {
    CountedPtr<Scene> scene = Testing::NewScene();
    std::map<std::string, std::uint32_t> ids;
    Tree()
    {
        ids["root"] = scene->Insert(Assembly("root"), NODE_ID_NONE);
        // Parents come before their children, because each insert looks up the parent's ID by name
        // and a missing name would silently yield 0.
        for (const auto& [name, parent] : std::vector<std::pair<std::string, std::string>>{
                 {"A", "root"}, {"A1", "A"}, {"A2", "A"}, {"A2a", "A2"}, {"B", "root"}, {"B1", "B"}})
            ids[name] = scene->Insert(Assembly(name), ids[parent]);
    }
    // Plays the part of the caller, which carries out the changes a view returns.
    void Apply(const std::vector<ActiveChange>& changes)
    {
        for (const ActiveChange& c : changes) scene->SetActive(c.nodeID, c.active, 0);
    }
    std::set<std::string> Visible() const
    {
        std::set<std::string> out;
        for (const auto& [name, id] : ids)
            if (scene->IsNodeActive(id)) out.insert(name);
        return out;
    }
};

// The visible names are the whole expected set, so a node left visible by mistake fails a case
// just as a missing one does.
struct IsolateCase {
    const char* what;
    std::vector<std::string> hiddenBefore;
    std::vector<std::string> selection;
    std::set<std::string> visible;
};

const IsolateCase ISOLATE_CASES[] = {
    {"a leaf", {}, {"A1"}, {"root", "A", "A1"}},
    {"an assembly keeps its subtree", {}, {"A2"}, {"root", "A", "A2", "A2a"}},
    {"a hidden ancestor is shown", {"A"}, {"A2a"}, {"root", "A", "A2", "A2a"}},
    {"two branches", {}, {"A1", "B1"}, {"root", "A", "A1", "B", "B1"}},
    {"a hidden node selected", {"B1"}, {"B1"}, {"root", "B", "B1"}},
    {"a selected node and its descendant", {"A2a"}, {"A", "A2a"}, {"root", "A", "A1", "A2", "A2a"}},
};

TEST(SceneGraphVisibility, IsolatedViewShowsTheSelectionAndRestoresTheTree)
{
    for (const IsolateCase& c : ISOLATE_CASES) {
        Tree tree;
        for (const std::string& name : c.hiddenBefore) tree.scene->SetActive(tree.ids[name], 0, 0);
        // Taken after the initial hiding: the tree has to return to this state, not to one with
        // everything shown.
        const std::set<std::string> before = tree.Visible();
        std::vector<std::uint32_t> selection;
        for (const std::string& name : c.selection) selection.push_back(tree.ids[name]);
        IsolatedView view;

        tree.Apply(view.Toggle(*tree.scene, selection));
        EXPECT_TRUE(view.IsOn()) << c.what;
        EXPECT_EQ(tree.Visible(), c.visible) << c.what;

        // The empty selection shows that switching off works from what the view remembered.
        tree.Apply(view.Toggle(*tree.scene, {}));   // off, whatever is selected then
        EXPECT_FALSE(view.IsOn()) << c.what;
        EXPECT_EQ(tree.Visible(), before) << c.what;
    }
}

TEST(SceneGraphVisibility, IsolatedViewWithNothingSelectedChangesNothing)
{
    Tree tree;
    IsolatedView view;
    EXPECT_TRUE(view.Toggle(*tree.scene, {}).empty());
    // An ID the scene does not know counts as no selection; otherwise the view would hide the
    // whole tree with nothing left to show.
    EXPECT_TRUE(view.Toggle(*tree.scene, {9999}).empty());
    EXPECT_FALSE(view.IsOn());
}

TEST(SceneGraphVisibility, ProbeMarksNeedEveryNodeAndSomeSelection)
{
    Tree tree;
    const std::uint32_t a = tree.ids["A"], b = tree.ids["B"];
    tree.scene->ToggleEnvironmentProbe(a, 0.01f, 100, 64, 1);   // enabled, static
    tree.scene->ToggleEnvironmentProbe(b, 0.01f, 100, 64, 0);   // enabled, dynamic
    struct Case {
        std::vector<std::uint32_t> selection;
        bool dynamic, isStatic;
    };
    // The dynamic mark needs a probe on every selected node, and the static mark needs each of
    // them to be static too. A alone sets both, adding the dynamic B clears the static mark, and
    // adding A1, which has no probe, clears both.
    const Case cases[] = {{{}, false, false}, {{a}, true, true}, {{a, b}, true, false}, {{a, tree.ids["A1"]}, false, false}};
    for (const Case& c : cases) {
        const ProbeState state = GetEnvironmentProbeState(tree.scene.Get(), c.selection);
        EXPECT_EQ(state.dynamic, c.dynamic) << c.selection.size();
        EXPECT_EQ(state.isStatic, c.isStatic) << c.selection.size();
    }
    EXPECT_FALSE(GetEnvironmentProbeState(nullptr, {a}).dynamic);
}

TEST(SceneGraphVisibility, InfoTextOfAGeometryNodeEndsWithItsBounds)
{
    Tree tree;
    CountedPtr<GeometryNode> node(new GeometryNode("box"));
    const std::uint32_t id = tree.scene->Insert(node, tree.ids["A"]);
    CountedPtr<GeometryTriangles> cube = Testing::Cube();
    // Makes the box differ on each axis. From a cube between -1 and 1 come X 0 to 2, Y -2 to 2 and
    // Z -0.5 to 0.5, hence the extent (2, 4, 1) and the volume 2 * 4 * 1 = 8.
    for (Vector3& v : cube->vertices) v = {v.x + 1, v.y * 2, v.z * 0.5f};
    tree.scene->SetGeometry(id, tree.scene->AddGeometry(cube));

    const wxString text = InfoText(tree.scene.Get(), 3, false, id);
    EXPECT_TRUE(text.StartsWith(node->ToString())) << text;
    EXPECT_TRUE(text.EndsWith("\nMinBound: (0, -2, -0.5)\nMaxBound: (2, 2, 0.5)\nExtent: (2, 4, 1)\nVolume: 8")) << text;
    // The scene number passed in appears only in the messages here; the lookup uses the scene
    // pointer.
    EXPECT_EQ(InfoText(tree.scene.Get(), 3, false, 777), "Node not found (nodeID=777, sceneID=3)");
    EXPECT_EQ(InfoText(nullptr, 3, false, id), "Scene not found (sceneID=3)");
    // With the flag set, the text describes the scene, even though a valid node ID is given.
    EXPECT_EQ(InfoText(tree.scene.Get(), 3, true, id), tree.scene->ToString());
}

}  // namespace
}  // namespace KELO

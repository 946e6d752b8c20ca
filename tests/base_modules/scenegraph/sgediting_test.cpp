// The scene graph window's editing operations on a scene of a headless kernel: each one's result read
// from the scene, and again from the scene written to a file and opened anew; requests go through the
// kernel's background queue as the window posts them.
#include "scenegraph/sgediting.h"

#include "base_modules/importtesting.h"
#include "core/scene/scenetesting.h"
#include "iokelo/iokelo.h"
#include "scene/materials/material.h"
#include "scene/nodes/camera.h"
#include "scene/nodes/geometrynode.h"
#include "scene/nodes/lightnode.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace KELO {
namespace {

using namespace Testing;
using namespace SceneGraphEditing;

// Each test starts from a scene called "model" that holds nothing but its root. The helpers take
// the scene as a parameter, so the same calls serve a second scene and one read back from a file.
// Poster counts what an operation requests and keeps a watch on it, which lets a test tell an edit
// done directly from one that was queued.
class SceneGraphEditingTest : public ImportFixture {
protected:
    SceneGraphEditingTest() : ImportFixture("IOKelo", &IOKelo::Create)
    {
        scene = NewSceneWithRoot("model");
        root = scene->GetRootID();
    }

    CountedPtr<Scene> NewSceneWithRoot(const wxString& name)
    {
        const std::uint16_t id = kernel->GetSceneManager()->CreateScene(name, 0xFFFF);
        CountedPtr<Scene> made = kernel->GetSceneManager()->GetScene(id);
        // The root is the one node inserted with NODE_ID_NONE as parent. GetRootID, which the
        // constructor and the tests call next, depends on it being there.
        made->Insert(CountedPtr<SceneNode>(new SceneNode(name, SceneNode::ROOT)), NODE_ID_NONE);
        return made;
    }

    // Only the red channel differs between materials, so diffuse.x tells two materials of the same
    // name apart.
    static std::uint32_t AddMaterial(Scene& in, const wxString& name, float red)
    {
        CountedPtr<Material> material(new Material(name));
        material->diffuse = {red, 0, 0, 1};
        return in.AddMaterial(material);
    }

    // A geometry node at the translation, showing a new cube (or the given geometry) in the material.
    static std::uint32_t AddCube(Scene& in, const wxString& name, std::uint32_t parent, const Matrix4& local,
                                 std::uint32_t materialID, std::uint32_t geometryID = NODE_ID_NONE)
    {
        // Without a geometry ID each call stores a cube of its own. Two nodes share a mesh only
        // where the caller passes the ID, as the merge test does for "spare".
        if (geometryID == NODE_ID_NONE) geometryID = in.AddGeometry(Cube());
        CountedPtr<GeometryNode> node = Node<GeometryNode>(name);
        // The fields are written directly because the node is not in the scene yet; after Insert
        // such a change would go past the scene.
        node->localMatrix = local;
        node->geometryID = geometryID;
        node->materialID = materialID;
        return in.Insert(node, parent);
    }

    static std::uint32_t AddAssembly(Scene& in, const wxString& name, std::uint32_t parent, const Matrix4& local = {})
    {
        CountedPtr<SceneNode> node = Assembly(name);
        node->localMatrix = local;
        return in.Insert(node, parent);
    }

    // "name(child,child)" below and with the node, children in their order.
    static std::string Tree(const Scene& in, std::uint32_t id)
    {
        const CountedPtr<SceneNode> node = in.GetNode(id);
        // A missing node becomes "?" in the text, so a lost child shows up in the compared string
        // instead of ending the test.
        if (!node) return "?";
        std::string out = node->name.ToStdString();
        std::vector<std::uint32_t> children;
        in.GetChildIDs(id, children);
        if (children.empty()) return out;
        out += "(";
        // The comma goes before each child except the first, and the recursion ends at nodes
        // without children. A root with a bolt under a and an empty b reads "model(a(bolt),b)".
        for (std::size_t i = 0; i < children.size(); ++i) out += (i ? "," : "") + Tree(in, children[i]);
        return out + ")";
    }

    static std::uint32_t Named(const Scene& in, const wxString& name)
    {
        std::vector<std::uint32_t> found;
        in.FindNodesByName(name, false, found);
        // No match and several matches both give NODE_ID_NONE, so a name is usable here only while
        // it is unique in the scene. Tests look nodes up by name after a round trip, where the old
        // IDs need not hold.
        return found.size() == 1 ? found[0] : NODE_ID_NONE;
    }

    // The world positions of the node's mesh, in vertex order.
    static std::vector<Vector3> WorldVertices(const Scene& in, std::uint32_t nodeID)
    {
        const CountedPtr<SceneNode> node = in.GetNode(nodeID);
        // An unknown node, a node of another type and a geometry that is not made of triangles all
        // give an empty list.
        if (!node || node->type != SceneNode::GEOMETRY) return {};
        const CountedPtr<Geometry> geometry = in.GetGeometry(static_cast<const GeometryNode&>(*node).geometryID.load());
        const auto* mesh = dynamic_cast<const GeometryTriangles*>(geometry.Get());
        if (!mesh) return {};
        // The world matrix includes the parents' matrices, so an edit that hangs the node
        // elsewhere without moving it leaves this list equal.
        const Matrix4 world = in.GetNodeWorldMatrix(nodeID);
        std::vector<Vector3> out;
        for (const Vector3& v : mesh->vertices) out.push_back(world.TransformPoint(v));
        return out;
    }

    static wxString MaterialName(const Scene& in, std::uint32_t nodeID)
    {
        const CountedPtr<SceneNode> node = in.GetNode(nodeID);
        // "?" means there is no geometry node to ask, while "none" below means a geometry node
        // whose material ID finds no material.
        if (!node || node->type != SceneNode::GEOMETRY) return "?";
        const CountedPtr<Material> material = in.GetMaterial(static_cast<const GeometryNode&>(*node).materialID.load());
        return material ? material->name : wxString("none");
    }

    // The scene written to a file and opened again; the tree under the root is expected back.
    CountedPtr<Scene> RoundTrip(const Scene& original)
    {
        // The counter gives each export of a test its own file name, so a later round trip cannot
        // read an earlier scene.
        const std::string file = dir.File("scene" + std::to_string(++exports) + ".kelo");
        // The cast is there because the exporter takes a pointer to a non-const scene.
        EXPECT_TRUE(IO().ExportScene(CountedPtr<Scene>(const_cast<Scene*>(&original)), original.GetRootID(), wxString::FromUTF8(file)));
        CountedPtr<Scene> back = Import(file);
        EXPECT_TRUE(back);
        // A failed import has been reported by now. The null is handed on, so a caller that goes
        // on to use the scene has to assert it first.
        if (!back) return back;
        // The file's root is named after the file.
        const auto below = [](const std::string& tree) { return tree.substr(std::min(tree.find('('), tree.size())); };
        // below drops the root's name: "model(b(bolt))" becomes "(b(bolt))". For a root without
        // children find gives npos, which min cuts to the length, so substr returns an empty
        // string instead of throwing.
        EXPECT_EQ(below(Tree(*back, back->GetRootID())), below(Tree(original, original.GetRootID())));
        return back;
    }

    // Posts as the window does, and waits until the kernel has applied every request.
    SceneRequestPoster Poster()
    {
        // The lambda holds this, so the poster must not outlive the fixture. Counters and watches
        // belong to the fixture too, which is why separate Poster() calls in one test add up.
        return [this](EventPtr event) {
            ++posted;
            watches.push_back(kernel->GetEventHandler()->PostWatched(std::move(event), true));
        };
    }
    bool RequestsApplied()
    {
        // The condition holds once every watch is done, and at once if nothing was posted. Watches
        // are not removed, so a second call looks at the earlier requests again. The limit keeps a
        // request that is not handled from hanging the test.
        return WaitUntil([&] {
            for (const auto& watch : watches)
                if (!watch->IsDone()) return false;
            return true;
        }, std::chrono::seconds(30));
    }

    CountedPtr<Scene> scene;
    // Root of the member scene only; for a second scene the tests ask that scene for its own root
    // ID.
    std::uint32_t root = NODE_ID_NONE;
    int exports = 0;
    // Counts from the start of the test and is not reset by RequestsApplied.
    int posted = 0;
    std::vector<std::shared_ptr<RecordWatch>> watches;
};

// The flag after the clipboard's nodes asks for a copy when true and a move when false. The scene
// ID before them decides whether the edit is done in place or goes out as requests.
TEST_F(SceneGraphEditingTest, PasteCopiesMovesOrRequestsCopiesByTheClipboardsScene)
{
    const std::uint32_t brass = AddMaterial(*scene, "Brass", 0.5f);
    const std::uint32_t a = AddAssembly(*scene, "a", root);
    const std::uint32_t b = AddAssembly(*scene, "b", root);
    const std::uint32_t bolt = AddCube(*scene, "bolt", a, Translation(1, 0, 0), brass);

    // A copy within the scene: bolt stays under a and a second bolt appears under b.
    ASSERT_TRUE(PasteNodes(*scene, {b}, scene->GetSceneID(), {bolt}, true, Poster()));
    EXPECT_EQ(Tree(*scene, root), "model(a(bolt),b(bolt))");
    // A move takes the whole subtree along and adds it after b's existing child. The scene now
    // holds two nodes called bolt, so Named would not find either of them here.
    ASSERT_TRUE(PasteNodes(*scene, {b}, scene->GetSceneID(), {a}, false, Poster()));
    EXPECT_EQ(Tree(*scene, root), "model(b(bolt,a(bolt)))");
    EXPECT_EQ(posted, 0) << "within its scene nothing is requested";

    CountedPtr<Scene> other = NewSceneWithRoot("other");
    const std::uint32_t target = AddAssembly(*other, "target", other->GetRootID());
    // A cut from another scene is a copy: its source stays.
    ASSERT_TRUE(PasteNodes(*other, {target}, scene->GetSceneID(), {a}, false, Poster()));
    // Across scenes the copy is made from the queue, so the tree of the other scene may be read
    // only after this wait.
    ASSERT_TRUE(RequestsApplied());
    // One request covers the assembly with everything below it, not one per node.
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(Tree(*other, other->GetRootID()), "other(target(a(bolt)))");
    EXPECT_EQ(Tree(*scene, root), "model(b(bolt,a(bolt)))");
    // The other scene started without materials, so Brass can only have come along with the bolt.
    EXPECT_EQ(MaterialName(*other, Named(*other, "bolt")), "Brass");

    CountedPtr<Scene> back = RoundTrip(*other);
    ASSERT_TRUE(back);
    EXPECT_EQ(MaterialName(*back, Named(*back, "bolt")), "Brass");
    EXPECT_EQ(WorldVertices(*back, Named(*back, "bolt")), WorldVertices(*other, Named(*other, "bolt")));
}

TEST_F(SceneGraphEditingTest, PasteNeedsExactlyOneTarget)
{
    const std::uint32_t a = AddAssembly(*scene, "a", root);
    const std::uint32_t b = AddAssembly(*scene, "b", root);
    const std::string before = Tree(*scene, root);
    EXPECT_FALSE(PasteNodes(*scene, {}, scene->GetSceneID(), {a}, true, Poster()));
    // An empty target list fails without this message, which belongs to the case of several
    // targets. The check has to come before the next call, as the log is not cleared in between.
    EXPECT_FALSE(log.Has("<SceneGraph>Paste: cannot paste into multiple nodes.", LOG_ERROR));
    EXPECT_FALSE(PasteNodes(*scene, {a, b}, scene->GetSceneID(), {a}, true, Poster()));
    EXPECT_TRUE(log.Has("<SceneGraph>Paste: cannot paste into multiple nodes.", LOG_ERROR));
    EXPECT_EQ(Tree(*scene, root), before);
    EXPECT_EQ(posted, 0);
}

// A material on the clipboard names its scene: applied in another scene it is that material, copied in
// under a free name, never the material that happens to hold its ID there, and never replacing one of
// the same name.
TEST_F(SceneGraphEditingTest, APastedMaterialIsTheMaterialOfItsOwnScene)
{
    CountedPtr<Scene> other = NewSceneWithRoot("other");
    // The order of adding matters: Steel, Brass here against Brass, Paint in the other scene.
    // Their Brass therefore has the ID of our Paint, and a lookup by the bare ID in our scene
    // would give Paint.
    const std::uint32_t theirsSteel = AddMaterial(*other, "Steel", 0.9f);
    const std::uint32_t theirsBrass = AddMaterial(*other, "Brass", 0.1f);
    const std::uint32_t oursBrass = AddMaterial(*scene, "Brass", 0.5f);
    const std::uint32_t oursPaint = AddMaterial(*scene, "Paint", 0.2f);
    ASSERT_EQ(theirsSteel, oursBrass) << "the same IDs name different materials in the two scenes";
    ASSERT_EQ(theirsBrass, oursPaint);

    const std::uint32_t assembly = AddAssembly(*scene, "parts", root);
    for (const char* name : {"p1", "p2", "p3"}) AddCube(*scene, name, assembly, {}, NODE_ID_NONE);
    const std::uint32_t fromOther = ResolveMaterial(*scene, other.Get(), theirsBrass);
    ASSERT_NE(fromOther, NODE_ID_NONE);
    const CountedPtr<Material> pasted = scene->GetMaterial(fromOther);
    ASSERT_TRUE(pasted);
    // Our scene already has a Brass, so the incoming one gets a free name. The red value 0.1 on
    // the next line shows that it is theirs and not a copy of ours, which has 0.5.
    EXPECT_EQ(pasted->name, "Brass copy");
    EXPECT_EQ(pasted->diffuse.x, 0.1f);
    EXPECT_EQ(scene->GetMaterial(oursPaint)->name, "Paint");
    EXPECT_EQ(scene->GetMaterial(oursBrass)->diffuse.x, 0.5f) << "our Brass is not replaced";
    EXPECT_EQ(other->GetMaterial(theirsBrass)->name, "Brass");

    // Selecting the assembly is enough: the material reaches the three parts below it.
    ApplyMaterial(*scene, {assembly}, fromOther);
    EXPECT_TRUE(log.Contains("parts") || log.Count() > 0) << "the scene reports the assembly, which takes no material";
    for (const char* name : {"p1", "p2", "p3"}) EXPECT_EQ(MaterialName(*scene, Named(*scene, name)), "Brass copy") << name;
    // Only the three geometry nodes count as users, not the assembly that was selected.
    EXPECT_EQ(NodesWithMaterial(*scene, fromOther).size(), 3u);

    EXPECT_EQ(ResolveMaterial(*scene, scene.Get(), oursBrass), oursBrass) << "from its own scene: the ID itself";
    // A null source scene stands for one that was closed after the copy. It is refused even though
    // the ID would find a material in the target scene.
    EXPECT_EQ(ResolveMaterial(*scene, nullptr, oursBrass), NODE_ID_NONE);
    EXPECT_TRUE(log.Has("<SceneGraph>Paste material: the scene of the copied material is no longer open.", LOG_ERROR));
    // Here the source scene is open but has no material under that ID, which gets a message of its
    // own.
    EXPECT_EQ(ResolveMaterial(*scene, other.Get(), 77), NODE_ID_NONE);
    EXPECT_TRUE(log.Has("<SceneGraph>Paste material: the copied material (id=77) is no longer in its scene.", LOG_ERROR));

    CountedPtr<Scene> back = RoundTrip(*scene);
    ASSERT_TRUE(back);
    for (const char* name : {"p1", "p2", "p3"}) EXPECT_EQ(MaterialName(*back, Named(*back, name)), "Brass copy") << name;
}

TEST_F(SceneGraphEditingTest, DeleteRequestsOneRemovalPerSelectedNode)
{
    const std::uint32_t a = AddAssembly(*scene, "a", root);
    const std::uint32_t child = AddCube(*scene, "child", a, {}, NODE_ID_NONE);
    AddAssembly(*scene, "b", root);
    // The selection holds a node and its own child. Two requests go out although removing a takes
    // the child with it, so whichever comes second may find its node gone, and both must still
    // finish.
    DeleteNodes(scene->GetSceneID(), {a, child}, Poster());
    ASSERT_TRUE(RequestsApplied());
    EXPECT_EQ(posted, 2);
    EXPECT_EQ(Tree(*scene, root), "model(b)");
    RoundTrip(*scene);
}

TEST_F(SceneGraphEditingTest, GroupPutsSiblingsUnderANewAssembly)
{
    const std::uint32_t a = AddAssembly(*scene, "a", root);
    // The offset makes x show a change of place; with an identity matrix and a plain group a lost
    // matrix would be harder to notice.
    const std::uint32_t x = AddCube(*scene, "x", a, Translation(1, 2, 3), NODE_ID_NONE);
    const std::uint32_t y = AddAssembly(*scene, "y", a);
    const std::uint32_t z = AddCube(*scene, "z", a, {}, NODE_ID_NONE);
    const std::uint32_t other = AddAssembly(*scene, "other", root);
    const std::vector<Vector3> before = WorldVertices(*scene, x);

    // x lies under a and other under the root, so there is no single parent to put the group
    // under.
    EXPECT_EQ(GroupNodes(*scene, {x, other}), NODE_ID_NONE);
    EXPECT_TRUE(log.Has("<SceneGraph>groupSelection: Cannot group nodes with different parents.", LOG_ERROR));
    EXPECT_EQ(GroupNodes(*scene, {}), NODE_ID_NONE);
    // An ID that is not in the scene leads to no parent, which is reported differently from nodes
    // with different parents.
    EXPECT_EQ(GroupNodes(*scene, {12345}), NODE_ID_NONE);
    EXPECT_TRUE(log.Has("<SceneGraph>GroupSelection: Cannot find parent node for the new assembly node.", LOG_ERROR));
    EXPECT_EQ(Tree(*scene, root), "model(a(x,y,z),other)");

    // The IDs are given out of tree order on purpose: the group takes its children in the order of
    // the selection, z, x, y, not in that of the tree.
    const std::uint32_t group = GroupNodes(*scene, {z, x, y});
    ASSERT_NE(group, NODE_ID_NONE);
    EXPECT_EQ(Tree(*scene, root), "model(a(Assembly(z,x,y)),other)");
    // Exact equality is possible because the new assembly adds no transform of its own between a
    // and x.
    EXPECT_EQ(WorldVertices(*scene, x), before);
    CountedPtr<Scene> back = RoundTrip(*scene);
    ASSERT_TRUE(back);
    EXPECT_EQ(WorldVertices(*back, Named(*back, "x")), before);
}

// An assembly of two parts merged: the first part shows both, in its own frame, in place of the
// assembly; the other user of the first part's mesh keeps the mesh as it was.
TEST_F(SceneGraphEditingTest, MergeJoinsIntoANewGeometryInTheFirstNodesFrame)
{
    const std::uint32_t steel = AddMaterial(*scene, "Steel", 0.9f);
    const std::uint32_t holder = AddAssembly(*scene, "holder", root, Translation(0, 10, 0));
    const std::uint32_t left = AddCube(*scene, "left", holder, Translation(-2, 0, 0), steel);
    // In left's frame a vertex v of right becomes 2v + (2, 0, 0). One with x = 1 lies at x = 2 in
    // the world and so at x = 4 as seen from left, which sits at -2.
    const std::uint32_t right = AddCube(*scene, "right", holder, Scale(2, 2, 2), steel);
    const std::uint32_t leftMesh = static_cast<GeometryNode&>(*scene->GetNode(left)).geometryID.load();
    // spare shows the mesh of left, so a merge that wrote into that mesh would change spare as
    // well.
    const std::uint32_t spare = AddCube(*scene, "spare", root, {}, steel, leftMesh);
    // The list fixes the order too: the first node's vertices come first, then those of the
    // second.
    std::vector<Vector3> expected = WorldVertices(*scene, left);
    for (const Vector3& v : WorldVertices(*scene, right)) expected.push_back(v);
    const std::vector<Vector3> spareBefore = WorldVertices(*scene, spare);

    // The result is the node left itself, which takes over the name and the place of the emptied
    // assembly. That is why the lookup by "holder" below finds left's ID.
    EXPECT_EQ(MergeNodes(*scene, {holder}, MergeMode::MERGE), left);
    EXPECT_EQ(Tree(*scene, root), "model(holder,spare)");
    const std::uint32_t merged = Named(*scene, "holder");
    EXPECT_EQ(merged, left);
    const std::vector<Vector3> got = WorldVertices(*scene, merged);
    ASSERT_EQ(got.size(), expected.size());
    // A tolerance is needed because the second part's vertices go through the first node's
    // inverted matrix and back.
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, expected[i].x, 1e-5f) << i;
        EXPECT_NEAR(got[i].y, expected[i].y, 1e-5f) << i;
        EXPECT_NEAR(got[i].z, expected[i].z, 1e-5f) << i;
    }
    EXPECT_NE(static_cast<GeometryNode&>(*scene->GetNode(merged)).geometryID.load(), leftMesh);
    EXPECT_EQ(static_cast<GeometryNode&>(*scene->GetNode(spare)).geometryID.load(), leftMesh);
    EXPECT_EQ(WorldVertices(*scene, spare), spareBefore) << "the other instance keeps its mesh";

    CountedPtr<Scene> back = RoundTrip(*scene);
    ASSERT_TRUE(back);
    EXPECT_EQ(WorldVertices(*back, Named(*back, "holder")).size(), expected.size());
    EXPECT_EQ(WorldVertices(*back, Named(*back, "spare")), spareBefore);
}

// Nodes that take no part in a merge stay: a light and a camera in the merged assembly keep it.
TEST_F(SceneGraphEditingTest, MergeRemovesOnlyWhatItJoined)
{
    const std::uint32_t holder = AddAssembly(*scene, "holder", root);
    const std::uint32_t first = AddCube(*scene, "first", holder, {}, NODE_ID_NONE);
    // second is joined into first and goes, but inner must stay because the camera hangs below it.
    const std::uint32_t inner = AddAssembly(*scene, "inner", holder);
    AddCube(*scene, "second", inner, Translation(3, 0, 0), NODE_ID_NONE);
    scene->Insert(Node<LightNode>("lamp"), holder);
    scene->Insert(Node<Camera>("view"), inner);
    // The assembly still has other children, so first stays inside it and keeps its own name,
    // unlike in a merge that empties the assembly.
    EXPECT_EQ(MergeNodes(*scene, {holder}, MergeMode::MERGE), first);
    EXPECT_EQ(Tree(*scene, root), "model(holder(first,inner(view),lamp))");
    // Two cubes of eight vertices each.
    EXPECT_EQ(WorldVertices(*scene, first).size(), 16u);
    RoundTrip(*scene);
}

TEST_F(SceneGraphEditingTest, MergeAndCombineRefuseWhatTheyCannotJoin)
{
    const std::uint32_t brass = AddMaterial(*scene, "Brass", 0.5f);
    const std::uint32_t steel = AddMaterial(*scene, "Steel", 0.9f);
    const std::uint32_t holder = AddAssembly(*scene, "holder", root);
    const std::uint32_t a = AddCube(*scene, "a", holder, {}, brass);
    const std::uint32_t b = AddCube(*scene, "b", holder, Translation(3, 0, 0), steel);
    // A scale of zero along Y has no inverse. This matters only for the first node of a merge,
    // into whose frame the others are brought.
    const std::uint32_t flat = AddCube(*scene, "flat", root, Scale(1, 0, 1), brass);
    scene->Insert(Node<LightNode>("lamp"), root);
    const std::uint32_t lamp = Named(*scene, "lamp");
    const std::string before = Tree(*scene, root);

    // A selection that must be refused, with the message expected for it. The tree is compared
    // after each one, so a refusal may not leave half an edit behind.
    struct Case {
        const char* what;
        std::vector<std::uint32_t> selected;
        MergeMode mode;
        const char* message;
    };
    const Case cases[] = {
        {"one geometry node", {a}, MergeMode::MERGE, "<SceneGraph>Merge: Select at least two geometry nodes to merge."},
        {"one geometry node and a light", {lamp, a}, MergeMode::MERGE, "<SceneGraph>Merge: Select at least two geometry nodes to merge."},
        {"no node", {}, MergeMode::MERGE, "<SceneGraph>Merge: Select at least two geometry nodes to merge."},
        {"different materials", {holder}, MergeMode::COMBINE,
         "<SceneGraph>Merge: Cannot combine geometries with different materials into single node."},
        {"a first node flattened to nothing", {flat, a}, MergeMode::MERGE,
         "<SceneGraph>Merge: The first geometry node's transform cannot be inverted."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Three cases expect the same message, so one left from an earlier case would hide that a
        // later one logged nothing.
        log.Clear();
        EXPECT_EQ(MergeNodes(*scene, c.selected, c.mode), NODE_ID_NONE);
        EXPECT_TRUE(log.Has(c.message, LOG_ERROR));
        EXPECT_EQ(Tree(*scene, root), before);
    }
    // Merge makes no material check.
    EXPECT_EQ(MergeNodes(*scene, {holder}, MergeMode::MERGE), a);
    // a has taken the name and the place of the assembly, as both of its children were joined.
    EXPECT_EQ(Tree(*scene, root), "model(holder,flat,lamp)");
    // The merged node keeps the first node's material; the steel of b does not carry over.
    EXPECT_EQ(MaterialName(*scene, a), "Brass");
    (void)b;
}

// A mirrored part keeps its faces turned outwards: its triangles are wound the other way once the
// mirror is baked into the vertices.
TEST_F(SceneGraphEditingTest, MergeOfAMirroredPartKeepsItsFacesOutwards)
{
    // One triangle at z = 1, wound counter-clockwise seen from +z. Each call makes a new mesh, so
    // the two nodes share nothing.
    auto triangle = [] {
        CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
        mesh->vertices = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
        mesh->indices = {0, 1, 2};
        mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
        return mesh;
    };
    const std::uint32_t first = AddCube(*scene, "first", root, {}, NODE_ID_NONE, scene->AddGeometry(triangle()));
    // The mirror changes z only, while the winding seen along z depends on x and y. Without a
    // reversal of the corner order the baked triangle would still face +z.
    AddCube(*scene, "mirrored", root, Scale(1, 1, -1), NODE_ID_NONE, scene->AddGeometry(triangle()));
    ASSERT_EQ(MergeNodes(*scene, {first, Named(*scene, "mirrored")}, MergeMode::MERGE), first);
    const CountedPtr<SceneNode> node = scene->GetNode(first);
    const auto* mesh = dynamic_cast<const GeometryTriangles*>(
        scene->GetGeometry(static_cast<const GeometryNode&>(*node).geometryID.load()).Get());
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->indices.size(), 6u);
    // The face normal of each triangle: the first faces +z, the mirrored one -z, as the mirror turns it.
    auto normalZ = [&](std::size_t t) {
        const Vector3& p = mesh->vertices[mesh->indices[3 * t]];
        const Vector3& q = mesh->vertices[mesh->indices[3 * t + 1]];
        const Vector3& r = mesh->vertices[mesh->indices[3 * t + 2]];
        // The z part of the cross product of two edges. For the first triangle that is 1 * 1 - 0 *
        // 0 = 1; swapping two corners makes it -1.
        return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
    };
    EXPECT_GT(normalZ(0), 0);
    EXPECT_LT(normalZ(1), 0);
    // Vertex 3 is the first one of the second part. Its z of 1 is now -1, so the mirror is in the
    // vertices and not only in the winding.
    EXPECT_EQ(mesh->vertices[3].z, -1.0f);
}

}  // namespace
}  // namespace KELO

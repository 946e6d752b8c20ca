/*
 * Checks how a scene stores its nodes, geometries, materials, environment probes and clipping
 * planes in tables indexed by ID, and how it refuses objects that do not fit. Most cases build a
 * bare scene with NewScene, insert an assembly as root under the parent NODE_ID_NONE, add objects
 * with or without an ID of their own, and read the tables back. Where refusals matter, a
 * LogCapture created before the calls holds the messages. Where notifications matter, a
 * SceneEvents listener is registered first and its handler passed to the scene, so the records can
 * be compared afterwards as text. The image cache cases go through a Kernel or a SceneManager,
 * because materials look up their textures there while being added.
 */
#include "scene/scene.h"

#include "core/scene/scenetesting.h"
#include "image/image.h"
#include "kernel/kernel.h"
#include "scene/nodes/backgroundnode.h"
#include "scene/nodes/geometrynode.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/nodes/lightnode.h"
#include "scene/scenemanager.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KELO {
namespace {

using Testing::Assembly;
using Testing::Node;
using Testing::NewScene;
using Testing::SceneEvents;

// The default NODE_ID_NONE leaves the choice of ID to the scene; any other value is an ID the box
// carries with it.
CountedPtr<GeometryTriangles> Box(std::uint32_t id = NODE_ID_NONE) { return Testing::Cube(id); }


TEST(Scene, DumpsIDsAndTableSizes)
{
    // An empty scene has no root, so rootID prints NODE_ID_NONE, which is 4294967295 as an
    // unsigned 32-bit number.
    EXPECT_EQ(NewScene(0, "a")->ToString(),
              "Scene ID=0 a\nrootID=4294967295, \nmaxNodeID=0, maxGeometryID=0, maxMaterialID=0, maxVariantsID=0\n");

    // Sizes are the highest ID + 1, not counts: slots 1-6 are empty.
    CountedPtr<Scene> scene = NewScene(3, "model.kelo.3");
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    scene->Insert(Assembly("far", 7), 0);
    scene->AddGeometry(Box(10));
    scene->AddMaterial(CountedPtr<Material>(new Material("red")));
    // The node carrying ID 7 gives 7 + 1 = 8 and the box carrying 10 gives 10 + 1 = 11. The
    // material brought no ID and took slot 0, hence 1.
    EXPECT_EQ(scene->ToString(),
              "Scene ID=3 model.kelo.3\nrootID=0, \nmaxNodeID=8, maxGeometryID=11, maxMaterialID=1, maxVariantsID=0\n");
}

TEST(Scene, TableSizesCountSlotsAndAllNodesSkipEmptyOnes)
{
    CountedPtr<Scene> scene = NewScene();
    EXPECT_EQ(scene->GetNodeTableSize(), 0u);
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    scene->Insert(Assembly("far", 7), 0);
    scene->AddGeometry(Box(10));
    scene->AddMaterial(CountedPtr<Material>(new Material("red")));
    EXPECT_EQ(scene->GetNodeTableSize(), 8u);
    EXPECT_EQ(scene->GetGeometryTableSize(), 11u);
    EXPECT_EQ(scene->GetMaterialTableSize(), 1u);

    // The vector starts with one null entry. If GetAllNodes cleared its output, the size would be
    // 2 and the first entry would be the root, so the null at the front proves that it appends.
    std::vector<CountedPtr<SceneNode>> all(1);   // appended to
    scene->GetAllNodes(all);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_FALSE(all[0]);
    EXPECT_EQ(all[1]->id, 0u);
    EXPECT_EQ(all[2]->id, 7u);
}

TEST(Scene, CountersHandOutEachIDOnceAndJumpPastCarriedOnes)
{
    CountedPtr<Scene> scene = NewScene();
    // TakeNodeID uses up the ID it returns even though no node follows, so the root inserted next
    // gets 1. The root's ID is therefore not 0 in every scene.
    EXPECT_EQ(scene->TakeNodeID(), 0u);   // an importer's node, not inserted yet
    EXPECT_EQ(scene->Insert(Assembly("root"), NODE_ID_NONE), 1u);
    EXPECT_EQ(scene->Insert(Assembly("x"), 1), 2u);
    // A carried ID is kept and the counter moves to one past it: IDs 3 to 6 are skipped and the
    // next fresh one is 8.
    EXPECT_EQ(scene->Insert(Assembly("seven", 7), 1), 7u);
    // GetNextNodeID only looks at the counter. The insert after it still receives 8, whereas
    // TakeNodeID would have consumed it.
    EXPECT_EQ(scene->GetNextNodeID(), 8u);
    EXPECT_EQ(scene->Insert(Assembly("next"), 1), 8u);

    EXPECT_EQ(scene->AddGeometry(Box()), 0u);
    EXPECT_EQ(scene->AddGeometry(Box(10)), 10u);
    // The counter moved past the carried ID, so it never hands 10 out again.
    EXPECT_EQ(scene->AddGeometry(Box()), 11u);
    // TakeGeometryID draws from the same counter as AddGeometry, so an ID reserved this way cannot
    // clash with one assigned on adding.
    EXPECT_EQ(scene->TakeGeometryID(), 12u);
}

TEST(Scene, GetNodeGivesNullOutsideTheTableAndForRemovedNodes)
{
    CountedPtr<Scene> scene = NewScene();
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    scene->Insert(Assembly("gone"), 0);
    scene->Remove(1);
    // Three ways to miss: the "no ID" value, an ID that was never used, and the ID of a node that
    // has been removed.
    for (std::uint32_t id : {NODE_ID_NONE, 2u, 1u}) EXPECT_FALSE(scene->GetNode(id)) << id;
    EXPECT_TRUE(scene->GetNode(0));

    // GetNodes replaces the content of its output, unlike GetAllNodes: five old entries become
    // two. The unknown ID 99 yields a null in its own place, so results line up with the requested
    // IDs by position.
    std::vector<CountedPtr<SceneNode>> out(5);
    scene->GetNodes(out, {0, 99});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], scene->GetNode(0));
    EXPECT_FALSE(out[1]);
}

TEST(Scene, NodesByTypeFollowTheBackgroundListOrTheTable)
{
    CountedPtr<Scene> scene = NewScene();
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    // The children go in with falling IDs within each type, so insertion order and table order
    // differ and the expectations below can tell which one was used.
    scene->Insert(Node<GeometryNode>("g5", 5), 0);
    scene->Insert(Node<BackgroundNode>("b4", 4), 0);
    scene->Insert(Node<GeometryNode>("g2", 2), 0);
    scene->Insert(Node<BackgroundNode>("b1", 1), 0);

    auto ids = [&](SceneNode::SCENENODE_TYPE type) {
        std::vector<CountedPtr<SceneNode>> out;
        scene->GetNodesByType(type, out);
        std::vector<std::uint32_t> result;
        for (auto& node : out) result.push_back(node->id);
        return result;
    };
    // Backgrounds come from a list of their own in the order they were inserted, 4 before 1.
    // Geometries come from a walk over the table, so 2 precedes 5 although it was inserted later.
    EXPECT_EQ(ids(SceneNode::BACKGROUND), (std::vector<std::uint32_t>{4, 1}));
    EXPECT_EQ(ids(SceneNode::GEOMETRY), (std::vector<std::uint32_t>{2, 5}));
    EXPECT_TRUE(ids(SceneNode::LIGHT).empty());
}

// Unlike the lookup by a single type, backgrounds get no special order here: node 4 lands between
// 2 and 5 even though it was inserted before 2.
TEST(Scene, NodesByTypeMaskComeInTableOrderWhateverTheirKind)
{
    CountedPtr<Scene> scene = NewScene();
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    scene->Insert(Node<GeometryNode>("g5", 5), 0);
    scene->Insert(Node<BackgroundNode>("b4", 4), 0);
    scene->Insert(Node<LightNode>("l2", 2), 0);
    scene->Insert(Node<GeometryNode>("g1", 1), 0);

    auto ids = [&](std::uint32_t mask) {
        std::vector<CountedPtr<SceneNode>> out;
        scene->GetNodesByTypeMask(mask, out);
        std::vector<std::uint32_t> result;
        for (auto& node : out) result.push_back(node->id);
        return result;
    };
    // Each type owns the bit at the position of its enum value. The shift binds tighter than the
    // bitwise or, so the combined mask below needs no parentheses.
    const std::uint32_t geometry = 1u << SceneNode::GEOMETRY;
    EXPECT_EQ(ids(geometry), (std::vector<std::uint32_t>{1, 5}));
    EXPECT_EQ(ids(geometry | 1u << SceneNode::BACKGROUND | 1u << SceneNode::LIGHT), (std::vector<std::uint32_t>{1, 2, 4, 5}));
    // 511 sets bits 0 to 8, which covers the kinds used here, the assembly at the root included.
    // An empty mask selects nothing.
    EXPECT_EQ(ids(511), (std::vector<std::uint32_t>{0, 1, 2, 4, 5}));
    EXPECT_TRUE(ids(0).empty());
}

TEST(Scene, FindsNodesByNameExactlyOrByPattern)
{
    CountedPtr<Scene> scene = NewScene();
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    // The scene numbers these in list order, so wheel_front is 1, WHEEL 2, Wheel 3 and axle 4.
    for (const char* name : {"wheel_front", "WHEEL", "Wheel", "axle"}) scene->Insert(Assembly(name), 0);
    struct Case {
        const char* text;
        bool wildcard;
        std::vector<std::uint32_t> want;
    };
    // Pattern search ignores case and a star also matches nothing, so "Wheel*" finds 1, 2 and 3.
    // Exact search respects case: "wheel" finds none of them and "Wheel" only node 3. A question
    // mark stands for one character.
    const Case cases[] = {
        {"Wheel*", true, {1, 2, 3}}, {"wheel", false, {}}, {"Wheel", false, {3}},
        {"?xle", true, {4}},         {"*", true, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> out;
        scene->FindNodesByName(c.text, c.wildcard, out);
        EXPECT_EQ(out, c.want) << c.text;
    }
}

TEST(Scene, MaterialsWithAKnownNameReplaceTheEntry)
{
    SceneEvents events;
    auto listener = events.Listen({Event::SCENE_MATERIAL_ADDED});
    CountedPtr<Scene> scene = NewScene(2, "a", events.Handler());
    CountedPtr<Material> red(new Material("red"));
    CountedPtr<Material> red2(new Material("red"));
    EXPECT_EQ(scene->AddMaterial(red), 0u);
    // The name decides the slot. A second "red" takes over slot 0 and its ID, so whoever refers to
    // material 0 now gets the new object, and no new slot is used.
    EXPECT_EQ(scene->AddMaterial(red2), 0u);
    EXPECT_EQ(scene->AddMaterial(CountedPtr<Material>(new Material("blue"))), 1u);
    EXPECT_EQ(scene->GetMaterial(0), red2);
    EXPECT_EQ(scene->GetMaterialID("blue"), 1u);
    EXPECT_EQ(scene->GetMaterialID("green"), NODE_ID_NONE);
    EXPECT_FALSE(scene->GetMaterial(2));
    std::vector<CountedPtr<Material>> all;
    scene->GetMaterials(all);
    EXPECT_EQ(all.size(), 2u);
    // Each record reads event name, scene ID, material ID. Replacing an entry is announced like
    // adding one, so two materials give three records.
    EXPECT_EQ(SceneEvents::Take(*listener),
              (std::vector<std::string>{"SCENE_MATERIAL_ADDED 2 0", "SCENE_MATERIAL_ADDED 2 0", "SCENE_MATERIAL_ADDED 2 1"}));
}

TEST(Scene, AMaterialCopyReplacesOnlyTheMaterialItWasMadeFrom)
{
    SceneEvents events;
    auto listener = events.Listen({Event::SCENE_MATERIAL_ADDED});
    CountedPtr<Scene> scene = NewScene(2, "a", events.Handler());
    CountedPtr<Material> red(new Material("red"));
    scene->AddMaterial(red);
    scene->AddMaterial(CountedPtr<Material>(new Material("blue")));

    CountedPtr<Material> copy(red->Clone());
    copy->diffuse.w = 0.5f;
    // The first argument names the material the copy was made from. The swap succeeds because slot
    // 0 still holds that very object, and the copy then takes over its ID.
    EXPECT_TRUE(scene->ReplaceMaterial(*red, copy));
    EXPECT_EQ(scene->GetMaterial(0), copy);
    EXPECT_EQ(copy->id, 0u);

    // A second copy of the old material comes too late: the slot holds the first copy now.
    CountedPtr<Material> late(red->Clone());
    EXPECT_FALSE(scene->ReplaceMaterial(*red, late));
    EXPECT_EQ(scene->GetMaterial(0), copy);
    // Nor may a copy take another material's slot by another name, or replace a material the scene
    // does not hold.
    CountedPtr<Material> renamed(copy->Clone());
    renamed->name = "green";
    EXPECT_FALSE(scene->ReplaceMaterial(*copy, renamed));
    // It shares the name "red" with the entry in slot 0, but its ID 7 lies outside the table, so a
    // matching name alone does not allow a replacement.
    Material stranger("red");
    stranger.id = 7;
    EXPECT_FALSE(scene->ReplaceMaterial(stranger, CountedPtr<Material>(stranger.Clone())));
    EXPECT_EQ(scene->GetMaterialID("red"), 0u);
    // The third record belongs to the one successful replacement. The refused attempts post
    // nothing and leave "red" at slot 0.
    EXPECT_EQ(SceneEvents::Take(*listener), (std::vector<std::string>{"SCENE_MATERIAL_ADDED 2 0", "SCENE_MATERIAL_ADDED 2 1",
                                                                       "SCENE_MATERIAL_ADDED 2 0"}));
}

TEST(Scene, MaterialsNamingACubeMapGetTheCubeMapBit)
{
    struct Case {
        const char* image;
        bool cube;
    };
    // Of these names only the one that ends in "_cubemap" after other text gets the bit. The bare
    // word, an empty name and a name with an extension behind it do not.
    const Case cases[] = {{"probe_3_cubemap", true}, {"cubemap", false}, {"", false}, {"sky_cubemap.dds", false}};
    CountedPtr<Scene> scene = NewScene();
    for (const Case& c : cases) {
        // Every material needs its own name, since a repeated one would replace the previous entry
        // instead of adding to the table.
        CountedPtr<Material> material(new Material(wxString("m") + c.image));
        material->imageName = c.image;
        // The flag is set on the object passed in, while it is being added, so imageName must be
        // filled in before this call.
        scene->AddMaterial(material);
        EXPECT_EQ((material->textureFlags & Material::TEXTURE_CUBE_MAP) != 0, c.cube) << c.image;
    }
}

// A loaded texture whose alpha values include hard edges.
class CutOutImage : public Image {
public:
    // Having alpha, but not only partial alpha, is the combination for which a material is
    // expected to be both blended and alpha masked.
    CutOutImage()
    {
        SetHasAlphaFlag(true);
        SetPartialAlphaOnly(false);
    }
    // No pixels are ever loaded here, so the image has to report itself as usable on its own.
    bool IsOk() const override { return true; }
};

TEST(Scene, MaterialsTakeTheirTransparencyFromATextureInTheImageCache)
{
    Kernel& kernel = Kernel::Create(nullptr, "");
    kernel.Init(1);
    // The image must be in the cache before the materials are added, because they look it up by
    // name at that moment.
    kernel.GetSceneManager()->AddImage("leaves.png", CountedPtr<Image>(new CutOutImage), -1, "");
    CountedPtr<Scene> scene = NewScene(0, "a", nullptr, kernel.GetSceneManager()->GetImageLookup());
    CountedPtr<Material> leaves(new Material("leaves"));
    leaves->imageName = "leaves.png";
    CountedPtr<Material> bark(new Material("bark"));
    bark->imageName = "bark.png";   // not loaded yet: nothing to go by but the colour
    scene->AddMaterial(leaves);
    scene->AddMaterial(bark);
    // The kernel can go before the checks: the flags were written during AddMaterial, and the
    // materials are kept alive by their counted pointers.
    Kernel::Destroy();

    // Comparing with the whole mask demands all of its bits. The checks on bark compare with 0 and
    // so demand that none is set.
    EXPECT_EQ(leaves->renderStateFlags & Material::RENDER_BLENDED, Material::RENDER_BLENDED);
    EXPECT_EQ(leaves->textureFlags & Material::TEXTURE_ALPHA_MASK, Material::TEXTURE_ALPHA_MASK);
    EXPECT_EQ(bark->renderStateFlags & Material::RENDER_BLENDED, 0u);
    EXPECT_EQ(bark->textureFlags & Material::TEXTURE_ALPHA_MASK, 0u);
}

TEST(Scene, AScenePastItsManagerFindsNoTextures)
{
    auto manager = std::make_unique<SceneManager>(nullptr);
    manager->AddImage("leaves.png", CountedPtr<Image>(new CutOutImage), -1, "");
    CountedPtr<Scene> scene = manager->GetScene(manager->CreateScene("a", SceneManager::SCENE_ID_NONE));
    // Stops the test on a null scene, which the calls below would dereference.
    ASSERT_TRUE(scene);
    CountedPtr<Material> early(new Material("early"));
    early->imageName = "leaves.png";
    scene->AddMaterial(early);
    // The scene's image lookup must survive the end of the manager that supplied it. From here on
    // the same image name finds nothing, so the late material stays opaque, while the early one
    // keeps the flags it got when added.
    manager.reset();   // the scene lives on through its holder
    CountedPtr<Material> late(new Material("late"));
    late->imageName = "leaves.png";
    scene->AddMaterial(late);

    EXPECT_EQ(early->renderStateFlags & Material::RENDER_BLENDED, Material::RENDER_BLENDED);
    EXPECT_EQ(late->renderStateFlags & Material::RENDER_BLENDED, 0u);
}

TEST(Scene, GeometriesWithIndicesBeyondTheirVerticesStayOut)
{
    Testing::LogCapture log;
    CountedPtr<Scene> scene = NewScene();
    CountedPtr<GeometryTriangles> broken(new GeometryTriangles(NODE_ID_NONE));
    broken->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // Three vertices allow the indices 0 to 2, so the 5 at position 2 names a vertex that does not
    // exist.
    broken->indices = {0, 1, 5};
    broken->primitives = {{0, GeometryTriangles::TRI_LIST}};
    EXPECT_EQ(scene->AddGeometry(broken), NODE_ID_NONE);
    // The ID in the message is NODE_ID_NONE, because the mesh is checked before an ID is assigned
    // to it.
    EXPECT_TRUE(log.Has("<Scene>Cannot add geometry with ID 4294967295, index 2 names vertex 5, but the mesh has 3 vertices", 1));
    EXPECT_EQ(scene->GetNextGeometryID(), 0u);   // no ID spent on it
    EXPECT_EQ(broken->id, NODE_ID_NONE);
    EXPECT_FALSE(scene->GetGeometry(0));
}

TEST(Scene, GeometriesGetTheirBoundsWhenAdded)
{
    CountedPtr<Scene> scene = NewScene();
    CountedPtr<GeometryTriangles> box = Box();
    // Clears the bounds so that the values checked below can only come from AddGeometry.
    box->boundingBox = BoundingBox();
    const std::uint32_t id = scene->AddGeometry(box);
    EXPECT_EQ(scene->GetGeometry(id)->boundingBox, (BoundingBox{{-1, -1, -1}, {1, 1, 1}}));
    CountedPtr<Geometry> out;
    // This overload hands the geometry out through its first argument. The equality also shows
    // that the scene keeps the very object it was given.
    scene->GetGeometry(out, id);
    EXPECT_EQ(out, box);
}

// A mesh added with what its maker found in its indices takes its bounds from there; an index that
// names no vertex still keeps it out, with the message of the walk, and so do primitives out of order
// or past the index list unless the facts have them all in order and the last one within the list.
TEST(Scene, MeshesAddedWithTheirIndexFactsTakeTheirBoundsAndStillRefuseBadIndices)
{
    Testing::LogCapture log;
    CountedPtr<Scene> scene = NewScene();
    // These bounds differ on purpose from the cube's real ones, -1 to 1 on each axis. Finding them
    // on the stored mesh proves that the facts were used instead of a new walk over the vertices.
    const BoundingBox found{{-2, -3, -4}, {2, 3, 4}};
    CountedPtr<GeometryTriangles> box = Box();
    // The highest index that is still valid, one less than the number of vertices.
    const auto largest = static_cast<std::uint32_t>(box->vertices.size() - 1);
    const std::uint32_t id = scene->AddGeometry(box, GeometryTriangles::IndexFacts{largest, found});
    ASSERT_NE(id, NODE_ID_NONE);
    EXPECT_EQ(scene->GetGeometry(id)->boundingBox, found);

    CountedPtr<GeometryTriangles> broken(new GeometryTriangles(NODE_ID_NONE));
    broken->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    broken->indices = {0, 1, 5};
    broken->primitives = {{0, GeometryTriangles::TRI_LIST}};
    // A largest index of 5 against 3 vertices is enough for a refusal. The message still has to
    // name the position of the bad index, 2, which the facts do not contain.
    EXPECT_EQ(scene->AddGeometry(broken, GeometryTriangles::IndexFacts{5, found}), NODE_ID_NONE);
    EXPECT_TRUE(log.Has("<Scene>Cannot add geometry with ID 4294967295, index 2 names vertex 5, but the mesh has 3 vertices", 1));
    EXPECT_EQ(broken->id, NODE_ID_NONE);
    // The refused mesh used up no ID, so the counter stands right behind the box.
    EXPECT_EQ(scene->GetNextGeometryID(), id + 1);

    struct Case {
        std::vector<GeometryTriangles::Primitive> primitives;
        std::size_t inOrder;   // as the facts say
        const char* message;   // after "<Scene>Cannot add geometry with ID 4294967295, "
    };
    // In the first case the facts claim order for one primitive only, and the second then starts
    // at 0 after 3. In the second case both are in order, but the last starts at 4 while there are
    // just 3 indices.
    const Case cases[] = {
        {{{3, GeometryTriangles::TRI_LIST}, {0, GeometryTriangles::TRI_LIST}}, 1,
         "primitive 1 starts at index 0, before primitive 0 at 3"},
        {{{0, GeometryTriangles::TRI_LIST}, {4, GeometryTriangles::TRI_LIST}}, 2,
         "primitive 1 starts at index 4, past the 3 indices"},
    };
    for (const Case& c : cases) {
        CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
        mesh->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        mesh->indices = {0, 1, 2};
        mesh->primitives = c.primitives;
        // The largest index 2 is valid for three vertices, so only the primitives can be the cause
        // of the refusal.
        EXPECT_EQ(scene->AddGeometry(mesh, GeometryTriangles::IndexFacts{2, found, c.inOrder}), NODE_ID_NONE) << c.message;
        EXPECT_TRUE(log.Has(std::string("<Scene>Cannot add geometry with ID 4294967295, ") + c.message, 1)) << c.message;
    }
}

// IDs arriving with objects are bounded by what the scene has handed out or stored, plus a margin.
TEST(Scene, RefusesIDsFarBeyondItsTables)
{
    Testing::LogCapture log;
    CountedPtr<Scene> scene = NewScene();
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    // This is 4294967280, only 15 below NODE_ID_NONE. A table grown to hold it would need over
    // four billion slots.
    const std::uint32_t far = 0xFFFFFFF0u;
    struct Case {
        const char* what;
        std::function<bool(Scene&)> attempt;   // true when the scene took it
        std::string message;
    };
    const Case cases[] = {
        {"node", [&](Scene& s) { return s.Insert(Assembly("x", far), 0) != NODE_ID_NONE; },
         "<Scene>Cannot insert node with ID 4294967280, the ID is out of range"},
        {"node's geometry",
         [&](Scene& s) {
             // The node itself has no ID yet, so the message shows 4294967295 for it. The IDs it
             // refers to are checked before it receives one.
             auto node = Node<GeometryNode>("g");
             node->geometryID = far;
             return s.Insert(node, 0) != NODE_ID_NONE;
         },
         "<Scene>Cannot insert node with ID 4294967295, its geometry ID 4294967280 is out of range"},
        {"node's material",
         [&](Scene& s) {
             auto node = Node<BackgroundNode>("b");
             node->materialID = far;
             return s.Insert(node, 0) != NODE_ID_NONE;
         },
         "<Scene>Cannot insert node with ID 4294967295, its material ID 4294967280 is out of range"},
        {"geometry", [&](Scene& s) { return s.AddGeometry(Box(far)) != NODE_ID_NONE; },
         "<Scene>Cannot add geometry with ID 4294967280, the ID is out of range"},
        {"probe",
         [&](Scene& s) {
             CountedPtr<EnvironmentProbe> probe(new EnvironmentProbe);
             probe->probeID = far;
             // Success is judged by whether a probe turns up in the list. This works because no
             // case here manages to store one.
             s.AddEnvironmentProbe(probe);
             std::vector<CountedPtr<EnvironmentProbe>> probes;
             s.GetEnvironmentProbes(probes);
             return !probes.empty();
         },
         "<Scene>Cannot add environment probe with ID 4294967280, the ID is out of range"},
        {"unreserved probe",
         [&](Scene& s) {
             // A new probe has the ID NODE_ID_NONE, and the scene does not choose one for it as it
             // does for nodes, geometries and planes. The caller has to reserve an ID with
             // GetNextEnvironmentProbeID first.
             s.AddEnvironmentProbe(CountedPtr<EnvironmentProbe>(new EnvironmentProbe));
             std::vector<CountedPtr<EnvironmentProbe>> probes;
             s.GetEnvironmentProbes(probes);
             return !probes.empty();
         },
         "<Scene>Cannot add environment probe with ID 4294967295, the ID is out of range"},
        {"clipping plane",
         [&](Scene& s) {
             ClippingPlane plane;
             plane.planeID = far;
             return s.AddClippingPlane(&plane) != NODE_ID_NONE;
         },
         "<Scene>Cannot add clipping plane with ID 4294967280, the ID is out of range"},
    };
    for (const Case& c : cases) {
        // Without clearing, a message left by an earlier case could satisfy a later one.
        log.Clear();
        EXPECT_FALSE(c.attempt(*scene)) << c.what;
        EXPECT_TRUE(log.Has(c.message, 1)) << c.what;
    }
    // Nothing grew: the tables keep their sizes and a fresh plane still gets ID 0.
    EXPECT_EQ(scene->ToString(),
              "Scene ID=0 a\nrootID=0, \nmaxNodeID=1, maxGeometryID=0, maxMaterialID=0, maxVariantsID=0\n");
    ClippingPlane plane;
    EXPECT_EQ(scene->AddClippingPlane(&plane), 0u);

    // Up to the margin is fine: an importer's counter may run ahead of the table.
    EXPECT_EQ(scene->Insert(Assembly("near", Scene::ID_MARGIN), 0), Scene::ID_MARGIN);
    EXPECT_EQ(scene->AddGeometry(Box(Scene::ID_MARGIN - 1)), Scene::ID_MARGIN - 1);
    // Probes and planes get a small margin past their table (here 1 plane).
    plane.planeID = Scene::SMALL_ID_MARGIN;
    EXPECT_EQ(scene->AddClippingPlane(&plane), Scene::SMALL_ID_MARGIN);
    // The plane just stored made the table SMALL_ID_MARGIN + 1 long. Adding the margin gives 2 *
    // SMALL_ID_MARGIN + 1, the first ID that is refused: an ID must stay below table size plus
    // margin.
    plane.planeID = 2 * Scene::SMALL_ID_MARGIN + 1;
    EXPECT_EQ(scene->AddClippingPlane(&plane), NODE_ID_NONE);
    CountedPtr<EnvironmentProbe> probe(new EnvironmentProbe);
    // With no probe stored or reserved the table size is 0, so the margin itself is already too
    // high and one less is the highest ID accepted.
    probe->probeID = Scene::SMALL_ID_MARGIN;
    scene->AddEnvironmentProbe(probe);
    std::vector<CountedPtr<EnvironmentProbe>> probes;
    scene->GetEnvironmentProbes(probes);
    EXPECT_TRUE(probes.empty());
    probe->probeID = Scene::SMALL_ID_MARGIN - 1;
    scene->AddEnvironmentProbe(probe);
    scene->GetEnvironmentProbes(probes);
    EXPECT_EQ(probes.size(), 1u);
}

TEST(Scene, NullObjectsAreRefusedWithTheirMessages)
{
    Testing::LogCapture log;
    CountedPtr<Scene> scene = NewScene();
    EXPECT_EQ(scene->AddMaterial(nullptr), NODE_ID_NONE);
    EXPECT_EQ(scene->AddGeometry(nullptr), NODE_ID_NONE);
    // There is no returned ID to compare for a probe, so the logged message is what shows the
    // refusal.
    scene->AddEnvironmentProbe(nullptr);
    EXPECT_EQ(scene->AddClippingPlane(nullptr), NODE_ID_NONE);
    EXPECT_EQ(scene->Insert(nullptr, NODE_ID_NONE), NODE_ID_NONE);
    for (const char* message : {"<Scene>No material to add", "<Scene>No geometry to add", "<Scene>No Environment probe to add",
                                "<Scene>No clippingPlane to add", "<Scene>No node to insert"})
        EXPECT_TRUE(log.Has(message, 1)) << message;
}

TEST(Scene, ProbesUseReservedIDsAndWarnWhenReplaced)
{
    Testing::LogCapture log;
    SceneEvents events;
    auto listener = events.Listen({Event::SCENE_ENVIRONMENT_PROBE_ADDED, Event::SCENE_CLIPPING_PLANE_ADDED});
    CountedPtr<Scene> scene = NewScene(1, "a", events.Handler());
    // Unlike GetNextNodeID and GetNextGeometryID, which leave their counters alone, this call
    // reserves an ID each time: two calls give 0 and 1.
    EXPECT_EQ(scene->GetNextEnvironmentProbeID(), 0u);
    EXPECT_EQ(scene->GetNextEnvironmentProbeID(), 1u);
    for (int round = 0; round < 2; ++round) {
        CountedPtr<EnvironmentProbe> probe(new EnvironmentProbe);
        // Both rounds use the reserved ID 1, so the second probe takes the place of the first and
        // the list ends up with a single probe.
        probe->probeID = 1;
        scene->AddEnvironmentProbe(probe);
    }
    EXPECT_TRUE(log.Has("<Scene>Environment probe with ID '1' already exists, replacing with new one", 2));
    std::vector<CountedPtr<EnvironmentProbe>> probes;
    scene->GetEnvironmentProbes(probes);
    EXPECT_EQ(probes.size(), 1u);   // slot 0 is reserved and empty

    ClippingPlane plane;
    EXPECT_EQ(scene->AddClippingPlane(&plane), 0u);
    EXPECT_EQ(plane.planeID, 0u);   // written back
    // The previous call wrote 0 into the plane, so it carries an ID from then on and needs a new
    // one before it is used for another slot.
    plane.planeID = 4;
    EXPECT_EQ(scene->AddClippingPlane(&plane), 4u);
    // The first number is the scene ID, the second the probe or plane ID. A replaced probe is
    // announced again, hence two equal records.
    EXPECT_EQ(SceneEvents::Take(*listener),
              (std::vector<std::string>{"SCENE_ENVIRONMENT_PROBE_ADDED 1 1", "SCENE_ENVIRONMENT_PROBE_ADDED 1 1",
                                        "SCENE_CLIPPING_PLANE_ADDED 1 0", "SCENE_CLIPPING_PLANE_ADDED 1 4"}));
}

TEST(Scene, DestructionTellsTheHoldersOfListenerData)
{
    SceneEvents events;
    auto listener = events.Listen({Event::SCENE_DESTROYED});
    // Only the address of this variable matters; its value is never read.
    int marker = 0;
    {
        CountedPtr<Scene> quiet = NewScene(0, "a", events.Handler());
        CountedPtr<Scene> held = NewScene(1, "b", events.Handler());
        // Only a scene with listener data reports its end, so that whoever owns the data learns it
        // is no longer in use. Both scenes lose their last holder at the closing brace.
        held->SetListenerData(&marker);
    }
    // The record travels through the second queue, which the event thread drains.
    EventPtr event = listener->GetQueue().Pop(5000);
    // Stops here if nothing arrived in time, since the next line dereferences the event.
    ASSERT_NE(event, nullptr);
    // The record carries the address as an integer. The scene is already gone at this point, so
    // the payload cannot refer back to it.
    EXPECT_EQ(PayloadOf<Event::SCENE_DESTROYED>(*event).pointer, reinterpret_cast<std::uintptr_t>(&marker));
    event.reset();
    EXPECT_EQ(listener->GetQueue().Pop(200), nullptr);   // the scene without listener data posted nothing
}

}  // namespace
}  // namespace KELO

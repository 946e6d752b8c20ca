/*
 * Drops scene nodes and materials onto controls of the pane and checks which drops are taken and
 * what they store. The fixture builds one small scene, and a table of cases is run through each
 * control's ParamDropTarget by handing DropData the raw bytes, with no mouse involved. A taken
 * drop changes the control's parameter and, except on a scene ID control, the module's sceneID
 * parameter; a refused one leaves both alone. A separate test reads drag data cut off at different
 * lengths.
 */
#include "core/gui/params/paramtesting.h"
#include "gui/params/paramdragdata.h"
#include "gui/params/paramdroptargets.h"
#include "gui/controls/dropsourcecontrol.h"
#include "gui/controls/filecontrol.h"
#include "gui/controls/listctrl.h"
#include "gui/controls/nodeidcontrol.h"
#include "gui/controls/numberinput.h"
#include "gui/controls/sceneidcontrol.h"
#include "gui/controls/shortcutpicker.h"
#include "gui/controls/spinctrldouble.h"
#include "scene/nodes/camera.h"
#include "scene/nodes/geometrynode.h"
#include "scene/nodes/lightnode.h"
#include "scene/materials/material.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"
#include "support/logcapture.h"

namespace KELO {
namespace {

using Testing::ParamPaneTest;

// A scene with a geometry that has a material, one that has none, a light and a camera; dropped onto
// the three kinds of control that take drops.
class DropTest : public ParamPaneTest {
protected:
    void SetUp() override
    {
        // Must come first, as the kernel used below belongs to the base fixture.
        ParamPaneTest::SetUp();
        SceneManager& scenes = *kernel->GetSceneManager();
        sceneID = scenes.CreateScene("drops", 0xFFFF);
        scene = scenes.GetScene(sceneID);
        ASSERT_TRUE(scene);
        const std::uint32_t root = scene->Insert(CountedPtr<SceneNode>(new SceneNode("root", SceneNode::ROOT)), NODE_ID_NONE);
        // Added before the geometry, which needs the material's ID before it goes into the scene.
        materialID = scene->AddMaterial(CountedPtr<Material>(new Material("steel")));
        auto* part = new GeometryNode("part");
        part->materialID = materialID;
        geometry = scene->Insert(CountedPtr<SceneNode>(part), root);
        bare = scene->Insert(CountedPtr<SceneNode>(new GeometryNode("bare")), root);
        light = scene->Insert(CountedPtr<SceneNode>(new LightNode("lamp")), root);
        camera = scene->Insert(CountedPtr<SceneNode>(new Camera("cam")), root);
    }

    std::uint16_t sceneID = 0xFFFF;
    CountedPtr<Scene> scene;
    std::uint32_t materialID = 0, geometry = 0, bare = 0, light = 0, camera = 0;
};

// IDs are stored as decimal text. The cast makes the argument match %lu where std::uint32_t is not
// an unsigned long.
wxString Text(std::uint32_t value) { return wxString::Format("%lu", static_cast<unsigned long>(value)); }

TEST_F(DropTest, EachControlTakesWhatItCanShowAndRefusesDropsThatWouldChangeNothing)
{
    // Stand for node IDs, which are known only once SetUp has run. MISSING becomes 999, a node
    // never inserted, and NONE becomes NODE_ID_NONE.
    enum Node { GEOMETRY, BARE, LIGHT, CAMERA, MISSING, NONE };
    struct DropCase {
        const char* what;
        std::uint32_t kind;
        const char* name;
        // The node types a node ID control offers, as bits: 4 lets the camera through and not the
        // geometry.
        std::uint32_t mask;
        const char* format;
        std::vector<Node> nodes;   // for a material: the material is this test's, or none with MISSING
        int scene;                 // 0: the test's scene, 1: a scene that does not exist, 2: none
        bool accepted;
        const char* value;         // the parameter afterwards; "%s" the scene, "%m" the material, "%g", "%l", "%c" the nodes
    };
    const DropCase cases[] = {
        {"material on scene ID", CONTROL_SCENE_ID, "scene", 511, MATERIAL_FORMAT, {}, 0, true, "%s"},
        {"nodes on scene ID", CONTROL_SCENE_ID, "scene", 511, SCENE_NODES_FORMAT, {CAMERA}, 0, true, "%s"},
        {"material of no scene", CONTROL_SCENE_ID, "scene", 511, MATERIAL_FORMAT, {}, 2, false, "old"},
        {"three nodes on node ID", CONTROL_NODE_ID, "node", 511, SCENE_NODES_FORMAT, {GEOMETRY, LIGHT, CAMERA}, 0, true, "%g"},
        {"node of a kind not offered", CONTROL_NODE_ID, "node", 4, SCENE_NODES_FORMAT, {GEOMETRY}, 0, false, "old"},
        {"node of the kind offered", CONTROL_NODE_ID, "node", 4, SCENE_NODES_FORMAT, {CAMERA}, 0, true, "%c"},
        {"node not in its scene", CONTROL_NODE_ID, "node", 511, SCENE_NODES_FORMAT, {MISSING}, 0, false, "old"},
        {"node of a scene not there", CONTROL_NODE_ID, "node", 511, SCENE_NODES_FORMAT, {GEOMETRY}, 1, false, "old"},
        {"none node", CONTROL_NODE_ID, "node", 511, SCENE_NODES_FORMAT, {NONE}, 0, false, "old"},
        {"no nodes", CONTROL_NODE_ID, "node", 511, SCENE_NODES_FORMAT, {}, 0, false, "old"},
        {"material on node ID", CONTROL_NODE_ID, "node", 511, MATERIAL_FORMAT, {}, 0, false, "old"},
        {"geometry on materials", CONTROL_LIST, "materialList", 511, SCENE_NODES_FORMAT, {GEOMETRY}, 0, true, "%m steel"},
        {"geometry without material", CONTROL_LIST, "materialList", 511, SCENE_NODES_FORMAT, {BARE}, 0, false, "old"},
        {"camera on materials", CONTROL_LIST, "materialList", 511, SCENE_NODES_FORMAT, {CAMERA}, 0, false, "old"},
        {"light on materials", CONTROL_LIST, "materialList", 511, SCENE_NODES_FORMAT, {LIGHT}, 0, false, "old"},
        {"light on lights", CONTROL_LIST, "lightList", 511, SCENE_NODES_FORMAT, {LIGHT}, 0, true, "%l"},
        {"geometry on lights", CONTROL_LIST, "lightList", 511, SCENE_NODES_FORMAT, {GEOMETRY}, 0, false, "old"},
        {"light on another list", CONTROL_LIST, "items", 511, SCENE_NODES_FORMAT, {LIGHT}, 0, false, "old"},
    };
    // Each case gets its own instance, so a value stored by one cannot pass for the result of the
    // next.
    int instance = 0;
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.what);
        const wxString inst = Text(std::uint32_t(instance++));
        const ParameterID id("Drop", c.name, inst);
        const ParameterID sceneParameter("Drop", "sceneID", inst);
        GUIParamInfo info(id, c.kind);
        info.nodeTypeMask = c.mask;
        // "old" marks both parameters as untouched: after a refused drop it must still be there.
        Register(info, "old");
        kernel->GetParameters().Set(sceneParameter, "old", wxString());
        wxWindow* control = pane->FindParamControl(id);
        ASSERT_NE(control, nullptr);
        auto* target = dynamic_cast<ParamDropTarget*>(control->GetDropTarget());
        ASSERT_NE(target, nullptr);

        // Only the test's own scene is created here, and sceneID + 5 is the number used for one
        // that does not exist.
        const std::uint16_t droppedScene = c.scene == 0 ? sceneID : c.scene == 1 ? std::uint16_t(sceneID + 5) : 0xFFFF;
        std::vector<std::uint32_t> nodeIDs;
        for (Node n : c.nodes)
            nodeIDs.push_back(n == GEOMETRY ? geometry : n == BARE ? bare : n == LIGHT ? light : n == CAMERA ? camera : n == MISSING ? 999u : NODE_ID_NONE);
        // A material drop leaves the node list out, which is why those cases have an empty one.
        const ParamDragData data = wxString(c.format) == MATERIAL_FORMAT ? MaterialDragData(materialID, droppedScene)
                                                                         : SceneNodesDragData(droppedScene, nodeIDs);
        // Made anew for each case, so a message found at the end comes from this drop.
        Testing::LogCapture log;
        const wxDragResult result = target->DropData(data.format, data.bytes.data(), data.bytes.size(), wxDragCopy);
        Pump();
        EXPECT_EQ(result, c.accepted ? wxDragCopy : wxDragNone);
        // Fills in the IDs of this run: with material ID 0, "%m steel" becomes "0 steel". "old"
        // has no placeholder and stays as it is. For three dropped nodes only the first, "%g", is
        // expected.
        wxString expected(c.value);
        expected.Replace("%s", Text(sceneID));
        expected.Replace("%m", Text(materialID));
        expected.Replace("%g", Text(geometry));
        expected.Replace("%l", Text(light));
        expected.Replace("%c", Text(camera));
        EXPECT_EQ(Stored(id), expected);
        // The scene ID control's own parameter is the scene; the others set the module's scene too.
        EXPECT_EQ(Stored(sceneParameter), c.accepted && c.kind != CONTROL_SCENE_ID ? Text(sceneID) : wxString("old"));
        // A node ID means something only within its scene, so the control has to switch to the
        // dropped scene as well.
        if (c.accepted && c.kind == CONTROL_NODE_ID) {
            EXPECT_EQ(dynamic_cast<NodeIDControl&>(*control).GetSceneID(), sceneID);
        }
        if (wxString(c.format) == MATERIAL_FORMAT && c.kind == CONTROL_SCENE_ID) {
            EXPECT_TRUE(log.Has("Droped material!", 3));
        }
    }
}

TEST(ParamDragData, ReadsOnlyTheWordsTheBytesHold)
{
    const ParamDragData nodes = SceneNodesDragData(3, {7, 8});
    // The scene ID fills the first four bytes and each node ID four more. Below 4 bytes there is
    // no scene, which reads as 0xFFFF; 11 bytes give (11 - 4) / 4 = 1 node, and the incomplete
    // last word is dropped.
    for (std::size_t length = 0; length <= nodes.bytes.size(); ++length) {
        const SceneNodesDrop drop = ReadSceneNodesDrop(nodes.bytes.data(), length);
        EXPECT_EQ(drop.sceneID, length >= 4 ? 3 : 0xFFFF) << length;
        EXPECT_EQ(drop.nodeIDs.size(), length >= 4 ? (length - 4) / 4 : 0u) << length;
    }
    // A null pointer reads as no nodes, even with a length that claims 12 bytes.
    EXPECT_EQ(ReadSceneNodesDrop(nullptr, 12).nodeIDs.size(), 0u);

    const ParamDragData material = MaterialDragData(9, 2);
    // Seven bytes hold the material's word but only part of the scene's, so the material is read
    // and the scene stays 0xFFFF.
    const MaterialDrop half = ReadMaterialDrop(material.bytes.data(), 7);
    EXPECT_EQ(half.materialID, 9u);
    EXPECT_EQ(half.sceneID, 0xFFFF);
    const MaterialDrop whole = ReadMaterialDrop(material.bytes.data(), material.bytes.size());
    EXPECT_EQ(whole.sceneID, 2);
}

}  // namespace
}  // namespace KELO

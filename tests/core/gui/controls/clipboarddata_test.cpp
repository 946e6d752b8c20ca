/*
 * Checks the clipboard objects for materials and scene nodes at two levels. The plain tests
 * compare the exact bytes written and feed back blocks that are short, empty or cut inside a word.
 * The fixture tests send an object through the system clipboard, then use the IDs that come out to
 * bring a node or a material from one scene into another. Those IDs mean something only together
 * with their scene ID, so both travel in the block.
 */
#include "gui/controls/clipboarddata.h"

#include "core/gui/controls/controltesting.h"
#include "core/scene/scenetesting.h"
#include "gui/controls/droptarget.h"
#include "scene/nodes/geometrynode.h"
#include "scene/materials/material.h"

#include <gtest/gtest.h>
#include <wx/clipbrd.h>

#include <cstring>
#include <vector>

namespace KELO {
namespace {

// The buffer is sized from GetDataSize before GetDataHere fills it. The check is EXPECT_TRUE
// because gtest's ASSERT macros need a function that returns void.
std::vector<unsigned char> Bytes(const wxDataObjectSimple& data)
{
    std::vector<unsigned char> bytes(data.GetDataSize());
    EXPECT_TRUE(data.GetDataHere(bytes.data()));
    return bytes;
}

TEST(ClipboardData, MaterialIsTwoLittleEndianWordsAndShortBlocksSetWhatTheyHold)
{
    MaterialDataObject material(0x01020304u, 0xABCD);
    EXPECT_EQ(material.GetFormat().GetId(), "KELO_Material");
    // The 16-bit scene ID is widened to a four-byte word: 0xABCD becomes CD AB 00 00.
    EXPECT_EQ(Bytes(material), (std::vector<unsigned char>{4, 3, 2, 1, 0xCD, 0xAB, 0, 0}));

    struct Case {
        std::vector<unsigned char> block;
        std::uint32_t materialID;
        std::uint16_t sceneID;
    };
    const Case cases[] = {
        {{7, 0, 0, 0, 3, 0, 0, 0}, 7, 3},
        {{7, 0, 0, 0}, 7, 0xFFFF},                    // the scene ID keeps its value
        {{7, 0, 0, 0, 3, 0}, 7, 0xFFFF},               // a part word is ignored
        {{1, 0, 0, 0, 0x05, 0x00, 0x01, 0x00}, 1, 5},   // the scene ID is the low 16 bits
        {{}, 0xFFFFFFFFu, 0xFFFF},
    };
    for (const Case& c : cases) {
        // A new object for each case means a word absent from the block shows its initial all-ones
        // value, not one left by the case before. SetData must return true even for the empty
        // block.
        MaterialDataObject read;
        EXPECT_TRUE(read.SetData(c.block.size(), c.block.data()));
        EXPECT_EQ(read.GetMaterialID(), c.materialID) << c.block.size();
        EXPECT_EQ(read.GetSceneID(), c.sceneID) << c.block.size();
    }
}

TEST(ClipboardData, SceneNodesAreTheSceneThenTheNodesInOrder)
{
    SceneNodesDataObject nodes(2);
    for (std::uint32_t id : {9u, 0x100u, 4u}) nodes.AddNode(id);
    EXPECT_EQ(nodes.GetFormat().GetId(), "KELO_SceneNodes");
    // Each ID takes four bytes, low byte first, so 0x100 is written as 0, 1, 0, 0 and the block is
    // 16 bytes long.
    EXPECT_EQ(Bytes(nodes), (std::vector<unsigned char>{2, 0, 0, 0, 9, 0, 0, 0, 0, 1, 0, 0, 4, 0, 0, 0}));

    // Starting with scene 7 and node 1 shows that SetData replaces old contents: a four-byte block
    // leaves scene 3 and an empty node list.
    SceneNodesDataObject read(7);
    read.AddNode(1);
    const unsigned char four[] = {3, 0, 0, 0};
    read.SetData(sizeof four, four);
    EXPECT_EQ(read.GetSceneID(), 3);
    EXPECT_TRUE(read.GetNodes().empty());
    // Ten bytes hold scene 3, node 8 and half a word; the trailing two bytes must not become a
    // node.
    const unsigned char ten[] = {3, 0, 0, 0, 8, 0, 0, 0, 0xFF, 0xFF};
    read.SetData(sizeof ten, ten);
    EXPECT_EQ(read.GetNodes(), std::vector<std::uint32_t>{8});
}

// Scene A holds a box with a brass material; scene B is empty but for its root.
class ClipboardRoundTrip : public Testing::ControlFixture {
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        a = NewScene("A");
        b = NewScene("B");
        // The roots go in first, with no parent, because the later inserts use GetRootID as their
        // parent.
        a->Insert(CountedPtr<SceneNode>(new SceneNode("rootA", SceneNode::ROOT)), NODE_ID_NONE);
        b->Insert(CountedPtr<SceneNode>(new SceneNode("rootB", SceneNode::ROOT)), NODE_ID_NONE);
        brass = a->AddMaterial(CountedPtr<Material>(new Material("Brass")));
        const std::uint32_t geometry = a->AddGeometry(Testing::Cube());
        box = a->Insert(CountedPtr<SceneNode>(new GeometryNode("Box")), a->GetRootID());
        a->SetGeometry(box, geometry);
        a->SetMaterial(box, brass);
        target = b->Insert(CountedPtr<SceneNode>(new GeometryNode("Plate")), b->GetRootID());
        b->SetGeometry(target, b->AddGeometry(Testing::Cube()));
    }

    // Through the system clipboard and back: what another window of the program would read.
    static bool RoundTrip(wxDataObjectSimple* put, wxDataObjectSimple& get)
    {
        {
            // The inner block closes the clipboard before the second locker opens it again for
            // reading.
            wxClipboardLocker locker;
            if (!locker) return false;
            // The clipboard takes ownership of put, so callers pass an object made with new and
            // must not delete it.
            if (!wxTheClipboard->SetData(put)) return false;
        }
        wxClipboardLocker locker;
        // The locker offers only operator!, hence the double negation. The format is checked
        // before any data is asked for.
        return !!locker && wxTheClipboard->IsSupported(get.GetFormat()) && wxTheClipboard->GetData(get);
    }

    CountedPtr<Scene> a;
    CountedPtr<Scene> b;
    std::uint32_t brass = NODE_ID_NONE;
    std::uint32_t box = NODE_ID_NONE;
    std::uint32_t target = NODE_ID_NONE;
};

TEST_F(ClipboardRoundTrip, ANodeCopiedInOneScenePastesIntoAnother)
{
    auto* put = new SceneNodesDataObject(a->GetSceneID());
    put->AddNode(box);
    SceneNodesDataObject got;
    ASSERT_TRUE(RoundTrip(put, got));
    ASSERT_EQ(got.GetSceneID(), a->GetSceneID());
    ASSERT_EQ(got.GetNodes(), std::vector<std::uint32_t>{box});

    // The source scene is found through the ID read from the clipboard, as a paste has to do it,
    // not through the fixture's pointer.
    const CountedPtr<Scene> source = scenes->GetScene(got.GetSceneID());
    ASSERT_TRUE(source);
    const std::uint32_t copy = b->Copy(source.Get(), got.GetNodes()[0], b->GetRootID());
    ASSERT_NE(copy, NODE_ID_NONE);
    const CountedPtr<SceneNode> pasted = b->GetNode(copy);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->name, "Box");
    const auto* geometryNode = static_cast<const GeometryNode*>(pasted.Get());
    // The material ID is looked up in the receiving scene, so this passes only if the copy brought
    // the brass material along with the node.
    const CountedPtr<Material> material = b->GetMaterial(geometryNode->materialID);
    ASSERT_TRUE(material);
    EXPECT_EQ(material->name, "Brass");
}

TEST_F(ClipboardRoundTrip, AMaterialCopiedInOneSceneLandsOnANodeOfAnother)
{
    MaterialDataObject got;
    ASSERT_TRUE(RoundTrip(new MaterialDataObject(brass, a->GetSceneID()), got));
    EXPECT_EQ(got.GetMaterialID(), brass);
    EXPECT_EQ(got.GetSceneID(), a->GetSceneID());

    ASSERT_TRUE(DropTarget::ApplyDroppedMaterial(*scenes, got.GetMaterialID(), got.GetSceneID(), target, *b, wxDragCopy));
    // SetUp gives the receiving scene no material, so the name is free and the dropped material
    // keeps it. The target node must then refer to the ID it has in this scene.
    const std::uint32_t landed = b->GetMaterialID("Brass");
    ASSERT_NE(landed, NODE_ID_NONE);
    EXPECT_EQ(static_cast<const GeometryNode*>(b->GetNode(target).Get())->materialID.load(), landed);
    // A second copy replaces nothing: it takes the next name.
    ASSERT_TRUE(DropTarget::ApplyDroppedMaterial(*scenes, brass, a->GetSceneID(), target, *b, wxDragCopy));
    EXPECT_NE(b->GetMaterialID("Brass copy"), NODE_ID_NONE);
    // The source's material is untouched.
    EXPECT_EQ(a->GetMaterial(brass)->name, "Brass");
}

}  // namespace
}  // namespace KELO

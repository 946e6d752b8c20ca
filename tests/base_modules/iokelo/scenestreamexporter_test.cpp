// What a scene file holds and in which order: the exporter's choices for whole scenes and subtrees, read
// back block by block through the reader.
#include "base_modules/iokelo/kelostreamtesting.h"

#include "base/loghelper.h"
#include "core/scene/scenetesting.h"
#include "iokelo/scenestreamexporter.h"
#include "scene/nodes/backgroundnode.h"
#include "scene/nodes/camera.h"
#include "scene/nodes/geometrynode.h"
#include "scene/nodes/lightnode.h"
#include "scene/nodes/lodnode.h"
#include "scene/materials/material.h"
#include "scene/scenemanager.h"
#include "scene/nodes/soundsourcenode.h"
#include "scene/nodes/switchnode.h"
#include "scene/variants/variantmaterial.h"
#include "scene/variants/variantset.h"
#include "support/logcapture.h"
#include "support/memorystream.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

using namespace Testing;

// Tests build a small scene below rootID, export a node of it with Export and turn the bytes back
// into short texts with Blocks. One list comparison then covers which blocks are written, their
// order and the IDs inside them.
class SceneStreamExporterTest : public testing::Test {
protected:
    SceneStreamExporterTest() : scene(NewScene(1)), images(nullptr)
    {
        // The root never shows in the expected lists: its children are written as "under 0", and a
        // scene holding nothing else exports as a bare header.
        rootID = scene->Insert(CountedPtr<SceneNode>(new SceneNode("file.obj", SceneNode::ROOT)), NODE_ID_NONE);
    }

    // A failed Write marks the test as failed but does not stop it, so the bytes written up to
    // then still reach the caller's comparison. The default for saveToOneFile leaves textures out
    // of the stream.
    std::string Export(std::uint32_t nodeID, bool saveToOneFile = false)
    {
        wxMemoryOutputStream out;
        EXPECT_TRUE(SceneStreamExporter(out, *scene, &images, saveToOneFile).Write(nodeID));
        return Contents(out);
    }

    // The blocks of a file as short texts, with the file's own node IDs (the reader's root is scene node
    // 7, and it numbers the nodes it meets from 8 on, as densely as the writer did).
    static std::vector<std::string> Blocks(const std::string& bytes)
    {
        // A stream the reader rejects fails the test here, yet the blocks read before the error
        // are still listed, which shows how far the file was good. ASSERT_TRUE could not be used,
        // because it returns without a value.
        ReadResult read;
        ReadStream(read, bytes);
        EXPECT_TRUE(read.ok);
        // Shifts reader IDs back to file IDs: the reader's root 7 becomes "0" and its first node,
        // 8, becomes "1". The subtraction is unsigned, so an ID below 7 would show up as a huge
        // number.
        const auto id = [](std::uint32_t sceneID) { return std::to_string(sceneID - 7); };
        std::vector<std::string> out;
        for (const auto& posted : read.sink.posted) {
            const Event& e = *posted.event;
            switch (e.type) {
            case Event::SCENE_NODE_ADD: {
                const auto& p = PayloadOf<Event::SCENE_NODE_ADD>(e);
                out.push_back("node " + id(p.node->id) + " under " + id(p.parentID) + " " + p.node->name.ToStdString());
                break;
            }
            case Event::SCENE_NODE_MATRIX_SET: out.push_back("matrix " + id(PayloadOf<Event::SCENE_NODE_MATRIX_SET>(e).nodeID)); break;
            case Event::SCENE_GEOMETRY_ADD:
                // Geometry IDs are printed as they come, without the shift by 7 that node IDs
                // need. The same holds for objectID in the node-geometry text, so the two can be
                // matched by eye.
                out.push_back("geometry " + std::to_string(PayloadOf<Event::SCENE_GEOMETRY_ADD>(e).geometry->id));
                break;
            case Event::SCENE_NODE_GEOMETRY_SET: {
                const auto& p = PayloadOf<Event::SCENE_NODE_GEOMETRY_SET>(e);
                out.push_back("node-geometry " + id(p.nodeID) + " " + std::to_string(p.objectID));
                break;
            }
            case Event::SCENE_MATERIAL_ADD:
                out.push_back("material " + PayloadOf<Event::SCENE_MATERIAL_ADD>(e).material->name.ToStdString());
                break;
            case Event::SCENE_NODE_MATERIAL_SET: {
                const auto& p = PayloadOf<Event::SCENE_NODE_MATERIAL_SET>(e);
                out.push_back("node-material " + id(p.nodeID) + " " + p.text.ToStdString());
                break;
            }
            case Event::SCENE_NODE_LOD_RANGE_SET: {
                const auto& p = PayloadOf<Event::SCENE_NODE_LOD_RANGE_SET>(e);
                // childIndex goes through id because it carries a node ID here, not a position
                // among the children. The distance is kept to one decimal as an integer, so 2.5
                // prints as 25 and no float formatting gets into the expected texts.
                out.push_back("range " + id(p.nodeID) + " " + id(p.childIndex) + " " + std::to_string(int(p.distance * 10)));
                break;
            }
            case Event::SCENE_NODE_SWITCH_CHILD_SET:
                // activeChild stays unshifted: it can be a negative marker, as in "switch 2 -2"
                // for ACTIVE_CHILD_ALL.
                out.push_back("switch " + id(PayloadOf<Event::SCENE_NODE_SWITCH_CHILD_SET>(e).nodeID) + " " +
                              std::to_string(PayloadOf<Event::SCENE_NODE_SWITCH_CHILD_SET>(e).activeChild));
                break;
            case Event::SCENE_NODE_LIGHT_SET: out.push_back("light " + id(PayloadOf<Event::SCENE_NODE_LIGHT_SET>(e).nodeID)); break;
            case Event::SCENE_NODE_SOUND_SOURCE_SET: {
                const auto& p = PayloadOf<Event::SCENE_NODE_SOUND_SOURCE_SET>(e);
                out.push_back("sound " + id(p.nodeID) + " " + p.dataSource.ToStdString());
                break;
            }
            case Event::SCENE_IMAGE_ADD: out.push_back("image " + PayloadOf<Event::SCENE_IMAGE_ADD>(e).path.ToStdString()); break;
            case Event::SCENE_VARIANT_ADD:
                out.push_back("variant " + PayloadOf<Event::SCENE_VARIANT_ADD>(e).variant->name.ToStdString());
                break;
            // Other events appear under their type name, so a block a test did not expect makes
            // its comparison fail instead of going unnoticed.
            default: out.push_back(Event::TypeName(e.type)); break;
            }
        }
        return out;
    }

    // Returns the ID that AddGeometryNode takes. Tests that ignore it leave a material no node
    // uses, to see whether the export includes it.
    std::uint32_t AddMaterial(const wxString& name, const wxString& texture = wxString())
    {
        CountedPtr<Material> material(new Material(name));
        material->imageName = texture;
        return scene->AddMaterial(material);
    }

    // Passing the same geometryID twice makes two nodes share one geometry. NODE_ID_NONE for the
    // geometry or the material leaves the node without it, and the export then has no block for
    // that part.
    std::uint32_t AddGeometryNode(const wxString& name, std::uint32_t parent, std::uint32_t geometryID, std::uint32_t materialID)
    {
        CountedPtr<GeometryNode> node(new GeometryNode(name));
        node->geometryID = geometryID;
        node->materialID = materialID;
        return scene->Insert(CountedPtr<SceneNode>(node), parent);
    }

    std::uint32_t AddNode(CountedPtr<SceneNode> node, std::uint32_t parent) { return scene->Insert(node, parent); }

    // Declared before the scene, so it is constructed first and destroyed last, and it covers the
    // scene's whole lifetime.
    LogCapture log;
    CountedPtr<Scene> scene;
    SceneManager images;
    std::uint32_t rootID = NODE_ID_NONE;
};

TEST_F(SceneStreamExporterTest, AnEmptySceneIsItsHeader)
{
    // The length is passed because the header ends in two zero bytes; a string built from the
    // literal alone would stop after "KELO".
    EXPECT_EQ(Export(rootID), std::string("KELO\0\0", 6));
}

TEST_F(SceneStreamExporterTest, ASingleNodeComesWithItsMaterialGeometryAndMatrix)
{
    const std::uint32_t steel = AddMaterial("steel");
    AddMaterial("unused");
    const std::uint32_t assembly = AddNode(Assembly("group"), rootID);
    const std::uint32_t cube = scene->AddGeometry(Cube());
    const std::uint32_t part = AddGeometryNode("part", assembly, cube, steel);
    scene->SetLocalMatrix(part, Translation(1, 2, 3));
    // The exported node itself becomes node 1 directly under the file's root: its parent "group"
    // is not written, and neither is the material "unused". The material comes ahead of the node
    // so that it exists when node-material names it.
    EXPECT_EQ(Blocks(Export(part)), std::vector<std::string>({"material steel", "node 1 under 0 part", "matrix 1", "geometry 0",
                                                              "node-geometry 1 0", "node-material 1 steel"}));
}

TEST_F(SceneStreamExporterTest, ASharedGeometryIsWrittenOnce)
{
    const std::uint32_t cube = scene->AddGeometry(Cube());
    AddGeometryNode("a", rootID, cube, NODE_ID_NONE);
    AddGeometryNode("b", rootID, cube, NODE_ID_NONE);
    // The geometry block stands right after the first node that needs it; the second node refers
    // back to geometry 0.
    EXPECT_EQ(Blocks(Export(rootID)), std::vector<std::string>({"node 1 under 0 a", "geometry 0", "node-geometry 1 0",
                                                                "node 2 under 0 b", "node-geometry 2 0"}));
}

TEST_F(SceneStreamExporterTest, OnlyAnExactIdentityMatrixIsLeftOut)
{
    const std::uint32_t exact = AddNode(Assembly("exact"), rootID);
    const std::uint32_t nearly = AddNode(Assembly("nearly"), rootID);
    Matrix4 almost;
    // This rounds to the next float above 1, so a comparison with even a tiny tolerance would take
    // the matrix for the identity and drop it.
    almost[0] = 1.0000001f;
    scene->SetLocalMatrix(exact, Matrix4::Identity);
    scene->SetLocalMatrix(nearly, almost);
    EXPECT_EQ(Blocks(Export(rootID)), std::vector<std::string>({"node 1 under 0 exact", "node 2 under 0 nearly", "matrix 2"}));
}

TEST_F(SceneStreamExporterTest, CamerasAndTheirSubtreesAreWritten)
{
    const std::uint32_t camera = AddNode(CountedPtr<SceneNode>(new Camera("view")), rootID);
    scene->SetLocalMatrix(camera, Translation(0, 0, 30));
    // The light hangs below the camera, so it is missing from the file if the exporter writes a
    // camera without going on to its children.
    AddNode(CountedPtr<SceneNode>(new LightNode("headlight")), camera);
    EXPECT_EQ(Blocks(Export(rootID)), std::vector<std::string>({"node 1 under 0 view", "matrix 1", "node 2 under 1 headlight",
                                                                "light 2"}));
}

TEST_F(SceneStreamExporterTest, NodeKindsWriteTheirSettings)
{
    const std::uint32_t sky = AddMaterial("sky");
    CountedPtr<BackgroundNode> background(new BackgroundNode("background"));
    background->materialID = sky;
    AddNode(CountedPtr<SceneNode>(background), rootID);
    CountedPtr<SwitchNode> choice(new SwitchNode("choice"));
    choice->activeChild = SwitchNode::ACTIVE_CHILD_ALL;
    AddNode(CountedPtr<SceneNode>(choice), rootID);
    CountedPtr<SoundSourceNode> sound(new SoundSourceNode("engine"));
    sound->dataSource = "engine.wav";
    AddNode(CountedPtr<SceneNode>(sound), rootID);
    const std::uint32_t lod = AddNode(CountedPtr<SceneNode>(new LODNode("detail")), rootID);
    const std::uint32_t near = AddNode(Assembly("near"), lod);
    AddNode(Assembly("far"), lod);
    // Added after "far" but below "near": it gets number 6 and "far" gets 7, which shows that
    // nodes are numbered depth first and not in the order they were inserted.
    AddNode(Assembly("inner"), near);
    // "far" gets no range, and the file states 0 for it. Both range blocks follow the whole
    // subtree, since they name children by file IDs that must have been given out by then.
    scene->SetLODRange(lod, near, 2.5f);
    EXPECT_EQ(Blocks(Export(rootID)),
              std::vector<std::string>({"material sky", "node 1 under 0 background", "node-material 1 sky", "node 2 under 0 choice",
                                        "switch 2 -2", "node 3 under 0 engine", "sound 3 engine.wav", "node 4 under 0 detail",
                                        "node 5 under 4 near", "node 6 under 5 inner", "node 7 under 4 far", "range 4 5 25",
                                        "range 4 7 0"}));
    EXPECT_FALSE(log.Contains("unknown node type"));
}

TEST_F(SceneStreamExporterTest, AGeometryTheStreamCannotHoldLeavesNoBlockNamingIt)
{
    CountedPtr<GeometryTriangles> odd = Cube();
    // A type value the serializer does not support, on an otherwise ordinary cube.
    odd->type = Geometry::GEOMETRY_TYPE(2);
    const std::uint32_t oddID = scene->AddGeometry(CountedPtr<Geometry>(odd));
    const std::uint32_t cube = scene->AddGeometry(Cube());
    AddGeometryNode("odd", rootID, oddID, NODE_ID_NONE);
    AddGeometryNode("odd again", rootID, oddID, NODE_ID_NONE);
    AddGeometryNode("cube", rootID, cube, NODE_ID_NONE);
    // The two odd nodes stay in the file, just without a node-geometry block. The cube was added
    // second and still becomes geometry 0, so the rejected geometry uses up no number.
    EXPECT_EQ(Blocks(Export(rootID)), std::vector<std::string>({"node 1 under 0 odd", "node 2 under 0 odd again",
                                                                "node 3 under 0 cube", "geometry 0", "node-geometry 3 0"}));
    // Counted rather than merely looked up: two nodes name the odd geometry, but the warning must
    // come once.
    std::size_t warnings = 0;
    for (const LogRecord& record : log.Records())
        if (record.text == "<KELOSerializer>SCENE_GEOMETRY_ADD: unsupported geometry type 2") ++warnings;
    EXPECT_EQ(warnings, 1u);
}

TEST_F(SceneStreamExporterTest, OneFileEmbedsEachTextureOnceBeforeItsFirstMaterial)
{
    FakePixelToolkit toolkit;
    CountedPtr<FakeImage> wood(new FakeImage(false));
    wood->picture = {2, 1, {1, 2, 3, 4, 5, 6}, {}};
    images.AddImage("/maps/wood.png", CountedPtr<Image>(wood.Get()), -1, wxString());
    AddMaterial("a", "/maps/wood.png");
    AddMaterial("b", "/maps/wood.png");
    AddMaterial("c", "/maps/wood.png");
    // The image reads back under /models although the scene names /maps, so it is the file name
    // that survives. The materials are written although no node uses them, because the whole scene
    // is exported from its root.
    EXPECT_EQ(Blocks(Export(rootID, true)),
              std::vector<std::string>({"image /models/wood.png", "material a", "material b", "material c"}));
    EXPECT_EQ(Blocks(Export(rootID, false)), std::vector<std::string>({"material a", "material b", "material c"}));
}

TEST_F(SceneStreamExporterTest, ASubtreeTakesTheMaterialVariantOfItsMaterial)
{
    const std::uint32_t red = AddMaterial("red");
    AddMaterial("blue");
    AddMaterial("green");
    // The variant carries the name of the material "red", which ties it to the nodes using that
    // material; its states name the other two.
    CountedPtr<VariantMaterial> paint(new VariantMaterial(NODE_ID_NONE, "red"));
    paint->AddState("blue");
    paint->AddState("green");
    scene->AddVariant(CountedPtr<Variant>(paint.Get()));
    scene->AddVariant(CountedPtr<Variant>(new VariantSet(NODE_ID_NONE, "trim")));
    const std::uint32_t part = AddGeometryNode("part", rootID, NODE_ID_NONE, red);
    // Exporting the part alone pulls in blue and green, which no node uses, because the variant's
    // states need them. The variant is written ahead of the node here and "trim" is left out; from
    // the root, below, both variants follow the nodes.
    EXPECT_EQ(Blocks(Export(part)), std::vector<std::string>({"material red", "material blue", "material green", "variant red",
                                                              "node 1 under 0 part", "node-material 1 red"}));
    EXPECT_EQ(Blocks(Export(rootID)), std::vector<std::string>({"material red", "material blue", "material green",
                                                                "node 1 under 0 part", "node-material 1 red", "variant red",
                                                                "variant trim"}));
}

TEST_F(SceneStreamExporterTest, AWriteErrorIsReported)
{
    // A stream that accepts no bytes, like a full disk. The error is put into m_lasterror, where
    // wxWidgets streams keep their state, so the exporter can find it after writing.
    class Full : public wxOutputStream {
    protected:
        std::size_t OnSysWrite(const void*, std::size_t) override
        {
            m_lasterror = wxSTREAM_WRITE_ERROR;
            return 0;
        }
    } full;
    AddNode(Assembly("a"), rootID);
    EXPECT_FALSE(SceneStreamExporter(full, *scene, nullptr, false).Write(rootID));
}

}  // namespace
}  // namespace KELO

// Drops on the scene graph window's tree: files import into the window's scene under the node, materials
// and nodes of this process are applied, moved or copied, and the same formats offered by another
// program are refused.
#include "base_modules/scenegraph/gui/scenegraphtesting.h"

#include "gui/controls/clipboarddata.h"
#include "ioobj/ioobj.h"
#include "scene/materials/material.h"
#include "scenegraph/gui/scenegraphdd.h"
#include "support/tempdir.h"

#include <cstring>

namespace KELO::Testing {
namespace {

// The window's drop target with the drag's origin set by the test (a real drag tells it through the
// toolkit).
class OriginDD : public SceneGraphDD {
public:
    using SceneGraphDD::SceneGraphDD;
    bool fromHere = true;
    // As the toolkit hands the dragged data over.
    bool Receive(const wxDataFormat& format, const std::string& bytes)
    {
        return GetDataObject()->SetData(format, bytes.size(), bytes.data());
    }

protected:
    bool IsFromThisProcess() const override { return fromHere; }
};

std::string Words(std::initializer_list<std::uint32_t> words)
{
    std::string out;
    for (std::uint32_t word : words) {
        char bytes[4];
        std::memcpy(bytes, &word, 4);   // little-endian, as the formats are
        out.append(bytes, 4);
    }
    return out;
}

class SceneGraphDropTest : public SceneGraphWindowTest {
protected:
    void SetUp() override
    {
        SceneGraphWindowTest::SetUp();
        window = RunFromConsole();
        ASSERT_NE(window, nullptr);
        window->GetTree()->ExpandAll();
        PumpGui();
        target = std::make_unique<OriginDD>(*window, window->GetTree());
    }
    void TearDown() override
    {
        target.reset();
        SceneGraphWindowTest::TearDown();
    }
    wxPoint On(std::uint32_t nodeID)
    {
        wxRect row;
        EXPECT_TRUE(window->GetTree()->GetBoundingRect(window->FindItem(nodeID), row, true));
        return row.GetPosition() + wxPoint(2, row.height / 2);
    }
    std::uint32_t MaterialOf(std::uint32_t nodeID)
    {
        return static_cast<const GeometryNode*>(scene->GetNode(nodeID).Get())->materialID.load();
    }

    SceneGraphWindow* window = nullptr;
    std::unique_ptr<OriginDD> target;
};

TEST_F(SceneGraphDropTest, ADroppedFileImportsUnderTheNodeInTheWindowsScene)
{
    RegisterBuiltinModule("IOObj", &IOObj::Create);
    TempDir dir;
    const std::string file = dir.Write("clip.obj", "o Clip\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    ASSERT_TRUE(target->Receive(wxDF_FILENAME, "file://" + file + "\r\n"));
    const wxPoint at = On(doorID);
    EXPECT_EQ(target->Drop(at.x, at.y, wxDragCopy), wxDragCopy);
    std::vector<std::uint32_t> below;
    EXPECT_TRUE(PumpUntil([&] {
        below.clear();
        scene->GetSubtreeNodeIDs(below, doorID);
        return !below.empty() && window->FindItem(below.back()).IsOk() &&
               window->GetTree()->GetItemParent(window->FindItem(below.front())) == window->FindItem(doorID);
    }));
    EXPECT_EQ(kernel->GetSceneManager()->GetScene(scene->GetSceneID()), scene);
    RegisterBuiltinModule("IOObj", nullptr);
}

TEST_F(SceneGraphDropTest, NodesOfThisProcessMoveOrCopyAndThoseOfAnotherProgramAreRefused)
{
    const wxPoint onEye = On(cameraID);
    const std::string nodes = Words({scene->GetSceneID(), wheelID});

    target->fromHere = false;
    ASSERT_TRUE(target->Receive(SceneNodesDataFormat(), nodes));
    EXPECT_EQ(target->Drop(onEye.x, onEye.y, wxDragMove), wxDragNone);
    PumpGui();
    EXPECT_EQ(scene->GetNode(wheelID)->parentID.load(), bodyID);

    target->fromHere = true;
    ASSERT_TRUE(target->Receive(SceneNodesDataFormat(), nodes));
    EXPECT_EQ(target->Drop(onEye.x, onEye.y, wxDragMove), wxDragMove);
    EXPECT_TRUE(PumpUntil([&] {
        return scene->GetNode(wheelID)->parentID.load() == cameraID &&
               window->GetTree()->GetItemParent(window->FindItem(wheelID)) == window->FindItem(cameraID);
    }));

    // With Alt held a node of the same scene is copied.
    window->SetAltDown(true);
    ASSERT_TRUE(target->Receive(SceneNodesDataFormat(), Words({scene->GetSceneID(), doorID})));
    const wxPoint onEyeNow = On(cameraID);   // the rows moved
    EXPECT_EQ(target->Drop(onEyeNow.x, onEyeNow.y, wxDragMove), wxDragMove);
    EXPECT_TRUE(PumpUntil([&] { return window->GetTree()->GetChildrenCount(window->FindItem(cameraID), false) == 2; }));
    EXPECT_EQ(scene->GetNode(doorID)->parentID.load(), bodyID);

    // Beside the items nothing happens.
    ASSERT_TRUE(target->Receive(SceneNodesDataFormat(), nodes));
    EXPECT_EQ(target->Drop(5, window->GetTree()->GetClientSize().y - 2, wxDragMove), wxDragNone);
}

TEST_F(SceneGraphDropTest, AMaterialNeverReplacesAnotherOfTheSameNameAndComesOnlyFromThisProcess)
{
    SceneManager& scenes = *kernel->GetSceneManager();
    CountedPtr<Scene> shop = scenes.GetScene(scenes.CreateScene("Shop", 0xFFFF));
    shop->Insert(Assembly("shelf"), NODE_ID_NONE);
    const std::uint32_t offered = shop->AddMaterial(CountedPtr<Material>(new Material("Steel")));
    const std::uint32_t own = scene->AddMaterial(CountedPtr<Material>(new Material("Steel")));
    scene->SetMaterial(doorID, own);
    const std::string steel = Words({offered, shop->GetSceneID()});
    const wxPoint onBody = On(bodyID);

    target->fromHere = false;
    ASSERT_TRUE(target->Receive(MaterialDataFormat(), steel));
    EXPECT_EQ(target->Drop(onBody.x, onBody.y, wxDragMove), wxDragNone);
    EXPECT_EQ(MaterialOf(doorID), own);

    // Moved from another scene onto Body: a new material under a free name reaches the whole subtree, and
    // the scene's own Steel stays as it was.
    target->fromHere = true;
    ASSERT_TRUE(target->Receive(MaterialDataFormat(), steel));
    EXPECT_EQ(target->Drop(onBody.x, onBody.y, wxDragMove), wxDragMove);
    const std::uint32_t moved = MaterialOf(wheelID);
    EXPECT_NE(moved, own);
    EXPECT_EQ(MaterialOf(doorID), moved);
    EXPECT_EQ(scene->GetMaterial(moved)->name, "Steel copy");
    EXPECT_EQ(scene->GetMaterial(own)->name, "Steel");

    // Copied: the next free name of the series.
    ASSERT_TRUE(target->Receive(MaterialDataFormat(), steel));
    EXPECT_EQ(target->Drop(onBody.x, onBody.y, wxDragCopy), wxDragCopy);
    EXPECT_EQ(scene->GetMaterial(MaterialOf(wheelID))->name, "Steel copy(2)");

    // A material whose scene has gone changes nothing.
    scenes.RemoveScene(shop->GetSceneID());
    const std::uint32_t before = MaterialOf(wheelID);
    ASSERT_TRUE(target->Receive(MaterialDataFormat(), steel));
    EXPECT_EQ(target->Drop(onBody.x, onBody.y, wxDragCopy), wxDragNone);
    EXPECT_EQ(MaterialOf(wheelID), before);
}

TEST_F(SceneGraphDropTest, ADeepChainOfNodesIsShownAndRemovedWithoutDeepRecursion)
{
    // Deeper than a recursion over the tree could go on a thread's stack.
    constexpr int DEPTH = 100000;
    std::uint32_t parent = cameraID;
    std::uint32_t top = NODE_ID_NONE;
    {
        window->BeginUpdate();
        for (int i = 0; i < DEPTH; ++i) {
            parent = scene->Insert(Assembly(wxString::Format("link %d", i)), parent);
            if (i == 0) top = parent;
        }
        window->EndUpdate();
    }
    const std::uint32_t deepest = parent;
    EXPECT_TRUE(PumpUntil([&] { return window->FindItem(deepest).IsOk(); }));
    scene->Remove(top);
    EXPECT_TRUE(PumpUntil([&] { return !window->FindItem(top).IsOk() && !window->FindItem(deepest).IsOk(); }));
    EXPECT_EQ(window->GetTree()->GetChildrenCount(window->FindItem(cameraID), true), 0u);
}

}  // namespace
}  // namespace KELO::Testing

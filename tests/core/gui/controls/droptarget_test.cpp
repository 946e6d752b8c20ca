// Drops on render windows and other targets, against the kernel's main queue (drained by the test).
#include "core/gui/guitesting.h"
#include "gui/controls/droptarget.h"
#include "iostl/iostl.h"
#include "gui/mainwindow/console.h"
#include "gui/render/glwindow.h"
#include "kernel/modules/managers.h"
#include "modules/testrendermodule.h"
#include "core/scene/scenetesting.h"
#include "gui/controls/clipboarddata.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/modules/builtinmodules.h"
#include "scene/nodes/camera.h"
#include "scene/nodes/geometrynode.h"
#include "scene/materials/material.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <optional>
#include <string>
#include <vector>

namespace KELO {
namespace {

// A window that shows a scene, as render windows do.
class FakeRenderView : public wxWindow, public DropSceneView {
public:
    // The size is fixed at 200 by 100 because the tests aim by it: (100, 50) is the centre, where
    // the box is, and (0, 0) a corner that sees only background.
    FakeRenderView(wxWindow* parent, std::uint16_t scene, std::uint32_t camera)
        : wxWindow(parent, wxID_ANY, wxPoint(0, 0), wxSize(200, 100)), sceneID(scene), cameraID(camera)
    {
    }
    std::uint16_t GetDropSceneID() const override { return sceneID; }
    std::uint32_t GetDropCameraID() const override { return cameraID; }

    std::uint16_t sceneID;
    std::uint32_t cameraID;
};

// A drop target whose dragged data the test gives, as the toolkit would hand it over.
class ScriptedDropTarget : public DropTarget {
public:
    using DropTarget::DropTarget;

    // The offer stays until the next one, so several OnDragOver and OnData calls in a row read the
    // same bytes.
    void Offer(const wxDataFormat& format, std::vector<unsigned char> bytes)
    {
        offered = format;
        data = std::move(bytes);
    }
    // As the toolkit does: only a format the target takes is handed over.
    bool GetData() override
    {
        // Fails as well while nothing has been offered. The Set direction asks what the data
        // object can receive, not what it could give.
        if (!offered || !GetDataObject()->IsSupported(*offered, wxDataObject::Set)) return false;
        // The raw bytes go through the target's own data object, so they are parsed as those of a
        // real drag would be.
        return GetDataObject()->SetData(*offered, data.size(), data.data());
    }

protected:
    // Reads the data along with the format, so haveData is true only when the target took the
    // bytes. Otherwise the format returned is a default one and must not be used.
    wxDataFormat OfferedFormat(bool& haveData) override
    {
        haveData = GetData();
        return haveData ? *offered : wxDataFormat();
    }

private:
    std::optional<wxDataFormat> offered;
    std::vector<unsigned char> data;
};

// Lets MaterialDataObject write the block itself, so the tests hold no knowledge of its layout.
// The buffer is sized from GetDataSize() first, because GetDataHere() writes into memory the
// caller provides.
std::vector<unsigned char> MaterialBlock(std::uint32_t materialID, std::uint16_t sceneID)
{
    MaterialDataObject object(materialID, sceneID);
    std::vector<unsigned char> bytes(object.GetDataSize());
    object.GetDataHere(bytes.data());
    return bytes;
}

// The imports and renders waiting in the main queue, front first; the queue is emptied.
std::vector<std::string> TakeImportsAndRenders(EventHandler& handler)
{
    std::vector<std::string> texts;
    // A null record ends the loop. Records of other types are popped too and leave no text, so a
    // test can compare the result without listing unrelated events.
    while (EventPtr record = handler.MainQueue().Pop(0)) {
        if (record->type == Event::SCENE_IMPORT) {
            const auto& p = PayloadOf<Event::SCENE_IMPORT>(*record);
            // The text is the file, the scene and the parent node: "import /d/a.obj 2 4294967295"
            // is an import into scene 2 with the 32-bit none ID as its parent.
            texts.push_back("import " + p.fileName.utf8_string() + " " + std::to_string(p.sceneID) + " " + std::to_string(p.nodeID));
        } else if (record->type == Event::SCENE_RENDER) {
            texts.push_back("render " + std::to_string(PayloadOf<Event::SCENE_RENDER>(*record).sceneID));
        }
    }
    return texts;
}

wxArrayString Files(std::initializer_list<const char*> names)
{
    wxArrayString files;
    for (const char* name : names) files.Add(name);
    return files;
}

// Holds two scenes: source owns the material that is dragged, shown is what the view displays and
// what the drops change. They are created in that order and take the IDs 0 and 1, so the first
// scene opened by a drop is number 2.
class DropTargetTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Registered before the kernel is initialised, so that the kernel has an importer for the
        // STL file that one of the tests really loads.
        RegisterBuiltinModule("IOStl", &IOStl::Create);
        kernel = &Kernel::Create(nullptr, "");
        ASSERT_TRUE(kernel->Init(2));
        // Drops whatever start-up queued, so that Posted() does not report it as the work of a
        // drop.
        kernel->GetEventHandler()->MainQueue().ReleaseAll();
        frame = new wxFrame(nullptr, wxID_ANY, "drops", wxDefaultPosition, wxSize(400, 300));
        auto* panel = new wxPanel(frame);
        frame->Show();

        SceneManager& scenes = Scenes();
        source = scenes.GetScene(scenes.CreateScene("source", 0xFFFF));
        source->Insert(Testing::Assembly("sourceRoot"), NODE_ID_NONE);
        // The material exists in source only. A drop on the view therefore has to bring it into
        // the other scene before the box can use it.
        brass = source->AddMaterial(CountedPtr<Material>(new Material("Brass")));

        shown = scenes.GetScene(scenes.CreateScene("shown", 0xFFFF));
        // The root goes in first with no parent; the camera and the box are then hung under
        // GetRootID().
        shown->Insert(CountedPtr<SceneNode>(new SceneNode("root", SceneNode::ROOT)), NODE_ID_NONE);
        camera = shown->Insert(CountedPtr<SceneNode>(new Camera("Eye")), shown->GetRootID());
        auto box = Testing::Node<GeometryNode>("Box");
        box->geometryID = shown->AddGeometry(Testing::Cube());
        boxID = shown->Insert(box, shown->GetRootID());
        // The camera keeps its initial placement, so moving the box 5 units down the negative z
        // axis puts it in the middle of the view. The picks at (100, 50) depend on this.
        shown->SetLocalMatrix(boxID, Testing::Translation(0, 0, -5));

        // The panel owns the view and the frame owns the panel, so destroying the frame in
        // TearDown() also ends the view.
        view = new FakeRenderView(panel, shown->GetSceneID(), camera);
    }
    void TearDown() override
    {
        // wxWidgets defers the deletion of a top-level window. Running the pending events lets the
        // frame and its children go while the kernel still exists.
        frame->Destroy();
        wxTheApp->ProcessPendingEvents();
        // The fixture's references are given up before the kernel is destroyed, so that no scene
        // is kept alive past it from here.
        source = CountedPtr<Scene>();
        shown = CountedPtr<Scene>();
        Kernel::Destroy();
        // The registration is not part of the fixture object, so it is reset here rather than
        // carried over into the next test.
        RegisterBuiltinModule("IOStl", nullptr);
    }
    // What the targets ask for the kernel: the fixture's own.
    DropTarget::KernelSource TheKernel() { return [this] { return kernel; }; }
    SceneManager& Scenes() { return *kernel->GetSceneManager(); }

    // Reading drains the queue, so each call reports only what was posted since the call before.
    std::vector<std::string> Posted() { return TakeImportsAndRenders(*kernel->GetEventHandler()); }
    // The cast relies on boxID naming the GeometryNode inserted in SetUp(). The ID is loaded
    // afresh on each call, so a test sees the material the last drop assigned.
    std::uint32_t MaterialOfBox() const { return static_cast<const GeometryNode*>(shown->GetNode(boxID).Get())->materialID.load(); }

    Kernel* kernel = nullptr;
    wxFrame* frame = nullptr;
    FakeRenderView* view = nullptr;
    CountedPtr<Scene> source;
    CountedPtr<Scene> shown;
    std::uint32_t brass = NODE_ID_NONE;
    std::uint32_t camera = NODE_ID_NONE;
    std::uint32_t boxID = NODE_ID_NONE;
};

TEST_F(DropTargetTest, PicksTheNodeUnderAPointOfTheView)
{
    struct Case {
        int width, height, x, y;
        // A 0 stands for the box, whose real ID is known only at run time; the comparison below
        // swaps it for boxID. Other values are compared as they are.
        std::uint32_t want;
    };
    const Case cases[] = {
        {200, 100, 100, 50, 0},          // the centre looks at the box
        {200, 100, 0, 0, NODE_ID_NONE},  // a corner sees the background
        {0, 100, 0, 50, NODE_ID_NONE},   // an empty view has no ray, and divides by nothing
        {200, 0, 100, 0, NODE_ID_NONE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DropTarget::PickNode(*shown, camera, c.width, c.height, c.x, c.y), c.want == 0 ? boxID : c.want)
            << c.width << "x" << c.height << " at " << c.x << "," << c.y;
}

TEST_F(DropTargetTest, DraggingOverAnswersWhereTheDropWouldLand)
{
    ScriptedDropTarget onView(view, DropTarget::FORMAT_FILES | DropTarget::FORMAT_MATERIAL, true, true, TheKernel());
    // Brass really exists in source, so only the position decides the next two answers: the box
    // takes the drop, the background refuses it.
    onView.Offer(MaterialDataFormat(), MaterialBlock(brass, source->GetSceneID()));
    EXPECT_EQ(onView.OnDragOver(100, 50, wxDragCopy), wxDragCopy);
    EXPECT_EQ(onView.OnDragOver(0, 0, wxDragCopy), wxDragNone);
    // The scenes here have the IDs 0 and 1, so 0xFFFF names none of them and the drag is refused
    // even over the box.
    onView.Offer(MaterialDataFormat(), MaterialBlock(brass, 0xFFFF));
    EXPECT_EQ(onView.OnDragOver(100, 50, wxDragCopy), wxDragNone);
    onView.Offer(SceneNodesDataFormat(), {0, 0, 0, 0});
    EXPECT_EQ(onView.OnDragOver(100, 50, wxDragMove), wxDragNone);   // not a format of this target
    onView.Offer(wxDataFormat(wxDF_UNICODETEXT), {'a', 0, 0, 0});
    EXPECT_EQ(onView.OnDragOver(100, 50, wxDragCopy), wxDragNone);

    // This target is made with false where the view's has true, so it does not stand for a render
    // window. It still takes scene nodes at a plain position, and answers with the action it was
    // asked for.
    ScriptedDropTarget onNodes(frame, DropTarget::FORMAT_SCENE_NODES | DropTarget::FORMAT_MATERIAL, true, false, TheKernel());
    onNodes.Offer(SceneNodesDataFormat(), {0, 0, 0, 0});
    EXPECT_EQ(onNodes.OnDragOver(5, 5, wxDragMove), wxDragMove);
    onNodes.Offer(MaterialDataFormat(), MaterialBlock(brass, source->GetSceneID()));
    EXPECT_EQ(onNodes.OnDragOver(5, 5, wxDragCopy), wxDragNone);   // a material needs a render window
}

TEST_F(DropTargetTest, ADroppedMaterialLandsOnTheNodeUnderTheMouse)
{
    ScriptedDropTarget onView(view, DropTarget::FORMAT_FILES | DropTarget::FORMAT_MATERIAL, true, true, TheKernel());
    onView.Offer(MaterialDataFormat(), MaterialBlock(brass, source->GetSceneID()));
    EXPECT_EQ(onView.OnData(0, 0, wxDragCopy), wxDragNone);   // the background: nothing
    // The refused drop must not leave the material behind in the scene either, although no node
    // would have used it.
    EXPECT_EQ(shown->GetMaterialID("Brass"), NODE_ID_NONE);

    EXPECT_EQ(onView.OnData(100, 50, wxDragCopy), wxDragCopy);
    // The first copy finds the name free in shown and so keeps it. The ID is remembered to tell a
    // replacement from an addition further down.
    const std::uint32_t first = shown->GetMaterialID("Brass");
    ASSERT_NE(first, NODE_ID_NONE);
    EXPECT_EQ(MaterialOfBox(), first);
    EXPECT_EQ(onView.OnData(100, 50, wxDragCopy), wxDragCopy);
    // The name is now taken, so the second copy is added as "Brass copy" and the box is switched
    // over to it.
    EXPECT_EQ(MaterialOfBox(), shown->GetMaterialID("Brass copy"));
    // A move keeps the name and so replaces the material of that name.
    EXPECT_EQ(onView.OnData(100, 50, wxDragMove), wxDragMove);
    // The ID is the one from the first drop: the move put its material in the place of the old one
    // instead of adding a third.
    EXPECT_EQ(shown->GetMaterialID("Brass"), first);
    EXPECT_EQ(MaterialOfBox(), first);

    // A material or a scene that is gone is no drop done.
    onView.Offer(MaterialDataFormat(), MaterialBlock(77, source->GetSceneID()));
    // The source scene is there but has no material 77, so the drop is refused after the node
    // under the mouse was a valid one.
    EXPECT_EQ(onView.OnData(100, 50, wxDragCopy), wxDragNone);
    onView.Offer(MaterialDataFormat(), MaterialBlock(brass, source->GetSceneID()));
    // The fixture's counted pointer keeps the scene object alive. What fails for the next drop is
    // finding it by its ID in the scene manager.
    Scenes().RemoveScene(source->GetSceneID());
    EXPECT_EQ(onView.OnData(100, 50, wxDragCopy), wxDragNone);
    // With "Brass" and "Brass copy" both taken, this is the name looked for to show that the
    // refused drops added nothing.
    EXPECT_EQ(shown->GetMaterialID("Brass copy(2)"), NODE_ID_NONE);
}

TEST_F(DropTargetTest, SceneNodesAreLeftToTheParameterTargets)
{
    Testing::LogCapture log;
    ScriptedDropTarget target(frame, DropTarget::FORMAT_SCENE_NODES, true, false, TheKernel());
    target.Offer(SceneNodesDataFormat(), {0, 0, 0, 0, 1, 0, 0, 0});
    // The action asked for is returned even though the target only logs that it does not handle
    // the nodes itself.
    EXPECT_EQ(target.OnData(5, 5, wxDragCopy), wxDragCopy);
    EXPECT_TRUE(log.Has("Drop Scene Nodes not supported for this type of drop target!", 3));
}

TEST_F(DropTargetTest, MovedFilesOpenAsNewScenesAndCopiedOnesGoIntoAWindowsScene)
{
    DropTarget onWindow(frame, DropTarget::FORMAT_FILES, true, false, TheKernel());
    // A move gives each file a scene of its own. SetUp() used the IDs 0 and 1, so the two files
    // get 2 and 3, and each import is followed by the render of its scene.
    EXPECT_EQ(onWindow.DropFiles(Files({"/d/a.obj", "/d/b.stl"}), wxDragMove), wxDragMove);
    EXPECT_EQ(Posted(), (std::vector<std::string>{"import /d/a.obj 2 4294967295", "render 2", "import /d/b.stl 3 4294967295",
                                                  "render 3"}));
    // The third argument is false here, as for the console: the file still opens as a new scene,
    // but no render is posted. Its ID is 4, after the 2 and 3 above.
    DropTarget onConsole(frame, DropTarget::FORMAT_FILES, false, false, TheKernel());
    EXPECT_EQ(onConsole.DropFiles(Files({"/d/c.obj"}), wxDragMove), wxDragMove);
    EXPECT_EQ(Posted(), std::vector<std::string>{"import /d/c.obj 4 4294967295"});

    // Copied onto a target without a render window: nothing happens, and nothing is claimed.
    EXPECT_EQ(onWindow.DropFiles(Files({"/d/a.obj"}), wxDragCopy), wxDragNone);
    EXPECT_TRUE(Posted().empty());
    // With an active render window: into its scene, under its root.
    const std::string into = " " + std::to_string(shown->GetSceneID()) + " " + std::to_string(shown->GetRootID());
    // The last argument supplies the active render window. The frame itself shows no scene, so
    // this is where the target learns which one to import into.
    DropTarget onActive(frame, DropTarget::FORMAT_FILES, true, false, TheKernel(), [this] { return view; });
    EXPECT_EQ(onActive.DropFiles(Files({"/d/a.obj"}), wxDragCopy), wxDragCopy);
    EXPECT_EQ(Posted(), std::vector<std::string>{"import /d/a.obj" + into});
    // The view answers for its own scene, so no source of an active window is needed. Both files
    // go under the same root, in the order they were dropped.
    DropTarget onView(view, DropTarget::FORMAT_FILES | DropTarget::FORMAT_MATERIAL, true, true, TheKernel());
    EXPECT_EQ(onView.DropFiles(Files({"/d/b.obj", "/d/c.obj"}), wxDragCopy), wxDragCopy);
    EXPECT_EQ(Posted(), (std::vector<std::string>{"import /d/b.obj" + into, "import /d/c.obj" + into}));
}

TEST_F(DropTargetTest, AFileDroppedOnARenderWindowIsImportedIntoItsScene)
{
    Testing::TempDir dir;
    // One triangle is enough: the test looks for a geometry node, not for what the mesh contains.
    const std::string file = dir.Write("part.stl",
                                       "solid part\n"
                                       "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n"
                                       "endsolid part\n");
    DropTarget onView(view, DropTarget::FORMAT_FILES | DropTarget::FORMAT_MATERIAL, true, true, TheKernel());
    // The root already has the camera and the box as children, so the import is recognised by the
    // list growing beyond this one.
    std::vector<std::uint32_t> before;
    shown->GetChildIDs(shown->GetRootID(), before);
    EXPECT_EQ(onView.DropFiles(Files({file.c_str()}), wxDragCopy), wxDragCopy);

    // The import runs as a job: the file's node may appear before its geometry does.
    EventHandler& events = *kernel->GetEventHandler();
    auto importedGeometry = [&] {
        std::vector<std::uint32_t> children;
        shown->GetChildIDs(shown->GetRootID(), children);
        // Leaving early while nothing was added also keeps the search away from the box, which is
        // a geometry node too and would count as a success.
        if (children.size() <= before.size()) return false;
        std::vector<CountedPtr<SceneNode>> nodes;
        // The newest child is taken to be last in the list. Its whole subtree is searched, because
        // the geometry may sit below the node made for the file.
        shown->GetSubtreeNodes(nodes, children.back(), true);
        for (const CountedPtr<SceneNode>& node : nodes)
            if (node->type == SceneNode::GEOMETRY) return true;
        return false;
    };
    EXPECT_TRUE(Testing::WaitUntil([&] {
        // No main loop runs here, so each poll first works off the main queue until it is empty.
        // Without this, events the import job sends there would never be handled and the wait
        // would run out.
        while (events.ProcessMainQueue()) {
        }
        return importedGeometry();
    }));
    EXPECT_EQ(Scenes().GetScene(shown->GetSceneID()), shown);   // no new scene: the window's own
}

// The drop targets the main window gives itself, its console and its render windows.
class RenderWindowDropTest : public Testing::MainWindowFixture {
protected:
    void SetUp() override
    {
        // The test module takes the RayTracer name before the base fixture starts the kernel, so
        // that the render windows opened here work with it.
        RegisterBuiltinModule("RayTracer", &Testing::CreateTestRenderModule);
        MainWindowFixture::SetUp();
        // The threads are stopped before the queue is emptied, so that they cannot add to it
        // afterwards and Posted() sees the drop's events alone.
        K().GetEventHandler()->StopThreads();
        K().GetEventHandler()->MainQueue().ReleaseAll();
    }
    void TearDown() override
    {
        // The reverse order of SetUp(): the base fixture is taken down first, and the module's
        // registration is cleared once nothing uses it.
        MainWindowFixture::TearDown();
        RegisterBuiltinModule("RayTracer", nullptr);
    }
    Kernel& K() { return *kernel; }
    DropTarget::KernelSource TheKernel() { return [this] { return kernel; }; }
    CountedPtr<Scene> NewScene(const wxString& name)
    {
        SceneManager& scenes = *K().GetSceneManager();
        CountedPtr<Scene> scene = scenes.GetScene(scenes.CreateScene(name, 0xFFFF));
        // Every scene made here gets a root node, since copied files are imported under
        // GetRootID().
        scene->Insert(CountedPtr<SceneNode>(new SceneNode(name, SceneNode::ROOT)), scene->GetRootID());
        return scene;
    }
    std::vector<std::string> Posted() { return TakeImportsAndRenders(*K().GetEventHandler()); }

};

TEST_F(RenderWindowDropTest, MovedFilesOpenAsNewScenesAndAreRenderedWhereTheTargetOpensWindows)
{
    // Takes the ID 0, so the dropped files open as scenes 1, 2 and 3. The events its creation
    // posted are cleared before the drop.
    NewScene("existing");
    K().GetEventHandler()->MainQueue().ReleaseAll();
    DropTarget onWindow(window, DropTarget::FORMAT_FILES, true, false, TheKernel());
    // The second name contains a space, which must reach the import as part of one file name.
    onWindow.DropFiles(Files({"/d/a.obj", "/d/b stl.stl"}), wxDragMove);
    EXPECT_EQ(Posted(), (std::vector<std::string>{"import /d/a.obj 1 4294967295", "render 1", "import /d/b stl.stl 2 4294967295",
                                                  "render 2"}));
    DropTarget onConsole(window->GetConsole(), DropTarget::FORMAT_FILES, false, false, TheKernel());
    onConsole.DropFiles(Files({"/d/c.obj"}), wxDragMove);
    EXPECT_EQ(Posted(), std::vector<std::string>{"import /d/c.obj 3 4294967295"});
}

TEST_F(RenderWindowDropTest, CopiedFilesGoIntoTheSceneOfARenderWindow)
{
    DropTarget onWindow(window, DropTarget::FORMAT_FILES, true, false, TheKernel());
    onWindow.DropFiles(Files({"/d/a.obj"}), wxDragCopy);   // no render window: nothing
    EXPECT_TRUE(Posted().empty());

    NewScene("first");
    CountedPtr<Scene> second = NewScene("second");
    RenderManager& render = *K().GetRenderManager();
    // The scene with ID 0 is the one named "first". A window of another type, or none, turns into
    // a null pointer here and stops the test at the assertion below.
    auto* first = dynamic_cast<GLWindow*>(render.GetWindow(render.RenderScene(K().GetSceneManager()->GetScene(0), NODE_ID_NONE, 0xFFFF, false)));
    auto* active = dynamic_cast<GLWindow*>(render.GetWindow(render.RenderScene(second, NODE_ID_NONE, 0xFFFF, false)));
    ASSERT_TRUE(first && active);
    // Opening the two windows may have queued renders of its own; they are cleared so that only
    // imports from the drops remain.
    K().GetEventHandler()->MainQueue().ReleaseAll();
    // Onto the main window: into the active window's scene (the selected page, the last opened).
    onWindow.DropFiles(Files({"/d/a.obj"}), wxDragCopy);
    EXPECT_EQ(Posted(), std::vector<std::string>{"import /d/a.obj 1 " + std::to_string(second->GetRootID())});
    // Onto a render window: into its own scene.
    DropTarget onFirst(first, DropTarget::FORMAT_FILES | DropTarget::FORMAT_MATERIAL, true, true, TheKernel());
    // The other window is still the active one, so the 0 in the expected texts shows that the
    // window under the drop decides and not the active one.
    onFirst.DropFiles(Files({"/d/b.obj", "/d/c.obj"}), wxDragCopy);
    const std::string root = std::to_string(K().GetSceneManager()->GetScene(0)->GetRootID());
    EXPECT_EQ(Posted(), (std::vector<std::string>{"import /d/b.obj 0 " + root, "import /d/c.obj 0 " + root}));
    // Every render window carries such a target.
    EXPECT_NE(dynamic_cast<DropTarget*>(first->GetDropTarget()), nullptr);
}

}  // namespace
}  // namespace KELO

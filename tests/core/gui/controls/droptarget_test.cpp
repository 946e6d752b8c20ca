// Files dropped on the main window, the console and a render window, against the kernel's main queue
// (held: nothing drains it during these tests).
#include "core/gui/guitesting.h"
#include "gui/controls/droptarget.h"
#include "gui/mainwindow/console.h"
#include "gui/render/glwindow.h"
#include "kernel/modules/builtinmodules.h"
#include "kernel/modules/managers.h"
#include "modules/testrendermodule.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

class DropTargetTest : public Testing::MainWindowFixture {
protected:
    void SetUp() override
    {
        RegisterBuiltinModule("RayTracer", &Testing::CreateTestRenderModule);
        MainWindowFixture::SetUp();
        K().GetEventHandler()->StopThreads();
        K().GetEventHandler()->MainQueue().ReleaseAll();
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        RegisterBuiltinModule("RayTracer", nullptr);
    }
    Kernel& K() { return *Kernel::Get(); }
    static Kernel* TheKernel() { return Kernel::Get(); }
    CountedPtr<Scene> NewScene(const wxString& name)
    {
        SceneManager& scenes = *K().GetSceneManager();
        CountedPtr<Scene> scene = scenes.GetScene(scenes.CreateScene(name, 0xFFFF));
        scene->Insert(CountedPtr<SceneNode>(new SceneNode(name, SceneNode::ROOT)), scene->GetRootID());
        return scene;
    }
    // The imports and renders waiting in the main queue, front first; the queue is emptied.
    std::vector<std::string> Posted()
    {
        std::vector<std::string> texts;
        while (EventPtr record = K().GetEventHandler()->MainQueue().Pop(0)) {
            if (record->type == Event::SCENE_IMPORT) {
                const auto& p = PayloadOf<Event::SCENE_IMPORT>(*record);
                texts.push_back("import " + p.fileName.utf8_string() + " " + std::to_string(p.sceneID) + " " + std::to_string(p.nodeID));
            } else if (record->type == Event::SCENE_RENDER) {
                texts.push_back("render " + std::to_string(PayloadOf<Event::SCENE_RENDER>(*record).sceneID));
            }
        }
        return texts;
    }
    static wxArrayString Files(std::initializer_list<const char*> names)
    {
        wxArrayString files;
        for (const char* name : names) files.Add(name);
        return files;
    }
};

TEST_F(DropTargetTest, MovedFilesOpenAsNewScenesAndAreRenderedWhereTheTargetOpensWindows)
{
    NewScene("existing");
    K().GetEventHandler()->MainQueue().ReleaseAll();
    DropTarget onWindow(window, DropTarget::FORMAT_FILES, true, false, &TheKernel);
    onWindow.DropFiles(Files({"/d/a.obj", "/d/b stl.stl"}), wxDragMove);
    EXPECT_EQ(Posted(), (std::vector<std::string>{"import /d/a.obj 1 4294967295", "render 1", "import /d/b stl.stl 2 4294967295",
                                                  "render 2"}));
    DropTarget onConsole(window->GetConsole(), DropTarget::FORMAT_FILES, false, false, &TheKernel);
    onConsole.DropFiles(Files({"/d/c.obj"}), wxDragMove);
    EXPECT_EQ(Posted(), std::vector<std::string>{"import /d/c.obj 3 4294967295"});
}

TEST_F(DropTargetTest, CopiedFilesGoIntoTheSceneOfARenderWindow)
{
    DropTarget onWindow(window, DropTarget::FORMAT_FILES, true, false, &TheKernel);
    onWindow.DropFiles(Files({"/d/a.obj"}), wxDragCopy);   // no render window: nothing
    EXPECT_TRUE(Posted().empty());

    NewScene("first");
    CountedPtr<Scene> second = NewScene("second");
    RenderManager& render = *K().GetRenderManager();
    auto* first = dynamic_cast<GLWindow*>(render.GetWindow(render.RenderScene(K().GetSceneManager()->GetScene(0), NODE_ID_NONE, 0xFFFF, false)));
    auto* active = dynamic_cast<GLWindow*>(render.GetWindow(render.RenderScene(second, NODE_ID_NONE, 0xFFFF, false)));
    ASSERT_TRUE(first && active);
    K().GetEventHandler()->MainQueue().ReleaseAll();
    // Onto the main window: into the active window's scene (the selected page, the last opened).
    onWindow.DropFiles(Files({"/d/a.obj"}), wxDragCopy);
    EXPECT_EQ(Posted(), std::vector<std::string>{"import /d/a.obj 1 " + std::to_string(second->GetRootID())});
    // Onto a render window: into its own scene.
    DropTarget onFirst(first, DropTarget::FORMAT_FILES | DropTarget::FORMAT_MATERIAL, true, true, &TheKernel);
    onFirst.DropFiles(Files({"/d/b.obj", "/d/c.obj"}), wxDragCopy);
    const std::string root = std::to_string(K().GetSceneManager()->GetScene(0)->GetRootID());
    EXPECT_EQ(Posted(), (std::vector<std::string>{"import /d/b.obj 0 " + root, "import /d/c.obj 0 " + root}));
    // Every render window carries such a target.
    EXPECT_NE(dynamic_cast<DropTarget*>(first->GetDropTarget()), nullptr);
}

}  // namespace
}  // namespace KELO

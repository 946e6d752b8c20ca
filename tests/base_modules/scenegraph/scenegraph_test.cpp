// The "SceneGraph" module without a window: which scene it shows, what each notification asks of its
// view, its parameters and its going.
#include "scenegraph/scenegraph.h"

#include "core/scene/scenetesting.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/params/parameterregistry.h"
#include "scene/nodes/geometrynode.h"
#include "scene/scenemanager.h"
#include "support/logcapture.h"

#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace KELO {
namespace {

// Writes down every call, one line each.
class RecordingView : public SceneGraphView {
public:
    void SetScene(std::uint16_t sceneID, CountedPtr<Scene> scene) override
    {
        calls.push_back("scene " + std::to_string(sceneID) + (scene ? "" : " none"));
    }
    void UpdateNode(Scene&, std::uint32_t id) override { calls.push_back("update " + std::to_string(id)); }
    void MoveNode(Scene&, std::uint32_t id) override { calls.push_back("move " + std::to_string(id)); }
    void ReorderNode(Scene&, std::uint32_t id, std::int64_t index) override
    {
        calls.push_back("reorder " + std::to_string(id) + " " + std::to_string(index));
    }
    void UpdateActive(Scene&, std::uint32_t id) override { calls.push_back("active " + std::to_string(id)); }
    void SelectPicked(std::uint32_t id) override { calls.push_back("pick " + std::to_string(id)); }
    void SetIconSize(int size) override { calls.push_back("icons " + std::to_string(size)); }
    void SetPresentationMode(bool on) override { calls.push_back(on ? "presentation on" : "presentation off"); }
    void SelectNodesByMaterial(std::uint32_t id) override { calls.push_back("select material " + std::to_string(id)); }
    void ApplyMaterialToSelection(std::uint32_t id) override { calls.push_back("apply material " + std::to_string(id)); }
    void BeginUpdate() override { calls.push_back("begin"); }
    void EndUpdate() override { calls.push_back("end"); }

    std::vector<std::string> calls;
};

class SceneGraphModuleTest : public testing::Test {
protected:
    SceneGraphModuleTest()
    {
        kernel = &Kernel::Create(nullptr, "");
        kernel->Init(1);
        Handler().StopThreads();   // the test hands the records over itself
        Handler().SetModuleResolver([this](ModuleID id) -> std::shared_ptr<Module> {
            return module && module->GetModuleID() == id ? module : nullptr;
        });
        SceneManager& scenes = *kernel->GetSceneManager();
        scenes.CreateScene("other", 3);
        scenes.CreateScene("shown", 2);
        shown = scenes.GetScene(2);
        other = scenes.GetScene(3);
        root = shown->Insert(Testing::Assembly("root"), NODE_ID_NONE);
        other->Insert(Testing::Assembly("elsewhere"), NODE_ID_NONE);
    }
    ~SceneGraphModuleTest() override
    {
        module.reset();
        shown = other = CountedPtr<Scene>();
        Kernel::Destroy();
    }

    void Start()
    {
        module = std::make_shared<SceneGraph>(ModuleID(SERVER_GENERAL, 12, 0), "SceneGraph", kernel,
                                              [this](SceneGraph&, const std::shared_ptr<SceneGraphLink>& link, int iconSize, bool floatOnParent) {
                                                  startIconSize = iconSize;
                                                  startFloat = floatOnParent;
                                                  // The link holds this function: a shared_ptr to the link in it
                                                  // would keep both alive for ever.
                                                  SceneGraphLink* held = link.get();
                                                  link->closeView = [this, held] {
                                                      view.calls.push_back("closed");
                                                      std::lock_guard<std::mutex> guard(held->lock);
                                                      held->view = nullptr;
                                                  };
                                                  return &view;
                                              });
    }
    // One turn of the GUI thread over the module's records; the calls it made.
    std::vector<std::string> Turn()
    {
        view.calls.clear();
        module->processEventSync(Event::MODULE_MESSAGE, nullptr);
        return view.calls;
    }
    void SetParam(const char* name, const wxString& value)
    {
        kernel->GetParameters().Set(ParameterID("SceneGraph", name, "0"), value, wxString());
        // The change reaches the module through the main queue.
        while (Handler().ProcessMainQueue()) {
        }
    }
    EventHandler& Handler() { return *kernel->GetEventHandler(); }

    Kernel* kernel = nullptr;
    CountedPtr<Scene> shown, other;
    std::uint32_t root = NODE_ID_NONE;
    RecordingView view;
    std::shared_ptr<SceneGraph> module;
    int startIconSize = 0;
    bool startFloat = false;
};

TEST(SceneGraphIconSize, TextIsReadAsANumberWithinBounds)
{
    const struct {
        const char* text;
        bool read;
        int size;
    } cases[] = {{"16", true, 16},   {" \t32", true, 32}, {"+8", true, 8},      {"-8", true, 1},     {"0", true, 1},
                 {"256", true, 256}, {"257", true, 256}, {"4294967312", true, 256}, {"12abc", true, 12}, {"abc", false, 0},
                 {"", false, 0},     {"-", false, 0},    {"+ 5", false, 0}};
    for (const auto& c : cases) {
        int size = 0;
        EXPECT_EQ(SceneGraph::ParseIconSize(c.text, size), c.read) << c.text;
        if (c.read) EXPECT_EQ(size, c.size) << c.text;
    }
}

TEST_F(SceneGraphModuleTest, StartedWithoutASceneItShowsTheFirstAndFollowsItsNotificationsOnly)
{
    Start();
    EXPECT_EQ(module->GetSceneID(), 2);
    EXPECT_EQ(startIconSize, 16);
    EXPECT_TRUE(startFloat);
    EXPECT_EQ(view.calls, std::vector<std::string>{"scene 2"});
    EXPECT_EQ(module->getDescription(), "SceneGraph - module for visualization and manipulation with scene graph");

    const std::uint32_t part = shown->Insert(Testing::Node<GeometryNode>("part"), root);
    const std::uint32_t group = shown->Insert(Testing::Assembly("group"), root);
    shown->Rename(part, "bolt");
    shown->Move(part, group);
    shown->ChangeChildIndex(group, 0);
    shown->SetActive(group, 0, 0);
    other->Insert(Testing::Assembly("ignored"), other->GetRootID());
    shown->Remove(group);
    const std::string p = std::to_string(part), g = std::to_string(group);
    EXPECT_EQ(Turn(), (std::vector<std::string>{"begin", "update " + p, "update " + g, "update " + p, "move " + p,
                                                 "reorder " + g + " 0", "active " + g, "update " + p, "update " + g, "end"}));

    // Another scene bound: the view is told once, and then follows that scene.
    SetParam("sceneID", "3");
    EXPECT_EQ(Turn(), (std::vector<std::string>{"begin", "scene 3", "end"}));
    SetParam("sceneID", "3");
    EXPECT_EQ(Turn(), (std::vector<std::string>{"begin", "end"}));
    kernel->GetSceneManager()->RemoveScene(3);
    EXPECT_EQ(Turn(), (std::vector<std::string>{"begin", "scene 3 none", "end"}));
}

TEST_F(SceneGraphModuleTest, ParametersAreReadAndAFloatOnParentChangeOnlyLogs)
{
    Start();
    Turn();
    Testing::LogCapture log;
    SetParam("iconsSize", "32");
    SetParam("iconsSize", "abc");
    SetParam("iconsSize", "65536");
    SetParam("floatOnParent", "0");
    EXPECT_EQ(Turn(), (std::vector<std::string>{"begin", "icons 32", "icons 256", "end"}));
    EXPECT_TRUE(log.Has("<SceneGraph>The floatOnParent must be set before window creation.", 1));
    EXPECT_TRUE(module->GetFloatOnParent());
}

TEST_F(SceneGraphModuleTest, AReleasedModuleClosesItsViewFirst)
{
    Start();
    ASSERT_EQ(module->GetView(), &view);
    const auto link = module->GetLink();
    module.reset();   // released on the GUI thread, as the kernel's dispatcher does
    EXPECT_EQ(view.calls.back(), "closed");
    EXPECT_FALSE(link->moduleAlive);
    EXPECT_EQ(link->view, nullptr);
}

// A release that comes before the module's thread has begun its loop (a release right after the start,
// on a busy machine): the loop ends by itself, although the GUI thread that would take its records is
// the one waiting for it.
TEST_F(SceneGraphModuleTest, AStopBeforeTheLoopBeginsEndsTheLoop)
{
    Start();
    module->GetQueue().Push(Event::CreateLogLevelSet(1));   // a record waits
    module->stop();
    std::atomic<bool> ended{false};
    std::thread thread([&] {
        module->loop();
        ended = true;
    });
    const bool endedByItself = Testing::WaitUntil([&] { return ended.load(); });
    EXPECT_TRUE(endedByItself);
    while (!ended.load()) {   // without the fix: free the thread so that it can be joined
        module->processEventSync(Event::MODULE_MESSAGE, nullptr);
        module->stop();
        std::this_thread::yield();
    }
    thread.join();
}

}  // namespace
}  // namespace KELO

// The light editor against a real kernel whose queues the test serves: what the page shows of the
// scene's lights, and what its edits do to them.
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/kerneldispatch.h"
#include "kernel/params/parameterregistry.h"
#include "lighteditor/lighteditor.h"
#include "scene/nodes/lightnode.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KELO {
namespace {

using Testing::LogCapture;

constexpr std::uint16_t SCENE = 0;

// Scene 0: root (0) > assembly "lamps" (1) > spot "spot" (2) and point "bulb" (3); root > point "sun" (4),
// and an assembly "empty" (5) under the root.
class LightEditorTest : public testing::Test {
protected:
    LightEditorTest()
    {
        kernel = &Kernel::Create(nullptr, "");
        kernel->Init(1);
        Handler().StopThreads();
        Handler().SetModuleResolver([this](ModuleID id) -> std::shared_ptr<Module> {
            return editor && editor->GetModuleID() == id ? editor : nullptr;
        });
        kernel->GetSceneManager()->CreateScene("lights", SCENE);
        scene = kernel->GetSceneManager()->GetScene(SCENE);
        scene->Insert(CountedPtr<SceneNode>(new SceneNode("root", SceneNode::ASSEMBLY)), NODE_ID_NONE);
        scene->Insert(CountedPtr<SceneNode>(new SceneNode("lamps", SceneNode::ASSEMBLY)), 0);
        Light spot;
        spot.type = Light::SPOT;
        spot.diffuse = {1, 0.5f, 0.25f, 2};
        spot.angle = 30;
        spot.exponent = 2;
        AddLight("spot", spot, 1);
        Light point;
        point.type = Light::POINT;
        AddLight("bulb", point, 1);
        AddLight("sun", point, 0);
        scene->Insert(CountedPtr<SceneNode>(new SceneNode("empty", SceneNode::ASSEMBLY)), 0);
    }
    ~LightEditorTest() override
    {
        editor.reset();
        Kernel::Destroy();
    }

    EventHandler& Handler() { return *kernel->GetEventHandler(); }
    ParameterRegistry& Parameters() { return kernel->GetParameters(); }
    static ParameterID ID(const wxString& name) { return ParameterID("LightEditor", name, "0"); }
    wxString Value(const wxString& name) { return Parameters().Get(ID(name)); }

    std::uint32_t AddLight(const wxString& name, const Light& light, std::uint32_t parent)
    {
        CountedPtr<LightNode> node(new LightNode(name));
        node->light = light;
        return scene->Insert(node, parent);
    }
    Light LightOf(std::uint32_t id) { return static_cast<LightNode&>(*scene->GetNode(id)).light; }

    void Start()
    {
        Parameters().Set(ParameterID("LightEditor", "sceneID", "predef"), "0", wxString());
        editor = std::make_shared<LightEditor>(ModuleID(SERVER_GENERAL, 9, 0), "LightEditor", kernel);
        Pump();
    }
    // A parameter set as the page would set it, with everything that follows.
    void Set(const wxString& name, const wxString& value)
    {
        Parameters().Set(ID(name), value, wxString());
        Pump();
    }

    // Serves both kernel queues and the module's own until all are empty. The list registrations and
    // show requests that reach the main queue are kept.
    void Pump()
    {
        for (int steps = 0; steps < 100000; ++steps) {
            if (EventPtr event = Handler().MainQueue().Pop(0)) {
                Keep(*event);
                KernelEventDispatch(*kernel, *event);
                Handler().DistributeEvent(std::move(event));
            } else if (EventPtr event = Handler().SecondQueue().Pop(0)) {
                KernelEventDispatch(*kernel, *event);
                Handler().DistributeEvent(std::move(event));
            } else if (EventPtr event = editor ? editor->GetQueue().Pop(0) : nullptr) {
                editor->processEvent(event.get());
            } else {
                return;
            }
        }
        ADD_FAILURE() << "the records never ran out";
    }
    void Keep(const Event& event)
    {
        if (event.type == Event::GUI_PARAM_REGISTER) {
            const auto& p = PayloadOf<Event::GUI_PARAM_REGISTER>(event);
            if (p.info.id.name != "lightList") return;
            std::string text = std::to_string(p.info.listAction) + ":";
            for (const wxString& item : p.info.items) text += " [" + item.ToStdString() + "]";
            lists.push_back(text);
        } else if (event.type == Event::GUI_PARAM_SHOW) {
            const auto& p = PayloadOf<Event::GUI_PARAM_SHOW>(event);
            shown[p.info.id.name.ToStdString()] = p.flag != 0;
        }
    }

    LogCapture log;
    Kernel* kernel = nullptr;
    CountedPtr<Scene> scene;
    std::shared_ptr<LightEditor> editor;
    std::vector<std::string> lists;
    std::map<std::string, bool> shown;
};

TEST_F(LightEditorTest, ListsTheLightsAndShowsTheFirst)
{
    Start();
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists.back(), "0: [2 spot,LightEditor.lightType.2,1] [3 bulb,LightEditor.lightType.0,1] "
                            "[4 sun,LightEditor.lightType.0,1]");
    EXPECT_EQ(editor->GetSelectedLightID(), 2u);
    EXPECT_EQ(Value("lightList"), "0,2 spot");
    EXPECT_EQ(Value("lightName"), "spot");
    EXPECT_EQ(Value("enabled"), "1");
    EXPECT_EQ(Value("diffuse"), "1, 0.5, 0.25, 2");
    EXPECT_EQ(Value("angle"), "30");
    EXPECT_EQ(Value("exponent"), "2");
    EXPECT_EQ(Value("attenuation"), "1, 0, 0");
    EXPECT_EQ(Value("type"), "2 SPOT");
    EXPECT_EQ(Value("lightView"), "LightEditor.lightType.2");
    EXPECT_EQ(editor->getDescription(), "Light editor module");
}

// An edit of a field writes the light; what the scene then holds is shown back in its own spelling.
TEST_F(LightEditorTest, EditsWriteTheSelectedLightAndShowItBack)
{
    Start();
    Set("lightList", "0,3 bulb");
    EXPECT_EQ(Value("type"), "0 POINT");
    EXPECT_FALSE(shown["angle"]);
    EXPECT_TRUE(shown["attenuation"]);

    struct Case {
        const char* field;
        const char* typed;
        const char* shownBack;
    };
    const Case cases[] = {
        {"diffuse", "0, 1, 0, 3", "0, 1, 0, 3"},
        {"attenuation", "1 0.5 0.125", "1, 0.5, 0.125"},
        {"angle", "45.000", "45"},
        {"exponent", "  8", "8"},
        {"ies", "lamp.ies", "lamp.ies"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        Set(c.field, c.typed);
        EXPECT_EQ(Value(c.field), c.shownBack);
    }
    const Light bulb = LightOf(3);
    EXPECT_EQ(bulb.type, Light::POINT);
    EXPECT_EQ(bulb.diffuse, (Vector4{0, 1, 0, 3}));
    EXPECT_EQ(bulb.attenuation, (Vector3{1, 0.5f, 0.125f}));
    EXPECT_EQ(bulb.angle, 45.0f);
    EXPECT_EQ(bulb.exponent, 8.0f);
    EXPECT_EQ(bulb.name, "lamp.ies");
    EXPECT_EQ(LightOf(2).angle, 30.0f);   // the other lights are untouched

    // A colour of three numbers is refused and the colour stays.
    Set("diffuse", "1, 1, 1");
    EXPECT_TRUE(log.Contains("<Param>Invalid parameter type (VECTOR)LightEditor.diffuse.0"));
    EXPECT_EQ(LightOf(3).diffuse, (Vector4{0, 1, 0, 3}));

    // Choosing another type changes the record's type and which fields are shown.
    Set("type", "1 DIRECTIONAL");
    EXPECT_EQ(LightOf(3).type, Light::DIRECTIONAL);
    EXPECT_EQ(Value("lightView"), "LightEditor.lightType.1");
    EXPECT_FALSE(shown["attenuation"]);
    EXPECT_FALSE(shown["ies"]);

    // Switching the light off and renaming it go through the scene.
    Set("enabled", "0");
    EXPECT_EQ(scene->GetNode(3)->active.load(), 0);
    Set("lightName", "desk lamp");
    EXPECT_EQ(scene->GetNode(3)->name, "desk lamp");
    EXPECT_EQ(lists.back(), "3: [3 desk lamp,LightEditor.lightType.1,0]");
}

// A type the box cannot read is refused: the light keeps its type, and the box shows that type again.
TEST_F(LightEditorTest, ATypeThatCannotBeReadIsRefusedAndTheLightKeepsItsType)
{
    Start();
    for (const char* typed : {"SPOT", "", "7 OTHER", "-1", "99999999999"}) {
        SCOPED_TRACE(typed);
        log.Clear();
        Set("type", typed);
        EXPECT_TRUE(log.Contains("<Param>Invalid parameter type (INT)LightEditor.type.0")) << log.FileContents();
        EXPECT_EQ(LightOf(2).type, Light::SPOT);
        EXPECT_EQ(Value("type"), "2 SPOT");
        EXPECT_EQ(Value("lightView"), "LightEditor.lightType.2");
        // An edit of another field afterwards keeps the type too.
        Set("angle", "20");
        EXPECT_EQ(LightOf(2).type, Light::SPOT);
        Set("angle", "30");
    }
}

// The lit flag of a list item follows its ancestors: switching an assembly off updates exactly the
// lights below it, also after the assembly moved under another parent.
TEST_F(LightEditorTest, ActivityOfAnAssemblyReachesTheLightsBelowIt)
{
    Start();
    lists.clear();
    scene->SetActive(1, 0, 0);
    Pump();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_TRUE(lists[0] == "3: [2 spot,LightEditor.lightType.2,0] [3 bulb,LightEditor.lightType.0,0]" ||
                lists[0] == "3: [3 bulb,LightEditor.lightType.0,0] [2 spot,LightEditor.lightType.2,0]")
        << lists[0];
    scene->SetActive(1, 1, 0);
    scene->Move(1, 5);
    Pump();
    lists.clear();
    scene->SetActive(5, 0, 0);
    Pump();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_NE(lists[0].find("[2 spot,LightEditor.lightType.2,0]"), std::string::npos) << lists[0];
    EXPECT_EQ(lists[0].find("sun"), std::string::npos) << lists[0];

    // Activating an item (double click) toggles that light only.
    Set("lightList", "1,4 sun");
    EXPECT_EQ(scene->GetNode(4)->active.load(), 0);
    EXPECT_EQ(Value("enabled"), "0");
    EXPECT_EQ(scene->GetNode(0)->active.load(), 1);
}

// Renamed elsewhere, the selected light's name field follows; a removed node leaves the list.
TEST_F(LightEditorTest, FollowsRenamesAndRemovals)
{
    Start();
    scene->Rename(2, "stage spot");
    Pump();
    EXPECT_EQ(Value("lightName"), "stage spot");
    lists.clear();
    scene->Remove(5);
    Pump();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0], "2: [5]");
    // A scene without lights: the page is blank and shows the unknown type with every field.
    const std::uint16_t other = kernel->GetSceneManager()->CreateScene("dark", 0xFFFF);
    Set("sceneID", wxString::Format("%u", unsigned(other)));
    EXPECT_EQ(Value("lightList"), "0,");
    EXPECT_EQ(Value("enabled"), "0");
    EXPECT_EQ(Value("type"), "4 UNKNOWN");
    EXPECT_TRUE(shown["angle"] && shown["exponent"] && shown["attenuation"] && shown["ies"]);
    Set("angle", "10");
    EXPECT_EQ(LightOf(2).angle, 30.0f);
}

}  // namespace
}  // namespace KELO

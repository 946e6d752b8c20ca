// The editors and the scene graph window in the real main window: started without a scene chosen, they
// show the scene that is open, or, when none is, the first one that comes, as if the user had chosen it.
#include "core/gui/guitesting.h"
#include "gui/controls/listctrl.h"
#include "gui/controls/sceneidcontrol.h"
#include "gui/params/guienvironment.h"
#include "kernel/interpreter/interpreter.h"
#include "kernel/modules/builtinmodules.h"
#include "kernel/params/parameterregistry.h"
#include "scene/materials/material.h"
#include "scene/nodes/geometrynode.h"
#include "scene/nodes/lightnode.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

namespace KELO {
void RegisterMaterialEditor();
void RegisterLightEditor();
void RegisterMaterialAssign();
void RegisterSceneGraph();

namespace {

using Testing::PumpUntil;

struct SceneEditor {
    const char* name;
    void (*registration)();
    const char* list;         // the parameter of its list of the scene's things, when it has one
    const char* listedItem;   // an item that list shows for the test's scene
};
const SceneEditor EDITORS[] = {
    {"MaterialEditor", &RegisterMaterialEditor, "materialList", "paint"},
    {"LightEditor", &RegisterLightEditor, "lightList", "lamp"},
    {"MaterialAssign", &RegisterMaterialAssign, nullptr, nullptr},
    {"SceneGraph", &RegisterSceneGraph, nullptr, nullptr},
};

class SceneModulesTest : public Testing::MainWindowFixture {
protected:
    void SetUp() override
    {
        appDir = wxString::FromUTF8(KELO_RUNTIME_DIR) + "/";   // the editors' page layouts
        for (const SceneEditor& editor : EDITORS) editor.registration();
        MainWindowFixture::SetUp();
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        for (const SceneEditor& editor : EDITORS) RegisterBuiltinModule(editor.name, nullptr);
    }

    // A scene with two painted parts and a light.
    std::uint16_t MakeModel()
    {
        SceneManager& scenes = *kernel->GetSceneManager();
        const std::uint16_t id = scenes.CreateScene("model", 0xFFFF);
        CountedPtr<Scene> scene = scenes.GetScene(id);
        const std::uint32_t root = scene->Insert(CountedPtr<SceneNode>(new SceneNode("model.kelo", SceneNode::ROOT)), NODE_ID_NONE);
        for (const char* name : {"paint", "glass"}) {
            CountedPtr<GeometryNode> part(new GeometryNode(wxString("part ") + name));
            part->materialID = scene->AddMaterial(CountedPtr<Material>(new Material(name)));
            scene->Insert(part, root);
        }
        scene->Insert(CountedPtr<SceneNode>(new LightNode("lamp")), root);
        return id;
    }
    // Starts the module as the console does; its instance number.
    std::uint16_t Run(const char* name)
    {
        EXPECT_TRUE(kernel->GetInterpreter().Execute(wxString("runmodule ") + name));
        std::vector<std::pair<std::shared_ptr<Module>, std::uint16_t>> found;
        EXPECT_TRUE(PumpUntil([&] {
            found.clear();
            kernel->FindModuleInstances(found, name, 0xFFFF);
            return !found.empty();
        })) << name;
        return found.empty() ? 0 : found.front().second;
    }
    GUIEnvironment& Pane() { return *dynamic_cast<GUIEnvironment*>(window->GetParameterPages()); }

    // Waits until the module's page shows the scene: its scene control, and its list, when it has one.
    void ExpectShowing(const SceneEditor& editor, std::uint16_t instance, std::uint16_t sceneID)
    {
        SCOPED_TRACE(editor.name);
        const wxString number = wxString::Format("%u", unsigned(instance));
        const ParameterID sceneParam(editor.name, "sceneID", number);
        const wxString sceneText = wxString::Format("%u (model)", unsigned(sceneID));
        wxString shown;
        EXPECT_TRUE(PumpUntil([&] {
            auto* control = dynamic_cast<SceneIDControl*>(Pane().FindParamControl(sceneParam));
            shown = control ? control->GetValue() : wxString("(no control)");
            return kernel->GetParameters().Get(sceneParam) == wxString::Format("%u", unsigned(sceneID)) && shown == sceneText;
        })) << "parameter " << kernel->GetParameters().Get(sceneParam) << ", control " << shown;
        if (!editor.list) return;
        wxString items;
        EXPECT_TRUE(PumpUntil([&] {
            auto* list = dynamic_cast<ListCtrl*>(Pane().FindParamControl(ParameterID(editor.name, editor.list, number)));
            items.clear();
            for (long i = 0; list && i < list->GetItemCount(); ++i) items << list->GetItemText(i) << "|";
            return items.Find(editor.listedItem) != wxNOT_FOUND;
        })) << "the list shows " << items;
    }
};

TEST_F(SceneModulesTest, StartedWithoutASceneChosenTheyShowTheOpenScene)
{
    const std::uint16_t model = MakeModel();
    for (const SceneEditor& editor : EDITORS) ExpectShowing(editor, Run(editor.name), model);
}

TEST_F(SceneModulesTest, StartedBeforeAnySceneTheyShowTheFirstThatComes)
{
    std::vector<std::uint16_t> instances;
    for (const SceneEditor& editor : EDITORS) instances.push_back(Run(editor.name));
    Testing::PumpGui();
    const std::uint16_t model = MakeModel();
    for (std::size_t i = 0; i < std::size(EDITORS); ++i) ExpectShowing(EDITORS[i], instances[i], model);
}

}  // namespace
}  // namespace KELO

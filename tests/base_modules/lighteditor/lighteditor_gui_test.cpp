// The program's "LightEditor" in the real main window beside the ray tracer's render window: its page
// lists the scene's light, and an edit of the light's colour on the page reaches the picture on screen.
#include "app/linkedmodules.h"
#include "core/gui/guitesting.h"
#include "gui/controls/listctrl.h"
#include "gui/graphics/graphicsbackends.h"
#include "gui/render/glwindow.h"
#include "kernel/interpreter/interpreter.h"
#include "kernel/modules/builtinmodules.h"
#include "kernel/modules/rendermanager.h"
#include "kernel/modules/managers.h"
#include "kernel/params/parameterregistry.h"
#include "lighteditor/lighteditor.h"
#include "raytracer/display/windowdisplay.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/materials/material.h"
#include "scene/nodes/geometrynode.h"
#include "scene/nodes/lightnode.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace KELO {
namespace {

class LightEditorWindow : public Testing::MainWindowFixture {
protected:
    void SetUp() override
    {
        appDir = wxString::FromUTF8(KELO_RUNTIME_DIR) + "/";   // the page layout and the shaders
        InstallGraphicsBackends();   // as the program does at start-up: images of the toolkit's own
        RegisterLinkedModules();     // the program's own modules, as it registers them
        MainWindowFixture::SetUp();
        x = XOpenDisplay(nullptr);
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        for (const char* name : BUILTIN_MODULE_NAMES) RegisterBuiltinModule(name, nullptr);
        if (x) XCloseDisplay(x);
    }

    std::vector<std::uint32_t> Capture(GLWindow& canvas)
    {
        const wxSize size = canvas.GetClientSize();
        XImage* image = XGetImage(x, canvas.GetXWindow(), 0, 0, unsigned(size.x), unsigned(size.y), AllPlanes, ZPixmap);
        std::vector<std::uint32_t> pixels;
        if (!image) return pixels;
        for (int row = 0; row < size.y; ++row)
            for (int column = 0; column < size.x; ++column) pixels.push_back(std::uint32_t(XGetPixel(image, column, row) & 0xFFFFFF));
        XDestroyImage(image);
        return pixels;
    }
    // The share of pixels where one channel (16 red, 8 green) stands clearly above the other two.
    static double Share(const std::vector<std::uint32_t>& pixels, int shift)
    {
        if (pixels.empty()) return 0;
        std::size_t count = 0;
        for (std::uint32_t p : pixels) {
            const int c = int(p >> shift & 0xFF);
            int others = 0;
            for (int s : {0, 8, 16})
                if (s != shift) others = std::max(others, int(p >> s & 0xFF));
            count += c > others + 40;
        }
        return double(count) / double(pixels.size());
    }
    // Looks at the window (30 s at most) until the share of the channel exceeds least.
    bool WaitForColour(GLWindow& canvas, int shift, double least)
    {
        return Testing::WaitUntil(
            [&] {
                Testing::PumpGui();
                wxGetTopLevelParent(&canvas)->Raise();
                XSync(x, False);
                return Share(Capture(canvas), shift) > least;
            },
            std::chrono::seconds(30));
    }

    Display* x = nullptr;
};

// The ribbon offers a module only when the program can create it: the light editor and the material
// assign module have their tools on the general modules' bar.
TEST_F(LightEditorWindow, TheRibbonOffersTheEditors)
{
    for (const char* name : {"LightEditor", "MaterialAssign"}) {
        std::size_t tools = 0;
        for (const ModuleToolInfo& tool : window->GetModuleTools())
            tools += tool.moduleName == name && tool.serverType == SERVER_GENERAL ? 1 : 0;
        EXPECT_EQ(tools, 1u) << name;
    }
}

TEST_F(LightEditorWindow, AColourEditedOnThePageReachesTheRenderWindow)
{
    ASSERT_TRUE(x);
    // A white square in front of the camera, lit only by a red point light before it.
    SceneManager& scenes = *kernel->GetSceneManager();
    CountedPtr<Scene> scene = scenes.GetScene(scenes.CreateScene("model", 0xFFFF));
    ASSERT_TRUE(scene);
    const std::uint16_t sceneID = scene->GetSceneID();
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
    mesh->vertices = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    mesh->indices = {0, 1, 2, 0, 2, 3};
    mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
    mesh->UpdateBoundingBox();
    CountedPtr<Material> white(new Material("white"));
    white->diffuse = {0.9f, 0.9f, 0.9f, 1};
    CountedPtr<GeometryNode> square(new GeometryNode("square"));
    square->geometryID = scene->AddGeometry(mesh);
    square->materialID = scene->AddMaterial(white);
    scene->Insert(square, scene->GetRootID());
    CountedPtr<LightNode> lamp(new LightNode("lamp"));
    lamp->light.type = Light::POINT;
    lamp->light.diffuse = {1, 0, 0, 1};
    const std::uint32_t lampID = scene->Insert(lamp, scene->GetRootID());
    scene->SetTranslation(lampID, {0, 0, 3});

    ParameterRegistry& parameters = kernel->GetParameters();
    parameters.Set(ParameterID("RayTracer", "headlight", "predef"), "0,0,0,0", wxString());
    const wxString sceneText = wxString::Format("%u", unsigned(sceneID));
    parameters.Set(ParameterID("LightEditor", "sceneID", "predef"), sceneText, wxString());

    kernel->GetInterpreter().Execute("renderscene " + sceneText);
    GLWindow* canvas = nullptr;
    ASSERT_TRUE(Testing::PumpUntil([&] { return (canvas = dynamic_cast<GLWindow*>(kernel->GetRenderManager()->GetWindow(0))) != nullptr; }));
    kernel->GetInterpreter().Execute("fit 0");
    ASSERT_TRUE(WaitForColour(*canvas, 16, 0.05)) << "the red light never showed";

    // The editor's page, laid out from its file, lists the lamp with its type's picture.
    const ModuleID editor = kernel->GetGeneralManager()->RunModule("LightEditor", true);
    ASSERT_FALSE(editor.IsNone());
    const wxString instance = wxString::Format("%u", unsigned(editor.Instance()));
    ListCtrl* list = nullptr;
    ASSERT_TRUE(Testing::PumpUntil([&] {
        list = dynamic_cast<ListCtrl*>(wxWindow::FindWindowByName("LightEditor.lightList." + instance));
        return list && list->EntryOf(lampID) >= 0 &&
               parameters.Get(ParameterID("LightEditor", "diffuse", instance)) == "1, 0, 0, 1";
    }));
    EXPECT_GE(list->IconOf(list->EntryOf(lampID)), 0);

    // The colour set as the page's picker sets it: the lamp turns green, and so does the picture.
    parameters.Set(ParameterID("LightEditor", "diffuse", instance), "0, 1, 0, 1", wxString());
    EXPECT_TRUE(WaitForColour(*canvas, 8, 0.05)) << "the render window did not follow the edit";
    EXPECT_EQ(static_cast<LightNode&>(*scene->GetNode(lampID)).light.diffuse, (Vector4{0, 1, 0, 1}));
}

}  // namespace
}  // namespace KELO

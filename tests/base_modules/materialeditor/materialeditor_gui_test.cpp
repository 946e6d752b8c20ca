// The material editor in the real main window, beside the program's "RayTracer": "runmodule
// MaterialEditor" puts its page up, an edit on the page changes the scene's material, and the render
// window, read back from the X server, shows the new colour.
#include "core/gui/guitesting.h"
#include "gui/params/guienvironment.h"
#include "gui/render/glwindow.h"
#include "kernel/interpreter/interpreter.h"
#include "kernel/modules/builtinmodules.h"
#include "kernel/modules/rendermanager.h"
#include "kernel/params/parameterregistry.h"
#include "materialeditor/materialeditor.h"
#include "raytracer/display/windowdisplay.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/materials/material.h"
#include "scene/nodes/geometrynode.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace KELO {
namespace {

using Testing::PumpUntil;

// Runs the whole application window and judges the render result by pixels. The canvas is read
// back over a separate X connection, and a colour counts as shown when enough of its pixels lean
// towards one channel.
class MaterialEditorPage : public Testing::MainWindowFixture {
protected:
    void SetUp() override
    {
        appDir = wxString::FromUTF8(KELO_RUNTIME_DIR) + "/";
        // Both modules are registered before the base fixture's setup runs, so whatever that
        // starts finds them in place.
        RegisterBuiltinModule("RayTracer", &CreateDisplayedRayTracer);
        RegisterMaterialEditor();
        MainWindowFixture::SetUp();
        x = XOpenDisplay(nullptr);
    }
    void TearDown() override
    {
        // The window goes down before the registrations are overwritten with null, so neither
        // entry is emptied while the window is still up.
        MainWindowFixture::TearDown();
        RegisterBuiltinModule("RayTracer", nullptr);
        RegisterBuiltinModule("MaterialEditor", nullptr);
        // The display is null when the connection failed, and XCloseDisplay must not be given
        // null.
        if (x) XCloseDisplay(x);
    }

    // The share of the canvas's pixels (as on screen) whose channel stands above the other two.
    double Share(GLWindow& canvas, int channel)
    {
        const wxSize size = canvas.GetClientSize();
        XImage* image = XGetImage(x, canvas.GetXWindow(), 0, 0, unsigned(size.x), unsigned(size.y), AllPlanes, ZPixmap);
        // A failed read counts as no coloured pixel, so WaitForShare simply tries again.
        if (!image) return 0;
        std::size_t count = 0;
        for (int row = 0; row < size.y; ++row)
            for (int column = 0; column < size.x; ++column) {
                const unsigned long p = XGetPixel(image, column, row);
                // Takes eight bits a channel with red on top: 0xE6331A splits into 230, 51, 26.
                const int c[3] = {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
                // The margin of 16 keeps greys and near-greys out. For channel 0, {230, 51, 26}
                // counts since 230 > 67 and 230 > 42, while {120, 120, 120} fails 120 > 136. The
                // modulo wraps, so channel 2 is compared with 0 and 1.
                count += c[channel] > c[(channel + 1) % 3] + 16 && c[channel] > c[(channel + 2) % 3] + 16;
            }
        XDestroyImage(image);
        return double(count) / double(std::max(1, size.x * size.y));
    }
    bool WaitForShare(GLWindow& canvas, int channel, double least)
    {
        // Every try pumps the GUI so that the canvas can paint, and raises the window because
        // XGetImage cannot be relied on for parts another window covers. It ends with true once
        // the share exceeds the limit, or with false after 30 seconds.
        return Testing::WaitUntil(
            [&] {
                Testing::PumpGui();
                wxGetTopLevelParent(&canvas)->Raise();
                XSync(x, False);
                return Share(canvas, channel) > least;
            },
            std::chrono::seconds(30));
    }

    Display* x = nullptr;
};

TEST_F(MaterialEditorPage, AnEditOnThePageShowsInTheRenderWindow)
{
    ASSERT_TRUE(x);
    SceneManager& scenes = *kernel->GetSceneManager();
    // The id comes from the return value, but "renderscene 0" and the sceneID "0" below count on
    // it being 0.
    CountedPtr<Scene> scene = scenes.GetScene(scenes.CreateScene("model", 0xFFFF));
    ASSERT_TRUE(scene);
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
    mesh->vertices = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    // Two triangles sharing the diagonal from vertex 0 to vertex 2 make up the square.
    mesh->indices = {0, 1, 2, 0, 2, 3};
    mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
    mesh->UpdateBoundingBox();
    CountedPtr<Material> material(new Material("paint"));
    material->diffuse = {0.9f, 0.2f, 0.1f, 1};
    CountedPtr<GeometryNode> node(new GeometryNode("square"));
    // The node refers to mesh and material by id, so both are added first and the node enters the
    // scene complete.
    node->geometryID = scene->AddGeometry(mesh);
    node->materialID = scene->AddMaterial(material);
    scene->Insert(node, scene->GetRootID());

    kernel->GetInterpreter().Execute("renderscene 0");
    GLWindow* canvas = nullptr;
    // The predicate also stores the window it finds; canvas stays null until window 0 exists and
    // is a GLWindow.
    ASSERT_TRUE(PumpUntil([&] { return (canvas = dynamic_cast<GLWindow*>(kernel->GetRenderManager()->GetWindow(0))) != nullptr; }));
    kernel->GetInterpreter().Execute("fit 0");
    // Red has to be seen before the edit, otherwise its absence at the end would prove nothing.
    ASSERT_TRUE(WaitForShare(*canvas, 0, 0.05)) << "the red square never showed";

    kernel->GetInterpreter().Execute("runmodule MaterialEditor");
    std::vector<std::pair<std::shared_ptr<Module>, std::uint16_t>> editors;
    ASSERT_TRUE(PumpUntil([&] {
        editors.clear();
        kernel->FindModuleInstances(editors, "MaterialEditor", 0xFFFF);
        return !editors.empty();
    }));
    const wxString instance = wxString::Format("%u", unsigned(editors.front().second));
    const auto id = [&](const char* name) { return ParameterID("MaterialEditor", name, instance); };
    auto* pane = dynamic_cast<GUIEnvironment*>(window->GetParameterPages());
    ASSERT_TRUE(pane);
    kernel->GetParameters().Set(id("sceneID"), "0", GUIEnvironment::SENDER);
    // The page shows the material: its name and its colour in their controls.
    ASSERT_TRUE(PumpUntil([&] { return pane->FindParamControl(id("diffuse")) && kernel->GetParameters().Get(id("materialName")) == "paint"; }));
    EXPECT_EQ(kernel->GetParameters().Get(id("diffuse")), "0.9, 0.2, 0.1, 1");

    // The user picks blue on the page: the pane sends the colour as its edit.
    kernel->GetParameters().Set(id("diffuse"), "0.1, 0.2, 0.9, 1", GUIEnvironment::SENDER);
    // Checking the scene's material first tells a lost edit apart from a picture that was not
    // redrawn.
    ASSERT_TRUE(PumpUntil([&] { return scene->GetMaterial(0)->diffuse == (Vector4{0.1f, 0.2f, 0.9f, 1}); }));
    EXPECT_TRUE(WaitForShare(*canvas, 2, 0.05)) << "the render window never showed the blue square";
    // The blue must have replaced the red: under one percent of the canvas may still lean to red.
    EXPECT_LT(Share(*canvas, 0), 0.01);
}

}  // namespace
}  // namespace KELO

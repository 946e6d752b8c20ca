// The program's "RayTracer" module with its display, in the real main window: "renderscene" opens a
// render window whose pixels, read from the X server, show the traced scene.
#include "core/gui/guitesting.h"
#include "gui/render/glwindow.h"
#include "kernel/interpreter/interpreter.h"
#include "kernel/modules/builtinmodules.h"
#include "kernel/modules/rendermanager.h"
#include "raytracer/display/windowdisplay.h"
#include "raytracer/raytracer.h"
#include "scene/nodes/geometrynode.h"
#include "scene/geometry/geometrytext.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/materials/material.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>


namespace KELO {
namespace {

using Testing::PumpUntil;

class DisplayedRayTracer : public Testing::MainWindowFixture {
protected:
    void SetUp() override
    {
        appDir = wxString::FromUTF8(KELO_RUNTIME_DIR) + "/";
        RegisterBuiltinModule("RayTracer", &CreateDisplayedRayTracer);
        MainWindowFixture::SetUp();
        x = XOpenDisplay(nullptr);   // a connection of the test's own: the module draws beside it
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        RegisterBuiltinModule("RayTracer", nullptr);
        if (x) XCloseDisplay(x);
    }

    // The canvas's pixels as the X server holds them (what is on screen), one RGB value each.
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

    // The share of pixels where red stands above green and blue: the square's material.
    static double RedShare(const std::vector<std::uint32_t>& pixels)
    {
        if (pixels.empty()) return 0;
        std::size_t red = 0;
        for (std::uint32_t p : pixels) red += (p >> 16 & 0xFF) > (p >> 8 & 0xFF) + 16 && (p >> 16 & 0xFF) > (p & 0xFF) + 16;
        return double(red) / double(pixels.size());
    }

    // A scene holding the geometry in red, lit by the module's headlight.
    CountedPtr<Scene> RedScene(CountedPtr<Geometry> geometry)
    {
        SceneManager& scenes = *kernel->GetSceneManager();
        CountedPtr<Scene> scene = scenes.GetScene(scenes.CreateScene("model", 0xFFFF));
        if (!scene) return scene;
        CountedPtr<Material> material(new Material("red"));
        material->diffuse = {0.9f, 0.2f, 0.1f, 1};
        CountedPtr<GeometryNode> node(new GeometryNode("red"));
        node->geometryID = scene->AddGeometry(geometry);
        node->materialID = scene->AddMaterial(material);
        scene->Insert(node, scene->GetRootID());
        return scene;
    }

    // Shows scene 0 with "renderscene" and "fit" and looks at its window until the red share exceeds
    // least (or 30 s pass): what is on screen then.
    std::vector<std::uint32_t> ShowUntilRed(double least)
    {
        kernel->GetInterpreter().Execute("renderscene 0");
        Testing::PumpGui();
        GLWindow* canvas = nullptr;
        if (!PumpUntil([&] { return (canvas = dynamic_cast<GLWindow*>(kernel->GetRenderManager()->GetWindow(0))) != nullptr; }))
            return {};
        kernel->GetInterpreter().Execute("fit 0");
        // Other test processes may open windows on the same display (no window manager keeps ours on
        // top, and what lies under another window is not in the capture): raise ours before each look.
        // The first frame waits for the shaders and the tracing, which a loaded machine slows down.
        std::vector<std::uint32_t> shown;
        Testing::WaitUntil(
            [&] {
                Testing::PumpGui();
                wxGetTopLevelParent(canvas)->Raise();
                XSync(x, False);
                shown = Capture(*canvas);
                return RedShare(shown) > least;
            },
            std::chrono::seconds(30));
        return shown;
    }

    Display* x = nullptr;
};

TEST_F(DisplayedRayTracer, RenderSceneShowsTheTracedModelInItsWindow)
{
    ASSERT_TRUE(x);
    // A square in front of the default camera.
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
    mesh->vertices = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    mesh->indices = {0, 1, 2, 0, 2, 3};
    mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
    mesh->UpdateBoundingBox();
    ASSERT_TRUE(RedScene(mesh));
    // The module traces the square and its display puts it on screen: a good part of the window shows its
    // material, against the background around it.
    const std::vector<std::uint32_t> shown = ShowUntilRed(0.05);
    EXPECT_GT(RedShare(shown), 0.05);
    EXPECT_LT(RedShare(shown), 0.95);
}

TEST_F(DisplayedRayTracer, TextIsTracedWithTheKernelsGlyphs)
{
    ASSERT_TRUE(x);
    // Red letters: the renderer's workers ask the kernel for the font's glyphs, which the GUI thread draws.
    CountedPtr<GeometryText> text(new GeometryText(NODE_ID_NONE));
    text->SetText("HHH");
    text->SetSize(1);
    text->UpdateBoundingBox();
    ASSERT_TRUE(RedScene(text));
    const std::vector<std::uint32_t> shown = ShowUntilRed(0.02);
    EXPECT_GT(RedShare(shown), 0.02);
    // Glyphs, not filled cells: the letters leave most of their cells clear.
    EXPECT_LT(RedShare(shown), 0.6);
}

}  // namespace
}  // namespace KELO

// The program's "RayTracer" module with its display, in the real main window: "renderscene" opens a
// render window whose pixels, read from the X server, show the traced scene.
#include "core/gui/guitesting.h"
#include "gui/render/glwindow.h"
#include "kernel/interpreter/interpreter.h"
#include "kernel/modules/builtinmodules.h"
#include "kernel/modules/rendermanager.h"
#include "kernel/params/parameterregistry.h"
#include "platform/hmdlibraries.h"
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
#include <wx/display.h>
#include <wx/statusbr.h>

#include "support/tempdir.h"
#include "support/waituntil.h"

#include <map>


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
        for (std::uint32_t p : pixels) red += IsRed(p);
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

    // The square's material: red stands above green and blue.
    static bool IsRed(std::uint32_t p) { return (p >> 16 & 0xFF) > (p >> 8 & 0xFF) + 16 && (p >> 16 & 0xFF) > (p & 0xFF) + 16; }

    // The pixels that are neither the square's red nor the background, the capture's most common
    // colour: what a stale window or a ghost of an earlier picture leaves. A pixel beside a red one is
    // the square's edge: once the picture stands still the renderer adds samples within each pixel, and
    // an edge pixel then blends the red it partly covers with the background.
    static std::size_t ForeignPixels(const std::vector<std::uint32_t>& pixels, wxSize size)
    {
        std::map<std::uint32_t, std::size_t> counts;
        for (std::uint32_t p : pixels) ++counts[p];
        std::uint32_t background = 0;
        std::size_t most = 0;
        for (const auto& [colour, count] : counts)
            if (count > most) most = count, background = colour;
        const auto near = [](std::uint32_t a, std::uint32_t b) {
            for (int shift : {0, 8, 16})
                if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 8) return false;
            return true;
        };
        const auto at = [&](int column, int row) { return pixels[std::size_t(row) * std::size_t(size.x) + std::size_t(column)]; };
        const auto besideRed = [&](int column, int row) {
            for (int y = std::max(row - 1, 0); y <= std::min(row + 1, size.y - 1); ++y)
                for (int x = std::max(column - 1, 0); x <= std::min(column + 1, size.x - 1); ++x)
                    if (IsRed(at(x, y))) return true;
            return false;
        };
        std::size_t foreign = 0;
        for (int row = 0; row < size.y; ++row)
            for (int column = 0; column < size.x; ++column) {
                const std::uint32_t p = at(column, row);
                foreign += !IsRed(p) && !near(p, background) && !besideRed(column, row);
            }
        return foreign;
    }

    // How far the middle of the red pixels' bounds lies from the canvas's middle, in pixels (either
    // axis, the larger): a picture of another size drawn into a corner moves it there.
    static int RedOffCentre(const std::vector<std::uint32_t>& pixels, wxSize size)
    {
        int left = size.x, right = -1, top = size.y, bottom = -1;
        for (int row = 0; row < size.y; ++row)
            for (int column = 0; column < size.x; ++column) {
                const std::uint32_t p = pixels[std::size_t(row) * std::size_t(size.x) + std::size_t(column)];
                if (IsRed(p)) {
                    left = std::min(left, column), right = std::max(right, column);
                    top = std::min(top, row), bottom = std::max(bottom, row);
                }
            }
        if (right < 0) return std::max(size.x, size.y);
        return std::max(std::abs(left + right - size.x + 1), std::abs(top + bottom - size.y + 1)) / 2;
    }

    // Waits (30 s at most) until the canvas is the size and shows the square whole at it: centred, with
    // nothing but it and the background. What is on screen then.
    std::vector<std::uint32_t> WaitForPictureAt(GLWindow& canvas, wxSize size)
    {
        std::vector<std::uint32_t> shown;
        Testing::WaitUntil(
            [&] {
                Testing::PumpGui();
                if (canvas.GetClientSize() != size) return false;
                wxGetTopLevelParent(&canvas)->Raise();
                XSync(x, False);
                shown = Capture(canvas);
                return shown.size() == std::size_t(size.x) * std::size_t(size.y) && RedShare(shown) > 0.01 &&
                       RedOffCentre(shown, size) <= 2 && ForeignPixels(shown, size) == 0;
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

// A headset mode asked for without its runtime: the window goes back to "Mono", and the user learns it
// where they look, the status bar, with the reason; the mode asked for is not kept for the next windows,
// and the run counts it as failed work, as a script's failed command.
TEST_F(DisplayedRayTracer, AHeadsetModeWithoutItsRuntimeIsReportedAsAFailure)
{
    Testing::TempDir empty;
    Platform::SetHMDLibraryFolder(empty.Path().string());
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
    mesh->vertices = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}};
    mesh->indices = {0, 1, 2};
    mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
    mesh->UpdateBoundingBox();
    ASSERT_TRUE(RedScene(mesh));
    for (const char* mode : {"OpenVR", "VRHero"}) {
        SCOPED_TRACE(mode);
        window->GetStatusBar()->SetStatusText(wxString());
        kernel->GetInterpreter().Execute("renderscene 0");
        ASSERT_TRUE(PumpUntil([&] { return !kernel->GetRenderManager()->GetWindowIDs().empty(); }));
        kernel->GetInterpreter().Execute(wxString("setparam RayTracer.Stereo ") + mode);
        wxString status;
        EXPECT_TRUE(Testing::WaitUntil(
            [&] {
                Testing::PumpGui();
                status = window->GetStatusBar()->GetStatusText();
                return status.Contains(mode);
            },
            std::chrono::seconds(30)))
            << "status '" << status << "'";
        EXPECT_TRUE(status.StartsWith(wxString("Stereo mode '") + mode + "' is not available, the window is back to 'Mono': "))
            << status;
        EXPECT_TRUE(PumpUntil([&] {
            std::vector<std::pair<wxString, wxString>> values;
            kernel->GetParameters().List(ParameterID("RayTracer", "Stereo", "*"), values);
            for (const auto& [name, value] : values)
                if (value != "Mono") return false;
            return kernel->GetParameters().Get(ParameterID("RayTracer", "Stereo", "predef")) == "Mono";
        }));
        EXPECT_EQ(kernel->GetExitCode(), 2);
        for (std::uint16_t id : kernel->GetRenderManager()->GetWindowIDs()) kernel->GetRenderManager()->CloseWindow(id);
        PumpUntil([&] { return kernel->GetRenderManager()->GetWindowIDs().empty(); });
    }
    Platform::SetHMDLibraryFolder("");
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

// Full screen and back: each time the module's picture at the window's new size fills the canvas, the
// square in its middle and nothing else but the background (no corner of an earlier picture, nothing
// the window showed before), and leaving full screen gives the canvas its size back.
TEST_F(DisplayedRayTracer, FullScreenAndBackShowThePictureAtEachSize)
{
    ASSERT_TRUE(x);
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
    mesh->vertices = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    mesh->indices = {0, 1, 2, 0, 2, 3};
    mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
    mesh->UpdateBoundingBox();
    ASSERT_TRUE(RedScene(mesh));
    ASSERT_GT(RedShare(ShowUntilRed(0.05)), 0.05);
    auto* canvas = dynamic_cast<GLWindow*>(kernel->GetRenderManager()->GetWindow(0));
    ASSERT_TRUE(canvas);
    const wxSize paged = canvas->GetClientSize();
    const wxSize screen = wxDisplay(0u).GetGeometry().GetSize();
    ASSERT_NE(paged, screen);

    canvas->ToggleFullscreen();
    ASSERT_TRUE(canvas->IsFullscreen());
    std::vector<std::uint32_t> shown = WaitForPictureAt(*canvas, screen);
    EXPECT_EQ(canvas->GetClientSize(), screen);
    ASSERT_EQ(shown.size(), std::size_t(screen.x) * std::size_t(screen.y));
    EXPECT_GT(RedShare(shown), 0.01);
    EXPECT_LE(RedOffCentre(shown, screen), 2);
    EXPECT_EQ(ForeignPixels(shown, screen), 0u) << "of " << shown.size();

    canvas->ToggleFullscreen();
    EXPECT_FALSE(canvas->IsFullscreen());
    shown = WaitForPictureAt(*canvas, paged);
    EXPECT_EQ(canvas->GetClientSize(), paged);
    ASSERT_EQ(shown.size(), std::size_t(paged.x) * std::size_t(paged.y));
    EXPECT_GT(RedShare(shown), 0.01);
    EXPECT_LE(RedOffCentre(shown, paged), 2);
    EXPECT_EQ(ForeignPixels(shown, paged), 0u) << "of " << shown.size();
}

}  // namespace
}  // namespace KELO

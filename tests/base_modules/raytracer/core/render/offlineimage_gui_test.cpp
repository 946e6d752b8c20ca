// Off-line images written through the GUI's image writers: the file has the requested size and shows
// the scene; a file that cannot be written is reported, not announced as saved.

#include "gui/services/wxpixelimagetoolkit.h"
#include "rendertesting.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

#include <wx/image.h>

#include <gtest/gtest.h>

#include <set>

namespace KELO {
namespace {

using namespace Testing;

// A lit quad, a camera in front of it and a host that records events and jobs instead of running
// an application. Each test makes its own renderer, starts one image and looks at what reached the
// host.
class OfflineImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KELO_REQUIRE_RAYTRACER_KERNELS();
        // The handler list of wxImage is shared by the whole process, so the handler is added only
        // once. wxImage takes ownership of it.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
        // The host keeps just a pointer; the toolkit is a member of the fixture and so lives
        // through the test.
        host.toolkit = &toolkit;
        scene.AddQuad(1, {0.8f, 0.4f, 0.2f, 1});
        scene.AddLight(PointLight({1, 1, 1, 1}), Matrix4().Translate({0.5f, 0.5f, 2}));
        // Comes after the last addition, before a test passes the scene's shadow and hierarchy to
        // the renderer.
        scene.Commit();
    }

    // A fresh renderer: its construction's frame end is what RenderImage waits for first.
    std::unique_ptr<WhittedRenderer> NewRenderer()
    {
        auto renderer = std::make_unique<WhittedRenderer>(host, nullptr, GlyphAtlasSource{}, 2);
        renderer->SetRenderThreads(2);
        // A black headlight leaves the point light as the only lamp, so the quad's shading comes
        // from the scene.
        renderer->SetHeadlight(0, 0, 0, 0);
        renderer->SetSamplingStrategy(1);
        renderer->SetSamplesPerPixel(2);
        return renderer;
    }

    bool Render(WhittedRenderer& renderer, const wxString& file, std::uint32_t width, std::uint32_t height)
    {
        bool rebuild = true, lights = true;
        // The two flags after the lights select the target: save to the file, or add the image to
        // the scene. Index -1 and an empty name go with saving. The result tells whether the image
        // was accepted, not whether the file could be written.
        const bool made = renderer.RenderImage(scene.shadowPointer, &camera, width, height, file, scene.sceneBVH.get(),
                                               rebuild, lights, true, false, -1, "");
        // The image is made after RenderImage returns. Without this wait the tests would look at
        // the queues and the file too early.
        renderer.WaitForFrame();
        return made;
    }

    RecordingHost host;
    WxPixelImageToolkit toolkit;
    RenderScene scene;
    // The aspect of 1.5 matches the 96 x 64 image of the first test.
    RayTracerCamera camera = RayTracerCamera::LookAt({0, 0, 4}, {0, 0, 0}, {0, 1, 0}, 40, 1.5f);
};

TEST_F(OfflineImageTest, WritesAFileOfTheRequestedSizeShowingTheScene)
{
    TempDir dir;
    const wxString file = wxString((dir.Path() / "render.png").string());
    auto renderer = NewRenderer();
    ASSERT_TRUE(Render(*renderer, file, 96, 64));
    ASSERT_EQ(host.Count(host.secondQueue, Event::IMAGE_SAVED), 1u);
    EXPECT_EQ(PayloadOf<Event::IMAGE_SAVED>(*host.OfType(host.secondQueue, Event::IMAGE_SAVED)[0]).path, file);

    wxImage image;
    // Reading the file back checks what is really on disk, not just the event.
    ASSERT_TRUE(image.LoadFile(file, wxBITMAP_TYPE_PNG));
    EXPECT_EQ(image.GetWidth(), 96);
    EXPECT_EQ(image.GetHeight(), 64);
    std::set<std::uint32_t> colours;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            colours.insert(std::uint32_t(image.GetRed(x, y)) << 16 | std::uint32_t(image.GetGreen(x, y)) << 8 |
                           image.GetBlue(x, y));
    // A blank or evenly filled picture has one or very few colours; shading by a near point light
    // gives many.
    EXPECT_GT(colours.size(), 10u);
    // The quad is in the middle, lit brighter than the background at the corners.
    EXPECT_GT(image.GetRed(48, 32), image.GetRed(0, 0) + 20);
    // Opposite corners both miss the quad and must show the same background.
    EXPECT_EQ(image.GetRed(0, 0), image.GetRed(95, 63));
}

TEST_F(OfflineImageTest, AnImageAddedToTheSceneGoesToTheMainThread)
{
    auto renderer = NewRenderer();
    bool rebuild = true, lights = true;
    // The opposite flags: not saved, but added at index 2 under the name "shot".
    ASSERT_TRUE(renderer->RenderImage(scene.shadowPointer, &camera, 40, 30, "shot.png", scene.sceneBVH.get(), rebuild,
                                      lights, false, true, 2, "shot"));
    renderer->WaitForFrame();
    EXPECT_EQ(host.jobs, 0u);   // not saved
    const auto added = host.OfType(host.mainQueue, Event::SCENE_IMAGE_ADD);
    ASSERT_EQ(added.size(), 1u);
    const SceneImageAddPayload& payload = PayloadOf<Event::SCENE_IMAGE_ADD>(*added[0]);
    // The path is handed on with the image although no file is written to it.
    EXPECT_EQ(payload.path, "shot.png");
    EXPECT_EQ(payload.index, 2);
    EXPECT_EQ(payload.name, "shot");
    ASSERT_TRUE(payload.image);
    PixelPicture picture;
    // The payload holds a toolkit image, so its size is read through the toolkit's own pixel
    // access.
    ASSERT_TRUE(toolkit.Pixels(*payload.image, 0, picture));
    EXPECT_EQ(picture.width, 40);
    EXPECT_EQ(picture.height, 30);
}

TEST_F(OfflineImageTest, AFileThatCannotBeWrittenIsReportedAsAFailure)
{
    LogCapture log;
    TempDir dir;
    // The folders in between do not exist, so the writer cannot create the file.
    const wxString file = wxString((dir.Path() / "missing" / "folder" / "render.png").string());
    auto renderer = NewRenderer();
    // The result is ignored here because the failure occurs later, while writing, and shows only
    // in the log and in the absent event.
    Render(*renderer, file, 32, 32);
    EXPECT_EQ(host.Count(host.secondQueue, Event::IMAGE_SAVED), 0u);
    EXPECT_TRUE(log.Contains("Could not save image"));
}

TEST_F(OfflineImageTest, AWhitePointOfZeroMakesNoImage)
{
    LogCapture log;
    TempDir dir;
    // Set before the renderer is made, so the zero is in place whenever the value is read.
    host.whitePoint = 0;
    auto renderer = NewRenderer();
    EXPECT_FALSE(Render(*renderer, wxString((dir.Path() / "render.png").string()), 32, 32));
    // The refusal comes before a job is queued, so no file is started either.
    EXPECT_EQ(host.jobs, 0u);
    EXPECT_TRUE(log.Contains("whitePoint 0 refused"));
}

}  // namespace
}  // namespace KELO

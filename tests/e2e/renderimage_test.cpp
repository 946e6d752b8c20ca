// The real program rendering off-line images: a script renders the teapot through the ray tracer module
// into PNG files and exits right after, under the test display.
#include "e2e/scriptrun.h"
#include "support/sampledata.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/init.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace KELO {
namespace {

namespace fs = std::filesystem;

class RenderImageApp {
public:
    // models: the sample OBJ files the program opens, one scene each.
    explicit RenderImageApp(std::vector<std::string> models = {"teapot.obj"}) : models(std::move(models))
    {
        fs::create_directories(dir.Path() / "app");
        fs::copy_file(KELO_BINARY, dir.Path() / "app" / "kelo");
        for (const std::string& model : this->models)
            fs::copy_file(Testing::SamplePath(fs::path("obj") / model), dir.Path() / model);
    }
    Testing::ProcessResult Run(const std::string& script)
    {
        dir.Write("run.cfg", script);
        std::vector<std::string> arguments = models;
        arguments.push_back("run.cfg");
        return Testing::RunInFolder((dir.Path() / "app" / "kelo").string(), arguments, dir.Path());
    }
    fs::path Path(const char* name) const { return dir.Path() / name; }

private:
    std::vector<std::string> models;
    Testing::TempDir dir;
};

// The share of pixels that differ from the top left one, which shows the background.
double ModelShare(const wxImage& image)
{
    const unsigned char* p = image.GetData();
    const int n = image.GetWidth() * image.GetHeight();
    int differing = 0;
    for (int i = 0; i < n; ++i)
        if (std::abs(p[3 * i] - p[0]) + std::abs(p[3 * i + 1] - p[1]) + std::abs(p[3 * i + 2] - p[2]) > 12) ++differing;
    return double(differing) / n;
}

TEST(RenderImage, AScriptRendersTheTeapotIntoPNGFilesAndExits)
{
    KELO_SKIP_WITHOUT_SAMPLE("obj/teapot.obj");
    wxInitializer toolkit;
    wxImage::AddHandler(new wxPNGHandler);
    RenderImageApp app;

    // The window's default camera is inserted while the import's nodes arrive, so its ID is 1 or 2: the
    // script asks for both, and the module renders the one that is its camera; the other request is
    // refused in one line, and the script goes on. The camera is read after the first images, which wait
    // for the module to be bound; the spherical ones wait until the module has taken the new camera kind.
    std::string script;
    for (const char* camera : {"1", "2"})
        script += std::string("renderimage 0 ") + camera + " 96 72 " + app.Path("pinhole").string() + camera + ".png\n";
    script += "getparam RayTracer.cameraID.0\n";
    script += "setparam RayTracer.cameraType.0 Spherical\n";
    for (const char* camera : {"1", "2"})
        script += std::string("renderimage 0 ") + camera + " 96 72 " + app.Path("spherical").string() + camera + ".png\n";
    script += "exit\n";
    const Testing::ProcessResult result = app.Run(script);
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitCode, 0);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(result.err, match, std::regex("RayTracer\\.cameraID\\.0 = ([12])\\b"))) << result.err;
    const std::string camera = match[1], other = camera == "1" ? "2" : "1";
    const std::string a = app.Path("pinhole").string() + camera + ".png";
    const std::string b = app.Path("spherical").string() + camera + ".png";
    EXPECT_FALSE(fs::exists(app.Path("pinhole").string() + other + ".png"));
    for (const char* kind : {"pinhole", "spherical"})
        EXPECT_NE(result.err.find("Error: <EventHandler>No render module is running to render scene 0 into '" +
                                  app.Path(kind).string() + other + ".png'"),
                  std::string::npos)
            << result.err;

    wxImage pinhole, spherical;
    ASSERT_TRUE(pinhole.LoadFile(a, wxBITMAP_TYPE_PNG)) << result.err;
    ASSERT_TRUE(spherical.LoadFile(b, wxBITMAP_TYPE_PNG)) << result.err;
    EXPECT_EQ(pinhole.GetWidth(), 96);
    EXPECT_EQ(pinhole.GetHeight(), 72);
    // The camera is fitted to the teapot: it covers a good part of the view, not all of it.
    const double share = ModelShare(pinhole);
    EXPECT_GT(share, 0.15) << share;
    EXPECT_LT(share, 0.9) << share;
    // The spherical camera sees the same scene another way.
    ASSERT_EQ(spherical.GetWidth(), 96);
    const int n = 96 * 72;
    int differing = 0;
    for (int i = 0; i < 3 * n; ++i)
        if (std::abs(pinhole.GetData()[i] - spherical.GetData()[i]) > 12) ++differing;
    EXPECT_GT(differing, n / 10);
}

// Two scenes, each in its own window, one of them in the hidden tab; the first window's module is
// switched to the other scene and back, and every switch is followed at once by images of both scenes.
// Each image is rendered by the module that is bound to its scene and camera when the request comes,
// whether its window is shown or not, and refused in one line when none is; the script never waits for
// an image nobody renders, and the program ends normally.
TEST(RenderImage, ImagesRightAfterSceneSwitchesGoToTheModuleOfTheirScene)
{
    KELO_SKIP_WITHOUT_SAMPLE("obj/teapot.obj");
    KELO_SKIP_WITHOUT_SAMPLE("obj/stanford-bunny.obj");
    wxInitializer toolkit;
    RenderImageApp app({"teapot.obj", "stanford-bunny.obj"});

    // The windows' default cameras are inserted while the imports' nodes arrive: 1 or 2 in each scene.
    // Every image is asked for through both.
    struct Shot {
        int scene, camera, round;
        std::string file;
    };
    std::vector<Shot> shots;
    // The first request waits until both windows are there and bound.
    std::string script = "renderimage 0 1 8 8 " + app.Path("first.png").string() + "\n";
    for (int round = 0; round < 5; ++round)
        for (int scene : {1, 0}) {
            script += "setparam RayTracer.sceneID.0 " + std::to_string(scene) + "\n";
            for (int shown : {1, 0})
                for (int camera : {1, 2}) {
                    const int asked = shown ? scene : 1 - scene;
                    Shot shot{asked, camera, round, ""};
                    shot.file = app.Path(("s" + std::to_string(round) + std::to_string(scene) + std::to_string(asked) +
                                          std::to_string(camera) + ".png").c_str())
                                    .string();
                    script += "renderimage " + std::to_string(asked) + " " + std::to_string(camera) + " 32 24 " +
                              shot.file + "\n";
                    shots.push_back(shot);
                }
        }
    script += "getparam RayTracer.cameraID.*\nexit\n";
    const Testing::ProcessResult result = app.Run(script);
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(result.err, match, std::regex("RayTracer\\.cameraID\\.0 = ([12])\\b"))) << result.err;
    const int camera0 = std::stoi(match[1]);
    ASSERT_TRUE(std::regex_search(result.err, match, std::regex("RayTracer\\.cameraID\\.1 = ([12])\\b"))) << result.err;
    const int camera1 = std::stoi(match[1]);
    // Window 0's module shows the last scene set; window 1's module always scene 1.
    for (std::size_t i = 0; i < shots.size(); ++i) {
        const Shot& shot = shots[i];
        const int scene0 = (i / 4) % 2 == 0 ? 1 : 0;
        const bool rendered = (shot.scene == scene0 && shot.camera == camera0) || (shot.scene == 1 && shot.camera == camera1);
        EXPECT_EQ(fs::exists(shot.file), rendered) << shot.file;
        const bool refused =
            result.err.find("No render module is running to render scene " + std::to_string(shot.scene) + " into '" +
                            shot.file + "'") != std::string::npos;
        EXPECT_EQ(refused, !rendered) << shot.file;
    }
}

}  // namespace
}  // namespace KELO

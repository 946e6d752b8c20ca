// The real program rendering off-line images: a script renders the teapot through the ray tracer module
// into PNG files and exits right after, under the test display.
#include "e2e/scriptrun.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/init.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

namespace KELO {
namespace {

namespace fs = std::filesystem;

fs::path DataFolder()
{
    const char* dir = std::getenv("KELO_TEST_DATA_DIR");
    return dir ? fs::path(dir) : fs::path(KELO_DEFAULT_DATA_DIR);
}

class RenderImageApp {
public:
    RenderImageApp()
    {
        fs::create_directories(dir.Path() / "app");
        fs::copy_file(KELO_BINARY, dir.Path() / "app" / "kelo");
        fs::copy_file(DataFolder() / "obj" / "teapot.obj", dir.Path() / "teapot.obj");
    }
    Testing::ProcessResult Run(const std::string& script)
    {
        dir.Write("run.cfg", script);
        return Testing::RunInFolder((dir.Path() / "app" / "kelo").string(), {"teapot.obj", "run.cfg"}, dir.Path());
    }
    fs::path Path(const char* name) const { return dir.Path() / name; }

private:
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
    if (!fs::exists(DataFolder() / "obj" / "teapot.obj")) GTEST_SKIP() << "no shared test data";
    wxInitializer toolkit;
    wxImage::AddHandler(new wxPNGHandler);
    RenderImageApp app;

    // The window's default camera is inserted while the import's nodes arrive, so its ID is 1 or 2: the
    // script asks for both, and the module renders the one that is its camera; the other request is
    // refused in one line, and the script goes on.
    std::string script = "wait 3000\ngetparam RayTracer.cameraID.0\n";
    for (const char* camera : {"1", "2"})
        script += std::string("renderimage 0 ") + camera + " 96 72 " + app.Path("pinhole").string() + camera + ".png\n";
    script += "setparam RayTracer.cameraType.0 Spherical\nwait 500\n";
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

}  // namespace
}  // namespace KELO

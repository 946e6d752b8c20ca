// The real program asked for a head-mounted display: without the headset's runtime it says so and its
// render window goes back to "Mono" and keeps rendering; with one (the tests' substitute runtimes) the
// mode stays. The runtimes are found through KELO_HMD_LIBRARY_DIR, pointed at an empty folder or at the
// substitutes.
#include "e2e/logrecords.h"
#include "e2e/scriptrun.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace KELO {
namespace {

namespace fs = std::filesystem;

struct HeadsetCase {
    const char* mode;
    bool present;
    const char* messageStart;   // the one error line when the runtime is missing
};

TEST(Headsets, StereoModesFallBackToMonoWithoutTheirRuntime)
{
    const HeadsetCase cases[] = {
        {"OpenVR", false, "Error: <OpenVRWrapper::initializeOpenVR> Unable to init VR runtime: "},
        {"VRHero", false, "Error: VRHeroWrapper::_initializeVRHero Error: "},
        {"OpenVR", true, nullptr},
        {"VRHero", true, nullptr},
    };
#ifdef KELO_TEST_OPENVR_HEADERS
    const bool openVRBuilt = true;
#else
    // The substitute OpenVR runtime is built from the runtime's published headers, which are not there.
    const bool openVRBuilt = false;
#endif
    for (const HeadsetCase& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.present ? " present" : " missing"));
        if (c.present && c.mode == std::string("OpenVR") && !openVRBuilt) continue;
        Testing::TempDir dir;
        fs::create_directories(dir.Path() / "app");
        fs::create_directories(dir.Path() / "none");
        fs::copy_file(KELO_BINARY, dir.Path() / "app" / "kelo");
        // The display's programs, which the program reads from beside itself.
        fs::create_directories(dir.Path() / "app" / "modules");
        fs::copy(fs::path(KELO_BINARY).parent_path() / "modules" / "render", dir.Path() / "app" / "modules" / "render");
        dir.Write("quad.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n");
        // The module takes the mode at its next frame: the script looks at the parameter ten times a
        // second, for at most four seconds.
        std::string script = "setparam RayTracer.Stereo.0 " + std::string(c.mode) + "\n";
        for (int look = 0; look < 40; ++look) script += "wait 100\ngetparam RayTracer.Stereo.0\n";
        script += "exit\n";
        dir.Write("run.cfg", script);
        auto environment = Testing::ScriptRunEnvironment(dir.Path());
        environment["KELO_HMD_LIBRARY_DIR"] = c.present ? std::string(KELO_TEST_HEADSETS_DIR) : (dir.Path() / "none").string();
        using namespace std::chrono_literals;
        const Testing::ProcessResult result = Testing::RunProcess((dir.Path() / "app" / "kelo").string(),
                                                                  {"quad.obj", "run.cfg"}, environment,
                                                                  dir.Path().string(), 90s);
        ASSERT_FALSE(result.timedOut) << result.err;
        // A mode that fell back is work that failed, as a failed command is.
        EXPECT_EQ(result.exitCode, c.present ? 0 : 2) << result.err;
        const std::vector<std::string> texts = Testing::LogTexts(result.err);
        std::vector<std::string> errors;
        for (const std::string& text : texts)
            if (text.rfind("Error: ", 0) == 0) errors.push_back(text);
        // The last look sees the mode the window ended in.
        const std::string look = "RayTracer.Stereo.0 = ";
        std::string ended;
        for (const std::string& text : texts)
            if (text.rfind(look, 0) == 0) ended = text.substr(look.size());
        EXPECT_EQ(ended, c.present ? c.mode : "Mono") << result.err;
        if (c.present) {
            EXPECT_TRUE(errors.empty()) << errors.front();
            EXPECT_EQ(result.err.find(look + "Mono"), std::string::npos);
        } else {
            // The runtime's reason, then the fall-back itself.
            ASSERT_EQ(errors.size(), 2u) << result.err;
            EXPECT_EQ(errors[0].rfind(c.messageStart, 0), 0u) << errors[0];
            EXPECT_EQ(errors[1].rfind("Error: <RayTracer>Stereo mode '" + std::string(c.mode) +
                                          "' is not available, the window is back to 'Mono': ",
                                      0),
                      0u)
                << errors[1];
        }
    }
}

}  // namespace
}  // namespace KELO

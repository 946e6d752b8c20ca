/*
 * Tests a RayTracer module's headset output, against fake runtime libraries and with no runtime to
 * load. A test writes the "Stereo" parameter, Pump carries it to the module, and the next
 * NextFrame opens the headset or lets it go, so the two calls must come in that order. Poses and
 * runtime events arrive on a device thread: the tests wait for them and touch the fakes' state
 * under the fakes' lock. Results are read from the module's cameras and sizes, the parameter
 * registry, the log and a display that records what it was asked to do.
 */
#include "raytracer/core/render/raytracercamera.h"
#include "raytracer/openvrwrapper.h"
#include "raytracer/vrherowrapper.h"
#include "raytracertesting.h"
#include "support/tempdir.h"
#include "support/waituntil.h"

#include "headsettesting.h"

#include <array>

namespace KELO::Testing {
namespace {

namespace OVR = Platform::OpenVR;

class HeadsetModule : public RayTracerFixture {
protected:
    void TearDown() override
    {
        // The base class ends the modules and destroys the kernel first, so the library folder is
        // not changed under a module that is still running.
        RayTracerFixture::TearDown();
        Platform::SetHMDLibraryFolder("");
    }
    wxString StereoText(const RayTracer& module)
    {
        // Reads the registry and not the module, so a test can tell that a fall-back was also
        // written back to the parameter.
        return Parameters().Get(module.GetParamID(RayTracer::STEREO));
    }
};

// A headset that cannot be opened says so, and the module goes back to "Mono" through the parameter
// registry; it then renders one view.
TEST_F(HeadsetModule, WithoutTheRuntimeTheModuleReturnsToMono)
{
    // An existing folder with no libraries in it makes both runtimes fail to load, whatever is
    // installed on the machine.
    TempDir empty;
    Platform::SetHMDLibraryFolder(empty.Path().string());
    struct Case {
        const char* mode;
        std::int32_t index;
        const char* messageStart;
    };
    // Just the start of each message is compared, since the reason that follows comes from the
    // failed load. The first text carries a log tag in angle brackets and the second has none; the
    // comparison of the reasons below copes with both.
    const Case cases[] = {{"OpenVR", STEREO_OPENVR, "<OpenVRWrapper::initializeOpenVR> Unable to init VR runtime: "},
                          {"VRHero", STEREO_VRHERO, "VRHeroWrapper::_initializeVRHero Error: "}};
    // Each case gets its own instance number, hence its own module ID and its own "Stereo"
    // parameter; the first module stays in the fixture's list until TearDown.
    std::uint16_t instance = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        auto module = Start(0, instance++);
        SetParameter(*module, "Stereo", c.mode);
        // The mode is taken over as soon as the parameter arrives. Opening the headset, and so the
        // failure, waits for the next frame.
        ASSERT_EQ(module->GetStereoIndex(), c.index);
        // Cleared after the parameter is set, so that the records counted below come from the
        // frame that tries to open the headset.
        log.Clear();
        NextFrame(*module);
        EXPECT_EQ(module->GetStereoIndex(), STEREO_MONO);
        EXPECT_FALSE(module->GetStereo());
        EXPECT_FALSE(module->GetOpenVR());
        EXPECT_FALSE(module->GetVRHero());
        std::vector<LogRecord> said;
        // Lower levels are more severe: this keeps warnings and errors and drops plain
        // information.
        for (const LogRecord& record : log.Records())
            if (record.level <= LOG_WARNING) said.push_back(record);
        // The runtime's reason, then the fall-back, which repeats it.
        ASSERT_EQ(said.size(), 2u) << said.front().text << " | " << said.back().text;
        EXPECT_EQ(said[0].level, LOG_ERROR);
        EXPECT_EQ(said[0].text.rfind(c.messageStart, 0), 0u) << said[0].text;
        EXPECT_EQ(said[1].level, LOG_ERROR);
        std::string reason = said[0].text;   // without its log tag
        // Cuts a leading tag, as the fall-back message repeats the reason without it:
        // "<OpenVRWrapper::initializeOpenVR> Unable to init..." becomes "Unable to init...". The 2
        // skips the "> " itself.
        if (reason.rfind('<', 0) == 0) reason = reason.substr(reason.find("> ") + 2);
        EXPECT_EQ(said[1].text, "<RayTracer>Stereo mode '" + std::string(c.mode) + "' is not available, the window is back to 'Mono': " +
                                    reason)
            << said[1].text;
        Pump();
        EXPECT_EQ(StereoText(*module), "Mono");
        EXPECT_EQ(kernel->GetExitCode(), 2) << "a fall-back is failed work";
        NextFrame(*module);
        ASSERT_TRUE(module->GetView(0));
        EXPECT_FALSE(module->GetView(1)) << "one view";
        // The fake host's window is 64 x 48, and a single view takes all 48 rows.
        EXPECT_EQ(module->GetRenderHeight(), 48u) << "the window's full height";
    }
}

// The runtimes are loaded when a window first asks for a headset, never before.
TEST_F(HeadsetModule, NothingOfTheRuntimesIsLoadedUntilAHeadsetIsAskedFor)
{
    if (!OpenVRTestRuntimeBuilt()) GTEST_SKIP() << OPENVR_SKIP_MESSAGE;
    // The fake libraries can be found from here on, so a library that is not mapped was not asked
    // for, rather than missing.
    Platform::SetHMDLibraryFolder(HeadsetFolder());
    const std::string paths[] = {Platform::HMDLibraryPath(Platform::OPENVR_LIBRARY), Platform::HMDLibraryPath(Platform::VRHERO_LIBRARY),
                                 Platform::HMDLibraryPath(Platform::VRHERO_TRACKER_LIBRARY)};
    auto module = Start();
    NextFrame(*module);
    // A stereo mode that needs no headset must not load a runtime either.
    SetParameter(*module, "Stereo", "Left on top");
    NextFrame(*module);
    for (const std::string& path : paths) EXPECT_FALSE(Platform::IsLibraryMapped(path)) << path;

    SetParameter(*module, "Stereo", "OpenVR");
    NextFrame(*module);
    ASSERT_TRUE(module->GetOpenVR());
    EXPECT_TRUE(module->GetOpenVR()->IsInitialised());
    EXPECT_TRUE(Platform::IsLibraryMapped(paths[0]));
}

// The headset's pose and eye offsets place the two eye cameras; its projections are theirs; its
// records reach the listening modules.
TEST_F(HeadsetModule, HeadsetPosesReachTheEyeCameras)
{
    FakeLibrary<FakeOpenVR> openVR{HeadsetFolder(), Platform::OPENVR_LIBRARY, "FakeOpenVRControl"};
    FakeLibrary<FakeVRHero> vrHero{HeadsetFolder(), Platform::VRHERO_LIBRARY, "FakeVRHeroControl"};
    ASSERT_TRUE(vrHero);
    // The OpenVR fake may be absent where it was not built; the VRHero one is required.
    ASSERT_TRUE(openVR || !OpenVRTestRuntimeBuilt());
    if (openVR) {
        std::lock_guard<std::recursive_mutex> hold(openVR->lock);
        openVR->devices[0].connected = true;
        openVR->devices[0].deviceClass = OVR::CLASS_DISPLAY;
        openVR->devices[0].serial = "HMD";
        openVR->devices[0].poseValid = true;
        // The pose has three rows of four: ones on the diagonal for no rotation, and the position
        // in column 3.
        openVR->devices[0].pose[0][0] = openVR->devices[0].pose[1][1] = openVR->devices[0].pose[2][2] = 1;
        openVR->devices[0].pose[2][3] = 1;   // a metre up the runtime's z
        for (int eye = 0; eye < 2; ++eye) {
            openVR->eyeToHead[eye][0][0] = openVR->eyeToHead[eye][1][1] = openVR->eyeToHead[eye][2][2] = 1;
            // Metres here, millimetres in the scene: 0.03 to either side becomes x = -30 and x =
            // 30.
            openVR->eyeToHead[eye][0][3] = eye == 0 ? -0.03f : 0.03f;
            // Row 3, column 2 is element 2 * 4 + 3 = 11 of the scene's column-wise matrix. The
            // four values -1 to -4 differ, so mixed-up eyes or runtimes would show.
            openVR->projection[eye][3][2] = eye == 0 ? -1.0f : -2.0f;
        }
    }
    {
        std::lock_guard<std::recursive_mutex> hold(vrHero->lock);
        vrHero->position[2] = 0.5f;   // the display's p3 is the scene's y
        vrHero->projection[0][11] = -3;
        vrHero->projection[1][11] = -4;
    }
    // Declared outside the loop because the pose functions in the table capture it by reference;
    // they may be called only once the loop has assigned it.
    std::shared_ptr<RayTracer> module;
    struct Case {
        const char* mode;
        std::function<Matrix4()> pose;
        std::array<float, 3> left, right;   // eye positions
        float projection[2];               // element 11 of each eye's projection
        std::uint32_t width, height;
    };
    // The fixture's camera stands at z = 10. OpenVR's metre along z gives 10 + 1000 = 1010, and
    // VRHero's 0.5 gives y = 500 with z left at 10. Width and height are those of one eye.
    const Case cases[] = {
        {"OpenVR", [&] { return module->GetOpenVR()->HMDPose(); }, {-30, 0, 1010}, {30, 0, 1010}, {-1, -2}, 60, 40},
        {"VRHero", [&] { return module->GetVRHero()->HMDPose(); }, {-30, 500, 10}, {34, 500, 10}, {-3, -4}, 48, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        if (!openVR && c.mode == std::string("OpenVR")) continue;   // not built (OPENVR_SKIP_MESSAGE)
        // The case's position in the table serves as the instance number, so VRHero is instance 1
        // even when OpenVR is skipped. This needs c to be a reference into the table, not a copy.
        module = Start(0, std::uint16_t(&c - cases));
        // Without this registration the tracking records would not be sent to the module's queue,
        // where they are looked for below.
        Handler().RegisterListener(module->GetModuleID(), Event::TRACKING_DATA);
        SetParameter(*module, "Stereo", c.mode);
        NextFrame(*module);
        ASSERT_TRUE(module->GetOpenVR() || module->GetVRHero());
        // The device thread brings the pose.
        ASSERT_TRUE(WaitUntil([&] { return c.pose()[13] != 0 || c.pose()[14] != 0; }));
        // The first frame opened the headset, possibly before a pose was there; this one places
        // the eyes with it. The wait looked at element 13 for VRHero's height and at 14 for
        // OpenVR's z.
        NextFrame(*module);
        const RayTracerCamera* left = module->GetView(0);
        const RayTracerCamera* right = module->GetView(1);
        ASSERT_TRUE(left && right);
        ExpectTranslation(left->world, c.left[0], c.left[1], c.left[2], "left eye");
        ExpectTranslation(right->world, c.right[0], c.right[1], c.right[2], "right eye");
        EXPECT_EQ(left->projection[11], c.projection[0]);
        EXPECT_EQ(right->projection[11], c.projection[1]);
        EXPECT_EQ(module->GetRenderWidth(), c.width);
        EXPECT_EQ(module->GetRenderHeight(), c.height) << "one eye of the two stacked";
        // The queue is emptied by hand: Pump would pass the records on to the module, leaving none
        // here to find.
        bool tracked = false;
        while (EventPtr event = module->GetQueue().Pop(0)) tracked = tracked || event->type == Event::TRACKING_DATA;
        EXPECT_TRUE(tracked);
        SetParameter(*module, "Stereo", "Mono");
        NextFrame(*module);
        EXPECT_FALSE(module->GetOpenVR() || module->GetVRHero()) << "a mode without a headset lets it go";
        // The module stays in the fixture's list, so TearDown calls onDone on it again; it has to
        // bear a second call.
        module->onDone();
    }
}

// A display that draws into the headset's target when given one.
class HeadsetDisplay : public ModuleDisplay {
public:
    bool Init(const DisplaySettings&) override { return true; }
    bool Prepare(std::uint32_t width, std::uint32_t height, std::uint32_t ratio, std::int32_t stereoIndex) override
    {
        layout = LayOutViews(width, height, ratio, stereoIndex);
        // Three channels, each with room for all views. The pointers StartFrame gives out lead
        // into these buffers and may dangle after the next Prepare.
        for (auto& channel : channels) channel.assign(layout.bufferPixels, Vector4{0, 0, 0, 0});
        prepared.push_back(std::to_string(width) + "x" + std::to_string(height));
        return true;
    }
    void SetResizePending() override {}
    ViewLayout StartFrame(Vector4* table[6], std::int32_t) override
    {
        // Entries 0 to 2 are the first view's channels and 3 to 5 the second's. Clearing all six
        // first leaves the second half null when there is one view.
        for (int k = 0; k < 6; ++k) table[k] = nullptr;
        for (int i = 0; i < 3; ++i) {
            table[i] = channels[std::size_t(i)].data() + layout.viewOffset[0];
            if (layout.viewCount == 2) table[i + 3] = channels[std::size_t(i)].data() + layout.viewOffset[1];
        }
        return layout;
    }
    bool HasBuffers() const override { return !channels[0].empty(); }
    bool Draw(const DisplaySettings&, const FrameFacts& facts) override
    {
        // Remembers where the frame would go: 5 is the target HeadsetTarget hands out, 0 the
        // window.
        drawnInto.push_back(facts.targetFramebuffer);
        return false;
    }
    std::uint32_t HeadsetTarget(std::uint32_t width, std::uint32_t height, std::uint32_t& texture) override
    {
        targetSize = std::to_string(width) + "x" + std::to_string(height);
        // Made-up handles, texture 6 and framebuffer 5, which the tests look for later. A width of
        // 0 gives the target up and returns 0 for both.
        texture = width ? 6 : 0;
        return width ? 5 : 0;
    }
    void Finish() override {}
    void Shutdown() override {}
    void WindowClosed() override {}

    std::vector<std::string> prepared;
    std::vector<std::uint32_t> drawnInto;
    std::string targetSize;

protected:
    bool OpenStep() override { return true; }
    void EndStep(bool) override {}

private:
    ViewLayout layout;
    std::array<std::vector<Vector4>, 3> channels;
};

// Follows a frame from the headset's size through the display's target to the two submitted
// halves, then back to the window.
TEST_F(HeadsetModule, FramesGoToTheHeadsetWithTheLeftEyeInTheUpperHalf)
{
    if (!OpenVRTestRuntimeBuilt()) GTEST_SKIP() << OPENVR_SKIP_MESSAGE;
    FakeLibrary<FakeOpenVR> openVR{HeadsetFolder(), Platform::OPENVR_LIBRARY, "FakeOpenVRControl"};
    ASSERT_TRUE(openVR);
    // A plain pointer, since the module owns the display. It is null until the module has asked
    // the host for one.
    HeadsetDisplay* display = nullptr;
    host->makeDisplay = [&] {
        auto made = std::make_unique<HeadsetDisplay>();
        display = made.get();
        return made;
    };
    auto module = Start();
    SetParameter(*module, "Stereo", "OpenVR");
    NextFrame(*module);
    module->DrawFrame(0);
    ASSERT_TRUE(display);
    // One eye is 60 x 40, and two stacked make 60 x 80.
    EXPECT_EQ(display->targetSize, "60x80");
    ASSERT_FALSE(display->prepared.empty());
    EXPECT_EQ(display->prepared.back(), "60x80") << "both eyes stacked, at the headset's size";
    ASSERT_FALSE(display->drawnInto.empty());
    EXPECT_EQ(display->drawnInto.back(), 5u);
    {
        std::lock_guard<std::recursive_mutex> hold(openVR->lock);
        ASSERT_GE(openVR->submits.size(), 2u);
        // The last two submits belong together, left eye first. Entries 1 and 3 of the bounds are
        // the vertical limits: 0.5 to 1 for the left and 0 to 0.5 for the right, so the halves
        // cover the texture without overlapping.
        const auto& left = openVR->submits[openVR->submits.size() - 2];
        const auto& right = openVR->submits.back();
        EXPECT_EQ(left.eye, 0);
        EXPECT_EQ(left.texture, 6u);
        EXPECT_EQ(left.bounds[1], 0.5f);
        EXPECT_EQ(left.bounds[3], 1.0f);
        EXPECT_EQ(right.eye, 1);
        EXPECT_EQ(right.bounds[1], 0.0f);
        EXPECT_EQ(right.bounds[3], 0.5f);
    }
    // The left eye's view is the buffer's lower half in rows (row 0 at the bottom), which the headset's
    // texture shows as its upper half.
    EXPECT_EQ(LayOutViews(60, 80, 1, STEREO_OPENVR).viewOffset[0], 0u);

    SetParameter(*module, "Stereo", "Mono");
    NextFrame(*module);
    EXPECT_EQ(display->targetSize, "0x0") << "the target goes with the headset";
    EXPECT_FALSE(module->GetOpenVR());
    // The host's clock stands still unless a test moves it, so the settling time of the size
    // change has to be added by hand.
    host->now += RayTracer::RESIZE_SETTLE_MICROSECONDS;
    module->DrawFrame(0);   // the frame at the window's size
    module->DrawFrame(0);
    EXPECT_EQ(display->drawnInto.back(), 0u) << "the window again";
    // Declared last, so the lock is released before the module pointer and the fake library go out
    // of scope.
    std::lock_guard<std::recursive_mutex> hold(openVR->lock);
    EXPECT_EQ(openVR->shutdownCalls, 1);
}

// The runtime quits while the headset shows (it was closed, or lost the headset): the module says why,
// goes back to "Mono" as without a runtime, closes the runtime and draws into the window again.
TEST_F(HeadsetModule, WhenTheRuntimeQuitsTheWindowShowsThePictureAgain)
{
    if (!OpenVRTestRuntimeBuilt()) GTEST_SKIP() << OPENVR_SKIP_MESSAGE;
    FakeLibrary<FakeOpenVR> openVR{HeadsetFolder(), Platform::OPENVR_LIBRARY, "FakeOpenVRControl"};
    ASSERT_TRUE(openVR);
    HeadsetDisplay* display = nullptr;
    host->makeDisplay = [&] {
        auto made = std::make_unique<HeadsetDisplay>();
        display = made.get();
        return made;
    };
    auto module = Start();
    SetParameter(*module, "Stereo", "OpenVR");
    NextFrame(*module);
    module->DrawFrame(0);
    ASSERT_TRUE(display && module->GetOpenVR());
    ASSERT_FALSE(display->drawnInto.empty());
    EXPECT_EQ(display->drawnInto.back(), 5u) << "the headset's target";

    // The quit message found later must come from the event pushed next, not from opening the
    // headset.
    log.Clear();
    {
        // The device thread is already running and reads these events, so the lock is needed; the
        // inner scope frees it before the wait, which could otherwise never end.
        std::lock_guard<std::recursive_mutex> hold(openVR->lock);
        openVR->events.push_back({Platform::OpenVR::EVENT_QUIT, 0, 0});
    }
    // The device thread marks the wrapper as closed, but the module keeps the wrapper until its
    // next frame, so the pointer can be used throughout the wait.
    ASSERT_TRUE(WaitUntil([&] { return !module->GetOpenVR()->IsInitialised(); }));
    NextFrame(*module);
    EXPECT_EQ(module->GetStereoIndex(), STEREO_MONO);
    EXPECT_FALSE(module->GetOpenVR());
    Pump();
    // Said on the device thread: the record reaches the log through the main queue, marked as such.
    EXPECT_TRUE(log.Contains("<OpenVRWrapper> The VR runtime quit; the headset output stops"));
    EXPECT_EQ(StereoText(*module), "Mono");
    {
        std::lock_guard<std::recursive_mutex> hold(openVR->lock);
        EXPECT_EQ(openVR->shutdownCalls, 1) << "closed by the module";
    }
    host->now += RayTracer::RESIZE_SETTLE_MICROSECONDS;
    module->DrawFrame(0);   // the frame at the window's size
    module->DrawFrame(0);
    EXPECT_EQ(display->targetSize, "0x0") << "the headset's target goes";
    EXPECT_EQ(display->drawnInto.back(), 0u) << "the window again";
    EXPECT_EQ(module->GetRenderHeight(), 48u) << "the window's full height";
}

}  // namespace
}  // namespace KELO::Testing

namespace KELO::Testing {
namespace {

// A runtime that asks for an absurd eye size gets a bounded one: the frame buffers follow it.
TEST_F(HeadsetModule, AnAbsurdEyeSizeIsBounded)
{
    if (!OpenVRTestRuntimeBuilt()) GTEST_SKIP() << OPENVR_SKIP_MESSAGE;
    FakeLibrary<FakeOpenVR> openVR{HeadsetFolder(), Platform::OPENVR_LIBRARY, "FakeOpenVRControl"};
    ASSERT_TRUE(openVR);
    {
        // Set before the module starts, so the size is in place when the headset is opened.
        std::lock_guard<std::recursive_mutex> hold(openVR->lock);
        openVR->width = 0xFFFFFFFF;
        openVR->height = 2;
    }
    auto module = Start();
    SetParameter(*module, "Stereo", "OpenVR");
    NextFrame(*module);
    NextFrame(*module);
    // The width is cut from 4294967295 to 4096, while the height of 2 is within bounds and stays.
    // Both are one eye's size.
    EXPECT_EQ(module->GetRenderWidth(), 4096u);
    EXPECT_EQ(module->GetRenderHeight(), 2u);
}

}  // namespace
}  // namespace KELO::Testing

/*
 * Tests a module's timeout, waits, loop and thread, the packing of ModuleID, and the services a
 * module in a shared library gets from the program. ModuleTest drives CountingModule by direct
 * processEvent calls or on real threads, which the hold flags can stop inside onStart and onDone
 * to make a race repeatable. LibraryModuleServices installs process hooks, copies HookUser.so into
 * a temporary modules folder and has the kernel run it. That module works on its own and reports
 * through parameters, so the test waits for "done" before it reads the other reports.
 */
#include "base/loghelper.h"
#include "core/image/imagefiles.h"
#include "core/scene/materials/recordingbackend.h"
#include "image/glyphatlas.h"
#include "image/pixelimagetoolkit.h"
#include "image/textureupload.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/guiservices.h"
#include "kernel/kernel.h"
#include "kernel/modules/module.h"
#include "kernel/modules/modulehandle.h"
#include "kernel/modules/modulethread.h"
#include "kernel/modules/processhooks.h"
#include "kernel/processexit.h"
#include "platform/dynamiclibrary.h"
#include "scene/geometry/textfont.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

namespace KELO {
namespace {

// Counts the callbacks and can be held in two of them. The members are atomic, since the test sets
// the flags and reads the counters while the module's thread runs.
class CountingModule : public Module {
public:
    CountingModule(std::uint32_t instance, Kernel* kernel)
        : Module(ModuleID(SERVER_GENERAL, 4, instance), "Counting", 0, kernel) {}
    void onStart() override
    {
        ++starts;
        // The limit of a minute keeps a failed test that never clears holdStart from blocking the
        // thread for good.
        Testing::WaitUntil([this] { return !holdStart; }, std::chrono::minutes(1));
    }
    void onStop() override { ++stops; }
    void onDone() override
    {
        // Counted before the hold, while dones is counted after it, so a test can tell that onDone
        // was entered but has not ended.
        ++doneStarts;
        Testing::WaitUntil([this] { return !holdDone; }, std::chrono::minutes(1));
        ++dones;
    }
    void run() override { ++runs; }
    std::atomic<int> starts{0}, stops{0}, doneStarts{0}, dones{0}, runs{0};
    std::atomic<bool> holdStart{false}, holdDone{false};
};

// Gives back whether the condition came true within WaitUntil's own default limit, so a caller can
// assert on it.
bool Eventually(const std::function<bool()>& done) { return Testing::WaitUntil(done); }

class ModuleTest : public testing::Test {
protected:
    void SetUp() override
    {
        kernel = &Kernel::Create(nullptr, "");
        kernel->Init(1);
        kernel->GetEventHandler()->MainQueue().ReleaseAll();
    }
    // Tests that start a thread see it end first, because their modules were built on the kernel
    // destroyed here.
    void TearDown() override { Kernel::Destroy(); }
    ParameterRegistry& Params() { return kernel->GetParameters(); }
    // EventPtr owns the event, so tests lend it to processEvent with get() and need no release
    // call.
    EventPtr Changed(const ParameterID& id, const char* value)
    {
        return NewEvent<Event::PARAM_CHANGED>(id, wxString(value), wxString());
    }

    Kernel* kernel = nullptr;
};

struct TimeoutCase {
    const char* predef;   // null: none
    std::uint32_t start;
};

TEST_F(ModuleTest, StartsWithTheEffectiveTimeout)
{
    // A blank and a plus sign before the number are accepted. Text without a number and the value
    // 0 both fall back to 1000.
    const TimeoutCase cases[] = {
        {nullptr, 1000}, {" +250", 250}, {"letters", 1000}, {"0", 1000},   // never a spinning loop
    };
    for (const TimeoutCase& c : cases) {
        // Set ahead of the constructor, which settles the timeout; "*" covers any instance, here
        // 0.
        if (c.predef) Params().Set(ParameterID("Counting", "eventTimeout", "*"), c.predef, "");
        CountingModule module(0, kernel);
        EXPECT_EQ(module.GetEventTimeout(), c.start) << (c.predef ? c.predef : "default");
        EXPECT_EQ(module.GetEventTimeoutID().ToString(), "Counting.eventTimeout.0");
        EXPECT_EQ(module.GetEventTimeoutID().description, "Timeout for waiting on new event");
        // Without this, the preset of one case would still be in the registry when the next module
        // is built.
        Params().Remove(ParameterID("Counting", "*", "*"));
    }
}

// The field after is the timeout once the text has been processed, on a module that keeps its
// state from case to case: the three refused texts all expect the 500 set by "500ms".
struct ChangeCase {
    const char* text;
    std::uint32_t after;
    bool refused;
};

TEST_F(ModuleTest, TimeoutChanges)
{
    const ChangeCase cases[] = {
        {"500ms", 500, false}, {"-5", 500, true}, {"", 500, true}, {"4294967297", 500, true},   // refused, not wrapped
        {"0", 1000, false}, {"+20", 20, false},
    };
    CountingModule module(3, kernel);
    for (const ChangeCase& c : cases) {
        // Captures afresh for each case, so the message is looked for in this case's log alone.
        Testing::LogCapture log;
        EventPtr event = Changed(module.GetEventTimeoutID(), c.text);
        module.processEvent(event.get());
        EXPECT_EQ(module.GetEventTimeout(), c.after) << c.text;
        EXPECT_EQ(log.Has("<Param>Invalid parameter type (ULONG)Counting.eventTimeout.3", 1), c.refused) << c.text;
    }
    // Same name but instance 4, so this module, instance 3, has to ignore it and stay at 20.
    EventPtr other = Changed(ParameterID("Counting", "eventTimeout", "4"), "7");
    module.processEvent(other.get());
    EXPECT_EQ(module.GetEventTimeout(), 20u);
}

// A module that paces work of its own between events waits for them only as long as it allows; the
// limit never lengthens the wait, and lifting it brings "eventTimeout" back.
TEST_F(ModuleTest, AModuleMayShortenItsEventWait)
{
    // The using declarations make the limit and its constant reachable from the test.
    class PacingModule : public CountingModule {
    public:
        explicit PacingModule(Kernel* kernel) : CountingModule(5, kernel) {}
        using Module::LimitEventWait;
        using Module::NO_WAIT_LIMIT;
    };
    PacingModule module(kernel);
    EXPECT_EQ(module.GetEventWait(), 1000u);
    module.LimitEventWait(10);
    EXPECT_EQ(module.GetEventWait(), 10u);
    // The wait is the smaller of timeout and limit: 10 with a limit of 10, and 1000 again with a
    // limit of 5000.
    module.LimitEventWait(5000);
    EXPECT_EQ(module.GetEventWait(), 1000u);
    // The temporary EventPtr lives until the end of the statement, so the pointer stays valid
    // throughout the call. The new timeout of 4 is below the limit of 5000 and takes effect at
    // once.
    module.processEvent(Changed(module.GetEventTimeoutID(), "4").get());
    EXPECT_EQ(module.GetEventWait(), 4u);
    module.LimitEventWait(PacingModule::NO_WAIT_LIMIT);
    EXPECT_EQ(module.GetEventWait(), 4u);
    EXPECT_EQ(module.GetEventTimeout(), 4u);
}

TEST_F(ModuleTest, QuitEndsTheLoopAfterItsPass)
{
    CountingModule module(0, kernel);
    module.stop();   // before the thread runs: undone by the loop's start
    // With the QUIT already queued, the loop ends by itself and join() returns without a stop from
    // here.
    module.GetQueue().Push(Event::CreateQuit());
    std::thread thread([&] { module.loop(); });
    thread.join();
    EXPECT_EQ(module.starts, 1);
    EXPECT_EQ(module.stops, 1);
    EXPECT_EQ(module.dones, 1);
    // The number of passes is left open; what matters is that run() was not skipped in the pass
    // that took the QUIT.
    EXPECT_GE(module.runs, 1);
    EXPECT_FALSE(module.IsRunning());
}

TEST_F(ModuleTest, LogLevelEvents)
{
    // The log level is shared beyond this module, so the test has to restore it.
    const unsigned long saved = GetLogLevel();
    CountingModule module(0, kernel);
    // Index 7 expects the 1 set by the case before it, so the order of the cases matters.
    for (const auto& [index, want] : {std::pair{4, 10000ul}, std::pair{1, 1ul}, std::pair{7, 1ul}}) {
        EventPtr event = Event::CreateLogLevelSet(index);
        module.processEvent(event.get());
        EXPECT_EQ(GetLogLevel(), want) << index;
    }
    SetLogLevel(saved);
}

TEST_F(ModuleTest, DestructionLeavesNoTrace)
{
    EventHandler& handler = *kernel->GetEventHandler();
    // Kept outside the block, because the ID is needed to search the listener lists after the
    // module is gone.
    ModuleID id;
    {
        CountingModule module(5, kernel);
        id = module.GetModuleID();
        for (int type : {Event::QUIT, Event::LOG_LEVEL_SET, Event::PARAM_CHANGED}) {
            const auto listeners = handler.GetListeners(type);
            EXPECT_NE(std::find(listeners.begin(), listeners.end(), id), listeners.end()) << type;
        }
        // Leaves an event unprocessed, so the module is destroyed with a queue that is not empty.
        module.GetQueue().Push(NewEvent<Event::COMMAND_EXECUTE>(wxString("left behind")));
    }
    // Covers the type numbers 0 to 138, so a listener entry beyond the three checked above would
    // be found too.
    for (int type = 0; type < 139; ++type) {
        const auto listeners = handler.GetListeners(type);
        EXPECT_EQ(std::find(listeners.begin(), listeners.end(), id), listeners.end()) << type;
    }
}

struct IDCase {
    std::uint32_t server, index, instance;
    const char* text;
};

TEST(ModuleID, FieldsAndText)
{
    const IDCase cases[] = {
        {4, 2, 4095, "4:2:4095"}, {1, 0, 0, "1:0:0"}, {3, 2, 0, "3:2:0"}, {15, 4095, 65534, "15:4095:65534"},
    };
    for (const IDCase& c : cases) {
        const ModuleID id(c.server, c.index, c.instance);
        // The server takes the top 4 bits, the index the next 12 and the instance the low 16:
        // 4:2:4095 is 0x40020FFF. The largest case, 15:4095:65534, gives 0xFFFFFFFE, just below
        // the value that means none.
        EXPECT_EQ(id.value, (c.server << 28) | (c.index << 16) | c.instance) << c.text;
        EXPECT_EQ(id.ToString(), c.text);
        EXPECT_EQ(ModuleID(id.value).ServerType(), c.server);
        EXPECT_EQ(ModuleID(id.value).ModuleIndex(), c.index);
        EXPECT_EQ(ModuleID(id.value).Instance(), c.instance);
        EXPECT_FALSE(id.IsNone());
    }
    EXPECT_TRUE(ModuleID().IsNone());
    EXPECT_EQ(ModuleID().value, 0xFFFFFFFFu);
}

TEST_F(ModuleTest, OneThreadRunsTheLoopAtATime)
{
    auto module = std::make_shared<CountingModule>(0, kernel);
    // Keeps the first thread inside onStart, so the loop is surely taken when the second Start is
    // tried.
    module->holdStart = true;
    ASSERT_TRUE(ModuleThread::Start(module));
    ASSERT_TRUE(Eventually([&] { return module->starts == 1; }));
    EXPECT_FALSE(ModuleThread::Start(module));   // the loop is taken: a second thread does nothing
    // Has to come before the wait, which would otherwise last until the hold in onStart runs out.
    module->holdStart = false;
    // Nobody has queued a QUIT, so the call itself must end the loop as well as wait for the
    // thread.
    EXPECT_TRUE(ModuleHandleBase::WaitForThread(module.get(), true));
    EXPECT_EQ(module->starts, 1);
    EXPECT_EQ(module->stops, 1);
    EXPECT_EQ(module->dones, 1);

    // An ended instance can be run again, from its start.
    ASSERT_TRUE(ModuleThread::Start(module));
    EXPECT_TRUE(Eventually([&] { return module->starts == 2; }));
    EXPECT_TRUE(ModuleHandleBase::WaitForThread(module.get(), true));
    // The counters go on from the first run, so 2 means that onDone ran once in each.
    EXPECT_EQ(module->dones, 2);
}

TEST_F(ModuleTest, WaitingForAThread)
{
    Testing::LogCapture log;
    // Never started: told to stop, and its thread counts as ended at once.
    CountingModule idle(1, kernel);
    EXPECT_TRUE(ModuleHandleBase::WaitForThread(&idle, true));
    EXPECT_FALSE(idle.IsRunning());
    EXPECT_TRUE(log.Has("<ModuleHandle>Module thread finished 'Counting (4:4:1)'", 3));
    // Telling a module to stop queues a QUIT even if no thread is there to read it. Taking it out
    // here lets the check below show that the second wait adds none.
    EventPtr quit = idle.GetQueue().Pop(0);
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->type, Event::QUIT);
    quit.reset();
    // Ended: nothing more to do.
    EXPECT_TRUE(ModuleHandleBase::WaitForThread(&idle, true));
    EXPECT_TRUE(log.Has("<ModuleHandle>Module thread was already finished 'Counting (4:4:1)'", 3));
    EXPECT_EQ(idle.GetQueue().Pop(0), nullptr);

    // Its loop has ended on a QUIT, but onDone still runs: the wait lasts until the thread is out.
    auto module = std::make_shared<CountingModule>(2, kernel);
    module->holdDone = true;
    ASSERT_TRUE(ModuleThread::Start(module));
    module->GetQueue().Push(Event::CreateQuit());
    // Both conditions are needed: the loop is over, yet the thread is still held in onDone.
    // IsRunning() alone would not show that the thread is alive.
    ASSERT_TRUE(Eventually([&] { return !module->IsRunning() && module->doneStarts == 1; }));
    // onDone is held while the wait begins, and let go from another thread once the wait has told the
    // log that it goes on: not before, or the thread could end before the wait had looked at it.
    bool waitReported = false;
    // The flag waitReported is a plain bool, written by this thread and read only after join(),
    // which puts the two in order. The limit of 30 seconds is shorter than the minute onDone
    // holds, so a missing message shows up as a failed check and not as a hang.
    std::thread opener([&] {
        waitReported = Testing::WaitUntil(
            [&] { return log.Contains(" for 'Counting (4:4:2)' module's detached thread to finish"); },
            std::chrono::seconds(30));
        module->holdDone = false;
    });
    EXPECT_TRUE(ModuleHandleBase::WaitForThread(module.get(), true));
    EXPECT_EQ(module->dones, 1);
    opener.join();
    EXPECT_TRUE(waitReported);
    EXPECT_TRUE(log.Has("<ModuleHandle>Module thread finished 'Counting (4:4:2)'", 3));

    // Without waiting: only told to stop.
    auto quick = std::make_shared<CountingModule>(3, kernel);
    // Held here, the thread cannot get to onDone, so dones is surely 0 when the call returns
    // without waiting.
    quick->holdStart = true;
    ASSERT_TRUE(ModuleThread::Start(quick));
    EXPECT_TRUE(ModuleHandleBase::WaitForThread(quick.get(), false));
    EXPECT_EQ(quick->dones, 0);
    quick->holdStart = false;
    // Waits for the thread itself to be over, so it does not outlast the test's kernel. No further
    // stop is given; the one from WaitForThread must still hold.
    EXPECT_TRUE(Eventually([&] { return quick->IsThreadFinished(); }));
    EXPECT_EQ(quick->dones, 1);
}

// ---- the program's services in a module library --------------------------------------------------

// Stands in for the GUI's image class: a file of raw RGB triples is one row of pixels.
class RawRowImage : public Image {
public:
    RawRowImage() : Image(IMAGE_KIND_COMMON, false) {}
    static CountedPtr<Image> Create() { return MakeCounted<RawRowImage>(); }
    bool IsOk() const override { return !rgb.empty(); }
    bool Load(const wxString& path, int, std::uint32_t) override
    {
        const std::string bytes = Testing::ReadFile(path.utf8_string());
        // An empty file or an incomplete last triple is refused before rgb is touched. Six bytes
        // make a picture 2 wide and 1 high.
        if (bytes.empty() || bytes.size() % 3 != 0) return false;
        rgb.assign(bytes.begin(), bytes.end());
        return true;
    }
    int GetWidth() const override { return int(rgb.size() / 3); }
    int GetHeight() const override { return 1; }

    std::vector<std::uint8_t> rgb;
};

// The GUI's services as far as the library module uses them: the pixels of a RawRowImage, a font face
// "Test Sans" described by its name and weight, the glyph atlas of such a description, and the texture
// uploads written down.
class LentServices : public PixelImageToolkit, public TextFontToolkit, public TextureUploader, public GuiServices {
public:
    // This and Decode return an empty pointer; of the pixel services, only reading an image's
    // pixels works here.
    CountedPtr<Image> FromPixels(const PixelPicture&, int, bool) override { return CountedPtr<Image>(); }
    CountedPtr<Image> Decode(std::span<const std::uint8_t>, int) override { return CountedPtr<Image>(); }
    bool Pixels(const Image& image, int side, PixelPicture& out) override
    {
        // The kind check has to come before the cast, which is right only as long as RawRowImage
        // is the one class of this kind to get here. There is a single side, so a side above 0 is
        // refused.
        if (image.GetKind() != IMAGE_KIND_COMMON || side > 0) return false;
        const auto& raw = static_cast<const RawRowImage&>(image);
        out = PixelPicture{raw.GetWidth(), 1, raw.rgb, {}};
        return true;
    }

    bool HasFaceName(const wxString& faceName) override { return faceName == "Test Sans"; }
    // The prefix "test:" is what CreateFontGlyphsTexture looks for, so the two must change
    // together.
    wxString Describe(const TextFont& font) override { return wxString::Format("test:%s:%d", font.faceName, font.weight); }

    std::shared_ptr<GlyphAtlas> CreateFontGlyphsTexture(const wxString& fontDescription) override
    {
        if (!fontDescription.StartsWith("test:")) return nullptr;
        auto atlas = std::make_shared<GlyphAtlas>();
        atlas->glyphCount = 128;
        // All 128 glyphs share the same metrics. With a cell size of 1, each has one coverage
        // value, which is why that array holds 128 entries as well.
        atlas->metrics.assign(128, GlyphAtlas::GlyphMetrics{0.0f, 0.25f, 0.5f});
        atlas->maxHeight = 1.0f;
        atlas->cellSize = 1;
        atlas->cellScale = 1.0f;
        atlas->coverage.assign(128, 1.0f);
        return atlas;
    }
    bool InitGLEW() override { return false; }
    Platform::DisplayModes* GetDisplayModes() override { return nullptr; }
    bool ReadImage(wxInputStream&, RGBImage&) override { return false; }
    bool WritePNG(const RGBImage&, wxOutputStream&) override { return false; }

    // Writes one entry for each image of an upload, as name, width and height. The module may call
    // this from its own thread, hence the lock.
    void Upload(std::uint32_t textureName, const TextureUpload& upload) override
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const TextureImageUpload& image : upload.images) uploads.emplace_back(textureName, image.width, image.height);
    }
    // Returns a copy made under the lock, so the caller can compare it while uploads go on.
    std::vector<std::tuple<std::uint32_t, int, int>> Uploads()
    {
        std::lock_guard<std::mutex> guard(lock);
        return uploads;
    }

private:
    // Guards uploads.
    std::mutex lock;
    std::vector<std::tuple<std::uint32_t, int, int>> uploads;
};

class LibraryModuleServices : public testing::Test {
protected:
    void SetUp() override
    {
        // Starts from the hooks in force, so those not replaced below keep their value.
        ProcessHooks lent = saved;
        lent.imageFallback = &RawRowImage::Create;
        lent.textureUploader = &services;
        lent.pixelImages = &services;
        lent.textFonts = &services;
        lent.renderTargets = &backend;
        // Installed before the kernel is created, so the hooks are in place by the time a module
        // is run.
        lent.Install();
        std::filesystem::create_directories(appDir.Path() / "modules");
        std::filesystem::copy_file(std::string(KELO_TEST_MODULES_DIR) + "/HookUser.so", LibraryPath());
        // The temporary folder becomes the application path, under which "modules" holds the
        // copied library; RunModule then needs only the name "HookUser".
        kernel = &Kernel::Create(nullptr, wxString::FromUTF8(appDir.Path().string() + "/"), &services);
        kernel->Init(1);
    }
    void TearDown() override
    {
        // The kernel goes first, while the lent objects still exist. The old hooks then return
        // before services and backend are destroyed with the fixture, so no hook is left pointing
        // at them.
        Kernel::Destroy();
        saved.Install();
    }
    std::string LibraryPath() const { return (appDir.Path() / "modules" / "HookUser.so").string(); }
    // Reads a parameter the module has set under its own instance number, for example
    // "HookUser.done" followed by that number.
    std::string Reported(const char* what, const ModuleID& id)
    {
        const ParameterID report("HookUser", what, wxString::Format("%u", unsigned(id.Instance())));
        return kernel->GetParameters().Get(report).utf8_string();
    }

    // Taken when the fixture is constructed, before SetUp replaces anything.
    const ProcessHooks saved = ProcessHooks::Current();
    Testing::LogCapture log;
    Testing::TempDir appDir;
    LentServices services;
    Testing::RecordingBackend backend;
    Kernel* kernel = nullptr;
};

TEST_F(LibraryModuleServices, SceneCodeInALibraryUsesWhatTheProgramInstalled)
{
    // The length 6 is needed because the data holds zero bytes; without it the string would end
    // after the first byte. The bytes are one red and one green pixel.
    appDir.Write("hooks/picture.rgb", std::string("\xff\x00\x00\x00\xff\x00", 6));
    // 4 by 2 pixels of 4 bytes each need 32 bytes of data.
    appDir.Write("hooks/wall.dds", Testing::DdsFile(Testing::Bgra32Fields(4, 2), Testing::Bytes(32, 0x80)));
    const ModuleID id = kernel->RunModule("HookUser");
    ASSERT_FALSE(id.IsNone());
    // The module reports from its own thread, so no other report is read until this one is there.
    ASSERT_TRUE(Testing::WaitUntil([&] { return Reported("done", id) == "1"; }, std::chrono::seconds(30)));

    EXPECT_EQ(Reported("texture", id), "2x1 ff0000 00ff00");   // the GUI's image class read it
    EXPECT_EQ(Reported("upload", id), "handed over");
    // The entry is texture name 7 with the 4 by 2 size of wall.dds.
    EXPECT_EQ(services.Uploads(), (std::vector<std::tuple<std::uint32_t, int, int>>{{7, 4, 2}}));
    EXPECT_EQ(Reported("framebuffer", id), "1");   // named by the backend, which deleted it too
    EXPECT_EQ(backend.deletedFramebuffers, 1);
    // The quoted part is the text LentServices::Describe makes for "Test Sans" at weight 92, so
    // the font hook was reached from the library.
    EXPECT_EQ(Reported("text", id), "'test:Test Sans:92' 5 glyphs 2 lines");

    // The library holds the program's hooks while it has instances, and none once the last one is gone.
    Platform::DynamicLibrary library;   // the same, already loaded library
    // This handle stays open to the end of the test, so the two functions can still be called
    // after the module has been released.
    ASSERT_TRUE(library.Load(LibraryPath()));
    const auto hooksSet = library.GetFunction<int (*)()>("HOOKUSER_HOOKS_SET");
    ASSERT_TRUE(hooksSet);
    // Five, as many as SetUp lends.
    EXPECT_EQ(hooksSet(), 5);
    // The library's way out runs the hook the program holds when it is taken, not an older one.
    const auto runEndHook = library.GetFunction<void (*)()>("HOOKUSER_RUN_PROCESS_END_HOOK");
    ASSERT_TRUE(runEndHook);
    int endHookRuns = 0;
    // Set after the module has started, so the count only rises if the library looks up the hook
    // at the time of the call.
    SetProcessEndHook([&endHookRuns] { ++endHookRuns; });
    runEndHook();
    EXPECT_EQ(endHookRuns, 1);
    kernel->ReleaseModule(id);
    EXPECT_EQ(hooksSet(), 0);
    // The library no longer holds the program's hooks, so this call must not reach the end hook
    // and the count stays at 1.
    runEndHook();
    EXPECT_EQ(endHookRuns, 1);
}

}  // namespace
}  // namespace KELO

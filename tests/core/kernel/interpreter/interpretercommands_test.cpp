/*
 * Runs command lines against a real Kernel and checks where their effect lands: in the main queue,
 * in the second queue, in the log or in calls on a recording GUI. Describe turns records into text
 * so that tables can state them. A test either takes main-queue records off unexecuted with
 * TakeMain, or runs them through the kernel's dispatcher with DispatchMain and DispatchAll,
 * playing the GUI thread. Records of the second queue arrive on the event thread and have to be
 * waited for. The kernel must be destroyed before the fixture's members, which it uses, go away.
 */
#include "core/kernel/recordinggui.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/interpreter/interpreter.h"
#include "kernel/kernel.h"
#include "kernel/kerneldispatch.h"
#include "kernel/modules/builtinmodules.h"
#include "kernel/modules/module.h"
#include "support/logcapture.h"
#include "support/recordedtexts.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <wx/filefn.h>
#include <wx/utils.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

namespace KELO {
namespace {

using Testing::LogCapture;
using Testing::RecordingGui;

// A record as one line of text, so that a table can say what a command posts.
std::string Describe(const Event& e)
{
    // A type without a case below is described by its name alone, such as "QUIT" or
    // "PARAM_CHANGED".
    wxString text = Event::TypeName(e.type);
    switch (e.type) {
    case Event::LOG_LEVEL_SET: text << " " << PayloadOf<Event::LOG_LEVEL_SET>(e).level; break;
    case Event::MODULE_USE: text << " " << PayloadOf<Event::MODULE_USE>(e).name; break;
    case Event::MODULE_FORBID: text << " " << PayloadOf<Event::MODULE_FORBID>(e).name; break;
    case Event::MODULE_RUN: text << " " << PayloadOf<Event::MODULE_RUN>(e).name; break;
    case Event::SCENE_IMPORT:
    case Event::SCENE_EXPORT: {
        // Both types print in one order, file name, scene, node, whatever the order on the command
        // line: "exportscene 1 out.obj 5" becomes "SCENE_EXPORT out.obj 1 5".
        const auto& p = e.type == Event::SCENE_IMPORT ? PayloadOf<Event::SCENE_IMPORT>(e) : PayloadOf<Event::SCENE_EXPORT>(e);
        text << " " << p.fileName << " " << p.sceneID << " " << p.nodeID;
        break;
    }
    case Event::SCENE_RENDER: {
        const auto& p = PayloadOf<Event::SCENE_RENDER>(e);
        text << " " << p.sceneID << " " << p.cameraID << " " << p.windowID << " " << int(p.stereo);
        break;
    }
    case Event::RENDER_IMAGE: {
        const auto& p = PayloadOf<Event::RENDER_IMAGE>(e);
        // The quotes around the image name keep an empty one visible, as '' at the end of the
        // text.
        text << " " << p.sceneID << " " << p.cameraID << " " << p.width << " " << p.height << " " << p.fileName << " "
             << int(p.save) << " " << int(p.addToScene) << " " << p.imageIndex << " '" << p.imageName << "'";
        break;
    }
    case Event::PARAM_SET: {
        const auto& p = PayloadOf<Event::PARAM_SET>(e);
        text << " " << p.id.ToString() << " = " << p.text;
        break;
    }
    case Event::GUI_PARAMS_SHOW: {
        const auto& p = PayloadOf<Event::GUI_PARAMS_SHOW>(e);
        text << " " << p.id.ToString() << " " << int(p.show);
        break;
    }
    case Event::PANE_SHOW: {
        const auto& p = PayloadOf<Event::PANE_SHOW>(e);
        text << " " << p.pane << " " << int(p.show);
        break;
    }
    case Event::WINDOW_FULLSCREEN_SET: {
        const auto& p = PayloadOf<Event::WINDOW_FULLSCREEN_SET>(e);
        text << " " << p.windowID << " " << p.mode << " " << p.x << " " << p.y << " " << p.width << " " << p.height
             << " " << p.colour;
        break;
    }
    // An empty command line leaves the blank after the name, which is why a test below expects
    // "COMMAND_EXECUTE " with a trailing space.
    case Event::COMMAND_EXECUTE: text << " " << PayloadOf<Event::COMMAND_EXECUTE>(e).commandLine; break;
    default: break;
    }
    return text.utf8_string();
}

// A kernel whose queues the test reads: the main queue directly, the second queue through a recording
// dispatcher on the event thread.
class CommandTest : public testing::Test {
protected:
    void SetUp() override
    {
        kernel = &Kernel::Create(&gui, wxString::FromUTF8(appDir.Path().string() + "/"), &gui);
        ASSERT_TRUE(kernel->Init(1));
        // The lambda runs on the event thread and writes into this fixture, so the fixture has to
        // outlive the kernel; TearDown sees to that.
        kernel->GetEventHandler()->SetDispatcher([this](const Event& e) { second.Add(Describe(e)); });
        // Drops whatever starting the kernel has posted, so that the first TakeMain returns only
        // what the test's own commands post.
        kernel->GetEventHandler()->MainQueue().ReleaseAll();
    }
    void TearDown() override
    {
        // Ends the kernel while the GUI, the folders and the recorded texts still exist. One test
        // has already destroyed it by then, so this call may find no kernel.
        Kernel::Destroy();
        // Registrations are not tied to one kernel; without this a factory registered by one test
        // would carry over to the next.
        for (const char* name : BUILTIN_MODULE_NAMES) RegisterBuiltinModule(name, nullptr);
    }

    Interpreter& Commands() { return kernel->GetInterpreter(); }
    // The main queue's records, in queue order, taken off it.
    std::vector<std::string> TakeMain()
    {
        std::vector<std::string> out;
        // Pop(0) does not wait and gives an empty pointer once the queue is empty, which ends the
        // loop. The records are described but not dispatched, so the commands behind them take no
        // effect.
        while (EventPtr e = kernel->GetEventHandler()->MainQueue().Pop(0)) {
            out.push_back(Describe(*e));
            e.reset();
        }
        return out;
    }
    // The texts add up over a test: after waiting for one, waiting for two returns both. A count
    // of 0 returns what has arrived so far.
    std::vector<std::string> WaitForSecond(std::size_t count) { return second.WaitFor(count); }
    // Takes the head record of the main queue and runs the kernel's dispatcher on it, as the GUI
    // thread does when idle.
    void DispatchMain()
    {
        EventPtr e(kernel->GetEventHandler()->MainQueue().Pop(0));
        // A failing ASSERT leaves only this helper; the calling test goes on with its next line.
        ASSERT_TRUE(e);
        KernelEventDispatch(*kernel, *e);
    }
    // Dispatches every waiting record, and those the dispatching posts.
    void DispatchAll()
    {
        while (EventPtr e{kernel->GetEventHandler()->MainQueue().Pop(0)}) KernelEventDispatch(*kernel, *e);
    }

    // Declared before userData, whose initialiser needs the folder's path. Both are ready before
    // SetUp runs, so the kernel starts with XDG_DATA_HOME pointing into the temporary folder.
    Testing::TempDir dataHome, appDir;
    Testing::ScopedEnv userData{"XDG_DATA_HOME", dataHome.Path().string()};
    RecordingGui gui;
    Kernel* kernel = nullptr;
    Testing::RecordedTexts second;
};

struct PostCase {
    const char* line;
    std::vector<std::string> main;   // what lands in the main queue, in order
};

// An omitted scene or node appears as the highest value of its width, 65535 or 4294967295, and -1
// on the line gives the same. Omitted parts of a parameter name become "*". Pane names and log
// levels ignore case. On, yes and enabled switch on, while a word that is not understood, such as
// "perhaps", counts as off. "fullscreen 1" asks for mode 3 and "fullscreen 1 no" for mode 0. An
// empty list means that the line posts nothing.
const PostCase POST_CASES[] = {
    {"exit", {"QUIT"}},
    {"setloglevel all", {"LOG_LEVEL_SET 4"}},
    {"setloglevel ERRORS", {"LOG_LEVEL_SET 1"}},
    {"setloglevel verbose", {}},
    {"usemodule RayTracer", {"MODULE_USE RayTracer"}},
    {"forbidmodule IOObj", {"MODULE_FORBID IOObj"}},
    {"runmodule \"Scene Graph\"", {"MODULE_RUN Scene Graph"}},
    {"importscene car.kelo", {"SCENE_IMPORT car.kelo 65535 4294967295"}},
    {"importscene car.kelo 2", {"SCENE_IMPORT car.kelo 2 4294967295"}},
    {"importscene \"my car.kelo\" 3 7 # the wheels", {"SCENE_IMPORT my car.kelo 3 7"}},
    {"importscene car.kelo -1 -1", {"SCENE_IMPORT car.kelo 65535 4294967295"}},
    {"exportscene 1 out.obj", {"SCENE_EXPORT out.obj 1 4294967295"}},
    {"exportscene 1 out.obj 5", {"SCENE_EXPORT out.obj 1 5"}},
    {"renderscene", {"SCENE_RENDER 0 4294967295 65535 0"}},   // no scene is open
    {"renderscene 4", {"SCENE_RENDER 4 4294967295 65535 0"}},
    {"setparam Navigation.speed 2.5", {"PARAM_SET Navigation.speed.* = 2.5"}},
    {"setparam kernel.iconsSize.0 48", {"PARAM_SET kernel.iconsSize.0 = 48"}},
    {"setparam Navigation \"fast and far\"", {"PARAM_SET Navigation.*.* = fast and far"}},
    {"showparam Navigation.speed.0 on", {"GUI_PARAMS_SHOW Navigation.speed.0 1"}},
    {"showparam Navigation off", {"GUI_PARAMS_SHOW Navigation.*.* 0"}},
    {"showpane log off", {"PANE_SHOW 6009 0"}},
    {"showpane PARAMETERS yes", {"PANE_SHOW 6011 1"}},
    {"showpane Console enabled", {"PANE_SHOW 6008 1"}},
    {"showpane render perhaps", {"PANE_SHOW 6010 0"}},
    {"showpane Tools on", {}},
    {"fullscreen 1", {"WINDOW_FULLSCREEN_SET 1 3 -1 -1 -1 -1 0"}},
    {"fullscreen 1 no", {"WINDOW_FULLSCREEN_SET 1 0 -1 -1 -1 -1 0"}},
    {"fullscreenset 2 1 10 -20 640 480 255", {"WINDOW_FULLSCREEN_SET 2 1 10 -20 640 480 255"}},
    {"fullscreenset 2 1", {"WINDOW_FULLSCREEN_SET 2 1 -1 -1 -1 -1 0"}},
    {"wait 0", {}},
    {"wait -5", {}},
};

TEST_F(CommandTest, CommandsPostTheirRecordsToTheMainQueue)
{
    for (const PostCase& c : POST_CASES) {
        // True is expected for the rows that post nothing too: an unknown pane or log level still
        // counts as a handled line.
        EXPECT_TRUE(Commands().Execute(c.line)) << c.line;
        // Taking the records also empties the queue for the next row.
        EXPECT_EQ(TakeMain(), c.main) << c.line;
    }
    // Created after the table has run, so the message can only come from the line executed next.
    LogCapture log;
    Commands().Execute("setloglevel verbose");
    EXPECT_TRUE(log.Has("<Interpreter> Unknown log level", 2));
}

// "exit" goes behind the commands before it; the log level goes to the front.
TEST_F(CommandTest, ExitWaitsItsTurnAndTheLogLevelGoesToTheFront)
{
    kernel->GetEventHandler()->PostToMainThread(Event::CreateModuleRun("first"));
    Commands().Execute("setloglevel warnings");
    Commands().Execute("exit");
    // The log level overtakes a record that was already waiting, while "exit" stays behind it.
    EXPECT_EQ(TakeMain(), (std::vector<std::string>{"LOG_LEVEL_SET 2", "MODULE_RUN first", "QUIT"}));
}

TEST_F(CommandTest, RenderImageGoesToTheSecondQueue)
{
    EXPECT_TRUE(Commands().Execute("renderimage 1 2 640 480 \"shots/car 1.png\""));
    // After the file name come save = 1, add to scene = 0, image index -1 and an empty image name:
    // the command asks for a file and nothing else.
    EXPECT_EQ(WaitForSecond(1), (std::vector<std::string>{"RENDER_IMAGE 1 2 640 480 shots/car 1.png 1 0 -1 ''"}));
    EXPECT_TRUE(TakeMain().empty());
}

// A script's renderimage line ends when its own image's request has ended; one that waits for an image
// nobody renders ends with a stop request.
TEST_F(CommandTest, AScriptsRenderImageLineWaitsForItsImage)
{
    const std::string script = appDir.Write("shots.cfg", "renderimage 1 2 64 48 first.png\n"
                                                         "renderimage 1 2 64 48 second.png\n");
    ASSERT_TRUE(Commands().RunScript(wxString::FromUTF8(script)));
    // Exactly one request, because the script must not reach its second line while the first image
    // is outstanding.
    ASSERT_EQ(WaitForSecond(1).size(), 1u);
    // Plays the renderer: the name tells whose request has ended, and that lets the script go on
    // to its second line.
    kernel->GetEventHandler()->NoteRenderImageFinished("first.png");
    EXPECT_EQ(WaitForSecond(2), (std::vector<std::string>{"RENDER_IMAGE 1 2 64 48 first.png 1 0 -1 ''",
                                                          "RENDER_IMAGE 1 2 64 48 second.png 1 0 -1 ''"}));
    Commands().StopScripts();   // returns once the script thread has ended
    EXPECT_FALSE(Commands().IsScriptBusy());
}

// A script's image is asked for once the scene renders and the parameter changes before it have been
// handled and handed to the modules: a change of a module's scene or camera may make the module the one
// to render the image, any other (its camera's kind, say) changes how it renders it; either reaches the
// module before the request only so. The script lets the main queue catch up with an empty command.
class ImageAfterChange : public CommandTest, public testing::WithParamInterface<const char*> {};

TEST_P(ImageAfterChange, AScriptsImageWaitsForTheChangeOnItsWay)
{
    EventHandler& handler = *kernel->GetEventHandler();
    // Posted before the script starts, so that the script's own mark is certain to arrive behind
    // it in the main queue.
    handler.PostToMainThread(NewEvent<Event::PARAM_CHANGED>(ParameterID("RayTracer", GetParam(), "0"), wxString("1"), wxString()));
    const std::string script = appDir.Write("changed.cfg", "renderimage 1 2 64 48 changed.png\n");
    ASSERT_TRUE(Commands().RunScript(wxString::FromUTF8(script)));
    // This wait is meant to run out: as long as nobody drains the main queue, neither the change
    // nor the image request may get through.
    EXPECT_TRUE(WaitForSecond(1).empty());
    // The GUI thread drains the main queue, in which the script's mark arrives behind the change.
    EXPECT_TRUE(Testing::WaitUntil(
        [&] {
            // Called repeatedly, since the script thread may post its mark only after an earlier
            // pass has found the queue empty.
            handler.ProcessMainQueue();
            return WaitForSecond(0).size() >= 3;
        },
        std::chrono::seconds(30)));
    // The order is the point of the test: the change, then the empty command that serves as the
    // mark, and only then the image request.
    EXPECT_EQ(WaitForSecond(3),
              (std::vector<std::string>{"PARAM_CHANGED", "COMMAND_EXECUTE ", "RENDER_IMAGE 1 2 64 48 changed.png 1 0 -1 ''"}));
    // Nobody renders the image, so the script is still waiting for it and has to be stopped.
    Commands().StopScripts();
}

INSTANTIATE_TEST_SUITE_P(Parameters, ImageAfterChange, testing::Values("sceneID", "cameraID", "cameraType"));

TEST_F(CommandTest, ShuttingDownEndsAScriptsWaitForAnImage)
{
    const std::string script = appDir.Write("shot.cfg", "renderimage 1 2 64 48 never.png\n");
    ASSERT_TRUE(Commands().RunScript(wxString::FromUTF8(script)));
    // Once the request has arrived the script has nothing left to do but wait for its image, which
    // is the state the shutdown has to end.
    ASSERT_EQ(WaitForSecond(1).size(), 1u);
    Kernel::Destroy();   // joins the script thread, which must not wait for the image
    EXPECT_EQ(Kernel::Get(), nullptr);
}

// The limits come from the target fields: 65536 is the first value too large for a 16-bit scene or
// window ID, and 2147483648 is 2^31, one more than a signed 32-bit field holds. Of the negative
// numbers -1 can stand for "none", as in importscene, but -2 cannot.
struct RefusalCase {
    const char* line;
    const char* word;   // the refused word in the invalid-argument message
    // What Execute returns for the refused line; of these rows only renderimage reports failure,
    // the others count as handled.
    bool result;
};

// Values that pass the 32-bit check but not the field they go to are refused, never wrapped or cut.
const RefusalCase REFUSAL_CASES[] = {
    {"importscene car.kelo 70000", "70000", true},
    {"importscene car.kelo 1 -2", "-2", true},
    {"fullscreen 65536", "65536", true},
    {"fullscreenset 65536 1", "65536", true},
    {"fullscreenset 1 2147483648", "2147483648", true},
    {"fullscreenset 1 0 0 0 0 0 -1", "-1", true},
    {"exportscene 65536 out.obj", "65536", true},
    {"wait 2147483648", "2147483648", true},
    {"renderimage 1 2 3000000000 480 x.png", "3000000000", false},
    {"fit 3000000000", "3000000000", true},
    {"setvideomode 0 -640 480 32 60", "-640", true},
    {"cardisplay a.img -1 2", "-1", true},
};

TEST_F(CommandTest, OutOfRangeNumbersAreRefused)
{
    for (const RefusalCase& c : REFUSAL_CASES) {
        LogCapture log;
        EXPECT_EQ(Commands().Execute(c.line), c.result) << c.line;
        // The usage is looked up by the line's first word, so the table needs to name only the
        // refused word.
        const wxString usage = Commands().GetUsage(wxString(c.line).BeforeFirst(' '));
        EXPECT_TRUE(log.Has(("<Interpreter>Invalid argument '" + wxString(c.word) + "' Usage: " + usage).utf8_string(), 1))
            << c.line;
        EXPECT_TRUE(TakeMain().empty()) << c.line;
    }
    // The renderimage row would post to the second queue, which TakeMain does not read.
    EXPECT_TRUE(WaitForSecond(0).empty());
}

TEST_F(CommandTest, SetParamAndGetParamRoundTripWithWildcards)
{
    ParameterRegistry& parameters = kernel->GetParameters();
    parameters.Set(ParameterID("Navigation", "speed", "0"), "1", "");
    parameters.Set(ParameterID("Navigation", "speed", "1"), "1", "");
    parameters.Set(ParameterID("Vexel", "speed", "0"), "1", "");
    // Discards what setting the parameters has posted, so that the dispatching below starts with
    // the command's own record.
    TakeMain();

    Commands().Execute("setparam Navigation.speed 2.5");
    // setparam only posts a PARAM_SET record; the value changes when that is dispatched. Without
    // an instance the name means Navigation.speed.*, so instances 0 and 1 both become 2.5.
    DispatchAll();
    Commands().Execute("setparam Vexel.speed.0 \"4 5\"");
    DispatchAll();
    EXPECT_EQ(parameters.Get(ParameterID("Navigation", "speed", "1")), "2.5");

    LogCapture log;
    Commands().Execute("getparam Navigation.speed");
    EXPECT_TRUE(log.Has("Navigation.speed.0 = 2.5", 3));
    EXPECT_TRUE(log.Has("Navigation.speed.1 = 2.5", 3));
    EXPECT_FALSE(log.Contains("Vexel"));
    // Cleared between queries, because a line left from the one before could satisfy the next
    // check.
    log.Clear();
    // "*" stands for any module and "?" for a single character, so both modules match, while the
    // fixed instance 0 leaves out speed.1.
    Commands().Execute("getparam *.sp?ed.0");
    EXPECT_TRUE(log.Has("Navigation.speed.0 = 2.5", 3));
    EXPECT_TRUE(log.Has("Vexel.speed.0 = 4 5", 3));
    EXPECT_FALSE(log.Contains("speed.1"));
    log.Clear();
    Commands().Execute("getparam");   // everything, the kernel's own parameters too
    EXPECT_TRUE(log.Has("kernel.fastExit.0 = 1", 3));
    EXPECT_TRUE(log.Has("Vexel.speed.0 = 4 5", 3));
}

TEST_F(CommandTest, ShowPaneReachesTheWindowOnlyThroughTheGuiThread)
{
    std::thread script([&] { Commands().Execute("showpane Log off"); });
    script.join();
    // The command has finished by now, so an empty list shows that it only posted a record and did
    // not call the window from its own thread.
    EXPECT_TRUE(gui.Panes().empty());
    DispatchMain();
    ASSERT_EQ(gui.Panes().size(), 1u);
    EXPECT_EQ(gui.Panes()[0].pane, PANE_LOG);
    EXPECT_FALSE(gui.Panes()[0].show);
    // The GUI notes the calling thread; dispatching happens on the test's thread, which is the
    // kernel's main thread here.
    EXPECT_EQ(gui.Panes()[0].thread, kernel->GetMainThreadID());
}

TEST_F(CommandTest, WindowCommandsReportAMissingWindow)
{
    LogCapture log;
    EXPECT_TRUE(Commands().Execute("fit 99"));
    EXPECT_TRUE(log.Has("<Interpreter>No window with ID 99 found or no render module associated with window", 1));
    // -3 passes the argument check and is reported with its sign, not as the wrapped 4294967293.
    EXPECT_TRUE(Commands().Execute("resetview -3"));
    EXPECT_TRUE(log.Has("<Interpreter>No window with ID -3 found or no render module associated with window", 1));
    EXPECT_TRUE(TakeMain().empty());
}

TEST_F(CommandTest, WaitBlocksTheExecutingThreadAndLogs)
{
    LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Commands().Execute("wait 60"));
    // Only the lower bound is checked, since a busy machine may take any amount of time longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
    EXPECT_TRUE(log.Has("<Interpreter>Waiting 60 ms", 3));
    log.Clear();
    Commands().Execute("wait 0");
    Commands().Execute("wait -5");
    // The echoed lines hold only "wait", so finding "Waiting" would mean that one of the two had
    // really begun to wait.
    EXPECT_FALSE(log.Contains("Waiting"));
}

TEST_F(CommandTest, RunOnClientRunsOnlyOnThisComputer)
{
    const wxString host = wxGetHostName();
    // The host name is compared without regard to case. The quotes keep the inner command together
    // as one argument, which then runs here like a typed line.
    EXPECT_TRUE(Commands().Execute("runonclient " + host.Upper() + " \"setparam a.b 1\""));
    EXPECT_EQ(TakeMain(), (std::vector<std::string>{"PARAM_SET a.b.* = 1"}));
    // For another computer the line fails and its command is not run here instead: no QUIT record
    // appears.
    EXPECT_FALSE(Commands().Execute("runonclient " + host + "-elsewhere exit"));
    EXPECT_TRUE(TakeMain().empty());
}

// The least a module needs for modhelp to have a description to print; the test below registers it
// under a built-in name.
class DescribedModule : public Module {
public:
    DescribedModule(const ModuleID& id, const wxString& name, Kernel* kernel) : Module(id, name, 0, kernel) {}
    wxString getDescription() override { return "Shows the scene tree."; }
};
Module* MakeDescribed(const ModuleID& id, const wxString& name, Kernel* kernel) { return new DescribedModule(id, name, kernel); }

TEST_F(CommandTest, ListModulesAndModHelpShowFilesAndInstances)
{
    // Has to come before RunModule, which creates the instance through this factory.
    RegisterBuiltinModule("SceneGraph", MakeDescribed);
    const ModuleID id = kernel->RunModule("SceneGraph");
    ASSERT_FALSE(id.IsNone());

    LogCapture log;
    Commands().Execute("listmodules");
    const auto records = log.Records();
    std::vector<std::string> texts;
    for (const auto& r : records) texts.push_back(r.text);
    const std::vector<wxString> files = kernel->GetModuleFiles();
    // Guards the indexing below: the echoed line and the two headings come on top of the files, so
    // the highest index used, files.size() + 2, exists.
    ASSERT_GE(texts.size(), files.size() + 3);
    EXPECT_EQ(texts[1], "Available modules:");
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(texts[2 + i], files[i].utf8_string());
    EXPECT_EQ(texts[2 + files.size()], "Instances:");
    EXPECT_EQ(texts.back(), "SceneGraph.4095 (" + id.ToString().utf8_string() + ")");
    // Each module once, although the general server knows the built-in ones of the other servers too.
    std::set<std::string> listed;
    // insert reports false for a name that is already in the set, which would be a module listed
    // twice.
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(listed.insert(texts[2 + i]).second) << texts[2 + i];
    for (const char* name : {"RayTracer", "IOObj", "Navigation", "SceneGraph"}) EXPECT_EQ(listed.count(name), 1u) << name;

    log.Clear();
    Commands().Execute("modhelp Scene*");
    EXPECT_TRUE(log.Has("SceneGraph.4095", 3));
    EXPECT_TRUE(log.Has("Shows the scene tree.", 3));
    log.Clear();
    Commands().Execute("modhelp Navigation");
    EXPECT_EQ(log.Count(), 1u);   // the line itself
}

// ---- Displays --------------------------------------------------------------------------------------

class DisplayCommandTest : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        Platform::DisplayInfo screen;
        screen.name = "Fake";
        screen.primary = true;
        screen.current = {1920, 1080, 32, 60};
        screen.width = 1920;
        screen.height = 1080;
        // Two modes differ only in their refresh rate, 60 and 75, so a test can tell which of them
        // a command picked.
        screen.modes = {{1920, 1080, 32, 60}, {1280, 1024, 32, 60}, {1280, 1024, 32, 75}};
        gui.displays.displays.push_back(screen);
        // Neither primary nor given a list of modes, so its description has no "Primary" and no
        // "Mode:" lines. Its x of 1920 puts it directly to the right of the first display.
        Platform::DisplayInfo side;
        side.name = "Side";
        side.current = {1280, 1024, 32, 60};
        side.x = 1920;
        side.width = 1280;
        side.height = 1024;
        gui.displays.displays.push_back(side);
    }
    // Leaves out the calls that only read a display's description, so that tests can count the
    // attempts to change something.
    std::vector<Testing::RecordingDisplayModes::Call> Changes() const
    {
        std::vector<Testing::RecordingDisplayModes::Call> changes;
        for (const auto& call : gui.displays.Calls())
            if (call.what != "describe") changes.push_back(call);
        return changes;
    }
};

TEST_F(DisplayCommandTest, GetVideoModesDescribesADisplay)
{
    LogCapture log;
    // Without a number display 0 is described. Counting starts at 0, so with two displays number 2
    // is the first one missing.
    Commands().Execute("getvideomodes");
    EXPECT_TRUE(log.Has("Display <Fake> Primary\nCurrentMode: 1920 1080 32 60\nGeometry: 0 0 1920 1080\n"
                        "Mode: 1920 1080 32 60\nMode: 1280 1024 32 60\nMode: 1280 1024 32 75\n",
                        3));
    Commands().Execute("getvideomodes 1");
    EXPECT_TRUE(log.Has("Display <Side>\nCurrentMode: 1280 1024 32 60\nGeometry: 1920 0 1280 1024\n", 3));
    Commands().Execute("getvideomodes 2");
    EXPECT_TRUE(log.Has("<Interpreter>No display with number 2", 1));
}

TEST_F(DisplayCommandTest, SetVideoModeTakesTheFirstMatchingMode)
{
    using Mode = Platform::VideoMode;
    LogCapture log;
    // A 0 leaves that value open. Both 1280 x 1024 modes fit, and the first one listed, with 60,
    // is taken.
    Commands().Execute("setvideomode 0 1280 1024 0 0");
    // Only the depth of 32 and a refresh rate of at least 70 are asked for; the modes with 60 fall
    // out and 75 is the first that fits.
    Commands().Execute("setvideomode 0 0 0 32 70");   // a higher refresh rate matches
    EXPECT_TRUE(log.Has("Mode: 1280 1024 32 60", 3));
    EXPECT_TRUE(log.Has("Mode: 1280 1024 32 75", 3));
    // No match: reported, and the display is asked for the mode all the same.
    Commands().Execute("setvideomode 0 800 600 16 60");
    EXPECT_TRUE(log.Has("Video mode is not valid.", 1));
    // From here on the recording display refuses every change, which brings out the message for a
    // failed one.
    gui.displays.changeResult = false;
    Commands().Execute("setvideomode 0 1920 1080 32 60");
    EXPECT_TRUE(log.Has("<Interpreter>Display 0 did not change its video mode", 1));
    Commands().Execute("setvideomode 5 1920 1080 32 60");
    EXPECT_TRUE(log.Has("<Interpreter>No display with number 5", 1));

    const auto changes = Changes();
    // The unlisted 800 x 600 mode and the refused change count as attempts; display 5 does not
    // exist and gets no call.
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes[0].mode, (Mode{1280, 1024, 32, 60}));
    EXPECT_EQ(changes[1].mode, (Mode{1280, 1024, 32, 75}));
    EXPECT_EQ(changes[2].mode, (Mode{800, 600, 16, 60}));
    EXPECT_EQ(changes[3].mode, (Mode{1920, 1080, 32, 60}));
}

TEST_F(DisplayCommandTest, SwitchVideoOutsIsReportedWhereUnsupported)
{
    LogCapture log;
    Commands().Execute("switchvideoouts 1 1280 1024 32 60");
    EXPECT_TRUE(log.Has("<Interpreter>switchvideoouts: moving the desktop to another display is not supported on this platform", 2));
    // Where switching is not supported the command stops at its message, and the displays are not
    // asked at all.
    EXPECT_TRUE(Changes().empty());

    gui.displays.canSwitch = true;
    gui.displays.switchResult = false;
    Commands().Execute("switchvideoouts 1 1280 1024 32 60");
    EXPECT_TRUE(log.Has("<Interpreter>switchvideoouts: display 1 could not be made the primary display", 1));
    // The attempt is recorded although it failed, so the message above came from a real call and
    // not from an early refusal.
    ASSERT_EQ(Changes().size(), 1u);
    EXPECT_EQ(Changes()[0].what, "switch");
    EXPECT_EQ(Changes()[0].display, 1u);
    EXPECT_EQ(Changes()[0].mode, (Platform::VideoMode{1280, 1024, 32, 60}));
}

TEST_F(DisplayCommandTest, DisplaysAreUsedOnlyOnTheGuiThread)
{
    std::thread script([&] {
        Commands().Execute("getvideomodes 1");
        Commands().Execute("setvideomode 0 1280 1024 32 60");
    });
    script.join();
    // Not even the description was read: both commands only posted records from the script's
    // thread.
    EXPECT_TRUE(gui.displays.Calls().empty());

    LogCapture log;
    // One dispatch for each of the two commands. The log is captured only from here on, because
    // their output is written during dispatching.
    DispatchMain();
    DispatchMain();
    EXPECT_TRUE(log.Has("Display <Side>\nCurrentMode: 1280 1024 32 60\nGeometry: 1920 0 1280 1024\n", 3));
    const auto calls = gui.displays.Calls();
    ASSERT_FALSE(calls.empty());
    for (const auto& call : calls) EXPECT_EQ(call.thread, kernel->GetMainThreadID()) << call.what;
    ASSERT_EQ(Changes().size(), 1u);
    EXPECT_EQ(Changes()[0].mode, (Platform::VideoMode{1280, 1024, 32, 60}));
}

// ---- No command starts another program ---------------------------------------------------------------

TEST_F(CommandTest, NoCommandRunsAShell)
{
    Testing::TempDir dir;
    const wxString previous = wxGetCwd();
    // A started program would create its file in the current folder, so the test moves into an
    // empty one where that file can only come from these lines.
    ASSERT_TRUE(wxSetWorkingDirectory(wxString::FromUTF8(dir.Path().string())));
    // A shell would carry out the touch in each of these, through backquotes, $(), a semicolon, a
    // pipe or as a plain command. The interpreter has to treat it as text, whether the command
    // accepts its argument or not.
    const char* const LINES[] = {
        "ls `touch pwned`",
        "ls \"$(touch pwned)\"",
        "ls \";touch pwned\"",
        "bin2c \"x; touch pwned\"",
        "bin2c \"|touch pwned\"",
        "cardisplay \"$(touch pwned)\" 1 1",
        "adamstodeltagen \"`touch pwned`\"",
        "runonclient localhost-not-this \"touch pwned\"",
        "importscene \"; touch pwned\"",
        "touch pwned",
        "!touch pwned",
    };
    for (const char* line : LINES) {
        // The result is ignored on purpose: some lines are refused and others are not, and only
        // the file's absence counts. Checking after each line names the one at fault.
        Commands().Execute(line);
        EXPECT_FALSE(std::filesystem::exists(dir.Path() / "pwned")) << line;
    }
    wxSetWorkingDirectory(previous);
}

}  // namespace
}  // namespace KELO

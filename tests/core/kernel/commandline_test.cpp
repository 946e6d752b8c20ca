/*
 * Drives command-line handling at three depths: the check that sorts an argv into run, help or
 * error, the reader that turns arguments into an ordered list of typed actions, and the
 * application of such a line to a live kernel. The first two work on plain values and need no
 * kernel. The last creates a kernel in temporary directories, applies a mixed command line and
 * then plays the main loop by hand until a script's parameter change has arrived. Kernel and
 * module registration are reached through static calls, so that test takes both down again at its
 * end.
 */
#include "kernel/commandline.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/kerneldispatch.h"
#include "kernel/modules/builtinmodules.h"
#include "kernel/modules/module.h"
#include "scene/scenemanager.h"
#include "support/logcapture.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace KELO {
namespace {

// The pointers lead into the strings of storage, so storage must outlive the result and stay
// unchanged. The closing null makes the vector one longer than argc: {"kelo", "-h"} gives three
// pointers for an argc of 2.
std::vector<char*> Argv(std::vector<std::string>& storage)
{
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    return argv;
}

struct VerdictCase {
    std::vector<std::string> args;
    CommandLineVerdict want;
};

TEST(CommandLine, RecognisesHelpAndMalformedLines)
{
    // A bare -D is judged by what follows: with a word after it the line runs, as the last
    // argument it is an error. An empty parameter name, as in "-D=5", does not make a line
    // malformed.
    const VerdictCase cases[] = {
        {{"kelo"}, CommandLineVerdict::RUN},
        {{"kelo", "scene.obj", "run.cfg"}, CommandLineVerdict::RUN},
        {{"kelo", "-Dkernel.evtsPerIteration=256"}, CommandLineVerdict::RUN},
        {{"kelo", "-D=5"}, CommandLineVerdict::RUN},
        {{"kelo", "-RNavigation"}, CommandLineVerdict::RUN},
        {{"kelo", "-D", "kernel.evtsPerIteration=256"}, CommandLineVerdict::RUN},
        {{"kelo", "-h"}, CommandLineVerdict::HELP},
        {{"kelo", "--help"}, CommandLineVerdict::HELP},
        {{"kelo", "scene.obj", "-D"}, CommandLineVerdict::ERROR},   // -D needs its value
        {{"kelo", "-R"}, CommandLineVerdict::ERROR},
        {{"kelo", "-x"}, CommandLineVerdict::ERROR},
        {{"kelo", "--verbose"}, CommandLineVerdict::ERROR},
    };
    for (const VerdictCase& c : cases) {
        // The cases are const while argv needs writable characters, hence the copy.
        std::vector<std::string> storage = c.args;
        std::vector<char*> argv = Argv(storage);
        EXPECT_EQ(CheckCommandLine(int(storage.size()), argv.data()), c.want) << storage.back();
    }
}

TEST(CommandLine, UsageTextHasItsSixLines)
{
    const std::string usage = USAGE_TEXT;
    EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 6);
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // prefix test.
    EXPECT_EQ(usage.rfind("Usage: kelo [-h] [-D] [-R] [-D<param>=<value>] [<script_filenames>||<scene_filenames>]\n", 0), 0u);
    EXPECT_NE(usage.find(" -Rmodule_name>\trun given module,\n"), std::string::npos);
}

TEST(CommandLine, ReadsArgumentsInOrder)
{
    const std::vector<wxString> args = {"-Dkernel.evtsPerIteration=256", "-D=5", "-Dkernel.evtsPerIteration",
                                        "-RNavigation", "start.cfg", "model.CFG", "a.obj", "-Da.b=c=d", "b.stl"};
    // The 3 is the first scene ID to hand out. Only imports use one up: model.CFG gets 3, a.obj 4
    // and b.stl 5, whatever settings lie between them.
    const std::vector<CommandLineAction> actions = ReadArguments(args, 3);
    // Must stop the test on a mismatch, because the loop below indexes want by the number of
    // actions.
    ASSERT_EQ(actions.size(), args.size());
    struct Want {
        CommandLineAction::Kind kind;
        const char* text;
        const char* value;
        unsigned sceneID;
    };
    const Want want[] = {
        {CommandLineAction::SET_PARAMETER, "kernel.evtsPerIteration", "256", 0},
        {CommandLineAction::SET_PARAMETER, "", "5", 0},
        {CommandLineAction::SET_PARAMETER, "kernel.evtsPerIteration", "", 0},
        {CommandLineAction::RUN_MODULE, "Navigation", "", 0},
        {CommandLineAction::RUN_SCRIPT, "start.cfg", "", 0},
        {CommandLineAction::IMPORT_SCENE, "model.CFG", "", 3},   // the script test is case-sensitive
        {CommandLineAction::IMPORT_SCENE, "a.obj", "", 4},
        {CommandLineAction::SET_PARAMETER, "a.b", "c=d", 0},     // the first "=" splits
        {CommandLineAction::IMPORT_SCENE, "b.stl", "", 5},
    };
    for (std::size_t i = 0; i < actions.size(); ++i) {
        EXPECT_EQ(actions[i].kind, want[i].kind) << i;
        EXPECT_EQ(actions[i].text, want[i].text) << i;
        EXPECT_EQ(actions[i].value, want[i].value) << i;
        // The zeros in the other rows of want are fillers, so the ID is compared for imports
        // alone.
        if (want[i].kind == CommandLineAction::IMPORT_SCENE) {
            EXPECT_EQ(actions[i].sceneID, want[i].sceneID) << i;
        }
    }
}

class QuietModule : public Module {
public:
    QuietModule(const ModuleID& id, const wxString& name, Kernel* kernel) : Module(id, name, 0, kernel) {}
};

// The whole command line applied to a running kernel: parameters are set and modules run at once,
// scripts run on the script thread, and every other file is imported into a new scene whose window is
// asked for under the scene ID predicted for it.
TEST(CommandLine, TakesFullEffect)
{
    // Declared before everything else in the test, so the directories are removed last.
    Testing::TempDir dataHome, appDir;
    Testing::ScopedEnv userData("XDG_DATA_HOME", dataHome.Path().string());
    RegisterBuiltinModule("SceneGraph", [](const ModuleID& id, const wxString& name, Kernel* kernel) -> Module* {
        return new QuietModule(id, name, kernel);
    });
    Kernel* kernel = &Kernel::Create(nullptr, wxString::FromUTF8(appDir.Path().string() + "/"));
    ASSERT_TRUE(kernel->Init(1));
    EventHandler& events = *kernel->GetEventHandler();
    // Takes ID 0, which is why the three imports below are predicted as scenes 1, 2 and 3.
    ASSERT_EQ(kernel->GetSceneManager()->CreateScene("open", 0xFFFF), 0);
    // Drops what start-up and the scene above have queued; otherwise it could mix with the
    // requests of the command line.
    events.MainQueue().ReleaseAll();
    // Setting fastExit is the sign by which the wait below knows that the script has run.
    const std::string script = appDir.Write("run.cfg", "setparam kernel.fastExit.0 0\n");

    Testing::LogCapture log;
    kernel->ApplyCommandLine({"-Dkernel.iconsSize=48", "-Dkernel.evtsPerIteration=99999999999", "-RSceneGraph", "a.lns",
                              wxString::FromUTF8(script), "b.obj", "c.CFG"});
    EXPECT_EQ(kernel->GetParameters().Get(ParameterID("kernel", "iconsSize", "0")), "48");
    std::vector<std::pair<std::shared_ptr<Module>, std::uint16_t>> instances;
    EXPECT_TRUE(kernel->FindModuleInstances(instances, "SceneGraph", 0xFFFF));
    EXPECT_EQ(instances.size(), 1u);

    // The main loop's turn: scene requests are collected, the rest dispatched, until the script's
    // request has arrived too.
    std::vector<std::string> scenes;
    Testing::WaitUntil([&] {
        // Drains the queue up to the first null event, and only then is the parameter tested.
        while (EventPtr e{events.MainQueue().Pop(0)}) {
            if (e->type == Event::SCENE_IMPORT) {
                const auto& p = PayloadOf<Event::SCENE_IMPORT>(*e);
                scenes.push_back("import " + p.fileName.utf8_string() + " " + std::to_string(p.sceneID) + " " + std::to_string(p.nodeID));
            } else if (e->type == Event::SCENE_RENDER) {
                const auto& p = PayloadOf<Event::SCENE_RENDER>(*e);
                scenes.push_back("render " + std::to_string(p.sceneID) + " " + std::to_string(p.cameraID) + " " +
                                 std::to_string(p.windowID) + " " + std::to_string(p.stereo));
            } else {
                KernelEventDispatch(*kernel, *e);
            }
        }
        return kernel->GetParameters().Get(ParameterID("kernel", "fastExit", "0")) == "0";
    });
    // The outcome of the wait is not looked at, so the condition is checked once more here.
    EXPECT_EQ(kernel->GetParameters().Get(ParameterID("kernel", "fastExit", "0")), "0");
    // Imports go out with 65535 and 4294967295, the largest 16 and 32 bit values, in place of a
    // scene and node ID. Only the render requests name the predicted scene.
    EXPECT_EQ(scenes, (std::vector<std::string>{"import a.lns 65535 4294967295", "render 1 4294967295 65535 0",
                                                "import b.obj 65535 4294967295", "render 2 4294967295 65535 0",
                                                "import c.CFG 65535 4294967295", "render 3 4294967295 65535 0"}));
    EXPECT_EQ(events.GetIconsSize(), 48);
    // A value too large for its field is refused, not wrapped.
    EXPECT_TRUE(log.Has("<Param>Invalid parameter type (INT)kernel.evtsPerIteration.0", 1));
    EXPECT_EQ(events.GetEvtsPerIteration(), 128);

    // Comes before the environment variable and the directories go out of scope. The null factory
    // then replaces the one for QuietModule, so later tests do not get it.
    Kernel::Destroy();
    RegisterBuiltinModule("SceneGraph", nullptr);
}

}  // namespace
}  // namespace KELO

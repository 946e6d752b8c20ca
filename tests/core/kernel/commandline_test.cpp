#include "kernel/commandline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace KELO {
namespace {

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
        std::vector<std::string> storage = c.args;
        std::vector<char*> argv = Argv(storage);
        EXPECT_EQ(CheckCommandLine(int(storage.size()), argv.data()), c.want) << storage.back();
    }
}

TEST(CommandLine, UsageTextHasItsSixLines)
{
    const std::string usage = USAGE_TEXT;
    EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 6);
    EXPECT_EQ(usage.rfind("Usage: kelo [-h] [-D] [-R] [-D<param>=<value>] [<script_filenames>||<scene_filenames>]\n", 0), 0u);
    EXPECT_NE(usage.find(" -Rmodule_name>\trun given module,\n"), std::string::npos);
}

TEST(CommandLine, ReadsArgumentsInOrder)
{
    const std::vector<wxString> args = {"-Dkernel.evtsPerIteration=256", "-D=5", "-Dkernel.evtsPerIteration",
                                        "-RNavigation", "start.cfg", "model.CFG", "a.obj", "-Da.b=c=d", "b.stl"};
    const std::vector<CommandLineAction> actions = ReadArguments(args, 3);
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
        if (want[i].kind == CommandLineAction::IMPORT_SCENE) {
            EXPECT_EQ(actions[i].sceneID, want[i].sceneID) << i;
        }
    }
}

}  // namespace
}  // namespace KELO

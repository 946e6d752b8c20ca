// The real program running scripts: the command list, exact check messages, parameters, an import
// through a module library found in the application's "modules/io" folder, a plain and a compressed
// file, listing and exporting scenes, "wait" and "exit".
#include "support/process.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/wfstream.h>
#include <wx/zstream.h>

#include <filesystem>
#include <regex>
#include <sstream>

namespace KELO {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A copy of the program with the test's import module beside it, and private folders.
class App {
public:
    App()
    {
        fs::create_directories(dir.Path() / "app" / "modules" / "io");
        fs::copy_file(KELO_BINARY, Binary());
        fs::permissions(Binary(), fs::perms::owner_exec, fs::perm_options::add);
        fs::copy_file(KELO_TEST_IO_MODULE, dir.Path() / "app" / "modules" / "io" / "IOLines.so");
    }
    std::string Binary() const { return (dir.Path() / "app" / "kelo").string(); }
    std::string Write(const std::string& name, const std::string& text) const { return dir.Write(name, text); }
    std::string File(const std::string& name) const { return dir.File(name); }
    Testing::ProcessResult Run(const std::vector<std::string>& args) const
    {
        const std::map<std::string, std::string> env = {{"TMPDIR", dir.Path().string()},
                                                        {"XDG_DATA_HOME", (dir.Path() / "data").string()},
                                                        {"KELO_LOG_STDERR", "1"},
                                                        {"NO_AT_BRIDGE", "1"},
                                                        {"GDK_BACKEND", "x11"}};
        return Testing::RunProcess(Binary(), args, env, dir.Path().string(), 90s);
    }

private:
    Testing::TempDir dir;
};

// The texts of the log records on stderr: each record is "hh:mm:ss stamp [prefix]text"; a message from
// another thread carries its own stamp before the text and " [async thread=N]" after it. Returned as
// prefix + text.
std::vector<std::string> LogTexts(const std::string& err)
{
    static const std::regex head(R"(^\d\d:\d\d:\d\d \d+ ((?:Error: |Warning: |Debug: )?)(?:\d+ )?(.*)$)");
    std::vector<std::string> texts;
    std::istringstream lines(err);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, match, head)) texts.push_back(match[1].str() + match[2].str());
        else if (!texts.empty()) texts.back() += "\n" + line;   // a record of several lines
    }
    for (std::string& text : texts) {
        const std::size_t tag = text.rfind(" [async thread=");
        if (tag != std::string::npos) text.erase(tag);
    }
    return texts;
}

bool HasRecord(const std::vector<std::string>& texts, const std::string& want)
{
    return std::find(texts.begin(), texts.end(), want) != texts.end();
}

TEST(Scripts, RunsCommandsFromAScriptAndExits)
{
    App app;
    const std::string model = app.Write("model.lns", "node wheel\nnode door\n");
    {
        wxInitializer base;
        wxFileOutputStream file(wxString::FromUTF8(app.File("model.lns.gz")));
        wxZlibOutputStream zip(file, -1, wxZLIB_GZIP);
        zip.Write("node packed\n", 12);
    }
    const std::string script = app.Write("run.cfg",
                                          "help\n"
                                          "setparam kernel.iconsSize 40\n"
                                          "wait 200\n"
                                          "getparam kernel.icon*\n"
                                          "frobnicate now\n"
                                          "importscene\n"
                                          "wait abc\n"
                                          "importscene model.lns\n"
                                          "importscene model.lns.gz\n"
                                          "wait 1500\n"
                                          "listscenes\n"
                                          "exportscene 0 copy.lns\n"
                                          "wait 300\n"
                                          "exit\n");
    const Testing::ProcessResult result = app.Run({script});
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitCode, 0);
    const auto texts = LogTexts(result.err);

    // "help" lists the thirty commands with their arguments.
    const auto help = std::find_if(texts.begin(), texts.end(), [](const std::string& t) { return t.rfind("Available commands:", 0) == 0; });
    ASSERT_NE(help, texts.end()) << result.err;
    std::istringstream helpLines(*help);
    std::string usage;
    int usages = -1;   // the heading line is not a command
    while (std::getline(helpLines, usage))
        if (!usage.empty()) ++usages;
    EXPECT_EQ(usages, 30) << *help;

    EXPECT_TRUE(HasRecord(texts, "kernel.iconsSize.0 = 40")) << result.err;
    EXPECT_TRUE(HasRecord(texts, "Error: <Interpreter>Unrecognized command: 'frobnicate'")) << result.err;
    EXPECT_TRUE(HasRecord(texts, "Error: <Interpreter>Not enough arguments. Usage: 'importscene fileName:string [sceneID:unsigned] [nodeID:unsigned]'"))
        << result.err;
    EXPECT_TRUE(HasRecord(texts, "<IOManager>Importing scene from 'model.lns'"));
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        return t.rfind("<IOLines>Scene parsed in ", 0) == 0 && t.find(", ID 0, model.lns") != std::string::npos;
    })) << result.err;
    EXPECT_TRUE(HasRecord(texts, "SceneID = 0, name = model.lns.0")) << result.err;
    EXPECT_TRUE(HasRecord(texts, "SceneID = 1, name = model.lns.gz.1")) << result.err;
    // Scene 0's root is the imported file's root; the module writes its children.
    EXPECT_EQ(Testing::ReadFile(app.File("copy.lns")), "node wheel\nnode door\n");
}

}  // namespace
}  // namespace KELO

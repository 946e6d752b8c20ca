#include "gui/mainwindow/console.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

namespace KELO {
namespace {

class ConsoleTest : public testing::Test {
protected:
    void SetUp() override
    {
        Kernel::Create(nullptr, "");
        Kernel::Get()->Init(1);
        frame = new wxFrame(nullptr, wxID_ANY, "console");
    }
    void TearDown() override
    {
        frame->Destroy();
        Kernel::Destroy();
    }
    wxFrame* frame = nullptr;
    Testing::TempDir dir;
};

TEST_F(ConsoleTest, RunsLinesAndKeepsTheirHistory)
{
    const std::string history = dir.Write("console.log", "setloglevel all\n\n   \nhelp\n");
    auto* console = new Console(frame, wxString::FromUTF8(history));
    EXPECT_EQ(console->History(), (std::vector<wxString>{"setloglevel all", "help"}));
    EXPECT_FALSE(console->Run("   "));
    EXPECT_TRUE(console->Run("setparam kernel.iconsSize 48"));
    Kernel::Get()->GetEventHandler()->ProcessMainQueue();   // the command posts its change to the main queue
    EXPECT_EQ(Kernel::Get()->GetParameters().Get(ParameterID("kernel", "iconsSize", "0")), "48");
    EXPECT_EQ(Testing::ReadFile(history), "setloglevel all\n\n   \nhelp\nsetparam kernel.iconsSize 48\n");
}

TEST_F(ConsoleTest, CompletesCommandsAndFiles)
{
    auto* console = new Console(frame, wxString());
    console->ChangeValue("exports");
    EXPECT_TRUE(console->Complete());
    EXPECT_EQ(console->GetValue(), "exportscene ");
    dir.Write("model_one.obj", "");
    console->ChangeValue("importscene " + wxString::FromUTF8(dir.File("model_o")));
    EXPECT_TRUE(console->Complete());
    EXPECT_EQ(console->GetValue(), "importscene " + wxString::FromUTF8(dir.File("model_one.obj")));
    console->ChangeValue("nosuchcommand");
    EXPECT_FALSE(console->Complete());
}

}  // namespace
}  // namespace KELO

// Files opened from the main window that cannot be imported: no render page stays behind for them, and
// the reason is shown in the status bar, in one line and without a dialog.
#include "core/gui/guitesting.h"
#include "gui/mainwindow/mainwindow.h"
#include "ioobj/ioobj.h"
#include "iofhs/iofhs.h"
#include "iostl/iostl.h"
#include "iovrml/iovrml.h"
#include "kernel/io/iomanager.h"
#include "kernel/modules/builtinmodules.h"
#include "kernel/modules/managers.h"
#include "modules/testrendermodule.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <wx/aui/auibook.h>
#include <wx/statusbr.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace KELO {
namespace {

using Testing::PumpUntil;

// Opens the files it is given; every other dialog is cancelled.
class OpenDialogs : public CommandDialogs {
public:
    std::vector<wxString> ChooseFilesToOpen(wxWindow*, const wxString&, const wxString&) override { return std::move(files); }
    std::optional<wxString> ChooseFileToSave(wxWindow*, const wxString&, const wxString&, const wxString&, const wxString&) override
    {
        return std::nullopt;
    }
    int ChooseOne(wxWindow*, const wxString&, const wxString&, const std::vector<wxString>&) override { return -1; }
    std::vector<int> ChooseSeveral(wxWindow*, const wxString&, const wxString&, const std::vector<wxString>&) override { return {}; }
    bool AskYesNo(wxWindow*, const wxString&, const wxString&) override { return false; }
    void OpenDocument(const wxString&) override {}
    void ShowAbout() override {}
    void ShowShortcuts(wxWindow*, const std::vector<std::vector<wxString>>&) override {}
    std::vector<wxString> files;
};

const char* const MODULES[] = {"RayTracer", "IOObj", "IOStl"};

class FailedImport : public Testing::MainWindowFixture {
protected:
    void SetUp() override
    {
        RegisterBuiltinModule("RayTracer", &Testing::CreateTestRenderModule);
        RegisterBuiltinModule("IOObj", &IOObj::Create);
        RegisterBuiltinModule("IOStl", &IOStl::Create);
        MainWindowFixture::SetUp();
        auto owned = std::make_unique<OpenDialogs>();
        dialogs = owned.get();
        window->SetDialogs(std::move(owned));
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        for (const char* name : MODULES) RegisterBuiltinModule(name, nullptr);
    }

    // Opens the file as File -> Open does, and waits until its import is over and its render request
    // has been handled.
    void Open(const std::string& file)
    {
        window->GetStatusBar()->SetStatusText(wxString());
        dialogs->files = {wxString::FromUTF8(file)};
        window->RunFileCommand(wxID_OPEN);
        ASSERT_TRUE(PumpUntil([&] {
            return kernel->GetIOManager()->Imports().Count() == 0 && kernel->GetEventHandler()->MainQueue().IsEmpty();
        }));
    }
    std::size_t Pages() const { return window->GetRenderNotebook()->GetPageCount(); }
    wxString Status() const { return window->GetStatusBar()->GetStatusText(); }

    Testing::TempDir dir;
    OpenDialogs* dialogs = nullptr;
};

// A binary STL that promises more triangles than it holds.
std::string TruncatedStl()
{
    std::string bytes(80, ' ');
    const std::uint32_t count = 1000;
    bytes.append(reinterpret_cast<const char*>(&count), sizeof count);
    bytes.append(50, '\0');
    return bytes;
}

TEST_F(FailedImport, LeavesNoRenderPageAndShowsItsReasonInTheStatusBar)
{
    const struct {
        const char* name;
        std::string path;
        const char* reason;   // a part of the status line after the file's name
    } cases[] = {
        {"missing", dir.File("missing.obj"), ": no such file"},
        {"folder", dir.File("folder.obj"), ": it is a folder, not a file"},
        {"unsupported", dir.Write("car.wrl", "#VRML V2.0 utf8\n"), ": no module reads this kind of file"},
        {"corrupt OBJ", dir.Write("bad.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nbogus 1 2\n"), ": Unexpected token: 'bogus 1 2'"},
        {"truncated STL", dir.Write("cut.stl", TruncatedStl()), ": Error parsing STL count"},
    };
    std::filesystem::create_directories(dir.File("folder.obj"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.path);
        // The failure is shown once the import is over; a window opened for it meanwhile goes again.
        EXPECT_TRUE(PumpUntil([&] { return !Status().empty() && Pages() == 0; }))
            << Pages() << " pages, status '" << Status().utf8_string() << "'";
        const std::string status = Status().utf8_string();
        EXPECT_EQ(status.rfind("Could not import '" + c.path + "'", 0), 0u) << status;
        EXPECT_NE(status.find(c.reason), std::string::npos) << status;
        EXPECT_EQ(status.find('\n'), std::string::npos) << status;
        EXPECT_TRUE(kernel->GetRenderManager()->GetWindowIDs().empty());
    }

    // A file that imports keeps its page, and the status bar says nothing of it.
    Open(dir.Write("good.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
    EXPECT_TRUE(PumpUntil([&] { return Pages() == 1; }));
    EXPECT_EQ(Status(), wxString());
}

// Several files opened at once, some of which fail: the status bar names every one that failed, in one
// line with the reasons as plain text; a model read only up to a break keeps its page, whose tab says that
// its file failed, and a good file's tab says nothing of the kind.
TEST_F(FailedImport, AnOpenOfSeveralFilesNamesEveryFailureAndMarksAPartlyReadModel)
{
    RegisterBuiltinModule("IOVrml", &IOVrml::Create);
    RegisterBuiltinModule("IOFhs", &IOFhs::Create);
    const std::string good = dir.Write("good.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    // A box, then the file breaks off inside the next shape.
    const std::string cutVrml = dir.Write("cut.wrl", "#VRML V2.0 utf8\nShape { geometry Box { size 1 1 1 } }\n"
                                                     "Transform { translation 2 0 0 children [ Shape { geometry Sphere { radius");
    // A plate, then the file breaks off inside the next geometry's translation.
    const std::string cutFhs = dir.Write("cut.fhs", "MODEL \"Bracket\"\nFHSVERSION 1200\nASSEMBLY part {\n"
                                                    "  GEOMETRY plate POLYPOOL { P(0 0 0) P(1 0 0) P(1 1 0) P(0 1 0) }\n"
                                                    "  { QUADS { 0 1 2 3 } }\n  GEOMETRY copy TRANSLATE \t");
    const std::string bad = dir.Write("bad.obj", "v 0 0 0\nbogus 1 2\n");
    dialogs->files = {wxString::FromUTF8(good), wxString::FromUTF8(cutVrml), wxString::FromUTF8(cutFhs), wxString::FromUTF8(bad)};
    window->RunFileCommand(wxID_OPEN);
    ASSERT_TRUE(PumpUntil([&] {
        return kernel->GetIOManager()->Imports().Count() == 0 && kernel->GetEventHandler()->MainQueue().IsEmpty();
    }));

    std::string status;
    EXPECT_TRUE(PumpUntil([&] {
        status = Status().utf8_string();
        return status.find("bad.obj") != std::string::npos && status.find("cut.wrl") != std::string::npos &&
               status.find("cut.fhs") != std::string::npos;
    })) << status;
    EXPECT_EQ(status.rfind("Could not import 3 files: ", 0), 0u) << status;
    EXPECT_EQ(status.find("good.obj"), std::string::npos) << status;
    EXPECT_EQ(status.find("\\x"), std::string::npos) << status;
    EXPECT_EQ(status.find_first_of("\t\n\r"), std::string::npos) << status;

    // The pages: the good file's and the partly read models'; the file that gave nothing has none.
    std::map<std::string, std::string> tabs;   // scene name -> tab text
    EXPECT_TRUE(PumpUntil([&] {
        tabs.clear();
        wxAuiNotebook* notebook = window->GetRenderNotebook();
        for (std::size_t i = 0; i < notebook->GetPageCount(); ++i) {
            const std::string tab = notebook->GetPageText(i).utf8_string();
            const std::size_t open = tab.find(" (");
            tabs[tab.substr(open + 2, tab.find(')', open) - open - 2)] = tab;
        }
        return tabs.size() == 3 && tabs.begin()->second.find("failed") != std::string::npos;
    })) << tabs.size() << " pages";
    for (const auto& [scene, tab] : tabs) {
        SCOPED_TRACE(scene);
        const bool failed = scene.rfind("good.obj", 0) != 0;
        EXPECT_EQ(tab.size() > 16 && tab.compare(tab.size() - 16, 16, " - import failed") == 0, failed) << tab;
    }
    RegisterBuiltinModule("IOVrml", nullptr);
    RegisterBuiltinModule("IOFhs", nullptr);
}

}  // namespace
}  // namespace KELO

// The pages of the modules the application links in, end to end: each running module's parameters
// show on its own page, a console setparam shows in the control, and an edit in the control reaches
// the module.
#include "core/gui/params/paramtesting.h"
#include "iocsb/iocsb.h"
#include "iodof/iodof.h"
#include "iokelo/iokelo.h"
#include "ioobj/ioobj.h"
#include "iostl/iostl.h"
#include "kernel/io/iomanager.h"
#include "kernel/modules/builtinmodules.h"
#include "navigation/navigation.h"
#include "support/waituntil.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>

#include <functional>

namespace KELO {
namespace {

using Testing::ChangeRecord;
using Testing::ParamPaneTest;

// A built-in factory for the length of a test: later tests start without it.
class ScopedBuiltin {
public:
    ScopedBuiltin(const wxString& name, BuiltinModuleFactory factory) : name(name) { RegisterBuiltinModule(name, factory); }
    ~ScopedBuiltin() { RegisterBuiltinModule(name, nullptr); }
    ScopedBuiltin(const ScopedBuiltin&) = delete;
    ScopedBuiltin& operator=(const ScopedBuiltin&) = delete;

private:
    wxString name;
};

class ModulePagesTest : public ParamPaneTest {
protected:
    // Pumps until the condition holds: the module's thread answers in its own time.
    bool PumpUntil(const std::function<bool()>& condition)
    {
        return Testing::WaitUntil([&] {
            Pump();
            return condition();
        });
    }
};

TEST_F(ModulePagesTest, EveryImportExportModulesOptionsShowOnItsPageAndItsEditsReachTheModule)
{
    struct FlagCase {
        const char* module;
        BuiltinModuleFactory factory;
        const char* parameter;
        std::function<bool(Module&)> inModule;   // what the module itself goes by
    };
    const FlagCase cases[] = {
        {"IOObj", &IOObj::Create, "optimize", [](Module& m) { return dynamic_cast<IOObj&>(m).GetOptimize(); }},
        {"IOStl", &IOStl::Create, "saveBinary", [](Module& m) { return dynamic_cast<IOStl&>(m).GetSaveBinary(); }},
        {"IOStl", &IOStl::Create, "recomputeNormals",
         [](Module& m) { return dynamic_cast<IOStl&>(m).GetRecomputeNormals(); }},
        {"IODof", &IODof::Create, "tryToLoadWholeTrack",
         [](Module& m) { return dynamic_cast<IODof&>(m).GetTryToLoadWholeTrack(); }},
        {"IOKelo", &IOKelo::Create, "saveToOneFile", [](Module& m) { return dynamic_cast<IOKelo&>(m).GetSaveToOneFile(); }},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(std::string(c.module) + "." + c.parameter);
        ScopedBuiltin builtin(c.module, c.factory);
        const ModuleID moduleID = kernel->GetIOManager()->RunModule(c.module, true);
        ASSERT_FALSE(moduleID.IsNone());
        const std::shared_ptr<Module> module = kernel->GetModule(moduleID);
        ASSERT_TRUE(module);
        const wxString pageKey = wxString(c.module) + "." + wxString::Format("%u", unsigned(moduleID.Instance()));
        const ParameterID id(c.module, c.parameter, wxString::Format("%u", unsigned(moduleID.Instance())));
        ASSERT_TRUE(PumpUntil([&] { return pane->FindParamControl(id) != nullptr; }));
        auto* box = dynamic_cast<wxCheckBox*>(pane->FindParamControl(id));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->GetParent(), pane->FindPage(pageKey));
        const bool initially = box->GetValue();
        EXPECT_EQ(initially, c.inModule(*module));

        // Typed in the console: the box shows it and the module follows.
        kernel->GetInterpreter().Execute("setparam " + id.ToString() + (initially ? " 0" : " 1"));
        Pump();
        EXPECT_EQ(box->GetValue(), !initially);
        EXPECT_TRUE(PumpUntil([&] { return c.inModule(*module) == !initially; }));

        // Ticked back by the user: the registry and the module have it, sent once by the pane.
        changes.clear();
        box->SetValue(initially);
        wxCommandEvent ticked(wxEVT_CHECKBOX);
        ticked.SetInt(initially ? 1 : 0);
        Testing::Send(*box, ticked);
        Pump();
        EXPECT_EQ(Stored(id), initially ? "1" : "0");
        EXPECT_EQ(changes, (std::vector<ChangeRecord>{{id.ToString().utf8_string(), initially ? "1" : "0", GUIEnvironment::SENDER.utf8_string()}}));
        EXPECT_TRUE(PumpUntil([&] { return c.inModule(*module) == initially; }));
        EXPECT_EQ(box->GetValue(), initially);
    }
}

TEST_F(ModulePagesTest, AModuleWithoutParametersHasNoPage)
{
    ScopedBuiltin builtin("IOCsb", &IOCsb::Create);
    const ModuleID moduleID = kernel->GetIOManager()->RunModule("IOCsb", true);
    ASSERT_FALSE(moduleID.IsNone());
    Pump();
    EXPECT_EQ(pane->FindPage("IOCsb.0"), nullptr);
    EXPECT_EQ(pane->GetPageCount(), 1u);   // the kernel's
}

// A running module whose page the module itself rebuilds: choosing another navigation style in the
// combo box makes the module register that style's buttons; a style set from the console does the same
// and shows in the box.
TEST_F(ModulePagesTest, TheNavigationPageFollowsTheStyleChosenInItOrInTheConsole)
{
    ScopedBuiltin builtin("Navigation", &Navigation::Create);
    const ModuleID moduleID = kernel->RunModule("Navigation");
    ASSERT_FALSE(moduleID.IsNone());
    const wxString instance = wxString::Format("%u", unsigned(moduleID.Instance()));
    const ParameterID style("Navigation", "navigationStyle", instance);
    const auto styleBox = [&] { return dynamic_cast<wxComboBox*>(pane->FindParamControl(style)); };
    const auto hasButton = [&](const char* name) {
        return dynamic_cast<wxButton*>(pane->FindParamControl(ParameterID("Navigation", name, instance))) != nullptr;
    };
    ASSERT_TRUE(PumpUntil([&] { return styleBox() != nullptr; }));
    EXPECT_EQ(styleBox()->GetParent(), pane->FindPage("Navigation." + instance));
    EXPECT_EQ(styleBox()->GetValue(), "KELO");
    EXPECT_NE(dynamic_cast<wxCheckBox*>(pane->FindParamControl(ParameterID("Navigation", "activeStereo", instance))), nullptr);
    EXPECT_FALSE(hasButton("flyMode"));

    // Chosen by the user.
    changes.clear();
    {
        QuietEdits quietly(*pane);
        styleBox()->SetSelection(styleBox()->FindString("CATIA"));
    }
    wxCommandEvent chosen(wxEVT_TEXT);
    chosen.SetString("CATIA");
    Testing::Send(*styleBox(), chosen);
    EXPECT_EQ(Stored(style), "CATIA");
    EXPECT_TRUE(PumpUntil([&] { return hasButton("flyMode"); }));
    EXPECT_EQ(styleBox()->GetValue(), "CATIA");
    EXPECT_EQ(ChangesBy(GUIEnvironment::SENDER.utf8_string()),
              (std::vector<ChangeRecord>{{style.ToString().utf8_string(), "CATIA", GUIEnvironment::SENDER.utf8_string()}}));

    // Typed in the console.
    kernel->GetInterpreter().Execute("setparam " + style.ToString() + " Cinema4D");
    EXPECT_TRUE(PumpUntil([&] { return hasButton("zoomCinema4D") && !hasButton("flyMode"); }));
    EXPECT_EQ(styleBox()->GetValue(), "Cinema4D");
    EXPECT_EQ(pane->GetPageCount(), 2u);   // the kernel's and the module's, rebuilt in place
}

}  // namespace
}  // namespace KELO

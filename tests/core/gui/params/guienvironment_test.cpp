/*
 * These tests drive a parameter pane the way the program does: parameters are registered, events
 * go through the kernel's main queue, and control, tab and frame events are sent by hand. A page
 * is found by its key, the pool and the instance joined by a point, whether it sits in the
 * notebook or in a frame of its own. Registrations are kept apart from pages, so a hidden page can
 * be built again from them until they are removed. Whatever is posted takes effect only once the
 * queue is served, hence the Pump() before the checks that depend on it.
 */
#include "core/gui/params/paramtesting.h"
#include "gui/params/paramdragdata.h"
#include "gui/controls/dropsourcecontrol.h"
#include "gui/controls/filecontrol.h"
#include "gui/controls/listctrl.h"
#include "gui/controls/nodeidcontrol.h"
#include "gui/controls/numberinput.h"
#include "gui/controls/sceneidcontrol.h"
#include "gui/controls/shortcutpicker.h"
#include "gui/controls/spinctrldouble.h"
#include "iostl/iostl.h"
#include "kernel/io/iomanager.h"
#include "kernel/modules/builtinmodules.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"
#include "support/logcapture.h"
#include "support/waituntil.h"

#include <wx/checkbox.h>
#include <wx/config.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <fstream>

namespace KELO {
namespace {

using Testing::ParamPaneTest;

// Gives the docked pages in tab order; an undocked page is missing here although FindPage() still
// finds it.
std::vector<wxString> PageTitles(const GUIEnvironment& pane)
{
    std::vector<wxString> titles;
    for (std::size_t i = 0; i < pane.GetPageCount(); ++i) titles.push_back(pane.GetPageText(i));
    return titles;
}

// The parameter's own name plays no part in the page key: Nav.speed.3 lands on "Nav.3", and
// My.Module.depth.0 on "My.Module.0" with the point in the pool kept. The kernel's pool is the
// exception, as its instances share the page "kernel".
TEST_F(ParamPaneTest, TheKernelsPageComesFirstAndEveryPoolInstanceHasItsOwn)
{
    ASSERT_GE(pane->GetPageCount(), 1u);
    EXPECT_EQ(pane->GetPageText(0), "kernel");
    EXPECT_NE(dynamic_cast<wxCheckBox*>(pane->FindParamControl(ParameterID("kernel", "fastExit", "0"))), nullptr);

    Register(GUIParamInfo(ParameterID("Nav", "speed", "3"), CONTROL_TEXT), "1");
    Register(GUIParamInfo(ParameterID("kernel", "extra", "7"), CONTROL_TEXT), "2");   // still the kernel's page
    Register(GUIParamInfo(ParameterID("My.Module", "depth", "0"), CONTROL_TEXT), "3");
    EXPECT_EQ(PageTitles(*pane), (std::vector<wxString>{"kernel", "Nav.3", "My.Module.0"}));
    EXPECT_EQ(pane->FindPage("Nav.3")->GetName(), "Nav.3");
    EXPECT_EQ(pane->FindParamControl(ParameterID("kernel", "extra", "7"))->GetParent(), pane->FindPage("kernel"));
}

TEST_F(ParamPaneTest, AHiddenPageIsRebuiltWithCurrentValuesAndARemovedOneIsForgotten)
{
    GUIParamInfo drag(ParameterID("Nav", "drag", "0"), CONTROL_DROP_SOURCE);
    drag.dataObject = SceneNodesDragData(1, {4, 5});
    Register(GUIParamInfo(ParameterID("Nav", "name", "0", "the name"), CONTROL_TEXT), "one");
    Register(GUIParamInfo(ParameterID("Nav", "on", "0"), CONTROL_CHECKBOX), "0");
    Register(drag, "");
    Register(GUIParamInfo(ParameterID("Other", "x", "0"), CONTROL_TEXT), "x");

    // The event's last argument chooses the direction, 0 to hide and 1 to show. Hiding must leave
    // the registrations alone, since the loop below rebuilds the page from nothing else.
    kernel->GetEventHandler()->PostToMainThread(NewGUIParamsShowEvent(ParameterID("Nav", "*", "*"), 0));
    Pump();
    EXPECT_EQ(pane->FindPage("Nav.0"), nullptr);
    EXPECT_NE(pane->FindPage("Other.0"), nullptr);
    // Both values change while the page has no controls. The rebuilt page must therefore read the
    // stored values, "two" and "1", and not the "one" and "0" given at registration.
    SetFromConsole(ParameterID("Nav", "name", "0"), "two");   // no control to show it now
    SetFromConsole(ParameterID("Nav", "on", "0"), "1");

    // Shown again: the same controls, in the same order, with today's values and the same drag data,
    // however often this happens.
    for (int round = 0; round < 3; ++round) {
        kernel->GetEventHandler()->PostToMainThread(NewGUIParamsShowEvent(ParameterID("Nav", "*", "*"), 1));
        Pump();
        ParametersWindow* page = pane->FindPage("Nav.0");
        ASSERT_NE(page, nullptr);
        auto& name = dynamic_cast<wxTextCtrl&>(*pane->FindParamControl(ParameterID("Nav", "name", "0")));
        EXPECT_EQ(name.GetValue(), "two");
        EXPECT_EQ(name.GetToolTipText(), "the name");
        EXPECT_TRUE(dynamic_cast<wxCheckBox&>(*pane->FindParamControl(ParameterID("Nav", "on", "0"))).GetValue());
        auto& source = dynamic_cast<DropSourceControl&>(*pane->FindParamControl(drag.id));
        ASSERT_NE(source.GetDataObject(), nullptr);
        EXPECT_EQ(DragDataOf(*source.GetDataObject()), *drag.dataObject);
        // The first registered parameter has its control at index 1 of the grid, so a rebuild in
        // another order would put a different window there.
        EXPECT_EQ(page->GetGrid()->GetItem(std::size_t(1))->GetWindow(), &name);
        pane->HidePage(ParameterID("Nav", "*", "0"), false);
        EXPECT_EQ(pane->FindPage("Nav.0"), nullptr);
    }

    // Removed with its module: the registrations go too.
    Testing::LogCapture log;
    // Removal works on whole pages, so an ID that names a single parameter is refused with a level
    // 2 message and its registration stays. With "*" as the parameter, as sent next, it is
    // accepted even though the page is hidden at that moment.
    kernel->GetEventHandler()->PostToMainThread(NewEvent<Event::GUI_PARAMS_REMOVE>(ParameterID("Nav", "name", "0")));
    Pump();
    EXPECT_TRUE(log.Has("<GUIEnvironment>Only whole pool page with parameters can be hidden, use 'pool' or 'pool.*.inst' "
                        "('?' and '*' allowed)",
                        2));
    EXPECT_NE(pane->FindRegistration("Nav.name.0"), nullptr);
    kernel->GetEventHandler()->PostToMainThread(NewEvent<Event::GUI_PARAMS_REMOVE>(ParameterID("Nav", "*", "0")));
    Pump();
    EXPECT_EQ(pane->FindRegistration("Nav.name.0"), nullptr);
    EXPECT_NE(pane->FindRegistration("Other.x.0"), nullptr);
    // Nothing is registered for Nav any more, so a request to show it has nothing to build a page
    // from.
    pane->ShowPage(ParameterID("Nav", "*", "*"));
    EXPECT_EQ(pane->FindPage("Nav.0"), nullptr);
}

TEST_F(ParamPaneTest, PagesAreMatchedByPatternsDockedOrNot)
{
    // Six pages from pools with similar names: a pattern for Nav must match the whole pool name
    // and leave both Navi and My.Nav alone.
    for (const char* pool : {"Nav", "Navi", "My.Nav"})
        for (const char* instance : {"0", "1"}) Register(GUIParamInfo(ParameterID(pool, "x", instance), CONTROL_TEXT), "");
    pane->UndockPage(int(pane->GetPageIndex(pane->FindPage("Nav.1"))));
    pane->UndockPage(int(pane->GetPageIndex(pane->FindPage("My.Nav.1"))));
    ASSERT_EQ(pane->GetUndockedPages().size(), 2u);

    // The result is not the number of pages that leave the notebook. Here Nav.0 and Nav.1 both
    // match and 1 is expected; in the next call My.Nav.0 leaves the notebook and 0 is expected.
    EXPECT_EQ(pane->HidePage(ParameterID("Nav", "*", "?"), true), 1u);   // Nav.1 goes with its frame
    EXPECT_EQ(PageTitles(*pane), (std::vector<wxString>{"kernel", "Navi.0", "Navi.1", "My.Nav.0"}));
    // A module name with points is the key up to its last point.
    EXPECT_EQ(pane->HidePage(ParameterID("My.Nav", "*", "*"), false), 0u);
    EXPECT_EQ(PageTitles(*pane), (std::vector<wxString>{"kernel", "Navi.0", "Navi.1"}));
    Pump();
}

TEST_F(ParamPaneTest, UndockedPagesKeepTheirControlsAndComeBackWhereTheyWere)
{
    const ParameterID id("Nav", "speed", "0");
    Register(GUIParamInfo(id, CONTROL_TEXT), "1");
    auto* control = pane->FindParamControl(id);
    ParametersWindow* page = pane->FindPage("Nav.0");

    pane->UndockPage(0);   // the kernel's page stays
    EXPECT_EQ(pane->GetPageText(0), "kernel");
    pane->UndockPage(1);
    ASSERT_EQ(pane->GetUndockedPages(), std::vector<ParametersWindow*>{page});
    auto* frame = dynamic_cast<wxFrame*>(page->GetParent());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetTitle(), "Nav.0");
    EXPECT_EQ(frame->GetSize(), wxSize(500, 400));
    EXPECT_EQ(pane->GetPageCount(), 1u);
    EXPECT_EQ(pane->FindPage("Nav.0"), page);

    // Undocked, the control still shows values and still edits.
    SetFromConsole(id, "2");
    EXPECT_EQ(dynamic_cast<wxTextCtrl&>(*control).GetValue(), "2");
    // The edit travels in the event's string; the text control itself is never set to "3", so the
    // stored value can only have come from the event.
    wxCommandEvent enter(wxEVT_TEXT_ENTER);
    enter.SetString("3");
    Testing::Send(*control, enter);
    EXPECT_EQ(Stored(id), "3");

    // Closing the frame docks it back and remembers the frame's place under the module's group.
    frame->SetSize(wxRect(20, 30, 300, 200));
    frame->Close();
    Pump();
    EXPECT_TRUE(pane->GetUndockedPages().empty());
    EXPECT_EQ(PageTitles(*pane), (std::vector<wxString>{"kernel", "Nav.0"}));
    // The same control pointer as before undocking shows that the page is moved between notebook
    // and frame, not rebuilt, so pointers to its controls stay good.
    EXPECT_EQ(pane->FindParamControl(id), control);
    wxConfigBase& settings = *kernel->GetGUISettings();
    // The place is saved under the pool's name without the instance, so Nav.0 and Nav.1 share it.
    // The default of 0 makes a missing entry fail the check.
    EXPECT_EQ(settings.ReadLong("/Nav/size_x", 0), 300);
    EXPECT_EQ(settings.ReadLong("/Nav/size_y", 0), 200);

    // Saved as undocked, a page of that module starts in its frame at the saved size.
    pane->UndockPage(1);
    // Only SaveUndockedPages() writes the "undocked" entry. Docking the pages afterwards leaves it
    // true, which is why Nav.1, registered next, starts in a frame of 300 by 200.
    pane->SaveUndockedPages();
    EXPECT_TRUE(settings.ReadBool("/Nav/undocked", false));
    pane->DockAllPages();
    Pump();
    EXPECT_TRUE(pane->GetUndockedPages().empty());
    Register(GUIParamInfo(ParameterID("Nav", "speed", "1"), CONTROL_TEXT), "");
    ParametersWindow* second = pane->FindPage("Nav.1");
    ASSERT_EQ(pane->GetUndockedPages(), std::vector<ParametersWindow*>{second});
    EXPECT_EQ(second->GetParent()->GetSize(), wxSize(300, 200));
    // Saving while Nav.1 is undocked and again once all pages are docked must turn the entry to
    // false. It is read with a default of true, so that a missing entry would not pass for a
    // written one.
    pane->SaveUndockedPages();
    pane->DockAllPages();
    EXPECT_EQ(PageTitles(*pane), (std::vector<wxString>{"kernel", "Nav.0", "Nav.1"}));
    pane->SaveUndockedPages();
    EXPECT_FALSE(settings.ReadBool("/Nav/undocked", true));
    Pump();
}

// A pane that goes (its main window builds another for a new kernel) takes its undocked pages along:
// their controls would report edits to it.
TEST_F(ParamPaneTest, APaneThatGoesTakesItsUndockedPagesAlong)
{
    auto* other = new GUIEnvironment(window, window, [this] { return kernel; });
    const ParameterID id("Nav", "speed", "0");
    // The kernel's parameter is registered first to take index 0, the page that can't be undocked,
    // which leaves Nav.0 at index 1.
    ASSERT_TRUE(other->RegisterGUIParam(GUIParamInfo(ParameterID("kernel", "x", "0"), CONTROL_TEXT), "0"));
    ASSERT_TRUE(other->RegisterGUIParam(GUIParamInfo(id, CONTROL_TEXT), "1"));
    other->UndockPage(1);
    ASSERT_EQ(other->GetUndockedPages().size(), 1u);
    wxWeakRef<wxWindow> control = other->FindParamControl(id);
    wxWeakRef<wxWindow> frame = other->GetUndockedPages().front()->GetParent();
    ASSERT_TRUE(control && frame);

    // The weak references turn null when their windows are destroyed. The control must be gone as
    // soon as the pane is deleted, while the frame may last until the pending work has been
    // served.
    delete other;
    EXPECT_FALSE(control);
    Pump();
    EXPECT_FALSE(frame);
}

TEST_F(ParamPaneTest, ClosingAPageReleasesItsModuleAndThePageGoesWithIt)
{
    RegisterBuiltinModule("IOStl", &IOStl::Create);
    ASSERT_FALSE(kernel->GetIOManager()->RunModule("IOStl", true).IsNone());
    Pump();
    ASSERT_NE(pane->FindPage("IOStl.0"), nullptr);

    Testing::LogCapture log;
    // Ghost has a page but no running module behind it, so closing the page finds nothing to
    // release and must leave it in place.
    Register(GUIParamInfo(ParameterID("Ghost", "x", "0"), CONTROL_TEXT), "");
    const auto close = [&](const wxString& key) {
        wxAuiNotebookEvent event(wxEVT_AUINOTEBOOK_PAGE_CLOSE, pane->GetId());
        event.SetSelection(pane->GetPageIndex(pane->FindPage(key)));
        event.SetEventObject(pane);
        pane->GetEventHandler()->ProcessEvent(event);
        // The close is vetoed even when the module can be released. The page goes later, as a
        // result of the module's end, so the notebook must not delete it by itself.
        EXPECT_FALSE(event.IsAllowed());
        Pump();
    };
    close("Ghost.0");
    EXPECT_TRUE(log.Has("<GUIEnvironment> Can't release module (inst.size()=0)", 2));
    EXPECT_NE(pane->FindPage("Ghost.0"), nullptr);

    close("IOStl.0");
    // The release does not have to be finished after one Pump(), so the queue is served on each
    // try until the page has gone.
    EXPECT_TRUE(Testing::WaitUntil([&] {
        Pump();
        return pane->FindPage("IOStl.0") == nullptr;
    }));
    EXPECT_EQ(pane->FindRegistration("IOStl.saveBinary.0"), nullptr);
    RegisterBuiltinModule("IOStl", nullptr);
}

// The module's page end to end: a console setparam shows in its check box, and ticking the box
// changes what the module does.
TEST_F(ParamPaneTest, AModulesPageShowsConsoleSetsAndItsEditsReachTheModule)
{
    RegisterBuiltinModule("IOStl", &IOStl::Create);
    // The import/export server's instance, the one that exports.
    ASSERT_FALSE(kernel->GetIOManager()->RunModule("IOStl", true).IsNone());
    Pump();
    const ParameterID id("IOStl", "saveBinary", "0");
    auto* box = dynamic_cast<wxCheckBox*>(pane->FindParamControl(id));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->GetValue());
    EXPECT_EQ(box->GetToolTipText(), "Use binary format for saving.");

    kernel->GetInterpreter().Execute("setparam IOStl.saveBinary.0 0");
    Pump();
    EXPECT_FALSE(box->GetValue());

    CountedPtr<Scene> scene = kernel->GetSceneManager()->GetScene(kernel->GetSceneManager()->CreateScene("box", 0xFFFF));
    ASSERT_TRUE(scene);
    // The export below starts from NODE_ID_NONE, so the new scene is first given a root node at
    // that place.
    scene->Insert(CountedPtr<SceneNode>(new SceneNode("root", SceneNode::ROOT)), NODE_ID_NONE);
    const std::string file = appFolder.File("out.stl");
    // A text STL file starts with the word "solid", so its first five bytes tell which format the
    // module wrote. Each call exports again, so polling sees a changed setting as soon as the
    // module has taken it over.
    const auto exportedAsBinary = [&] {
        kernel->GetIOManager()->ExportScene(scene, NODE_ID_NONE, wxString::FromUTF8(file));
        std::ifstream in(file, std::ios::binary);
        std::string head(5, '\0');
        in.read(head.data(), 5);
        return head != "solid";
    };
    // Text output has to be seen first. It proves that the console's 0 reached the module and that
    // the file was written, so a binary result later must come from the check box.
    EXPECT_TRUE(Testing::WaitUntil([&] { return !exportedAsBinary(); }));

    // SetValue() changes the box without sending an event, so the tick is sent by hand, with 1 as
    // its checked state.
    box->SetValue(true);
    wxCommandEvent ticked(wxEVT_CHECKBOX);
    ticked.SetInt(1);
    Testing::Send(*box, ticked);
    Pump();
    EXPECT_TRUE(Testing::WaitUntil(exportedAsBinary));
    RegisterBuiltinModule("IOStl", nullptr);
}

}  // namespace
}  // namespace KELO

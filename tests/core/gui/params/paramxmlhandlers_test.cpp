/*
 * Checks that XRC layout files become parameter pages and that the handlers for the custom
 * controls build what the XML asks for. LayoutTest writes a layout into the temporary application
 * folder, posts GUI_LAYOUT_SET and inspects the page the pane makes; parameters registered
 * afterwards have to take over the placed controls by name. The last test needs neither kernel nor
 * pane and loads objects straight from the global wxXmlResource. That object outlives a single
 * test, so unloading what was loaded is part of what is checked.
 */
#include "core/gui/params/paramtesting.h"
#include "gui/params/paramxmlhandlers.h"
#include "gui/controls/dropsourcecontrol.h"
#include "gui/controls/filecontrol.h"
#include "gui/controls/listctrl.h"
#include "gui/controls/nodeidcontrol.h"
#include "gui/controls/numberinput.h"
#include "gui/controls/sceneidcontrol.h"
#include "gui/controls/shortcutpicker.h"
#include "gui/controls/spinctrldouble.h"
#include "gui/controls/colourpicker.h"
#include "gui/controls/scripteditor.h"
#include "support/logcapture.h"

#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/sstream.h>
#include <wx/textctrl.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>

#include <filesystem>

namespace KELO {
namespace {

using Testing::ParamPaneTest;

// An editor's layout with every custom control, a few standard ones and a panel.
const char* const EVERY_CONTROL = R"(<?xml version="1.0" encoding="UTF-8"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0">
  <object class="wxPanel" name="editorLayout">
    <object class="wxBoxSizer">
      <orient>wxVERTICAL</orient>
      <object class="sizeritem"><object class="wxTextCtrl" name="title"><style>wxTE_PROCESS_ENTER</style></object></object>
      <object class="sizeritem"><object class="NumberInput" name="amount"/></object>
      <object class="sizeritem"><object class="NodeIDControl" name="nodeID"><selection>0</selection></object></object>
      <object class="sizeritem"><object class="SceneIDControl" name="sceneID"><style>wxCB_SORT</style></object></object>
      <object class="sizeritem"><object class="ColourPicker" name="colour"><label>Colour</label></object></object>
      <object class="sizeritem"><object class="ScriptEditor" name="script"><label>Script</label></object></object>
      <object class="sizeritem"><object class="ShortCutPicker" name="key"><label>Key</label><style>wxBU_EXACTFIT</style></object></object>
      <object class="sizeritem"><object class="FileControl" name="file"/></object>
      <object class="sizeritem"><object class="DropSourceControl" name="drag"/></object>
      <object class="sizeritem"><object class="ListCtrl" name="materialList"><style>wxLC_REPORT|wxLC_SINGLE_SEL</style></object></object>
      <object class="sizeritem"><object class="SpinCtrlDouble" name="fine"><min>0.000000001</min><max>1</max><increment>0.123456789012</increment></object></object>
      <object class="sizeritem"><object class="SpinCtrlDouble" name="coarse"><inc>5</inc></object></object>
      <object class="sizeritem"><object class="wxPanel" name="preview"/></object>
      <object class="sizeritem"><object class="NumberInput" name="quiet"><hidden>1</hidden></object></object>
    </object>
  </object>
</resource>
)";

class LayoutTest : public ParamPaneTest {
protected:
    // The file lands in the test's application folder, but the path returned is relative to it, so
    // the pane has to resolve it against that folder.
    wxString WriteLayout(const std::string& name, const std::string& text)
    {
        std::filesystem::create_directories(appFolder.Path() / "modules");
        appFolder.Write("modules/" + name, text);
        return wxString::FromUTF8("modules/" + name);
    }
    void SetLayout(const ParameterID& id, const wxString& file)
    {
        // PostToMainThread only queues the event; Pump serves it, so on return the page has been
        // made or refused.
        kernel->GetEventHandler()->PostToMainThread(NewEvent<Event::GUI_LAYOUT_SET>(id, file));
        Pump();
    }
    // Looks up by the numeric id that wxXmlResource gives a name, not by the window's name,
    // because a parameter that takes over a control renames its window. Null when there is no such
    // window or it is of another class.
    template <class T> T* Placed(ParametersWindow& page, const char* name)
    {
        return dynamic_cast<T*>(page.FindWindow(wxXmlResource::GetXRCID(name)));
    }
};

TEST_F(LayoutTest, APageLaidOutWithEveryCustomControlIsTakenOverByItsParameters)
{
    Testing::LogCapture log;
    const ParameterID layoutID("Editor", "layout", "0", "the editor's layout");
    const wxString file = WriteLayout("EditorLayout.xrc", EVERY_CONTROL);
    SetLayout(layoutID, file);
    EXPECT_TRUE(log.Has("<GUIEnvironment>::SetLayout: layout file loaded - modules/EditorLayout.xrc", 3));
    // The page is named by the first and third parts of the parameter id, without "layout"; the
    // panel carries the full id.
    ParametersWindow* page = pane->FindPage("Editor.0");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->HasLayout());
    EXPECT_EQ(page->GetLayoutFile(), file);
    auto* panel = dynamic_cast<wxPanel*>(wxWindow::FindWindowByName("Editor.layout.0", page));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetToolTipText(), "the editor's layout");
    // The size_t cast is needed, since a plain 0 would also match GetItem's pointer overloads.
    EXPECT_EQ(page->GetTopSizer()->GetItem(std::size_t(0))->GetWindow(), panel);
    EXPECT_EQ(page->GetTopSizer()->GetItem(std::size_t(1))->GetWindow()->GetName(), "staticLine");
    // The file served its purpose and is gone from the resources again.
    EXPECT_FALSE(wxXmlResource::Get()->Unload(wxString::FromUTF8(appFolder.File("modules/EditorLayout.xrc"))));

    // What the handlers made of the nodes.
    auto* amount = Placed<NumberInput>(*page, "amount");
    ASSERT_NE(amount, nullptr);
    // The layout gives no range, so both ends are 0; a registration has to widen it before its
    // value can hold.
    EXPECT_EQ(amount->GetMinimum(), 0);
    EXPECT_EQ(amount->GetMaximum(), 0);
    EXPECT_EQ(amount->GetFlags(), 0u);
    auto* node = Placed<NodeIDControl>(*page, "nodeID");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->HasFlag(wxCB_READONLY));   // always, whatever the style says
    EXPECT_EQ(node->GetSelection(), wxNOT_FOUND);   // no items to select yet
    EXPECT_EQ(node->GetNodeTypeMask(), 511u);
    auto* scene = Placed<SceneIDControl>(*page, "sceneID");
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(scene->HasFlag(wxCB_READONLY) && scene->HasFlag(wxCB_SORT));
    ASSERT_NE(Placed<ColourPicker>(*page, "colour"), nullptr);
    EXPECT_EQ(Placed<ColourPicker>(*page, "colour")->GetLabel(), "Colour");
    ASSERT_NE(Placed<ScriptEditor>(*page, "script"), nullptr);
    ASSERT_NE(Placed<ShortCutPicker>(*page, "key"), nullptr);
    EXPECT_TRUE(Placed<ShortCutPicker>(*page, "key")->HasFlag(wxBU_EXACTFIT));
    ASSERT_NE(Placed<FileControl>(*page, "file"), nullptr);
    EXPECT_EQ(Placed<FileControl>(*page, "file")->GetWildcard(), "*.*");
    ASSERT_NE(Placed<DropSourceControl>(*page, "drag"), nullptr);
    auto* list = Placed<ListCtrl>(*page, "materialList");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->InReportView());
    auto* fine = Placed<wxSpinCtrlDouble>(*page, "fine");
    ASSERT_NE(fine, nullptr);
    // The exact comparison holds only if the text is converted straight to double; a float in
    // between would keep about seven digits and fail it.
    EXPECT_EQ(fine->GetIncrement(), 0.123456789012);   // read in double precision
    EXPECT_EQ(fine->GetMin(), 0.000000001);
    EXPECT_EQ(Placed<wxSpinCtrlDouble>(*page, "coarse")->GetIncrement(), 1.0);   // "inc" is not the property
    EXPECT_FALSE(Placed<NumberInput>(*page, "quiet")->IsShown());

    // Parameters named like the controls take them over: no label, no new control, the parameter's
    // name on the window.
    struct Take {
        const char* name;
        std::uint32_t type;
        const char* value;
    };
    const Take takes[] = {{"title", CONTROL_TEXT, "Hall"}, {"amount", CONTROL_NUMBER_INPUT, "7.5"},
                          {"nodeID", CONTROL_NODE_ID, "3"},  {"sceneID", CONTROL_SCENE_ID, "1"},
                          {"colour", CONTROL_COLOUR_PICKER, "1, 1, 0, 1"}, {"script", CONTROL_SCRIPT_EDITOR, "go"},
                          {"key", CONTROL_SHORTCUT_PICKER, "2,70"},         {"file", CONTROL_FILE, "/tmp/a.ies"},
                          {"drag", CONTROL_DROP_SOURCE, ""},                {"materialList", CONTROL_LIST, "0,5 Gold"},
                          {"fine", CONTROL_SPIN_DOUBLE, "0.5"},             {"preview", CONTROL_PANEL, ""}};
    for (const Take& take : takes) {
        SCOPED_TRACE(take.name);
        const ParameterID id("Editor", take.name, "0");
        // Fetched before registering, so the comparison below proves that the pane adopted this
        // very window instead of making another.
        wxWindow* placed = page->FindWindow(wxXmlResource::GetXRCID(take.name));
        GUIParamInfo info(id, take.type);
        info.max = 10;
        // The list needs the item that its value "0,5 Gold" selects; the text after the comma is
        // what GetSelectionText returns.
        if (take.type == CONTROL_LIST) info.items.Add("5 Gold");
        Register(info, take.value);
        EXPECT_EQ(pane->FindParamControl(id), placed);
        EXPECT_EQ(placed->GetName(), id.ToString());
        EXPECT_TRUE(placed->IsEnabled());
    }
    // No item in the page's grid means that neither a label nor a control was added for the twelve
    // parameters.
    EXPECT_EQ(page->GetGrid()->GetItemCount(), 0u);
    EXPECT_EQ(amount->GetTextValue(), "7.5");   // the range came first, so the value was not clamped to [0, 0]
    EXPECT_EQ(amount->GetMaximum(), 10);
    EXPECT_EQ(list->GetSelectionText(), "5 Gold");
    EXPECT_EQ(Placed<FileControl>(*page, "file")->GetValue(), "/tmp/a.ies");

    // A taken-over control edits its parameter like any other.
    auto* title = Placed<wxTextCtrl>(*page, "title");
    // ChangeValue sends no text event, so the Enter event alone has to carry the edit. The store
    // is checked without a Pump, so the value must be written while the event is handled.
    title->ChangeValue("Lobby");
    wxCommandEvent enter(wxEVT_TEXT_ENTER);
    enter.SetString("Lobby");
    Testing::Send(*title, enter);
    EXPECT_EQ(Stored(ParameterID("Editor", "title", "0")), "Lobby");
}

TEST_F(LayoutTest, ALayoutThatCannotBeUsedLeavesNoPageAndNoFileBehind)
{
    Testing::LogCapture log;
    const wxString noPanel = WriteLayout("NoPanel.xrc", R"(<?xml version="1.0"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0"><object class="wxPanel" name="other"/></resource>
)");
    // The file is valid XML with a panel, but that panel is named "other". The name looked for is
    // "editorLayout" although the module is "Broken", so it does not follow the module.
    SetLayout(ParameterID("Broken", "layout", "0"), noPanel);
    EXPECT_TRUE(log.Has("<GUIEnvironment>::SetLayout: panel with name 'editorLayout' was not created.", 2));
    EXPECT_EQ(pane->FindPage("Broken.0"), nullptr);
    // The failing path has to unload the file too, or its objects would stay in the shared
    // resources.
    EXPECT_FALSE(wxXmlResource::Get()->Unload(wxString::FromUTF8(appFolder.File("modules/NoPanel.xrc"))));

    // A page that was there already keeps its controls and gets no layout.
    Register(GUIParamInfo(ParameterID("Kept", "x", "0"), CONTROL_TEXT), "1");
    // The page exists from the registration before, so the failure must leave it alone; removing
    // it would take the control of "x" with it.
    SetLayout(ParameterID("Kept", "layout", "0"), noPanel);
    ASSERT_NE(pane->FindPage("Kept.0"), nullptr);
    EXPECT_FALSE(pane->FindPage("Kept.0")->HasLayout());
    EXPECT_NE(pane->FindParamControl(ParameterID("Kept", "x", "0")), nullptr);

    const wxString notXml = WriteLayout("NotXml.xrc", "<resource><object");
    {
        wxLogNull quiet;   // the XML reader's own complaint
        SetLayout(ParameterID("Garbled", "layout", "0"), notXml);
    }
    EXPECT_TRUE(log.Has("<GUIEnvironment>::SetLayout: xrc file not loaded successfully - modules/NotXml.xrc", 2));
    EXPECT_EQ(pane->FindPage("Garbled.0"), nullptr);

    // A missing file or a pattern does nothing and says nothing.
    log.Clear();
    SetLayout(ParameterID("Absent", "layout", "0"), "modules/Absent.xrc");
    // This file exists and logs an error when loaded, as seen above, so silence here shows that
    // the '*' in the module name stops the event before the layout is loaded.
    SetLayout(ParameterID("Broken*", "layout", "0"), noPanel);
    EXPECT_EQ(log.Count(), 0u);
    EXPECT_EQ(pane->FindPage("Absent.0"), nullptr);
}

// A control whose window cannot be made is no object at all.
TEST(ParamXmlHandlers, AControlWhoseWindowCannotBeMadeIsRefused)
{
    // There is no fixture here, and the handlers have to be registered before the resource can
    // make these classes.
    InstallParamXmlHandlers();
    int asserts = 0;
    // wxAssertHandler_t is a plain function pointer, so the handler cannot capture; it reaches the
    // local count through this static pointer, which is set anew on each run.
    static int* counter = nullptr;
    counter = &asserts;
    const wxAssertHandler_t previous =
        wxSetAssertHandler([](const wxString&, int, const wxString&, const wxString&, const wxString&) { ++*counter; });
    for (const char* cls : {"NumberInput", "FileControl", "DropSourceControl", "ListCtrl", "SpinCtrlDouble", "NodeIDControl",
                            "SceneIDControl", "ColourPicker", "ScriptEditor", "ShortCutPicker"}) {
        SCOPED_TRACE(cls);
        wxStringInputStream text(wxString::Format(R"(<?xml version="1.0"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0"><object class="%s" name="c"/></resource>)", cls));
        // Allocated with new because LoadDocument takes ownership; Unload later frees it, so the
        // test must not delete it.
        auto* document = new wxXmlDocument(text);
        ASSERT_TRUE(document->IsOk());
        const wxString name = wxString("memory:") + cls;
        ASSERT_TRUE(wxXmlResource::Get()->LoadDocument(document, name));
        // No parent window: the toolkit refuses to make the control's window.
        {
            wxLogNull quiet;
            EXPECT_EQ(wxXmlResource::Get()->LoadObject(nullptr, "c", cls), nullptr);
        }
        // Each round loads an object named "c", so its document goes before the next one comes.
        EXPECT_TRUE(wxXmlResource::Get()->Unload(name));
    }
    wxSetAssertHandler(previous);
    // Null alone would also come from a class that no handler knows; a counted assertion shows
    // that a window was attempted at least once.
    EXPECT_GT(asserts, 0);
}

}  // namespace
}  // namespace KELO

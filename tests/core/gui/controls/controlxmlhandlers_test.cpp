/*
 * Loads XRC layouts through the handlers added by AddControlXmlHandlers and checks the state in
 * which each control arrives. Every test gets its own wxXmlResource with the standard handlers,
 * the control handlers and one parsed layout. Controls are made in two ways: as part of a page
 * that the resource creates, and by filling in an object the caller has already constructed. The
 * handlers are given the fixture's context, so the resource is released before the scene manager
 * and event handler behind it are shut down.
 */
#include "gui/controls/controlxmlhandlers.h"

#include "core/gui/controls/controltesting.h"
#include "gui/controls/colourdialog.h"
#include "gui/controls/colourpicker.h"
#include "gui/controls/dropsourcecontrol.h"
#include "gui/controls/filecontrol.h"
#include "gui/controls/listctrl.h"
#include "gui/controls/nodeidcontrol.h"
#include "gui/controls/numberinput.h"
#include "gui/controls/sceneidcontrol.h"
#include "gui/controls/shortcutpicker.h"
#include "gui/controls/spinctrldouble.h"

#include <gtest/gtest.h>
#include <wx/filedlg.h>
#include <wx/panel.h>
#include <wx/sstream.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>

#include <memory>

namespace KELO {
namespace {

// The name attributes are the keys by which the test finds the controls. Most settings are left
// out on purpose of the checks: what is absent here, such as a step for "size" or a value for
// "colour", must come out as the control's default.
const char* const LAYOUT = R"(<?xml version="1.0" encoding="UTF-8"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0">
  <object class="wxPanel" name="editorLayout">
    <object class="wxBoxSizer">
      <orient>wxVERTICAL</orient>
      <object class="sizeritem"><object class="NumberInput" name="size"/></object>
      <object class="sizeritem"><object class="SpinCtrlDouble" name="spin">
        <min>-1.5</min><max>0.1</max><value>0.1</value><increment>0.01</increment>
      </object></object>
      <object class="sizeritem"><object class="FileControl" name="file"><hidden>1</hidden></object></object>
      <object class="sizeritem"><object class="ListCtrl" name="list"><style>wxLC_REPORT|wxLC_SINGLE_SEL</style></object></object>
      <object class="sizeritem"><object class="DropSourceControl" name="source"/></object>
      <object class="sizeritem"><object class="ShortCutPicker" name="key"><label>Choose</label></object></object>
      <object class="sizeritem"><object class="NodeIDControl" name="node"><value>3 (Box)</value></object></object>
      <object class="sizeritem"><object class="SceneIDControl" name="scene"/></object>
      <object class="sizeritem"><object class="ColourPicker" name="colour"><label>Tint</label></object></object>
    </object>
  </object>
</resource>)";

class ControlXmlHandlersTest : public Testing::ControlFixture {
protected:
    void SetUp() override
    {
        // Runs first because it creates the frame and fills the context that is passed to the
        // handlers below.
        ControlFixture::SetUp();
        // A private resource instead of the global one, so handlers and layouts do not carry over
        // between tests. The flag makes it ignore subclass attributes in a layout.
        resource = std::make_unique<wxXmlResource>(wxXRC_NO_SUBCLASSING);
        resource->InitAllHandlers();
        AddControlXmlHandlers(*resource, context);
        wxStringInputStream stream(LAYOUT);
        // LoadDocument takes ownership of the document, so it is allocated with new and not
        // deleted here.
        auto* document = new wxXmlDocument(stream);
        ASSERT_TRUE(document->IsOk());
        // A failed assertion in SetUp keeps the test body from running on an unloaded layout.
        ASSERT_TRUE(resource->LoadDocument(document, "layout"));
    }
    void TearDown() override
    {
        // Released while the objects reached through the context are still alive.
        resource.reset();
        ControlFixture::TearDown();
    }
    template <class Control> Control* Find(wxWindow& page, const char* name)
    {
        // Gives null both when no window has the name and when the window found is of another
        // class, so one null check in the test covers both.
        return dynamic_cast<Control*>(page.FindWindow(name));
    }

    std::unique_ptr<wxXmlResource> resource;
};

TEST_F(ControlXmlHandlersTest, ALayoutMakesEveryControlUnderItsName)
{
    // The page becomes a child of the frame and is destroyed with it.
    wxPanel* page = resource->LoadPanel(frame, "editorLayout");
    ASSERT_NE(page, nullptr);

    auto* number = Find<NumberInput>(*page, "size");
    ASSERT_NE(number, nullptr);
    EXPECT_DOUBLE_EQ(number->GetStep(), 1);
    EXPECT_EQ(number->GetFlags(), 0u);

    // Numbers are read in double precision: 0.1 stays 0.1.
    auto* spin = Find<SpinCtrlDouble>(*page, "spin");
    ASSERT_NE(spin, nullptr);
    // These compare for exact equality, so a detour through float would fail: 0.1 as a float
    // widens to a number slightly above 0.1.
    EXPECT_EQ(spin->GetMin(), -1.5);
    EXPECT_EQ(spin->GetMax(), 0.1);
    EXPECT_EQ(spin->GetValue(), 0.1);
    EXPECT_EQ(spin->GetIncrement(), 0.01);

    auto* file = Find<FileControl>(*page, "file");
    ASSERT_NE(file, nullptr);
    // Comes from the hidden entry in the layout; mode and wildcard below are defaults.
    EXPECT_FALSE(file->IsShown());
    EXPECT_EQ(file->GetMode(), wxFD_OPEN);
    EXPECT_EQ(file->GetWildcard(), "*.*");

    auto* list = Find<ListCtrl>(*page, "list");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->InReportView());
    // The layout names no columns, so both are added by the control itself.
    EXPECT_EQ(list->GetColumnCount(), 2);
    EXPECT_EQ(list->GetSceneID(), 0xFFFF);

    auto* source = Find<DropSourceControl>(*page, "source");
    ASSERT_NE(source, nullptr);
    // A source without data still has its icon; the data can be supplied later through
    // SetDataObject.
    EXPECT_EQ(source->GetDataObject(), nullptr);
    EXPECT_NE(source->GetIcon(), nullptr);

    auto* picker = Find<ShortCutPicker>(*page, "key");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->GetValue(), "0,0");
    EXPECT_EQ(picker->GetLabel(), "Choose");

    auto* node = Find<NodeIDControl>(*page, "node");
    ASSERT_NE(node, nullptr);
    // The layout gives no style, so the read-only flag has to come from the handler's or the
    // control's default. The scene control below is checked for the same flag.
    EXPECT_TRUE(node->HasFlag(wxCB_READONLY));
    EXPECT_EQ(node->GetSceneID(), 0xFFFF);
    EXPECT_EQ(node->GetNodeTypeMask(), NodeIDControl::ALL_NODE_TYPES);

    auto* scene = Find<SceneIDControl>(*page, "scene");
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(scene->HasFlag(wxCB_READONLY));
    EXPECT_EQ(scene->GetAutoMode(), 0u);

    auto* colour = Find<ColourPicker>(*page, "colour");
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->GetLabel(), "Tint");
    // No value is given in the layout. The default has a blue of 0.01, and 0.01 * 255 = 2.55 is
    // painted as 3.
    EXPECT_EQ(colour->GetValue(), ColourPicker::DEFAULT_VALUE);
    EXPECT_EQ(colour->GetBackgroundColour(), wxColour(0, 0, 3));
    // One click opens one dialog, though XRC initialises the picker twice.
    int opened = 0;
    // A handler bound later is called first. Skip passes the click on to the picker's own handler;
    // without it no dialog would open and the checks below would fail.
    colour->Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) {
        ++opened;
        event.Skip();
    });
    wxCommandEvent click(wxEVT_BUTTON, colour->GetId());
    click.SetEventObject(colour);
    colour->ProcessWindowEvent(click);
    EXPECT_EQ(opened, 1);
    ASSERT_NE(ColourPicker::GetOpenDialog(), nullptr);
    EXPECT_EQ(ColourPicker::GetOpenDialog()->GetParent(), colour);

    // The control classes are known by name, for creation and for the kind tests of the pages.
    for (const char* name : {"NumberInput", "FileControl", "ListCtrl", "DropSourceControl", "ShortCutPicker",
                             "NodeIDControl", "SceneIDControl", "ColourPicker"})
        EXPECT_NE(wxClassInfo::FindClass(name), nullptr) << name;
    EXPECT_TRUE(spin->IsKindOf(wxCLASSINFO(wxSpinCtrlDouble)));
}

TEST_F(ControlXmlHandlersTest, LoadingOntoAnObjectOfAnotherClassMakesNothing)
{
    const wxString onto = R"(<?xml version="1.0" encoding="UTF-8"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0">
  <object class="FileControl" name="lone"/>
</resource>)";
    wxStringInputStream stream(onto);
    ASSERT_TRUE(resource->LoadDocument(new wxXmlDocument(stream), "onto"));
    // Default construction creates no window and gives no parent, so this object belongs to the
    // test and is deleted by it.
    auto* other = new NumberInput;
    // The handler has to compare the class of the given object before it creates anything in it. A
    // mismatch is reported by the return value.
    EXPECT_FALSE(resource->LoadObject(other, frame, "lone", "FileControl"));
    delete other;

    auto* file = new FileControl;
    // Here the object matches, so loading completes it with the frame as parent. From then on the
    // frame owns it, which is why there is no delete.
    EXPECT_TRUE(resource->LoadObject(file, frame, "lone", "FileControl"));
    EXPECT_EQ(file->GetName(), "lone");
    // The inner text field exists, which shows that the control was really created and not merely
    // named.
    EXPECT_NE(file->GetTextControl(), nullptr);
}

}  // namespace
}  // namespace KELO

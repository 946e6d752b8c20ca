/*
 * Drives the parameter pane through the fixture ParamPaneTest and checks what passes between a
 * control, the parameter registry and the recorded changes. A table with one row per kind of
 * control feeds a loop that registers a parameter, sets it from the console and then plays a
 * user's edit. The other tests take up re-registration, refused registrations, layout, show and
 * enable requests, button clicks and misnamed controls. Where a test posts an event it calls Pump
 * before looking at the effect, and the table loop clears the shared list of changes before the
 * steps whose records it compares.
 */
#include "core/gui/params/paramtesting.h"
#include "gui/params/paramdragdata.h"
#include "gui/params/paramgrid.h"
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
#include "gui/controls/scripteditor.h"
#include "scene/nodes/camera.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"
#include "support/logcapture.h"

#include <wx/checkbox.h>
#include <wx/dataobj.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <functional>

namespace KELO {
namespace {

using Testing::ChangeRecord;
using Testing::ParamPaneTest;

// Instantiated for a class, this is a plain function whose address fits KindCase::isRightClass. A
// null window gives false.
template <class T> bool IsA(wxWindow* window) { return dynamic_cast<T*>(window) != nullptr; }
// The reference cast throws std::bad_cast for a control of another class instead of yielding null,
// and the pointer passed in must not be null.
template <class T> T& As(wxWindow* window) { return dynamic_cast<T&>(*window); }

// The sender recorded with a change the pane makes from a user's edit. Changes set from the
// console carry an empty sender, and the tests tell the two apart by it.
const std::string GUI = "core.GUIEnvironment";

// Presses Enter in a text field that belongs to a control.
void Enter(wxTextCtrl& field, const wxString& text)
{
    // ChangeValue puts the text in without a wxEVT_TEXT of its own, so the Enter event sent below
    // is the only one that this edit causes.
    field.ChangeValue(text);
    wxCommandEvent enter(wxEVT_TEXT_ENTER);
    // The event holds the same text as the field, as a real Enter does, so it makes no difference
    // which of the two a handler reads.
    enter.SetString(text);
    Testing::Send(field, enter);
}

// One row of the table: how to build the control, how to read it back, and what a console change
// and a user edit must lead to. Null members switch off the steps a kind has no use for. A row
// that sets setElsewhere must set shown as well, because that step calls shown without testing it
// first.
struct KindCase {
    const char* what;
    std::uint32_t type;
    // Null leaves the GUIParamInfo as it was constructed from the ID and the type.
    std::function<void(GUIParamInfo&)> fill;   // the fields the kind uses
    const char* initial;
    bool (*isRightClass)(wxWindow*);
    std::function<wxString(wxWindow*)> shown;   // what the control shows; null: no value
    const char* shownInitially;
    const char* setElsewhere;   // null: the kind shows no value
    const char* shownAfterwards;
    std::function<void(GUIEnvironment&, wxWindow*)> userEdit;   // null: the user cannot edit it here
    const char* edited;                                         // the value text the edit sets
};

// The table is built on the first call and handed out by reference after that.
const std::vector<KindCase>& Cases(const std::string& imagePath)
{
    // Static, and assigned before the table is initialised, because the static bitmap row keeps
    // image.c_str(): with a local string that pointer would dangle once the function returned.
    static std::string image;
    image = imagePath;
    static const std::vector<KindCase> cases = {
        {"text", CONTROL_TEXT, nullptr, "hello", IsA<wxTextCtrl>, [](wxWindow* w) { return As<wxTextCtrl>(w).GetValue(); },
         "hello", "world", "world", [](GUIEnvironment&, wxWindow* w) { Enter(As<wxTextCtrl>(w), "typed"); }, "typed"},
        {"check box", CONTROL_CHECKBOX, nullptr, "Yes", IsA<wxCheckBox>,
         [](wxWindow* w) { return wxString(As<wxCheckBox>(w).GetValue() ? "1" : "0"); }, "1", "off", "0",
         [](GUIEnvironment& pane, wxWindow* w) {
             {
                 // The QuietEdits object lives for this inner block only. The control is changed
                 // while it exists, and the event that stands for the user's action is sent after
                 // it is gone, since that event is the one the pane must answer with exactly one
                 // change. The rows below that have such a block depend on the same order.
                 QuietEdits quietly(pane);
                 // The console step before this has set "off", so the tick is a real change from 0
                 // to 1.
                 As<wxCheckBox>(w).SetValue(true);
             }
             wxCommandEvent ticked(wxEVT_CHECKBOX);
             ticked.SetInt(1);
             Testing::Send(*w, ticked);
         },
         "1"},
        {"slider", CONTROL_SLIDER, [](GUIParamInfo& i) { i.min = -0.5; i.max = 99.5; }, "40abc", IsA<wxSlider>,
         [](wxWindow* w) { return wxString::Format("%i", As<wxSlider>(w).GetValue()); }, "40", "55", "55",
         [](GUIEnvironment& pane, wxWindow* w) {
             {
                 // The row registers "40abc" and expects the slider at 40: at registration, digits
                 // at the start of the text are enough.
                 QuietEdits quietly(pane);
                 As<wxSlider>(w).SetValue(7);
             }
             // The position travels in the event too, and it is the 7 already set in the control,
             // as when the thumb is dragged there.
             wxScrollEvent moved(wxEVT_SCROLL_THUMBTRACK, w->GetId(), 7, wxHORIZONTAL);
             Testing::Send(*w, moved);
         },
         "7"},
        {"spin", CONTROL_SPIN, [](GUIParamInfo& i) { i.min = -10; i.max = 10; }, "3", IsA<wxSpinCtrl>,
         [](wxWindow* w) { return wxString::Format("%i", As<wxSpinCtrl>(w).GetValue()); }, "3", "-4", "-4",
         [](GUIEnvironment& pane, wxWindow* w) {
             {
                 QuietEdits quietly(pane);
                 As<wxSpinCtrl>(w).SetValue(5);
             }
             // The event carries no text, so the "5" expected in the registry has to come from the
             // control itself.
             wxCommandEvent typed(wxEVT_TEXT);
             Testing::Send(*w, typed);
         },
         "5"},
        {"spin double", CONTROL_SPIN_DOUBLE, [](GUIParamInfo& i) { i.min = 0; i.max = 10; i.step = 0.25; }, "2.5",
         IsA<wxSpinCtrlDouble>, [](wxWindow* w) { return wxString::Format("%g", As<wxSpinCtrlDouble>(w).GetValue()); }, "2.5",
         "7.5", "7.5",
         [](GUIEnvironment& pane, wxWindow* w) {
             {
                 QuietEdits quietly(pane);
                 As<wxSpinCtrlDouble>(w).SetValue(1.5);
             }
             // The stored text has six decimals, "1.500000", although the row's own reading of the
             // control uses %g and would give "1.5".
             wxCommandEvent typed(wxEVT_TEXT);
             Testing::Send(*w, typed);
         },
         "1.500000"},
        // "b" is an item of its own although "bb" begins with it.
        {"combo box", CONTROL_COMBOBOX, [](GUIParamInfo& i) { i.items = wxSplit("b,bb,c", ','); }, "b", IsA<wxComboBox>,
         [](wxWindow* w) { return As<wxComboBox>(w).GetValue(); }, "b", "c", "c",
         [](GUIEnvironment& pane, wxWindow* w) {
             {
                 QuietEdits quietly(pane);
                 // Items count from 0, so 1 selects "bb", which a match by prefix could confuse
                 // with "b".
                 As<wxComboBox>(w).SetSelection(1);
             }
             wxCommandEvent chosen(wxEVT_TEXT);
             chosen.SetString("bb");
             Testing::Send(*w, chosen);
         },
         "bb"},
        {"button", CONTROL_BUTTON, nullptr, "", IsA<wxButton>, nullptr, "", nullptr, "",
         [](GUIEnvironment&, wxWindow* w) {
             // A click brings no value with it. The parameter starts out empty, and the first
             // click stores "1".
             wxCommandEvent click(wxEVT_BUTTON);
             Testing::Send(*w, click);
         },
         "1"},
        {"grid", CONTROL_GRID, [](GUIParamInfo& i) { i.items = wxSplit("2,1,0,0|0,a|0,b", '|'); }, "", IsA<wxGrid>,
         [](wxWindow* w) { return As<wxGrid>(w).GetCellValue(0, 0) + "|" + As<wxGrid>(w).GetCellValue(0, 1); }, "a|b",
         "1,0,z", "a|z",
         [](GUIEnvironment& pane, wxWindow* w) {
             {
                 QuietEdits quietly(pane);
                 As<wxGrid>(w).SetCellValue(0, 0, "q");
             }
             // A grid's value text names column, row and new content. The console's "1,0,z"
             // therefore changed column 1 of row 0, turning "a|b" into "a|z", and this edit of row
             // 0, column 0 must come out as "0,0,q".
             wxGridEvent changed(w->GetId(), wxEVT_GRID_CELL_CHANGED, w, 0, 0);
             Testing::Send(*w, changed);
         },
         "0,0,q"},
        {"colour picker", CONTROL_COLOUR_PICKER, [](GUIParamInfo& i) { i.colourFlags = 3; }, "0.1, 0.2, 0.3, 1",
         IsA<ColourPicker>, [](wxWindow* w) { return As<ColourPicker>(w).GetValue(); }, "0.1, 0.2, 0.3, 1", "1, 0, 0, 1",
         "1, 0, 0, 1",
         [](GUIEnvironment&, wxWindow* w) {
             // Through the picker's dialog, as the user does it: green raised to 1 in the RGB fields.
             As<ColourPicker>(w).OpenDialog();
             // OpenDialog returns while the dialog is still open, so the test can fetch it here
             // and type into its fields.
             ColourDialog* dialog = ColourPicker::GetOpenDialog();
             // A failure leaves only this lambda, not the test. The loop then also reports the
             // stored value, which is still the one the console set.
             ASSERT_NE(dialog, nullptr);
             EXPECT_EQ(dialog->GetField(ColourDialog::FIELD_ALPHA)->GetLabelControl()->GetLabel(), "Intensity");
             // The console step left "1, 0, 0, 1". Raising green alone gives "1, 1, 0, 1", which
             // also shows that the other three parts are kept.
             Enter(*dialog->GetField(ColourDialog::FIELD_G)->GetTextControl(), "1");
         },
         "1, 1, 0, 1"},
        {"file", CONTROL_FILE, [](GUIParamInfo& i) { i.option = "save"; i.wildcard = "*.obj"; }, "/a/b.obj", IsA<FileControl>,
         [](wxWindow* w) { return As<FileControl>(w).GetValue(); }, "/a/b.obj", "/c/d.obj", "/c/d.obj",
         [](GUIEnvironment&, wxWindow* w) { Enter(*As<FileControl>(w).GetTextControl(), "/e/f.obj"); }, "/e/f.obj"},
        {"drop source", CONTROL_DROP_SOURCE, [](GUIParamInfo& i) { i.dataObject = MaterialDragData(4, 1); }, "",
         IsA<DropSourceControl>, nullptr, "", nullptr, "", nullptr, ""},
        // The ID controls show the scenes and cameras the test makes by ID and name.
        {"scene ID", CONTROL_SCENE_ID, nullptr, "0", IsA<SceneIDControl>, [](wxWindow* w) { return As<wxComboBox>(w).GetValue(); },
         "0 (Zero)", "3", "3 (Three)", nullptr, ""},
        {"node ID", CONTROL_NODE_ID, [](GUIParamInfo& i) { i.sceneID = 2; i.nodeTypeMask = 1u << SceneNode::CAMERA; }, "5",
         IsA<NodeIDControl>, [](wxWindow* w) { return As<wxComboBox>(w).GetValue(); }, "5 (Eye5)", "7", "7 (Eye7)", nullptr, ""},
        {"static text", CONTROL_STATIC_TEXT, nullptr, "ignored", IsA<wxStaticText>,
         [](wxWindow* w) { return As<wxStaticText>(w).GetLabel(); }, "p13", "other", "p13", nullptr, ""},
        {"static bitmap", CONTROL_STATIC_BITMAP, nullptr, "", IsA<wxStaticBitmap>,
         [](wxWindow* w) {
             // With the empty initial value there is no valid bitmap and the row reads "none";
             // once the console has set the picture's path it reads "8x4". The size is asked only
             // of a valid bitmap.
             const wxBitmap bitmap = As<wxStaticBitmap>(w).GetBitmap();
             return bitmap.IsOk() ? wxString::Format("%ix%i", bitmap.GetWidth(), bitmap.GetHeight()) : wxString("none");
         },
         "none", image.c_str(), "8x4", nullptr, ""},
        {"list", CONTROL_LIST, [](GUIParamInfo& i) { i.items = wxSplit("1 Steel|2 Brass", '|'); i.sceneID = 3; }, "0,2 Brass",
         IsA<ListCtrl>, [](wxWindow* w) { return As<ListCtrl>(w).GetSelectionText(); }, "2 Brass", "0,1 Steel", "1 Steel",
         [](GUIEnvironment&, wxWindow* w) {
             // Selecting a row sends the toolkit's own selection event.
             auto& list = As<ListCtrl>(w);
             // The console step selected 1 Steel, so this moves the selection. The item's number,
             // 2, is turned into an entry and then into the row that SetItemState wants.
             list.SetItemState(list.RowOf(list.EntryOf(2)), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
         },
         "0,2 Brass"},
        {"shortcut picker", CONTROL_SHORTCUT_PICKER, nullptr, "2,83", IsA<ShortCutPicker>,
         [](wxWindow* w) { return As<ShortCutPicker>(w).GetValue(); }, "2,83", "4,65", "4,65",
         [](GUIEnvironment& pane, wxWindow* w) {
             {
                 QuietEdits quietly(pane);
                 As<ShortCutPicker>(w).SetValue("1,66");
             }
             // What the picker sends when its dialog closes with a key.
             wxCommandEvent picked(wxEVT_TEXT_ENTER, w->GetId());
             // Read back from the picker, so the event and the control agree on "1,66".
             picked.SetString(As<ShortCutPicker>(w).GetValue());
             Testing::Send(*w, picked);
         },
         "1,66"},
        {"script editor", CONTROL_SCRIPT_EDITOR, nullptr, "print 1", IsA<ScriptEditor>,
         [](wxWindow* w) { return As<ScriptEditor>(w).GetValue(); }, "print 1", "print 2", "print 2",
         [](GUIEnvironment& pane, wxWindow* w) {
             {
                 QuietEdits quietly(pane);
                 As<ScriptEditor>(w).SetValue("print 3");
             }
             // The editor announces the change by itself, so no event is built by hand. The call
             // stands after the quiet block for the same reason as the events in the other rows.
             As<ScriptEditor>(w).NotifyValueChanged();
         },
         "print 3"},
        {"number input", CONTROL_NUMBER_INPUT, [](GUIParamInfo& i) { i.min = 0; i.max = 10; i.numberInputFlags = 1; }, "2.5",
         IsA<NumberInput>, [](wxWindow* w) { return As<NumberInput>(w).GetTextValue(); }, "2.5", "4", "4",
         [](GUIEnvironment&, wxWindow* w) { Enter(*As<NumberInput>(w).GetTextControl(), "3.5"); }, "3.5"},
            // A kind the pane does not know is made a text field, which values set elsewhere do not reach.
        {"unknown kind", 77, nullptr, "x", IsA<wxTextCtrl>, [](wxWindow* w) { return As<wxTextCtrl>(w).GetValue(); }, "x", "y",
         "x", [](GUIEnvironment&, wxWindow* w) { Enter(As<wxTextCtrl>(w), "z"); }, "z"},
    };
    return cases;
}

TEST_F(ParamPaneTest, EveryKindMakesItsControlShowsValuesAndSendsOnlyUserEdits)
{
    // Only the size matters: the static bitmap row reads it back as "8x4".
    wxImage picture(8, 4);
    const std::string imagePath = appFolder.File("picture.png");
    ASSERT_TRUE(picture.SaveFile(imagePath, wxBITMAP_TYPE_PNG));
    // The scenes get fixed IDs because the rows name them: the scene ID row goes from "0 (Zero)"
    // to "3 (Three)", and the node ID row looks in scene 2.
    SceneManager& scenes = *kernel->GetSceneManager();
    ASSERT_EQ(scenes.CreateScene("Zero", 0), 0);
    ASSERT_EQ(scenes.CreateScene("Three", 3), 3);
    ASSERT_EQ(scenes.CreateScene("Two", 2), 2);
    const CountedPtr<Scene> two = scenes.GetScene(2);
    two->Insert(CountedPtr<SceneNode>(new SceneNode("root", SceneNode::ROOT)), NODE_ID_NONE);
    // The cameras go under node 0, the root inserted just before. As the root takes 0, camera IDs
    // and the numbers in their names agree, which "5 (Eye5)" and "7 (Eye7)" in the node ID row
    // need.
    for (int i = 1; i <= 7; ++i) two->Insert(CountedPtr<SceneNode>(new Camera(wxString::Format("Eye%d", i))), 0);

    for (const KindCase& c : Cases(imagePath)) {
        SCOPED_TRACE(c.what);
        // The kind's number in the name gives each row a parameter of its own on a shared page.
        // The static text row also depends on it: its control shows the name, "p13", whatever the
        // value is.
        const ParameterID id("Probe", wxString::Format("p%u", c.type), "0", wxString("about ") + c.what);
        GUIParamInfo info(id, c.type);
        if (c.fill) c.fill(info);
        Register(info, c.initial);

        wxWindow* control = pane->FindParamControl(id);
        // Ends the whole test, not just this row, because the steps below dereference the control.
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(c.isRightClass(control));
        // The window name is the parameter's key, module.name.instance, and an edit is matched to
        // its parameter by it. ControlsNotNamedAfterAParameterChangeNothing covers names that are
        // no such key.
        EXPECT_EQ(control->GetName(), "Probe.p" + std::to_string(c.type) + ".0");
        EXPECT_EQ(control->GetParent(), pane->FindPage("Probe.0"));
        if (c.shown) {
            EXPECT_EQ(c.shown(control), c.shownInitially);
        }

        // Set elsewhere (the console): the control shows it and sends nothing back.
        changes.clear();
        if (c.setElsewhere) {
            SetFromConsole(id, c.setElsewhere);
            EXPECT_EQ(c.shown(control), c.shownAfterwards);
            // Comparing the whole list catches an echo: a control that answered the new value with
            // an edit would add a second record, with the pane as sender.
            EXPECT_EQ(changes, (std::vector<ChangeRecord>{{id.ToString().utf8_string(), c.setElsewhere, ""}}));
        }

        // Edited by the user: the registry has it, the module hears it once from the pane, and the
        // change is not shown back into the control.
        changes.clear();
        if (c.userEdit) {
            c.userEdit(*pane, control);
            // Read before Pump, so the edit has to be in the registry by the time the control's
            // event has been handled. Only the change record is given time to arrive.
            EXPECT_EQ(Stored(id), c.edited);
            Pump();
            EXPECT_EQ(changes, (std::vector<ChangeRecord>{{id.ToString().utf8_string(), c.edited, GUI}}));
        }
    }
    // All rows register under module Probe, instance 0, so together they add a single page.
    EXPECT_EQ(pane->GetPageCount(), 2u);   // the kernel's page and the probe's
}

TEST_F(ParamPaneTest, ADropSourceDragsItsOwnCopyOfTheData)
{
    const ParameterID id("Probe", "drag", "0");
    GUIParamInfo info(id, CONTROL_DROP_SOURCE);
    info.dataObject = SceneNodesDragData(2, {5, 6, 7});
    Register(info, "");
    auto* source = dynamic_cast<DropSourceControl*>(pane->FindParamControl(id));
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->GetDataObject(), nullptr);
    EXPECT_EQ(DragDataOf(*source->GetDataObject()), *info.dataObject);

    // A later registration replaces the data; the pane's kept copy of the first stays as it was.
    GUIParamInfo changed = info;
    // Only the copy gets new data; info keeps the first for the comparison at the end.
    changed.dataObject = MaterialDragData(9, 2);
    Register(changed, "");
    EXPECT_EQ(DragDataOf(*source->GetDataObject()), *changed.dataObject);
    ASSERT_NE(pane->FindRegistration("Probe.drag.0"), nullptr);
    // The control now drags material 9 of scene 2, while the kept registration still holds nodes
    // 5, 6 and 7 of that scene.
    EXPECT_EQ(pane->FindRegistration("Probe.drag.0")->dataObject, info.dataObject);
}

TEST_F(ParamPaneTest, ProgrammaticUpdatesOfEveryKindSendNothing)
{
    // Re-registering rebuilds a combo box (clear and append), a list and a grid, and moves sliders
    // and spin controls: none of it is a user edit.
    struct Update {
        std::uint32_t type;
        wxString first, second;   // items before and after
        wxString value;
    };
    const Update updates[] = {
        {CONTROL_COMBOBOX, "x,y", "y,z,w", "z"},   {CONTROL_LIST, "1 a,2 b", "3 c,4 d", "0,4 d"},
        {CONTROL_GRID, "1,1,0,0|0,a", "1,2,0,0|0,b|2,1", ""},
        {CONTROL_SLIDER, "", "", "30"},           {CONTROL_SPIN, "", "", "8"},
        {CONTROL_SPIN_DOUBLE, "", "", "3.5"},      {CONTROL_CHECKBOX, "", "", "1"},
        {CONTROL_NUMBER_INPUT, "", "", "6"},      {CONTROL_TEXT, "", "", "t"},
    };
    for (const Update& u : updates) {
        const ParameterID id("Quiet", wxString::Format("q%u", u.type), "0");
        GUIParamInfo info(id, u.type);
        // Grid items contain commas themselves, so they are split at the bar: "1,1,0,0|0,a" makes
        // the two items "1,1,0,0" and "0,a". The other kinds split at the comma.
        info.items = wxSplit(u.first, u.type == CONTROL_GRID ? '|' : ',');
        Register(info, "0");
        info.items = wxSplit(u.second, u.type == CONTROL_GRID ? '|' : ',');
        info.max = 50;
        // The second registration brings another value to the control while the registry stays at
        // "0". A control that took the update for an edit would write over that "0", the combo box
        // with "z" for instance.
        kernel->GetEventHandler()->PostToMainThread(NewGUIParamRegisterEvent(info, u.value));
        Pump();
        EXPECT_EQ(Stored(id), "0") << u.type;
    }
    // The list is not cleared inside the loop, so this one check covers all the rows.
    EXPECT_TRUE(ChangesBy(GUI).empty());
    // These three checks show that the second registrations did arrive; without them the test
    // would also pass if nothing had happened. The names end in the kind's number: q5 is the combo
    // box, q15 the list and q2 the slider.
    EXPECT_EQ(dynamic_cast<wxComboBox&>(*pane->FindParamControl(ParameterID("Quiet", "q5", "0"))).GetValue(), "z");
    EXPECT_EQ(dynamic_cast<ListCtrl&>(*pane->FindParamControl(ParameterID("Quiet", "q15", "0"))).GetSelectionText(), "4 d");
    EXPECT_EQ(dynamic_cast<wxSlider&>(*pane->FindParamControl(ParameterID("Quiet", "q2", "0"))).GetMax(), 50);
}

TEST_F(ParamPaneTest, ASecondRegistrationUpdatesTheOneControlAndKeepsTheFirstDescription)
{
    const ParameterID id("Probe", "level", "0");
    GUIParamInfo info(id, CONTROL_SLIDER);
    // A slider holds whole numbers, and halves round away from zero, upwards here and downwards
    // for the -2.5 below.
    info.min = 0.5;   // rounds to 1
    info.max = 99.5;  // rounds to 100
    Register(info, "10");
    auto& slider = dynamic_cast<wxSlider&>(*pane->FindParamControl(id));
    EXPECT_EQ(slider.GetMin(), 1);
    EXPECT_EQ(slider.GetMax(), 100);

    GUIParamInfo wider = info;
    wider.min = -2.5;   // rounds to -3
    wider.max = 200;
    // The new value of 150 lies above the first maximum of 100, so it can show only if the wider
    // range is in place when the value is set.
    EXPECT_TRUE(pane->RegisterGUIParam(wider, "150"));
    EXPECT_EQ(pane->FindParamControl(id), &slider);
    EXPECT_EQ(slider.GetMin(), -3);
    EXPECT_EQ(slider.GetValue(), 150);
    // The slider follows the newer range, but the kept registration is still the first one, with
    // its unrounded minimum.
    EXPECT_EQ(pane->FindRegistration("Probe.level.0")->min, 0.5);

    // A value that only begins with digits moves the slider when registered, but not as a change.
    EXPECT_TRUE(pane->RegisterGUIParam(wider, "42 steps"));
    EXPECT_EQ(slider.GetValue(), 42);
    // Setting a value is stricter than registering one: text with anything after the number is
    // ignored, and the slider stays at 42.
    pane->SetGUIParamValue(id, "43 steps");
    EXPECT_EQ(slider.GetValue(), 42);
}

TEST_F(ParamPaneTest, AParameterOfEveryInstanceKeepsOneControl)
{
    const ParameterID id("Probe", "speed", "*");
    // The values are "0", "1" and "2" in turn. Each later call must find the existing control,
    // which ends up showing the last value.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pane->RegisterGUIParam(GUIParamInfo(id, CONTROL_TEXT), wxString::Format("%d", i)));
    ParametersWindow* page = pane->FindPage("Probe.*");
    ASSERT_NE(page, nullptr);
    int controls = 0;
    // Counted by window name, so other children of the page, such as a label, do not add to the
    // sum.
    for (wxWindow* child : page->GetChildren()) controls += child->GetName() == "Probe.speed.*" ? 1 : 0;
    EXPECT_EQ(controls, 1);
    EXPECT_EQ(dynamic_cast<wxTextCtrl&>(*pane->FindParamControl(id)).GetValue(), "2");
    // The page and the control keep the "*" in their names, but the registration is found under
    // instance 0.
    EXPECT_NE(pane->FindRegistration("Probe.speed.0"), nullptr);   // filed under the key instance
}

TEST_F(ParamPaneTest, RefusedRegistrationsLeaveNothingBehind)
{
    // Has to exist before the first refused call, or that call's message would not be captured.
    Testing::LogCapture log;
    GUIParamInfo list(ParameterID("Lists", "materialList", "0"), CONTROL_LIST);
    list.listAction = LIST_ADD;
    EXPECT_FALSE(pane->RegisterGUIParam(list, ""));
    EXPECT_TRUE(log.Has("GUIEnvironment::RegisterGUIParam() - non-default action for GUI list control.", 2));

    EXPECT_FALSE(pane->RegisterGUIParam(GUIParamInfo(ParameterID("Lists", "panel", "0"), CONTROL_PANEL), ""));
    EXPECT_TRUE(log.Has("GUIEnvironment::RegisterGUIParam() - wxPanel can be registered only in GUI defined by XRC", 2));

    // A wildcard in the module name and an empty parameter name are both refused, whatever the
    // kind.
    EXPECT_FALSE(pane->RegisterGUIParam(GUIParamInfo(ParameterID("Li*", "x", "0"), CONTROL_TEXT), ""));
    EXPECT_FALSE(pane->RegisterGUIParam(GUIParamInfo(ParameterID("Lists", "", "0"), CONTROL_TEXT), ""));
    EXPECT_EQ(pane->FindRegistration("Lists.materialList.0"), nullptr);
    EXPECT_EQ(pane->FindRegistration("Lists.panel.0"), nullptr);
    EXPECT_EQ(pane->FindPage("Lists.0"), nullptr);
    // Showing the pool again sends nothing that was refused.
    pane->ShowPage(ParameterID("Lists", "*", "*"));
    EXPECT_EQ(pane->FindPage("Lists.0"), nullptr);
}

TEST_F(ParamPaneTest, LabelsNeverStandInTheLastColumn)
{
    // Three text parameters: label, control, label, control, then the third pair starts row two. A
    // button before it leaves three cells, so the next label first gets an empty cell.
    Register(GUIParamInfo(ParameterID("Grid", "a", "0"), CONTROL_TEXT), "");
    Register(GUIParamInfo(ParameterID("Grid", "go", "0"), CONTROL_BUTTON), "");
    Register(GUIParamInfo(ParameterID("Grid", "b", "0"), CONTROL_TEXT), "");
    wxFlexGridSizer& grid = *pane->FindPage("Grid.0")->GetGrid();
    // Two cells for "a", one for the button, one empty filler and two for "b" make six. Without
    // the filler the label of "b" would sit in the fourth column and its field would start the
    // next row.
    ASSERT_EQ(grid.GetItemCount(), 6u);
    // The cast to a reference throws if the cell holds something other than a static text, so
    // reading cell 3 also shows that the filler is an empty label.
    const auto label = [&](std::size_t i) { return dynamic_cast<wxStaticText&>(*grid.GetItem(i)->GetWindow()).GetLabel(); };
    EXPECT_EQ(label(0), "a");
    EXPECT_EQ(grid.GetItem(2)->GetWindow()->GetName(), "Grid.go.0");
    EXPECT_EQ(label(3), "");
    EXPECT_EQ(label(4), "b");

    // A name of one blank is a spacer: each registration adds one.
    for (int i = 0; i < 3; ++i) Register(GUIParamInfo(ParameterID("Grid", " ", "0"), CONTROL_STATIC_TEXT), "");
    // Six cells and three spacers. Other parameters registered again under the same ID update
    // their control; a spacer takes a new cell each time.
    EXPECT_EQ(grid.GetItemCount(), 9u);
}

TEST_F(ParamPaneTest, ShowAndEnableRequestsGreyAndHideTheControl)
{
    const GUIParamInfo info(ParameterID("Probe", "depth", "0"), CONTROL_SPIN);
    Register(info, "1");
    wxWindow* control = pane->FindParamControl(info.id);
    // A show request with 0 greys the control and leaves it visible, while the enable request with
    // 0 below hides it. The effects are crossed with respect to the names, and code that sends
    // these requests has to go by the effects.
    kernel->GetEventHandler()->PostToMainThread(NewGUIParamShowEvent(info, 0));
    Pump();
    EXPECT_FALSE(control->IsEnabled());
    EXPECT_TRUE(control->IsShown());
    kernel->GetEventHandler()->PostToMainThread(NewEvent<Event::GUI_PARAM_ENABLE>(info, std::uint8_t(0)));
    Pump();
    EXPECT_FALSE(control->IsShown());
    // Each request undoes only its own effect, so both are needed to get the control back.
    EXPECT_TRUE(pane->ShowGUIParam(info.id, 1));
    EXPECT_TRUE(pane->EnableGUIParam(info.id, 1));
    EXPECT_TRUE(control->IsEnabled() && control->IsShown());
    // A parameter without a control and an ID with a wildcard are both answered with false.
    EXPECT_FALSE(pane->ShowGUIParam(ParameterID("Probe", "missing", "0"), 1));
    EXPECT_FALSE(pane->EnableGUIParam(ParameterID("Pro?e", "depth", "0"), 1));
}

TEST_F(ParamPaneTest, AButtonCountsItsClicks)
{
    const ParameterID id("Probe", "reset", "0");
    Register(GUIParamInfo(id, CONTROL_BUTTON), "");
    wxWindow* button = pane->FindParamControl(id);
    // The events are identical, so the rising number can only come from a count kept between
    // clicks. The registry is read straight after each event, without Pump.
    for (const char* expected : {"1", "2", "3"}) {
        wxCommandEvent click(wxEVT_BUTTON);
        Testing::Send(*button, click);
        EXPECT_EQ(Stored(id), expected);
    }
}

TEST_F(ParamPaneTest, ControlsNotNamedAfterAParameterChangeNothing)
{
    // The page is the parent and destroys the field along with itself, so the test does not delete
    // it.
    auto* text = new wxTextCtrl(pane->FindPage("kernel"), wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    // Bound by hand because the field was not made by a registration; the edits below then reach
    // the pane's own handler.
    text->Bind(wxEVT_TEXT_ENTER, &GUIEnvironment::OnControlEdit, pane);
    // In turn: no key at all, an empty module, an empty parameter name, a wildcard in the module
    // and a wildcard in the parameter name.
    for (const char* name : {"text", ".x.0", "Pool..0", "Po*l.x.0", "Pool.x?.0"}) {
        text->SetName(name);
        wxCommandEvent enter(wxEVT_TEXT_ENTER);
        enter.SetString("1");
        Testing::Send(*text, enter);
    }
    // Gives a wrongly posted change the chance to arrive; without it the empty list would prove
    // little.
    Pump();
    EXPECT_TRUE(changes.empty());
}

}  // namespace
}  // namespace KELO

// The scene graph window's Transform pane on a shown frame: a node's local matrix edited by grid cell,
// scale and position fields, Identity, the Euler dialog and clipboard text, with the exact refusals of
// what is no number.
#include "scenegraph/gui/sgtransform.h"

#include "base/text/floattostring.h"
#include "core/scene/scenetesting.h"
#include "gui/controls/numberinput.h"
#include "scene/scene.h"
#include "support/logcapture.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/textctrl.h>

#include <array>
#include <cmath>
#include <string>

namespace KELO {
namespace {

using namespace Testing;

// Drives the pane through the events its controls would send and compares three views of one
// matrix: the node in the scene, the grid, and the scale and position fields. The grid shows the
// matrix transposed, so the cell at row r and column c holds element 4 * c + r; Cell(1, 3) is
// element 13, the Y translation.
class TransformPane : public testing::Test {
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "transform", wxDefaultPosition, wxSize(500, 500));
        pane = new SceneGraphTransformNode(frame, "Transform");
        frame->Show();
        scene = NewScene(1);
        const std::uint32_t root = scene->Insert(Assembly("root"), NODE_ID_NONE);
        node = scene->Insert(Assembly("part"), root);
        // Three different values, so that a swapped axis shows up in the tests. The matrix is set
        // before SetNode so that the pane finds it there when it fills its controls.
        scene->SetLocalMatrix(node, Translation(4, 5, 6));
        pane->SetNode(scene, node);
    }
    void TearDown() override
    {
        // Destroy only schedules a top-level window for deletion. Pumping afterwards lets it
        // really go, together with the pane it owns, before the next test builds its own frame.
        frame->Destroy();
        Pump();
    }
    static void Pump()
    {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }

    // Reads the matrix from the scene, not from the pane, so a change that only reached the
    // controls is noticed. The node's read lock is held while the matrix is copied out.
    Matrix4 Local() const
    {
        const CountedPtr<SceneNode> found = scene->GetNode(node);
        ReadLockGuard guard(*found);
        return found->localMatrix;
    }
    wxString Cell(int row, int column) const { return pane->GetGrid()->GetCellValue(row, column); }

    // What the user does: types into the cell's editor and leaves it.
    void EditCell(int row, int column, const wxString& text)
    {
        wxGrid* grid = pane->GetGrid();
        // The editor opens on the cell under the grid cursor, so the cursor has to move first.
        grid->SetGridCursor(row, column);
        grid->EnableCellEditControl();
        ASSERT_TRUE(grid->IsCellEditControlShown());
        wxGridCellEditor* editor = grid->GetCellEditor(row, column);
        static_cast<wxTextCtrl*>(editor->GetControl())->SetValue(text);
        // GetCellEditor hands out a counted reference, which the caller has to release.
        editor->DecRef();
        // Saving is what passes the text to the grid and raises its change event; closing the
        // editor comes after it.
        grid->SaveEditControlValue();
        grid->DisableCellEditControl();
    }
    // Types a text and confirms it with Enter. ChangeValue sends no text event, so the Enter event
    // is the only signal the field gets.
    static void Type(NumberInput& input, const wxString& text)
    {
        input.GetTextControl()->ChangeValue(text);
        wxCommandEvent enter(wxEVT_TEXT_ENTER, input.GetTextControl()->GetId());
        enter.SetEventObject(input.GetTextControl());
        input.GetTextControl()->ProcessWindowEvent(enter);
    }
    void Press(wxWindowID id)
    {
        auto* button = wxDynamicCast(pane->FindWindow(id), wxButton);
        // An ASSERT in a helper leaves only the helper, not the test that called it; here it keeps
        // a missing button from being dereferenced.
        ASSERT_TRUE(button);
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(button);
        // The handler has run by the time this returns, so a test can check the result on its next
        // line without pumping events.
        button->ProcessWindowEvent(click);
    }
    static void Click(wxButton* button)
    {
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->ProcessWindowEvent(click);
    }
    void Toggle(int axis, bool on)
    {
        wxCheckBox* box = pane->GetBoundBox(axis);
        // SetValue sends no event, so the toggle is sent by hand, after the box already shows its
        // new state.
        box->SetValue(on);
        wxCommandEvent toggled(wxEVT_CHECKBOX, box->GetId());
        toggled.SetEventObject(box);
        toggled.SetInt(on);
        box->ProcessWindowEvent(toggled);
    }

    // Built with the fixture, so it also records what is logged during SetUp. Tests that look for
    // a message clear it first.
    LogCapture log;
    wxFrame* frame = nullptr;
    SceneGraphTransformNode* pane = nullptr;
    CountedPtr<Scene> scene;
    std::uint32_t node = NODE_ID_NONE;
};

TEST_F(TransformPane, ShowsTheNodesMatrixTransposed)
{
    EXPECT_EQ(Cell(0, 3), "4");
    EXPECT_EQ(Cell(1, 3), "5");
    EXPECT_EQ(Cell(2, 3), "6");
    EXPECT_EQ(Cell(3, 3), "1");
    EXPECT_EQ(Cell(3, 0), "0");
    EXPECT_EQ(pane->GetPositionInput(1)->GetValue(), 5.0);
    // Clearing goes in two steps: first a scene without the node, then no scene at all. Both must
    // replace the old numbers in the grid.
    pane->SetNode(scene, 999);
    EXPECT_EQ(Cell(0, 3), "0") << "a node the scene does not know shows the identity";
    pane->SetNode(CountedPtr<Scene>(), NODE_ID_NONE);
    EXPECT_EQ(Cell(1, 3), "0");
    // The test still holds the scene, so Local() can show that the button did not reach the node
    // displayed before.
    Press(SceneGraphTransformBase::ID_IDENTITY);
    EXPECT_EQ(Local(), Translation(4, 5, 6)) << "without a scene nothing is applied";
}

// A cell takes a number and nothing else: any other text is refused and the cell shows what it held.
TEST_F(TransformPane, ACellTakesOnlyANumber)
{
    struct Case {
        const char* text;
        bool taken;
    };
    const Case cases[] = {{"7.5", true}, {" -2 ", true}, {"1e3", true}, {"abc", false}, {"", false},
                          {"3x", false}, {"1 2", false}, {"nan", false}, {"1e99", false}};
    // Carries the last accepted value from case to case, starting with the fixture's 5. After
    // "1e3" it stays 1000, so each refused text has to leave both the node and the cell at 1000.
    float expected = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Without this, the error of an earlier case could satisfy the check for a later one.
        log.Clear();
        EditCell(1, 3, c.text);
        if (c.taken) expected = std::stof(c.text);
        EXPECT_EQ(Local()[13], expected);
        // The cell shows the number in the pane's own format, not as typed: "1e3" has to read the
        // way FloatToString writes 1000.
        EXPECT_EQ(Cell(1, 3), FloatToString(expected));
        EXPECT_EQ(pane->GetPositionInput(1)->GetValue(), expected) << "the position field follows the cell";
        EXPECT_EQ(log.Has(wxString::Format("<SceneGraph>Transform: \"%s\" is not a number.", c.text).utf8_string(), LOG_ERROR),
                  !c.taken);
    }
    // A diagonal cell feeds the scale field of its axis. Unlike typing into a scale field, it
    // leaves the other axes alone, although they are still bound.
    EditCell(0, 0, "3");
    EXPECT_EQ(Local()[0], 3.0f);
    EXPECT_EQ(pane->GetScaleInput(0)->GetValue(), 3.0);
    EXPECT_EQ(pane->GetScaleInput(1)->GetValue(), 1.0);
}

TEST_F(TransformPane, ScaleAndPositionFieldsEditTheirElements)
{
    Type(*pane->GetPositionInput(0), "-8");
    EXPECT_EQ(Local()[12], -8.0f);
    EXPECT_EQ(Cell(0, 3), "-8");

    // Bound axes follow the one typed into: all three at first, then only those still checked.
    Type(*pane->GetScaleInput(1), "2");
    EXPECT_EQ(Local()[0], 2.0f);
    EXPECT_EQ(Local()[5], 2.0f);
    EXPECT_EQ(Local()[10], 2.0f);
    // Only axis 1 stays checked, so typing 3 there changes element 5 and leaves elements 0 and 10
    // at 2.
    Toggle(0, false);
    Toggle(2, false);
    Type(*pane->GetScaleInput(1), "3");
    EXPECT_EQ(Local()[0], 2.0f);
    EXPECT_EQ(Local()[5], 3.0f);
    EXPECT_EQ(Local()[10], 2.0f);
    // The reverse case: axis 2 is checked but the axis typed into is not. An unchecked axis pulls
    // no other along, so element 10 stays 2 while element 5 becomes 4.
    Toggle(1, false);
    Toggle(2, true);
    Type(*pane->GetScaleInput(1), "4");
    EXPECT_EQ(Local()[5], 4.0f);
    EXPECT_EQ(Local()[10], 2.0f);
    EXPECT_EQ(pane->GetScaleInput(2)->GetValue(), 2.0);
    // The scale edits must not have touched the position typed at the start.
    EXPECT_EQ(Local()[12], -8.0f);

    Press(SceneGraphTransformBase::ID_IDENTITY);
    EXPECT_EQ(Local(), Matrix4::Identity);
}

// Angles turn the rotation part only; Cancel, and closing from the title bar, bring back the whole
// matrix the dialog opened with.
TEST_F(TransformPane, TheEulerDialogTurnsTheNodeAndCancelRestoresIt)
{
    // Scale and translation are both away from the identity, so losing either one during a
    // rotation or a restore would show.
    Matrix4 opening = Scale(2, 2, 2);
    opening[12] = 4;
    opening[13] = 5;
    opening[14] = 6;
    scene->SetLocalMatrix(node, opening);
    pane->SetNode(scene, node);

    for (const char* ending : {"Cancel", "title bar"}) {
        SCOPED_TRACE(ending);
        Press(SceneGraphTransformBase::ID_EULER);
        EulerDialog* dialog = pane->GetEulerDialog();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->GetTitle(), "Transform node");
        // The angle acts on the node at once, while the dialog is still open; there is no need to
        // press OK first.
        Type(*dialog->GetAngleInput(0), "90");
        const Matrix4 turned = Local();
        // Yaw turns about X; the scale stays.
        EXPECT_NEAR(turned[0], 2.0f, 1e-5f);
        // A quarter turn about X takes element 5 to 2 * cos 90 = 0 and element 6 to 2 * sin 90 = 2
        // in size. The absolute value leaves the direction of the turn open.
        EXPECT_NEAR(turned[5], 0.0f, 1e-5f);
        EXPECT_NEAR(std::abs(turned[6]), 2.0f, 1e-5f);
        EXPECT_EQ(turned[12], 4.0f);
        EXPECT_EQ(turned[14], 6.0f);
        EXPECT_EQ(Cell(1, 3), "5") << "the translation column stays";
        // Edited in the pane meanwhile: Cancel brings back the matrix of the opening, all of it.
        EditCell(2, 3, "60");
        if (std::string(ending) == "Cancel") Click(dialog->GetCancelButton());
        else dialog->Close();
        EXPECT_EQ(Local(), opening);
        EXPECT_EQ(Cell(2, 3), "6");
        // Checked before Pump, so the pane has to forget the dialog as it closes, not when the
        // window is finally deleted.
        EXPECT_EQ(pane->GetEulerDialog(), nullptr);
        Pump();
    }

    // The loop left the node at the opening matrix, so this turn about another axis starts from
    // there.
    Press(SceneGraphTransformBase::ID_EULER);
    Type(*pane->GetEulerDialog()->GetAngleInput(1), "30");
    const Matrix4 turned = Local();
    Click(pane->GetEulerDialog()->GetOKButton());
    EXPECT_EQ(Local(), turned) << "OK keeps what was applied";
    Pump();

    Press(SceneGraphTransformBase::ID_IDENTITY);
    Press(SceneGraphTransformBase::ID_EULER);
    // The previous dialog ended with 30 in its second field; on an identity matrix the new one has
    // to show three zeros.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pane->GetEulerDialog()->GetAngleInput(i)->GetValue(), 0.0);
    Click(pane->GetEulerDialog()->GetCancelButton());
    EXPECT_EQ(Local(), Matrix4::Identity) << "Cancel without a change applies nothing";
}

TEST(EulerAngles, ComeBackFromTheirMatrix)
{
    // The second angle stays within 89 degrees of zero, while the others go as far as -170 and
    // 179. At exactly 90 the outer two turn about the same line, and different triples would give
    // the same matrix.
    const float cases[][3] = {{0, 0, 0}, {90, 0, 0}, {30, 45, -60}, {-170, 89, 10}, {12.5f, -80, 179}};
    for (const auto& angles : cases) {
        // Degrees to radians: EulerToMatrix takes radians, while MatrixToEuler answers in degrees,
        // so the result is compared with the unscaled angles.
        const float r = 0.017453292f;
        const std::array<float, 3> back =
            EulerDialog::MatrixToEuler(EulerDialog::EulerToMatrix(angles[0] * r, angles[1] * r, angles[2] * r));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], angles[i], 2e-3f) << angles[0] << " " << angles[1] << " " << angles[2];
    }
}

// The X clipboard is one per display: these take the clipboard lock (see tests/CMakeLists.txt).
class TransformPaneClipboard : public TransformPane {
protected:
    // Sends the key through the grid's event handler, so whatever handles the grid's keys sees it
    // as it would a real key press.
    void Key(int code, bool control, bool shift)
    {
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = code;
        key.SetControlDown(control);
        key.SetShiftDown(shift);
        key.SetEventObject(pane->GetGrid());
        pane->GetGrid()->GetEventHandler()->ProcessEvent(key);
    }
    static bool PutText(const wxString& text)
    {
        // The locker opens the clipboard and closes it when it goes out of scope, so it has to
        // outlive the SetData call. The clipboard takes ownership of the data object.
        wxClipboardLocker locker;
        return !!locker && wxTheClipboard->SetData(new wxTextDataObject(text));
    }
    static wxString GetText()
    {
        wxClipboardLocker locker;
        wxTextDataObject data;
        // A question mark stands for a failed read, so it cannot be mistaken for an empty text.
        if (!locker || !wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || !wxTheClipboard->GetData(data)) return "?";
        return data.GetText();
    }
};

TEST_F(TransformPaneClipboard, CopyAndPasteTheMatrixAsText)
{
    Matrix4 m = Translation(4, 5, 6);
    // An element off the diagonal shows the order of the text: 0.1 comes second, as element 1, so
    // the elements are written as stored and not in the transposed order of the grid.
    m[1] = 0.1f;
    m[10] = -3;
    scene->SetLocalMatrix(node, m);
    pane->SetNode(scene, node);
    Key('C', true, true);
    EXPECT_EQ(GetText(), "1,0.1,0,0,0,1,0,0,0,0,-3,0,4,5,6,1");
    Press(SceneGraphTransformBase::ID_IDENTITY);
    Key('V', true, true);
    // The comparison is exact, so the text must carry enough digits to bring 0.1f back unchanged.
    EXPECT_EQ(Local(), m) << "a copy pasted back is the matrix";

    struct Case {
        const char* text;
        bool taken;
        std::vector<std::pair<int, float>> elements;   // checked when taken
    };
    // Commas, blanks, tabs and line ends all separate numbers. A short list fills the front of the
    // matrix, a 17th number is ignored, and a closing bracket ends the list, so the 10 behind it
    // does not reach element 3. A word, an opening bracket in front or a nan refuses the whole
    // text, even after good numbers.
    const Case cases[] = {
        {"1,2,3", true, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {5, 1}}},
        {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17", true, {{0, 1}, {15, 16}}},
        {"7, 8, 9) 10", true, {{0, 7}, {2, 9}, {3, 0}, {5, 1}}},
        {"\t2\n3\r\n", true, {{0, 2}, {1, 3}}},
        {"1 2 3 4 5 six", false, {}},
        {"(1, 2, 3)", false, {}},
        {"matrix", false, {}},
        {"", false, {}},
        {"1,nan,3", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Every case starts from the same matrix, since an accepted one changes the node.
        scene->SetLocalMatrix(node, m);
        pane->SetNode(scene, node);
        log.Clear();
        ASSERT_TRUE(PutText(c.text));
        Key('V', true, true);
        EXPECT_EQ(log.Has("<SceneGraph>Clipboard data are not transformation matrix", LOG_WARNING), !c.taken);
        if (!c.taken) {
            EXPECT_EQ(Local(), m) << "nothing of a refused text is applied";
            // Cell (2, 2) shows element 10, the -3 set above, so the grid must not show a
            // half-read matrix either.
            EXPECT_EQ(Cell(2, 2), "-3");
            continue;
        }
        for (const auto& [element, value] : c.elements) EXPECT_EQ(Local()[element], value) << element;
        // Row 1, column 0 is element 1, so the grid has to follow the paste in its transposed
        // layout.
        EXPECT_EQ(Cell(1, 0), FloatToString(Local()[1]));
    }

    // Without Shift the keys do nothing here.
    scene->SetLocalMatrix(node, m);
    pane->SetNode(scene, node);
    // One text serves both checks: a paste would put the nines into the node, and a copy would
    // replace them on the clipboard.
    ASSERT_TRUE(PutText("9,9,9"));
    Key('V', true, false);
    Key('C', true, false);
    EXPECT_EQ(Local(), m);
    EXPECT_EQ(GetText(), "9,9,9");
}

}  // namespace
}  // namespace KELO

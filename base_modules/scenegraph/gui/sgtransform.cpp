/*
 * Keeps one 4 x 4 matrix in step with a grid, scale fields and position fields, and passes each
 * edit on through the virtual ApplyMatrix. Handlers first bring the stored matrix and the controls
 * up to date, then apply, because ApplyMatrix reads the stored matrix. The node pane writes it to
 * a scene node. The Euler dialog drives its panel through the same two steps, and panel and dialog
 * point at each other, so closing either one has to undo the link before the other can use it
 * again.
 */
#include "scenegraph/gui/sgtransform.h"

#include "base/loghelper.h"
#include "base/math/vector4.h"
#include "base/text/floattostring.h"
#include "gui/controls/numberinput.h"
#include "gui/services/windowgeometry.h"
#include "scene/scene.h"
#include "scenegraph/sgmatrixtext.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/config.h>
#include <wx/dataobj.h>
#include <wx/grid.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <cfloat>
#include <cmath>

namespace KELO {
namespace {

// Shared by restoring and saving; both must use the same prefix for the dialog to find its place
// again.
constexpr const char* EULER_SETTINGS_PREFIX = "/SceneGraph/EulerDialog/";
constexpr float DEGREES_PER_RADIAN = 57.29578f;
constexpr float RADIANS_PER_DEGREE = 0.017453292f;

}  // namespace

// ---- SceneGraphTransformBase

SceneGraphTransformBase::SceneGraphTransformBase(wxWindow* parent, const wxString& name, const wxString& title,
                                                 const Matrix4& initial)
    : wxScrolled<wxPanel>(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL | wxTAB_TRAVERSAL, name),
      title(title)
{
    grid = new wxGrid(this, wxID_ANY, wxDefaultPosition, wxSize(200, 76), wxWANTS_CHARS, "matrix");
    grid->CreateGrid(4, 4);
    grid->HideRowLabels();
    grid->HideColLabels();
    for (int column = 0; column < 4; ++column) grid->SetColSize(column, 50);

    auto* identity = new wxButton(this, ID_IDENTITY, "Identity");
    auto* euler = new wxButton(this, ID_EULER, "Euler");
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(0, 0, 1, wxEXPAND | wxALL, 5);
    buttons->Add(identity, 0, wxALL, 5);
    buttons->Add(euler, 0, wxALL, 5);

    const char* axes[3] = {"X", "Y", "Z"};
    auto* scaleBox = new wxStaticBoxSizer(wxVERTICAL, this, "Scale");
    auto* scaleGrid = new wxFlexGridSizer(2);
    scaleGrid->Add(new wxStaticText(scaleBox->GetStaticBox(), wxID_ANY, "Bound"));
    scaleGrid->Add(new wxStaticText(scaleBox->GetStaticBox(), wxID_ANY, "Values"));
    for (int axis = 0; axis < 3; ++axis) {
        boundBoxes[axis] = new wxCheckBox(scaleBox->GetStaticBox(), wxID_ANY, "");
        // Must agree with the initial values of bound: SetValue sends no event, so OnBoundChanged
        // does not run here.
        boundBoxes[axis]->SetValue(true);
        scaleInputs[axis] = new NumberInput(scaleBox->GetStaticBox(), wxID_ANY, axes[axis], -FLT_MAX, FLT_MAX, 1, 0.001, 0);
        scaleGrid->Add(boundBoxes[axis], 0, wxALIGN_CENTER);
        scaleGrid->Add(scaleInputs[axis], 0, wxALIGN_CENTER_VERTICAL);
    }
    scaleBox->Add(scaleGrid, 1, wxEXPAND);

    auto* positionBox = new wxStaticBoxSizer(wxVERTICAL, this, "Position");
    positionBox->Add(new wxStaticText(positionBox->GetStaticBox(), wxID_ANY, ""));
    for (int axis = 0; axis < 3; ++axis) {
        positionInputs[axis] = new NumberInput(positionBox->GetStaticBox(), wxID_ANY, axes[axis], -FLT_MAX, FLT_MAX, 0, 0.1, 0);
        positionBox->Add(positionInputs[axis], 0, wxEXPAND);
    }
    auto* groups = new wxBoxSizer(wxHORIZONTAL);
    groups->Add(scaleBox, 1, wxEXPAND);
    groups->Add(positionBox, 1, wxEXPAND);

    auto* layout = new wxFlexGridSizer(1);
    layout->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    layout->Add(buttons, 0, wxEXPAND);
    layout->Add(groups, 0, wxEXPAND);
    SetSizer(layout);
    SetScrollRate(5, 5);
    FitInside();

    // Button events climb to the parent window, so the pane can catch this one by its id.
    Bind(wxEVT_BUTTON, &SceneGraphTransformBase::OnIdentity, this, ID_IDENTITY);
    euler->Bind(wxEVT_BUTTON, &SceneGraphTransformBase::OnEuler, this);
    grid->Bind(wxEVT_GRID_CELL_CHANGING, &SceneGraphTransformBase::OnCellChanging, this);
    grid->Bind(wxEVT_GRID_CELL_CHANGED, &SceneGraphTransformBase::OnCellChanged, this);
    for (int axis = 0; axis < 3; ++axis) {
        positionInputs[axis]->Bind(EVT_NUMBER_INPUT_CHANGED, &SceneGraphTransformBase::OnPositionChanged, this);
        scaleInputs[axis]->Bind(EVT_NUMBER_INPUT_CHANGED, &SceneGraphTransformBase::OnScaleChanged, this);
        boundBoxes[axis]->Bind(wxEVT_CHECKBOX, &SceneGraphTransformBase::OnBoundChanged, this);
    }
    // Key events do not travel to the parent: the grid, which mostly has the focus, reports its own.
    Bind(wxEVT_KEY_DOWN, &SceneGraphTransformBase::OnKeyDown, this);
    grid->Bind(wxEVT_KEY_DOWN, &SceneGraphTransformBase::OnKeyDown, this);

    // Comes after the grid and the fields exist, since it writes to all of them. ApplyMatrix
    // cannot be called from here: it is pure virtual and the derived part is not built yet.
    SetMatrix(initial, 4, 4);
}

SceneGraphTransformBase::~SceneGraphTransformBase()
{
    // Destroy deletes a top-level window later, not at once, so the dialog can outlive this panel.
    // Detaching first makes its handlers see a null panel instead of a dangling one.
    if (eulerDialog) eulerDialog->DetachPanel();
    CloseEulerDialog();
}

void SceneGraphTransformBase::SetMatrix(const Matrix4& shown, int columns, int rows)
{
    // Elements outside the block keep their values. With 3, 3 the elements 0-2, 4-6 and 8-10 are
    // replaced, while the translation in 12-14 and the elements 3, 7, 11 and 15 stay. Counts above
    // 4 are cut to 4.
    for (int column = 0; column < std::min(columns, 4); ++column) {
        for (int row = 0; row < std::min(rows, 4); ++row) {
            const int element = 4 * column + row;
            matrix[element] = shown[element];
            grid->SetCellValue(row, column, FloatToString(matrix[element]));
        }
    }
    // The fields are filled from the stored matrix and not from the argument, so after a 3 x 3
    // update the position fields still show the translation that was kept.
    for (int axis = 0; axis < 3; ++axis) {
        positionInputs[axis]->SetValue(matrix[12 + axis]);
        scaleInputs[axis]->SetValue(matrix[5 * axis]);
    }
}

void SceneGraphTransformBase::CloseEulerDialog()
{
    if (!eulerDialog) return;
    EulerDialog* dialog = eulerDialog;
    // Cleared before Destroy, so that GetEulerDialog no longer hands out a dialog waiting for
    // deletion.
    eulerDialog = nullptr;
    dialog->Destroy();
}

void SceneGraphTransformBase::OnIdentity(wxCommandEvent& event)
{
    SetMatrix(Matrix4::Identity, 4, 4);
    ApplyMatrix();
    event.Skip();
}

void SceneGraphTransformBase::OnEuler(wxCommandEvent&)
{
    // Keeps the panel at one Euler dialog. Closing the old one this way does not restore its
    // opening matrix: what it applied stays and becomes the matrix that Cancel in the new dialog
    // returns to.
    CloseEulerDialog();
    eulerDialog = new EulerDialog(this, ID_EULER_DIALOG, title, matrix);
    eulerDialog->Show();
}

void SceneGraphTransformBase::OnCellChanging(wxGridEvent& event)
{
    // At this point the event carries the proposed text and the grid still holds the old one, so a
    // veto is enough to keep the cell unchanged.
    if (!SceneGraphEditing::ParseCellNumber(event.GetString())) {
        LogHelper(wxString::Format("<SceneGraph>Transform: \"%s\" is not a number.", event.GetString()), LOG_ERROR);
        event.Veto();
        return;
    }
    event.Skip();
}

void SceneGraphTransformBase::OnCellChanged(wxGridEvent& event)
{
    const int row = event.GetRow();
    const int column = event.GetCol();
    const int element = 4 * column + row;
    // The new text is read from the grid, as this event's string is the old value. If it does not
    // parse, the element stays and the next step writes its number back into the cell.
    if (const std::optional<float> value = SceneGraphEditing::ParseCellNumber(grid->GetCellValue(row, column)))
        matrix[element] = *value;
    grid->SetCellValue(row, column, FloatToString(matrix[element]));
    // Only the matching field follows a cell edit. Cell (1, 1) is element 5 and updates the Y
    // scale; the other scales stay even when their axes are bound.
    if (row == column && row < 3) scaleInputs[row]->SetValue(matrix[element]);
    if (column == 3 && row < 3) positionInputs[row]->SetValue(matrix[element]);
    ApplyMatrix();
    event.Skip();
}

void SceneGraphTransformBase::OnPositionChanged(wxCommandEvent&)
{
    // Starting from the stored matrix leaves everything but elements 12-14 as it was.
    Matrix4 changed = matrix;
    for (int axis = 0; axis < 3; ++axis) changed[12 + axis] = static_cast<float>(positionInputs[axis]->GetValue());
    SetMatrix(changed, 4, 4);
    ApplyMatrix();
}

void SceneGraphTransformBase::OnScaleChanged(wxCommandEvent& event)
{
    float scale[3];
    int sender = -1;
    for (int axis = 0; axis < 3; ++axis) {
        scale[axis] = static_cast<float>(scaleInputs[axis]->GetValue());
        if (event.GetEventObject() == scaleInputs[axis]) sender = axis;
    }
    // A bound axis hands its new value to the other bound axes; an unbound one changes alone. With
    // X and Y bound and scales 1, 1, 3, typing 2 for X gives 2, 2, 3, while typing 5 for Z gives
    // 1, 1, 5. The value is copied, so bound axes become equal and do not keep their ratio.
    if (sender >= 0 && bound[sender])
        for (int axis = 0; axis < 3; ++axis)
            if (bound[axis]) scale[axis] = scale[sender];
    Matrix4 changed = matrix;
    // Writes the diagonal elements 0, 5 and 10 directly; the off-diagonal ones keep their values
    // even if the matrix holds a rotation.
    for (int axis = 0; axis < 3; ++axis) changed[5 * axis] = scale[axis];
    SetMatrix(changed, 4, 4);
    ApplyMatrix();
}

void SceneGraphTransformBase::OnBoundChanged(wxCommandEvent&)
{
    // Only records the ticks. The scales change with the next scale edit, not here.
    for (int axis = 0; axis < 3; ++axis) bound[axis] = boundBoxes[axis]->GetValue();
}

void SceneGraphTransformBase::OnKeyDown(wxKeyEvent& event)
{
    if (event.ControlDown() && event.ShiftDown()) {
        if (event.GetKeyCode() == 'C') CopyToClipboard();
        else if (event.GetKeyCode() == 'V') PasteFromClipboard();
    }
    // Skipped for every key, so that the grid still handles navigation and typing.
    event.Skip();
}

void SceneGraphTransformBase::CopyToClipboard()
{
    wxString text;
    for (int element = 0; element < 16; ++element) {
        if (element) text += ",";
        // Reads the cells column by column, which gives the matrix in element order: element 13
        // comes from row 1, column 3. The copied numbers have the precision of the displayed text.
        text += grid->GetCellValue(element % 4, element / 4);
    }
    wxClipboardLocker locker;
    if (!locker) return;
    // The clipboard takes ownership of the data object, so it is not deleted here.
    wxTheClipboard->SetData(new wxTextDataObject(text));
}

void SceneGraphTransformBase::PasteFromClipboard()
{
    wxClipboardLocker locker;
    if (!locker) return;
    if (!wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && !wxTheClipboard->IsSupported(wxDF_TEXT)) return;
    wxTextDataObject data;
    if (!wxTheClipboard->GetData(data)) return;
    // The text is parsed as a whole before anything is touched, so a failed paste leaves matrix
    // and controls alone.
    const std::optional<Matrix4> pasted = SceneGraphEditing::ParseMatrixText(data.GetText());
    if (!pasted) {
        LogHelper("<SceneGraph>Clipboard data are not transformation matrix", LOG_WARNING);
        return;
    }
    SetMatrix(*pasted, 4, 4);
    ApplyMatrix();
}

// ---- SceneGraphTransformNode

SceneGraphTransformNode::SceneGraphTransformNode(wxWindow* parent, const wxString& name)
    : SceneGraphTransformBase(parent, name, "Transform node", Matrix4::Identity)
{}

SceneGraphTransformNode::~SceneGraphTransformNode() = default;

void SceneGraphTransformNode::SetNode(CountedPtr<Scene> newScene, std::uint32_t newNodeID)
{
    // The dialog holds the old node's opening matrix and scale. Left open, its next change or its
    // Cancel would apply them to the new node.
    CloseEulerDialog();
    scene = std::move(newScene);
    nodeID = newNodeID;
    Matrix4 local;
    if (scene) {
        if (CountedPtr<SceneNode> node = scene->GetNode(nodeID)) {
            // The read lock covers just the copy and is released before the controls are updated.
            ReadLockGuard guard(*node);
            local = node->localMatrix;
        }
    }
    // Shows the matrix without applying it, so selecting a node does not write to the scene.
    SetMatrix(local, 4, 4);
}

void SceneGraphTransformNode::ApplyMatrix()
{
    if (scene) scene->SetLocalMatrix(nodeID, GetMatrix());
}

// ---- EulerDialog

EulerDialog::EulerDialog(SceneGraphTransformBase* panel, wxWindowID id, const wxString& title, const Matrix4& opening)
    : wxDialog(nullptr, id, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog"),
      panel(panel),
      current(opening),
      opening(opening)
{
    const std::array<float, 3> angles = MatrixToEuler(opening);
    Vector3 decomposedTranslation;
    Vector4 rotation;
    Vector4 scaleOrientation;
    // Only the scale and its orientation are used from the decomposition. The angles come from
    // MatrixToEuler and the translation straight from elements 12-14.
    opening.Decompose(decomposedTranslation, rotation, scale, scaleOrientation);
    scaleAxis = {scaleOrientation.x, scaleOrientation.y, scaleOrientation.z};
    scaleAngle = scaleOrientation.w;
    translation = {opening[12], opening[13], opening[14]};

    auto* layout = new wxGridSizer(2, 3, 25, 4);
    const char* labels[3] = {"yaw", "pitch", "roll"};
    for (int i = 0; i < 3; ++i) {
        angleInputs[i] = new NumberInput(this, wxID_ANY, labels[i], -180, 180, angles[i], 0.1, NumberInput::NUMBER_INPUT_SHOW_SLIDER);
        angleInputs[i]->Bind(EVT_NUMBER_INPUT_CHANGED, &EulerDialog::OnAngleChanged, this);
        layout->Add(angleInputs[i]);
    }
    okButton = new wxButton(this, wxID_ANY, "OK");
    cancelButton = new wxButton(this, wxID_ANY, "Cancel");
    // Fills the first cell of the second row, which puts OK and Cancel under pitch and roll.
    layout->Add(new wxStaticText(this, wxID_ANY, "", wxPoint(1, 1), wxSize(1, 1)));
    layout->Add(okButton);
    layout->Add(cancelButton);
    SetSizerAndFit(layout);
    okButton->Bind(wxEVT_BUTTON, &EulerDialog::OnButton, this);
    cancelButton->Bind(wxEVT_BUTTON, &EulerDialog::OnButton, this);
    Bind(wxEVT_CLOSE_WINDOW, &EulerDialog::OnClose, this);

    // Get(false) does not create a configuration; without one the dialog keeps its default place.
    if (const wxConfigBase* settings = wxConfigBase::Get(false))
        RestoreWindowGeometry(*settings, *this, EULER_SETTINGS_PREFIX, wxPoint(100, 100), wxDefaultSize, false);
}

EulerDialog::~EulerDialog()
{
    SavePosition();
}

Matrix4 EulerDialog::EulerToMatrix(float yaw, float pitch, float roll)
{
    // Yaw turns about X, pitch about Y and roll about Z, each with its sign reversed for the
    // formulas below. For yaw 90 degrees alone, sa is -1 and ca is 0, which gives m[6] = 1 and
    // m[9] = -1. Elements not assigned here keep what a new Matrix4 holds.
    const float a = -yaw;
    const float b = -pitch;
    const float g = -roll;
    const float sa = std::sin(a), ca = std::cos(a);
    const float sb = std::sin(b), cb = std::cos(b);
    const float sg = std::sin(g), cg = std::cos(g);
    Matrix4 m;
    m[0] = cg * cb;
    m[1] = sb * sa * cg - sg * ca;
    m[2] = sb * ca * cg + sg * sa;
    m[4] = sg * cb;
    m[5] = sb * sa * sg + cg * ca;
    m[6] = sb * ca * sg - sa * cg;
    m[8] = -sb;
    m[9] = sa * cb;
    m[10] = cb * ca;
    return m;
}

std::array<float, 3> EulerDialog::MatrixToEuler(const Matrix4& m)
{
    // Undoes EulerToMatrix: m[9] and m[10] are the sine and cosine of a, both times cb, so their
    // ratio yields a while cb is positive. At a pitch of 90 degrees both vanish, and yaw and roll
    // can no longer be told apart. A uniform positive scale cancels out in each of the three atan2
    // calls.
    const float a = std::atan2(m[9], m[10]);
    const float b = std::atan2(-m[8], std::sqrt(m[0] * m[0] + m[4] * m[4]));
    // Turning back by a removes it from the elements used: the two arguments reduce to the sine
    // and cosine of g, with no division by cb.
    const float c = std::atan2(std::sin(a) * m[2] - std::cos(a) * m[1], std::cos(a) * m[5] - std::sin(a) * m[6]);
    return {-a * DEGREES_PER_RADIAN, -b * DEGREES_PER_RADIAN, -c * DEGREES_PER_RADIAN};
}

void EulerDialog::OnAngleChanged(wxCommandEvent&)
{
    if (!panel) return;
    // The fields hold degrees and EulerToMatrix takes radians. The matrix is rebuilt from the
    // angles and the scale stored at opening, so rounding errors do not add up over many slider
    // steps.
    const Matrix4 rotation = EulerToMatrix(static_cast<float>(angleInputs[0]->GetValue()) * RADIANS_PER_DEGREE,
                                           static_cast<float>(angleInputs[1]->GetValue()) * RADIANS_PER_DEGREE,
                                           static_cast<float>(angleInputs[2]->GetValue()) * RADIANS_PER_DEGREE);
    Matrix4 stretch;
    stretch[0] = scale.x;
    stretch[5] = scale.y;
    stretch[10] = scale.z;
    // The scale acts along its own axes; without an axis there is no orientation to undo.
    const bool oriented = scaleAxis.x != 0 || scaleAxis.y != 0 || scaleAxis.z != 0;
    Matrix4 m = oriented ? Matrix4::Rotation(scaleAxis, scaleAngle) * stretch * Matrix4::Rotation(scaleAxis, -scaleAngle) * rotation
                         : stretch * rotation;
    m.Translate(translation);
    current = m;
    // Passes on just the 3 x 3 part, so a position typed into the pane while this dialog is open
    // survives an angle change.
    panel->SetMatrix(m, 3, 3);
    panel->ApplyMatrix();
    changed = true;
}

void EulerDialog::RestoreOpening()
{
    // Without an angle change there is nothing to take back, and the target is not written again.
    // Otherwise all 16 elements return, including ones edited in the pane since the dialog opened.
    if (!changed || !panel) return;
    panel->SetMatrix(opening, 4, 4);
    panel->ApplyMatrix();
    changed = false;
}

void EulerDialog::OnButton(wxCommandEvent& event)
{
    // Restoring has to come before closing, which ends the link from the panel to this dialog.
    if (event.GetEventObject() == cancelButton) RestoreOpening();
    // Destroying waits until this handler has returned.
    if (panel && panel->GetEulerDialog() == this) panel->CloseEulerDialog();
    else Destroy();
}

void EulerDialog::OnClose(wxCloseEvent&)
{
    // This handler does not skip the event, so it has to do the whole closing itself, including
    // the destruction.
    SavePosition();
    RestoreOpening();
    // Closing through the panel also clears its pointer to this dialog. If the panel is gone or
    // already has a newer dialog, this one destroys only itself.
    if (panel && panel->GetEulerDialog() == this) panel->CloseEulerDialog();
    else Destroy();
}

void EulerDialog::SavePosition()
{
    if (wxConfigBase* settings = wxConfigBase::Get(false)) SaveWindowGeometry(*settings, *this, EULER_SETTINGS_PREFIX, false);
}

}  // namespace KELO

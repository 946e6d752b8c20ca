#pragma once
// The scene graph window's "Transform" pane: the local matrix of a node as an editable 4 x 4 grid, with
// scale and position fields, "Identity", an "Euler" button that opens a yaw/pitch/roll dialog, and copy
// (Ctrl+Shift+C) and paste (Ctrl+Shift+V) of the whole matrix as text. Every edit is applied at once.
//
// The grid shows the transposed matrix: cell (row r, column c) is element 4c + r, so the translation
// (elements 12-14) sits in column 3. The scale fields are elements 0, 5 and 10, the position fields 12,
// 13 and 14. A cell or a pasted text that is no number is refused with a message; the cell keeps its
// value.

#include "base/countedptr.h"
#include "base/math/matrix4.h"
#include "scene/nodeid.h"

#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>

#include <array>
#include <cstdint>

class wxCheckBox;
class wxGrid;
class wxGridEvent;

namespace KELO {

class EulerDialog;
class NumberInput;
class Scene;

class SceneGraphTransformBase : public wxScrolled<wxPanel> {
public:
    static constexpr wxWindowID ID_IDENTITY = 5030;
    static constexpr wxWindowID ID_EULER = 6038;
    static constexpr wxWindowID ID_EULER_DIALOG = 32000;

    // title names the Euler dialog.
    SceneGraphTransformBase(wxWindow* parent, const wxString& name, const wxString& title, const Matrix4& initial);
    ~SceneGraphTransformBase() override;

    // The matrix the pane shows.
    Matrix4 GetMatrix() const { return matrix; }
    // Shows the upper-left columns x rows block of the matrix in the grid (4, 4: all of it; 3, 3: the
    // rotation and scale part), and its elements 0, 5, 10 and 12-14 in the scale and position fields.
    // Sends nothing.
    void SetMatrix(const Matrix4& shown, int columns, int rows);
    // Applies the matrix the pane shows to what it edits.
    virtual void ApplyMatrix() = 0;
    // Destroys the open Euler dialog, if any.
    void CloseEulerDialog();

    wxGrid* GetGrid() const { return grid; }
    NumberInput* GetScaleInput(int axis) const { return scaleInputs[axis]; }
    NumberInput* GetPositionInput(int axis) const { return positionInputs[axis]; }
    wxCheckBox* GetBoundBox(int axis) const { return boundBoxes[axis]; }
    EulerDialog* GetEulerDialog() const { return eulerDialog; }
    const wxString& GetTitle() const { return title; }

private:
    void OnIdentity(wxCommandEvent& event);
    void OnEuler(wxCommandEvent& event);
    void OnCellChanging(wxGridEvent& event);
    void OnCellChanged(wxGridEvent& event);
    void OnPositionChanged(wxCommandEvent& event);
    void OnScaleChanged(wxCommandEvent& event);
    void OnBoundChanged(wxCommandEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void CopyToClipboard();
    void PasteFromClipboard();

    wxGrid* grid = nullptr;
    wxString title;
    std::array<NumberInput*, 3> scaleInputs{};
    std::array<wxCheckBox*, 3> boundBoxes{};
    std::array<NumberInput*, 3> positionInputs{};
    std::array<bool, 3> bound{true, true, true};
    EulerDialog* eulerDialog = nullptr;
    Matrix4 matrix;
};

// The pane of the scene graph window: edits a node's local matrix in its scene.
class SceneGraphTransformNode : public SceneGraphTransformBase {
public:
    SceneGraphTransformNode(wxWindow* parent, const wxString& name);
    ~SceneGraphTransformNode() override;

    // Shows the node's local matrix (the identity without a scene or for a node the scene does not
    // know) and edits that node from now on; closes the Euler dialog. A null scene clears the pane.
    void SetNode(CountedPtr<Scene> newScene, std::uint32_t newNodeID);
    // Sets the shown matrix as the node's local matrix; nothing without a scene.
    void ApplyMatrix() override;

    std::uint32_t GetNodeID() const { return nodeID; }

private:
    CountedPtr<Scene> scene;
    std::uint32_t nodeID = NODE_ID_NONE;
};

// The rotation of a matrix as yaw, pitch and roll (degrees), from the pane's matrix at opening, keeping
// its scale and translation. Every angle change is applied at once; Cancel, and closing the dialog from
// its title bar, bring back the matrix the dialog opened with. OK keeps what was applied.
class EulerDialog : public wxDialog {
public:
    EulerDialog(SceneGraphTransformBase* panel, wxWindowID id, const wxString& title, const Matrix4& opening);
    ~EulerDialog() override;

    NumberInput* GetAngleInput(int index) const { return angleInputs[index]; }
    wxButton* GetOKButton() const { return okButton; }
    wxButton* GetCancelButton() const { return cancelButton; }

    // The rotation of yaw, pitch and roll (radians) as a matrix; the extraction at construction is its
    // inverse for pitch strictly between -90 and 90 degrees.
    static Matrix4 EulerToMatrix(float yaw, float pitch, float roll);
    // yaw, pitch, roll in degrees of the matrix's rotation part.
    static std::array<float, 3> MatrixToEuler(const Matrix4& m);

    // The panel is going: the dialog no longer reaches it.
    void DetachPanel() { panel = nullptr; }

private:
    void OnAngleChanged(wxCommandEvent& event);
    void OnButton(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    // Puts the opening matrix back when an angle was changed.
    void RestoreOpening();
    void SavePosition();

    SceneGraphTransformBase* panel;   // not owned; null once the panel is gone
    std::array<NumberInput*, 3> angleInputs{};
    wxButton* okButton = nullptr;
    wxButton* cancelButton = nullptr;
    Matrix4 current;
    Matrix4 opening;
    Vector3 translation;
    Vector3 scale;
    Vector3 scaleAxis;
    float scaleAngle = 1.0f;
    bool changed = false;
};

}  // namespace KELO

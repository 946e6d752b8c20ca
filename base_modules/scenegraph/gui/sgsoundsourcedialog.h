#pragma once
// "Edit SoudSource": the scene graph window's modeless dialog of one sound source node. Each control
// applies its value to the node at once; a node that is gone or is no sound source is left alone. The
// state box lists the six states and "Unknown", which stands for a state outside them (a node read from
// a file may hold one): choosing "Unknown" changes nothing. The dialog opens where it was last closed
// ("/SceneGraph/EditSoundSource/").

#include "base/countedptr.h"
#include "scenegraph/gui/sgdialogplace.h"

#include <wx/dialog.h>

#include <array>
#include <cstdint>

class wxCheckBox;
class wxComboBox;

namespace KELO {

class FileControl;
class Kernel;
class NumberInput;
class Scene;
class SceneGraphWindow;

class EditSoundSource : public wxDialog {
public:
    // The number fields, top to bottom.
    enum Field : int {
        GAIN,
        MIN_GAIN,
        MAX_GAIN,
        REFERENCE_DISTANCE,
        ROLL_OFF_FACTOR,
        MAX_DISTANCE,
        PITCH,
        CONE_INNER_ANGLE,
        CONE_OUTER_ANGLE,
        CONE_OUTER_GAIN,
        SEC_OFFSET,
        FIELD_COUNT
    };

    EditSoundSource(wxWindow* parent, wxWindowID id, CountedPtr<Scene> scene, std::uint32_t nodeID, Kernel* kernel);
    ~EditSoundSource() override;
    bool Destroy() override;

    std::uint32_t GetNodeID() const { return nodeID; }
    NumberInput* GetNumberInput(Field field) const { return numbers[field]; }
    wxCheckBox* GetLooping() const { return looping; }
    wxComboBox* GetState() const { return state; }
    FileControl* GetDataSource() const { return dataSource; }

private:
    void OnNumber(wxCommandEvent& event);
    void OnLooping(wxCommandEvent& event);
    void OnState(wxCommandEvent& event);
    void OnDataSource(wxCommandEvent& event);

    CountedPtr<Scene> scene;
    std::uint32_t nodeID;
    DialogPlace place;
    std::array<NumberInput*, FIELD_COUNT> numbers{};
    wxCheckBox* looping = nullptr;
    wxComboBox* state = nullptr;
    FileControl* dataSource = nullptr;
};

// "Edit SoundSource": the dialog of the first selected node when it is a sound source, in place of the
// window's open one. Null, opening nothing, otherwise.
EditSoundSource* OpenSoundSourceDialog(SceneGraphWindow& window);

}  // namespace KELO

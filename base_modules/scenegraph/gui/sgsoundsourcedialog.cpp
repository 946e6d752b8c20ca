#include "scenegraph/gui/sgsoundsourcedialog.h"

#include "gui/controls/filecontrol.h"
#include "gui/controls/numberinput.h"
#include "scene/nodes/soundsourcenode.h"
#include "scene/scene.h"
#include "scenegraph/gui/scenegraphwindow.h"
#include "scenegraph/sgtextedit.h"

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>

#include <cfloat>
#include <functional>

namespace KELO {

namespace {

// One row ties a field's label, range and step to the node member it edits, so one index serves
// both the constructor and OnNumber.
struct NumberField {
    const char* label;
    double minimum;
    double maximum;
    double step;
    // A pointer to member names a float inside whichever node it is applied to, so the same row
    // can read from one node and write to another.
    float SoundSourceNode::*value;
};

// In the order of EditSoundSource::Field.
const NumberField NUMBER_FIELDS[EditSoundSource::FIELD_COUNT] = {
    {"Gain", 0, FLT_MAX, 0.01, &SoundSourceNode::gain},
    {"Min gain", 0, 1, 0.01, &SoundSourceNode::minGain},
    {"Max gain", 0, 1, 0.01, &SoundSourceNode::maxGain},
    {"Reference distance", 0, FLT_MAX, 0.1, &SoundSourceNode::referenceDistance},
    {"Roll off factor", 0, FLT_MAX, 0.1, &SoundSourceNode::rollOffFactor},
    {"Max distance", 0, FLT_MAX, 0.1, &SoundSourceNode::maxDistance},
    {"Pitch", 0, FLT_MAX, 0.1, &SoundSourceNode::pitch},
    {"Cone inner angle", -FLT_MAX, FLT_MAX, 0.1, &SoundSourceNode::coneInnerAngle},
    {"Cone outer angle", -FLT_MAX, FLT_MAX, 0.1, &SoundSourceNode::coneOuterAngle},
    {"Cone outer gain", 0, 1, 0.1, &SoundSourceNode::coneOuterGain},
    {"Sec offset", 0, FLT_MAX, 0.1, &SoundSourceNode::offsetSeconds},
};

// The number of real states; the entry after them is "Unknown".
constexpr int STATE_COUNT = 6;

// Changes the sound source node in place, in one step under its lock: a copy inserted under the same
// ID would replace the node's whole subtree.
void EditNode(Scene& scene, std::uint32_t nodeID, const std::function<void(SoundSourceNode&)>& change)
{
    // The counted pointer holds the node for the length of the edit. The type test must come
    // before the static_cast below, which checks nothing itself.
    const CountedPtr<SceneNode> node = scene.GetNode(nodeID);
    if (!node || node->type != SceneNode::SOUND_SOURCE) return;
    WriteLockGuard guard(*node);
    change(static_cast<SoundSourceNode&>(*node));
}

}  // namespace

EditSoundSource::EditSoundSource(wxWindow* parent, wxWindowID id, CountedPtr<Scene> editedScene, std::uint32_t editedNodeID,
                                 Kernel* kernel)
    : wxDialog(parent, id, "Edit SoudSource", wxDefaultPosition, wxSize(400, 200), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      scene(std::move(editedScene)), nodeID(editedNodeID), place(kernel, "/SceneGraph/EditSoundSource/")
{
    // What a new sound source shows stands in for a node that is missing or of another kind.
    SoundSourceNode shown("");
    // Kept apart as a plain integer because the node may hold a state outside the six;
    // SoundStateEntry later turns it into a list entry.
    std::int32_t shownState = shown.state.load();
    if (const CountedPtr<SceneNode> node = scene ? scene->GetNode(nodeID) : CountedPtr<SceneNode>();
        node && node->type == SceneNode::SOUND_SOURCE) {
        const auto& source = static_cast<const SoundSourceNode&>(*node);
        // Held while the fields are copied, so an edit through EditNode cannot land halfway. It is
        // released at the end of this block, before any control is created.
        ReadLockGuard guard(*node);
        for (const NumberField& field : NUMBER_FIELDS) shown.*field.value = source.*field.value;
        shown.looping = source.looping;
        shownState = source.state.load();
        shown.dataSource = source.dataSource;
    }

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Adds one row's control to the end of the sizer, so the order of the calls below is the order
    // on screen.
    auto addNumber = [&](Field field) {
        const NumberField& f = NUMBER_FIELDS[field];
        numbers[field] = new NumberInput(this, wxID_ANY, f.label, f.minimum, f.maximum, shown.*f.value, f.step, 0);
        numbers[field]->Bind(EVT_NUMBER_INPUT_CHANGED, &EditSoundSource::OnNumber, this);
        sizer->Add(numbers[field], 0, 0, 0);
    };
    addNumber(GAIN);
    addNumber(MIN_GAIN);
    addNumber(MAX_GAIN);
    looping = new wxCheckBox(this, wxID_ANY, "Looping");
    // The node stores a number: whatever is not zero shows as ticked, while OnLooping writes back
    // just 1 or 0.
    looping->SetValue(shown.looping != 0);
    looping->SetToolTip("Looping");
    looping->Bind(wxEVT_CHECKBOX, &EditSoundSource::OnLooping, this);
    sizer->Add(looping, 0, 0, 0);
    const std::vector<wxString>& entries = SceneGraphTextEdit::SoundStateEntries();
    const wxArrayString choices(entries.size(), entries.data());
    state = new wxComboBox(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, choices);
    // Setting the selection from code sends no wxEVT_COMBOBOX, so opening the dialog does not
    // write the state back.
    state->SetSelection(SceneGraphTextEdit::SoundStateEntry(shownState));
    state->SetToolTip("State");
    state->Bind(wxEVT_COMBOBOX, &EditSoundSource::OnState, this);
    sizer->Add(state, 0, 0, 0);
    // Continues where the three gains stopped, since the check box and state box sit between:
    // fields 3 to 10, eight more inputs.
    for (int field = REFERENCE_DISTANCE; field < FIELD_COUNT; ++field) addNumber(Field(field));
    dataSource = new FileControl(this, wxID_ANY, shown.dataSource, wxFD_OPEN, "*.*", true);
    dataSource->SetDescription("Data source");
    // The path is written when the control reports Enter, not on each typed character.
    dataSource->Bind(wxEVT_TEXT_ENTER, &EditSoundSource::OnDataSource, this);
    sizer->Add(dataSource, 0, 0, 0);
    SetSizer(sizer);
    SetSize(400, 200);
    // Comes after SetSize, which would otherwise override a restored placement.
    place.Restore(*this);
}

EditSoundSource::~EditSoundSource() { place.Save(*this); }

// Saves before wxDialog::Destroy, which may put off the actual deletion. The destructor saves as
// well, because a parent window deletes its children directly, without calling Destroy.
bool EditSoundSource::Destroy()
{
    place.Save(*this);
    return wxDialog::Destroy();
}

// Serves all the number inputs and finds the field by comparing the event's sender with the stored
// pointers. Each input is a separate object, so at most one index matches.
void EditSoundSource::OnNumber(wxCommandEvent& event)
{
    for (int field = 0; field < FIELD_COUNT; ++field) {
        if (event.GetEventObject() != numbers[field]) continue;
        const auto value = static_cast<float>(numbers[field]->GetValue());
        float SoundSourceNode::*member = NUMBER_FIELDS[field].value;
        EditNode(*scene, nodeID, [&](SoundSourceNode& node) { node.*member = value; });
    }
}

void EditSoundSource::OnLooping(wxCommandEvent&)
{
    const bool on = looping->GetValue();
    EditNode(*scene, nodeID, [&](SoundSourceNode& node) { node.looping = on ? 1 : 0; });
}

// Works from the box's text and passes STATE_COUNT as the limit, not the box's own count, which
// would also take in the "Unknown" entry.
void EditSoundSource::OnState(wxCommandEvent&)
{
    // "Unknown", or a text typed over the entries, names no state: the node keeps its own.
    const std::optional<int> chosen = SceneGraphTextEdit::ReadEntryNumber(state->GetValue(), STATE_COUNT);
    if (!chosen) return;
    EditNode(*scene, nodeID, [&](SoundSourceNode& node) { node.state = *chosen; });
}

void EditSoundSource::OnDataSource(wxCommandEvent&)
{
    const wxString path = dataSource->GetValue();
    EditNode(*scene, nodeID, [&](SoundSourceNode& node) { node.dataSource = path; });
}

// Makes every check before closing the open dialog, so a refused request leaves that one alone.
// The new dialog is a child of the window, which owns it: callers must not delete the returned
// pointer.
EditSoundSource* OpenSoundSourceDialog(SceneGraphWindow& window)
{
    const CountedPtr<Scene> scene = window.GetScene();
    const std::vector<std::uint32_t> selected = window.GetSelectedNodeIDs();
    if (!scene || selected.empty()) return nullptr;
    const CountedPtr<SceneNode> node = scene->GetNode(selected.front());
    if (!node || node->type != SceneNode::SOUND_SOURCE) return nullptr;
    CloseOpenDialog<EditSoundSource>(window);
    auto* dialog = new EditSoundSource(&window, wxID_ANY, scene, selected.front(), window.GetKernel());
    dialog->Show();
    return dialog;
}

}  // namespace KELO

// The sound source dialog, opened from the scene graph window's context menu: every control changes its
// field of the node at once, the node keeps its ID, place and children, and a state outside the six
// known ones shows as "Unknown" and is never overwritten by it.
#include "base_modules/scenegraph/gui/sgdialogtesting.h"

#include "gui/controls/filecontrol.h"
#include "scene/nodes/soundsourcenode.h"
#include "scenegraph/gui/sgsoundsourcedialog.h"

#include <cfloat>

namespace KELO::Testing {
namespace {

class SoundSourceDialogTest : public SceneGraphDialogTest {
protected:
    void SetUp() override
    {
        SceneGraphDialogTest::SetUp();
        auto* speaker = new SoundSourceNode("Speaker");
        speaker->state = 2;
        speaker->dataSource = "horn.wav";
        speaker->localMatrix = Translation(1, 2, 3);
        speakerID = scene->Insert(CountedPtr<SceneNode>(speaker), bodyID);
        coneID = scene->Insert(Assembly("Cone"), speakerID);
        WaitForItem(coneID);
    }
    // The node as the scene holds it now.
    const SoundSourceNode& Speaker()
    {
        held = scene->GetNode(speakerID);
        EXPECT_TRUE(held && held->type == SceneNode::SOUND_SOURCE);
        return static_cast<const SoundSourceNode&>(*held);
    }

    std::uint32_t speakerID = NODE_ID_NONE, coneID = NODE_ID_NONE;
    CountedPtr<SceneNode> held;
};

TEST_F(SoundSourceDialogTest, OpensOnASoundSourceAndEachControlEditsItsField)
{
    using namespace SceneGraphCommands;
    EXPECT_EQ(SubmenuLabels(speakerID, "Node"), (std::vector<std::string>{"Fit\tF", "Edit SoundSource"}));
    // Not on another kind of node, and not for a selection that starts with another kind.
    EXPECT_EQ(SubmenuLabels(cameraID, "Node"), (std::vector<std::string>{"Fit\tF"}));
    Command(ID_EDIT_SOUND_SOURCE, speakerID, {wheelID, speakerID});
    EXPECT_EQ(OpenDialog<EditSoundSource>(), nullptr);

    Command(ID_EDIT_SOUND_SOURCE, speakerID, {speakerID});
    EditSoundSource* dialog = OpenDialog<EditSoundSource>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetTitle(), "Edit SoudSource");
    EXPECT_EQ(dialog->GetPosition(), wxPoint(100, 100));
    EXPECT_EQ(dialog->GetState()->GetValue(), "2 - PAUSE");
    EXPECT_EQ(dialog->GetNumberInput(EditSoundSource::MAX_DISTANCE)->GetValue(), FLT_MAX);
    EXPECT_EQ(dialog->GetDataSource()->GetValue(), "horn.wav");

    Type(*dialog->GetNumberInput(EditSoundSource::GAIN), "0.5");
    Type(*dialog->GetNumberInput(EditSoundSource::CONE_INNER_ANGLE), "-45");
    Type(*dialog->GetNumberInput(EditSoundSource::SEC_OFFSET), "2.25");
    Type(*dialog->GetNumberInput(EditSoundSource::MAX_GAIN), "3");   // beyond its range: kept to 1
    Check(*dialog->GetLooping(), true);
    Choose(*dialog->GetState(), 4);
    dialog->GetDataSource()->GetTextControl()->ChangeValue("siren.ogg");
    Send(*dialog->GetDataSource()->GetTextControl(), wxEVT_TEXT_ENTER);
    {
        const SoundSourceNode& node = Speaker();
        EXPECT_EQ(node.gain, 0.5f);
        EXPECT_EQ(node.coneInnerAngle, -45.0f);
        EXPECT_EQ(node.offsetSeconds, 2.25f);
        EXPECT_EQ(node.maxGain, 1.0f);
        EXPECT_EQ(node.looping, 1);
        EXPECT_EQ(node.state.load(), 4);
        EXPECT_EQ(node.dataSource, "siren.ogg");
        // The rest of the node as it was: name, place, matrix and children.
        EXPECT_EQ(node.name, "Speaker");
        EXPECT_EQ(node.parentID.load(), bodyID);
        EXPECT_EQ(node.localMatrix, Translation(1, 2, 3));
        EXPECT_EQ(node.children, std::vector<std::uint32_t>{coneID});
        EXPECT_TRUE(scene->GetNode(coneID));
        EXPECT_EQ(node.minGain, 0.0f);
        EXPECT_EQ(node.pitch, 1.0f);
    }

    // Opened again: one dialog, where the last one was, showing what was stored.
    dialog->Move(150, 160);
    Command(ID_EDIT_SOUND_SOURCE, speakerID, {speakerID});
    EXPECT_EQ(DialogCount<EditSoundSource>(), 1u);
    dialog = OpenDialog<EditSoundSource>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetPosition(), wxPoint(150, 160));
    EXPECT_EQ(dialog->GetState()->GetValue(), "4 - REWIND");
    EXPECT_EQ(dialog->GetNumberInput(EditSoundSource::GAIN)->GetValue(), 0.5);
    EXPECT_TRUE(dialog->GetLooping()->GetValue());

    // The node is gone: the controls change nothing, and nothing breaks.
    scene->Remove(speakerID);
    Type(*dialog->GetNumberInput(EditSoundSource::GAIN), "0.25");
    Choose(*dialog->GetState(), 5);
    EXPECT_FALSE(scene->GetNode(speakerID));
}

TEST_F(SoundSourceDialogTest, AStateOutsideTheKnownOnesShowsAsUnknownAndStays)
{
    scene->SetSoundSourceState(speakerID, 9);
    Command(SceneGraphCommands::ID_EDIT_SOUND_SOURCE, speakerID, {speakerID});
    EditSoundSource* dialog = OpenDialog<EditSoundSource>();
    ASSERT_NE(dialog, nullptr);
    wxComboBox& state = *dialog->GetState();
    EXPECT_EQ(state.GetValue(), "Unknown");
    EXPECT_EQ(state.GetSelection(), 6);

    // Neither "Unknown" nor a text that names no state is stored (as 0, or as a state that has no entry).
    Choose(state, 6);
    for (const char* typed : {"Unknown", "7 - LOUD", "-1", "", "PLAY"}) {
        ChooseTyped(state, typed);
        EXPECT_EQ(Speaker().state.load(), 9) << typed;
    }
    Choose(state, 0);
    EXPECT_EQ(Speaker().state.load(), 0);
    ChooseTyped(state, " 3 - STOP");
    EXPECT_EQ(Speaker().state.load(), 3);
}

}  // namespace
}  // namespace KELO::Testing

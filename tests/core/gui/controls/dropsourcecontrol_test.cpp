/*
 * Checks which bytes a drag from the control carries and that they come from the control's own
 * copy. The constructor or SetDataObject clones the caller's object; StartDrag or a press on the
 * icon then hands that clone to RunDrag. A subclass overrides RunDrag, the last step, to record
 * the serialised data, so everything before it runs as usual without a modal drag loop waiting for
 * the mouse.
 */
#include "gui/controls/dropsourcecontrol.h"

#include "core/gui/controls/controltesting.h"
#include "gui/controls/clipboarddata.h"

#include <gtest/gtest.h>
#include <wx/artprov.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <memory>
#include <vector>

namespace KELO {
namespace {

// Records the bytes each drag would carry instead of running the toolkit's drag loop.
class RecordingDropSource : public DropSourceControl {
public:
    using DropSourceControl::DropSourceControl;
    // One entry per call of RunDrag, in order; an empty list means no drag got that far.
    std::vector<std::vector<unsigned char>> drags;

protected:
    wxDragResult RunDrag(wxDataObjectSimple& data) override
    {
        // GetDataHere writes without knowing the buffer's length, so the buffer is sized from
        // GetDataSize first.
        std::vector<unsigned char> bytes(data.GetDataSize());
        data.GetDataHere(bytes.data());
        drags.push_back(bytes);
        // Reports a completed drag, with which StartDrag returns true.
        return wxDragMove;
    }
};

std::vector<unsigned char> Bytes(const wxDataObjectSimple& data)
{
    std::vector<unsigned char> bytes(data.GetDataSize());
    data.GetDataHere(bytes.data());
    return bytes;
}

using DropSourceControlTest = Testing::ControlFixture;

TEST_F(DropSourceControlTest, ACopyOfSceneNodesKeepsSceneAndNodesInOrder)
{
    SceneNodesDataObject nodes(3);
    // The ids are out of order, so a copy that sorted them would fail.
    for (std::uint32_t id : {9u, 2u, 5u}) nodes.AddNode(id);
    // The argument is passed as its base type, and the cast below shows that the clone still has
    // the concrete class.
    std::unique_ptr<wxDataObjectSimple> copy = DropSourceControl::CloneData(nodes);
    auto* copied = dynamic_cast<SceneNodesDataObject*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->GetSceneID(), 3);
    EXPECT_EQ(copied->GetNodes(), (std::vector<std::uint32_t>{9, 2, 5}));
    EXPECT_EQ(copied->GetFormat(), SceneNodesDataFormat());

    std::unique_ptr<wxDataObjectSimple> material = DropSourceControl::CloneData(MaterialDataObject(4, 1));
    ASSERT_NE(dynamic_cast<MaterialDataObject*>(material.get()), nullptr);
    EXPECT_EQ(Bytes(*material), Bytes(MaterialDataObject(4, 1)));

    // Another kind: only its format.
    std::unique_ptr<wxDataObjectSimple> other = DropSourceControl::CloneData(wxDataObjectSimple(wxDataFormat("Other")));
    EXPECT_EQ(other->GetFormat(), wxDataFormat("Other"));
    EXPECT_EQ(other->GetDataSize(), 0u);
}

TEST_F(DropSourceControlTest, TheControlDragsItsOwnCopyAgainAndAgain)
{
    auto data = std::make_unique<MaterialDataObject>(12, 2);
    auto* control = new RecordingDropSource(frame, wxID_ANY, "Brass", wxNullBitmap, data.get());
    // Taken before the object is released, as the reference for both drags below.
    const std::vector<unsigned char> sent = Bytes(*data);
    data.reset();   // the caller's object may go at once
    EXPECT_EQ(control->GetName(), "panel");
    EXPECT_EQ(control->GetLabelControl()->GetLabel(), "Brass");
    EXPECT_EQ(control->GetIcon()->GetName(), "staticBitmap");
    EXPECT_EQ(control->GetLabelControl()->GetName(), "staticText");
    // Without a valid bitmap the icon is the toolkit's open folder.
    const wxBitmap folder = wxArtProvider::GetBitmap(wxART_FOLDER_OPEN, wxART_OTHER);
    // Only the sizes are compared, not the pixels.
    EXPECT_EQ(control->GetIcon()->GetBitmap().GetSize(), folder.GetSize());

    wxMouseEvent press(wxEVT_LEFT_DOWN);
    press.SetEventObject(control->GetIcon());
    control->GetIcon()->ProcessWindowEvent(press);
    // The second press shows that a drag does not consume the control's copy.
    control->GetIcon()->ProcessWindowEvent(press);
    EXPECT_EQ(control->drags, (std::vector<std::vector<unsigned char>>{sent, sent}));

    SceneNodesDataObject nodes(1);
    nodes.AddNode(4);
    control->SetDataObject(&nodes);
    nodes.AddNode(5);   // later changes of the caller's object are not the control's
    EXPECT_TRUE(control->StartDrag());
    // Scene 1 and node 4 follow each other with the low byte first. Node 5 would lengthen the
    // list.
    EXPECT_EQ(control->drags.back(), (std::vector<unsigned char>{1, 0, 0, 0, 4, 0, 0, 0}));

    control->SetToolTip("drag me");
    // The icon is a window of its own and covers part of the panel, so the panel's tooltip has to
    // be passed on to it.
    EXPECT_EQ(control->GetIcon()->GetToolTipText(), "drag me");
}

TEST_F(DropSourceControlTest, WithoutDataNothingIsDragged)
{
    auto* control = new RecordingDropSource(frame, wxID_ANY, "empty", wxNullBitmap, nullptr);
    // A null data object is allowed. StartDrag then returns false before RunDrag is reached, and
    // the press on the icon below has to end the same way.
    EXPECT_FALSE(control->StartDrag());
    wxMouseEvent press(wxEVT_LEFT_DOWN);
    press.SetEventObject(control->GetIcon());
    control->GetIcon()->ProcessWindowEvent(press);
    EXPECT_TRUE(control->drags.empty());
}

}  // namespace
}  // namespace KELO

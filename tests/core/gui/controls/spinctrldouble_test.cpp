/*
 * Checks a spin control whose mouse wheel steps the value and, with Ctrl held, scales the
 * increment by powers of ten. ScaledIncrement is tested on its own with a table; the rest sends
 * made-up wheel events to a real control and records the change events that reach its parent
 * frame.
 */
#include "gui/controls/spinctrldouble.h"

#include "core/gui/controls/controltesting.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

TEST(SpinCtrlDouble, CtrlWheelMovesTheIncrementByPowersOfTenWithinBounds)
{
    struct Case {
        double increment;
        int notches;
        double want;
    };
    // The leading digits stay and the exponent moves by one per notch, held between -5 and 5: 7
    // taken down 20 notches stops at 7e-5, and 1e5 cannot go up.
    const Case cases[] = {
        {0.25, 1, 2.5}, {2.5, 1, 25},   {1, -3, 0.001},  {1e5, 1, 1e5},  {1e-5, -1, 1e-5},
        {3e-6, 1, 3e-4},   // the exponent -6 is first raised to -5
        {7, -20, 7e-5},
        {0, 1, 10},        // a step of 0 or less counts as 1
        {-2, -1, 0.1},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(SpinCtrlDouble::ScaledIncrement(c.increment, c.notches), c.want) << c.increment << " " << c.notches;
}

class SpinCtrlDoubleTest : public Testing::ControlFixture {
protected:
    // Delivers the event directly, so its effects are complete on return. With a delta of 120, a
    // rotation of 120 is one notch up and -240 is two down.
    static void Wheel(SpinCtrlDouble& spin, int rotation, bool ctrl = false)
    {
        wxMouseEvent event(wxEVT_MOUSEWHEEL);
        event.m_wheelRotation = rotation;
        event.m_wheelDelta = 120;
        event.m_controlDown = ctrl;
        event.SetEventObject(&spin);
        spin.ProcessWindowEvent(event);
    }
};

TEST_F(SpinCtrlDoubleTest, AWheelStepIsAnEditAndSendsItsChange)
{
    auto* spin = new SpinCtrlDouble(frame, wxID_ANY, "1", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 2, 1, 0.5);
    EXPECT_EQ(spin->minIncrementExponent, -5);
    EXPECT_EQ(spin->maxIncrementExponent, 5);
    Testing::EventRecorder texts(*frame, wxEVT_TEXT);
    Testing::EventRecorder spins(*frame, wxEVT_SPINCTRLDOUBLE);

    spin->SetValue(1.5);   // from the program: nothing
    EXPECT_TRUE(texts.texts.empty());
    EXPECT_TRUE(spins.texts.empty());

    Wheel(*spin, 120);
    EXPECT_DOUBLE_EQ(spin->GetValue(), 2);
    ASSERT_EQ(texts.texts.size(), 1u);
    EXPECT_EQ(texts.objects[0], spin);
    EXPECT_DOUBLE_EQ(std::stod(texts.texts[0]), 2);
    EXPECT_EQ(spins.texts.size(), 1u);

    Wheel(*spin, 120);   // at the maximum: no change, nothing sent
    Wheel(*spin, 60);    // less than a notch: nothing
    EXPECT_DOUBLE_EQ(spin->GetValue(), 2);
    EXPECT_EQ(texts.texts.size(), 1u);

    // Two notches of 0.5 take 2 down to 1 in one event, which sends one text and one spin event,
    // not one per step.
    Wheel(*spin, -240);
    EXPECT_DOUBLE_EQ(spin->GetValue(), 1);
    EXPECT_EQ(texts.texts.size(), 2u);
    EXPECT_EQ(spins.texts.size(), 2u);
}

TEST_F(SpinCtrlDoubleTest, CtrlWheelChangesTheIncrementAndLogsIt)
{
    Testing::LogCapture log;
    auto* spin = new SpinCtrlDouble(frame, wxID_ANY, "1", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 100, 1, 0.25);
    Testing::EventRecorder texts(*frame, wxEVT_TEXT);
    // The notch goes to the increment, 0.25 to 2.5, so the value stays and no text event follows.
    Wheel(*spin, 120, true);
    EXPECT_DOUBLE_EQ(spin->GetIncrement(), 2.5);
    EXPECT_DOUBLE_EQ(spin->GetValue(), 1);
    EXPECT_TRUE(log.Has("New SpinCtrlDouble increment: 2.5", 3));
    EXPECT_TRUE(texts.texts.empty());
}

}  // namespace
}  // namespace KELO

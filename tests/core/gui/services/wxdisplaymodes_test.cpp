/*
 * Compares what WxDisplayModes reports for the first display with wxDisplay's own answers, and
 * checks that an index past the last display is refused.
 */
#include "gui/services/wxdisplaymodes.h"

#include <gtest/gtest.h>
#include <wx/display.h>

namespace KELO {
namespace {

TEST(WxDisplayModes, DescribesEachDisplayAndNoOther)
{
    WxDisplayModes displays;
    ASSERT_GE(wxDisplay::GetCount(), 1u);
    const std::optional<Platform::DisplayInfo> first = displays.Describe(0);
    ASSERT_TRUE(first);
    const wxRect geometry = wxDisplay(0u).GetGeometry();
    EXPECT_EQ(first->width, geometry.width);
    EXPECT_EQ(first->height, geometry.height);
    EXPECT_GT(first->width, 0);
    EXPECT_EQ(first->primary, wxDisplay(0u).IsPrimary());
    // Indices start at 0, so the count itself is the first index without a display.
    EXPECT_FALSE(displays.Describe(wxDisplay::GetCount()));
    EXPECT_FALSE(displays.ChangeMode(wxDisplay::GetCount(), {640, 480, 0, 0}));
    EXPECT_FALSE(displays.CanSwitchOutputs());
}

}  // namespace
}  // namespace KELO

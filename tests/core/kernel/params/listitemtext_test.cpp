/*
 * Checks how the text of a list row is split into its ID, name, image path and enabled flag, and
 * how a selection is written as text. One table of texts goes through ParseListItemText, and the
 * results are compared field by field, with the text quoted on failure. FormatListSelection is
 * checked by itself; no state passes between the two tests.
 */
#include "kernel/params/listitemtext.h"

#include <gtest/gtest.h>

#include <optional>

namespace KELO {
namespace {

TEST(ListItemText, SplitsIDNameIconAndEnabledFlag)
{
    struct Case {
        const char* text;
        std::optional<std::uint32_t> id;
        const char* name;
        const char* image;
        bool enabled;
    };
    // In these cases digits give an ID when a blank or the end of the text follows: "12 Iron" has
    // ID 12, while "12abc" is wholly a name. In the third field "0" disables the item and "yes"
    // leaves it enabled.
    const Case cases[] = {
        {"12 Steel,tex/steel.png,1", 12u, "Steel", "tex/steel.png", true},
        {"12 Iron", 12u, "Iron", "", true},
        {"Steel", std::nullopt, "Steel", "", true},
        {"12", 12u, "", "", true},
        {"12abc", std::nullopt, "12abc", "", true},
        {"  +7 Brass copy", 7u, "Brass copy", "", true},
        {"0 Zero,,0", 0u, "Zero", "", false},
        // An empty field is empty: no image named "0", and the item stays disabled.
        {"Steel,,0", std::nullopt, "Steel", "", false},
        {"Steel,a.png,0", std::nullopt, "Steel", "a.png", false},
        {"Steel,a.png,yes", std::nullopt, "Steel", "a.png", true},
        {"Steel,a.png,0,extra", std::nullopt, "Steel", "a.png", false},
        {"", std::nullopt, "", "", true},
        // The largest ID is 4294967294; 4294967295 is the none ID, and beyond that the digits are name.
        {"4294967294 Max", 4294967294u, "Max", "", true},
        {"4294967295 None", std::nullopt, "4294967295 None", "", true},
        {"99999999999 Big", std::nullopt, "99999999999 Big", "", true},
    };
    for (const Case& c : cases) {
        const ListItemText item = ParseListItemText(c.text);
        EXPECT_EQ(item.id, c.id) << '"' << c.text << '"';
        EXPECT_EQ(item.name, c.name) << '"' << c.text << '"';
        EXPECT_EQ(item.imagePath, c.image) << '"' << c.text << '"';
        EXPECT_EQ(item.enabled, c.enabled) << '"' << c.text << '"';
    }
}

TEST(ListItemText, SelectionTextIsIDBlankName)
{
    EXPECT_EQ(FormatListSelection(12, "Steel"), "12 Steel");
    EXPECT_EQ(FormatListSelection(0xFFFFFFFFu, "Steel"), "4294967295 Steel");   // a row without ID
}

}  // namespace
}  // namespace KELO

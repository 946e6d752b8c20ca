/*
 * Checks the display name of a shortcut and its value text of two numbers, modifiers first and key
 * code second. A name is the modifier prefixes followed by the key's own name, or "unknown" alone
 * for a code without one. The value text is checked in both directions, and reading it also with
 * texts that must be refused.
 */
#include "kernel/params/shortcutkey.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

TEST(ShortcutKey, NamesKeysWithTheirModifiers)
{
    struct Case {
        int modifiers;
        int keyCode;
        const char* name;
    };
    // The modifiers are bits: 1 is Alt, 2 is Ctrl and 4 is Shift, so 6 gives Ctrl-Shift and 7
    // gives Ctrl-Alt-Shift, in that fixed order.
    const Case cases[] = {
        {6, 9, "Ctrl-Shift-TAB"},
        {1, 340, "Alt-F1"},
        {0, 0, "unknown"},
        {8, 65, "'A'"},   // Meta adds nothing
        {2, 83, "Ctrl-'S'"},
        {7, 32, "Ctrl-Alt-Shift-SPACE"},
        {5, 127, "Alt-Shift-DELETE"},
        {4, 13, "Shift-RETURN"},
        {0, 27, "ESCAPE"},
        {0, 8, "BACK"},
        {0, 300, "START"},
        {0, 324, "NUMPAD0"},
        {0, 363, "F24"},
        {0, 371, "NUMPAD_F1"},
        {2, 393, "Ctrl-WINDOWS_LEFT"},
        {0, 394, "WINDOWS_RIGHT"},
        {0, 395, "unknown"},
        {0, 1, "Ctrl-A"},
        {4, 26, "Ctrl-Z"},   // control characters drop the prefix
        {0, 126, "'~'"},
        {0, 128, "unknown"},
        {2, -1, "unknown"},
    };
    for (const Case& c : cases) EXPECT_EQ(ShortcutKeyName({c.modifiers, c.keyCode}), c.name) << c.modifiers << "," << c.keyCode;
}

TEST(ShortcutKey, ValueTextsReadTwoSignedNumbers)
{
    struct Case {
        const char* text;
        bool ok;
        ShortcutKey key;
    };
    const Case cases[] = {
        {"2,83", true, {2, 83}},
        {"4,,65", true, {4, 65}},
        {"-1,-1", true, {-1, -1}},
        {"0,0", true, {0, 0}},
        {"2,83,99 anything", true, {2, 83}},
        {"a,1", false, {}},
        {"2", false, {}},
        {"", false, {}},
        {"2,x", false, {}},
        {"2,99999999999", false, {}},
    };
    for (const Case& c : cases) {
        // No case holds 11,22, so it shows that a refused text leaves the key alone, even "2,x"
        // with its good first number.
        ShortcutKey key{11, 22};
        EXPECT_EQ(ParseShortcutValue(c.text, key), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(key, (c.ok ? c.key : ShortcutKey{11, 22})) << '"' << c.text << '"';
    }
    EXPECT_EQ(FormatShortcutValue({2, 83}), "2,83");
    EXPECT_EQ(FormatShortcutValue({-1, -1}), "-1,-1");
}

}  // namespace
}  // namespace KELO

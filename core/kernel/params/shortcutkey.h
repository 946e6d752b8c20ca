#pragma once
// A keyboard shortcut as a key code and modifier bits, its text name ("Ctrl-Shift-TAB", "Alt-F1",
// "Ctrl-'S'") and the value text of shortcut parameters ("2,83": modifiers, comma, key code).
//
// Modifier bits: 1 Alt, 2 Ctrl, 4 Shift, 8 Meta. Key codes are the toolkit's: printable characters as
// their code, special keys from 300 upwards.

#include <wx/string.h>

#include <cstdint>

namespace KELO {

struct ShortcutKey {
    enum MODIFIER : std::int32_t {
        MOD_ALT = 1,
        MOD_CTRL = 2,
        MOD_SHIFT = 4,
        MOD_META = 8,
    };

    std::int32_t modifiers = 0;
    std::int32_t keyCode = 0;

    bool operator==(const ShortcutKey&) const = default;
};

// The key's name: the modifier prefix ("Ctrl", "-Alt", "-Shift", then "-"; Meta adds nothing) and the
// key's own name. Codes 1-31 without a name read "Ctrl-A" and so on without the prefix; 33-126 are
// quoted characters; anything else without a name is "unknown".
wxString ShortcutKeyName(const ShortcutKey& key);

// "%i,%i" of modifiers and key code.
wxString FormatShortcutValue(const ShortcutKey& key);
// Two signed decimal numbers, each after any commas and comments; anything after the second is
// ignored. False, key unchanged, when either is missing or does not fit 32 bits.
bool ParseShortcutValue(const wxString& text, ShortcutKey& key);

}  // namespace KELO

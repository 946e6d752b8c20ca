/*
 * Converts a shortcut to a readable name and to or from its stored text. ShortcutKeyName puts a
 * modifier prefix before the name NamedKey finds, or falls back on the code's range.
 * FormatShortcutValue and ParseShortcutValue are a pair: both put the modifiers first and the key
 * code second, and must change together.
 */
#include "kernel/params/shortcutkey.h"

#include "base/text/textparser.h"

#include <array>
#include <string>

namespace KELO {

namespace {

// The toolkit's names of its special key codes 300 (START) to 394 (WINDOWS_RIGHT), in code order.
constexpr std::array<const char*, 95> SPECIAL_KEY_NAMES = {
    "START", "LBUTTON", "RBUTTON", "CANCEL", "MBUTTON", "CLEAR", "SHIFT", "ALT", "CONTROL", "MENU",
    "PAUSE", "CAPITAL", "END", "HOME", "LEFT", "UP", "RIGHT", "DOWN", "SELECT", "PRINT",
    "EXECUTE", "SNAPSHOT", "INSERT", "HELP", "NUMPAD0", "NUMPAD1", "NUMPAD2", "NUMPAD3", "NUMPAD4", "NUMPAD5",
    "NUMPAD6", "NUMPAD7", "NUMPAD8", "NUMPAD9", "MULTIPLY", "ADD", "SEPARATOR", "SUBTRACT", "DECIMAL", "DIVIDE",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",
    "F11", "F12", "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20",
    "F21", "F22", "F23", "F24", "NUMLOCK", "SCROLL", "PAGEUP", "PAGEDOWN", "NUMPAD_SPACE", "NUMPAD_TAB",
    "NUMPAD_ENTER", "NUMPAD_F1", "NUMPAD_F2", "NUMPAD_F3", "NUMPAD_F4", "NUMPAD_HOME", "NUMPAD_LEFT", "NUMPAD_UP",
    "NUMPAD_RIGHT", "NUMPAD_DOWN",
    "NUMPAD_PAGEUP", "NUMPAD_PAGEDOWN", "NUMPAD_END", "NUMPAD_BEGIN", "NUMPAD_INSERT", "NUMPAD_DELETE",
    "NUMPAD_EQUAL", "NUMPAD_MULTIPLY", "NUMPAD_ADD", "NUMPAD_SEPARATOR", "NUMPAD_SUBTRACT", "NUMPAD_DECIMAL",
    "NUMPAD_DIVIDE", "WINDOWS_LEFT", "WINDOWS_RIGHT",
};

const char* NamedKey(std::int32_t code)
{
    switch (code) {
    case 8: return "BACK";
    case 9: return "TAB";
    case 13: return "RETURN";
    case 27: return "ESCAPE";
    case 32: return "SPACE";
    case 127: return "DELETE";
    default: break;
    }
    // The table is indexed by code minus 300, so its order matters: 340 gives entry 40, "F1". An
    // entry inserted in the middle would shift the names of all later keys.
    if (code >= 300 && code < 300 + std::int32_t(SPECIAL_KEY_NAMES.size())) return SPECIAL_KEY_NAMES[std::size_t(code - 300)];
    return nullptr;
}

// One signed number after commas and comments.
bool ReadNumber(TextParser& parser, std::int32_t& out)
{
    parser.SkipSpace(",");
    return parser.ReadInt(out, nullptr, false);
}

}  // namespace

wxString ShortcutKeyName(const ShortcutKey& key)
{
    wxString prefix;
    if (key.modifiers != 0) {
        if (key.modifiers & ShortcutKey::MOD_CTRL) prefix += "Ctrl";
        if (key.modifiers & ShortcutKey::MOD_ALT) prefix += prefix.empty() ? "Alt" : "-Alt";
        if (key.modifiers & ShortcutKey::MOD_SHIFT) prefix += prefix.empty() ? "Shift" : "-Shift";
        // With Meta alone the prefix is still empty, and no stray dash is added.
        if (!prefix.empty()) prefix += "-";
    }
    const std::int32_t code = key.keyCode;
    // Named keys must be tried before the ranges below: code 9 is "TAB" here but would otherwise
    // read "Ctrl-I".
    if (const char* name = NamedKey(code)) return prefix + name;
    // Adding 64 turns code 1 into 'A' and 26 into 'Z'. The prefix is left out because the name
    // already says "Ctrl".
    if (code >= 1 && code <= 31) return wxString::Format("Ctrl-%c", char(code + 64));
    if (code >= 33 && code <= 126) return prefix + wxString::Format("'%c'", char(code));
    return "unknown";
}

wxString FormatShortcutValue(const ShortcutKey& key) { return wxString::Format("%i,%i", int(key.modifiers), int(key.keyCode)); }

bool ParseShortcutValue(const wxString& text, ShortcutKey& key)
{
    const std::string bytes = text.ToStdString(wxConvUTF8);
    TextParser parser(bytes.c_str());
    // Filled aside, so that "2" without a key code fails and leaves the caller's key untouched.
    ShortcutKey read;
    if (!ReadNumber(parser, read.modifiers) || !ReadNumber(parser, read.keyCode)) return false;
    key = read;
    return true;
}

}  // namespace KELO

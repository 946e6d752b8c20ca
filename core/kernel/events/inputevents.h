#pragma once
// Key and mouse input as the render windows hand it to the manipulators. The GUI copies what the
// toolkit's key and mouse events carry into these plain records, so modules and the kernel stay free
// of window-system types; the id is the render window's ID.

#include <cstdint>

namespace KELO {

// Key codes the kernel itself looks at: the letter C, as the toolkit reports it with and without Shift.
inline constexpr int KEY_CODE_C = 'C';
inline constexpr int KEY_CODE_C_LOWER = 'c';

enum InputModifier : std::uint32_t {
    MODIFIER_ALT = 1,
    MODIFIER_CONTROL = 2,
    MODIFIER_SHIFT = 4,
    MODIFIER_META = 8,
};

struct KeyInput {
    enum Kind : std::uint8_t { KEY_DOWN, KEY_UP, KEY_CHAR };
    Kind kind = KEY_DOWN;
    int id = -1;                  // render window ID
    int keyCode = 0;
    std::uint32_t unicodeKey = 0;
    std::uint32_t modifiers = 0;  // InputModifier bits
    int x = 0, y = 0;             // pointer position in the window
    bool HasModifier(InputModifier m) const { return (modifiers & m) != 0; }

    bool operator==(const KeyInput&) const = default;
};

struct MouseInput {
    enum Kind : std::uint8_t {
        LEFT_DOWN, LEFT_UP, LEFT_DCLICK, MIDDLE_DOWN, MIDDLE_UP, MIDDLE_DCLICK,
        RIGHT_DOWN, RIGHT_UP, RIGHT_DCLICK, MOTION, ENTER_WINDOW, LEAVE_WINDOW, WHEEL,
    };
    Kind kind = MOTION;
    int id = -1;                  // render window ID
    int x = 0, y = 0;
    bool leftDown = false, middleDown = false, rightDown = false;
    std::uint32_t modifiers = 0;  // InputModifier bits
    int wheelRotation = 0, wheelDelta = 120;
    int wheelAxis = 0;            // 0 vertical, 1 horizontal
    bool HasModifier(InputModifier m) const { return (modifiers & m) != 0; }

    bool operator==(const MouseInput&) const = default;
};

}  // namespace KELO

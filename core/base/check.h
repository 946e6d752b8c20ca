#pragma once
// Checks of the invariants whose breach would otherwise go on silently and corrupt memory: a record read
// as another type's payload, a tree node outside its array, a count that does not match its array.
//
// KELO_CHECK(condition, message) stays in every build. It is for cheap invariants at module and thread
// boundaries: once per record, call or build, never per ray or per triangle.
// KELO_DCHECK(condition, message) is compiled only in builds with KELO_DCHECKS (Debug and sanitizer
// builds); elsewhere its condition is not even evaluated. It is for hot paths.
// message is a string literal that says what broke.
//
// A failed check ends the process: it writes "<Check> file:line: message (condition)" to standard
// error, runs the check-failure handler with that text (the kernel's writes out the log records still
// waiting, as the process-end hook does) and aborts. A handler that returns does not keep the process
// going.

namespace KELO {

#if defined(KELO_DCHECKS)
inline constexpr bool DCHECKS = true;
#else
inline constexpr bool DCHECKS = false;
#endif

using CheckFailureHandler = void (*)(const char* message);
// Returns the handler it replaces (null: none).
CheckFailureHandler SetCheckFailureHandler(CheckFailureHandler handler);
CheckFailureHandler GetCheckFailureHandler();

[[noreturn]] void CheckFailed(const char* file, int line, const char* condition, const char* message);

}  // namespace KELO

#define KELO_CHECK(condition, message)                                                  \
    do {                                                                                \
        if (!(condition)) [[unlikely]]                                                  \
            ::KELO::CheckFailed(__FILE__, __LINE__, #condition, message);               \
    } while (false)

#if defined(KELO_DCHECKS)
#define KELO_DCHECK(condition, message) KELO_CHECK(condition, message)
#else
// Still compiled (names stay checked), never evaluated.
#define KELO_DCHECK(condition, message)                                                 \
    do {                                                                                \
        if (false) (void)(condition);                                                   \
    } while (false)
#endif

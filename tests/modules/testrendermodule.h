#pragma once
// The tests' own render module (see testrendermodule.cpp for what it draws and reports).

#include "kernel/modules/moduleid.h"

#include <wx/string.h>

#include <atomic>

namespace KELO {
class Kernel;
class Module;
}  // namespace KELO

namespace KELO::Testing {

// A factory of the built-in kind: register it under a render module's built-in name.
Module* CreateTestRenderModule(const ModuleID& id, const wxString& name, Kernel* kernel);

// While set, a module asked to draw takes its window's surface and then waits, without stopping, until
// it is cleared; StalledDraw tells what became of that draw: -1 none yet, 0 the surface refused it, 1
// drawn. For the GUI tests that link the module (a module library has its own).
struct TestRenderStall {
    static inline std::atomic<bool> stall{false};
    static inline std::atomic<bool> stalled{false};
    static inline std::atomic<int> stalledDraw{-1};
};

// What the module draws: the background and, in the lower left quarter, the mark.
inline constexpr const char* TEST_RENDER_BACKGROUND = "51,102,153";
inline constexpr const char* TEST_RENDER_MARK = "255,0,0";

}  // namespace KELO::Testing

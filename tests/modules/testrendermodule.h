#pragma once
// The tests' own render module (see testrendermodule.cpp for what it draws and reports).

#include "kernel/modules/moduleid.h"

#include <wx/string.h>

namespace KELO {
class Kernel;
class Module;
}  // namespace KELO

namespace KELO::Testing {

// A factory of the built-in kind: register it under a render module's built-in name.
Module* CreateTestRenderModule(const ModuleID& id, const wxString& name, Kernel* kernel);

// What the module draws: the background and, in the lower left quarter, the mark.
inline constexpr const char* TEST_RENDER_BACKGROUND = "51,102,153";
inline constexpr const char* TEST_RENDER_MARK = "255,0,0";

}  // namespace KELO::Testing

#pragma once
// A run of the real program inside one test's folder: its temporary files and user data stay in the
// folder, its log is copied to standard error for the test to read, and GTK talks to the test display
// over X11 without the accessibility bus.

#include "support/process.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace KELO::Testing {

inline std::map<std::string, std::string> ScriptRunEnvironment(const std::filesystem::path& folder)
{
    return {{"TMPDIR", folder.string()},
            {"XDG_DATA_HOME", (folder / "data").string()},
            {"KELO_LOG_STDERR", "1"},
            {"NO_AT_BRIDGE", "1"},
            {"GDK_BACKEND", "x11"}};
}

// Runs program with arguments in folder, in that environment, killed after 90 s.
inline ProcessResult RunInFolder(const std::string& program, const std::vector<std::string>& arguments,
                                 const std::filesystem::path& folder)
{
    using namespace std::chrono_literals;
    return RunProcess(program, arguments, ScriptRunEnvironment(folder), folder.string(), 90s);
}

}  // namespace KELO::Testing

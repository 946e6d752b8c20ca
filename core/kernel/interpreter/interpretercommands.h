#pragma once
// The interpreter's commands, one function each, and what they share. A command runs once its line
// has passed the check; it reads its arguments in order and returns Execute's result.

#include <wx/string.h>

namespace KELO {

class CommandArguments;
struct Event;

// The kernel's queues for commands. A record that no event handler can take is released.
void PostToMainQueue(Event* event, bool front = false);
void PostToSecondQueue(Event* event);

// Work that needs the GUI library's windows or displays runs on the GUI thread: true there (every
// thread counts as the GUI thread before the kernel exists); from any other thread the line goes to the
// main queue as COMMAND_EXECUTE to run there, and false: the caller's command is done.
bool OnGuiThreadOrHandOver(const wxString& line);

// Application and log
bool CommandExit(CommandArguments& args);
bool CommandSetLogLevel(CommandArguments& args);
bool CommandWait(CommandArguments& args);
bool CommandHelp(CommandArguments& args);
// Modules
bool CommandUseModule(CommandArguments& args);
bool CommandForbidModule(CommandArguments& args);
bool CommandRunModule(CommandArguments& args);
bool CommandListModules(CommandArguments& args);
bool CommandModHelp(CommandArguments& args);
// Scenes
bool CommandImportScene(CommandArguments& args);
bool CommandExportScene(CommandArguments& args);
bool CommandListScenes(CommandArguments& args);
bool CommandRenderScene(CommandArguments& args);
bool CommandRenderImage(CommandArguments& args);
// Parameters and panes
bool CommandSetParam(CommandArguments& args);
bool CommandGetParam(CommandArguments& args);
bool CommandShowParam(CommandArguments& args);
bool CommandShowPane(CommandArguments& args);
// Render windows
bool CommandFit(CommandArguments& args);
bool CommandResetView(CommandArguments& args);
bool CommandFullscreen(CommandArguments& args);
bool CommandFullscreenSet(CommandArguments& args);
// Displays
bool CommandGetVideoModes(CommandArguments& args);
bool CommandSetVideoMode(CommandArguments& args);
bool CommandSwitchVideoOuts(CommandArguments& args);
// Files
bool CommandLs(CommandArguments& args);
bool CommandBin2C(CommandArguments& args);
bool CommandCarDisplay(CommandArguments& args);
bool CommandAdamsToDeltaGen(CommandArguments& args);
// Remote execution
bool CommandRunOnClient(CommandArguments& args);

}  // namespace KELO

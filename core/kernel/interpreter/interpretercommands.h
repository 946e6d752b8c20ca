#pragma once
// The interpreter's commands, one function each, and what they share. A command runs once its line
// has passed the check; it reads its arguments in order and returns Execute's result.

#include "kernel/events/event.h"

#include <wx/string.h>

#include <memory>
#include <mutex>
#include <vector>

namespace KELO {

class CommandArguments;
class RecordWatch;

// The records one line of a script posted. The script thread waits for them to be handled before it
// runs the next line, so that a script's lines take effect in the order they were written (a "getparam"
// sees the "setparam" before it, a file command finds the file an export before it wrote). Only the
// script thread has one; the console and the dispatchers post without waiting.
class LineFence {
public:
    void Add(std::shared_ptr<RecordWatch> watch);
    // Waits until every record added is handled, then starts afresh.
    void WaitAndClear();
    // From another thread: the current wait ends, and so does every later one (the script is stopped).
    void Cancel();

    // The fence of this thread, or null.
    static LineFence* Current();
    // Makes a fence this thread's for the scope's life.
    class Scope {
    public:
        explicit Scope(LineFence& fence);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

private:
    std::mutex lock;
    std::vector<std::shared_ptr<RecordWatch>> watches;
    bool cancelled = false;
};

// The queues of the command's kernel. A record that no event handler can take is released. A record
// posted from a script line is added to the line's fence.
void PostToMainQueue(CommandArguments& args, EventPtr event, bool front = false);
void PostToSecondQueue(CommandArguments& args, EventPtr event);

// Work that needs the GUI library's windows or displays runs on the GUI thread: true there (every
// thread counts as the GUI thread without a kernel); from any other thread the command's line goes to
// the main queue as COMMAND_EXECUTE to run there, and false: the caller's command is done.
bool OnGuiThreadOrHandOver(CommandArguments& args);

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

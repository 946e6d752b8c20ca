#pragma once
// Runs command lines: from the console (GUI thread), from script files (the script thread), from
// COMMAND_EXECUTE records (the thread that serves their queue) and from "runonclient". A line names one
// of the commands in the table and its arguments; it is checked against the command's typed argument
// list before the command runs. Most commands turn their arguments into an event for the kernel's
// queues; the rest log what they know or do their work on the spot.
//
// The table never changes after construction and every command works on its own parser, so lines may
// run on several threads at once without a lock of the interpreter's own.

#include <wx/hashmap.h>
#include <wx/string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace KELO {

class CommandArguments;
class Kernel;
class ScriptThread;

// One argument of a command.
struct ArgumentSpec {
    enum TYPE : std::int32_t { STRING = 0, INTEGER = 1, UNSIGNED = 2, FLOAT = 3, BOOL = 4 };

    wxString name;                  // shown in the usage text
    std::int32_t type = STRING;
    bool required = true;           // optional arguments only follow required ones
};

class Interpreter {
public:
    // The code of a command: reads its arguments and does its work. The result is Execute's.
    using CommandCode = bool (*)(CommandArguments& arguments);

    struct Command {
        wxString name;
        std::vector<ArgumentSpec> arguments;
        CommandCode code = nullptr;
    };

    // kernel: the owner, whose queues, scenes, modules and parameters the commands reach; without
    // one the commands that need it do nothing.
    explicit Interpreter(Kernel* kernel = nullptr);
    // Stops the script thread (after the line it is running) and clears the table.
    virtual ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // Checks and runs one line. False for a blank or '#' line (nothing logged) and where a command
    // reports failure; true otherwise, also when the check refused the line (it logged why).
    bool Execute(const wxString& line);
    Kernel* GetKernel() const { return kernel; }
    // The check alone, with its messages.
    bool CheckCommand(const wxString& line) const;

    // "name arg:type [opt:type]"
    static wxString GetUsage(const Command& command);
    // The usage of a command by name, or the empty text.
    wxString GetUsage(const wxString& name) const;
    // Every command, in the table's order.
    const std::vector<Command>& GetCommands() const { return commands; }
    // "Available commands:\n" and every usage text, sorted, each followed by a line feed.
    wxString GetHelpText() const;

    // Queues a script file for the script thread, starting the thread for the first one. False only
    // when the thread could not be started (or the interpreter is being stopped).
    bool RunScript(const wxString& fileName);
    // Asks the script thread to end after its current line and waits for it. Later scripts are refused.
    // Ends the pauses of every thread at once, and the waits for off-line images.
    void StopScripts();
    bool IsStopRequested() const { return stopRequested.load(); }
    // Whether the script thread's loop is running.
    bool IsScriptBusy() const { return scriptBusy.load(); }
    void SetScriptBusy(bool busy) { scriptBusy = busy; }
    // Blocks the calling thread for the duration, or until the interpreter is stopped or its kernel
    // shuts down: a long pause must not hold up the end.
    void Pause(std::chrono::milliseconds duration);

    // Console completion. Both append to list and return its size afterwards.
    // The usage texts of the commands whose names start with the prefix (trimmed, ignoring case).
    std::size_t CompleteCommand(const wxString& prefix, std::vector<wxString>& list) const;
    // Folders ("name/") and then files in the typed path's folder whose names start with its last part.
    std::size_t CompleteFileName(const wxString& text, std::vector<wxString>& list) const;

private:
    void Add(const wxString& name, std::vector<ArgumentSpec> arguments, CommandCode code);
    const Command* Find(const wxString& name) const;

    Kernel* const kernel;
    std::vector<Command> commands;
    std::unordered_map<wxString, std::size_t, wxStringHash, wxStringEqual> index;

    std::mutex scriptLock;   // RunScript may be called from several threads
    std::unique_ptr<ScriptThread> scriptThread;
    std::atomic<bool> scriptBusy{false};
    std::atomic<bool> stopRequested{false};
    std::mutex pauseLock;
    std::condition_variable pauseWake;   // a stop request; the kernel stops its interpreter when it goes
};

}  // namespace KELO

#pragma once
// The thread that runs script files: one after another, in the order they were queued, each line
// through the interpreter on this thread, so the GUI stays responsive while a script runs or waits.

#include "base/condition.h"
#include "kernel/interpreter/interpretercommands.h"
#include "platform/platform.h"

#include <wx/string.h>
#include <wx/thread.h>

#include <deque>

namespace KELO {

class Interpreter;

class ScriptThread : public wxThread {
public:
    // A joinable thread; the interpreter owns it and waits for it.
    explicit ScriptThread(Interpreter& interpreter);

    // Appends the file to the queue and wakes the thread. Whether the file exists is found out when
    // its turn comes.
    void AddScript(const wxString& fileName);
    // Wakes the thread from its wait for scripts, or for the records of its line, so that it sees a stop
    // request at once.
    void Wake();

protected:
    ExitCode Entry() override;

private:
    // Runs one file; false when the thread was asked to stop meanwhile.
    bool RunFile(const wxString& fileName);
    // Runs one line and waits until the records it posted have taken effect.
    void ExecuteLine(const wxString& line);
    bool ShouldStop();

    Platform::CriticalSection addLock;
    Interpreter* interpreter;
    Platform::CriticalSection queueLock;
    Condition queueSignal;
    std::deque<wxString> queue;
    LineFence fence;   // the records the current line posted
};

}  // namespace KELO

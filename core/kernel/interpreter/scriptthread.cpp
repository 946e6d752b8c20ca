#include "kernel/interpreter/scriptthread.h"

#include "base/loghelper.h"
#include "kernel/interpreter/interpreter.h"
#include "kernel/kernel.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/txtstrm.h>
#include <wx/wfstream.h>

#include <exception>

namespace KELO {

namespace {
constexpr unsigned long QUEUE_WAIT_MS = 1000;
}

ScriptThread::ScriptThread(Interpreter& interpreter_)
    : wxThread(wxTHREAD_JOINABLE), interpreter(&interpreter_), queueSignal(queueLock)
{
}

void ScriptThread::AddScript(const wxString& fileName)
{
    Platform::CriticalSectionLocker addGuard(addLock);
    Platform::CriticalSectionLocker queueGuard(queueLock);
    queue.push_back(fileName);
    queueSignal.Signal();
}

void ScriptThread::Wake()
{
    fence.Cancel();
    Platform::CriticalSectionLocker guard(queueLock);
    queueSignal.Signal();
}

bool ScriptThread::ShouldStop()
{
    if (interpreter->IsStopRequested() || TestDestroy()) return true;
    const Kernel* kernel = Kernel::Get();
    return kernel && kernel->IsShuttingDown();
}

wxThread::ExitCode ScriptThread::Entry()
{
    interpreter->SetScriptBusy(true);
    try {
        while (!ShouldStop()) {
            wxString fileName;
            bool taken = false;
            {
                Platform::CriticalSectionLocker guard(queueLock);
                // The stop request is tested under the lock that Wake takes, so its signal cannot slip
                // in between the test and the wait.
                if (queue.empty() && !interpreter->IsStopRequested()) queueSignal.WaitTimeout(QUEUE_WAIT_MS);
                if (!queue.empty()) {
                    fileName = queue.front();
                    queue.pop_front();
                    taken = true;
                }
            }
            if (taken && !RunFile(fileName)) break;
        }
    } catch (const std::exception& error) {
        LogHelper("<ScriptThread>Scripts stopped after an unexpected error: " + wxString::FromUTF8(error.what()), LOG_ERROR);
    } catch (...) {
        LogHelper("<ScriptThread>Scripts stopped after an unexpected error", LOG_ERROR);
    }
    interpreter->SetScriptBusy(false);
    return 0;
}

bool ScriptThread::RunFile(const wxString& fileName)
{
    if (!wxFileName::FileExists(fileName)) {
        if (wxFileName::DirExists(fileName))
            LogHelper("<ScriptThread>Script file '" + fileName + "' cannot be read: it is a folder", LOG_WARNING);
        else
            LogHelper("<ScriptThread>Script file '" + fileName + "' not found", LOG_WARNING);
        return true;
    }
    std::unique_ptr<wxFileInputStream> stream;
    {
        wxLogNull quiet;   // reported below, once, in our own words
        stream = std::make_unique<wxFileInputStream>(fileName);
    }
    if (!stream->IsOk()) {
        LogHelper("<ScriptThread>Script file '" + fileName + "' cannot be read", LOG_WARNING);
        return true;
    }
    // A byte-order mark selects the encoding; without one the text is UTF-8, or Latin-1 where it is not.
    wxTextInputStream text(*stream, " \t", wxConvAuto());
    while (!stream->Eof()) {
        if (ShouldStop()) return false;
        const wxString line = text.ReadLine();
        if (stream->GetLastError() == wxSTREAM_READ_ERROR) {
            LogHelper("<ScriptThread>Script file '" + fileName + "' cannot be read", LOG_WARNING);
            return true;
        }
        // The line's records take effect before the next line runs.
        LineFence::Scope scope(fence);
        interpreter->Execute(line);
        fence.WaitAndClear();
    }
    return true;
}

}  // namespace KELO

#include "kernel/interpreter/scriptthread.h"

#include "base/text/filenamebytes.h"
#include "base/loghelper.h"
#include "kernel/interpreter/interpreter.h"
#include "kernel/kernel.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/txtstrm.h>
#include <wx/wfstream.h>

#include <exception>
#include <string>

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
    const Kernel* kernel = interpreter->GetKernel();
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

void ScriptThread::ExecuteLine(const wxString& line)
{
    // The line's records take effect before the next line runs.
    LineFence::Scope scope(fence);
    interpreter->Execute(line);
    fence.WaitAndClear();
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
    // A byte-order mark of UTF-16 or UTF-32 selects that encoding.
    unsigned char mark[4] = {};
    stream->Read(mark, sizeof mark);
    const std::size_t marked = stream->LastRead();
    stream->SeekI(0);
    const bool utf16 = marked >= 2 && ((mark[0] == 0xFF && mark[1] == 0xFE) || (mark[0] == 0xFE && mark[1] == 0xFF));
    const bool utf32 = marked == 4 && mark[0] == 0 && mark[1] == 0 && mark[2] == 0xFE && mark[3] == 0xFF;
    if (utf16 || utf32) {
        wxTextInputStream text(*stream, " \t", wxConvAuto());
        while (!stream->Eof()) {
            if (ShouldStop()) return false;
            const wxString line = text.ReadLine();
            if (stream->GetLastError() == wxSTREAM_READ_ERROR) {
                LogHelper("<ScriptThread>Script file '" + fileName + "' cannot be read", LOG_WARNING);
                return true;
            }
            ExecuteLine(line);
        }
        return true;
    }
    // Otherwise the text is UTF-8, and the bytes of a line that are no UTF-8 stay as they are, as those
    // of file names do: a script names the files of an older disk (Latin-1 names) byte for byte.
    wxBufferedInputStream bytes(*stream);
    if (marked >= 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) bytes.SeekI(3);
    std::string line;
    for (;;) {
        if (ShouldStop()) return false;
        const int c = bytes.GetC();
        if (c == wxEOF) {
            if (bytes.GetLastError() == wxSTREAM_READ_ERROR) {
                LogHelper("<ScriptThread>Script file '" + fileName + "' cannot be read", LOG_WARNING);
                return true;
            }
            if (!line.empty()) ExecuteLine(FileNameFromBytes(line));
            return true;
        }
        if (c != '\n' && c != '\r') {
            line.push_back(static_cast<char>(c));
            continue;
        }
        if (c == '\r' && bytes.Peek() == '\n') bytes.GetC();   // "\r\n" ends one line
        ExecuteLine(FileNameFromBytes(line));
        line.clear();
    }
}

}  // namespace KELO

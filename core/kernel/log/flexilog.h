#pragma once
// The log sink: every record goes to the log file and, on the GUI thread, to the log pane.
//
// A record is one line: a line break, the local clock ("%H:%M:%S"), a blank, the kernel's microsecond
// stamp, a blank, the level's prefix and the text. Only the GUI thread and the event-handler thread
// write; other threads hand their messages to the GUI thread through the main queue.

#include "base/loghelper.h"

#include <wx/log.h>
#include <wx/string.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace KELO {

// Where records are shown besides the file. The GUI's log pane implements it.
class LogPane {
public:
    virtual ~LogPane() = default;
    // Called on the GUI thread only. head is the line break, clock, stamp and prefix.
    virtual void AppendRecord(const wxString& head, const wxString& text, int level) = 0;
    // Tells the user about a fatal error; the process ends right after.
    virtual void ShowFatal(const wxString& text) = 0;
};

// The text as a pane shows it: a line longer than maxChars characters keeps its first maxChars and ends
// with "... (<length> characters)". A text control lays out each line whole, and one line of tens of
// thousands of characters (a path that a bad file names, say) would hold the GUI thread for many
// seconds; the log file keeps the whole text.
inline constexpr std::size_t PANE_LINE_CHARS = 1000;
wxString CutLongLines(const wxString& text, std::size_t maxChars = PANE_LINE_CHARS);

class FlexiLog : public wxLog, public LogSink {
public:
    // Opens the log file at DefaultFilePath(), or in the per-user folder when that path is not ours. A
    // file that another running instance writes is left alone: this one then writes a numbered name
    // beside it ("KELO_host_2.log") and says so.
    explicit FlexiLog(LogPane* pane);
    // Opens the log file at the given path, or at a numbered name beside it while another running
    // instance writes there (and nowhere else).
    FlexiLog(LogPane* pane, const wxString& filePath);
    ~FlexiLog() override;

    // The log that LogHelper writes to, or null.
    static FlexiLog* GetActive();
    // Makes log the sink of LogHelper (null: none). The object stays the caller's.
    static void SetActive(FlexiLog* log);
    // SetActive, and also wxWidgets' active log target, so the library's own messages land in the
    // same file. Returns the library's previous target, which the caller then owns.
    static wxLog* Install(FlexiLog* log);

    // Routes one message by level and thread.
    void LogMessage(const wxString& text, int level) override;

    void SetPaneOutput(bool on) { paneOutput = on; }
    // Called on the GUI thread. Records still waiting for the old pane are dropped.
    void SetPane(LogPane* newPane);
    LogPane* GetPane() const { return pane.load(); }
    // On the GUI thread: shows the records that the event thread wrote since the last call. The
    // library calls Flush whenever the GUI thread goes idle.
    void FlushPane();
    void Flush() override;
    void SetSyncEveryMessage(bool on) { syncEveryMessage = on; }
    bool GetSyncEveryMessage() const { return syncEveryMessage; }
    // Errors (level 1 and fatal ones) also go to standard error, one line each ("Error: " and the text):
    // for runs from a terminal, with scripts or files on the command line.
    void SetErrorsToStderr(bool on) { errorsToStderr = on; }
    // From now on every thread writes its records itself instead of handing them to the GUI thread:
    // the process is about to end and the queue will not be served again.
    void WriteOnEveryThread() { everyThreadWrites = true; }

    bool HasFile() const { return fd >= 0; }
    const wxString& GetFilePath() const { return filePath; }
    // The path another running instance was writing when this one chose its numbered name, else empty.
    const wxString& GetBusyPath() const { return busyPath; }

    // The temporary folder, the path separator and "KELO_" + computer name + ".log".
    static wxString DefaultFilePath();
    // The line break, clock, blank, stamp, blank and prefix that start a record of that level.
    static wxString RecordHead(int level, std::uint64_t stamp, const wxString& clock);
    // The prefix of a level: "Error: ", "Warning: ", "Debug: " or nothing.
    static const char* LevelPrefix(int level);
    // Text of a message made on a thread that may not write: stamp, blank, text and the thread tag.
    static wxString AsyncText(const wxString& text, std::uint64_t stamp, std::uint32_t threadID);

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;

    // The text as it is written: control characters other than line breaks and tabs (binary garbage a
    // message quotes from a bad file) are shown as \xNN.
    static wxString Printable(const wxString& text);

private:
    void OpenFile(const wxString& path, bool allowFallback);
    // Opens the file at path, or at the first numbered name beside it that no running instance writes.
    // False when none could be opened as ours.
    bool OpenFirstFree(const wxString& path);
    // Hands the message to the GUI thread when this thread may not write. False: write it here.
    bool RouteToWriterThread(const wxString& text, int level);
    void WriteRecord(int level, const wxString& text);
    [[noreturn]] void Fatal(const wxString& text);

    bool OnGuiThread() const;

    struct PaneRecord {
        wxString head, text;
        int level;
    };

    std::atomic<LogPane*> pane{nullptr};
    std::atomic<bool> paneOutput{true};
    std::mutex pendingLock;
    std::vector<PaneRecord> pendingPane;   // written on the event thread, shown by the GUI thread
    std::atomic<bool> syncEveryMessage{false};
    std::atomic<bool> errorsToStderr{false};
    std::atomic<bool> everyThreadWrites{false};
    int fd = -1;
    bool echoStderr = false;   // KELO_LOG_STDERR=1: scripted runs and tests see the log on stderr
    wxString filePath;
    wxString busyPath;
    // Other threads may write directly while no event handler exists. Recursive: a pane that logs while
    // it shows a record must not lock its own thread out.
    std::recursive_mutex writeLock;
};

}  // namespace KELO

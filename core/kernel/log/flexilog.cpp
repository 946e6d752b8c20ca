#include "kernel/log/flexilog.h"

#include "kernel/kernel.h"
#include "kernel/processexit.h"
#include "platform/platform.h"

#include <wx/app.h>
#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KELO {

namespace {
std::atomic<FlexiLog*> activeLog{nullptr};

constexpr int FILE_BUSY = -2;   // another running instance writes it
constexpr int MAX_NUMBERED_FILES = 99;

// Opens path for writing without following a symbolic link, and truncates it only when it is a
// regular file of ours that no running instance holds (each instance keeps a lock on its file while it
// runs): the temporary folder is shared, and the name is predictable. Opened without blocking, so a
// pipe left at that name cannot hold start-up up. -1 when it is not ours, FILE_BUSY when it is in use.
int OpenOwnFile(const wxString& path)
{
    const wxScopedCharBuffer name = path.fn_str();
    const int fd = ::open(name.data(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? FILE_BUSY : -1;
    }
    if (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// "KELO_host.log" numbered 2 and up: "KELO_host_2.log".
wxString NumberedPath(const wxString& path, int number)
{
    if (number <= 1) return path;
    wxFileName name(path);
    name.SetName(name.GetName() + wxString::Format("_%d", number));
    return name.GetFullPath();
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

std::uint64_t Stamp()
{
    if (Kernel* kernel = Kernel::Get()) return kernel->GetTime();
    return Kernel::ClockMicroseconds();
}
}  // namespace

namespace {
bool EchoRequested()
{
    const char* value = std::getenv("KELO_LOG_STDERR");
    return value && value[0] && value[0] != '0';
}
}  // namespace

FlexiLog::FlexiLog(LogPane* pane_) : pane(pane_), echoStderr(EchoRequested())
{
    // The program's own level; the library's copy is left at its maximum and its messages are filtered
    // by ours where they arrive (DoLogRecord), so no thread ever writes the library's plain static.
    KELO::SetLogLevel(10000);
    SetVerbose(true);
    OpenFile(DefaultFilePath(), true);
}

FlexiLog::FlexiLog(LogPane* pane_, const wxString& path) : pane(pane_), echoStderr(EchoRequested())
{
    KELO::SetLogLevel(10000);
    SetVerbose(true);
    OpenFile(path, false);
}

FlexiLog::~FlexiLog()
{
    FlexiLog* self = this;
    activeLog.compare_exchange_strong(self, nullptr);
    ReleaseLogSink(this);
    if (fd >= 0) ::close(fd);
}

FlexiLog* FlexiLog::GetActive() { return activeLog.load(); }

void FlexiLog::SetActive(FlexiLog* log)
{
    activeLog.store(log);
    SetLogSink(log);
}

wxLog* FlexiLog::Install(FlexiLog* log)
{
    SetActive(log);
    return wxLog::SetActiveTarget(log);
}

wxString FlexiLog::DefaultFilePath()
{
    return wxFileName::GetTempDir() + wxFileName::GetPathSeparator() + "KELO_" +
           wxString::FromUTF8(Platform::ComputerName()) + ".log";
}

bool FlexiLog::OpenFirstFree(const wxString& path)
{
    for (int number = 1; number <= MAX_NUMBERED_FILES; ++number) {
        const wxString candidate = NumberedPath(path, number);
        const int opened = OpenOwnFile(candidate);
        if (opened == FILE_BUSY) {
            if (busyPath.empty()) busyPath = candidate;
            continue;
        }
        if (opened < 0) return false;
        fd = opened;
        filePath = candidate;
        if (number == 1) busyPath.clear();
        return true;
    }
    return false;
}

void FlexiLog::OpenFile(const wxString& path, bool allowFallback)
{
    if (!OpenFirstFree(path) && allowFallback) {
        // Someone else's file (or a link) holds the shared name: keep ours in the per-user folder.
        wxFileName fallback(Kernel::DefaultUserDir(), wxFileName(path).GetFullName());
        fallback.Mkdir(0700, wxPATH_MKDIR_FULL);
        OpenFirstFree(fallback.GetFullPath());
    }
    if (fd < 0) {
        filePath.clear();
        return;
    }
    if (busyPath.empty()) return;
    // Another instance is running: its file stays as it is, and the user learns where this one's is.
    const wxString note = "<FlexiLog>The log file '" + busyPath + "' is in use by another running instance; this "
                          "instance logs to '" + filePath + "'";
    WriteRecord(LOG_WARNING, note);
    if (!echoStderr) {
        const wxString line = note + "\n";
        const wxScopedCharBuffer bytes = line.utf8_str();   // points into line
        std::fwrite(bytes.data(), 1, bytes.length(), stderr);
        std::fflush(stderr);
    }
}

const char* FlexiLog::LevelPrefix(int level)
{
    switch (level) {
    case 0:
    case 1: return "Error: ";
    case 2: return "Warning: ";
    case 5:
    case 6:
    case 7:
    case 8: return "Debug: ";
    default: return "";
    }
}

wxString FlexiLog::RecordHead(int level, std::uint64_t stamp, const wxString& clock)
{
    wxString head = "\n";
    head << clock << ' ' << wxString::Format("%llu", static_cast<unsigned long long>(stamp)) << ' ' << LevelPrefix(level);
    return head;
}

wxString FlexiLog::AsyncText(const wxString& text, std::uint64_t stamp, std::uint32_t threadID)
{
    wxString out = wxString::Format("%llu ", static_cast<unsigned long long>(stamp));
    out << text << wxString::Format(" [async thread=%lu]", static_cast<unsigned long>(threadID));
    return out;
}

bool FlexiLog::OnGuiThread() const
{
    Kernel* kernel = Kernel::Get();
    return !kernel || kernel->GetMainThreadID() == Platform::CurrentThreadID();
}

void FlexiLog::SetPane(LogPane* newPane)
{
    std::lock_guard<std::mutex> guard(pendingLock);
    pendingPane.clear();
    pane = newPane;
}

void FlexiLog::FlushPane()
{
    if (!OnGuiThread()) return;
    std::vector<PaneRecord> waiting;
    {
        std::lock_guard<std::mutex> guard(pendingLock);
        waiting.swap(pendingPane);
    }
    LogPane* target = pane.load();
    if (!target || !paneOutput) return;
    for (const PaneRecord& record : waiting) target->AppendRecord(record.head, record.text, record.level);
}

void FlexiLog::Flush()
{
    FlushPane();
    wxLog::Flush();
}

bool FlexiLog::RouteToWriterThread(const wxString& text, int level)
{
    Kernel* kernel = Kernel::Get();
    if (!kernel) return false;   // before the kernel exists every caller counts as the GUI thread
    // While the kernel shuts down, or the process ends, the main queue is served no more: every thread
    // writes for itself.
    if (kernel->IsShuttingDown() || everyThreadWrites.load()) return false;
    const std::uint32_t thread = Platform::CurrentThreadID();
    if (kernel->IsLogWriterThread(thread)) return false;
    return kernel->PostLogMessage(AsyncText(text, kernel->GetTime(), thread), level);
}

void FlexiLog::LogMessage(const wxString& text, int level)
{
    if (level < 0 || level > 8) return;
    if (level == 0) Fatal(text);
    if (RouteToWriterThread(text, level)) return;
    const unsigned long current = KELO::GetLogLevel();
    switch (level) {
    case 1:
    case 2:
    case 4:
    case 6:
        if (static_cast<unsigned long>(level) <= current) WriteRecord(level, text);
        break;
    case 5:
        if (5 <= current && GetVerbose()) WriteRecord(5, text);
        break;
    default:   // 3, 7 and 8 are plain messages
        if (3 <= current) WriteRecord(3, text);
        break;
    }
}

void FlexiLog::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&)
{
    // The library's own messages (and any wxLogXXX call) arrive here, past the library's own level,
    // which stays at its maximum: the program's level decides.
    const int ourLevel = level > 8 ? 3 : int(level);
    if (ourLevel == 0) Fatal(msg);
    if (static_cast<unsigned long>(ourLevel) > KELO::GetLogLevel()) return;
    if (RouteToWriterThread(msg, ourLevel)) return;
    WriteRecord(ourLevel, msg);
}

wxString CutLongLines(const wxString& text, std::size_t maxChars)
{
    wxString out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        const std::size_t length = (end == wxString::npos ? text.length() : end) - start;
        if (length > maxChars) out << text.substr(start, maxChars) << wxString::Format("... (%zu characters)", length);
        else out << text.substr(start, length);
        if (end == wxString::npos) return out;
        out << '\n';
        start = end + 1;
    }
}

wxString FlexiLog::Printable(const wxString& text)
{
    const auto isControl = [](wxUniChar c) {
        const auto code = c.GetValue();
        return (code < 0x20 && code != '\n' && code != '\t') || code == 0x7F;
    };
    bool clean = true;
    for (wxUniChar c : text)
        if (isControl(c)) {
            clean = false;
            break;
        }
    if (clean) return text;
    wxString out;
    out.reserve(text.length() + 16);
    for (wxUniChar c : text) {
        if (isControl(c)) out << wxString::Format("\\x%02X", unsigned(c.GetValue()));
        else out << c;
    }
    return out;
}

void FlexiLog::WriteRecord(int level, const wxString& rawText)
{
    const wxString text = Printable(rawText);
    const wxString clock = wxDateTime::Now().Format("%H:%M:%S");
    const wxString head = RecordHead(level, Stamp(), clock);
    std::lock_guard<std::recursive_mutex> guard(writeLock);
    if (fd >= 0) {
        const wxScopedCharBuffer headUtf8 = head.utf8_str();
        const wxScopedCharBuffer textUtf8 = text.utf8_str();
        WriteAll(fd, headUtf8.data(), headUtf8.length());
        WriteAll(fd, textUtf8.data(), textUtf8.length());
        if (syncEveryMessage) ::fsync(fd);
    }
    if (echoStderr) {
        // The buffer belongs to the string it came from, so the string must outlive it.
        const wxString record = head + text;
        const wxScopedCharBuffer line = record.utf8_str();
        std::fwrite(line.data(), 1, line.length(), stderr);
        std::fflush(stderr);
    } else if (errorsToStderr.load() && level <= LOG_ERROR) {
        const wxString record = LevelPrefix(level) + text + "\n";
        const wxScopedCharBuffer line = record.utf8_str();
        std::fwrite(line.data(), 1, line.length(), stderr);
        std::fflush(stderr);
    }
    // The pane is a window: only the GUI thread may touch it. Records written on the event thread
    // wait for the GUI thread's next record or idle time, in the order they were written.
    if (!pane.load() || !paneOutput) return;
    if (OnGuiThread()) {
        FlushPane();
        if (LogPane* target = pane.load()) target->AppendRecord(head, text, level);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(pendingLock);
        pendingPane.push_back({head, text, level});
    }
    wxWakeUpIdle();
}

void FlexiLog::Fatal(const wxString& text)
{
    // The records still waiting for the GUI thread come first; then the reason, on disk before the
    // process goes.
    everyThreadWrites = true;
    RunProcessEndHook();
    WriteRecord(0, text);
    if (fd >= 0) ::fsync(fd);
    LogPane* target = pane.load();
    if (target && paneOutput && OnGuiThread()) {
        target->ShowFatal(text);
    } else {
        const wxScopedCharBuffer utf8 = text.utf8_str();
        std::fprintf(stderr, "Fatal Error: %s\n", utf8.data());
    }
    std::abort();
}

}  // namespace KELO

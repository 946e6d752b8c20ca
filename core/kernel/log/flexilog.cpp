#include "kernel/log/flexilog.h"

#include "kernel/kernel.h"
#include "platform/platform.h"

#include <wx/app.h>
#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KELO {

namespace {
std::atomic<FlexiLog*> activeLog{nullptr};

// Opens path for writing without following a symbolic link, and truncates it only when it is a
// regular file of ours: the temporary folder is shared, and the name is predictable. Opened without
// blocking, so a pipe left at that name cannot hold start-up up.
int OpenOwnFile(const wxString& path)
{
    const wxScopedCharBuffer name = path.fn_str();
    const int fd = ::open(name.data(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || ::ftruncate(fd, 0) != 0 ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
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
    SetLogLevel(10000);
    SetVerbose(true);
    OpenFile(DefaultFilePath(), true);
}

FlexiLog::FlexiLog(LogPane* pane_, const wxString& path) : pane(pane_), echoStderr(EchoRequested())
{
    SetLogLevel(10000);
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

void FlexiLog::OpenFile(const wxString& path, bool allowFallback)
{
    fd = OpenOwnFile(path);
    filePath = path;
    if (fd >= 0 || !allowFallback) {
        if (fd < 0) filePath.clear();
        return;
    }
    // Someone else's file (or a link) holds the shared name: keep ours in the per-user folder.
    wxFileName fallback(Kernel::DefaultUserDir(), wxFileName(path).GetFullName());
    fallback.Mkdir(0700, wxPATH_MKDIR_FULL);
    fd = OpenOwnFile(fallback.GetFullPath());
    filePath = fd >= 0 ? fallback.GetFullPath() : wxString();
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
    // While the kernel shuts down its event machinery goes away: every thread writes for itself.
    if (kernel->IsShuttingDown()) return false;
    const std::uint32_t thread = Platform::CurrentThreadID();
    if (kernel->IsLogWriterThread(thread)) return false;
    return kernel->PostLogMessage(AsyncText(text, kernel->GetTime(), thread), level);
}

void FlexiLog::LogMessage(const wxString& text, int level)
{
    if (level < 0 || level > 8) return;
    if (level == 0) Fatal(text);
    if (RouteToWriterThread(text, level)) return;
    const unsigned long current = GetLogLevel();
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
    // The library's own messages (and any wxLogXXX call) arrive here.
    const int ourLevel = level > 8 ? 3 : int(level);
    if (ourLevel == 0) Fatal(msg);
    if (RouteToWriterThread(msg, ourLevel)) return;
    WriteRecord(ourLevel, msg);
}

void FlexiLog::WriteRecord(int level, const wxString& text)
{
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
    // Keep the reason on disk before the process goes.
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

#include "kernel/io/filereplacer.h"

#include <wx/filename.h>
#include <wx/stream.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace KELO {

namespace {

std::atomic<std::size_t> failAfterForTesting{0};

constexpr std::size_t BUFFER_SIZE = 1000000;   // large writes, few system calls

wxString SystemError(int code) { return wxString::FromUTF8(std::strerror(code)); }

// Whether a write by this user would be refused by the file's mode bits. Checked by hand: a process
// with privileges (root in CI) may write anyway, but the user asked to keep the file.
bool ModeForbidsWriting(const struct stat& info)
{
    if (info.st_uid == ::geteuid()) return (info.st_mode & S_IWUSR) == 0;
    bool inGroup = info.st_gid == ::getegid();
    if (!inGroup) {
        const int count = ::getgroups(0, nullptr);
        if (count > 0) {
            std::vector<gid_t> groups(static_cast<std::size_t>(count));
            const int got = ::getgroups(count, groups.data());
            inGroup = got > 0 && std::find(groups.begin(), groups.begin() + got, info.st_gid) != groups.begin() + got;
        }
    }
    return (info.st_mode & (inGroup ? S_IWGRP : S_IWOTH)) == 0;
}

}  // namespace

// The temporary file's stream: its own buffer over the file descriptor, every write checked. A write
// that the file takes only in part is continued until every byte is taken; one that takes nothing is an
// error, which sticks: nothing more is written. It seeks as a file stream does (what is buffered is
// written out first): chunked formats fill in length words by going back.
class FileReplacer::CheckedStream : public wxOutputStream {
public:
    CheckedStream(int fd, std::size_t limit) : fd(fd), limit(limit) { buffer.reserve(BUFFER_SIZE); }
    ~CheckedStream() override { CloseFile(); }

    bool IsSeekable() const override { return true; }   // always a regular file beside the target

    // Writes out what the buffer holds; false on an error (remembered).
    bool FlushBuffer()
    {
        if (failure) return false;
        const char* data = buffer.data();
        std::size_t left = buffer.size();
        while (left > 0) {
            std::size_t chunk = left;
            if (limit > 0) {
                if (written >= limit) return Fail(ENOSPC);
                chunk = std::min(chunk, limit - written);
            }
            const ssize_t n = ::write(fd, data, chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return Fail(errno);
            if (n == 0) return Fail(ENOSPC);
            data += n;
            left -= std::size_t(n);
            written += std::size_t(n);
        }
        buffer.clear();
        return true;
    }

    // Flushes the buffer and the file to the disk and closes it; false on any error.
    bool Finish()
    {
        if (!FlushBuffer()) return false;
        if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return Fail(errno);
        return CloseFile();
    }

    int ErrorCode() const { return failure; }

protected:
    wxFileOffset OnSysSeek(wxFileOffset pos, wxSeekMode mode) override
    {
        if (fd < 0 || !FlushBuffer()) return wxInvalidOffset;
        const int whence = mode == wxFromCurrent ? SEEK_CUR : mode == wxFromEnd ? SEEK_END : SEEK_SET;
        const off_t at = ::lseek(fd, off_t(pos), whence);
        return at < 0 ? wxInvalidOffset : wxFileOffset(at);
    }

    wxFileOffset OnSysTell() const override
    {
        const off_t at = fd < 0 ? -1 : ::lseek(fd, 0, SEEK_CUR);
        return at < 0 ? wxInvalidOffset : wxFileOffset(at) + wxFileOffset(buffer.size());
    }

    std::size_t OnSysWrite(const void* data, std::size_t size) override
    {
        if (failure || fd < 0) {
            m_lasterror = wxSTREAM_WRITE_ERROR;
            return 0;
        }
        const char* bytes = static_cast<const char*>(data);
        std::size_t taken = 0;
        while (taken < size) {
            if (buffer.size() == BUFFER_SIZE && !FlushBuffer()) break;
            const std::size_t part = std::min(size - taken, BUFFER_SIZE - buffer.size());
            buffer.insert(buffer.end(), bytes + taken, bytes + taken + part);
            taken += part;
        }
        return taken;
    }

private:
    bool Fail(int code)
    {
        if (!failure) failure = code ? code : EIO;
        m_lasterror = wxSTREAM_WRITE_ERROR;
        return false;
    }

    bool CloseFile()
    {
        if (fd < 0) return failure == 0;
        const int closing = fd;
        fd = -1;
        if (::close(closing) != 0 && errno != EINTR) return Fail(errno);
        return failure == 0;
    }

    int fd;
    const std::size_t limit;
    std::size_t written = 0;
    std::vector<char> buffer;
    int failure = 0;
};

void FileReplacer::FailWritesAfterForTesting(std::size_t bytes) { failAfterForTesting = bytes; }

FileReplacer::FileReplacer(const wxString& target_) : target(target_)
{
    const wxFileName name(target);
    if (name.GetFullName().empty()) {
        error = "no file name";
        return;
    }
    struct stat info {};
    const bool exists = ::stat(target.fn_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) {
        error = "it is a folder";
        return;
    }
    if (exists && ModeForbidsWriting(info)) {
        error = "it is read-only";
        return;
    }
    // A prefix without a folder would put the file in the temporary folder, from where a rename into
    // place may cross file systems.
    wxString folder = name.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR);
    if (folder.empty()) folder = "./";
    const wxString templateName = folder + "." + name.GetFullName() + ".XXXXXX";
    const wxScopedCharBuffer pattern = templateName.fn_str();   // points into templateName
    std::vector<char> path(pattern.data(), pattern.data() + std::strlen(pattern.data()) + 1);
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        error = SystemError(errno);
        return;
    }
    tempPath = wxString(path.data(), *wxConvFileName);
    // The temporary file is private to us; the result gets the target's permissions, or the usual
    // ones for a new file.
    ::fchmod(fd, exists ? (info.st_mode & 07777) : 0644);
    stream = std::make_unique<CheckedStream>(fd, failAfterForTesting.load());
}

FileReplacer::~FileReplacer()
{
    if (!committed) Discard();
}

bool FileReplacer::IsOk() const { return stream != nullptr; }

wxString FileReplacer::Error() const
{
    if (error.empty() && stream && stream->ErrorCode()) return SystemError(stream->ErrorCode());
    return error;
}

wxOutputStream& FileReplacer::Stream() { return *stream; }

bool FileReplacer::Commit()
{
    if (!stream || committed) return false;
    bool ok = stream->GetLastError() == wxSTREAM_NO_ERROR && stream->Finish();
    if (!ok && stream->ErrorCode()) error = SystemError(stream->ErrorCode());
    if (ok && std::rename(tempPath.fn_str(), target.fn_str()) != 0) {
        error = SystemError(errno);
        ok = false;
    }
    if (!ok) {
        if (error.empty()) error = "the file could not be written";
        Discard();
        return false;
    }
    committed = true;
    stream.reset();
    return true;
}

bool FileReplacer::Remove(const wxString& target, wxString& error)
{
    struct stat info {};
    if (::stat(target.fn_str(), &info) != 0) {
        if (errno == ENOENT) return true;
        error = SystemError(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = "it is a folder";
        return false;
    }
    if (ModeForbidsWriting(info)) {
        error = "it is read-only";
        return false;
    }
    if (std::remove(target.fn_str()) != 0 && errno != ENOENT) {
        error = SystemError(errno);
        return false;
    }
    return true;
}

void FileReplacer::Discard()
{
    stream.reset();   // closes the file without writing out what is left in the buffer
    if (!tempPath.empty()) std::remove(tempPath.fn_str());
    tempPath.clear();
}

}  // namespace KELO

#include "kernel/io/filereplacer.h"

#include <wx/file.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/wfstream.h>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace KELO {

// The temporary file's stream. A write to a file may take fewer bytes than it was given (a full disk, a
// size limit) without an error; wxFile takes that short count as the whole write, and the rest would be
// lost unnoticed. This stream writes on until every byte is taken, and a write that takes none is an
// error of the stream. It seeks as a file stream does: writers fill in length words by going back.
class FileReplacer::WholeWriteStream : public wxOutputStream {
public:
    explicit WholeWriteStream(int fd) : fd(fd) {}

    bool IsSeekable() const override { return true; }   // always a regular file beside the target

protected:
    wxFileOffset OnSysSeek(wxFileOffset pos, wxSeekMode mode) override
    {
        const int whence = mode == wxFromCurrent ? SEEK_CUR : mode == wxFromEnd ? SEEK_END : SEEK_SET;
        const off_t at = ::lseek(fd, off_t(pos), whence);
        return at < 0 ? wxInvalidOffset : wxFileOffset(at);
    }
    wxFileOffset OnSysTell() const override
    {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        return at < 0 ? wxInvalidOffset : wxFileOffset(at);
    }

    std::size_t OnSysWrite(const void* data, std::size_t size) override
    {
        const auto* bytes = static_cast<const char*>(data);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd, bytes + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                m_lasterror = wxSTREAM_WRITE_ERROR;
                break;
            }
            done += std::size_t(n);
        }
        return done;
    }

private:
    int fd;
};

FileReplacer::FileReplacer(const wxString& target_) : target(target_)
{
    const wxFileName name(target);
    if (name.GetFullName().empty()) return;
    file = std::make_unique<wxFile>();
    {
        wxLogNull quiet;   // a folder we cannot write to is reported by the caller, once
        // A prefix without a folder would put the file in the temporary folder, from where a rename
        // into place may cross file systems.
        wxString folder = name.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR);
        if (folder.empty()) folder = "./";
        tempPath = wxFileName::CreateTempFileName(folder + "." + name.GetFullName() + ".", file.get());
    }
    if (tempPath.empty() || !file->IsOpened()) {
        file.reset();
        tempPath.clear();
        return;
    }
    // The temporary file is private to us; the result gets the target's permissions, or the usual
    // ones for a new file.
    struct stat info {};
    const mode_t mode = ::stat(target.fn_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
    ::fchmod(file->fd(), mode);
    fileStream = std::make_unique<WholeWriteStream>(file->fd());
    buffered = std::make_unique<wxBufferedOutputStream>(*fileStream, 1000000);   // large writes, few system calls
}

FileReplacer::~FileReplacer()
{
    if (!committed) Discard();
}

bool FileReplacer::IsOk() const { return buffered != nullptr; }

wxOutputStream& FileReplacer::Stream() { return *buffered; }

bool FileReplacer::Commit()
{
    if (!buffered || committed) return false;
    bool ok = buffered->Close() && buffered->GetLastError() == wxSTREAM_NO_ERROR &&
              fileStream->GetLastError() == wxSTREAM_NO_ERROR;
    {
        wxLogNull quiet;
        ok = file->Flush() && ok;
        ok = file->Close() && ok;
    }
    if (ok) ok = std::rename(tempPath.fn_str(), target.fn_str()) == 0;
    if (!ok) {
        Discard();
        return false;
    }
    committed = true;
    buffered.reset();
    fileStream.reset();
    file.reset();
    return true;
}

void FileReplacer::Discard()
{
    buffered.reset();
    fileStream.reset();
    if (file) {
        wxLogNull quiet;
        file->Close();
        file.reset();
    }
    if (!tempPath.empty()) std::remove(tempPath.fn_str());
    tempPath.clear();
}

}  // namespace KELO

#include "kernel/io/filereplacer.h"

#include <wx/file.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/wfstream.h>

#include <cstdio>
#include <sys/stat.h>

namespace KELO {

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
    fileStream = std::make_unique<wxFileOutputStream>(*file);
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

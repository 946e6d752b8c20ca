#pragma once
// Writes a file through a temporary file in the same folder, which replaces the target only once
// everything was written and closed without an error. A failed or abandoned write therefore leaves an
// existing file as it was, and readers never see a half-written one.

#include <wx/string.h>

#include <memory>

class wxFile;
class wxBufferedOutputStream;
class wxOutputStream;

namespace KELO {

class FileReplacer {
public:
    // Creates the temporary file beside target; IsOk() tells whether that worked.
    explicit FileReplacer(const wxString& target);
    // Removes the temporary file unless Commit succeeded.
    ~FileReplacer();
    FileReplacer(const FileReplacer&) = delete;
    FileReplacer& operator=(const FileReplacer&) = delete;

    bool IsOk() const;
    // The buffered stream into the temporary file. Only while IsOk().
    wxOutputStream& Stream();
    // Flushes and closes the temporary file and renames it over the target. False when any write,
    // the close or the rename failed; the target is then untouched. Callers log the failure.
    bool Commit();

    const wxString& Target() const { return target; }

private:
    class WholeWriteStream;
    void Discard();

    wxString target;
    wxString tempPath;
    std::unique_ptr<wxFile> file;
    std::unique_ptr<WholeWriteStream> fileStream;
    std::unique_ptr<wxBufferedOutputStream> buffered;
    bool committed = false;
};

}  // namespace KELO

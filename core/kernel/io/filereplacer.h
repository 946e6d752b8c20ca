#pragma once
// Writes a file through a temporary file in the same folder, which replaces the target only once every
// byte was written, flushed to the disk and closed without an error. A failed or abandoned write
// therefore leaves an existing file byte for byte as it was, the temporary file is removed, and readers
// never see a half-written file.
//
// Every write is checked: a write that the file takes only in part (a full disk, a size limit) is an
// error, as is a failing flush or close; nothing is written after an error, and nothing after the end.

#include <wx/string.h>

#include <cstddef>
#include <memory>

class wxOutputStream;

namespace KELO {

class FileReplacer {
public:
    // Checks the target and creates the temporary file beside it; IsOk() tells whether that worked,
    // Error() why not. An existing target that is a folder, or that the user may not write (its mode
    // bits say so, whatever privileges the process has), is refused as a write to it would be.
    explicit FileReplacer(const wxString& target);
    // Removes the temporary file unless Commit succeeded.
    ~FileReplacer();
    FileReplacer(const FileReplacer&) = delete;
    FileReplacer& operator=(const FileReplacer&) = delete;

    bool IsOk() const;
    // The buffered stream into the temporary file. Only while IsOk(). After a failed write it reports
    // wxSTREAM_WRITE_ERROR and takes nothing more.
    wxOutputStream& Stream();
    // Writes out the buffer, flushes the file to the disk, closes it and renames it over the target.
    // False when any write, the flush, the close or the rename failed; the target is then untouched
    // and the temporary file gone. Callers log the failure, with Error().
    bool Commit();
    // Why the file could not be written ("it is a folder", "No space left on device"), or empty.
    wxString Error() const;

    const wxString& Target() const { return target; }

    // Removes the target file, as a replacement would take its place: a target that is not there is
    // no error, one that is a folder or that the user may not write is refused as a write is. False
    // with the reason in error when the file stays.
    static bool Remove(const wxString& target, wxString& error);

    // For tests: the temporary files of later replacers take this many bytes and then fail as a full
    // disk does (0: no limit).
    static void FailWritesAfterForTesting(std::size_t bytes);

private:
    class CheckedStream;
    void Discard();

    wxString target;
    wxString tempPath;
    wxString error;
    std::unique_ptr<CheckedStream> stream;
    bool committed = false;
};

}  // namespace KELO

#pragma once
// The frame every import/export module shares: the import runs as one job on a thread of its own and
// reports how long it took; files are opened through OpenInputStream, which decompresses gzip files and
// reads the first entry of zip and tar archives.

#include "kernel/threads/threadpool.h"

#include <wx/stopwatch.h>
#include <wx/stream.h>
#include <wx/string.h>

#include <cstdint>
#include <memory>

namespace KELO {

class IOModule;

// The file, a decompressing stream over it, or an archive stream at its first entry; null (logged)
// when the file is missing or cannot be read.
std::unique_ptr<wxInputStream> OpenInputStream(const wxString& fileName);

// What decides the module of a file: the extension of the name after a compression ending is dropped
// and, for an archive, the name of its first entry.
wxString EffectiveExtension(const wxString& fileName);

// An import on its own thread. Run opens the file, calls Parse, logs "<Tag>Scene parsed in %.3f secs,
// ID %lu, " with the file name (or that the scene was not loaded, when Parse failed) and posts
// SCENE_IMPORTED behind the scene requests the parse posted.
class ImportJob : public ThreadPoolJob {
public:
    ImportJob(std::shared_ptr<IOModule> module, const wxString& fileName, std::uint16_t sceneID, std::uint32_t rootNodeID);

    void Run() final;

protected:
    // Reads the stream and posts the scene requests; false when the file could not be read (logged).
    virtual bool Parse(wxInputStream& stream) = 0;
    // Work that must end before the import is announced (jobs this import handed to the pool).
    virtual void Finish() {}
    // "<IOStl>" and the like.
    virtual wxString Tag() const = 0;

    std::shared_ptr<IOModule> module;   // kept alive while the job runs
    wxString fileName;
    std::uint16_t sceneID;
    std::uint32_t rootNodeID;
};

}  // namespace KELO

#pragma once
// The frame every import/export module shares: the import runs as one job on a thread of its own and
// reports how long it took; files are opened through OpenInputStream, which decompresses gzip files and
// reads the first entry of zip and tar archives, and bounds what a compressed file inflates to.

#include "base/countedptr.h"
#include "kernel/events/event.h"
#include "kernel/threads/threadpool.h"

#include <wx/stopwatch.h>
#include <wx/stream.h>
#include <wx/string.h>

#include <cstdint>
#include <memory>

namespace KELO {

class EventHandler;
class IdleMemoryRelease;
class IOModule;
class RunningImports;
class Scene;
class SceneManager;

// The file, a decompressing stream over it, or an archive stream at its first entry; null (logged)
// when the file is missing or cannot be read.
std::unique_ptr<wxInputStream> OpenInputStream(const wxString& fileName);

// What decides the module of a file: the extension of the name after a compression ending is dropped
// and, for an archive, the name of its first entry.
wxString EffectiveExtension(const wxString& fileName);

// What an import holds while it runs: its module, the event handler it posts its requests to, the
// scene it reads into (null when the scene went away before the import began), the scene manager (for
// the textures it loads), the list of running imports, which it leaves when it ends, and where it hands
// the memory it freed to go back to the system. IOModule::MakeImportTarget fills it.
struct ImportTarget {
    std::shared_ptr<IOModule> module;
    std::shared_ptr<EventHandler> handler;
    CountedPtr<Scene> scene;
    std::shared_ptr<SceneManager> scenes;
    std::shared_ptr<RunningImports> imports;
    std::shared_ptr<IdleMemoryRelease> idleRelease;
};

// An import on its own thread. Run opens the file, calls Parse, logs "<Tag>Scene parsed in %.3f secs,
// ID %lu, " with the file name (or that the scene was not loaded, when Parse failed) and posts
// SCENE_IMPORTED behind the scene requests the parse posted. An import that never runs (its thread
// could not start, or the program is ending) leaves the running imports all the same.
class ImportJob : public ThreadPoolJob {
public:
    ImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID, std::uint32_t rootNodeID);
    ~ImportJob() override;

    void Run() final;
    wxString Describe() const override;

protected:
    // Reads the stream and posts the scene requests; false when the file could not be read (logged).
    virtual bool Parse(wxInputStream& stream) = 0;
    // Work that must end before the import is announced (jobs this import handed to the pool).
    virtual void Finish() {}
    // "<IOStl>" and the like.
    virtual wxString Tag() const = 0;

    // A scene request to the back of the second queue.
    void Post(EventPtr request) const;

    ImportTarget target;
    wxString fileName;
    std::uint16_t sceneID;
    std::uint32_t rootNodeID;

private:
    bool announced = false;
};

}  // namespace KELO

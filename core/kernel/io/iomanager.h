#pragma once
// The server of the import/export modules. Besides what every module server does, it chooses the module
// of a file by its extension, imports files into new or existing scenes, exports scenes and subtrees,
// and builds the file dialog's wildcard. One instance per module kind serves every import and export.
// Its lookups are guarded: both dispatcher threads reach it.

#include "kernel/io/idlememoryrelease.h"
#include "kernel/io/runningimports.h"
#include "kernel/modules/modulekinds.h"
#include "kernel/modules/serverbase.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace KELO {

class Kernel;
class Scene;

class IOManager : public ServerBase<IOModule> {
public:
    // kernel: the owner, whose scene manager, event handler and module preferences it uses.
    explicit IOManager(Kernel& kernel);
    ~IOManager() override;

    ModuleID RunModule(const wxString& name, bool logFailure) override;
    // Imports into the scene (0xFFFF: a new one) under the parent node; the scene ID, or 0xFFFF. A file
    // refused here (missing, a folder, of no module's format) is noted with the kernel for the run's
    // exit code; an import that fails later is counted by the running imports.
    std::uint16_t ImportScene(const wxString& file, std::uint16_t sceneID, std::uint32_t parentID);
    // Writes the node's subtree (the whole scene for a missing node) into the file, once the imports
    // into the scene have ended (waiting at most RunningImports::WAIT_BOUND). False when nothing was
    // written (logged); the kernel then notes the failure for the run's exit code, as it does for an
    // import refused here.
    bool ExportScene(CountedPtr<Scene> scene, std::uint32_t nodeID, const wxString& file);
    // SCENE_IMPORTED was applied: the import is over. A failed import takes away the scene it made for
    // itself.
    void ImportFinished(std::uint16_t sceneID, std::uint32_t rootID);
    // A new camera of a render request, placed while imports into its scene may still run: it is fitted
    // to the scene again when the last of them has ended, so that a model larger than what had arrived
    // is shown whole. Nothing waits when no import into the scene runs.
    void FitWhenImported(std::uint16_t sceneID, std::uint32_t cameraID);
    RunningImports& Imports() { return *imports; }
    std::shared_ptr<RunningImports> SharedImports() const { return imports; }
    // Where imports hand the memory they freed, to go back to the system once they are idle.
    std::shared_ptr<IdleMemoryRelease> SharedIdleRelease() const { return idleRelease; }
    wxString GetWildcard();

    std::shared_ptr<IOModule> FindModuleForExtension(const wxString& extension);
    std::shared_ptr<IOModule> GetModuleForExtension(std::uint16_t index, const wxString& extension);
    static bool ExtensionListContains(const wxString& extension, const wxString& list);

    // The file an export without a file name writes: the node's own name, or, for a node below an
    // imported file's root, that file's folder and extension with the node's name. Empty when that
    // path is the source file itself or names nothing. Below the scene's root a node's name never
    // leaves the folder: separators and drive colons in it become "_", and so does a name that is empty
    // or only "." or ".."; the root's own name is the scene's file and is taken as the path it is.
    static wxString DeriveExportPath(const Scene& scene, std::uint32_t nodeID);

private:
    // ExportScene's work; false when nothing was written (logged).
    bool WriteScene(CountedPtr<Scene> scene, std::uint32_t nodeID, const wxString& file);
    // Starts the instance's thread unless one already runs its loop.
    static void EnsureRunning(const std::shared_ptr<IOModule>& instance);
    // Tells the main window why the file could not be imported, in one line with the other files of the
    // same action that failed.
    void ReportFailedImport(const wxString& file, const wxString& reason);
    // An import begins: a new action when no import runs and none was waiting behind the last one.
    void BeginAction();
    std::shared_ptr<IOModule> InstanceFor(ModuleID id) { return GetModuleInstance(id); }

    Kernel& kernel;
    std::recursive_mutex ioLock;
    std::vector<wxString> extensionLists;
    // The cameras waiting for the imports into their scenes; taken and given under fitLock together with
    // the imports' ends, so that no import ends unseen between the look and the note.
    std::mutex fitLock;
    std::vector<std::pair<std::uint16_t, std::uint32_t>> pendingFits;
    // The files of the action under way that could not be imported (name, reason), for the status bar;
    // an action is the imports asked for together (the files of one "Open", those of the command line).
    std::mutex actionLock;
    std::vector<std::pair<wxString, wxString>> actionFailures;
    bool actionGoesOn = false;   // more imports were waiting in the main queue when the last one began
    const std::shared_ptr<RunningImports> imports = std::make_shared<RunningImports>();
    const std::shared_ptr<IdleMemoryRelease> idleRelease = std::make_shared<IdleMemoryRelease>(imports);
};

}  // namespace KELO

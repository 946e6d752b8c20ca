#pragma once
// The shell of an import/export module for one file format. It answers for the format's description
// and extensions, keeps the module's on/off options (which follow their parameters), hands an import to
// a job thread of its own and writes an export through a file that replaces the target only when
// everything was written. A module adds its options, the job that reads its files and the writer.

#include "kernel/io/importjob.h"
#include "kernel/modules/moduleflag.h"
#include "kernel/modules/modulekinds.h"

#include <cstdint>
#include <deque>
#include <memory>

namespace KELO {

// What a module tells of its format, word for word as it shows and logs it.
struct FileFormat {
    const char* description;   // "Import and export STL files"
    const char* extensions;    // "STL": upper case without dots, separated by commas
    const char* tag;           // "<IOStl>": what its exports log under
};

class FileFormatModule : public IOModule {
public:
    FileFormatModule(const ModuleID& id, const wxString& name, Kernel* kernel, const FileFormat& format);
    ~FileFormatModule() override;

    // IOModule's, then each option follows a change of its parameter.
    void processEvent(Event* event) override;
    wxString getDescription() override { return format.description; }
    wxString getExtensions() override { return format.extensions; }
    // Starts the job that MakeImportJob makes on a thread of its own; false when there is no event
    // handler to run it or the module made no job.
    bool importFile(const wxString& fileName, std::uint16_t sceneID, std::uint32_t& rootNodeID) override;
    // Writes through a temporary file that replaces the target only when WriteScene succeeded and every
    // byte was written; false for a scene that is gone.
    bool exportFile(CountedPtr<Scene> scene, std::uint32_t nodeID, const wxString& fileName) override;

protected:
    // A new option (its parameter and check box are made now), kept for the module's life.
    const ModuleFlag& AddFlag(const wxString& name, bool defaultValue, const wxString& description);

    // The job that reads the file into the target's scene under the root node (ImportJob), with the
    // options as they are now; null when the import cannot start (logged, where there is something to
    // say).
    virtual std::unique_ptr<ImportJob> MakeImportJob(ImportTarget target, const wxString& fileName,
                                                     std::uint16_t sceneID, std::uint32_t rootNodeID) = 0;
    // Writes the node's subtree; false when the writer failed.
    virtual bool WriteScene(wxOutputStream& out, Scene& scene, std::uint32_t nodeID) = 0;

private:
    const FileFormat format;
    std::deque<ModuleFlag> flags;   // a deque keeps the references AddFlag handed out
};

}  // namespace KELO

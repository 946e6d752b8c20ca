#pragma once
// The import/export module of the system's own scene files (".kelo"). An import reads the file's block
// stream on a job thread of its own and turns it into scene requests under the import's root; an export
// writes the scene, or the subtree of a node, as a stream of plain (uncompressed) blocks.
//
// Parameter "saveToOneFile": exports embed the texture images of the materials they write; without it
// only the images' file names are stored.
//
// A file is read as a scene file, not as a cluster peer: it may add scene content and nothing else, so
// opening one never runs commands, quits, touches other scenes or drives windows.

#include "kernel/io/importjob.h"
#include "kernel/modules/moduleflag.h"
#include "kernel/modules/modulekinds.h"

namespace KELO {

class IOKelo : public IOModule {
public:
    IOKelo(const ModuleID& id, const wxString& name, Kernel* kernel);
    ~IOKelo() override;

    // The built-in module factory.
    static Module* Create(const ModuleID& id, const wxString& name, Kernel* kernel);

    void processEvent(Event* event) override;
    wxString getDescription() override { return "Import and export KELO files with scene hierarchy and geometry data"; }
    wxString getExtensions() override { return "KELO"; }
    // Starts an IOKeloImportJob on a thread of its own.
    bool importFile(const wxString& fileName, std::uint16_t sceneID, std::uint32_t& rootNodeID) override;
    // Writes through a temporary file that replaces the target only when every byte was written.
    bool exportFile(CountedPtr<Scene> scene, std::uint32_t nodeID, const wxString& fileName) override;

    bool GetSaveToOneFile() const { return saveToOneFile.Get(); }

    class IOKeloImportJob : public ImportJob {
    public:
        IOKeloImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID, std::uint32_t rootNodeID);

    protected:
        bool Parse(wxInputStream& stream) override;
        wxString Tag() const override { return "<IOKelo>"; }
    };

private:
    ModuleFlag saveToOneFile;
};

}  // namespace KELO

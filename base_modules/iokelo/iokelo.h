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

#include "kernel/io/fileformatmodule.h"

namespace KELO {

class IOKelo : public FileFormatModule {
public:
    IOKelo(const ModuleID& id, const wxString& name, Kernel* kernel);
    ~IOKelo() override;

    // The built-in module factory.
    static Module* Create(const ModuleID& id, const wxString& name, Kernel* kernel);

    bool GetSaveToOneFile() const { return saveToOneFile.Get(); }

    class IOKeloImportJob : public ImportJob {
    public:
        IOKeloImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID, std::uint32_t rootNodeID);

    protected:
        bool Parse(wxInputStream& stream) override;
        wxString Tag() const override { return "<IOKelo>"; }
    };

protected:
    // An IOKeloImportJob.
    std::unique_ptr<ImportJob> MakeImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID,
                                             std::uint32_t rootNodeID) override;
    // With the textures embedded or named, as "saveToOneFile" says when the export starts.
    bool WriteScene(wxOutputStream& out, Scene& scene, std::uint32_t nodeID) override;

private:
    const ModuleFlag& saveToOneFile;
};

}  // namespace KELO

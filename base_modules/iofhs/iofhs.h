#pragma once
// The FHS import module. An import reads one FHS file on a thread of its own and posts the scene
// requests of its assemblies, geometry, materials, lights and other blocks under the import's root
// (FHSParser).
//
// Parameter (check box, on by default): "formatExtensions", kept for the writer.

#include "kernel/io/fileformatmodule.h"

namespace KELO {

class IOFhs : public FileFormatModule {
public:
    IOFhs(const ModuleID& id, const wxString& name, Kernel* kernel);
    ~IOFhs() override;

    // The built-in module factory.
    static Module* Create(const ModuleID& id, const wxString& name, Kernel* kernel);

    bool GetFormatExtensions() const { return formatExtensions.Get(); }

    class IOFhsImportJob : public ImportJob {
    public:
        IOFhsImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID, std::uint32_t rootNodeID);

    protected:
        bool Parse(wxInputStream& stream) override;
        wxString Tag() const override { return "<IOFhs>"; }
    };

protected:
    std::unique_ptr<ImportJob> MakeImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID,
                                             std::uint32_t rootNodeID) override;
    // No FHS writer yet: logged, false.
    bool WriteScene(wxOutputStream& out, Scene& scene, std::uint32_t nodeID) override;

private:
    const ModuleFlag& formatExtensions;
};

}  // namespace KELO

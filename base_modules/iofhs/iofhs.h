#pragma once
// The FHS import and export module. An import reads one FHS file on a thread of its own and posts the scene
// requests of its assemblies, geometry, materials, lights and other blocks under the import's root
// (FHSParser).
//
// An export writes the scene as FHS (FHSWriter) and, for a scene with variants, the variants file
// beside it (VariantsXmlWriter).
//
// Parameter (check box, on by default): "formatExtensions": version 1200 with the format extensions,
// else 1100.

#include "kernel/io/fileformatmodule.h"

namespace KELO {

class IOFhs : public FileFormatModule {
public:
    IOFhs(const ModuleID& id, const wxString& name, Kernel* kernel);
    ~IOFhs() override;

    // The built-in module factory.
    static Module* Create(const ModuleID& id, const wxString& name, Kernel* kernel);

    bool GetFormatExtensions() const { return formatExtensions.Get(); }

    // The FHS file (version 1200 with "formatExtensions", else 1100), with the files the scene names
    // relative to its folder, and, for a scene with variants, the variants file beside it
    // ("<file>.xml"), which an export of a scene without variants removes; false when either could
    // not be written whole, or the old variants file not removed.
    bool exportFile(CountedPtr<Scene> scene, std::uint32_t nodeID, const wxString& fileName) override;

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
    bool WriteScene(wxOutputStream& out, Scene& scene, std::uint32_t nodeID) override;
    // The FHS file, with the files the scene names relative to folder (empty: by their names alone).
    bool WriteFhs(wxOutputStream& out, Scene& scene, std::uint32_t nodeID, const wxString& folder);

private:
    const ModuleFlag& formatExtensions;
};

}  // namespace KELO

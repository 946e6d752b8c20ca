#pragma once
// The VRML import module. An import reads one VRML97 file (or VRML 1.0 / Inventor text in part),
// plain or gzip-compressed whatever its name, on a thread of its own, and posts the scene requests of
// its hierarchy, shapes, materials, lights and viewpoints under the import's root, Inline files
// included. Writing VRML is not offered: an export reports that and fails.
//
// Parameters (check boxes, all on by default): "teselate", "tFlag", "extraCams" (kept for the
// writer), "importLines" (IndexedLineSet geometry is read), "importPoints" (PointSet geometry is read)
// and "customizedImport".

#include "kernel/io/importjob.h"
#include "kernel/modules/moduleflag.h"
#include "kernel/modules/modulekinds.h"

namespace KELO {

class IOVrml : public IOModule {
public:
    IOVrml(const ModuleID& id, const wxString& name, Kernel* kernel);
    ~IOVrml() override;

    // The built-in module factory.
    static Module* Create(const ModuleID& id, const wxString& name, Kernel* kernel);

    void processEvent(Event* event) override;
    wxString getDescription() override { return "Import and export VRML files with scene hierarchy and geometry data"; }
    wxString getExtensions() override { return "WRL,VRML,IV,WRZ"; }
    bool importFile(const wxString& fileName, std::uint16_t sceneID, std::uint32_t& rootNodeID) override;
    bool exportFile(CountedPtr<Scene> scene, std::uint32_t nodeID, const wxString& fileName) override;

    bool GetImportLines() const { return importLines.Get(); }
    bool GetImportPoints() const { return importPoints.Get(); }

    class IOVrmlImportJob : public ImportJob {
    public:
        IOVrmlImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID, std::uint32_t rootNodeID,
                        bool teselate, bool importLines, bool importPoints);

    protected:
        bool Parse(wxInputStream& stream) override;
        wxString Tag() const override { return "<IOVrml>"; }

    private:
        bool teselate, importLines, importPoints;
    };

private:
    ModuleFlag teselate;
    ModuleFlag tFlag;
    ModuleFlag extraCams;
    ModuleFlag importLines;
    ModuleFlag importPoints;
    ModuleFlag customizedImport;
};

}  // namespace KELO

#pragma once
// The VRML import module. An import reads one VRML97 file (or VRML 1.0 / Inventor text in part),
// plain or gzip-compressed whatever its name, on a thread of its own, and posts the scene requests of
// its hierarchy, shapes, materials, lights and viewpoints under the import's root, Inline files
// included. An export writes the node's subtree as VRML97 text (VRMLWriter) on the caller's thread, the
// kernel's thread pool helping with the long lists of large meshes.
//
// Parameters (check boxes, all on by default): "teselate", "tFlag", "extraCams" (kept for the
// writer), "importLines" (IndexedLineSet geometry is read), "importPoints" (PointSet geometry is read)
// and "customizedImport".

#include "kernel/io/fileformatmodule.h"

namespace KELO {

class VRMLWriter;

class IOVrml : public FileFormatModule {
public:
    IOVrml(const ModuleID& id, const wxString& name, Kernel* kernel);
    ~IOVrml() override;

    // The built-in module factory.
    static Module* Create(const ModuleID& id, const wxString& name, Kernel* kernel);

    // Through the shell's replaced file, handing the file name to the writer.
    bool exportFile(CountedPtr<Scene> scene, std::uint32_t nodeID, const wxString& fileName) override;

    bool GetImportLines() const { return importLines.Get(); }
    bool GetImportPoints() const { return importPoints.Get(); }

    class IOVrmlImportJob : public ImportJob {
    public:
        IOVrmlImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID, std::uint32_t rootNodeID,
                        bool teselate, bool importLines, bool importPoints, bool customizedImport = true);

    protected:
        bool Parse(wxInputStream& stream) override;
        wxString Tag() const override { return "<IOVrml>"; }

    private:
        bool teselate, importLines, importPoints, customizedImport;
    };

protected:
    // An IOVrmlImportJob with the current "teselate", "importLines" and "importPoints".
    std::unique_ptr<ImportJob> MakeImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID,
                                             std::uint32_t rootNodeID) override;
    // The writer with the current "tFlag" and "extraCams", without an output file name.
    bool WriteScene(wxOutputStream& out, Scene& scene, std::uint32_t nodeID) override;

private:
    // Lets the writer make its long lists on the kernel's thread pool.
    void UsePool(VRMLWriter& writer) const;

    const ModuleFlag& teselate;
    const ModuleFlag& tFlag;
    const ModuleFlag& extraCams;
    const ModuleFlag& importLines;
    const ModuleFlag& importPoints;
    const ModuleFlag& customizedImport;
};

}  // namespace KELO

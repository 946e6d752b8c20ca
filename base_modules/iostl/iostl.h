#pragma once
// The STL import/export module. An import reads one STL file, ASCII or binary, into one geometry node
// per solid under the import's root, each with one triangle geometry and the scene's shared
// "STLDefault" material; an export writes the triangles of a subtree as one solid.
//
// Parameters: "saveBinary" (exports are binary, else ASCII) and "recomputeNormals" (facet normals come
// from the corners, not from the file).

#include "kernel/io/fileformatmodule.h"

namespace KELO {

class IOStl : public FileFormatModule {
public:
    IOStl(const ModuleID& id, const wxString& name, Kernel* kernel);
    ~IOStl() override;

    // The built-in module factory.
    static Module* Create(const ModuleID& id, const wxString& name, Kernel* kernel);

    bool GetSaveBinary() const { return saveBinary.Get(); }
    bool GetRecomputeNormals() const { return recomputeNormals.Get(); }

    // Reads the file and posts, into the kernel's second queue: the "STLDefault" material (grey,
    // double-sided, in the colour of the file's last "color" line), and for each solid the geometry node
    // named after the file (or after the ASCII solid), its material, and, when the file was read, its
    // geometry.
    class IOStlImportJob : public ImportJob {
    public:
        IOStlImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID, std::uint32_t rootNodeID,
                       bool recomputeNormals);

    protected:
        bool Parse(wxInputStream& stream) override;
        wxString Tag() const override { return "<IOStl>"; }

    private:
        bool recomputeNormals;
    };

protected:
    // An IOStlImportJob with the current "recomputeNormals".
    std::unique_ptr<ImportJob> MakeImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID,
                                             std::uint32_t rootNodeID) override;
    // Binary or ASCII, as "saveBinary" says.
    bool WriteScene(wxOutputStream& out, Scene& scene, std::uint32_t nodeID) override;

private:
    const ModuleFlag& saveBinary;
    const ModuleFlag& recomputeNormals;
};

}  // namespace KELO

#pragma once
// The DOF import/export module. An import reads one DOF file, or with "tryToLoadWholeTrack" every file
// of the track list "geometry.ini" beside it, into one assembly node per file under the import's root,
// with a geometry node per geometry record, the file's materials, and its textures loaded on the thread
// pool. An export writes the triangle geometries of a subtree, in world coordinates, with the materials
// they use.
//
// Parameter "tryToLoadWholeTrack": read the track list beside the chosen file instead of the file itself
// (when there is no list, the file is read).

#include "kernel/io/fileformatmodule.h"

namespace KELO {

class IODof : public FileFormatModule {
public:
    IODof(const ModuleID& id, const wxString& name, Kernel* kernel);
    ~IODof() override;

    // The built-in module factory.
    static Module* Create(const ModuleID& id, const wxString& name, Kernel* kernel);

    bool GetTryToLoadWholeTrack() const { return tryToLoadWholeTrack.Get(); }

    // Reads the file or the track into scene requests on the kernel's second queue, and hands each
    // texture to the pool.
    class IODofImportJob : public ImportJob {
    public:
        IODofImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID, std::uint32_t rootNodeID,
                       bool wholeTrack);

    protected:
        bool Parse(wxInputStream& stream) override;
        wxString Tag() const override { return "<IODof>"; }

    private:
        bool wholeTrack;
    };

protected:
    // An IODofImportJob with the current "tryToLoadWholeTrack".
    std::unique_ptr<ImportJob> MakeImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID,
                                             std::uint32_t rootNodeID) override;
    bool WriteScene(wxOutputStream& out, Scene& scene, std::uint32_t nodeID) override;

private:
    const ModuleFlag& tryToLoadWholeTrack;
};

}  // namespace KELO

#pragma once
// The DOF import/export module. An import reads one DOF file, or with "tryToLoadWholeTrack" every file
// of the track list "geometry.ini" beside it, into one assembly node per file under the import's root,
// with a geometry node per geometry record, the file's materials, and its textures loaded on the thread
// pool. An export writes the triangle geometries of a subtree, in world coordinates, with the materials
// they use.
//
// Parameter "tryToLoadWholeTrack": read the track list beside the chosen file instead of the file itself
// (when there is no list, the file is read).

#include "kernel/io/importjob.h"
#include "kernel/modules/moduleflag.h"
#include "kernel/modules/modulekinds.h"

namespace KELO {

class IODof : public IOModule {
public:
    IODof(const ModuleID& id, const wxString& name, Kernel* kernel);
    ~IODof() override;

    // The built-in module factory.
    static Module* Create(const ModuleID& id, const wxString& name, Kernel* kernel);

    void processEvent(Event* event) override;
    wxString getDescription() override { return "Import and export DOF files"; }
    wxString getExtensions() override { return "DOF"; }
    // Starts an IODofImportJob on a thread of its own with the current "tryToLoadWholeTrack".
    bool importFile(const wxString& fileName, std::uint16_t sceneID, std::uint32_t& rootNodeID) override;
    // Writes through a temporary file that replaces the target only when everything was written.
    bool exportFile(CountedPtr<Scene> scene, std::uint32_t nodeID, const wxString& fileName) override;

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

private:
    ModuleFlag tryToLoadWholeTrack;
};

}  // namespace KELO

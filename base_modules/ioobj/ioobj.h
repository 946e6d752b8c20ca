#pragma once
// The Wavefront OBJ import/export module. An import reads one OBJ file into one geometry node per run of
// faces, lines and points that shares a group (or object) name and a material, directly under the
// import's root, and then the material libraries the file names. An export writes the triangles of a
// subtree as one group per geometry node.
//
// Parameter "optimize": each geometry is handed to the thread pool, which merges its equal vertices and
// then adds it to the scene, while the parse goes on. Every geometry of a small file, and the last one of
// a file when one thread merges it anyway, is merged and added on the import's own thread: handing it
// over would only add waiting. The import is announced
// (SCENE_IMPORTED) only once every geometry of it is in the scene.

#include "base/countedptr.h"
#include "kernel/io/fileformatmodule.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace KELO {

struct ObjGroup;
class GeometryTriangles;

class IOObj : public FileFormatModule {
public:
    IOObj(const ModuleID& id, const wxString& name, Kernel* kernel);
    ~IOObj() override;

    // The built-in module factory.
    static Module* Create(const ModuleID& id, const wxString& name, Kernel* kernel);

    bool GetOptimize() const { return optimize.Get(); }

    // The jobs an import handed to the pool and has not seen end.
    class PendingJobs;

    class IOObjImportJob : public ImportJob {
    public:
        IOObjImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID, std::uint32_t rootNodeID,
                       bool optimize);
        ~IOObjImportJob() override;

    protected:
        // The OBJ file, then each material library it names (also after the OBJ file failed).
        bool Parse(wxInputStream& stream) override;
        // Waits for the merge jobs, so that SCENE_IMPORTED finds every geometry in the scene.
        void Finish() override;
        wxString Tag() const override { return "<IOObj>"; }

    private:
        // A finished group's requests: its material on first use, its node, the node's material, its
        // geometry (straight, or merged here or through a merge job) and the node's geometry. last: the
        // file's last group.
        void PostGroup(const CountedPtr<Scene>& scene, ObjGroup&& group, bool last);
        void ReadMaterialLibrary(const wxString& path);

        bool optimize;
        bool mergeHere = false;   // a small file: its groups are merged on the import's own thread
        std::shared_ptr<PendingJobs> pending;
        std::uint64_t cornersRead = 0;
        // The reader's working memory (ObjScene::workingMemory), freed in Finish.
        std::shared_ptr<void> workingMemory;
        // The small group finished last, posted once the next one is finished or the file is over (a
        // large one is posted at once).
        std::unique_ptr<ObjGroup> held;
    };

    // Merges the equal vertices of one imported geometry, spread over the pool, then adds it to the
    // scene.
    class IOObjJob : public ThreadPoolJob {
    public:
        // corners, parts and firstCorners: the geometry as read with shared vertices (ObjMerge::MergeShared).
        IOObjJob(CountedPtr<Scene> scene, CountedPtr<GeometryTriangles> geometry, std::vector<std::uint32_t> corners,
                 std::vector<std::uint8_t> parts, std::vector<std::uint32_t> firstCorners,
                 std::shared_ptr<PendingJobs> pending, std::shared_ptr<ThreadPool> pool);
        ~IOObjJob() override;   // counts as ended also when the job never ran (the pool was stopped)
        void Run() override;
        wxString Describe() const override { return "vertex merge of an OBJ geometry"; }

    private:
        CountedPtr<Scene> scene;
        CountedPtr<GeometryTriangles> geometry;
        std::vector<std::uint32_t> corners;
        std::vector<std::uint8_t> parts;
        std::vector<std::uint32_t> firstCorners;
        std::shared_ptr<PendingJobs> pending;
        std::shared_ptr<ThreadPool> pool;   // helps with the merge of a large geometry; none for a small one
    };

protected:
    // An IOObjImportJob with the current "optimize".
    std::unique_ptr<ImportJob> MakeImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID,
                                             std::uint32_t rootNodeID) override;
    bool WriteScene(wxOutputStream& out, Scene& scene, std::uint32_t nodeID) override;

private:
    const ModuleFlag& optimize;
};

}  // namespace KELO

#include "iostl/iostl.h"

#include "base/check.h"
#include "iostl/stlparser.h"
#include "iostl/stlwriter.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/threads/parallelfor.h"
#include "kernel/kernel.h"
#include "scene/nodes/geometrynode.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/materials/material.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <wx/filename.h>

namespace KELO {

namespace {
const FileFormat STL_FORMAT{"Import and export STL files", "STL", "<IOStl>"};
}

IOStl::IOStl(const ModuleID& id, const wxString& name, Kernel* kernel)
    : FileFormatModule(id, name, kernel, STL_FORMAT),
      saveBinary(AddFlag("saveBinary", true, "Use binary format for saving.")),
      recomputeNormals(AddFlag("recomputeNormals", true, "Recompute normals on import."))
{
}

IOStl::~IOStl() = default;

Module* IOStl::Create(const ModuleID& id, const wxString& name, Kernel* kernel) { return new IOStl(id, name, kernel); }

std::unique_ptr<ImportJob> IOStl::MakeImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID,
                                                std::uint32_t rootNodeID)
{
    return std::make_unique<IOStlImportJob>(std::move(target), fileName, sceneID, rootNodeID, recomputeNormals.Get());
}

bool IOStl::WriteScene(wxOutputStream& out, Scene& scene, std::uint32_t nodeID)
{
    STLWriter(out, scene).Write(nodeID, saveBinary.Get());
    return true;
}

IOStl::IOStlImportJob::IOStlImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID,
                                      std::uint32_t rootNodeID, bool recomputeNormals)
    : ImportJob(std::move(target), fileName, sceneID, rootNodeID), recomputeNormals(recomputeNormals)
{
}

bool IOStl::IOStlImportJob::Parse(wxInputStream& stream)
{
    const CountedPtr<Scene>& scene = target.scene;
    if (!scene) return false;   // the scene went away before the import began: nothing to read into

    StlFile file;
    STLParser parser(recomputeNormals);
    // A large binary file is read and decoded on the pool.
    if (std::shared_ptr<ThreadPool> pool = target.handler ? target.handler->SharedPool() : nullptr)
        parser.SetParallelFor([pool](std::size_t count, const std::function<void(std::size_t)>& task) {
            ParallelFor(*pool, count, task);
        });
    const bool parsed = parser.Parse(stream, file);

    // The requests go out once the file is read, so the solid's colour and name are those of the
    // material and node from the start. A file that failed still leaves its node and material.
    CountedPtr<Material> material = MakeCounted<Material>("STLDefault");
    material->diffuse = file.colours.empty() ? Vector4{0.5f, 0.5f, 0.5f, 1.0f} : file.colours.back();
    material->specular = material->diffuse;
    material->renderStateFlags = Material::RENDER_DOUBLE_SIDED;
    Post(NewEvent<Event::SCENE_MATERIAL_ADD>(sceneID, material));

    if (file.solids.empty()) file.solids.emplace_back();
    // Each solid of the file is a node of its own under the import's root.
    for (StlSolid& solid : file.solids) {
        const wxString nodeName = solid.hasName ? solid.name : wxFileName(fileName).GetName() + "_node";
        CountedPtr<GeometryNode> node = MakeCounted<GeometryNode>(nodeName);
        const std::uint32_t nodeID = scene->TakeNodeID();
        node->SetID(nodeID);
        Post(NewEvent<Event::SCENE_NODE_ADD>(sceneID, CountedPtr<SceneNode>(node), rootNodeID));
        Post(NewEvent<Event::SCENE_NODE_MATERIAL_SET>(sceneID, nodeID, wxString("STLDefault")));
        if (!parsed) continue;

        // The triangle list below covers every index, each naming its own corner.
        KELO_CHECK(solid.normals.size() == solid.positions.size() && solid.indices.size() == solid.positions.size(),
                   "STL solid: one normal and one index per corner");
        CountedPtr<GeometryTriangles> geometry = MakeCounted<GeometryTriangles>(scene->TakeGeometryID());
        geometry->vertices = std::move(solid.positions);
        geometry->normals = std::move(solid.normals);
        geometry->indices = std::move(solid.indices);
        geometry->primitives.push_back({0, GeometryTriangles::TRI_LIST});
        const std::uint32_t geometryID = geometry->id;
        Post(NewEvent<Event::SCENE_GEOMETRY_ADD>(sceneID, CountedPtr<Geometry>(geometry)));
        Post(NewEvent<Event::SCENE_NODE_GEOMETRY_SET>(sceneID, nodeID, geometryID));
    }
    return parsed;
}

}  // namespace KELO

#include "ioobj/ioobj.h"

#include "ioobj/mtlparser.h"
#include "ioobj/objmerge.h"
#include "ioobj/objparser.h"
#include "ioobj/objwriter.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/events/scenerequests.h"
#include "kernel/io/idlememoryrelease.h"
#include "kernel/io/runningimports.h"
#include "kernel/io/sceneimageaddjob.h"
#include "kernel/kernel.h"
#include "kernel/threads/parallelfor.h"
#include "platform/platform.h"
#include "scene/nodes/geometrynode.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/materials/material.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace KELO {

namespace {

const FileFormat OBJ_FORMAT{"Import and export OBJ files", "OBJ", "<IOObj>"};

// About 30 MB of working arrays.
constexpr std::uint64_t RELEASE_AFTER_CORNERS = 1'000'000;
// A geometry of fewer corners is merged on one thread: spread over the pool, its short passes cost more
// in hand-offs than they save.
constexpr std::uint64_t MERGE_ON_ONE_THREAD = 1u << 20;

// How long the release of an import's working memory waits for the import to be over.
constexpr std::chrono::milliseconds RELEASE_WAIT{200};

// Frees the reader's working memory beside whatever comes next, once the import is over, and hands what
// the process freed to go back to the system once the imports are idle: unmapping tens of megabytes holds
// the process's memory map for milliseconds, and begun while the import is announced, it held up
// SCENE_IMPORTED by as much (and its processor time fell within the import's).
class ReleaseMemoryJob : public ThreadPoolJob {
public:
    ReleaseMemoryJob(std::shared_ptr<void> workingMemory, const ImportTarget& target, std::uint16_t sceneID)
        : workingMemory(std::move(workingMemory)), imports(target.imports), idleRelease(target.idleRelease),
          pool(target.handler ? target.handler->SharedPool() : nullptr), sceneID(sceneID)
    {
    }
    void Run() override
    {
        // Bounded: another import into the same scene may keep it from counting as over for long.
        if (imports) imports->WaitUntilDone(sceneID, RunningImports::Clock::now() + RELEASE_WAIT);
        workingMemory.reset();
        if (idleRelease)
            idleRelease->Request(pool.get());
        else
            Platform::ReleaseFreedMemory();
    }
    wxString Describe() const override { return "release of an OBJ import's working memory"; }

private:
    std::shared_ptr<void> workingMemory;
    std::shared_ptr<RunningImports> imports;
    std::shared_ptr<IdleMemoryRelease> idleRelease;
    std::shared_ptr<ThreadPool> pool;
    std::uint16_t sceneID;
};

bool MergedOnOneThread(const ObjGeometry& geometry)
{
    return std::max(geometry.corners.size(), geometry.vertices.size()) < MERGE_ON_ONE_THREAD;
}

// The merge found the mesh's largest index and bounds where it wrote the indices: the scene takes them
// instead of walking the indices again.
void AddMerged(Scene& scene, const CountedPtr<GeometryTriangles>& geometry,
               const std::optional<GeometryTriangles::IndexFacts>& facts)
{
    if (facts)
        scene.AddGeometry(geometry, *facts);
    else
        scene.AddGeometry(geometry);
}

CountedPtr<Material> DefaultMaterial(const wxString& name)
{
    CountedPtr<Material> material = MakeCounted<Material>(name);
    material->diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
    material->specular = {0.5f, 0.5f, 0.5f, 1.0f};
    material->renderStateFlags = Material::RENDER_DOUBLE_SIDED;
    return material;
}

CountedPtr<Material> LibraryMaterial(const MtlMaterial& read)
{
    CountedPtr<Material> material = MakeCounted<Material>(read.name);
    material->ambient = read.ambient;
    material->diffuse = read.diffuse;
    material->specular = read.specular;
    material->shininess = read.shininess;
    material->renderStateFlags = read.renderStateFlags;
    material->blendSource = read.blendSource;
    material->blendDestination = read.blendDestination;
    material->imageName = read.imageName;
    return material;
}

}  // namespace

class IOObj::PendingJobs {
public:
    void Add()
    {
        std::lock_guard<std::mutex> guard(lock);
        ++count;
    }
    void Done()
    {
        std::lock_guard<std::mutex> guard(lock);
        if (--count == 0) none.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> guard(lock);
        none.wait(guard, [this] { return count == 0; });
    }

private:
    std::mutex lock;
    std::condition_variable none;
    std::size_t count = 0;
};

// ---- IOObj -----------------------------------------------------------------------------------------

IOObj::IOObj(const ModuleID& id, const wxString& name, Kernel* kernel)
    : FileFormatModule(id, name, kernel, OBJ_FORMAT),
      optimize(AddFlag("optimize", true, "optimize geometries during import"))
{
}

IOObj::~IOObj() = default;

Module* IOObj::Create(const ModuleID& id, const wxString& name, Kernel* kernel) { return new IOObj(id, name, kernel); }

std::unique_ptr<ImportJob> IOObj::MakeImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID,
                                                std::uint32_t rootNodeID)
{
    return std::make_unique<IOObjImportJob>(std::move(target), fileName, sceneID, rootNodeID, optimize.Get());
}

bool IOObj::WriteScene(wxOutputStream& out, Scene& scene, std::uint32_t nodeID)
{
    return OBJWriter(out, scene).Write(nodeID);
}

// ---- IOObjImportJob --------------------------------------------------------------------------------

IOObj::IOObjImportJob::IOObjImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID,
                                      std::uint32_t rootNodeID, bool optimize)
    : ImportJob(std::move(target), fileName, sceneID, rootNodeID), optimize(optimize),
      pending(std::make_shared<PendingJobs>())
{
}

IOObj::IOObjImportJob::~IOObjImportJob() = default;

bool IOObj::IOObjImportJob::Parse(wxInputStream& stream)
{
    const CountedPtr<Scene>& scene = target.scene;
    if (!scene) return false;   // the scene went away before the import began: nothing to read into

    OBJParser parser(fileName);
    parser.SetShareVertices(optimize);
    // A large last group found by its positions alone comes merged from the reader, on the pool it reads on.
    parser.SetMergeVertices(optimize && target.handler);
    // A small group is held back until the next one is finished, so that the file's last one can be
    // merged here; a large one goes to the pool at once, to be merged beside the rest of the parse.
    parser.SetGroupHandler([this, &scene](ObjGroup&& group) {
        if (held) PostGroup(scene, std::move(*held), false);
        held.reset();
        if (MergedOnOneThread(group.geometry))
            held = std::make_unique<ObjGroup>(std::move(group));
        else
            PostGroup(scene, std::move(group), false);
    });
    // A large file is read, parsed in chunks and numbered on the pool that also merges its groups.
    if (std::shared_ptr<ThreadPool> pool = target.handler ? target.handler->SharedPool() : nullptr)
        parser.SetParallelFor([pool](std::size_t count, const std::function<void(std::size_t)>& task) {
            ParallelFor(*pool, count, task);
        });
    // A small file is read and merged on this thread alone (the parser decides so by itself): waiting for
    // the pool would cost more than the work.
    const wxFileOffset length = stream.GetLength();
    mergeHere = length >= 0 && static_cast<std::uint64_t>(length) < OBJParser::IN_ORDER_BYTES;
    ObjScene read;
    const bool parsed = parser.Parse(stream, read);
    // Freed in Finish, after the scene has all it needs, and for a large file on the pool.
    workingMemory = std::move(read.workingMemory);
    // Also after a failure: the groups finished before it stay.
    if (held) PostGroup(scene, std::move(*held), true);
    held.reset();
    // The library materials come after every request of the OBJ file, so they replace the defaults of
    // the names they define.
    for (const wxString& library : read.materialLibraries)
        ReadMaterialLibrary(OBJParser::MaterialLibraryPath(fileName, library));
    return parsed;
}

void IOObj::IOObjImportJob::Finish()
{
    pending->Wait();
    // The merge's working arrays are gone, and the reader's go now; what the scene keeps is far less.
    // Freeing the reader's (the file's bytes among them) and giving memory back takes milliseconds, and
    // giving it back costs page faults when it is used again, so only a large import does either: the
    // freeing on the pool (the scene is complete already and need not wait for it), the giving back once
    // the imports are idle, so that the next of several imports in a row reuses the memory.
    if (cornersRead < RELEASE_AFTER_CORNERS) {
        workingMemory.reset();
        return;
    }
    if (target.handler) {
        target.handler->AddJob(std::make_unique<ReleaseMemoryJob>(std::move(workingMemory), target, sceneID));
    } else {
        workingMemory.reset();
        Platform::ReleaseFreedMemory();
    }
}

void IOObj::IOObjImportJob::PostGroup(const CountedPtr<Scene>& scene, ObjGroup&& group, bool last)
{
    if (group.firstUseOfMaterial) Post(NewEvent<Event::SCENE_MATERIAL_ADD>(sceneID, DefaultMaterial(group.materialName)));

    CountedPtr<GeometryNode> node = MakeCounted<GeometryNode>(group.nodeName);
    const std::uint32_t nodeID = scene->TakeNodeID();
    node->SetID(nodeID);
    Post(NewEvent<Event::SCENE_NODE_ADD>(sceneID, CountedPtr<SceneNode>(node), rootNodeID));
    Post(NewEvent<Event::SCENE_NODE_MATERIAL_SET>(sceneID, nodeID, group.materialName));

    CountedPtr<GeometryTriangles> geometry = MakeCounted<GeometryTriangles>(scene->TakeGeometryID());
    ObjGeometry& read = group.geometry;
    const bool oneThread = MergedOnOneThread(read);
    cornersRead += std::max({read.corners.size(), read.vertices.size(), read.merged ? read.indices.size() : 0});
    geometry->vertices = std::move(read.vertices);
    geometry->indices = std::move(read.indices);
    geometry->normals = std::move(read.normals);
    geometry->texCoords = std::move(read.texCoords);
    geometry->primitives = std::move(read.primitives);
    const std::uint32_t geometryID = geometry->id;
    // The last group of a file is merged here when one thread merges it anyway: the parse is over, and
    // handing it to the pool would only add the wait for the job. (A large one goes to the pool: its
    // arrays are made on the pool's threads, where the memory freed after the import goes back.)
    if (read.merged) {
        AddMerged(*scene, geometry, read.facts);
    } else if (optimize && target.handler && (mergeHere || (last && oneThread))) {
        GeometryTriangles& g = *geometry;
        std::optional<GeometryTriangles::IndexFacts> facts;
        ObjMerge::MergeShared({g.vertices, g.normals, g.texCoords, g.indices}, read.corners, read.parts, {}, &facts,
                              &read.firstCorners);
        AddMerged(*scene, geometry, facts);
    } else if (optimize && target.handler) {
        pending->Add();
        target.handler->AddJob(std::make_unique<IOObjJob>(scene, geometry, std::move(read.corners), std::move(read.parts),
                                                          std::move(read.firstCorners), pending,
                                                          oneThread ? nullptr : target.handler->SharedPool()));
    } else {
        Post(NewEvent<Event::SCENE_GEOMETRY_ADD>(sceneID, CountedPtr<Geometry>(geometry)));
    }
    // The scene takes a geometry ID before its geometry arrives, so the merge job may finish either side
    // of this request.
    Post(NewEvent<Event::SCENE_NODE_GEOMETRY_SET>(sceneID, nodeID, geometryID));
}

void IOObj::IOObjImportJob::ReadMaterialLibrary(const wxString& path)
{
    std::unique_ptr<wxInputStream> stream = OpenInputStream(path);
    if (!stream) return;   // logged; the groups keep their default materials
    MtlLibrary library;
    MTLParser(path).Parse(*stream, library);   // what was read before a failure still counts
    for (const MtlMaterial& material : library.materials)
        Post(NewEvent<Event::SCENE_MATERIAL_ADD>(sceneID, LibraryMaterial(material)));
    // Textures decode on the thread pool beside the parse; the scene links them to their materials
    // through the scene manager's image cache, whichever of the two arrives first.
    if (!target.handler || !target.scenes) return;
    for (const wxString& texture : library.textures)
        target.handler->AddJob(std::make_unique<SceneImageAddJob>(
            target.scenes, NewSceneImageAddEvent(texture, CountedPtr<Image>(), -1, wxString(), 0, 0)));
}

// ---- IOObjJob --------------------------------------------------------------------------------------

IOObj::IOObjJob::IOObjJob(CountedPtr<Scene> scene, CountedPtr<GeometryTriangles> geometry,
                          std::vector<std::uint32_t> corners, std::vector<std::uint8_t> parts,
                          std::vector<std::uint32_t> firstCorners, std::shared_ptr<PendingJobs> pending,
                          std::shared_ptr<ThreadPool> pool)
    : scene(std::move(scene)), geometry(std::move(geometry)), corners(std::move(corners)), parts(std::move(parts)),
      firstCorners(std::move(firstCorners)), pending(std::move(pending)), pool(std::move(pool))
{
}

IOObj::IOObjJob::~IOObjJob()
{
    if (pending) pending->Done();
}

void IOObj::IOObjJob::Run()
{
    if (!scene || !geometry) return;
    ObjMerge::ParallelFor onPool;
    if (pool)
        onPool = [this](std::size_t count, const std::function<void(std::size_t)>& task) { ParallelFor(*pool, count, task); };
    GeometryTriangles& g = *geometry;
    std::optional<GeometryTriangles::IndexFacts> facts;
    ObjMerge::MergeShared({g.vertices, g.normals, g.texCoords, g.indices}, corners, parts, onPool, &facts, &firstCorners);
    AddMerged(*scene, geometry, facts);
}

}  // namespace KELO

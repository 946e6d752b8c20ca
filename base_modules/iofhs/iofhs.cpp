#include "iofhs/iofhs.h"

#include "iofhs/fhswriter.h"
#include "iofhs/variantsxmlwriter.h"
#include "kernel/kernel.h"
#include "scene/scenemanager.h"
#include "scene/variants/variant.h"

#include "base/loghelper.h"
#include "iofhs/fhsparser.h"
#include "kernel/events/eventhandler.h"
#include "kernel/events/scenerequests.h"
#include "kernel/io/filereplacer.h"
#include "kernel/io/sceneimageaddjob.h"
#include "kernel/modules/modulekinds.h"
#include "kernel/threads/parallelfor.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <wx/filename.h>

namespace KELO {

namespace {
const FileFormat FHS_FORMAT{"Import and export FHS files with scene hierarchy and geometry data", "FHS", "<IOFhs>"};

// One side of a cube map, on the thread pool: the side goes into the cached main picture, which is
// loaded first when its own load has not come through yet. Nothing waits for it.
class CubeSideJob : public ThreadPoolJob {
public:
    CubeSideJob(std::shared_ptr<SceneManager> manager, const wxString& texturePath, const wxString& sidePath, std::int32_t side)
        : manager(std::move(manager)), texturePath(texturePath), sidePath(sidePath), side(side)
    {
    }
    void Run() override
    {
        if (!manager || !manager->LoadImage(texturePath, true, -1, wxString(), false, 0)) return;   // logged by the load
        if (EventPtr record = NewSceneImageAddEvent(sidePath, CountedPtr<Image>(), side, texturePath, 0, 0))
            AddSceneImage(*manager, *record);
    }
    wxString Describe() const override { return "cube map side of '" + texturePath + "'"; }

private:
    std::shared_ptr<SceneManager> manager;
    wxString texturePath, sidePath;
    std::int32_t side;
};

// The import's requests go to the kernel's second queue, its IDs come from the scene's counters and
// its textures load on the thread pool.
class JobSink : public FhsSink {
public:
    JobSink(const ImportTarget& target, std::function<void(EventPtr)> post) : target(target), post(std::move(post)) {}
    void Post(EventPtr request) override { post(std::move(request)); }
    std::uint32_t TakeNodeID() override { return target.scene->TakeNodeID(); }
    std::uint32_t TakeGeometryID() override { return target.scene->TakeGeometryID(); }
    void LoadTexture(const wxString& path) override
    {
        if (!target.handler || !target.scenes) return;
        target.handler->AddJob(std::make_unique<SceneImageAddJob>(
            target.scenes, NewSceneImageAddEvent(path, CountedPtr<Image>(), -1, wxString(), 0, 0)));
    }
    void LoadCubeSide(const wxString& texturePath, const wxString& sidePath, std::int32_t side) override
    {
        if (!target.handler || !target.scenes) return;
        target.handler->AddJob(std::make_unique<CubeSideJob>(target.scenes, texturePath, sidePath, side));
    }
    void RenameScene(const wxString& madeWith, const wxString& modelName) override
    {
        target.scene->SetNameIf(madeWith, modelName);
    }
    bool Running() const override { return !target.module || target.module->IsRunning(); }

private:
    const ImportTarget& target;
    std::function<void(EventPtr)> post;
};
}  // namespace

IOFhs::IOFhs(const ModuleID& id, const wxString& name, Kernel* kernel)
    : FileFormatModule(id, name, kernel, FHS_FORMAT),
      formatExtensions(AddFlag("formatExtensions", true, "Use KELO specific format extensions for export."))
{
}

IOFhs::~IOFhs() = default;

Module* IOFhs::Create(const ModuleID& id, const wxString& name, Kernel* kernel) { return new IOFhs(id, name, kernel); }

std::unique_ptr<ImportJob> IOFhs::MakeImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID,
                                                std::uint32_t rootNodeID)
{
    return std::make_unique<IOFhsImportJob>(std::move(target), fileName, sceneID, rootNodeID);
}

bool IOFhs::WriteScene(wxOutputStream& out, Scene& scene, std::uint32_t nodeID) { return WriteFhs(out, scene, nodeID, wxString()); }

bool IOFhs::WriteFhs(wxOutputStream& out, Scene& scene, std::uint32_t nodeID, const wxString& folder)
{
    // The file names a shared geometry by the node it was first written under, so nodes that share
    // one need names of their own.
    if (scene.MakeNodeNamesUnique() > 0)
        LogHelper("<IOFHS>Some scene nodes were renamed because of referencing by name rules", LOG_WARNING);
    const bool written =
        FHSWriter(out, scene, formatExtensions.Get(), GetKernel() ? GetKernel()->GetSceneManager() : nullptr, folder).Export(nodeID);
    return written && out.IsOk();
}

bool IOFhs::exportFile(CountedPtr<Scene> scene, std::uint32_t nodeID, const wxString& fileName)
{
    if (!scene) return false;
    // The files the scene names are written relative to the folder of the file.
    wxFileName file(fileName);
    file.MakeAbsolute();
    const wxString folder = file.GetPathWithSep();
    if (!ExportThroughReplacer(fileName, FHS_FORMAT.tag, [&](wxOutputStream& out) { return WriteFhs(out, *scene, nodeID, folder); }))
        return false;
    // A scene with variants also gets the variants file beside it, named after the whole file name; a
    // scene without takes away the one an earlier export left, which would tell of variants it has not.
    std::vector<CountedPtr<Variant>> variants;
    scene->GetVariants(variants);
    const wxString variantsFile = fileName + ".xml";
    if (variants.empty()) {
        wxString error;
        if (FileReplacer::Remove(variantsFile, error)) return true;
        LogHelper("<IOFhs>File '" + variantsFile + "' of variants the scene no longer has cannot be removed: " + error, LOG_ERROR);
        return false;
    }
    return ExportThroughReplacer(variantsFile, FHS_FORMAT.tag, [&](wxOutputStream& out) { return VariantsXmlWriter(out, *scene).Write(); });
}

IOFhs::IOFhsImportJob::IOFhsImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID, std::uint32_t rootNodeID)
    : ImportJob(std::move(target), fileName, sceneID, rootNodeID)
{
}

bool IOFhs::IOFhsImportJob::Parse(wxInputStream& stream)
{
    if (!target.scene) return false;   // the scene went away before the import began: nothing to read into
    JobSink sink(target, [this](EventPtr request) { Post(std::move(request)); });
    FHSParser parser(sink, stream, sceneID, fileName);
    // The long lists of a large geometry are read in chunks on the pool.
    if (std::shared_ptr<ThreadPool> pool = target.handler ? target.handler->SharedPool() : nullptr)
        parser.SetParallelFor([pool](std::size_t count, const std::function<void(std::size_t)>& task) { ParallelFor(*pool, count, task); });
    return parser.Parse(rootNodeID);
}

}  // namespace KELO

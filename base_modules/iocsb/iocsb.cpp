#include "iocsb/iocsb.h"

#include "base/loghelper.h"
#include "iocsb/csbparser.h"
#include "iocsb/csbwriter.h"
#include "iocsb/deltagenvariantparser.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/events/scenerequests.h"
#include "kernel/io/sceneimageaddjob.h"
#include "kernel/kernel.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <wx/filename.h>

namespace KELO {

namespace {
const FileFormat CSB_FORMAT{"Import and export CSB files with scene hierarchy and geometry data", "CSB", "<IOCsb>"};
}

// The job's requests go where the program applies them: scene requests and nested imports into the
// kernel's second queue, in order, and textures to the thread pool.
class IOCsb::JobRequests : public CSBRequests {
public:
    // The import's target holds the module, the handler and the scene manager while the parse runs.
    JobRequests(IOCsb& module, const ImportTarget& target, std::uint16_t sceneID,
                std::shared_ptr<std::atomic<std::int32_t>> budget)
        : module(module), handler(*target.handler), scenes(target.scenes), sceneID(sceneID), budget(std::move(budget))
    {
    }

    void Post(EventPtr event) override { handler.PostToSecondQueue(std::move(event)); }

    void LoadTexture(const wxString& path) override
    {
        if (!scenes) return;
        if (EventPtr record = NewSceneImageAddEvent(path, CountedPtr<Image>(), -1, wxString(), 0, 0))
            handler.AddJob(std::make_unique<SceneImageAddJob>(scenes, std::move(record)));
    }

    void ImportFile(const wxString& path, std::uint32_t parentNodeID, std::vector<wxString> importingFiles) override
    {
        // A missing file is reported by its import, which then never starts: nothing to expect.
        if (wxFileName::FileExists(path)) module.ExpectNestedImport(sceneID, parentNodeID, path, {std::move(importingFiles), budget, true});
        // Behind the requests that make the node, so the file's root goes under it.
        handler.PostToSecondQueue(NewSceneImportEvent(path, sceneID, parentNodeID));
    }

private:
    IOCsb& module;
    EventHandler& handler;
    const std::shared_ptr<SceneManager>& scenes;
    std::uint16_t sceneID;
    std::shared_ptr<std::atomic<std::int32_t>> budget;
};

// ---- IOCsb -------------------------------------------------------------------------------------------

IOCsb::IOCsb(const ModuleID& id, const wxString& name, Kernel* kernel) : FileFormatModule(id, name, kernel, CSB_FORMAT)
{
}

IOCsb::~IOCsb() = default;

Module* IOCsb::Create(const ModuleID& id, const wxString& name, Kernel* kernel) { return new IOCsb(id, name, kernel); }

wxString IOCsb::VariantFileName(const wxString& csbFileName)
{
    wxFileName name(csbFileName);
    name.SetExt("xml");
    return name.GetFullPath();
}

std::unique_ptr<ImportJob> IOCsb::MakeImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID,
                                                std::uint32_t rootNodeID)
{
    if (!target.scenes) return nullptr;

    // A file that a group of another CSB file named continues that file's chain; any other starts one.
    Chain chain;
    const CountedPtr<Scene>& scene = target.scene;
    CountedPtr<SceneNode> root = scene ? scene->GetNode(rootNodeID) : CountedPtr<SceneNode>();
    if (!root) {
        chain.nestedImports = false;   // the import has lost its place: nothing it names may follow
    } else if (std::optional<Chain> expectedChain = TakeNestedImport(sceneID, root->parentID.load(), fileName)) {
        chain = std::move(*expectedChain);
    }
    if (!chain.budget) chain.budget = std::make_shared<std::atomic<std::int32_t>>(CSBParser::MAX_IMPORTED_FILES);

    return std::make_unique<IOCsbImportJob>(std::move(target), fileName, sceneID, rootNodeID, std::move(chain));
}

bool IOCsb::WriteScene(wxOutputStream& out, Scene& scene, std::uint32_t nodeID)
{
    return CSBWriter(out, scene).Write(nodeID);
}

void IOCsb::ExpectNestedImport(std::uint16_t sceneID, std::uint32_t parentNodeID, const wxString& fileName, Chain chain)
{
    std::lock_guard<std::mutex> guard(expectedLock);
    expected[{sceneID, parentNodeID, fileName}] = std::move(chain);
}

std::optional<IOCsb::Chain> IOCsb::TakeNestedImport(std::uint16_t sceneID, std::uint32_t parentNodeID, const wxString& fileName)
{
    std::lock_guard<std::mutex> guard(expectedLock);
    const auto found = expected.find({sceneID, parentNodeID, fileName});
    if (found == expected.end()) return std::nullopt;
    Chain chain = std::move(found->second);
    expected.erase(found);
    return chain;
}

// ---- IOCsbImportJob ----------------------------------------------------------------------------------

IOCsb::IOCsbImportJob::IOCsbImportJob(ImportTarget target_, const wxString& fileName, std::uint16_t sceneID,
                                      std::uint32_t rootNodeID, Chain chain_)
    : ImportJob(std::move(target_), fileName, sceneID, rootNodeID),
      csb(std::static_pointer_cast<IOCsb>(target.module)), chain(std::move(chain_))
{
}

bool IOCsb::IOCsbImportJob::Parse(wxInputStream& stream)
{
    const CountedPtr<Scene>& scene = target.scene;
    if (!scene || !target.handler || !csb) return false;   // the scene went away before the import began

    CSBImport import;
    import.sceneID = sceneID;
    import.scene = scene;
    import.rootNodeID = rootNodeID;
    import.baseFolder = wxFileName(fileName).GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR);
    import.fileName = fileName;
    import.importingFiles = chain.importingFiles;
    import.nestedImports = chain.nestedImports;
    import.importBudget = chain.budget;
    JobRequests requests(*csb, target, sceneID, chain.budget);
    if (CSBParser(std::move(import), requests).Parse(stream)) return true;
    LogHelper("<CSBParser>Scene not parsed properly", LOG_ERROR);
    return false;
}

void IOCsb::IOCsbImportJob::Finish()
{
    const wxString variants = VariantFileName(fileName);
    const CountedPtr<Scene>& scene = target.scene;
    if (!scene || !target.handler || !wxFileName::FileExists(variants)) return;   // no scene left to hold them
    std::unique_ptr<wxInputStream> stream = OpenInputStream(variants);
    if (!stream) return;   // logged
    EventHandler& handler = *target.handler;
    DeltaGenVariantParser(*stream, sceneID, scene, [&handler](EventPtr event) {
        handler.PostToSecondQueue(std::move(event));
    }).Parse();
}

}  // namespace KELO

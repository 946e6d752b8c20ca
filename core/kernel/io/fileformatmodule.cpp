/*
 * Carries the format-independent half of an import and an export: each checks what it needs first,
 * then passes the derived module's job to the event handler, or its writer to
 * ExportThroughReplacer.
 */
#include "kernel/io/fileformatmodule.h"

#include "kernel/events/eventhandler.h"
#include "scene/scene.h"

namespace KELO {

FileFormatModule::FileFormatModule(const ModuleID& id, const wxString& name, Kernel* kernel, const FileFormat& format)
    : IOModule(id, name, kernel), format(format)
{
}

FileFormatModule::~FileFormatModule() = default;

void FileFormatModule::processEvent(Event* event)
{
    IOModule::processEvent(event);
    for (ModuleFlag& flag : flags) flag.Apply(*event);
}

bool FileFormatModule::importFile(const wxString& fileName, std::uint16_t sceneID, std::uint32_t& rootNodeID)
{
    ImportTarget target = MakeImportTarget(sceneID);
    // Copied before target is moved into the job below: the move empties target.handler, yet the
    // handler must still start that job.
    const std::shared_ptr<EventHandler> handler = target.handler;
    if (!handler) return false;
    std::unique_ptr<ImportJob> job = MakeImportJob(std::move(target), fileName, sceneID, rootNodeID);
    return job && handler->StartJobThread(std::move(job));
}

bool FileFormatModule::exportFile(CountedPtr<Scene> scene, std::uint32_t nodeID, const wxString& fileName)
{
    if (!scene) return false;
    // The lambda borrows scene and nodeID by reference; the by-value CountedPtr holds the scene
    // until this call returns.
    return ExportThroughReplacer(fileName, format.tag,
                                 [&](wxOutputStream& out) { return WriteScene(out, *scene, nodeID); });
}

const ModuleFlag& FileFormatModule::AddFlag(const wxString& name, bool defaultValue, const wxString& description)
{
    return flags.emplace_back(*this, name, defaultValue, description);
}

}  // namespace KELO

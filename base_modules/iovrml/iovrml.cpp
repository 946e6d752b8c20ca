/*
 * Connects the VRML parser and writer to the application's import and export. For an import,
 * MakeImportJob copies the current flags into a job, whose Parse chooses the plain or the
 * decompressed stream and runs the parser; the results come back through JobSink, which passes
 * them to the job's posting function or the event handler and takes IDs from the scene. For an
 * export, WriteScene and exportFile each build a VRMLWriter, lend it the kernel's thread pool if
 * there is one, and run it on the given node.
 */
#include "iovrml/iovrml.h"

#include "base/loghelper.h"
#include "iovrml/vrmlparser.h"
#include "iovrml/vrmlwriter.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/threads/parallelfor.h"
#include "kernel/events/scenerequests.h"
#include "kernel/io/sceneimageaddjob.h"
#include "scene/scene.h"

namespace KELO {

namespace {
// The import's requests go to the kernel's second queue, its IDs come from the scene's counters and
// its textures load on the thread pool.
class JobSink : public VrmlSink {
public:
    // Keeps a reference to the target, so the sink must not outlive the job that owns it; in Parse
    // it is a local.
    JobSink(const ImportTarget& target, std::function<void(EventPtr)> post) : target(target), post(std::move(post)) {}
    void Post(EventPtr request) override { post(std::move(request)); }
    // Uses the scene without a test: Parse has already returned if the target has none.
    std::uint32_t TakeNodeID() override { return target.scene->TakeNodeID(); }
    std::uint32_t TakeGeometryID() override { return target.scene->TakeGeometryID(); }
    void LoadTexture(const wxString& path) override
    {
        // Without a handler or scenes the texture is skipped and the import goes on.
        if (!target.handler || !target.scenes) return;
        // The event starts with the path and an empty image pointer, unlike that of AddPicture,
        // which already carries the finished image.
        target.handler->AddJob(std::make_unique<SceneImageAddJob>(
            target.scenes, NewSceneImageAddEvent(path, CountedPtr<Image>(), -1, wxString(), 0, 0)));
    }

    void AddPicture(const wxString& name, PixelPicture picture) override
    {
        PixelImageToolkit* toolkit = PixelImageToolkit::Get();
        if (!toolkit || !target.handler) return;   // without the program's images there is nothing to show it in
        CountedPtr<Image> image = toolkit->FromPixels(picture, -1, false);
        // A null image from the conversion posts nothing.
        if (image) PostImage(NewSceneImageAddEvent(name, image, -1, name, 0, 0));
    }
    void PostImage(EventPtr request) override
    {
        if (target.handler && request) target.handler->PostToMainThread(std::move(request));
    }

private:
    const ImportTarget& target;
    std::function<void(EventPtr)> post;
};
}  // namespace

namespace {
const FileFormat VRML_FORMAT{"Import and export VRML files with scene hierarchy and geometry data", "WRL,VRML,IV,WRZ",
                             "<IOVrml>"};
}

// The flag members are references to what AddFlag returns, so a later Get reads the current
// setting and not a copy made here.
IOVrml::IOVrml(const ModuleID& id, const wxString& name, Kernel* kernel)
    : FileFormatModule(id, name, kernel, VRML_FORMAT), teselate(AddFlag("teselate", true, "teselate")),
      tFlag(AddFlag("tFlag", true, "Hierarchy flag.")), extraCams(AddFlag("extraCams", true, "Export extra cameras")),
      importLines(AddFlag("importLines", true, "Import line geometry")),
      importPoints(AddFlag("importPoints", true, "Import point geometry")),
      customizedImport(AddFlag("customizedImport", true, "Import depends on application that exported the file."))
{
}

IOVrml::~IOVrml() = default;

Module* IOVrml::Create(const ModuleID& id, const wxString& name, Kernel* kernel) { return new IOVrml(id, name, kernel); }

std::unique_ptr<ImportJob> IOVrml::MakeImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID,
                                                 std::uint32_t rootNodeID)
{
    // The flags are read here and passed by value, so a check box changed during an import takes
    // effect with the next one.
    return std::make_unique<IOVrmlImportJob>(std::move(target), fileName, sceneID, rootNodeID, teselate.Get(), importLines.Get(),
                                             importPoints.Get(), customizedImport.Get());
}

void IOVrml::UsePool(VRMLWriter& writer) const
{
    EventHandler* handler = GetKernel() ? GetKernel()->GetEventHandler() : nullptr;
    // The callback holds a shared pointer of its own, which keeps the pool alive for as long as
    // the writer may call it. Without a kernel, handler or pool the writer stays as it was
    // constructed.
    if (std::shared_ptr<ThreadPool> pool = handler ? handler->SharedPool() : nullptr)
        writer.SetParallelFor([pool](std::size_t count, const std::function<void(std::size_t)>& task) { ParallelFor(*pool, count, task); });
}

bool IOVrml::WriteScene(wxOutputStream& out, Scene& scene, std::uint32_t nodeID)
{
    VRMLWriter writer(out, scene, wxString());
    UsePool(writer);
    return writer.Export(nodeID, tFlag.Get(), extraCams.Get());
}

bool IOVrml::exportFile(CountedPtr<Scene> scene, std::uint32_t nodeID, const wxString& fileName)
{
    if (!scene) return false;
    // Read once up front, so the callback works with the settings at the time of the call.
    const bool mark = tFlag.Get(), cameras = extraCams.Get();
    return ExportThroughReplacer(fileName, "<IOVrml>", [&](wxOutputStream& out) {
        VRMLWriter writer(out, *scene, fileName);
        UsePool(writer);
        return writer.Export(nodeID, mark, cameras);
    });
}

IOVrml::IOVrmlImportJob::IOVrmlImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID,
                                         std::uint32_t rootNodeID, bool teselate, bool importLines, bool importPoints,
                                         bool customizedImport)
    : ImportJob(std::move(target), fileName, sceneID, rootNodeID), teselate(teselate), importLines(importLines),
      importPoints(importPoints), customizedImport(customizedImport)
{
}

bool IOVrml::IOVrmlImportJob::Parse(wxInputStream& opened)
{
    if (!target.scene) return false;   // the scene went away before the import began: nothing to read into
    // gzip is known by its first two bytes, whatever the file's name: such a file is read again through
    // the decompressor (one the opener already removed shows plain text here).
    std::unique_ptr<wxInputStream> own;
    wxInputStream* stream = &opened;
    unsigned char magic[2] = {0, 0};
    opened.Read(magic, 2);
    // The number of bytes read is part of the test, so a file of 0 or 1 bytes is not taken for
    // gzip.
    const std::size_t got = opened.LastRead();
    if (got == 2 && magic[0] == 0x1F && magic[1] == 0x8B) {
        // The two bytes taken are not put back here, since reading moves to a new stream on the
        // same file. own keeps that stream alive until the parser has finished.
        own = OpenVrmlStream(fileName);
        if (!own) return false;
        stream = own.get();
    } else if (got > 0) {
        // Puts back exactly what was taken, so the parser starts at the first character; a file of
        // one byte gets one byte back.
        opened.Ungetch(magic, got);
    }
    LogHelper(teselate ? "<VRMLParser>Teselation enabled" : "<VRMLParser>Teselation disabled", LOG_INFO);
    JobSink sink(target, [this](EventPtr request) { Post(std::move(request)); });
    // The parser works on this object, so its settings and the first entry of openFiles have to be
    // in place before Parse runs.
    VrmlImport import(sink);
    import.sceneID = sceneID;
    import.importLines = importLines;
    import.importPoints = importPoints;
    import.customizedImport = customizedImport;
    import.openFiles.push_back(fileName);
    return VRMLParser(import, *stream, fileName).Parse(rootNodeID);
}

}  // namespace KELO

#include "kernel/io/importjob.h"

#include "base/loghelper.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/io/inflationlimitstream.h"
#include "kernel/io/runningimports.h"
#include "kernel/modules/modulekinds.h"

#include <wx/filename.h>
#include <wx/tarstrm.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>
#include <wx/zstream.h>

namespace KELO {

namespace {
// Endings compare with case, as the file names were written.
bool EndsWith(const wxString& name, const char* ending) { return name.EndsWith(ending); }

bool StripCompression(wxString& name)
{
    for (const char* ending : {".gz", ".gzip"}) {
        if (EndsWith(name, ending)) {
            name.Truncate(name.length() - wxStrlen(ending));
            return true;
        }
    }
    return false;
}

enum class Archive { NONE, ZIP, TAR };
Archive ArchiveKind(const wxString& name)
{
    if (EndsWith(name, ".zip") || EndsWith(name, ".htb")) return Archive::ZIP;
    if (EndsWith(name, ".tar")) return Archive::TAR;
    return Archive::NONE;
}

// Opens the layers of a file; entryName receives the first entry's name of an archive.
std::unique_ptr<wxInputStream> OpenLayers(const wxString& fileName, wxString* entryName)
{
    auto file = std::make_unique<wxFileInputStream>(fileName);
    if (!file->IsOk()) return nullptr;
    const wxFileOffset fileBytes = file->GetLength();
    std::unique_ptr<wxInputStream> stream = std::move(file);
    wxString name = fileName;
    const bool compressed = StripCompression(name);
    if (compressed) stream = std::make_unique<wxZlibInputStream>(stream.release(), wxZLIB_GZIP);
    const Archive archive = ArchiveKind(name);
    switch (archive) {
    case Archive::ZIP: {
        auto zip = std::make_unique<wxZipInputStream>(stream.release());
        std::unique_ptr<wxZipEntry> entry(zip->GetNextEntry());
        if (!entry) return nullptr;
        if (entryName) *entryName = entry->GetName();
        stream = std::move(zip);
        break;
    }
    case Archive::TAR: {
        auto tar = std::make_unique<wxTarInputStream>(stream.release());
        std::unique_ptr<wxTarEntry> entry(tar->GetNextEntry());
        if (!entry) return nullptr;
        if (entryName) *entryName = entry->GetName();
        stream = std::move(tar);
        break;
    }
    case Archive::NONE:
        break;
    }
    // What comes out of a decompression, gzip's or a zip entry's, is bounded by the file's size.
    if (compressed || archive == Archive::ZIP)
        stream = std::make_unique<InflationLimitStream>(stream.release(), fileName, fileBytes > 0 ? std::uint64_t(fileBytes) : 0);
    return stream;
}
}  // namespace

std::unique_ptr<wxInputStream> OpenInputStream(const wxString& fileName)
{
    if (!wxFileName::FileExists(fileName)) {
        if (wxFileName::DirExists(fileName)) LogHelper("<IOModule>File '" + fileName + "' is a folder, not a file", LOG_ERROR);
        else LogHelper("<IOModule>File '" + fileName + "' not found", LOG_ERROR);
        return nullptr;
    }
    std::unique_ptr<wxInputStream> stream;
    {
        wxLogNull quiet;   // the stream classes' own complaints; ours follows
        stream = OpenLayers(fileName, nullptr);
    }
    if (!stream || !stream->IsOk()) {
        LogHelper("<IOModule>File '" + fileName + "' cannot be read", LOG_ERROR);
        return nullptr;
    }
    return stream;
}

wxString EffectiveExtension(const wxString& fileName)
{
    wxString name = fileName;
    const bool compressed = StripCompression(name);
    if (ArchiveKind(name) != Archive::NONE) {
        wxString entry;
        wxLogNull quiet;
        if (OpenLayers(fileName, &entry)) name = entry;
    }
    (void)compressed;
    return wxFileName(name).GetExt();
}

ImportJob::ImportJob(ImportTarget target_, const wxString& fileName_, std::uint16_t sceneID_, std::uint32_t rootNodeID_)
    : target(std::move(target_)), fileName(fileName_), sceneID(sceneID_), rootNodeID(rootNodeID_)
{
}

ImportJob::~ImportJob()
{
    // Never announced: nothing will take it off the list of running imports but this.
    if (!announced && target.imports) target.imports->Abandon(sceneID, rootNodeID);
}

wxString ImportJob::Describe() const { return "import of '" + fileName + "'"; }

void ImportJob::Post(EventPtr request) const
{
    if (target.handler) target.handler->PostToSecondQueue(std::move(request));
}

void ImportJob::Run()
{
    wxStopWatch clock;
    const FirstErrorNote firstError;   // why the file could not be read, for the one who opened it
    bool parsed = false;
    if (std::unique_ptr<wxInputStream> stream = OpenInputStream(fileName)) {
        parsed = Parse(*stream);
        // A file cut off at its inflation limit may have ended where a complete file could: what was read
        // of it is not the file (the limit was logged).
        if (const auto* limited = dynamic_cast<const InflationLimitStream*>(stream.get()); limited && limited->Exceeded())
            parsed = false;
    }
    Finish();
    if (parsed) {
        LogHelper(Tag() + wxString::Format("Scene parsed in %.3f secs, ID %lu, ", clock.Time() * 0.001,
                                           static_cast<unsigned long>(sceneID)) +
                      fileName,
                  LOG_MESSAGE_LEVEL);
    } else {
        LogHelper(Tag() + "Scene not loaded from '" + fileName + "'", LOG_ERROR);
        if (target.imports) target.imports->MarkFailed(sceneID, rootNodeID, firstError.Text());
    }
    // Announced also after a failure: the import is over, and its root node stays in the scene (or the
    // scene goes, when the import made it for nothing).
    if (target.handler) {
        target.handler->PostToSecondQueue(Event::CreateSceneImported(sceneID, rootNodeID, fileName));
        announced = true;
    }
}

}  // namespace KELO

#include "iodof/dofparser.h"

#include "base/loghelper.h"
#include "base/text/textparser.h"
#include "iodof/dofformat.h"
#include "iodof/dofpath.h"
#include "iodof/doftracklist.h"
#include "kernel/events/event.h"
#include "kernel/io/importjob.h"
#include "scene/nodes/geometrynode.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/materials/material.h"
#include "scene/nodes/scenenode.h"

#include <wx/filename.h>
#include <wx/stream.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace KELO {

namespace {

const char* const TRACK_LIST_NAME = "geometry.ini";

// An unexpected tag is reported with the rest of its line, which in a binary file is whatever bytes
// follow: shown printable and short.
wxString Printable(const wxString& raw)
{
    constexpr std::size_t MAX_SHOWN = 64;
    wxString shown;
    for (wxUniChar c : raw) {
        if (shown.length() == MAX_SHOWN) return shown + "...";
        shown += (c < 0x20 || c == 0x7F) ? wxUniChar('?') : c;
    }
    return shown;
}

wxString Quoted(const wxString& path) { return "'" + path + "'"; }

}  // namespace

// One file's bytes through the parser's window, with the checks every field read needs: the data may
// end anywhere, and a count may promise more than the file holds.
class DOFParser::Reader {
public:
    Reader(wxInputStream& stream, const wxString& path)
        : text(&stream, WINDOW_BYTES, MARGIN_BYTES), path(path), length(stream.GetLength())
    {
    }
    ~Reader() { unexpected.Summarise("<DOFParser>", "more unexpected tokens in " + Quoted(path) + " not shown", LOG_ERROR); }

    const wxString& Path() const { return path; }
    std::uint64_t Position() const { return text.Position(); }

    // The next tag, upper case, without consuming it; false at the end of the data.
    bool PeekTag(Dof::Tag& tag)
    {
        if (Unread() < tag.size()) text.FillBuffer(true);
        if (Unread() < tag.size()) return false;
        std::copy_n(text.Cursor(), tag.size(), tag.begin());
        tag = Dof::Upper(tag);
        return true;
    }
    bool ReadTag(Dof::Tag& tag) { return PeekTag(tag) && Skip(tag.size()); }

    // Steps over n bytes; false when the data ends first.
    bool Skip(std::uint64_t n)
    {
        const std::uint64_t target = Position() + n;
        text.Skip(n);
        return Position() == target;
    }
    bool U16(std::uint16_t& out)
    {
        char bytes[2];
        if (!text.ReadBytes(bytes, sizeof bytes)) return false;
        out = Dof::LoadU16(bytes);
        return true;
    }
    bool U32(std::uint32_t& out)
    {
        char bytes[4];
        if (!text.ReadBytes(bytes, sizeof bytes)) return false;
        out = Dof::LoadU32(bytes);
        return true;
    }
    bool Floats(float* out, std::size_t n)
    {
        char bytes[4];
        for (std::size_t i = 0; i < n; ++i) {
            if (!text.ReadBytes(bytes, sizeof bytes)) return false;
            out[i] = Dof::LoadF32(bytes);
        }
        return true;
    }
    // A u16 byte count and that many ISO 8859-1 bytes.
    bool String(wxString& out)
    {
        std::uint16_t n = 0;
        if (!U16(n)) return false;
        out = text.ReadText(n);
        return out.length() == n;   // one character per byte: shorter when the data ended
    }
    // Reads over the rest of an unrecognised tag's line and names both in the log: the first few of a
    // file, the others only counted.
    void Unexpected(const Dof::Tag& tag)
    {
        const wxString rest = text.ReadLine();
        if (unexpected.Admit()) LogHelper("<DOFParser>Unexpected token: '" + Printable(TagText(tag) + rest) + "'", LOG_ERROR);
    }

    // Appends count entries of ENTRY_BYTES each, decoded by decode(bytes), as they are read: a count is
    // believed only as far as the data left can hold it, and where that is not known (a compressed
    // stream) memory grows with the bytes actually read. False (logged) when the data ends first.
    template <std::uint64_t ENTRY_BYTES, class T, class Decode>
    bool Entries(std::uint32_t count, std::vector<T>& out, const Dof::Tag& tag, Decode&& decode)
    {
        if (const std::optional<std::uint64_t> left = Left(); left && count > *left / ENTRY_BYTES) {
            LogHelper("<DOFParser>'" + TagText(tag) +
                          wxString::Format("' counts %lu entries of %lu bytes, but ", static_cast<unsigned long>(count),
                                           static_cast<unsigned long>(ENTRY_BYTES)) +
                          Quoted(path) + wxString::Format(" holds only %llu bytes more", static_cast<unsigned long long>(*left)),
                      LOG_ERROR);
            reported = true;
            return false;
        } else if (left) {
            out.reserve(out.size() + count);
        }
        std::uint64_t remaining = count;
        while (remaining) {
            text.FillBuffer(false);
            const std::uint64_t inWindow = std::min<std::uint64_t>(remaining, Unread() / ENTRY_BYTES);
            if (inWindow == 0) {
                // Fewer bytes than one entry are in the window: the entry spans its refill, or the data ends.
                char bytes[ENTRY_BYTES];
                if (!text.ReadBytes(bytes, ENTRY_BYTES)) return false;
                out.push_back(decode(bytes));
                --remaining;
                continue;
            }
            const char* at = text.Cursor();
            for (std::uint64_t i = 0; i < inWindow; ++i, at += ENTRY_BYTES) out.push_back(decode(at));
            text.Skip(inWindow * ENTRY_BYTES);
            remaining -= inWindow;
        }
        return true;
    }

    // Logs, unless a read reported it already, that the data ended inside the tag's chunk; always false.
    bool Fail(const Dof::Tag& tag)
    {
        if (!reported) LogHelper("<DOFParser>" + Quoted(path) + " ends inside '" + TagText(tag) + "'", LOG_ERROR);
        reported = true;
        return false;
    }

    static wxString TagText(const Dof::Tag& tag) { return wxString::From8BitData(tag.data(), tag.size()); }

private:
    std::uint64_t Unread() const { return static_cast<std::uint64_t>(text.End() - text.Cursor()); }
    // The bytes after the cursor, when the stream tells its length.
    std::optional<std::uint64_t> Left() const
    {
        if (length == wxInvalidOffset || length < 0) return std::nullopt;
        const auto total = static_cast<std::uint64_t>(length);
        return total > Position() ? total - Position() : 0;
    }

    TextParser text;
    wxString path;
    wxFileOffset length;
    bool reported = false;
    RepeatedLog unexpected;
};

DOFParser::DOFParser(std::uint16_t sceneID, DofSceneSink& sink) : sceneID(sceneID), sink(sink), materialNames(100) {}

DOFParser::~DOFParser() = default;

bool DOFParser::Load(const wxString& fileName, std::uint32_t parentNodeID, bool wholeTrack, wxInputStream* opened)
{
    const wxFileName name(fileName);
    baseFolder = name.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR);
    const wxString trackList = baseFolder + TRACK_LIST_NAME;
    bool ok = false;
    if (name.GetFullName() == TRACK_LIST_NAME) {
        ok = ParseTrack(fileName, parentNodeID);
    } else if (wholeTrack && wxFileName::FileExists(trackList)) {
        ok = ParseTrack(trackList, parentNodeID);
    } else if (opened) {
        // Without a track list beside it the chosen file is the model, whatever the setting says.
        ok = ParseFile(*opened, fileName, parentNodeID);
    } else if (std::unique_ptr<wxInputStream> stream = OpenInputStream(fileName)) {
        ok = ParseFile(*stream, fileName, parentNodeID);
    }
    if (!ok) LogHelper("<DOFParser>Scene not loaded properly", LOG_ERROR);
    return ok;
}

bool DOFParser::ParseTrack(const wxString& path, std::uint32_t parentNodeID)
{
    std::unique_ptr<wxInputStream> list = OpenInputStream(path);
    if (!list) return false;
    const wxString folder = wxFileName(path).GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR);
    const std::vector<wxString> entries = ReadDofTrackList(*list);
    std::size_t files = 0;
    for (const wxString& entry : entries) {
        const std::optional<wxString> file = DofPathInFolder(folder, entry);
        if (!file) {
            LogHelper("<DOFParser>Track entry '" + entry + "' does not name a file inside the folder of " + Quoted(path) +
                          ", passed over",
                      LOG_WARNING);
            continue;
        }
        if (files == MAX_TRACK_FILES) {
            LogHelper(wxString::Format("<DOFParser>Track list %s names more than %zu files; the files after the first %zu "
                                       "are not read",
                                       Quoted(path), MAX_TRACK_FILES, MAX_TRACK_FILES),
                      LOG_ERROR);
            return false;
        }
        ++files;
        // A file that fails is logged where it failed; the track goes on with the next one.
        if (std::unique_ptr<wxInputStream> stream = OpenInputStream(*file)) ParseFile(*stream, *file, parentNodeID);
    }
    return true;
}

bool DOFParser::ParseFile(wxInputStream& stream, const wxString& path, std::uint32_t parentNodeID)
{
    Reader in(stream, path);
    Dof::Tag tag{};
    if (!in.ReadTag(tag) || tag != Dof::TAG_DOF1) return false;

    const std::uint32_t fileNodeID = sink.TakeNodeID();
    if (fileNodeID == NODE_ID_NONE) {
        LogHelper("<DOFParser>The scene has no node ID left for " + Quoted(path), LOG_ERROR);
        return false;
    }
    CountedPtr<SceneNode> fileNode = MakeCounted<SceneNode>(wxFileName(path).GetFullName(), SceneNode::ASSEMBLY);
    fileNode->id = fileNodeID;
    Post(NewEvent<Event::SCENE_NODE_ADD>(sceneID, fileNode, parentNodeID));

    std::uint32_t length = 0;
    if (!in.U32(length)) return in.Fail(Dof::TAG_DOF1);
    const std::uint64_t chunkEnd = in.Position() + length;
    fileMaterials.clear();
    geometryRecord = 0;

    bool complete = true;
    for (;;) {
        if (!in.ReadTag(tag)) return in.Fail(Dof::TAG_DOF1);
        if (tag == Dof::TAG_EDOF) break;
        if (tag == Dof::TAG_MATS || tag == Dof::TAG_GEOB) {
            const bool materials = tag == Dof::TAG_MATS;
            std::uint32_t count = 0;
            if (!in.Skip(4) || !in.U32(count)) return in.Fail(tag);
            // A count larger than the records that follow ends at the first bytes that are none.
            for (std::uint32_t i = 0; i < count; ++i) {
                const Record record = materials ? ParseMaterial(in) : ParseGeometry(in, fileNodeID);
                if (record == Record::ABSENT) break;
                if (record == Record::BROKEN) return false;
                if (record == Record::REFUSED) complete = false;
            }
            continue;
        }
        in.Unexpected(tag);
        // Whatever follows an unknown chunk is passed over up to the end of the file's chunk.
        if (in.Position() >= chunkEnd) break;
        in.Skip(chunkEnd - in.Position());
    }
    return complete;
}

DOFParser::Record DOFParser::ParseMaterial(Reader& in)
{
    Dof::Tag tag{};
    if (!in.PeekTag(tag) || tag != Dof::TAG_MAT0) return Record::ABSENT;
    CountedPtr<Material> material = MakeCounted<Material>(MakeUniqueName("material"));
    material->renderStateFlags |= Material::RENDER_DOUBLE_SIDED;
    if (!in.Skip(8)) return Broken(in, Dof::TAG_MAT0);

    for (;;) {
        if (!in.ReadTag(tag)) return Broken(in, Dof::TAG_MAT0);
        bool read = true;
        if (tag == Dof::TAG_MHDR) {
            wxString name, className;
            read = in.Skip(4) && in.String(name) && in.String(className);
            material->name = name;
        } else if (tag == Dof::TAG_MCOL) {
            float values[Dof::MCOL_BYTES / 4];
            read = in.Skip(4) && in.Floats(values, std::size(values));
            if (read) {
                // Specular and emission stay black: the files' values were never meant for this renderer.
                material->ambient = {values[0], values[1], values[2], values[3]};
                material->diffuse = {values[4], values[5], values[6], values[7]};
                material->shininess = values[16];
            }
        } else if (tag == Dof::TAG_MCFL) {
            read = in.Skip(4 + Dof::MCFL_BYTES);
        } else if (tag == Dof::TAG_MUVW) {
            read = in.Skip(4 + Dof::MUVW_BYTES);
        } else if (tag == Dof::TAG_MTRA) {
            std::uint32_t blendMode = 0;
            read = in.Skip(8) && in.U32(blendMode);
            if (read && blendMode == Dof::BLEND_MODE_ALPHA) {
                material->renderStateFlags |= Material::RENDER_BLENDED;
                material->blendSource = Material::BLEND_SRC_ALPHA;
                material->blendDestination = Material::BLEND_ONE_MINUS_SRC_ALPHA;
            }
        } else if (tag == Dof::TAG_MTEX) {
            std::uint32_t count = 0;
            read = in.Skip(4) && in.U32(count);
            // Each name is read before the next: a count larger than the data ends with the data.
            for (std::uint32_t i = 0; read && i < count; ++i) {
                wxString name;
                read = in.String(name);
                if (read) ScheduleTexture(name, in.Path(), material->imageName);
            }
        } else if (tag == Dof::TAG_MSUB) {
            std::uint32_t length = 0;
            read = in.U32(length) && in.Skip(length);
        } else if (tag == Dof::TAG_MEND) {
            material->name = MakeUniqueName(material->name);
            fileMaterials.push_back(material->name);
            Post(NewEvent<Event::SCENE_MATERIAL_ADD>(sceneID, material));
            return Record::READ;
        } else {
            in.Unexpected(tag);
        }
        if (!read) return Broken(in, tag);
    }
}

DOFParser::Record DOFParser::ParseGeometry(Reader& in, std::uint32_t fileNodeID)
{
    Dof::Tag tag{};
    if (!in.PeekTag(tag) || tag != Dof::TAG_GOB1) return Record::ABSENT;
    ++geometryRecord;

    const std::uint32_t nodeID = sink.TakeNodeID();
    const std::uint32_t geometryID = nodeID == NODE_ID_NONE ? NODE_ID_NONE : sink.TakeGeometryID();
    if (geometryID == NODE_ID_NONE) {
        LogHelper("<DOFParser>The scene has no node or geometry ID left for " + Quoted(in.Path()), LOG_ERROR);
        return Record::BROKEN;
    }
    CountedPtr<GeometryNode> node = MakeCounted<GeometryNode>("Geometry");
    node->id = nodeID;
    Post(NewEvent<Event::SCENE_NODE_ADD>(sceneID, CountedPtr<SceneNode>(node), fileNodeID));
    CountedPtr<GeometryTriangles> geometry = MakeCounted<GeometryTriangles>(geometryID);
    geometry->primitives.push_back({0, GeometryTriangles::TRI_LIST});
    if (!in.Skip(8)) return Broken(in, Dof::TAG_GOB1);

    for (;;) {
        if (!in.ReadTag(tag)) return Broken(in, Dof::TAG_GOB1);
        std::uint32_t count = 0;
        bool read = true;
        if (tag == Dof::TAG_GHDR) {
            std::uint32_t number = 0;
            read = in.Skip(12) && in.U32(number);
            if (read && number < fileMaterials.size())
                Post(NewEvent<Event::SCENE_NODE_MATERIAL_SET>(sceneID, nodeID, fileMaterials[number]));
        } else if (tag == Dof::TAG_INDI) {
            read = in.Skip(4) && in.U32(count) &&
                   in.Entries<2>(count, geometry->indices, tag, [](const char* at) { return std::uint32_t(Dof::LoadU16(at)); });
        } else if (tag == Dof::TAG_VERT || tag == Dof::TAG_NORM) {
            auto& out = tag == Dof::TAG_VERT ? geometry->vertices : geometry->normals;
            read = in.Skip(4) && in.U32(count) && in.Entries<12>(count, out, tag, [](const char* at) {
                       return Vector3{Dof::LoadF32(at), Dof::LoadF32(at + 4), Dof::LoadF32(at + 8)};
                   });
        } else if (tag == Dof::TAG_TVER) {
            read = in.Skip(4) && in.U32(count) && in.Entries<8>(count, geometry->texCoords, tag, [](const char* at) {
                       return Vector2{Dof::LoadF32(at), Dof::LoadF32(at + 4)};
                   });
        } else if (tag == Dof::TAG_VCOL || tag == Dof::TAG_BRST) {
            std::uint32_t length = 0;
            read = in.U32(length) && in.Skip(length);
        } else if (tag == Dof::TAG_GEND) {
            // Renderers and exporters index the arrays with these values, so a record whose indices
            // name vertices it does not have stays out of the scene; its node remains, empty.
            wxString why;
            if (!geometry->Validate(why)) {
                LogHelper(wxString::Format("<DOFParser>Geometry record %llu of ", static_cast<unsigned long long>(geometryRecord)) +
                              Quoted(in.Path()) + " not loaded: " + why,
                          LOG_ERROR);
                return Record::REFUSED;
            }
            Post(NewEvent<Event::SCENE_GEOMETRY_ADD>(sceneID, CountedPtr<Geometry>(geometry)));
            Post(NewEvent<Event::SCENE_NODE_GEOMETRY_SET>(sceneID, nodeID, geometryID));
            return Record::READ;
        } else {
            in.Unexpected(tag);
        }
        if (!read) return Broken(in, tag);
    }
}

DOFParser::Record DOFParser::Broken(Reader& in, const Dof::Tag& tag)
{
    in.Fail(tag);
    return Record::BROKEN;
}

void DOFParser::ScheduleTexture(const wxString& name, const wxString& filePath, wxString& materialTexture)
{
    const std::optional<wxString> path = DofPathInFolder(baseFolder, name);
    if (!path) {
        LogHelper("<DOFParser>Texture '" + name + "' of " + Quoted(filePath) +
                      " does not name a file inside the model's folder, not loaded",
                  LOG_WARNING);
        return;
    }
    if (texturePaths.insert(*path).second) sink.LoadTexture(*path);
    materialTexture = *path;
}

wxString DOFParser::MakeUniqueName(const wxString& base)
{
    if (materialNames.insert(base).second) return base;
    // Names handed out stay handed out, so every suffix below the one this base took last is still taken:
    // the search goes on from there, and each name is stepped over at most once per import.
    std::uint64_t& next = nextSuffix[base];
    for (;; ++next) {
        wxString candidate = base + wxString::Format("_%llu", static_cast<unsigned long long>(next));
        if (materialNames.insert(candidate).second) {
            ++next;
            return candidate;
        }
    }
}

void DOFParser::Post(EventPtr request) { sink.Post(std::move(request)); }

}  // namespace KELO

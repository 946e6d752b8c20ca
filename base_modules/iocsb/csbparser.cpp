/*
 * Drives the reading of one CSB file: the header is checked, then the lists are walked one by one,
 * each element going to the loader for its list type, until the end record or the first failure.
 * Run resets the state of a parse, LoadLists reads the list headers, and LoadList checks, prepares
 * and fills one list. Type names stored in the file are turned into loaders by the registry. Bytes
 * come in through Read, Skip and ReadArray, which compare each request with what is left, while
 * Fail sets the one flag that makes them refuse and the loops stop.
 */
#include "iocsb/csbparser.h"

#include "base/loghelper.h"
#include "base/text/textparser.h"
#include "iocsb/csbformat.h"
#include "iocsb/csbtext.h"

#include <wx/mstream.h>
#include <wx/stream.h>

#include <algorithm>
#include <limits>

namespace KELO {

using namespace CSB;

namespace {

// The input window of the import job: 100,000 bytes, refilled when fewer than 1,000 remain.
constexpr std::uint64_t WINDOW_BYTES = 100'000;
constexpr std::uint64_t WINDOW_MARGIN = 1'000;

// The fewest bytes one element of a list can take, so a count can be checked before anything is
// allocated for it.
std::uint64_t MinimumElementBytes(std::int32_t type, std::int32_t version)
{
    // These are lower bounds. A value too high would refuse good files, while one too low only
    // lets a bad count through to the reads, which fail at the end of the input. With 100 bytes
    // left and 8 bytes per element, a count of 12 passes and 13 is refused.
    switch (type) {
    case LIST_MATERIAL: return MATERIAL_RECORD_BYTES;
    case LIST_TEXTURE: return TEXTURE_RECORD_BYTES;
    case LIST_TEXGEN: return TEXGEN_RECORD_BYTES;
    case LIST_APPEARANCE: return AppearanceRecordBytes(version);
    case LIST_GEOREF: return GEOREF_RECORD_BYTES;
    case LIST_NODE: return 4;
    case LIST_BOX: return BOX_RECORD_BYTES;
    case LIST_ENGINE: return 8;
    default:
        if (type >= LIST_COORDS && type <= LIST_INDICES) return ARRAY_HEADER_BYTES;
        if ((type >= LIST_LINESET && type <= LIST_TRISTRIPSET) || type == LIST_TRIFANSET) return Geoset::TRISET_RECORD_BYTES;
        return 8;
    }
}

}  // namespace

CSBParser::CSBParser(CSBImport import_, CSBRequests& requests_) : import(std::move(import_)), requests(requests_)
{
    // An import that starts a chain arrives without a budget and gets a fresh one. An import that
    // is handed a budget keeps it, so all files of the chain draw on the same counter.
    if (!import.importBudget) import.importBudget = std::make_shared<std::atomic<std::int32_t>>(MAX_IMPORTED_FILES);
    RegisterTypes();
}

CSBParser::~CSBParser() = default;

bool CSBParser::Parse(std::span<const std::byte> bytes)
{
    // The memory stream reads the caller's bytes in place and knows its length, so counts are
    // checked against the real size from the start.
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    return Parse(stream);
}

bool CSBParser::Parse(wxInputStream& stream)
{
    const wxFileOffset length = stream.GetLength();
    // Only what lies ahead of the current position counts: a stream of 1,000 bytes standing at 200
    // gives a length of 800. A stream that cannot seek is taken to stand at 0, and one that does
    // not tell its length is read with the length unknown.
    const wxFileOffset start = stream.IsSeekable() ? stream.TellI() : wxFileOffset(0);
    const bool known = length != wxInvalidOffset && start != wxInvalidOffset && length >= start;
    TextParser text(&stream, WINDOW_BYTES, WINDOW_MARGIN);
    return Run(text, known ? std::uint64_t(length - start) : 0, known);
}

bool CSBParser::Run(TextParser& text, std::uint64_t length, bool known)
{
    // The text parser belongs to the caller's stack frame, so this pointer is good only until Run
    // returns and is set back to null below.
    input = &text;
    inputLength = length;
    lengthKnown = known;
    version = 0;
    failed = false;
    objectNesting = 0;
    copiedNodes = 0;
    builtGeometryBytes = 0;
    scratch.reserve(512);

    const bool ended = LoadLists();

    // The geometry sets and primitives go with the parser; the shapes hold copies of their data.
    for (auto& list : geometries) list.clear();
    // The keys are raw pointers to geometry sets. Left in place for another parse, an entry could
    // match a new set that happens to be allocated at the same address.
    takenGeosets.clear();
    ReleaseLists(LIST_MATERIAL, LIST_INDICES);
    appearances.clear();
    nodes.clear();
    unplaced.clear();
    subtreeSizes.clear();
    input = nullptr;
    return ended && !failed;
}

// ---- the list loop -----------------------------------------------------------------------------------

bool CSBParser::LoadLists()
{
    std::uint8_t header[HEADER_BYTES];
    if (!input->ReadBytes(header, sizeof header)) {
        LogHelper("<IOCSB>Not a CSB file: it is shorter than the header", LOG_ERROR);
        return false;
    }
    std::uint32_t magic;
    // Copied out because the header is a plain byte buffer with no alignment promised for a 32-bit
    // read.
    std::memcpy(&magic, header, sizeof magic);
    if (magic != MAGIC) {
        if (magic == SWAPPED_MAGIC_0 || magic == SWAPPED_MAGIC_1)
            LogHelper("<IOCSB>Byte-swapped CSB files cannot be read", LOG_ERROR);
        else
            LogHelper("<IOCSB>Not a CSB file", LOG_ERROR);
        return false;
    }
    // Needed before the first list, since the smallest size of an appearance record depends on the
    // version.
    version = I32(header, 4);

    while (!failed) {
        std::uint8_t list[LIST_HEADER_BYTES];
        if (Remaining() < sizeof list || !input->ReadBytes(list, sizeof list)) {
            Fail("<IOCSB>The file ends before its end record");
            break;
        }
        const std::int32_t type = I32(list, 0);
        const std::int32_t count = I32(list, 4);
        const std::int32_t extra = I32(list, 8);
        // The end record carries the node list's type in its count field; any other value fails
        // the load. Bytes after this record are not read.
        if (type == LIST_END) {
            if (count == LIST_NODE) return true;   // extra names the root, which every node hangs under anyway
            Fail("<IOCSB>ROOT node expected.");
            break;
        }
        // 24, 25 and 41 lie inside the range but are handled like numbers outside it, so they do
        // not reach LoadList.
        if (type < 0 || type >= LIST_TYPE_COUNT || type == 24 || type == 25 || type == 41) {
            LogHelper(wxString::Format("<IOCSB>Unknown list %i", type), LOG_WARNING);
            // Stepped over by the size its header gives; without one the next header cannot be found.
            if (extra > 0) {
                Skip(std::uint64_t(extra));
                continue;
            }
            // No elements and no size means no body, so the next list header follows directly. A
            // count without a size, or a negative size, ends the load instead.
            if (count == 0 && extra == 0) continue;
            Fail(wxString::Format("<IOCSB>Unknown list %i does not give its size; the rest of the file cannot be read", type));
            break;
        }
        // Has to come before the cast below, which would turn -1 into 18,446,744,073,709,551,615.
        if (count < 0) {
            Fail(wxString::Format("<IOCSB>List %i has a negative count", type));
            break;
        }
        LoadList(type, std::uint64_t(count));
        // Appearances draw on lists 0 to 2, which are emptied once the appearance list is done. A
        // second appearance list would therefore need those lists sent again before it.
        if (type == LIST_APPEARANCE) ReleaseLists(LIST_MATERIAL, LIST_TEXGEN);
        if (type == LIST_GEOREF) ReleaseLists(LIST_COORDS, LIST_INDICES);
    }
    return false;
}

void CSBParser::LoadList(std::int32_t type, std::uint64_t count)
{
    // Checked before StartList, so a refused count neither reserves memory nor replaces the list
    // already held.
    if (!Fits(count, MinimumElementBytes(type, version), "list")) return;
    StartList(type, count);
    // The result of LoadElement is not needed here, because the loop tests the same flag it
    // reports.
    for (std::uint64_t i = 0; i < count && !failed; ++i) LoadElement(type, std::size_t(i));
}

void CSBParser::StartList(std::int32_t type, std::uint64_t count)
{
    listCounts[std::size_t(type)] = count;
    // Room for what the file can hold, not for what its header claims: an input of unknown length
    // grows the lists as elements arrive.
    const std::size_t room = std::size_t(lengthKnown ? count : std::min<std::uint64_t>(count, 1 << 16));
    // Starts a list over instead of adding to it: when a type comes twice in a file, the second
    // list replaces the first, matching the element index, which restarts at 0. For an input of
    // unknown length, a claimed count of 1,000,000 reserves only 65,536 places.
    const auto fresh = [room](auto& list) {
        list.clear();
        list.reserve(room);
    };
    switch (type) {
    case LIST_MATERIAL: fresh(materials); break;
    case LIST_TEXTURE: fresh(textures); break;
    case LIST_TEXGEN: fresh(texgens); break;
    case LIST_APPEARANCE:
        fresh(appearances);
        fresh(textureMatrices);
        break;
    case LIST_COORDS: fresh(coordArrays); break;
    case LIST_NORMALS: fresh(normalArrays); break;
    case LIST_TEXCOORDS: fresh(texcoordArrays); break;
    case LIST_INDICES: fresh(indexArrays); break;
    case LIST_NODE:
        fresh(nodes);
        fresh(unplaced);
        fresh(subtreeSizes);
        break;
    default:
        // Catches the remaining types up to the fan sets, each with its own slot under its type
        // number. Types beyond them get no storage here.
        if (type < LIST_NODE || (type >= LIST_BOX && type <= LIST_TRIFANSET)) fresh(geometries[std::size_t(type)]);
        break;
    }
}

void CSBParser::ReleaseLists(std::int32_t first, std::int32_t last)
{
    for (std::int32_t type = first; type <= last; ++type) {
        switch (type) {
        case LIST_MATERIAL: materials = {}; break;
        case LIST_TEXTURE: textures = {}; break;
        case LIST_TEXGEN: texgens = {}; break;
        case LIST_COORDS: coordArrays = {}; break;
        case LIST_NORMALS: normalArrays = {}; break;
        case LIST_TEXCOORDS: texcoordArrays = {}; break;
        case LIST_INDICES: indexArrays = {}; break;
        default: break;
        }
    }
    // Arrays whose values were taken over point into the geometry sets held here, so the arrays
    // are emptied first and the holders let go last. Releasing lists 0 to 2 does not touch the
    // array lists and leaves the holders alone.
    if (first <= LIST_INDICES && last >= LIST_COORDS) arrayHolders.clear();
}

bool CSBParser::LoadElement(std::int32_t type, std::size_t index)
{
    switch (type) {
    case LIST_MATERIAL: LoadMaterial(); break;
    case LIST_TEXTURE: LoadTexture(); break;
    case LIST_TEXGEN: LoadTexgen(); break;
    case LIST_APPEARANCE: LoadAppearance(index); break;
    case LIST_COORDS:
    case LIST_COLORS:
    case LIST_NORMALS:
    case LIST_TEXCOORDS:
    case LIST_INDICES: LoadArray(type, index); break;
    case LIST_LINESET:
    case LIST_LINESTRIPSET:
    case LIST_POINTSET:
    case LIST_POLYSET:
    case LIST_QUADSET:
    case LIST_TRISET:
    case LIST_TRISTRIPSET:
    case LIST_TRIFANSET: LoadGeoset(type, index); break;
    case LIST_GEOREF: LoadGeoref(); break;
    case LIST_NODE: LoadNodeElement(index); break;
    case LIST_BOX: LoadBox(); break;
    case LIST_CONE:
    case LIST_CYLINDER:
    case LIST_SPHERE:
    case LIST_SPRITE: LoadPrimitive(type); break;
    // LoadLists has already turned away unknown numbers, so only known types without a case above
    // get here. A new list type needs its own case, or it is read as animation.
    default: LoadAnimation(type); break;
    }
    return !failed;
}

// ---- the type registry -------------------------------------------------------------------------------

void CSBParser::RegisterTypes()
{
    // Several types share one loader, as cylinder, torus and cone do; such a loader can tell them
    // apart by currentType, which RunType sets.
    const std::pair<int, NodeLoader> loaders[] = {
        {TYPE_ASSEMBLY, &CSBParser::LoadGroup},
        {TYPE_GEOMETRY, &CSBParser::LoadShape},
        {TYPE_SWITCH, &CSBParser::LoadSwitch},
        {TYPE_TRANSFORM, &CSBParser::LoadTransform},
        {TYPE_LOD, &CSBParser::LoadLOD},
        {TYPE_BILLBOARD, &CSBParser::LoadBillboard},
        {TYPE_PLANE, &CSBParser::OpPlane},
        {TYPE_NURB_CURVE_2D, &CSBParser::OpNurbCurve2d},
        {TYPE_NURB_SURFACE, &CSBParser::OpNurbSurface},
        {TYPE_PIECEWISE_POLY_CURVE_2D, &CSBParser::OpPieceWisePolyCurve2d},
        {TYPE_PIECEWISE_POLY_SURFACE, &CSBParser::OpPieceWisePolySurface},
        {TYPE_LINE_2D, &CSBParser::OpLine2d},
        {TYPE_CIRCLE_2D, &CSBParser::OpCircle},
        {TYPE_CYLINDER, &CSBParser::OpConeCylinderTorus},
        {TYPE_TORUS, &CSBParser::OpConeCylinderTorus},
        {TYPE_CONE, &CSBParser::OpConeCylinderTorus},
        {TYPE_SPHERE, &CSBParser::OpSphere},
        {TYPE_LINE_3D, &CSBParser::OpLine3d},
        {TYPE_NURB_CURVE_3D, &CSBParser::OpNurbCurve3d},
        {TYPE_COMPOSITE_CURVE_3D, &CSBParser::OpCompositeCurve3d},
        {TYPE_COONS, &CSBParser::OpCoons},
        {TYPE_SWEPT_SURFACE, &CSBParser::OpSweptSurface},
        {TYPE_FRENET_SWEPT_SURFACE, &CSBParser::OpSweptSurface},
        {TYPE_POLY_SCALAR, &CSBParser::OpPolyScalar},
        {TYPE_COS_SCALAR, &CSBParser::OpTrigScalar},
        {TYPE_SIN_SCALAR, &CSBParser::OpTrigScalar},
        {TYPE_COMPOSITE_SCALAR, &CSBParser::OpCompositeScalar},
        {TYPE_SUPER_QUAD_CURVE_2D, &CSBParser::OpSuperQuadCurve},
        {TYPE_SUPER_QUAD_CURVE_3D, &CSBParser::OpSuperQuadCurve},
        {TYPE_RULED, &CSBParser::OpRuled},
        {TYPE_CIRCLE_3D, &CSBParser::OpCircle},
        {TYPE_HSPLINE_CURVE_3D, &CSBParser::OpHsplineCurve3d},
        {TYPE_HSPLINE_CURVE_2D, &CSBParser::OpHsplineCurve2d},
        {TYPE_HSPLINE_SURFACE, &CSBParser::OpHsplineSurface},
        {TYPE_PIECEWISE_POLY_CURVE_3D, &CSBParser::OpPieceWisePolyCurve3d},
        {TYPE_ORIENTED_LINE_3D, &CSBParser::OpOrientedLine3d},
        {TYPE_DIS_CURVE_3D, &CSBParser::OpDisCurve3d},
        {TYPE_DIS_CURVE_2D, &CSBParser::OpDisCurve2d},
        {TYPE_INFO_NODE, &CSBParser::OpInfoNode},
    };
    // Compares the number of entries only, so a name added without a loader stops the build, but
    // the IDs of the two tables must be kept matching by hand.
    static_assert(std::size(loaders) == std::size(NAMED_TYPES));
    for (const NamedType& type : NAMED_TYPES) {
        registry[std::size_t(type.id)].name = type.name;
        typeIndex.emplace(type.name, type.id);
    }
    for (const auto& [id, loader] : loaders) registry[std::size_t(id)].loader = loader;
}

int CSBParser::FindType(const std::string& name) const
{
    // The name as stored is tried first, so the reversed form matters only when that finds
    // nothing.
    if (auto found = typeIndex.find(name); found != typeIndex.end()) return found->second;
    // Files written on the other byte order reverse every 4-byte group of the name, a shorter tail
    // included.
    std::string reversed = name;
    // Reversing groups undoes itself: a stored "dcbafe" splits into "dcba" and "fe" and becomes
    // "abcdef".
    for (std::size_t group = 0; group < reversed.size(); group += 4) {
        const std::size_t end = std::min(group + 4, reversed.size());
        std::reverse(reversed.begin() + std::ptrdiff_t(group), reversed.begin() + std::ptrdiff_t(end));
    }
    if (auto found = typeIndex.find(reversed); found != typeIndex.end()) return found->second;
    return -1;
}

int CSBParser::ReadTypeName()
{
    char field[TYPE_NAME_BYTES];
    if (!Read(field, sizeof field)) return -1;
    // The whole field is consumed however short the name is, which keeps the input in step. The
    // bounded length also covers a name that fills the field with no closing zero.
    return FindType(std::string(field, ::strnlen(field, sizeof field)));
}

void CSBParser::RunType(int typeID, std::int64_t& cell)
{
    // Saved and put back so that a loader which runs another type's loader finds its own ID again
    // afterwards. The ID must be one with a loader: the -1 for an unknown name would index far
    // outside the registry.
    const int outer = currentType;
    currentType = typeID;
    (this->*registry[std::size_t(typeID)].loader)(cell);
    currentType = outer;
}

// ---- input -------------------------------------------------------------------------------------------

void CSBParser::Fail(const wxString& message)
{
    // Only the first failure is logged; later ones tend to be its consequences.
    if (failed) return;
    failed = true;
    LogHelper(message, LOG_ERROR);
}

std::uint64_t CSBParser::Remaining() const
{
    // With no known length, every size check passes and the end of the input shows up when a read
    // or skip falls short.
    if (!lengthKnown) return std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t position = input->Position();
    // A position at or past the end gives 0 rather than wrapping round to a huge number.
    return position < inputLength ? inputLength - position : 0;
}

bool CSBParser::Fits(std::uint64_t count, std::uint64_t elementBytes, const char* what)
{
    if (failed) return false;
    // Divides instead of multiplying, since count times size could overflow and look small. With
    // 10 bytes left and 4 per element the limit is 2, so a count of 3 fails.
    if (elementBytes == 0 || count <= Remaining() / elementBytes) return true;
    Fail(wxString::Format("<IOCSB>A %s of %llu entries is larger than the rest of the file", what,
                          static_cast<unsigned long long>(count)));
    return false;
}

bool CSBParser::Read(void* out, std::uint64_t bytes)
{
    if (failed) return false;
    if (bytes > Remaining() || !input->ReadBytes(out, bytes)) {
        Fail("<IOCSB>Unexpected end of file");
        return false;
    }
    return true;
}

bool CSBParser::Skip(std::uint64_t bytes)
{
    if (failed) return false;
    const std::uint64_t before = input->Position();
    if (bytes <= Remaining()) {
        input->Skip(bytes);
        // The distance really moved is compared, because without a known length the test above
        // cannot tell that the input ends early.
        if (input->Position() - before == bytes) return true;
    }
    Fail("<IOCSB>Unexpected end of file");
    return false;
}

template <class T> bool CSBParser::ReadArray(std::vector<T>& out, std::uint64_t count)
{
    out.clear();
    // An empty array is a valid result, but still reports false once the load has failed.
    if (count == 0) return !failed;
    if (!Fits(count, sizeof(T), "data array")) return false;
    if (lengthKnown) {
        out.resize(std::size_t(count));
        if (Read(out.data(), count * sizeof(T))) return true;
        out.clear();
        return false;
    }
    // Without a known length the array grows only as its bytes arrive, so a lying count allocates no
    // more than the input holds.
    constexpr std::uint64_t CHUNK = std::max<std::uint64_t>(1, (std::uint64_t(1) << 20) / sizeof(T));
    // For 4-byte values a step is 262,144 elements, so a count of 300,000 takes one full step and
    // one of 37,856. A failed read empties the array, leaving no half-read data behind.
    while (out.size() < count) {
        const std::size_t at = out.size();
        const std::uint64_t take = std::min<std::uint64_t>(CHUNK, count - at);
        out.resize(at + std::size_t(take));
        if (!Read(out.data() + at, take * sizeof(T))) {
            out.clear();
            return false;
        }
    }
    return true;
}
// The template's body is in this source file, so the loaders in other source files can link only
// against the element types listed here.
template bool CSBParser::ReadArray(std::vector<Vector3>&, std::uint64_t);
template bool CSBParser::ReadArray(std::vector<Vector2>&, std::uint64_t);
template bool CSBParser::ReadArray(std::vector<std::uint32_t>&, std::uint64_t);
template bool CSBParser::ReadArray(std::vector<std::int32_t>&, std::uint64_t);

wxString CSBParser::ReadName(std::int64_t length)
{
    // An empty string stands for no name as well as for a failed read; the failed flag tells the
    // two apart.
    if (length <= 0 || !Fits(std::uint64_t(length), 1, "name")) return wxString();
    // Grown as the bytes arrive, like the arrays: the length may be a lie.
    std::string bytes;
    constexpr std::uint64_t CHUNK = 1 << 16;
    while (bytes.size() < std::uint64_t(length)) {
        const std::size_t at = bytes.size();
        const std::uint64_t take = std::min<std::uint64_t>(CHUNK, std::uint64_t(length) - at);
        bytes.resize(at + std::size_t(take));
        if (!Read(bytes.data() + at, take)) return wxString();
    }
    return FromLocalBytes(bytes.data(), bytes.size());
}

// A length of zero or less means there is no name, and the input stays where it is.
bool CSBParser::SkipName(std::int64_t length) { return length <= 0 || Skip(std::uint64_t(length)); }

bool CSBParser::ReadScratchInts(std::int64_t count)
{
    // A negative count is read as none, before the cast could make it huge. The buffer is emptied
    // so that values of an earlier record are not mistaken for this one's.
    if (count <= 0) {
        scratch.clear();
        return !failed;
    }
    return ReadArray(scratch, std::uint64_t(count));
}

}  // namespace KELO

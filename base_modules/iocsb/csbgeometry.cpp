// Geometry sets become triangle geometries, and shapes become geometry nodes with one geometry merged
// from their geometry sets and the material of their appearance.
#include "base/loghelper.h"
#include "base/text/textparser.h"
#include "iocsb/csbformat.h"
#include "iocsb/csbparser.h"
#include "kernel/events/event.h"
#include "scene/nodes/geometrynode.h"

#include <algorithm>
#include <numeric>
#include <optional>

namespace KELO {

using namespace CSB;

namespace {

template <class T> CSBDataArray<T>* ArrayAt(std::vector<CSBDataArray<T>>& arrays, std::int32_t reference)
{
    if (reference < 0 || std::size_t(reference) >= arrays.size() || arrays[std::size_t(reference)].Values().empty())
        return nullptr;
    return &arrays[std::size_t(reference)];
}

// The largest entry, or none for an empty set. Entries are unsigned: a negative one is larger than any
// array.
std::optional<std::uint32_t> LargestEntry(const std::vector<std::uint32_t>& entries)
{
    if (entries.empty()) return std::nullopt;
    return *std::max_element(entries.begin(), entries.end());
}

// The values the entries name, appended in entry order; false, with nothing appended, when an entry lies
// past the values.
template <class T>
bool AppendIndexed(std::vector<T>& out, const std::vector<T>& values, const std::vector<std::uint32_t>& entries)
{
    const std::optional<std::uint32_t> largest = LargestEntry(entries);
    if (largest && *largest >= values.size()) return false;
    out.reserve(out.size() + entries.size());
    for (const std::uint32_t e : entries) out.push_back(values[e]);
    return true;
}

}  // namespace

template <class T> void CSBParser::TakeOrCopy(CSBDataArray<T>& array, std::vector<T>& out, std::size_t count)
{
    if (!array.taken && count == array.own.size()) {
        out = std::move(array.own);
        array.own = {};
        array.taken = &out;
        return;
    }
    const std::vector<T>& values = array.Values();
    out.assign(values.begin(), values.begin() + std::ptrdiff_t(count));
}

bool CSBParser::ChargeGeometry(std::uint64_t vertices, std::uint64_t indices, std::uint64_t normals, std::uint64_t texCoords)
{
    const std::uint64_t bytes = 12 * vertices + 4 * indices + 12 * normals + 8 * texCoords;
    const std::uint64_t read = input->Position();
    const std::uint64_t allowed = GEOMETRY_ALLOWANCE_BYTES + GEOMETRY_BYTES_PER_FILE_BYTE * read;
    builtGeometryBytes += bytes;   // each term is bounded by arrays in memory: no wrap
    if (builtGeometryBytes <= allowed) return true;
    Fail(wxString::Format("<IOCSB>The file's shapes would build more than %llu MB of geometry from %llu bytes",
                          static_cast<unsigned long long>(allowed >> 20), static_cast<unsigned long long>(read)));
    return false;
}

bool CSBParser::BuildGeoset(GeometryTriangles& geometry, const std::uint8_t* record, std::int32_t type, std::size_t index)
{
    CSBDataArray<Vector3>* coords = ArrayAt(coordArrays, I32(record, Geoset::COORDS));
    CSBDataArray<Vector3>* normals = ArrayAt(normalArrays, I32(record, Geoset::NORMALS));
    CSBDataArray<Vector2>* texcoords = ArrayAt(texcoordArrays, I32(record, Geoset::TEXCOORDS));
    if (!coords && !normals && !texcoords) return true;

    // An index set beyond the index arrays counts as none; one that holds no entries is empty.
    const auto indexSet = [this](std::int32_t reference) -> std::optional<std::size_t> {
        if (reference < 0 || std::size_t(reference) >= indexArrays.size()) return std::nullopt;
        return std::size_t(reference);
    };
    const std::optional<std::size_t> coordIndices = indexSet(I32(record, Geoset::COORD_INDICES));
    const std::optional<std::size_t> normalIndices = indexSet(I32(record, Geoset::NORMAL_INDICES));
    const std::optional<std::size_t> texcoordIndices = indexSet(I32(record, Geoset::TEXCOORD_INDICES));
    const auto entriesOf = [this](const std::optional<std::size_t>& set) -> const std::vector<std::uint32_t>& {
        static const std::vector<std::uint32_t> none;
        return set ? indexArrays[*set].Values() : none;
    };
    const auto refuse = [&] {
        LogHelper(wxString::Format("<IOCSB>Geometry set %zu of list %i is refused: its indices run past its coordinates",
                                   index, int(type)),
                  LOG_ERROR);
        return false;
    };
    const auto dropped = [&](const char* what) {
        LogHelper(wxString::Format("<IOCSB>Geometry set %zu of list %i: its %s do not cover its vertices and are left out",
                                   index, int(type), what),
                  LOG_WARNING);
    };

    const bool shared = coords && (!normalIndices || normalIndices == coordIndices) &&
                        (!texcoordIndices || texcoordIndices == coordIndices);
    if (shared) {
        // One index per corner into arrays that belong to the vertices: the arrays are taken up to the
        // largest index, as blocks, and taken over whole where a set uses all of an array.
        const std::size_t vertexCount = coords->Values().size();
        const std::uint64_t corners = coordIndices ? entriesOf(coordIndices).size() : vertexCount;
        if (!ChargeGeometry(vertexCount, corners, normals ? vertexCount : 0, texcoords ? vertexCount : 0)) return false;
        std::size_t used = vertexCount;
        if (coordIndices) {
            const std::optional<std::uint32_t> largest = LargestEntry(entriesOf(coordIndices));
            if (largest && *largest >= vertexCount) return refuse();
            used = largest ? std::size_t(*largest) + 1 : 1;
            TakeOrCopy(indexArrays[*coordIndices], geometry.indices, entriesOf(coordIndices).size());
        } else {
            geometry.indices.resize(vertexCount);
            std::iota(geometry.indices.begin(), geometry.indices.end(), 0u);
        }
        TakeOrCopy(*coords, geometry.vertices, used);
        if (normals) {
            if (normals->Values().size() >= used) TakeOrCopy(*normals, geometry.normals, used);
            else dropped("normals");
        }
        if (texcoords) {
            if (texcoords->Values().size() >= used) TakeOrCopy(*texcoords, geometry.texCoords, used);
            else dropped("texture coordinates");
        }
        return true;
    }

    // Separate index sets: every corner gets a vertex of its own.
    const std::uint64_t corners = coords ? entriesOf(coordIndices).size() : 0;
    if (!ChargeGeometry(corners, corners, normals ? entriesOf(normalIndices).size() : 0,
                        texcoords ? entriesOf(texcoordIndices).size() : 0))
        return false;
    if (coordIndices && coords) {
        const std::vector<std::uint32_t>& entries = entriesOf(coordIndices);
        if (!AppendIndexed(geometry.vertices, coords->Values(), entries)) return refuse();
        geometry.indices.resize(entries.size());
        std::iota(geometry.indices.begin(), geometry.indices.end(), 0u);
    }
    if (normalIndices && normals) {
        const std::vector<std::uint32_t>& entries = entriesOf(normalIndices);
        if (entries.size() > geometry.vertices.size() || !AppendIndexed(geometry.normals, normals->Values(), entries))
            dropped("normals");
    }
    if (texcoordIndices && texcoords) {
        const std::vector<std::uint32_t>& entries = entriesOf(texcoordIndices);
        if (entries.size() > geometry.vertices.size() || !AppendIndexed(geometry.texCoords, texcoords->Values(), entries))
            dropped("texture coordinates");
    }
    return true;
}

bool CSBParser::SetPrimitiveRuns(GeometryTriangles& geometry, GeometryTriangles::PRIMITIVE_TYPE primitive,
                                 const std::vector<std::int32_t>* lengths, std::int32_t type, std::size_t index)
{
    geometry.primitives.clear();
    if (!lengths || lengths->empty()) {
        geometry.primitives.push_back({0, primitive});
        return true;
    }
    // One run per strip, fan or polygon, each starting where the lengths before it end; the last one runs
    // to the end of the indices, so its own length is not needed.
    geometry.primitives.reserve(lengths->size());
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < lengths->size(); ++i) {
        if (start > geometry.indices.size() || (i + 1 < lengths->size() && (*lengths)[i] < 0)) {
            LogHelper(wxString::Format("<IOCSB>Geometry set %zu of list %i is refused: its strip lengths do not fit its indices",
                                       index, int(type)),
                      LOG_ERROR);
            geometry.primitives.clear();
            return false;
        }
        geometry.primitives.push_back({std::uint32_t(start), primitive});
        start += std::uint64_t(std::max<std::int32_t>((*lengths)[i], 0));
    }
    return true;
}

bool CSBParser::SkipGeosetTrailer()
{
    if (version < VERSION_GEOSET_TRAILER) return !failed;
    std::uint8_t trailer[Geoset::TRAILER_FIXED_BYTES];
    if (!Read(trailer, sizeof trailer)) return false;
    return SkipCounted(I32(trailer, 0), 12 + 12 + 4, "geometry set trailer");
}

// ---- shapes ------------------------------------------------------------------------------------------

void CSBParser::LoadShape(std::int64_t& cell)
{
    // A cell that already names a node (a trim curve of a surface) makes no node of its own.
    CountedPtr<GeometryNode> node;
    if (cell == -1 || cell == -2) node = MakeCounted<GeometryNode>("node_shape");
    std::uint8_t record[SHAPE_RECORD_BYTES];
    if (!Read(record, sizeof record)) return;
    const std::int32_t geosetCount = I32(record, 20);
    if (!ReadScratchInts(geosetCount)) return;
    if (!node) {
        SkipName(I32(record, 0));
        return;
    }
    if (!NameNode(*node, I32(record, 0))) return;   // a shadow, or the name could not be read

    std::uint32_t id;
    if (!TakeNodeID(id)) return;
    node->SetID(id);
    cell = id;
    PostNodeAdd(CountedPtr<SceneNode>(node));

    std::int32_t appearance = I32(record, 16);
    if (appearance < 0 || std::size_t(appearance) >= appearances.size() ||
        std::size_t(appearance) >= textureMatrices.size() || !appearances[std::size_t(appearance)])
        appearance = -1;

    if (geosetCount > 0) {
        const std::uint32_t geometryID = import.scene->TakeGeometryID();
        if (geometryID == NODE_ID_NONE) return Fail("<IOCSB>The scene has no geometry ID left");
        CountedPtr<GeometryTriangles> geometry = MakeCounted<GeometryTriangles>(geometryID);
        const auto& references = geometries[LIST_GEOREF];
        std::vector<GeometryTriangles*> sets;
        std::vector<const Geometry*> parts;
        sets.reserve(scratch.size());
        parts.reserve(scratch.size());
        std::uint64_t vertices = 0, indices = 0;
        for (const std::int32_t r : scratch)
            if (r >= 0 && std::size_t(r) < references.size() && references[std::size_t(r)]) {
                GeometryTriangles* set = references[std::size_t(r)].Get();
                // A set whose data an earlier shape took over is read from that shape's geometry.
                const auto taken = takenGeosets.find(set);
                const GeometryTriangles& part = taken != takenGeosets.end() ? *taken->second : *set;
                vertices += part.vertices.size();
                indices += part.indices.size();
                sets.push_back(set);
                parts.push_back(&part);
            }
        // Normals and texture coordinates are counted as if every part had them: the merge pads them.
        if (!ChargeGeometry(vertices, indices, vertices, vertices)) return;
        const Matrix4* textureMatrix =
            appearance != -1 && !textureMatrices[std::size_t(appearance)].IsIdentity() ? &textureMatrices[std::size_t(appearance)] : nullptr;
        // The one set of a shape is taken over rather than copied, unless its texture coordinates are
        // about to change, or arrays are still read from it.
        GeometryTriangles* only = sets.size() == 1 && parts[0] == sets[0] ? sets[0] : nullptr;
        if (only && arrayHolders.empty() && (!textureMatrix || only->texCoords.empty())) {
            geometry->vertices = std::move(only->vertices);
            geometry->indices = std::move(only->indices);
            geometry->normals = std::move(only->normals);
            geometry->texCoords = std::move(only->texCoords);
            geometry->primitives = std::move(only->primitives);
            geometry->nurbs = std::move(only->nurbs);
            takenGeosets.emplace(only, geometry);
        } else {
            geometry->AddGeometries(parts);
        }
        if (textureMatrix) {
            const Matrix4& m = *textureMatrix;
            for (Vector2& t : geometry->texCoords) t = {m[0] * t.u + m[4] * t.v + m[12], m[1] * t.u + m[5] * t.v + m[13]};
        }
        requests.Post(Event::CreateSceneGeometryAdd(import.sceneID, CountedPtr<Geometry>(geometry)));
        requests.Post(Event::CreateSceneNodeGeometrySet(import.sceneID, id, geometryID));
    }
    if (appearance != -1)
        requests.Post(Event::CreateSceneNodeMaterialSet(import.sceneID, id, *appearances[std::size_t(appearance)]));
}

}  // namespace KELO

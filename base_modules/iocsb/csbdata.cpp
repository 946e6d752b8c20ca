// The data lists: materials, textures, texture generation, appearances, data arrays, geometry-set
// records, geoset references, primitives and animation objects. Each loader reads exactly one element.
#include "base/loghelper.h"
#include "iocsb/csbformat.h"
#include "iocsb/csbparser.h"
#include "kernel/events/event.h"

namespace KELO {

using namespace CSB;

namespace {

// Reads list elements from the stream and keeps them in one vector per list, where later elements
// find them by index. A loader whose elements can be referred to appends an empty entry before it
// reads, so indices stay in step with the file even when an element is refused. Variable parts
// follow the fixed record and must be read or skipped in stored order, or the next element would
// start at the wrong byte. Arrays feed geometry sets, geometry sets feed references, and
// materials, textures and texture generations feed appearances.
Vector4 Colour(const std::uint8_t* record, std::size_t offset, float alpha)
{
    return {F32(record, offset), F32(record, offset + 4), F32(record, offset + 8), alpha};
}

// The geometry-set lists: record size, where the count of strip, fan or polygon lengths is (0: none),
// and the primitive the indices make.
struct GeosetKind {
    std::int32_t type;
    std::size_t recordBytes;
    // Zero can stand for none because offset 0 of these records holds the name length.
    std::size_t lengthCountOffset;
    GeometryTriangles::PRIMITIVE_TYPE primitive;
};
// LoadGeoset reads these records into a 76-byte buffer, so a row with a larger record needs a
// larger buffer there.
constexpr GeosetKind GEOSET_KINDS[] = {
    {LIST_LINESET, 72, 0, GeometryTriangles::LINES},
    {LIST_LINESTRIPSET, 76, 72, GeometryTriangles::LINE_STRIP},
    {LIST_POINTSET, 72, 0, GeometryTriangles::POINTS},
    {LIST_POLYSET, 72, 68, GeometryTriangles::POLYGON},
    {LIST_QUADSET, 68, 0, GeometryTriangles::QUADS},
    {LIST_TRISET, 68, 0, GeometryTriangles::TRI_LIST},
    {LIST_TRISTRIPSET, 72, 68, GeometryTriangles::TRI_STRIP},
    {LIST_TRIFANSET, 72, 68, GeometryTriangles::TRI_FAN},
};

// Primitives that are not built, and animation objects: read to be stepped over, with a warning each.
struct DroppedArray {
    std::size_t countOffset;
    // Zero ends the array list of a kind that has fewer than four.
    std::uint64_t elementBytes;
};
struct DroppedKind {
    std::int32_t type;
    const char* warning;
    std::size_t recordBytes;
    DroppedArray arrays[4];
    // Whether the first word of the record is the length of a name stored after the arrays.
    bool named;
};
// Arrays are listed in the order they are stored. For type 29 with both counts at 3, the 20-byte
// record is followed by 3 * 4 and 3 * 16 bytes, 60 in all, and then the name.
constexpr DroppedKind DROPPED_KINDS[] = {
    {19, "<IOCSB>load_cone", 44, {}, true},
    {20, "<IOCSB>load_cylinder", 48, {}, true},
    {21, "<IOCSB>load_sphere", 32, {}, true},
    {22, "<IOCSB>load_sprite", 80, {}, true},
    {26, "<IOCSB>load_connection", 24, {}, false},
    {27, "<IOCSB>load_engine", 8, {}, false},
    {28, "<IOCSB>load_norminterp", 20, {{12, 4}, {16, 12}}, true},
    {29, "<IOCSB>load_orientinterp", 20, {{12, 4}, {16, 16}}, true},
    {30, "<IOCSB>load_posinterp", 20, {{12, 4}, {16, 12}}, true},
    {31, "<IOCSB>load_scalarinterp", 20, {{12, 4}, {16, 4}}, true},
    {32, "<IOCSB>load_colorinterp", 20, {{12, 4}, {16, 12}}, true},
    {33, "<IOCSB>load_coordinterp", 20, {{12, 4}, {16, 12}}, true},
    {34, "<IOCSB>load_morpheng3f", 24, {{8, 4}, {12, 4}, {16, 4}, {20, 12}}, true},
    {35, "<IOCSB>load_morpheng4f", 24, {{8, 4}, {12, 4}, {16, 4}, {20, 16}}, true},
    {36, "<IOCSB>load_selecteng3f", 16, {{12, 12}}, true},
    {37, "<IOCSB>load_selecteng4f", 16, {{12, 16}}, true},
    {38, "<IOCSB>load_transeng3f", 28, {{12, 4}, {16, 4}, {20, 64}, {24, 12}}, true},
    {39, "<IOCSB>load_spline", 80, {{76, 4}}, true},
    {40, "<IOCSB>load_timesensor", 40, {}, true},
};
// Sizes the buffer in LoadAnimation, so it must not be smaller than any record size in the table
// above.
constexpr std::size_t LARGEST_DROPPED_RECORD = 80;

// Types 9 to 15 and 18 to 23. Type 16 is left out, so a reference cannot lead to another
// reference.
bool IsGeometryList(std::int32_t type)
{
    return (type >= LIST_LINESET && type <= LIST_TRISTRIPSET) || (type >= LIST_BOX && type <= LIST_TRIFANSET);
}

}  // namespace

// ---- materials, textures and texture generation ------------------------------------------------------

void CSBParser::LoadMaterial()
{
    materials.emplace_back();
    std::uint8_t record[MATERIAL_RECORD_BYTES];
    if (!Read(record, sizeof record)) return;
    const wxString name = ReadName(I32(record, 0));
    // ReadName returns a string and no status, so a failed read shows only in this flag.
    if (failed) return;
    CountedPtr<Material> material = MakeCounted<Material>(name);
    material->ambient = Colour(record, 8, 1);
    // The file stores transparency and the material wants opacity: 0.25 becomes an alpha of 0.75,
    // which later makes BuildAppearanceMaterial turn on blending if the appearance gives no valid
    // factor.
    material->diffuse = Colour(record, 20, 1 - F32(record, 60));
    material->specular = Colour(record, 32, 1);
    material->emission = Colour(record, 44, 1);
    material->shininess = 128 * F32(record, 56);
    // Stored last, so a material cut short leaves its entry null and appearances that name it fall
    // back to a plain one.
    materials.back() = material;
}

void CSBParser::LoadTexture()
{
    textures.emplace_back();
    std::uint8_t record[TEXTURE_RECORD_BYTES];
    if (!Read(record, sizeof record)) return;
    const wxString file = ReadName(I32(record, 8));
    if (failed) return;
    CountedPtr<Material> texture = MakeCounted<Material>("texture");
    // Texture files are found beside the file that names them. A texture without a file has no image.
    if (!file.empty()) texture->imageName = import.baseFolder + file;
    // The wrap and filter fields are cleared first because the choices below are combined with OR
    // and would otherwise mix with the bits a new material starts with.
    std::uint32_t flags = texture->textureFlags & ~(Material::TEXTURE_WRAP_U_MASK | Material::TEXTURE_WRAP_V_MASK |
                                                     Material::TEXTURE_MIN_FILTER_MASK | Material::TEXTURE_MAG_FILTER_MASK);
    // Only 1 clamps; any other value, known or not, repeats.
    flags |= I32(record, 16) == 1 ? Material::TEXTURE_WRAP_U_CLAMP : Material::TEXTURE_WRAP_U_REPEAT;
    flags |= I32(record, 20) == 1 ? Material::TEXTURE_WRAP_V_CLAMP : Material::TEXTURE_WRAP_V_REPEAT;
    const std::int32_t minification = I32(record, 24);
    flags |= minification == 1   ? Material::TEXTURE_MIN_POINT
             : minification == 2 ? Material::TEXTURE_MIN_LINEAR
                                 : Material::TEXTURE_MIN_MIPMAP;
    flags |= I32(record, 28) == 1 ? Material::TEXTURE_MAG_POINT : Material::TEXTURE_MAG_LINEAR;
    texture->textureFlags = flags;
    // This name follows the file name in the stream, so it has to be read even though it serves
    // only the warning.
    if (I32(record, 0) > 0) {
        const wxString name = ReadName(I32(record, 0));
        if (failed) return;
        LogHelper("<IOCSB>Unknown tex name " + name, LOG_WARNING);
    }
    textures.back() = texture;
}

void CSBParser::LoadTexgen()
{
    texgens.emplace_back();
    std::uint8_t record[TEXGEN_RECORD_BYTES];
    if (!Read(record, sizeof record)) return;
    const wxString name = ReadName(I32(record, 0));
    if (failed) return;
    CountedPtr<Material> texgen = MakeCounted<Material>(name);
    // Gives the flag for one texture direction. U and V choose separately, so one can be generated
    // while the other is not; modes outside 2 to 6 add no flag.
    const auto generation = [](std::int32_t mode, std::uint32_t eye, std::uint32_t object, std::uint32_t sphere) {
        switch (mode) {
        case 2:
        case 3: return eye;
        case 4: return object;
        case 5:
        case 6: return sphere;
        default: return 0u;
        }
    };
    texgen->textureFlags |= generation(I32(record, 8), Material::TEXTURE_GEN_U_EYE, Material::TEXTURE_GEN_U_OBJECT,
                                       Material::TEXTURE_GEN_U_SPHERE) |
                            generation(I32(record, 12), Material::TEXTURE_GEN_V_EYE, Material::TEXTURE_GEN_V_OBJECT,
                                       Material::TEXTURE_GEN_V_SPHERE);
    // Each plane is four consecutive floats, the last passed as the alpha argument: U takes bytes
    // 24 to 39, V bytes 40 to 55.
    texgen->texturePlanes[0] = Colour(record, 24, F32(record, 36));
    texgen->texturePlanes[1] = Colour(record, 40, F32(record, 52));
    texgens.back() = texgen;
}

// ---- appearances -------------------------------------------------------------------------------------

void CSBParser::LoadAppearance(std::size_t index)
{
    // Names and texture matrices are parallel lists, so both grow here, before anything can fail.
    // An appearance without a name entry gives its shapes no material.
    appearances.emplace_back();
    textureMatrices.push_back(Matrix4::Identity);
    // Room for the largest layout, that of versions -893 to -891; the other versions fill only the
    // front of it.
    std::uint8_t record[264];
    const std::size_t size = AppearanceRecordBytes(version);
    static_assert(AppearanceRecordBytes(-893) == 264);
    if (!Read(record, size)) return;
    // Records before version -894 are still read in full to keep the stream in step, but only
    // their name is used.
    CountedPtr<Material> material = version < VERSION_APPEARANCE_DECODED ? DefaultAppearanceMaterial()
                                                                         : BuildAppearanceMaterial(index, record);
    const std::int32_t nameLength = I32(record, Appearance::NAME_LENGTH);
    if (nameLength > 0) {
        material->name = ReadName(nameLength);
        if (failed) return;
    }
    material->UpdateTransparency(nullptr);
    // Shapes refer to a material by name alone, so the name must be unique and final before it is
    // stored and the material is posted.
    material->name = materialNames.MakeUnique(material->name, 0);
    appearances.back() = material->name;
    requests.Post(Event::CreateSceneMaterialAdd(import.sceneID, material));
}

// ---- data arrays -------------------------------------------------------------------------------------

void CSBParser::LoadArray(std::int32_t type, std::size_t index)
{
    switch (type) {
    case LIST_COORDS: coordArrays.emplace_back(); break;
    case LIST_NORMALS: normalArrays.emplace_back(); break;
    case LIST_TEXCOORDS: texcoordArrays.emplace_back(); break;
    case LIST_INDICES: indexArrays.emplace_back(); break;
    default: break;   // colours are not carried into geometry: read and dropped
    }
    std::uint8_t header[ARRAY_HEADER_BYTES];
    if (!Read(header, sizeof header)) return;
    const std::int32_t kind = I32(header, 8);
    const std::int32_t count = I32(header, 12);
    if (count <= 0) return;   // none, and nothing more of it is stored

    // The kind is checked before any value is read, because the reads below take the element size
    // from the list. A two-float array read as three-float would consume 12 bytes for every 8
    // stored.
    bool accepted = false;
    switch (type) {
    case LIST_COORDS:
    case LIST_NORMALS: accepted = kind == ARRAY_FLOAT3; break;
    case LIST_COLORS: accepted = kind == ARRAY_FLOAT4 || kind == ARRAY_FLOAT3; break;
    case LIST_TEXCOORDS: accepted = kind == ARRAY_FLOAT2; break;
    case LIST_INDICES: accepted = kind == ARRAY_INT; break;
    default: break;
    }
    if (!accepted) {
        Fail(wxString::Format("<IOCSB>Data array %zu of list %i holds elements of kind %i, which the list cannot hold",
                              index, int(type), int(kind)));
        return;
    }
    switch (type) {
    case LIST_COORDS: ReadArray(coordArrays.back().own, std::uint64_t(count)); break;
    case LIST_NORMALS: ReadArray(normalArrays.back().own, std::uint64_t(count)); break;
    case LIST_TEXCOORDS: ReadArray(texcoordArrays.back().own, std::uint64_t(count)); break;
    case LIST_INDICES: ReadArray(indexArrays.back().own, std::uint64_t(count)); break;
    // Ten three-float colours are stepped over as 120 bytes.
    case LIST_COLORS: SkipCounted(count, kind == ARRAY_FLOAT4 ? 16 : 12, "colour array"); break;
    default: break;
    }
    // The name comes after the values, although its length is in the header.
    SkipName(I32(header, 0));
}

// ---- geometry sets -----------------------------------------------------------------------------------

void CSBParser::LoadGeoset(std::int32_t type, std::size_t index)
{
    auto& list = geometries[std::size_t(type)];
    list.emplace_back();
    const GeosetKind* kind = nullptr;
    for (const GeosetKind& candidate : GEOSET_KINDS)
        if (candidate.type == type) kind = &candidate;
    std::uint8_t record[76];
    if (!kind || !Read(record, kind->recordBytes)) return;

    CountedPtr<GeometryTriangles> geometry = MakeCounted<GeometryTriangles>(NODE_ID_NONE);
    // TakeOrCopy leaves a pointer into this geometry's vectors when it moves an array, so the
    // geometry must outlive every later read of that array. LoadShape also copies sets instead of
    // emptying them while this list has entries.
    arrayHolders.push_back(geometry);   // arrays it takes over are read from it, whatever becomes of the set
    std::vector<std::int32_t> lengths;
    // The lengths directly follow the record. Strips of 5 and 4 indices later become runs that
    // start at 0 and 5.
    if (kind->lengthCountOffset != 0) {
        const std::int32_t count = I32(record, kind->lengthCountOffset);
        if (count > 0 && !ReadArray(lengths, std::uint64_t(count))) return;
    }
    // A set refused for bad indices or lengths does not stop the file: its trailer and name are
    // still read below, and only its entry stays empty.
    bool built = BuildGeoset(*geometry, record, type, index);
    built = built && SetPrimitiveRuns(*geometry, kind->primitive, kind->lengthCountOffset ? &lengths : nullptr, type, index);
    if (!SkipGeosetTrailer() || !SkipName(I32(record, Geoset::NAME_LENGTH))) return;
    if (type == LIST_TRISET && I32(record, Geoset::SET_COUNT) <= 0) return;   // an empty set of triangles
    if (built) list.back() = geometry;
}

void CSBParser::LoadGeoref()
{
    auto& list = geometries[LIST_GEOREF];
    list.emplace_back();
    std::int32_t reference[2];
    if (!Read(reference, sizeof reference)) return;
    const std::int32_t type = reference[0];
    const std::int32_t index = reference[1];
    // Only geometry sets and primitives can be shapes' geometry; anything else is no reference.
    if (!IsGeometryList(type) || index < 0) return;
    // The type comes from the file, so it may index this array only after the check above.
    const auto& target = geometries[std::size_t(type)];
    // Shares the set instead of copying it, so several references can lead to one geometry. {14,
    // 2} gives the third triangle set; a target that is not loaded yet leaves the entry empty, and
    // LoadShape passes over it.
    if (std::size_t(index) < target.size()) list.back() = target[std::size_t(index)];
}

// ---- primitives and animation ------------------------------------------------------------------------

void CSBParser::LoadBox()
{
    auto& list = geometries[LIST_BOX];
    list.emplace_back();
    std::uint8_t record[BOX_RECORD_BYTES];
    if (!Read(record, sizeof record)) return;
    const Vector3 size{F32(record, 16), F32(record, 20), F32(record, 24)};
    const Vector3 centre{F32(record, 28), F32(record, 32), F32(record, 36)};
    CountedPtr<GeometryTriangles> box = MakeCounted<GeometryTriangles>(NODE_ID_NONE);
    // AddBox gets a corner, not the centre: a size of 2 around 0 starts at -1.
    box->AddBox(centre - size * 0.5f, size);
    if (SkipName(I32(record, 0))) list.back() = box;
}

// Primitives that are not built share the table and the skipping with animation objects;
// LoadAnimation tells them apart by type.
void CSBParser::LoadPrimitive(std::int32_t type) { LoadAnimation(type); }

void CSBParser::LoadAnimation(std::int32_t type)
{
    const DroppedKind* kind = nullptr;
    for (const DroppedKind& candidate : DROPPED_KINDS)
        if (candidate.type == type) kind = &candidate;
    if (!kind) return;
    // Only types 19 to 22 get a geometry entry, since references can name them; animation objects
    // leave nothing behind.
    const bool primitive = type >= LIST_CONE && type <= LIST_SPRITE;
    if (primitive) geometries[std::size_t(type)].emplace_back();
    LogHelper(kind->warning, LOG_WARNING);
    std::uint8_t record[LARGEST_DROPPED_RECORD];
    if (!Read(record, kind->recordBytes)) return;
    for (const DroppedArray& array : kind->arrays) {
        if (array.elementBytes == 0) break;
        if (!SkipCounted(I32(record, array.countOffset), array.elementBytes, "animation array")) return;
    }
    // Connections and engines have no name, and their first word must not be taken for a length.
    if (kind->named && !SkipName(I32(record, 0))) return;
    // A primitive that is not built still answers a reference, with nothing in it.
    if (primitive) geometries[std::size_t(type)].back() = MakeCounted<GeometryTriangles>(NODE_ID_NONE);
}

}  // namespace KELO

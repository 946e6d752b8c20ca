/*
 * Turns a subtree of the scene into a stream of lists whose records refer to one another by index.
 * Write copies the nodes, then sends a short header, the material lists, the geometry lists and
 * the node list, in that order, because node records use the index maps the other two fill. A list
 * header carries the byte count of its list and goes out ahead of the records with no seeking
 * back, so sizes are worked out first and must agree to the byte with what is written after.
 */
#include "iocsb/csbwriter.h"

#include "iocsb/csbformat.h"
#include "iocsb/csbtext.h"
#include "scene/nodes/geometrynode.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/scene.h"
#include "scene/nodes/scenenode.h"
#include "scene/nodes/switchnode.h"

#include <wx/filename.h>
#include <wx/stream.h>

#include <algorithm>
#include <unordered_set>

namespace KELO {

using namespace CSB;

namespace {

constexpr std::uint32_t TEXTURE_GENERATION_FIELD = 0xFF0000;   // bits 16-23 of the texture flags

// The 1-based position of the factor in the table, or 0 when it has none.
template <std::size_t N> std::int32_t BlendCode(std::int32_t factor, const std::int32_t (&table)[N])
{
    // The first match wins: in a table {A, B, C} the factor B gives 2.
    for (std::size_t i = 0; i < N; ++i)
        if (table[i] == factor) return std::int32_t(i + 1);
    // The caller takes 0 as "not given" and leaves the bit of that factor set in the inherit mask.
    return 0;
}

// The index of the first collected material equal to the candidate under the mask, appended when new.
std::int32_t Collect(std::vector<CountedPtr<Material>>& collected, CountedPtr<Material> candidate, std::uint32_t mask,
                     bool* appended = nullptr)
{
    // The search is linear, so its cost grows with the number of distinct records, not with the
    // number of materials.
    for (std::size_t i = 0; i < collected.size(); ++i)
        if (collected[i]->Equals(*candidate, mask, false)) {
            if (appended) *appended = false;
            return std::int32_t(i);
        }
    // The returned index becomes the record number in the file, so the order of the vector must
    // not change afterwards. Candidates A, B, A give 0, 1, 0.
    collected.push_back(std::move(candidate));
    if (appended) *appended = true;
    return std::int32_t(collected.size() - 1);
}

// Used both when the name bytes are counted and when they are written, so that the two sizes
// cannot differ.
std::string TextureFileName(const Material& texture)
{
    return ToLocalBytes(wxFileName(texture.imageName).GetFullName());
}

}  // namespace

CSBWriter::CSBWriter(wxOutputStream& stream_, const Scene& scene_) : stream(stream_), scene(scene_) {}

CSBWriter::~CSBWriter() = default;

bool CSBWriter::Write(std::uint32_t nodeID)
{
    // Indices start from 0 in each file, so nothing from an earlier call may remain.
    appearanceMap.clear();
    geosetMap.clear();
    nodeIndexMap.clear();
    elementCounter = 0;

    // The subtree as it is now, breadth-first from the node.
    std::vector<std::uint32_t> ids{nodeID};
    scene.GetSubtreeNodeIDs(ids, nodeID);
    std::vector<CountedPtr<SceneNode>> nodes;
    scene.GetNodes(nodes, ids);
    if (nodes.empty() || !nodes.front()) return false;   // no such node: there is nothing to write
    std::vector<NodeCopy> subtree;
    subtree.reserve(nodes.size());
    std::unordered_map<std::uint32_t, std::uint32_t> parents;   // of the nodes in the subtree
    for (const CountedPtr<SceneNode>& node : nodes) {
        // A kind the format has no element for is left out with everything below it.
        if (!node || node->type < SceneNode::ASSEMBLY || node->type > SceneNode::SOUND_SOURCE) continue;
        const std::uint32_t parent = node->parentID.load();
        // This relies on parents coming before their children in the list. A node whose parent was
        // left out is not entered in parents, so its own children fail this test in turn. The
        // start node is exempt, since its parent lies outside the subtree.
        if (node->id.load() != nodeID && !parents.count(parent)) continue;
        NodeCopy copy;
        copy.id = node->id.load();
        copy.type = node->type;
        {
            // Name, matrix and children are copied under one lock so that they belong to the same
            // state of the node. The IDs around this block are read with load() and need no lock.
            ReadLockGuard lock(*node);
            copy.name = ToLocalBytes(node->name);
            copy.matrix = node->localMatrix;
            copy.children = node->children;
        }
        if (node->type == SceneNode::GEOMETRY) {
            const auto& geometryNode = static_cast<const GeometryNode&>(*node);
            copy.geometryID = geometryNode.geometryID.load();
            copy.materialID = geometryNode.materialID.load();
        } else if (node->type == SceneNode::SWITCH) {
            copy.activeChild = static_cast<const SwitchNode&>(*node).activeChild.load();
        }
        parents.emplace(copy.id, parent);
        subtree.push_back(std::move(copy));
    }
    // Each node under the one parent it names, so that a tree changed meanwhile is still written as a
    // tree, every node once.
    for (NodeCopy& copy : subtree)
        std::erase_if(copy.children, [&](std::uint32_t child) {
            // If nodes 3 and 5 both list node 7 and the parent recorded for 7 is 5, the entry
            // under 3 is dropped. What remains can be looked up in WriteNodeList without a missing
            // ID.
            const auto found = parents.find(child);
            return child == nodeID || found == parents.end() || found->second != copy.id;
        });

    WriteInt(std::int64_t(MAGIC));
    WriteInt(WRITER_VERSION);
    WriteInt(1);
    WriteInt(16);

    // WriteNode looks up appearances and geosets in the maps that these first two calls fill, so
    // the node list has to come last.
    WriteMaterialLists();
    WriteGeometryLists(subtree);
    WriteNodeList(subtree);
    // A buffering stream may meet an error only when it is flushed, so the flush comes before the
    // state is asked for.
    stream.Sync();
    return stream.GetLastError() == wxSTREAM_NO_ERROR;
}

// ---- lists 0-3: materials, textures, texture generation, appearances ---------------------------------

void CSBWriter::WriteMaterialLists()
{
    // These are the materials of the whole scene, not just those used in the subtree. The counted
    // references keep them alive until the appearances are written from them at the end.
    std::vector<CountedPtr<Material>> all;
    scene.GetMaterials(all);

    // What one material was split into, as record numbers in the three lists below; -1 stands for
    // no record. The entries run parallel to the vector of all materials.
    struct Parts {
        std::int32_t colour, texture, texgen;
        std::string name;
    };
    std::vector<Parts> parts;
    std::vector<CountedPtr<Material>> colours, textures, texgens;
    std::uint64_t textureNameBytes = 0, appearanceNameBytes = 0;
    for (std::size_t k = 0; k < all.size(); ++k) {
        const Material& material = *all[k];
        // Appearances are written in the order of this vector, one per material, so the position
        // is the record number.
        appearanceMap[material.id] = std::int32_t(k);
        Parts p{-1, -1, -1, ToLocalBytes(material.name)};

        // A bare material holding nothing but the colours serves as the key, so materials that
        // differ only in name or texture share one colour record.
        CountedPtr<Material> colour = MakeCounted<Material>(wxString());
        colour->ambient = material.ambient;
        colour->diffuse = material.diffuse;
        colour->specular = material.specular;
        colour->emission = material.emission;
        colour->shininess = material.shininess;
        p.colour = Collect(colours, colour, MATERIAL_COMPARE_COLORS);

        if (!material.imageName.empty()) {
            CountedPtr<Material> texture = MakeCounted<Material>(wxString());
            texture->imageName = material.imageName;
            // The flags are split between two records: 0x00010005 leaves 0x5 here and puts 0x10000
            // into the texture generation record.
            texture->textureFlags = material.textureFlags & ~TEXTURE_GENERATION_FIELD;
            bool appended = false;
            p.texture = Collect(textures, texture, MATERIAL_COMPARE_TEXTURE, &appended);
            // A shared record holds its name once, so the bytes count only when the record is new.
            // Two materials with the same image add the length a single time.
            if (appended) textureNameBytes += TextureFileName(*texture).size();
            // Texture generation is looked at only for a material with an image; without one, both
            // record numbers stay -1.
            if (material.textureFlags & TEXTURE_GENERATION_FIELD) {
                CountedPtr<Material> texgen = MakeCounted<Material>(wxString());
                texgen->textureFlags = material.textureFlags & TEXTURE_GENERATION_FIELD;
                texgen->texturePlanes = material.texturePlanes;
                p.texgen = Collect(texgens, texgen, MATERIAL_COMPARE_TEXTURE);
            }
        }
        appearanceNameBytes += p.name.size();
        parts.push_back(std::move(p));
    }

    // A list without records is omitted altogether, header included. The same holds for the lists
    // that follow.
    if (!colours.empty()) {
        WriteListHeader(LIST_MATERIAL, colours.size(), MATERIAL_RECORD_BYTES * colours.size());
        for (const CountedPtr<Material>& colour : colours) {
            WriteInt(-1);   // no name
            WriteInt(-1);
            // Only three components of each colour go out; the fourth of the diffuse colour
            // follows below as transparency.
            for (const Vector4* c : {&colour->ambient, &colour->diffuse, &colour->specular, &colour->emission}) {
                WriteFloat(c->x);
                WriteFloat(c->y);
                WriteFloat(c->z);
            }
            // Shininess is scaled down by 128, so 32 is written as 0.25.
            WriteFloat(colour->shininess / 128);
            // Opacity is turned into transparency: a diffuse w of 0.75 gives 0.25.
            WriteFloat(1 - colour->diffuse.w);
            WriteInt(0);
            WriteInt(0);
            WriteInt(0);
        }
    }
    if (!textures.empty()) {
        // Names have no fixed size and are added to the fixed part: for "a.png" and "wood.png" the
        // list takes two records plus 5 + 8 = 13 bytes.
        WriteListHeader(LIST_TEXTURE, textures.size(), TEXTURE_RECORD_BYTES * textures.size() + textureNameBytes);
        for (const CountedPtr<Material>& texture : textures) {
            const std::uint32_t flags = texture->textureFlags;
            const std::string file = TextureFileName(*texture);
            WriteInt(-1);
            WriteInt(-1);
            // The length stands near the start of the record, while the bytes themselves follow
            // after its last integer.
            WriteInt(std::int64_t(file.size()));
            WriteInt(2);
            WriteInt((flags & Material::TEXTURE_WRAP_U_MASK) == Material::TEXTURE_WRAP_U_CLAMP ? 1 : 2);
            WriteInt((flags & Material::TEXTURE_WRAP_V_MASK) == Material::TEXTURE_WRAP_V_CLAMP ? 1 : 2);
            const std::uint32_t minification = flags & Material::TEXTURE_MIN_FILTER_MASK;
            // Any minification filter other than point and linear ends up as 3.
            WriteInt(minification == Material::TEXTURE_MIN_POINT    ? 1
                     : minification == Material::TEXTURE_MIN_LINEAR ? 2
                                                                    : 3);
            WriteInt((flags & Material::TEXTURE_MAG_FILTER_MASK) == Material::TEXTURE_MAG_POINT ? 1 : 2);
            WriteRaw(file.data(), file.size());
        }
    }
    if (!texgens.empty()) {
        WriteListHeader(LIST_TEXGEN, texgens.size(), TEXGEN_RECORD_BYTES * texgens.size());
        for (const CountedPtr<Material>& texgen : texgens) {
            const std::uint32_t flags = texgen->textureFlags;
            // The tests run in the order eye, object, sphere and the first hit decides; no hit
            // gives 0.
            const auto mode = [flags](std::uint32_t eye, std::uint32_t object, std::uint32_t sphere) {
                return (flags & eye) ? 2 : (flags & object) ? 4 : (flags & sphere) ? 5 : 0;
            };
            WriteInt(0);
            WriteInt(0);
            WriteInt(mode(Material::TEXTURE_GEN_U_EYE, Material::TEXTURE_GEN_U_OBJECT, Material::TEXTURE_GEN_U_SPHERE));
            WriteInt(mode(Material::TEXTURE_GEN_V_EYE, Material::TEXTURE_GEN_V_OBJECT, Material::TEXTURE_GEN_V_SPHERE));
            WriteInt(0);
            WriteInt(0);
            for (const Vector4& plane : texgen->texturePlanes) {
                WriteFloat(plane.x);
                WriteFloat(plane.y);
                WriteFloat(plane.z);
                WriteFloat(plane.w);
            }
            for (int i = 0; i < 8; ++i) WriteInt(0);
        }
    }
    if (!all.empty()) {
        // The bit positions depend on the file version, so this must be the same version that
        // Write put into the header.
        const InheritBits bits = InheritMaskBits(WRITER_VERSION);
        WriteListHeader(LIST_APPEARANCE, all.size(), APPEARANCE_RECORD_BYTES * all.size() + appearanceNameBytes);
        for (std::size_t k = 0; k < all.size(); ++k) {
            const Material& material = *all[k];
            const Parts& p = parts[k];
            const std::int32_t source = BlendCode(material.blendSource, BLEND_SOURCE_FACTORS);
            const std::int32_t destination = BlendCode(material.blendDestination, BLEND_DESTINATION_FACTORS);
            // A set bit here means that the appearance gives the value itself. The material bit is
            // set without a test because every material received a colour record above.
            std::uint64_t givenBits = std::uint64_t(1) << bits.material;
            if (p.texture != -1) givenBits |= std::uint64_t(1) << bits.texture;
            if (p.texgen != -1) givenBits |= std::uint64_t(1) << bits.texgen;
            if (source != 0) givenBits |= std::uint64_t(1) << bits.blendSource;
            if (destination != 0) givenBits |= std::uint64_t(1) << bits.blendDestination;

            // The record is built in memory and sent in one piece. It starts as zeros, so each
            // offset that is not filled below is written as 0.
            std::uint8_t record[APPEARANCE_RECORD_BYTES] = {};
            const auto put = [&record](std::size_t offset, std::int32_t value) { std::memcpy(record + offset, &value, 4); };
            put(0, std::int32_t(p.name.size()));
            put(4, -1);
            // The file stores the opposite sense, a set bit for an inherited value. A given bit at
            // position 3 adds 1 << 3 = 8 above and is therefore cleared in the mask, while all
            // untouched bits stay set.
            const std::uint64_t mask = ~givenBits;
            std::memcpy(record + Appearance::INHERIT_MASK, &mask, sizeof mask);
            put(Appearance::TEXTURE, p.texture);
            put(20, p.texture != -1 ? 1 : -1);
            put(24, 2);
            put(Appearance::TEXGEN, p.texgen);
            put(52, p.texgen != -1 ? 1 : -1);
            put(Appearance::MATERIAL, p.colour);
            put(60, 1);
            put(64, 2);
            put(Appearance::BLEND_SOURCE, source);
            put(Appearance::BLEND_DESTINATION, destination);
            // The cleared record would leave a zero matrix here, which would map all texture
            // coordinates to one point.
            std::memcpy(record + Appearance::TEXTURE_MATRIX, Matrix4::Identity.m, sizeof Matrix4::Identity.m);
            WriteRaw(record, sizeof record);
            WriteRaw(p.name.data(), p.name.size());
        }
    }
}

// ---- lists 4, 6, 7, 8, 14 and 16: arrays, triangle sets and their references --------------------------

void CSBWriter::WriteGeometryLists(const std::vector<NodeCopy>& subtree)
{
    // One geometry to be written. The holder keeps the geometry alive, so the plain mesh pointer
    // stays valid through all the lists; an array number of -1 means that the geometry has no such
    // array.
    struct Written {
        CountedPtr<Geometry> holder;
        const GeometryTriangles* mesh;
        std::vector<std::uint32_t> triangles;
        std::int32_t normalArray = -1;
        std::int32_t texcoordArray = -1;
    };
    std::vector<Written> written;
    std::unordered_set<std::uint32_t> seen;
    std::uint64_t points = 0, normals = 0, pairs = 0, indices = 0;
    std::int32_t normalArrays = 0, texcoordArrays = 0;
    for (const NodeCopy& node : subtree) {
        // Geometry shared by several nodes is written once, and their shapes all refer to the same
        // entry through geosetMap.
        if (node.type != SceneNode::GEOMETRY || seen.count(node.geometryID)) continue;
        CountedPtr<Geometry> geometry = scene.GetGeometry(node.geometryID);
        if (!geometry || geometry->type != Geometry::GEOMETRY_TRIANGLE) continue;
        const auto* mesh = dynamic_cast<const GeometryTriangles*>(geometry.Get());
        if (!mesh) continue;
        seen.insert(node.geometryID);
        Written w{geometry, mesh, {}};
        mesh->GetTriangleIndices(w.triangles, false);
        // Normals are written only when there is one per vertex, because the triangle set uses the
        // same indices for coordinates and normals. Texture coordinates follow the same rule.
        if (!mesh->normals.empty() && mesh->normals.size() == mesh->vertices.size()) {
            // Arrays are numbered apart from the geometries: if the second of three has no
            // normals, the numbers are 0, -1 and 1.
            w.normalArray = normalArrays++;
            normals += mesh->normals.size();
        }
        if (!mesh->texCoords.empty() && mesh->texCoords.size() == mesh->vertices.size()) {
            w.texcoordArray = texcoordArrays++;
            pairs += mesh->texCoords.size();
        }
        points += mesh->vertices.size();
        indices += w.triangles.size();
        // The size before push_back is the index this geometry is about to get, which is also the
        // number of its triangle set and of its reference.
        geosetMap[node.geometryID] = std::int32_t(written.size());
        written.push_back(std::move(w));
    }
    // Without triangle geometry none of these lists is written; geosetMap is then empty and each
    // shape gets a geometry count of 0.
    if (written.empty()) return;
    const std::uint64_t n = written.size();

    // Five integers, 20 bytes, precede the data of each array. The element count is written twice.
    const auto arrayHeader = [this](std::int32_t nameLength, std::int32_t kind, std::uint64_t count) {
        WriteInt(nameLength);
        WriteInt(-1);
        WriteInt(kind);
        WriteInt(std::int64_t(count));
        WriteInt(std::int64_t(count));
    };
    static_assert(sizeof(Vector3) == 12 && sizeof(Vector2) == 8, "arrays are written as they lie in memory");

    // Each coordinate takes 12 bytes, so a mesh of 4 vertices adds 48 to its array header.
    WriteListHeader(LIST_COORDS, n, ARRAY_HEADER_BYTES * n + 12 * points);
    for (const Written& w : written) {
        arrayHeader(0, ARRAY_FLOAT3, w.mesh->vertices.size());
        WriteRaw(w.mesh->vertices.data(), w.mesh->vertices.size() * sizeof(Vector3));
    }
    if (normalArrays > 0) {
        WriteListHeader(LIST_NORMALS, std::uint64_t(normalArrays), ARRAY_HEADER_BYTES * std::uint64_t(normalArrays) + 12 * normals);
        // The arrays must go out in the order of written, since that is the order in which their
        // numbers were given.
        for (const Written& w : written)
            if (w.normalArray != -1) {
                arrayHeader(0, ARRAY_FLOAT3, w.mesh->normals.size());
                WriteRaw(w.mesh->normals.data(), w.mesh->normals.size() * sizeof(Vector3));
            }
    }
    if (texcoordArrays > 0) {
        WriteListHeader(LIST_TEXCOORDS, std::uint64_t(texcoordArrays),
                        ARRAY_HEADER_BYTES * std::uint64_t(texcoordArrays) + 8 * pairs);
        for (const Written& w : written)
            if (w.texcoordArray != -1) {
                arrayHeader(0, ARRAY_FLOAT2, w.mesh->texCoords.size());
                WriteRaw(w.mesh->texCoords.data(), w.mesh->texCoords.size() * sizeof(Vector2));
            }
    }
    // Everything here is four bytes wide, with five integers of header per array: a single mesh of
    // two triangles has 6 indices and takes 4 * (6 + 5) = 44 bytes.
    WriteListHeader(LIST_INDICES, n, 4 * (indices + 5 * n));
    for (const Written& w : written) {
        arrayHeader(-1, ARRAY_INT, w.triangles.size());
        WriteRaw(w.triangles.data(), w.triangles.size() * sizeof(std::uint32_t));
    }
    // A set is 17 integers followed by the trailer. Adding or removing a value below means
    // changing the size constants with it.
    WriteListHeader(LIST_TRISET, n, (Geoset::TRISET_RECORD_BYTES + Geoset::TRAILER_FIXED_BYTES) * n);
    for (std::size_t j = 0; j < written.size(); ++j) {
        const Written& w = written[j];
        // Every geometry has a coordinate array and an index array, both written in this order
        // without gaps, so one number serves for both.
        const auto array = std::int32_t(j);
        for (const std::int64_t value : {-1, -1, 2, 0, 1, 4, 1, 2}) WriteInt(value);
        WriteInt(array);
        WriteInt(w.normalArray);
        WriteInt(-1);   // no colours
        WriteInt(w.texcoordArray);
        WriteInt(array);
        // Normals have their own array number but reuse the index array of the coordinates;
        // texture coordinates do the same.
        WriteInt(w.normalArray != -1 ? array : -1);
        WriteInt(-1);
        WriteInt(w.texcoordArray != -1 ? array : -1);
        WriteInt(1);
        WriteGeosetTrailer();
    }
    WriteListHeader(LIST_GEOREF, n, GEOREF_RECORD_BYTES * n);
    // Reference j names triangle set j, which lets geosetMap hold one number for both.
    for (std::size_t j = 0; j < written.size(); ++j) {
        WriteInt(LIST_TRISET);
        WriteInt(std::int64_t(j));
    }
}

// Six bytes in all, one integer and two single bytes, which the size of the triangle set list has
// to include for each set.
void CSBWriter::WriteGeosetTrailer()
{
    WriteInt(-1);
    WriteInt(1, 1);
    WriteInt(1, 1);
}

// ---- list 17: the nodes, children before their parents -----------------------------------------------

void CSBWriter::WriteNodeList(const std::vector<NodeCopy>& subtree)
{
    if (subtree.empty()) return;
    std::uint64_t elements = 0, bytes = 0;
    // This pass has to follow WriteNode and WriteTransform branch by branch; a field added there
    // must be counted here too. The leading 4 in each sum is the integer with the node kind.
    for (const NodeCopy& node : subtree) {
        const bool identity = node.matrix.IsIdentity();
        const std::uint64_t name = node.name.size();
        if (node.type == SceneNode::GEOMETRY) {
            bytes += 4 + SHAPE_RECORD_BYTES + 4 * (geosetMap.count(node.geometryID) ? 1 : 0) + name;
        } else if (node.type == SceneNode::SWITCH) {
            bytes += 4 + SWITCH_RECORD_BYTES + 4 * node.children.size() + name;
        } else {
            // Such a node is one element either way: its matrix only decides between a group and a
            // transform, both holding the name and the children.
            bytes += 4 + (identity ? GROUP_RECORD_BYTES : TRANSFORM_RECORD_BYTES) + 4 * node.children.size() + name;
            ++elements;
            continue;
        }
        ++elements;
        // A shape or switch with a matrix costs a second element, a nameless transform with a
        // single child index, hence the final 4.
        if (!identity) {
            bytes += 4 + TRANSFORM_RECORD_BYTES + 4;
            ++elements;
        }
    }
    WriteListHeader(LIST_NODE, elements, bytes);

    // Children before their parents, without recursion: a scene may be deeper than any stack.
    std::unordered_map<std::uint32_t, const NodeCopy*> byID;
    // The map points into subtree, which must not change while the nodes are being written.
    for (const NodeCopy& node : subtree) byID.emplace(node.id, &node);
    // A node whose children are being written: next is the child to visit, and childElements
    // collects the elements of those already done, in child order.
    struct Frame {
        const NodeCopy* node;
        std::size_t next = 0;
        std::vector<std::int32_t> childElements;
    };
    std::vector<Frame> stack;
    stack.push_back({&subtree.front(), 0, {}});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.node->children.size()) {
            // The position advances before the push, because push_back may move the frames and
            // leave the reference dangling.
            const NodeCopy* child = byID.at(frame.node->children[frame.next++]);
            stack.push_back({child, 0, {}});
            continue;
        }
        // All children are written by now and their element numbers known. An unmoved group over
        // one moved shape gives shape 0, transform 1 and group 2, with the group listing only 1.
        const std::int32_t element = WriteNode(*frame.node, frame.childElements);
        stack.pop_back();
        if (!stack.empty()) stack.back().childElements.push_back(element);
    }
    WriteInt(LIST_END);
    WriteInt(LIST_NODE);
    WriteInt(elementCounter - 1);   // the start node's element, written last
}

std::int32_t CSBWriter::WriteNode(const NodeCopy& node, const std::vector<std::int32_t>& childElements)
{
    const bool identity = node.matrix.IsIdentity();
    const auto writeChildren = [this](const std::vector<std::int32_t>& children) {
        for (const std::int32_t child : children) WriteInt(child);
    };
    std::int32_t element;
    // Each branch advances elementCounter once per record written, so the counter stays equal to
    // the position of the next element in the list.
    if (node.type == SceneNode::GEOMETRY) {
        const auto appearance = appearanceMap.find(node.materialID);
        const auto geoset = geosetMap.find(node.geometryID);
        WriteInt(NODE_SHAPE);
        WriteInt(std::int64_t(node.name.size()));
        WriteInt(-1);
        WriteInt(2);
        WriteInt(-1);
        // A material ID without an appearance is written as -1.
        WriteInt(appearance != appearanceMap.end() ? appearance->second : -1);
        // The count, 0 or 1, decides whether a geoset index follows, just as in the size computed
        // by WriteNodeList.
        WriteInt(geoset != geosetMap.end() ? 1 : 0);
        if (geoset != geosetMap.end()) WriteInt(geoset->second);
        WriteRaw(node.name.data(), node.name.size());
        element = elementCounter++;
    } else if (node.type == SceneNode::SWITCH) {
        WriteInt(NODE_SWITCH);
        WriteInt(std::int64_t(node.name.size()));
        WriteInt(-1);
        WriteInt(2);
        WriteInt(-1);
        WriteInt(std::int64_t(childElements.size()));
        WriteInt(node.activeChild);
        writeChildren(childElements);
        WriteRaw(node.name.data(), node.name.size());
        element = elementCounter++;
    } else {
        if (identity) {
            WriteInt(NODE_GROUP);
            WriteInt(std::int64_t(node.name.size()));
            WriteInt(-1);
            WriteInt(2);
            WriteInt(-1);
            WriteInt(std::int64_t(childElements.size()));
            writeChildren(childElements);
            WriteRaw(node.name.data(), node.name.size());
        } else {
            WriteTransform(node.name, node.matrix, childElements);
        }
        element = elementCounter++;
        // The transform already holds the matrix here, so returning now keeps the step below from
        // applying it a second time.
        nodeIndexMap[node.id] = element;
        return element;
    }
    // Shapes and switches carry no matrix: a transform above them does.
    if (!identity) {
        // The name stays with the shape or switch. From here on the transform stands for the node,
        // and its number is what the parent lists as its child.
        WriteTransform(std::string(), node.matrix, {element});
        element = elementCounter++;
    }
    nodeIndexMap[node.id] = element;
    return element;
}

void CSBWriter::WriteTransform(const std::string& name, const Matrix4& matrix, const std::vector<std::int32_t>& children)
{
    Vector3 translation, scale;
    Vector4 rotation, orientation;
    // Negating all three factors changes the sign of their product, since (-1) * (-1) * (-1) = -1,
    // and so restores the mirroring.
    if (matrix.Decompose(translation, rotation, scale, orientation) <= 0) scale = -scale;   // a mirroring matrix
    // A rotation too small to have an axis is none; the reader would otherwise build a rotation about
    // no axis.
    if (rotation.x == 0 && rotation.y == 0 && rotation.z == 0) rotation.w = 0;
    if (orientation.x == 0 && orientation.y == 0 && orientation.z == 0) orientation.w = 0;
    WriteInt(NODE_TRANSFORM);
    WriteInt(std::int64_t(name.size()));
    WriteInt(-1);
    WriteInt(2);
    WriteInt(-1);
    WriteInt(std::int64_t(children.size()));
    // These are 17 floats: translation, rotation as axis and angle, scale, scale orientation as
    // axis and angle, and three zeros. The child indices and the name come after them.
    for (const float value : {translation.x, translation.y, translation.z, rotation.x, rotation.y, rotation.z, rotation.w,
                              scale.x, scale.y, scale.z, orientation.x, orientation.y, orientation.z, orientation.w, 0.0f,
                              0.0f, 0.0f})
        WriteFloat(value);
    for (const std::int32_t child : children) WriteInt(child);
    WriteRaw(name.data(), name.size());
}

// ---- bytes -------------------------------------------------------------------------------------------

void CSBWriter::WriteListHeader(std::int32_t type, std::uint64_t count, std::uint64_t bytes)
{
    WriteInt(type);
    WriteInt(std::int64_t(count));
    WriteInt(std::int64_t(bytes));   // the reader steps over lists it does not know by this size
}

// The count must lie between 1 and 8, the size of the buffer. With four bytes, 300 (0x12C) goes
// out as 2C 01 00 00 and -1 as four bytes of FF.
void CSBWriter::WriteInt(std::int64_t value, int bytes)
{
    std::uint8_t out[8];
    for (int i = 0; i < bytes; ++i) out[i] = std::uint8_t(std::uint64_t(value) >> (8 * i));
    stream.Write(out, std::size_t(bytes));
}

void CSBWriter::WriteFloat(float value) { WriteRaw(&value, sizeof value); }

void CSBWriter::WriteRaw(const void* data, std::size_t bytes)
{
    // Empty names and arrays come through here as well, and the data pointer of an empty vector
    // may be null.
    if (bytes != 0) stream.Write(data, bytes);
}

}  // namespace KELO

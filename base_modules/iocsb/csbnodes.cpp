// The node list: groups, transforms, switches, levels of detail, billboards, environments, lights and
// fog, their children, their names, and the further files that groups named "<name>.wrl (file)" bring.
#include "base/loghelper.h"
#include "base/text/textparser.h"
#include "iocsb/csbformat.h"
#include "iocsb/csbparser.h"
#include "kernel/events/event.h"
#include "scene/materials/light.h"
#include "scene/nodes/lightnode.h"
#include "scene/nodes/lodnode.h"
#include "scene/nodes/scenenode.h"
#include "scene/nodes/switchnode.h"

#include <wx/filename.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace KELO {

using namespace CSB;

namespace {

// Compares a with the room left above b, so the test itself cannot wrap. A sum that did wrap would
// come out small and slip under the copy limit in LoadChildren.
std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Only the three offset elements are written; the others rely on a default Matrix4 being the
// identity. With the offset in elements 12 to 14, the left factor of a product applies first,
// which TransformMatrix depends on.
Matrix4 Translation(const Vector3& v)
{
    Matrix4 m;
    m.m[12] = v.x;
    m.m[13] = v.y;
    m.m[14] = v.z;
    return m;
}

// Reads 12 bytes, three floats in a row, without a bounds check: the caller's record must reach at
// least to offset + 12.
Vector3 Vector3At(const std::uint8_t* record, std::size_t offset)
{
    return {F32(record, offset), F32(record, offset + 4), F32(record, offset + 8)};
}

// The rotation about the axis, or none for an angle of exactly 0 (a NaN angle still builds one).
Matrix4 RotationOrNone(const Vector3& axis, float angle)
{
    return angle == 0 ? Matrix4::Identity : Matrix4::Rotation(axis, angle);
}

// The canonical form of a path, symbolic links resolved as far as they exist; empty when there is none.
std::filesystem::path Canonical(const wxString& path)
{
    if (path.empty()) return {};
    std::error_code error;
    // With the error code passed in, a failed lookup is reported there instead of thrown, and
    // comes back as the same empty path as no input at all. ImportNamedFile treats both as a
    // refusal.
    std::filesystem::path canonical = std::filesystem::weakly_canonical(std::filesystem::path(path.fn_str().data()), error);
    return error ? std::filesystem::path() : canonical;
}

// Whether the path lies in the folder or below it.
bool IsInside(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    // Compares component by component rather than as text, so that "/a/bc/x.csb" does not count as
    // lying in "/a/b".
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty() && std::next(f) == folder.end()) break;   // the closing separator of the folder
        if (p == path.end() || *p != *f) return false;
    }
    // A path equal to the folder has no component left at this point and is answered with false:
    // there must be something below the folder.
    return p != path.end();
}

}  // namespace

// A scene that no longer exists ends the same way as one with no ID left: id becomes NODE_ID_NONE
// and the import fails. Callers return at once on false, before they post anything for the node.
bool CSBParser::TakeNodeID(std::uint32_t& id)
{
    id = import.scene ? import.scene->TakeNodeID() : NODE_ID_NONE;
    if (id != NODE_ID_NONE) return true;
    Fail("<IOCSB>The scene has no node ID left");
    return false;
}

// Each new node goes under the import's root first, because its parent is not known yet: a group
// comes after its children in the file. LoadChildren moves the node once a group names it, and a
// node that no group names stays under the root.
void CSBParser::PostNodeAdd(const CountedPtr<SceneNode>& node)
{
    requests.Post(Event::CreateSceneNodeAdd(import.sceneID, node, import.rootNodeID));
}

// ---- load_node ---------------------------------------------------------------------------------------

void CSBParser::LoadNodeElement(std::size_t index)
{
    // The three lists grow together and before any return, so that each element has an entry even
    // if it makes no node. Groups name their children by index into these lists, and a missing
    // entry would shift all later ones. The index passed in must be the position appended here.
    nodes.emplace_back();
    unplaced.push_back(true);
    subtreeSizes.push_back(1);
    // Counts the element itself; LoadChildren adds the size of each child it places.
    pendingSubtreeSize = 1;

    std::int32_t kind = 0;
    if (!Read(&kind, sizeof kind)) return;
    // The loaders put the ID of their node here; -1 stands for no node.
    std::int64_t cell = -1;
    bool storeAnyValue = false;
    switch (kind) {
    case NODE_GROUP:
    case NODE_SHAPE:
    case NODE_SWITCH:
    case NODE_TRANSFORM:
    case NODE_LOD:
        // The case labels have limited kind to five known codes before it indexes the table. Files
        // from before the registry call the loader for the same kind directly.
        if (version >= VERSION_NODE_REGISTRY) {
            RunType(KIND_CODE_TYPE_IDS[kind], cell);
        } else if (kind == NODE_GROUP) {
            LoadGroup(cell);
        } else if (kind == NODE_SHAPE) {
            LoadShape(cell);
        } else if (kind == NODE_SWITCH) {
            LoadSwitch(cell);
        } else if (kind == NODE_TRANSFORM) {
            LoadTransform(cell);
        } else {
            LoadLOD(cell);
        }
        break;
    case NODE_BILLBOARD: LoadBillboard(cell); storeAnyValue = true; break;
    case NODE_ENVIRONMENT: LoadEnvironment(cell); storeAnyValue = true; break;
    case NODE_DIRECTIONAL_LIGHT: LoadDirectionalLight(cell); storeAnyValue = true; break;
    case NODE_POINT_LIGHT: LoadPointLight(cell); storeAnyValue = true; break;
    case NODE_SPOT_LIGHT: LoadSpotLight(cell); storeAnyValue = true; break;
    // Fog makes no node, so its entry in nodes stays empty and its subtree size stays 1.
    case NODE_FOG: LoadFog(cell); return;
    case NODE_NAMED: {
        const int type = ReadTypeName();
        if (type < 0) return;
        PrepareElement(cell);
        // Older files name the type but do not hold its record.
        if (version >= VERSION_NODE_REGISTRY) RunType(type, cell);
        break;
    }
    default: return;   // an element of its code alone
    }
    // A group dropped for its "_shadow" name comes back with -1 and leaves its entry empty. The
    // kinds with storeAnyValue set store even a -1, which LoadChildren passes over just as it does
    // an empty entry.
    if (storeAnyValue || (version >= VERSION_NODE_REGISTRY ? cell >= 0 : cell != -1)) nodes[index] = cell;
    // Can only be stored now that the loader has placed the children. A group with children of
    // sizes 1 and 3 gets 1 + 1 + 3 = 5.
    subtreeSizes[index] = pendingSubtreeSize;
}

// ---- children and names ------------------------------------------------------------------------------

void CSBParser::LoadChildren(std::uint32_t nodeID, std::size_t count, std::vector<std::uint32_t>* found)
{
    // The scratch list holds the child indices that ReadGroup has just read. They are positions in
    // nodes, not node IDs; the ID is looked up there.
    for (std::size_t i = 0; i < count && !failed; ++i) {
        const std::int64_t child = scratch[i];
        // Only earlier elements that made a node: a child always comes before its parent.
        if (child < 0 || std::uint64_t(child) >= nodes.size()) continue;
        const std::optional<std::int64_t>& element = nodes[std::size_t(child)];
        // The element being read is already in nodes, but its entry is still empty, so a group
        // that names itself is passed over here.
        if (!element || *element < 0) continue;
        const auto childID = std::uint32_t(*element);
        const std::uint64_t size = subtreeSizes[std::size_t(child)];
        // The first mention moves the node away from the import's root and clears the flag. Any
        // later mention, even a second one in the same group, takes the copy branch.
        if (unplaced[std::size_t(child)]) {
            requests.Post(Event::CreateSceneNodeMove(import.sceneID, childID, nodeID));
            unplaced[std::size_t(child)] = false;
        } else {
            // A node shared by several groups stays under the first and is copied under each further one,
            // once the copy is known to stay within what the bytes read so far allow.
            const std::uint64_t read = input->Position();
            // Capping the bytes read before the multiplication keeps the product small however
            // long the file is; the outer minimum then sets the final ceiling.
            const std::uint64_t allowed =
                std::min(MAX_COPIED_NODES, COPY_ALLOWANCE_NODES + COPIED_NODES_PER_FILE_BYTE * std::min<std::uint64_t>(read, MAX_COPIED_NODES));
            // A copy counts with everything below it, and the total runs on from group to group. A
            // subtree of 10 nodes named three times is moved once and copied twice, which adds 20.
            // The sum is checked before the copy is posted, so the copy that would break the limit
            // is not made.
            copiedNodes = SaturatingAdd(copiedNodes, size);
            if (copiedNodes > allowed) {
                Fail(wxString::Format("<IOCSB>The file shares its nodes into more than %llu copies, the limit for %llu bytes "
                                      "read (%llu and %llu per byte, at most %llu), in '",
                                      static_cast<unsigned long long>(allowed), static_cast<unsigned long long>(read),
                                      static_cast<unsigned long long>(COPY_ALLOWANCE_NODES),
                                      static_cast<unsigned long long>(COPIED_NODES_PER_FILE_BYTE),
                                      static_cast<unsigned long long>(MAX_COPIED_NODES)) +
                     import.fileName + "'");
                return;
            }
            requests.Post(Event::CreateSceneNodeCopy(import.sceneID, import.sceneID, childID, nodeID));
        }
        // Moved and copied children count alike, since both end up below this node: a group naming
        // one single node twice has size 3. A later copy of this group is charged with that
        // number.
        pendingSubtreeSize = SaturatingAdd(pendingSubtreeSize, size);
        if (found) found->push_back(childID);
    }
}

// The name is the last part of a group's data, after the child list and whatever the type adds, so
// loaders call this only when all of that has been read. A group without a name keeps the one it
// was made with.
void CSBParser::FinishGroupNode(std::uint32_t nodeID, std::int64_t nameLength, std::int64_t& cell)
{
    if (nameLength <= 0 || failed) return;
    const wxString name = ReadName(nameLength);
    if (failed) return;
    if (name.EndsWith("_shadow")) {
        // The node was added and given its children before its name could be read, so it has to be
        // taken out again by a request. Setting cell to -1 keeps later groups from referring to
        // the removed ID.
        requests.Post(NewEvent<Event::SCENE_NODE_REMOVE>(import.sceneID, nodeID));
        cell = -1;
        return;
    }
    requests.Post(Event::CreateSceneNodeNameSet(import.sceneID, nodeID, name));
    if (name.EndsWith(" (file)")) ImportNamedFile(name, nodeID);
}

// For nodes that are named before they are added. False means that the caller should make no node,
// either because reading failed or because the name ends in "_shadow"; having no name is fine.
bool CSBParser::NameNode(SceneNode& node, std::int64_t nameLength)
{
    if (nameLength <= 0) return true;
    const wxString name = ReadName(nameLength);
    if (failed) return false;
    node.SetName(name);
    return !name.EndsWith("_shadow");
}

void CSBParser::ImportNamedFile(const wxString& name, std::uint32_t nodeID)
{
    // "part.wrl (file)" names part.csb beside the file being read.
    const wxString stem = name.length() > 10 ? name.Left(name.length() - 10) : wxString();
    const wxString path = import.baseFolder + stem + "csb";
    // A refusal is only logged and does not fail the import: the group keeps its node and name,
    // and reading goes on with the next element.
    const auto refuse = [&](const wxString& why) {
        LogHelper("<IOCSB>File '" + path + "' named by a group is not imported: " + why, LOG_ERROR);
    };
    if (!import.nestedImports) return refuse("the import it belongs to has lost its node");
    // The list holds the files above this one, and the 1 stands for this file. A file with
    // MAX_NESTED_FILES - 1 files above it can therefore name no further one.
    if (import.importingFiles.size() + 1 >= MAX_NESTED_FILES)
        return refuse(wxString::Format("files name further files more than %zu deep", MAX_NESTED_FILES));

    // Resolving "..", and links as far as they exist, before the comparison means that a name is
    // judged by where it leads and not by how it is spelled. An empty base folder stands for the
    // current directory.
    const std::filesystem::path target = Canonical(path);
    const wxString folderName = import.baseFolder.empty() ? wxString(".") : import.baseFolder;
    const std::filesystem::path folder = Canonical(folderName);
    if (target.empty() || folder.empty() || !IsInside(target, folder))
        return refuse("it lies outside the folder of the file that names it");

    const std::filesystem::path self = Canonical(import.fileName);
    // The chain is the files above plus this one, and is handed on to the nested import. If a.csb
    // names b.csb and b.csb names a.csb, the chain while reading b.csb is a, b, and the target a
    // is found in it.
    std::vector<wxString> chain = import.importingFiles;
    chain.push_back(wxString(self.string()));
    for (const wxString& earlier : chain)
        if (Canonical(earlier) == target) return refuse("it would import itself again");

    // fetch_sub returns the value before the subtraction, so a budget of 1 lets one file through
    // and the next sees 0. Taking and testing in one atomic step keeps two imports from using the
    // same last unit. This test comes last so that names refused above cost nothing.
    if (import.importBudget->fetch_sub(1) <= 0)
        return refuse(wxString::Format("the import has started %i further files already", MAX_IMPORTED_FILES));
    requests.ImportFile(path, nodeID, std::move(chain));
}

// ---- group-like nodes --------------------------------------------------------------------------------

bool CSBParser::ReadGroup(const CountedPtr<SceneNode>& node, std::uint8_t* record, std::size_t recordBytes, bool collect,
                          std::int64_t& cell, GroupRead& out)
{
    // The node is added before the record is read, because the moves and copies posted by
    // LoadChildren need a parent that is already in the scene. The cell therefore holds the ID
    // even if reading fails afterwards.
    std::uint32_t id;
    if (!TakeNodeID(id)) return false;
    node->SetID(id);
    cell = id;
    PostNodeAdd(node);
    if (!Read(record, recordBytes)) return false;
    out.nodeID = id;
    // All group-like records share these places: the name length at 0 and the child count at 16,
    // with the child indices following the record. The record must be at least 20 bytes long. The
    // name length is kept for FinishGroupNode.
    out.nameLength = I32(record, 0);
    if (!ReadScratchInts(I32(record, 16))) return false;
    LoadChildren(id, scratch.size(), collect ? &out.children : nullptr);
    return !failed;
}

void CSBParser::LoadGroup(std::int64_t& cell)
{
    std::uint8_t record[GROUP_RECORD_BYTES];
    GroupRead group;
    if (!ReadGroup(MakeCounted<SceneNode>("node_group", SceneNode::ASSEMBLY), record, sizeof record,
                   false, cell, group))
        return;
    FinishGroupNode(group.nodeID, group.nameLength, cell);
}

void CSBParser::LoadTransform(std::int64_t& cell)
{
    std::uint8_t record[TRANSFORM_RECORD_BYTES];
    // The buffer has room for the newer layout, and older files fill only the part that holds a
    // matrix. TransformMatrix chooses its offsets by the same version test, so the two must change
    // together.
    const std::size_t size =
        version >= VERSION_TRANSFORM_COMPONENTS ? TRANSFORM_RECORD_BYTES : TRANSFORM_MATRIX_RECORD_BYTES;
    GroupRead group;
    if (!ReadGroup(MakeCounted<SceneNode>("node_transform", SceneNode::ASSEMBLY), record, size, false,
                   cell, group))
        return;
    requests.Post(NewEvent<Event::SCENE_NODE_MATRIX_SET>(import.sceneID, group.nodeID, TransformMatrix(record)));
    FinishGroupNode(group.nodeID, group.nameLength, cell);
}

Matrix4 CSBParser::TransformMatrix(const std::uint8_t* record) const
{
    if (version < VERSION_TRANSFORM_COMPONENTS) {
        Matrix4 matrix;
        // The older layout holds the finished matrix: 16 floats in bytes 20 to 83, taken over in
        // the order in which they stand.
        for (int i = 0; i < 16; ++i) matrix.m[i] = F32(record, 20 + 4 * std::size_t(i));
        return matrix;
    }
    const Vector3 translation = Vector3At(record, 20);
    const Vector3 axis = Vector3At(record, 32);
    const float angle = F32(record, 44);
    const Vector3 scale = Vector3At(record, 48);
    const Vector3 orientationAxis = Vector3At(record, 60);
    const float orientationAngle = F32(record, 72);
    const Vector3 centre = Vector3At(record, 76);

    Matrix4 scaling;
    scaling.m[0] = scale.x;
    scaling.m[5] = scale.y;
    scaling.m[10] = scale.z;
    // Scaling happens along the orientation's axes: into that frame, scale, and back. The order is the
    // one Matrix4::Decompose splits a matrix into, so what the writer wrote reads back as it was.
    const Matrix4 intoFrame = RotationOrNone(orientationAxis, -orientationAngle);
    const Matrix4 outOfFrame = RotationOrNone(orientationAxis, orientationAngle);
    // Applied from left to right. With centre (1, 0, 0), scale 2, no rotation and translation (5,
    // 0, 0), the point (3, 0, 0) goes to 2, 4, 5 and then 10 along x. The centre itself ends at
    // centre + translation whatever the scale and rotations are.
    return Translation(-centre) * intoFrame * scaling * outOfFrame * RotationOrNone(axis, angle) * Translation(centre) *
           Translation(translation);
}

void CSBParser::LoadSwitch(std::int64_t& cell)
{
    std::uint8_t record[SWITCH_RECORD_BYTES];
    GroupRead group;
    if (!ReadGroup(MakeCounted<SwitchNode>("node_switch"), record, sizeof record, false, cell, group))
        return;
    // Posted after ReadGroup has posted the children, so that the choice follows them in the
    // queue. The value is widened with its sign, so a negative one stays negative.
    requests.Post(Event::CreateSceneNodeSwitchChildSet(import.sceneID, group.nodeID, std::int64_t(I32(record, 20))));
    FinishGroupNode(group.nodeID, group.nameLength, cell);
}

void CSBParser::LoadLOD(std::int64_t& cell)
{
    std::uint8_t record[LOD_RECORD_BYTES];
    GroupRead group;
    if (!ReadGroup(MakeCounted<LODNode>("node_LOD"), record, sizeof record, true, cell, group)) return;
    // A negative count is raised to 0 first, since the conversion to std::size_t below would turn
    // it into a huge number.
    const std::int64_t declared = std::max<std::int32_t>(I32(record, 16), 0);
    // Bounded by the declared count, the children actually placed and the slots in the record.
    // With 5 declared and 3 placed, 3 ranges are set, as long as the record has that many slots.
    // This is why ReadGroup is asked to collect the child IDs.
    const std::size_t ranges = std::min({std::size_t(declared), group.children.size(), LOD_RANGE_COUNT});
    for (std::size_t i = 0; i < ranges; ++i)
        requests.Post(Event::CreateSceneNodeLODRangeSet(import.sceneID, group.nodeID, group.children[i],
                                                        F32(record, 36 + 4 * i)));
    FinishGroupNode(group.nodeID, group.nameLength, cell);
}

void CSBParser::LoadBillboard(std::int64_t& cell)
{
    LogHelper("<IOCSB>csBillboard_load", LOG_WARNING);
    std::uint8_t record[BILLBOARD_RECORD_BYTES];
    const std::size_t size = version >= VERSION_BILLBOARD_48 ? BILLBOARD_RECORD_BYTES : BILLBOARD_OLD_RECORD_BYTES;
    GroupRead group;
    if (!ReadGroup(MakeCounted<SceneNode>("node_Billboard", SceneNode::ASSEMBLY), record, size, false,
                   cell, group))
        return;
    // The points, 12 bytes each, lie between the child list and the name. They are not used, but
    // without stepping over them the name would be read from the wrong place.
    if (!SkipCounted(I32(record, 20), 12, "billboard point list")) return;
    FinishGroupNode(group.nodeID, group.nameLength, cell);
}

void CSBParser::LoadEnvironment(std::int64_t& cell)
{
    LogHelper("<IOCSB>csEnvironment_load", LOG_WARNING);
    std::uint8_t record[ENVIRONMENT_RECORD_BYTES];
    GroupRead group;
    // An environment groups its children like a group; the lights it names are not kept.
    if (!ReadGroup(MakeCounted<SceneNode>("node_environment", SceneNode::ASSEMBLY), record, sizeof record,
                   false, cell, group))
        return;
    // One 4-byte entry per light, stepped over for the same reason as a billboard's points: the
    // name comes after it.
    if (!SkipCounted(I32(record, 20), 4, "environment light list")) return;
    FinishGroupNode(group.nodeID, group.nameLength, cell);
}

void CSBParser::LoadFog(std::int64_t&)
{
    LogHelper("<IOCSB>csFog_load", LOG_WARNING);
    std::uint8_t record[FOG_RECORD_BYTES];
    if (!Read(record, sizeof record)) return;
    // The name is not kept, but it must be stepped over so that the next element starts in the
    // right place.
    SkipName(I32(record, 0));
}

// ---- lights ------------------------------------------------------------------------------------------

void CSBParser::LoadDirectionalLight(std::int64_t& cell) { LoadLight(cell, NODE_DIRECTIONAL_LIGHT); }
void CSBParser::LoadPointLight(std::int64_t& cell) { LoadLight(cell, NODE_POINT_LIGHT); }
void CSBParser::LoadSpotLight(std::int64_t& cell) { LoadLight(cell, NODE_SPOT_LIGHT); }

void CSBParser::LoadLight(std::int64_t& cell, int kind)
{
    const bool directional = kind == NODE_DIRECTIONAL_LIGHT;
    const bool spot = kind == NODE_SPOT_LIGHT;
    // One buffer serves all three kinds, sized for the spot light, whose fields reach furthest:
    // direction at 68, exponent at 80, angle at 84. Fields past the end of a shorter record are
    // left unset and must not be used for the other kinds.
    std::uint8_t record[SPOT_LIGHT_RECORD_BYTES];
    const std::size_t size = directional ? DIRECTIONAL_LIGHT_RECORD_BYTES
                             : spot      ? SPOT_LIGHT_RECORD_BYTES
                                         : POINT_LIGHT_RECORD_BYTES;
    if (!Read(record, size)) return;
    const char* name = directional ? "node_directional_light" : spot ? "node_spot_light" : "node_point_light";
    CountedPtr<LightNode> node = MakeCounted<LightNode>(name);
    // Unlike a group, a light has its name read before an ID is taken. A light named "_shadow"
    // thus uses up no ID and needs no removal request.
    if (!NameNode(*node, I32(record, 0))) {
        cell = -1;
        return;
    }
    std::uint32_t id;
    if (!TakeNodeID(id)) return;
    node->SetID(id);
    cell = id;
    PostNodeAdd(CountedPtr<SceneNode>(node));

    // Colours above 1 become a brighter light of a colour within 0-1.
    Vector3 colour = Vector3At(record, 28);
    float intensity = F32(record, 20);
    const float brightest = std::max({colour.x, colour.y, colour.z});
    // Dividing the colour and multiplying the intensity by the same number leaves their product
    // unchanged: (2, 1, 0.5) at intensity 1 becomes (1, 0.5, 0.25) at intensity 2. Colours up to 1
    // pass unchanged, so black never leads to a division by 0.
    if (brightest > 1) {
        colour = colour * (1 / brightest);
        intensity *= brightest;
    }
    Light light;
    light.type = directional ? Light::DIRECTIONAL : spot ? Light::SPOT : Light::POINT;
    light.diffuse = {colour.x, colour.y, colour.z, intensity};
    // Only a spot light's record holds these two fields; the other kinds get fixed values in place
    // of unread bytes.
    light.angle = spot ? F32(record, 84) : 0;
    light.exponent = spot ? F32(record, 80) : 1;
    light.attenuation = directional ? Vector3{1, 0, 0} : Vector3At(record, 56);
    requests.Post(Event::CreateSceneNodeLightSet(import.sceneID, id, light));

    // A light shines along its -Z axis: turned into the record's direction, then moved to its position.
    Matrix4 placement;
    if (directional || spot) {
        // A directional light has no position, so its direction stands at 40, where the other
        // kinds keep their position.
        const Vector3 direction = Vector3At(record, directional ? 40 : 68);
        const float length = Length(direction);
        // A zero vector would lead to a division by 0. A NaN length fails the first comparison and
        // an infinite one the second, so only a true unit vector goes on to RotationBetween.
        if (length > 0 && std::isfinite(length)) {
            placement = Matrix4::RotationBetween(direction * (1 / length), Vector3{0, 0, -1});
        } else {
            LogHelper("<IOCSB>A light without a direction shines along -Z", LOG_WARNING);
        }
    }
    if (!directional) placement.Translate(Vector3At(record, 40));
    requests.Post(Event::CreateSceneNodeTransform(import.sceneID, id, placement));
}

}  // namespace KELO

// The scene's life cycle, its ID counters and bounds, and the read operations that hand out counted
// references under the right lock.
#include "scene/scene.h"

#include "scene/nodes/geometrynode.h"
#include "scene/scenelistener.h"

#include <algorithm>
#include <utility>

namespace KELO {

namespace {

// Advances the counter by one unless it has reached NODE_ID_NONE, which is never handed out.
std::uint32_t TakeID(std::atomic<std::uint32_t>& counter)
{
    std::uint32_t current = counter.load();
    // A failed exchange reloads current, so the limit is tested again before each attempt. If two
    // threads both read 7, one stores 8 and returns 7; the other fails, sees 8, stores 9 and
    // returns 8. A plain fetch_add would step past the limit.
    do {
        if (current == NODE_ID_NONE) return NODE_ID_NONE;
    } while (!counter.compare_exchange_weak(current, current + 1));
    return current;
}

// The caller holds the table's lock. The result is a counted reference, so the object stays alive
// after that lock is released. An ID past the end and an empty slot both give null, and callers
// cannot tell them apart.
template <class T>
CountedPtr<T> SlotOrNull(const std::vector<CountedPtr<T>>& table, std::uint32_t id)
{
    return id < table.size() ? table[id] : CountedPtr<T>();
}

template <class T>
void AppendExisting(const std::vector<CountedPtr<T>>& table, std::vector<CountedPtr<T>>& out)
{
    for (const CountedPtr<T>& entry : table)
        if (entry) out.push_back(entry);
}

}  // namespace

Scene::Scene(std::uint16_t sceneID, SceneListener* listener, std::shared_ptr<const SceneImageLookup> images)
    : sceneID(sceneID), listener(listener), images(std::move(images))
{
    // Room for 100 names in each map, so that the first ones cause no rehash; both maps still grow
    // beyond that.
    materialIDs.reserve(100);
    variantIDs.reserve(100);
}

Scene::~Scene()
{
    // Holders of the listener data learn that the scene is gone; the record goes through the queue
    // because the last holder may let go on any thread, a listener's own included.
    if (void* data = listenerData.load(); data && listener) listener->QueueSceneDestroyed(data);
}

wxString Scene::GetName() const
{
    // The guard lives until the return value has been built, so SetName cannot replace the text
    // during the copy.
    Platform::CriticalSectionLocker guard(criticalSection);
    return name;
}

void Scene::SetName(const wxString& newName)
{
    Platform::CriticalSectionLocker guard(criticalSection);
    name = newName;
}

bool Scene::SetNameIf(const wxString& expected, const wxString& newName)
{
    Platform::CriticalSectionLocker guard(criticalSection);
    if (name != expected) return false;
    name = newName;
    return true;
}

std::uint32_t Scene::TakeNodeID() { return TakeID(nextNodeID); }

std::uint32_t Scene::TakeGeometryID() { return TakeID(nextGeometryID); }

// ---- ID bounds -----------------------------------------------------------------------------------

std::uint64_t Scene::NodeIDLimit() const
{
    // Either value can be the larger: importers take IDs before their nodes are stored, while a
    // node that brings its own ID can lengthen the table. With the counter at 40 and 25 slots the
    // limit is 40, and NodeIDInRange accepts IDs up to 65575.
    return std::max<std::uint64_t>(nextNodeID.load(), nodes.size());
}

bool Scene::NodeIDInRange(std::uint32_t id) const
{
    // The sum is made in 64 bits; in 32 bits a counter near its end would wrap and turn valid IDs
    // away.
    return id != NODE_ID_NONE && id < NodeIDLimit() + ID_MARGIN;
}

// Reads only the atomic counter, so unlike the node and material checks it needs no table lock
// from its caller.
bool Scene::GeometryIDInRange(std::uint32_t id) const
{
    // AddGeometry raises the counter past every ID it stores, so the counter bounds the table too.
    return id != NODE_ID_NONE && std::uint64_t(id) < std::uint64_t(nextGeometryID.load()) + ID_MARGIN;
}

bool Scene::MaterialIDInRange(std::uint32_t id) const
{
    // Materials have no counter, as their IDs are table positions, so the table's size is the
    // bound: with 3 materials the highest ID accepted is 65538.
    return id != NODE_ID_NONE && std::uint64_t(id) < std::uint64_t(materials.size()) + ID_MARGIN;
}

// ---- reads ----------------------------------------------------------------------------------------

SceneNode* Scene::FindNodeUnlocked(std::uint32_t nodeID) const
{
    // The pointer carries no reference. It is good only while the caller holds the nodes lock,
    // unless the caller wraps it in a CountedPtr before letting go.
    return nodeID < nodes.size() ? nodes[nodeID].Get() : nullptr;
}

CountedPtr<SceneNode> Scene::GetNode(std::uint32_t nodeID) const
{
    ReadLockGuard guard(nodesLock);
    return SlotOrNull(nodes, nodeID);
}

void Scene::GetNodes(std::vector<CountedPtr<SceneNode>>& out, const std::vector<std::uint32_t>& nodeIDs) const
{
    // Sized before the lock is taken, which keeps that allocation out of the locked stretch. One
    // lock covers the whole batch, so all entries come from the same state of the table.
    out.resize(nodeIDs.size());
    ReadLockGuard guard(nodesLock);
    for (std::size_t i = 0; i < nodeIDs.size(); ++i) out[i] = SlotOrNull(nodes, nodeIDs[i]);
}

void Scene::GetAllNodes(std::vector<CountedPtr<SceneNode>>& out) const
{
    ReadLockGuard guard(nodesLock);
    for (const CountedPtr<SceneNode>& node : nodes)
        if (node) out.push_back(node);
}

std::size_t Scene::GetNodeTableSize() const
{
    ReadLockGuard guard(nodesLock);
    // The size can be outdated once the lock is released, but as tables only grow, an ID below it
    // keeps its slot.
    return nodes.size();
}

std::size_t Scene::GetGeometryTableSize() const
{
    ReadLockGuard guard(geometriesLock);
    return geometries.size();
}

std::size_t Scene::GetMaterialTableSize() const
{
    ReadLockGuard guard(materialsLock);
    return materials.size();
}

void Scene::GetNodesByType(SceneNode::SCENENODE_TYPE type, std::vector<CountedPtr<SceneNode>>& out) const
{
    // Background nodes have their own list and lock. Returning from inside this block matters: the
    // nodes lock comes earlier in the lock order and must not be requested while the background
    // lock is held.
    if (type == SceneNode::BACKGROUND) {
        ReadLockGuard guard(backgroundNodesLock);
        out.insert(out.end(), backgroundNodes.begin(), backgroundNodes.end());
        return;
    }
    ReadLockGuard guard(nodesLock);
    for (const CountedPtr<SceneNode>& node : nodes)
        if (node && node->type == type) out.push_back(node);
}

void Scene::GetNodesByTypeMask(std::uint32_t mask, std::vector<CountedPtr<SceneNode>>& out) const
{
    ReadLockGuard guard(nodesLock);
    // A mask of 0x18 has bits 3 and 4 set and so selects GEOMETRY and LIGHT. The modulo keeps the
    // shift below 32, since a wider one is undefined for a 32-bit value. Background nodes asked
    // for here come in ID order, not in the order of their own list.
    for (const CountedPtr<SceneNode>& node : nodes)
        if (node && (mask >> (std::uint32_t(node->type) % 32u)) & 1u) out.push_back(node);
}

void Scene::GetChildIDs(std::uint32_t nodeID, std::vector<std::uint32_t>& out) const
{
    ReadLockGuard guard(nodesLock);
    // The IDs are passed on as stored; GetChildren, in contrast, leaves out those whose slot is
    // empty.
    if (SceneNode* node = FindNodeUnlocked(nodeID)) {
        ReadLockGuard nodeGuard(*node);
        out.insert(out.end(), node->children.begin(), node->children.end());
    }
}

void Scene::GetChildren(std::uint32_t nodeID, std::vector<CountedPtr<SceneNode>>& out) const
{
    ReadLockGuard guard(nodesLock);
    SceneNode* node = FindNodeUnlocked(nodeID);
    if (!node) return;
    // Copying the list keeps the node's own lock short. The nodes lock, still held, prevents the
    // table from changing while the children are looked up.
    std::vector<std::uint32_t> childIDs;
    {
        ReadLockGuard nodeGuard(*node);
        childIDs = node->children;
    }
    for (std::uint32_t id : childIDs)
        if (SceneNode* child = FindNodeUnlocked(id)) out.emplace_back(child);
}

void Scene::FindNodesByName(const wxString& text, bool wildcard, std::vector<std::uint32_t>& out) const
{
    // The pattern is lowered once here and each name at its comparison, so "Bolt*" finds "BOLT_0".
    // The pattern must cover the whole name. Without wildcard the comparison is exact and
    // case-sensitive, and "*" is an ordinary character.
    const wxString pattern = wildcard ? text.Lower() : text;
    ReadLockGuard guard(nodesLock);
    for (std::size_t id = 0; id < nodes.size(); ++id) {
        SceneNode* node = nodes[id].Get();
        if (!node) continue;
        wxString nodeName;
        {
            ReadLockGuard nodeGuard(*node);   // Rename replaces the name under the node's lock
            nodeName = node->name;
        }
        if (wildcard ? nodeName.Lower().Matches(pattern) : nodeName == pattern) out.push_back(std::uint32_t(id));
    }
}

void Scene::GetGeometryUsers(std::vector<std::uint32_t>& out, std::uint32_t geometryID) const
{
    ReadLockGuard guard(geometriesLock);
    // Tested against the user table's own size, because a node may name a geometry that is not
    // stored yet and the two tables can differ in length. The std::set yields the IDs ascending
    // and without duplicates.
    if (geometryID < geometryUsers.size())
        out.insert(out.end(), geometryUsers[geometryID].begin(), geometryUsers[geometryID].end());
}

void Scene::GetMaterialUsers(std::vector<std::uint32_t>& out, std::uint32_t materialID) const
{
    ReadLockGuard guard(materialsLock);
    if (materialID < materialUsers.size())
        out.insert(out.end(), materialUsers[materialID].begin(), materialUsers[materialID].end());
}

std::uint32_t Scene::GetMaterialID(const wxString& materialName) const
{
    ReadLockGuard guard(materialsLock);
    const auto found = materialIDs.find(materialName);
    return found == materialIDs.end() ? NODE_ID_NONE : found->second;
}

CountedPtr<Material> Scene::GetMaterial(std::uint32_t materialID) const
{
    ReadLockGuard guard(materialsLock);
    return SlotOrNull(materials, materialID);
}

void Scene::GetMaterials(std::vector<CountedPtr<Material>>& out) const
{
    ReadLockGuard guard(materialsLock);
    AppendExisting(materials, out);
}

CountedPtr<Geometry> Scene::GetGeometry(std::uint32_t geometryID) const
{
    ReadLockGuard guard(geometriesLock);
    return SlotOrNull(geometries, geometryID);
}

void Scene::GetGeometry(CountedPtr<Geometry>& out, std::uint32_t geometryID) const { out = GetGeometry(geometryID); }

void Scene::GetNodeGeometries(const std::vector<CountedPtr<SceneNode>>& geometryNodes,
                              std::vector<CountedPtr<Geometry>>& out) const
{
    out.resize(geometryNodes.size());
    ReadLockGuard guard(geometriesLock);
    for (std::size_t i = 0; i < geometryNodes.size(); ++i) {
        const SceneNode* node = geometryNodes[i].Get();
        // The type test has to precede the static_cast, which checks nothing at run time. The
        // result keeps the positions of the input, so out[i] belongs to geometryNodes[i].
        out[i] = node && node->type == SceneNode::GEOMETRY
                     ? SlotOrNull(geometries, static_cast<const GeometryNode*>(node)->geometryID.load())
                     : CountedPtr<Geometry>();
    }
}

void Scene::GetVariant(CountedPtr<Variant>& out, std::uint32_t variantID) const
{
    ReadLockGuard guard(variantsLock);
    out = SlotOrNull(variants, variantID);
}

CountedPtr<Variant> Scene::GetVariantCopy(std::uint32_t variantID) const
{
    ReadLockGuard guard(variantsLock);
    const CountedPtr<Variant> variant = SlotOrNull(variants, variantID);
    // Cloned before the guard ends, because variants are edited in place under the write lock and
    // a later copy could catch one half changed.
    return variant ? CountedPtr<Variant>(variant->Clone()) : CountedPtr<Variant>();
}

void Scene::GetVariants(std::vector<CountedPtr<Variant>>& out) const
{
    ReadLockGuard guard(variantsLock);
    AppendExisting(variants, out);
}

void Scene::GetSubtreeNodes(std::vector<CountedPtr<SceneNode>>& out, std::uint32_t nodeID, bool include) const
{
    ReadLockGuard guard(nodesLock);
    SceneNode* start = FindNodeUnlocked(nodeID);
    if (!start) return;
    // The output vector doubles as the queue, and next is the entry to expand next. Say out holds
    // 2 entries and R has children A and B, A having child C. With include, R goes to index 2 and
    // next becomes 3, since the loop expands R itself; then A, B and C land at 3, 4 and 5. Without
    // include, A sits at 2, where next already points.
    std::size_t next = out.size();
    if (include) {
        out.emplace_back(start);
        ++next;
    }
    // Each node of the table is appended at most once in a tree, so more than that many appended means a
    // loop, which the tree's operations never build; the walk ends rather than grow without bound.
    std::size_t appended = 0;
    for (const SceneNode* node = start; node; node = next < out.size() ? out[next++].Get() : nullptr) {
        std::vector<std::uint32_t> childIDs;
        {
            // Locking changes the lock inside the node, hence the const_cast. The guard ends
            // before the next node is visited, so two nodes' locks are never held together.
            ReadLockGuard nodeGuard(const_cast<SceneNode&>(*node));
            childIDs = node->children;
        }
        for (std::uint32_t id : childIDs) {
            SceneNode* child = FindNodeUnlocked(id);
            if (!child) continue;
            if (++appended > nodes.size()) return;
            out.emplace_back(child);
        }
    }
}

// The same queue walk as GetSubtreeNodes, but on bare IDs. They hold no references, so a node may
// have left the scene by the time the caller looks its ID up.
void Scene::GetSubtreeNodeIDs(std::vector<std::uint32_t>& out, std::uint32_t nodeID) const
{
    ReadLockGuard guard(nodesLock);
    std::size_t next = out.size();
    // As in GetSubtreeNodes: more IDs appended than the table has nodes can only come from a loop.
    std::size_t appended = 0;
    const SceneNode* node = FindNodeUnlocked(nodeID);
    while (node) {
        std::vector<std::uint32_t> childIDs;
        {
            ReadLockGuard nodeGuard(const_cast<SceneNode&>(*node));
            childIDs = node->children;
        }
        for (std::uint32_t id : childIDs) {
            if (!FindNodeUnlocked(id)) continue;
            if (++appended > nodes.size()) return;
            out.push_back(id);
        }
        // Cleared first so that the walk can end: once next reaches out.size() the inner loop does
        // not run and node stays null.
        node = nullptr;
        while (!node && next < out.size()) node = FindNodeUnlocked(out[next++]);
    }
}

void Scene::GetEnvironmentProbes(std::vector<CountedPtr<EnvironmentProbe>>& out) const
{
    ReadLockGuard guard(environmentProbesLock);
    AppendExisting(environmentProbes, out);
}

wxString Scene::ToString() const
{
    // GetName takes and releases the name's lock before any table lock is requested. The casts in
    // this method give %lu exactly the unsigned long it expects, whatever the width of the values.
    wxString text = wxString::Format("Scene ID=%lu ", static_cast<unsigned long>(sceneID)) + GetName() +
                    wxString::Format("\nrootID=%lu, ", static_cast<unsigned long>(rootID.load()));
    // One lock at a time: the dump is a diagnostic, not a consistent snapshot.
    {
        ReadLockGuard guard(nodesLock);
        // Counts slots, not objects: after three insertions and one removal it still prints 3.
        text += wxString::Format("\nmaxNodeID=%lu, ", static_cast<unsigned long>(nodes.size()));
    }
    {
        ReadLockGuard guard(geometriesLock);
        text += wxString::Format("maxGeometryID=%lu, ", static_cast<unsigned long>(geometries.size()));
    }
    {
        ReadLockGuard guard(materialsLock);
        text += wxString::Format("maxMaterialID=%lu, ", static_cast<unsigned long>(materials.size()));
    }
    {
        ReadLockGuard guard(variantsLock);
        text += wxString::Format("maxVariantsID=%lu\n", static_cast<unsigned long>(variants.size()));
    }
    return text;
}

}  // namespace KELO

// Node names that the VRML and FHS writers can rely on: their files refer to shared geometry through the
// name of a node that uses it, and to materials by name, so nodes that share a geometry need a name of
// their own and a node must not bear a material's name.
//
// Neither pass holds a lock of its own from start to end: each look-up and each rename takes its locks,
// so a change made by another thread between two steps is possible, as it is between two renames made
// by hand.
#include "scene/scene.h"

#include "base/text/unsignedtostring.h"
#include "scene/nodes/geometrynode.h"

#include <algorithm>
#include <unordered_map>

namespace KELO {

namespace {

wxString NameOf(SceneNode& node)
{
    ReadLockGuard guard(node);
    return node.name;
}

struct NamedNode {
    std::uint32_t id;
    wxString name;
};

}  // namespace

std::uint64_t Scene::NextNamingNumber()
{
    std::lock_guard<std::mutex> guard(namingNumbersLock);
    // A step of at least 1: a step of 0 would try the same taken name again.
    return 1 + std::uint64_t(namingNumbers() % 0x7FFFFFFFu);
}

std::size_t Scene::MakeNodeNamesUnique()
{
    std::vector<CountedPtr<SceneNode>> shapes;
    GetNodesByType(SceneNode::GEOMETRY, shapes);
    std::size_t geometryCount;
    {
        ReadLockGuard guard(geometriesLock);
        geometryCount = geometries.size();
    }

    // The nodes grouped by their geometry, groups in the order met; how many grouped nodes bear each name.
    std::vector<std::vector<NamedNode>> groups;
    std::unordered_map<std::uint32_t, std::size_t> groupOf;
    std::unordered_map<wxString, std::size_t> globalCount;
    for (const CountedPtr<SceneNode>& shape : shapes) {
        const std::uint32_t geometryID = static_cast<const GeometryNode&>(*shape).geometryID.load();
        if (geometryID == NODE_ID_NONE || geometryID >= geometryCount) continue;
        const auto [group, added] = groupOf.try_emplace(geometryID, groups.size());
        if (added) groups.emplace_back();
        NamedNode named{shape->id.load(), NameOf(*shape)};
        ++globalCount[named.name];
        groups[group->second].push_back(std::move(named));
    }

    std::size_t renamed = 0;
    for (const std::vector<NamedNode>& group : groups) {
        if (group.size() < 2) continue;
        // The names of the group with their counts, in the order met.
        std::vector<std::pair<wxString, std::size_t>> groupCount;
        for (const NamedNode& named : group) {
            auto same = std::find_if(groupCount.begin(), groupCount.end(),
                                     [&](const auto& entry) { return entry.first == named.name; });
            if (same == groupCount.end()) groupCount.emplace_back(named.name, 1);
            else ++same->second;
        }
        for (const auto& [name, count] : groupCount) {
            if (count >= globalCount[name]) continue;   // no node outside the group bears it
            std::uint64_t number = 0;
            wxString candidate = name + "_" + UnsignedToString(number);
            while (globalCount.count(candidate)) {
                number += NextNamingNumber();
                candidate = name + "_" + UnsignedToString(number);
            }
            for (const NamedNode& named : group) {
                if (named.name != name) continue;
                Rename(named.id, candidate);
                ++renamed;
            }
            globalCount[candidate] = count;
            globalCount[name] -= count;
        }
    }
    return renamed;
}

std::size_t Scene::RenameNodesNamedLikeMaterials()
{
    // The names first: a node renamed here is not looked at again in the same call.
    std::vector<NamedNode> named;
    {
        ReadLockGuard guard(nodesLock);
        for (std::size_t id = 0; id < nodes.size(); ++id)
            if (nodes[id]) named.push_back({std::uint32_t(id), NameOf(*nodes[id])});
    }
    std::size_t renamed = 0;
    for (const NamedNode& node : named) {
        if (GetMaterialID(node.name) == NODE_ID_NONE) continue;
        Rename(node.id, node.name + "_");
        ++renamed;
    }
    return renamed;
}

}  // namespace KELO

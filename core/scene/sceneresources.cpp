// Taking shared resources out of the scene, copying them and switching them: removing materials and
// geometries (with their users' consent), flat mirrors, geometry copies for nodes that must not share,
// and the environment probes that nodes switch on and off.
#include "scene/scene.h"

#include "base/loghelper.h"
#include "scene/materials/cubemapname.h"
#include "scene/nodes/geometrynode.h"
#include "scene/scenelistener.h"

#include <cmath>
#include <limits>

namespace KELO {

namespace {

// Texture flags of a material that shows a probe's cube map: wrap clamped in U and V, no coordinate
// generation but the reflection map, a cube map.
constexpr std::uint32_t PROBE_TEXTURE_KEEP = 0xFF40FFFA;
constexpr std::uint32_t PROBE_TEXTURE_SET = 0x0140000A;

// A resolution given as a float, truncated; a NaN or a value outside 32 bits must not reach the
// conversion, whose result would be undefined.
std::int32_t TruncatedResolution(float resolution)
{
    using Limits = std::numeric_limits<std::int32_t>;
    if (std::isnan(resolution)) return 0;
    if (resolution >= float(Limits::max())) return Limits::max();
    if (resolution <= float(Limits::min())) return Limits::min();
    return static_cast<std::int32_t>(resolution);
}

}  // namespace

bool Scene::RemoveMaterial(std::uint32_t materialID)
{
    WriteLockGuard guard(materialsLock);
    if (materialID >= materials.size() || !materials[materialID]) return false;
    if (materialID < materialUsers.size() && !materialUsers[materialID].empty()) return false;
    const wxString materialName = materials[materialID]->name;
    // Takes the variants lock under the materials lock, as the order wants.
    RemoveMaterialFromVariants(materialName);
    const auto named = materialIDs.find(materialName);
    if (named != materialIDs.end() && named->second == materialID) materialIDs.erase(named);
    materials[materialID] = nullptr;
    if (listener) listener->MaterialRemoved(sceneID, materialID);
    return true;
}

bool Scene::MakeMaterialFlatMirror(const wxString& materialName)
{
    // The write lock for the look-up and the replacement: two calls at once would otherwise both see a
    // plain material and the second would mirror the first one's mirror values again.
    WriteLockGuard guard(materialsLock);
    const CountedPtr<Material> source = GetMaterial(GetMaterialID(materialName));
    if (!source || (source->renderStateFlags & Material::RENDER_FLAT_REFLECTION)) return false;
    CountedPtr<Material> mirror(source->Clone());
    mirror->renderStateFlags = (mirror->renderStateFlags & ~Material::RENDER_BLENDED) | Material::RENDER_FLAT_REFLECTION;
    mirror->reflectivity = 1 - source->diffuse.w;
    mirror->diffuse.w = 1;
    AddMaterial(mirror);   // same name: takes the source's ID and slot
    return true;
}

bool Scene::RemoveGeometry(std::uint32_t geometryID, std::uint32_t replacementID)
{
    // The nodes lock first, as SetGeometry takes it: the users are moved under both locks, and no node
    // can join the user set in between (Insert adds users under the nodes write lock).
    ReadLockGuard nodesGuard(nodesLock);
    WriteLockGuard guard(geometriesLock);
    if (geometryID >= geometries.size() || !geometries[geometryID]) return false;
    const bool replaceable =
        replacementID != geometryID && replacementID < geometries.size() && geometries[replacementID];
    const bool used = geometryID < geometryUsers.size() && !geometryUsers[geometryID].empty();
    if (used && !replaceable) return false;
    if (used) {
        // A copy: SetGeometry takes each user out of this very set.
        const std::set<std::uint32_t> users = geometryUsers[geometryID];
        for (std::uint32_t nodeID : users) SetGeometry(nodeID, replacementID);
        // What is left names no geometry node of this scene; it must not cling to the empty slot.
        geometryUsers[geometryID].clear();
    }
    geometries[geometryID] = nullptr;
    if (listener) listener->GeometryRemoved(sceneID, geometryID);
    return true;
}

std::uint32_t Scene::CloneGeometry(std::uint32_t geometryID)
{
    const CountedPtr<Geometry> source = GetGeometry(geometryID);
    if (!source) return NODE_ID_NONE;
    CountedPtr<Geometry> copy = source->Clone();
    if (!copy) return NODE_ID_NONE;
    copy->id = NODE_ID_NONE;
    return AddGeometry(copy);
}

std::size_t Scene::MakeGeometriesUnique(std::vector<std::uint32_t> nodeIDs)
{
    std::size_t count = 0;
    for (std::uint32_t nodeID : nodeIDs) {
        const CountedPtr<SceneNode> node = GetNode(nodeID);
        if (!node || node->type != SceneNode::GEOMETRY) continue;
        const std::uint32_t geometryID = static_cast<const GeometryNode&>(*node).geometryID.load();
        {
            ReadLockGuard guard(geometriesLock);
            if (geometryID >= geometryUsers.size() || geometryUsers[geometryID].size() < 2) continue;
        }
        const std::uint32_t copyID = CloneGeometry(geometryID);
        if (copyID == NODE_ID_NONE) continue;
        SetGeometry(nodeID, copyID);
        ++count;
    }
    return count;
}

void Scene::SetEnvironmentProbeEnabled(std::uint32_t probeID, std::uint8_t enabled)
{
    // The read lock: the table stays as it is, and the flag itself is atomic for the renderers.
    ReadLockGuard guard(environmentProbesLock);
    if (probeID < environmentProbes.size() && environmentProbes[probeID]) environmentProbes[probeID]->enabled = enabled;
}

void Scene::SetEnvironmentProbeStatic(std::uint32_t probeID, std::uint8_t isStatic)
{
    ReadLockGuard guard(environmentProbesLock);
    if (probeID < environmentProbes.size() && environmentProbes[probeID]) environmentProbes[probeID]->isStatic = isStatic;
}

void Scene::ToggleEnvironmentProbe(std::uint32_t nodeID, float nearPlane, float farPlane, float resolution,
                                   std::uint8_t isStatic)
{
    {
        // The write lock for the search and the creation together: two toggles at once must not both
        // find no probe and give the node two.
        WriteLockGuard guard(environmentProbesLock);
        bool found = false;
        for (const CountedPtr<EnvironmentProbe>& probe : environmentProbes) {
            if (!probe || probe->nodeID != nodeID) continue;
            found = true;
            probe->enabled = probe->enabled.load() ? 0 : 1;
            probe->isStatic = isStatic;
        }
        if (found) return;
        CountedPtr<EnvironmentProbe> probe = MakeCounted<EnvironmentProbe>();
        probe->probeID = GetNextEnvironmentProbeID();
        if (probe->probeID == NODE_ID_NONE) return;
        probe->nodeID = nodeID;
        probe->nearPlane = nearPlane;
        probe->farPlane = farPlane;
        probe->resolution = TruncatedResolution(resolution);
        probe->enabled = 1;
        probe->isStatic = isStatic;
        AddEnvironmentProbe(probe);
    }

    // The node's material shows the new cube map from now on: the copy replaces it under its name, for
    // every node that uses it. Materials come before probes in the lock order, so this waits until the
    // probes lock is released.
    const CountedPtr<SceneNode> node = GetNode(nodeID);
    if (!node || node->type != SceneNode::GEOMETRY) return;
    const CountedPtr<Material> material = GetMaterial(static_cast<const GeometryNode&>(*node).materialID.load());
    if (!material) return;
    wxString nodeName;
    {
        ReadLockGuard nodeGuard(const_cast<SceneNode&>(*node));
        nodeName = node->name;
    }
    CountedPtr<Material> copy(material->Clone());
    copy->imageName = MakeCubemapName(nodeName, nodeID);
    copy->textureFlags = (copy->textureFlags & PROBE_TEXTURE_KEEP) | PROBE_TEXTURE_SET;
    AddMaterial(copy);
}

}  // namespace KELO

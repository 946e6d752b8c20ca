// Adding the shared resources that nodes refer to by ID: materials, geometries, environment probes and
// clipping planes.
#include "scene/scene.h"

#include "base/loghelper.h"
#include "image/image.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/scenemanager.h"
#include "scene/scenelistener.h"

namespace KELO {

namespace {

// Lifts the counter to at least the given value and never lowers it. With the counter at 5, a
// value of 10 makes it 10, while a value of 4 leaves it at 5.
void RaiseCounter(std::atomic<std::uint32_t>& counter, std::uint32_t atLeast)
{
    std::uint32_t current = counter.load();
    // A failed exchange reloads current, so the loop compares against the newest value and stops
    // once another thread has raised the counter far enough.
    while (current < atLeast && !counter.compare_exchange_weak(current, atLeast)) {
    }
}

bool WithinMargin(std::uint32_t id, std::size_t tableSize)
{
    // The sum is taken in 64 bits so that it cannot wrap for a large table. The margin bounds how
    // far a single stray ID can make the callers grow their tables.
    return id != NODE_ID_NONE && std::uint64_t(id) < std::uint64_t(tableSize) + Scene::SMALL_ID_MARGIN;
}

}  // namespace

CountedPtr<Image> Scene::FindCachedImage(const wxString& path) const
{
    // A pure look-up: a texture that is not loaded yet is not loaded here either, and its material
    // follows the image once it arrives.
    return images ? images->Find(path) : CountedPtr<Image>();
}

// A material whose name is already known takes over that name's ID and slot; a new name gets a
// slot at the end. MakeMaterialFlatMirror, ApplyMaterialState and ToggleEnvironmentProbe rely on
// this to swap a material for every node that uses it.
std::uint32_t Scene::AddMaterial(CountedPtr<Material> material)
{
    if (!material) {
        LogHelper("<Scene>No material to add", LOG_ERROR);
        return NODE_ID_NONE;
    }
    material->UpdateBumpFlag();
    if (material->imageName.EndsWith("_cubemap")) material->textureFlags |= Material::TEXTURE_CUBE_MAP;

    std::uint32_t id;
    {
        // Look-up and store share one hold, so two threads cannot both append the same name. Some
        // callers, MakeMaterialFlatMirror among them, already hold this lock, so it must stay
        // re-entrant for its thread.
        WriteLockGuard guard(materialsLock);
        const auto known = materialIDs.find(material->name);
        if (known != materialIDs.end()) {
            // Every node that used the old material uses this one now; the user set stays.
            id = known->second;
            material->id = id;
            materials[id] = material;
        } else {
            if (materials.size() >= NODE_ID_NONE) {
                LogHelper("<Scene>Cannot add material, no material ID left", LOG_ERROR);
                return NODE_ID_NONE;
            }
            // The image pointer is null when there is no image cache or the texture is not loaded
            // yet. The temporary returned by the look-up keeps its reference until the call is
            // over.
            if (!material->imageName.IsEmpty()) material->UpdateTransparency(FindCachedImage(material->imageName).Get());
            // The size also counts slots that RemoveMaterial emptied, so an append does not reuse
            // a removed material's ID: with three slots, one of them empty, the new ID is 3.
            id = std::uint32_t(materials.size());
            material->id = id;
            materials.push_back(material);
            materialIDs[material->name] = id;
        }
        if (listener) listener->MaterialAdded(sceneID, id);
    }
    return id;
}

// Puts the renamed material into the slot of the old one, so the ID stays valid for its users, and
// moves the name index along. An empty slot, or a name that belongs to another material, is
// refused and changes nothing.
bool Scene::RenameMaterial(std::uint32_t materialID, CountedPtr<Material> renamed)
{
    if (!renamed) return false;
    renamed->UpdateBumpFlag();
    CountedPtr<Material> old;   // released after the lock
    {
        WriteLockGuard guard(materialsLock);
        if (materialID >= materials.size() || !materials[materialID]) return false;
        const auto taken = materialIDs.find(renamed->name);
        if (taken != materialIDs.end() && taken->second != materialID) return false;
        old = materials[materialID];
        // The old name goes before the new one is entered; if both are equal, the other order
        // would erase the fresh entry.
        materialIDs.erase(old->name);
        renamed->id = materialID;
        materials[materialID] = renamed;
        materialIDs[renamed->name] = materialID;
        if (listener) listener->MaterialAdded(sceneID, materialID);
    }
    return true;
}

// Swaps in the copy only while the original still occupies its slot. A copy made from a material
// that has since been replaced is refused, so it cannot undo the newer change.
bool Scene::ReplaceMaterial(const Material& original, CountedPtr<Material> copy)
{
    // The name index stays as it is, so the copy must keep the name.
    if (!copy || copy->name != original.name) return false;
    copy->UpdateBumpFlag();
    if (copy->imageName.EndsWith("_cubemap")) copy->textureFlags |= Material::TEXTURE_CUBE_MAP;
    // Read up front, because filling the slot may release the last reference to the original.
    const std::uint32_t id = original.id;
    {
        WriteLockGuard guard(materialsLock);
        if (id >= materials.size() || materials[id].Get() != &original) return false;
        copy->id = id;
        materials[id] = copy;
        if (listener) listener->MaterialAdded(sceneID, id);
    }
    return true;
}

std::uint32_t Scene::AddGeometry(CountedPtr<Geometry> geometry) { return CheckAndStoreGeometry(std::move(geometry), nullptr); }

std::uint32_t Scene::AddGeometry(CountedPtr<GeometryTriangles> mesh, const GeometryTriangles::IndexFacts& facts)
{
    return CheckAndStoreGeometry(CountedPtr<Geometry>(std::move(mesh)), &facts);
}

// Both AddGeometry overloads end here. Facts, when given, are only borrowed for the call; they go
// to the validation and supply the bounds, which are otherwise computed from the geometry.
std::uint32_t Scene::CheckAndStoreGeometry(CountedPtr<Geometry> geometry, const GeometryTriangles::IndexFacts* facts)
{
    if (!geometry) {
        LogHelper("<Scene>No geometry to add", LOG_ERROR);
        return NODE_ID_NONE;
    }
    // Renderers, pickers and exporters index vertex arrays with these values: a mesh whose indices name
    // vertices it does not have stays out of the scene.
    if (geometry->type == Geometry::GEOMETRY_TRIANGLE) {
        if (const auto* mesh = dynamic_cast<const GeometryTriangles*>(geometry.Get())) {
            wxString why;
            if (!mesh->Validate(why, facts)) {
                LogHelper(wxString::Format("<Scene>Cannot add geometry with ID %lu, ", static_cast<unsigned long>(geometry->id)) +
                              why,
                          LOG_ERROR);
                return NODE_ID_NONE;
            }
        }
    }
    std::uint32_t id = geometry->id;
    // No ID means that the counter supplies one. CloneGeometry clears the copy's ID for this
    // reason, as the copy would otherwise overwrite its source.
    if (id == NODE_ID_NONE) {
        id = TakeGeometryID();
        if (id == NODE_ID_NONE) {
            LogHelper("<Scene>Cannot add geometry, no geometry ID left", LOG_ERROR);
            return NODE_ID_NONE;
        }
    } else if (!GeometryIDInRange(id)) {
        LogHelper(wxString::Format("<Scene>Cannot add geometry with ID %lu, the ID is out of range", static_cast<unsigned long>(id)),
                  LOG_ERROR);
        return NODE_ID_NONE;
    }
    // An ID carried in is never handed out again by the counter.
    RaiseCounter(nextGeometryID, id + 1);
    // Bounds and ID are settled before the geometry enters the table, where other threads can find
    // it.
    if (facts)
        geometry->boundingBox = facts->bounds;
    else
        geometry->UpdateBoundingBox();
    geometry->id = id;
    {
        WriteLockGuard guard(geometriesLock);
        // An ID past the end leaves empty slots: ID 7 in a table of 5 grows it to 8, and slots 5
        // and 6 stay null. Readers must therefore test the slot as well as the size.
        if (id >= geometries.size()) geometries.resize(std::size_t(id) + 1);
        geometries[id] = geometry;
    }
    if (listener) listener->GeometryAdded(sceneID, id);
    return id;
}

// Reserves the ID by appending an empty slot, so the next call gets a different one: a table of 4
// returns 4 and grows to 5. The slot stays null until AddEnvironmentProbe fills it.
std::uint32_t Scene::GetNextEnvironmentProbeID()
{
    WriteLockGuard guard(environmentProbesLock);
    if (environmentProbes.size() >= NODE_ID_NONE) return NODE_ID_NONE;
    environmentProbes.emplace_back();
    return std::uint32_t(environmentProbes.size() - 1);
}

void Scene::AddEnvironmentProbe(CountedPtr<EnvironmentProbe> probe)
{
    if (!probe) {
        LogHelper("<Scene>No Environment probe to add", LOG_ERROR);
        return;
    }
    // The probe must bring its ID, usually from GetNextEnvironmentProbeID; none is assigned here.
    const std::uint32_t id = probe->probeID;
    {
        WriteLockGuard guard(environmentProbesLock);
        if (!WithinMargin(id, environmentProbes.size())) {
            LogHelper(wxString::Format("<Scene>Cannot add environment probe with ID %lu, the ID is out of range",
                                       static_cast<unsigned long>(id)),
                      LOG_ERROR);
            return;
        }
        if (id >= environmentProbes.size()) environmentProbes.resize(std::size_t(id) + 1);
        // A reserved slot is still null, so the warning appears only when a real probe is
        // replaced.
        if (environmentProbes[id])
            LogHelper(wxString::Format("<Scene>Environment probe with ID '%lu' already exists, replacing with new one",
                                       static_cast<unsigned long>(id)),
                      LOG_WARNING);
        environmentProbes[id] = probe;
    }
    // This function's own guard has ended, but ToggleEnvironmentProbe still holds the probes lock
    // when it calls, so the listener may run under it.
    if (listener) listener->EnvironmentProbeAdded(sceneID, id);
}

std::uint32_t Scene::AddClippingPlane(ClippingPlane* plane)
{
    if (!plane) {
        LogHelper("<Scene>No clippingPlane to add", LOG_ERROR);
        return NODE_ID_NONE;
    }
    std::uint32_t id;
    {
        WriteLockGuard guard(clippingPlanesLock);
        if (plane->planeID == NODE_ID_NONE) {
            if (clippingPlanes.size() >= NODE_ID_NONE) return NODE_ID_NONE;
            // The ID is written into the caller's plane, so adding the same object again updates
            // its slot instead of taking a new one.
            plane->planeID = std::uint32_t(clippingPlanes.size());
        }
        id = plane->planeID;
        if (!WithinMargin(id, clippingPlanes.size())) {
            LogHelper(wxString::Format("<Scene>Cannot add clipping plane with ID %lu, the ID is out of range",
                                       static_cast<unsigned long>(id)),
                      LOG_ERROR);
            return NODE_ID_NONE;
        }
        if (id >= clippingPlanes.size()) clippingPlanes.resize(std::size_t(id) + 1);
        // The table keeps a copy; the caller still owns the plane, and later changes to it need
        // another call to reach the scene.
        clippingPlanes[id] = *plane;
    }
    if (listener) listener->ClippingPlaneAdded(sceneID, id);
    return id;
}

}  // namespace KELO

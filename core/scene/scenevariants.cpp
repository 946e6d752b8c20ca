// The scene's variants: adding and removing them, dropping nodes and materials that leave the scene
// from them, switching their states and editing states from text.
//
// Switching a state reaches back into the node tree (flags, switches, camera moves) and the material
// table (material copies), so the operations that switch or edit take the nodes read lock and the
// materials write lock before the variants write lock, and hold all three through their nested calls.
#include "scene/scene.h"

#include "base/loghelper.h"
#include "base/text/textparser.h"
#include "scene/scenelistener.h"
#include "scene/nodes/switchnode.h"
#include "scene/variants/variantcamera.h"
#include "scene/variants/variantgeometry.h"
#include "scene/variants/variantmaterial.h"
#include "scene/variants/variantset.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <strings.h>

namespace KELO {

namespace {

CountedPtr<Variant> VariantOrNull(const std::vector<CountedPtr<Variant>>& table, std::uint32_t id)
{
    return id < table.size() ? table[id] : CountedPtr<Variant>();
}

// The reports of the clean-ups are queued, so that listeners see them after the operation that caused
// them.
void QueueVariantChanged(SceneListener* listener, std::uint16_t sceneID, std::uint32_t variantID)
{
    if (listener) listener->QueueVariantChanged(sceneID, variantID);
}

// The variants whose states this thread is applying, outermost first. A set that reaches itself again
// through its members (itself as a member, or two sets in each other) would otherwise recurse until the
// stack runs out.
thread_local std::vector<const Variant*> applying;

class ApplyingGuard {
public:
    explicit ApplyingGuard(const Variant* variant) { applying.push_back(variant); }
    ~ApplyingGuard() { applying.pop_back(); }
    ApplyingGuard(const ApplyingGuard&) = delete;
    ApplyingGuard& operator=(const ApplyingGuard&) = delete;
};

// A member ID of a set as a 32-bit ID; one beyond 32 bits names nothing.
std::uint32_t MemberID(std::uint64_t id) { return id < NODE_ID_NONE ? std::uint32_t(id) : NODE_ID_NONE; }

// A switch member's text: a child index, or the names that hide and show all children.
std::optional<std::int64_t> ParseSwitchChild(const wxString& text)
{
    if (text == Variant::HIDE_ALL) return SwitchNode::ACTIVE_CHILD_NONE;
    if (text == Variant::SHOW_ALL) return SwitchNode::ACTIVE_CHILD_ALL;
    TextParser parser(text.utf8_str().data());
    std::int32_t child = 0;
    if (!parser.ReadInt(child)) return std::nullopt;
    return std::int64_t(child);
}

void ApplyGeometryState(Scene& scene, const VariantGeometry& variant, std::int64_t state)
{
    const bool all = state == Variant::STATE_HIDE_ALL || state == Variant::STATE_SHOW_ALL;
    if (!all && !variant.IsStateIndex(state)) return;
    const std::vector<std::uint32_t> nodeIDs = variant.nodeIDs;
    for (std::size_t i = 0; i < nodeIDs.size(); ++i) {
        const bool shown = all ? state == Variant::STATE_SHOW_ALL : variant.GetNodeState(state, i);
        scene.SetActive(nodeIDs[i], shown ? 1 : 0, 0);
    }
}

// False when the state cannot be applied for a missing material (logged): the variant keeps its state.
bool ApplyMaterialState(Scene& scene, const VariantMaterial& variant, std::int64_t state)
{
    if (!variant.IsStateIndex(state)) return true;
    const std::uint32_t baseID = scene.GetMaterialID(variant.name);
    const CountedPtr<Material> base = scene.GetMaterial(baseID);
    if (!base) {
        LogHelper("<Scene>SetVariantActiveState base variant material not exists: " + variant.name, LOG_WARNING);
        return false;
    }
    const wxString stateName = variant.stateNames[std::size_t(state)];
    const CountedPtr<Material> source = scene.GetMaterial(scene.GetMaterialID(stateName));
    if (!source) {
        LogHelper("<Scene>SetVariantActiveState material variant <" + variant.name + "> cannot be switched to state: " +
                      stateName + " (material not exists)",
                  LOG_WARNING);
        return false;
    }
    // The copy takes the base material's slot, so every node that uses the base shows the state's
    // material under the base's name.
    CountedPtr<Material> copy(source->Clone());
    copy->id = baseID;
    copy->name = base->name;
    scene.AddMaterial(copy);
    return true;
}

void ApplySetState(Scene& scene, const VariantSet& variant, std::int64_t state)
{
    // Copies: the nested calls may hand control to listener modules.
    const std::vector<std::uint64_t> memberIDs = variant.memberIDs;
    const std::vector<VariantSet::VariantSetDetailType> memberTypes = variant.memberTypes;
    const std::size_t count = std::min(memberIDs.size(), memberTypes.size());
    if (state == Variant::STATE_HIDE_ALL || state == Variant::STATE_SHOW_ALL) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t id = MemberID(memberIDs[i]);
            if (memberTypes[i] == VariantSet::DETAIL_SWITCH_NODE) scene.SetActiveChild(id, state);
            else if (memberTypes[i] == VariantSet::DETAIL_VARIANT) scene.SetVariantActiveState(id, state);
        }
        return;
    }
    if (!variant.IsStateIndex(state)) return;
    std::vector<wxString> texts;
    if (std::size_t(state) < variant.memberStates.size()) texts = variant.memberStates[std::size_t(state)];
    texts.resize(count, wxString(Variant::HIDE_ALL));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t id = MemberID(memberIDs[i]);
        const wxString& text = texts[i];
        switch (memberTypes[i]) {
        case VariantSet::DETAIL_VARIANT:
            scene.SetVariantActiveStateByName(id, text);
            break;
        case VariantSet::DETAIL_SWITCH_NODE:
            // "Hide all" hides every child; read as a number it would show the first.
            if (const std::optional<std::int64_t> child = ParseSwitchChild(text))
                scene.SetActiveChild(id, *child);
            else
                LogHelper("<Scene>SetVariantActiveState variant set <" + variant.name +
                              wxString::Format("> has no child index for switch node %lu: ", static_cast<unsigned long>(id)) +
                              text,
                          LOG_WARNING);
            break;
        case VariantSet::DETAIL_MODULE:
            if (!text.IsEmpty() && scene.GetListener()) scene.GetListener()->QueryVariantState(scene, text);
            break;
        }
    }
}

void ApplyCameraState(Scene& scene, const VariantCamera& variant, std::int64_t state)
{
    if (!variant.IsStateIndex(state)) return;
    const auto cameraID = static_cast<std::uint32_t>(variant.cameraID);
    if (!scene.GetNode(cameraID)) return;
    scene.SetLocalMatrix(cameraID, variant.GetMatrix(state));
    scene.SetCameraParameters(cameraID, 0, 0, 0, 0, variant.GetFov(state), -1);
}

// Reads "PO:", "FLY:", "FOV:" and "CID:" settings into the state of a camera variant. Errors are logged
// and the parse goes on.
void ParseCameraDetail(VariantCamera& variant, std::int64_t state, const wxString& value)
{
    static constexpr const char* SPACE = " \t\n\r";
    static constexpr const char* KEYWORDS[] = {"PO:", "FLY:", "FOV:", "CID:"};
    const auto fail = [&value](const char* what) {
        LogHelper(wxString("<Scene::SetVariantDetailState>: Error parsing camera ") + what + value, LOG_ERROR);
    };
    const wxScopedCharBuffer utf8 = value.utf8_str();
    TextParser parser(utf8.data());
    for (;;) {
        parser.SkipSpace(SPACE);
        if (parser.Cursor() >= parser.End()) return;
        const std::uint64_t before = parser.Position();
        // The colon ends a keyword, so a value may follow it directly ("CID:-5").
        int keyword = -1;
        const auto unread = static_cast<std::size_t>(parser.End() - parser.Cursor());
        for (int k = 0; k < 4 && keyword < 0; ++k) {
            const std::size_t length = std::strlen(KEYWORDS[k]);
            if (unread >= length && strncasecmp(parser.Cursor(), KEYWORDS[k], length) == 0) {
                parser.Skip(length);
                keyword = k;
            }
        }
        switch (keyword) {
        case 0: {
            float position[3] = {0, 0, 0};
            float axis[3] = {0, 0, 0};
            float angle = 0;
            if (parser.ReadFloats(position, 3) < 3) fail("position ");
            if (parser.ReadFloats(axis, 3) < 3) fail("rotation axis ");
            if (!parser.ReadFloat(angle, SPACE)) fail("rotation angle ");
            Matrix4 translation;
            translation[12] = position[0];
            translation[13] = position[1];
            translation[14] = position[2];
            const Matrix4 rotation = Matrix4::Rotation({axis[0], axis[1], axis[2]}, -(angle / 180 * 3.14159f));
            variant.SetStateAt(state, translation * rotation, variant.GetFov(state));
            break;
        }
        case 1: {
            float unused = 0;
            if (!parser.ReadFloat(unused, SPACE)) fail("FLY ");
            break;
        }
        case 2: {
            float fov = 0;
            if (!parser.ReadFloat(fov, SPACE)) fail("FOV ");
            variant.SetStateAt(state, variant.GetMatrix(state), fov);
            break;
        }
        case 3: {
            // Without a number the camera stays: node 0 is the scene's root, which the state would move.
            std::int32_t cameraID = 0;
            if (parser.ReadInt(cameraID, SPACE)) variant.cameraID = cameraID;
            else fail("ID ");
            break;
        }
        default: {
            // The line was decoded byte for byte; its bytes are the value's UTF-8.
            const wxString line = parser.ReadLine();
            LogHelper("<Scene::SetVariantDetailState>: Unknown camera parameter " +
                          wxString::FromUTF8(line.mb_str(wxConvISO8859_1)),
                      LOG_ERROR);
            break;
        }
        }
        if (parser.Position() == before) return;   // every branch reads on; this only guards the loop
    }
}

}  // namespace

std::uint32_t Scene::AddVariant(CountedPtr<Variant> variant)
{
    if (!variant) {
        LogHelper("<Scene>No variant to add", LOG_ERROR);
        return NODE_ID_NONE;
    }
    std::uint32_t id;
    {
        WriteLockGuard guard(variantsLock);
        const auto known = variantIDs.find(variant->name);
        if (reservedVariantIDs.erase(variant->id) != 0) {
            // Sets of the same import name this slot already; a variant of the same name makes way.
            id = variant->id;
            if (known != variantIDs.end()) RemoveVariant(known->second);
        } else if (known != variantIDs.end()) {
            id = known->second;
            RemoveVariant(id);
        } else {
            if (variants.size() >= NODE_ID_NONE) {
                LogHelper("<Scene>Cannot add variant, no variant ID left", LOG_ERROR);
                return NODE_ID_NONE;
            }
            id = std::uint32_t(variants.size());
            variants.emplace_back();
        }
        variant->id = id;
        variants[id] = variant;
        variantIDs[variant->name] = id;
    }
    if (listener) listener->VariantAdded(sceneID, id);
    return id;
}

std::uint32_t Scene::ReserveVariantID()
{
    WriteLockGuard guard(variantsLock);
    if (variants.size() >= NODE_ID_NONE) {
        LogHelper("<Scene>Cannot reserve variant ID, no variant ID left", LOG_ERROR);
        return NODE_ID_NONE;
    }
    const auto id = std::uint32_t(variants.size());
    variants.emplace_back();
    reservedVariantIDs.insert(id);
    return id;
}

bool Scene::RemoveVariant(std::uint32_t variantID)
{
    WriteLockGuard guard(variantsLock);
    const CountedPtr<Variant> variant = VariantOrNull(variants, variantID);
    if (!variant) return false;
    for (std::size_t id = 0; id < variants.size(); ++id) {
        auto* set = dynamic_cast<VariantSet*>(variants[id].Get());
        if (set && set->type == Variant::VARIANT_SET && set->RemoveVariant(variantID))
            QueueVariantChanged(listener, sceneID, std::uint32_t(id));
    }
    // The name maps to this ID unless a variant's name was changed behind the scene's back.
    const auto named = variantIDs.find(variant->name);
    if (named != variantIDs.end() && named->second == variantID) variantIDs.erase(named);
    variants[variantID] = nullptr;
    if (listener) listener->VariantRemoved(sceneID, variantID);
    return true;
}

void Scene::RemoveNodeFromVariants(std::uint32_t nodeID)
{
    WriteLockGuard guard(variantsLock);
    for (std::size_t id = 0; id < variants.size(); ++id) {
        Variant* variant = variants[id].Get();
        bool changed = false;
        // Every mention goes: a variant read from a file may list a node twice.
        if (auto* geometry = dynamic_cast<VariantGeometry*>(variant))
            while (geometry->RemoveNode(nodeID)) changed = true;
        else if (auto* set = dynamic_cast<VariantSet*>(variant))
            while (set->RemoveSwitchNode(nodeID)) changed = true;
        if (changed) QueueVariantChanged(listener, sceneID, std::uint32_t(id));
    }
}

void Scene::RemoveMaterialFromVariants(const wxString& materialName)
{
    WriteLockGuard materialsGuard(materialsLock);
    // One hold of the variants lock for both steps: a variant added in between under the material's
    // name would otherwise be removed in its stead.
    WriteLockGuard guard(variantsLock);
    std::vector<std::uint32_t> named;
    for (std::size_t id = 0; id < variants.size(); ++id) {
        auto* variant = dynamic_cast<VariantMaterial*>(variants[id].Get());
        if (!variant) continue;
        if (variant->name == materialName) named.push_back(std::uint32_t(id));
        if (variant->RemoveState(materialName)) QueueVariantChanged(listener, sceneID, std::uint32_t(id));
    }
    for (std::uint32_t id : named) RemoveVariant(id);
}

void Scene::SetVariantActiveState(std::uint32_t variantID, std::int64_t state)
{
    ReadLockGuard nodesGuard(nodesLock);
    WriteLockGuard materialsGuard(materialsLock);
    WriteLockGuard variantsGuard(variantsLock);
    const CountedPtr<Variant> variant = VariantOrNull(variants, variantID);
    if (!variant) return;
    if (std::find(applying.begin(), applying.end(), variant.Get()) != applying.end()) {
        LogHelper("<Scene>SetVariantActiveState variant <" + variant->name +
                      "> is a member of itself through its variant sets, the inner state is not applied",
                  LOG_WARNING);
        return;
    }
    const ApplyingGuard guard(variant.Get());
    bool applied = true;
    Variant* target = variant.Get();
    if (auto* geometry = dynamic_cast<VariantGeometry*>(target); geometry && target->type == Variant::VARIANT_GEOMETRY)
        ApplyGeometryState(*this, *geometry, state);
    else if (auto* material = dynamic_cast<VariantMaterial*>(target); material && target->type == Variant::VARIANT_MATERIAL)
        applied = ApplyMaterialState(*this, *material, state);
    else if (auto* set = dynamic_cast<VariantSet*>(target); set && target->type == Variant::VARIANT_SET)
        ApplySetState(*this, *set, state);
    else if (auto* camera = dynamic_cast<VariantCamera*>(target); camera && target->type == Variant::VARIANT_CAMERA)
        ApplyCameraState(*this, *camera, state);
    else
        LogHelper(wxString::Format("<SetVariantActiveState> Unknown variant type %i", static_cast<int>(target->type)),
                  LOG_WARNING);
    if (!applied) return;
    variant->activeState = state;
    if (listener) listener->VariantActiveStateChanged(sceneID, variantID, state);
}

void Scene::SetVariantActiveStateByName(std::uint32_t variantID, const wxString& stateName)
{
    std::int64_t state;
    wxString variantName;
    {
        ReadLockGuard guard(variantsLock);
        const CountedPtr<Variant> variant = VariantOrNull(variants, variantID);
        if (!variant) return;
        state = variant->GetStateIndex(stateName);
        variantName = variant->name;
    }
    // A mistyped state name would otherwise hide everything the variant controls.
    if (state == Variant::STATE_HIDE_ALL && stateName != Variant::HIDE_ALL) {
        LogHelper("<Scene>SetVariantActiveStateByName variant <" + variantName + "> has no state: " + stateName,
                  LOG_WARNING);
        return;
    }
    SetVariantActiveState(variantID, state);
}

void Scene::SetVariantDetailStateByName(const wxString& variantName, const wxString& stateName, const wxString& target,
                                        const wxString& value)
{
    std::uint32_t id;
    {
        ReadLockGuard guard(variantsLock);
        const auto found = variantIDs.find(variantName);
        if (found == variantIDs.end()) return;
        id = found->second;
    }
    SetVariantDetailState(id, stateName, target, value);
}

void Scene::SetVariantDetailState(std::uint32_t variantID, const wxString& stateName, const wxString& target,
                                  const wxString& value)
{
    ReadLockGuard nodesGuard(nodesLock);
    WriteLockGuard materialsGuard(materialsLock);
    WriteLockGuard variantsGuard(variantsLock);
    const CountedPtr<Variant> variant = VariantOrNull(variants, variantID);
    if (!variant) return;
    const std::int64_t state = variant->GetStateIndex(stateName);
    Variant* edited = variant.Get();

    if (auto* geometry = dynamic_cast<VariantGeometry*>(edited); geometry && edited->type == Variant::VARIANT_GEOMETRY) {
        std::vector<std::uint32_t> found;
        FindNodesByName(target, false, found);
        for (std::uint32_t nodeID : found) {
            geometry->AddNode(nodeID);
            geometry->SetNodeState(state, nodeID, value == "1");
        }
    } else if (auto* material = dynamic_cast<VariantMaterial*>(edited); material && edited->type == Variant::VARIANT_MATERIAL) {
        if (GetMaterialID(value) == NODE_ID_NONE) {
            const CountedPtr<Material> base = GetMaterial(GetMaterialID(material->name));
            CountedPtr<Material> made = base ? CountedPtr<Material>(base->Clone()) : MakeCounted<Material>(value);
            made->id = NODE_ID_NONE;
            made->name = value;
            AddMaterial(made);
        }
        material->AddState(stateName, -1);
    } else if (auto* set = dynamic_cast<VariantSet*>(edited); set && edited->type == Variant::VARIANT_SET) {
        // "S:<switch node name>" or "V:<variant name>": a kind, a separator, a name.
        if (target.length() >= 2) {
            const wxString memberName = target.Mid(2);
            if (target[0] == 'S') {
                std::vector<std::uint32_t> found;
                FindNodesByName(memberName, false, found);
                for (std::uint32_t nodeID : found) {
                    set->AddSwitchNode(nodeID);
                    set->SetMemberState(state, set->IndexOfSwitchNode(nodeID), value);
                }
            } else if (target[0] == 'V') {
                for (std::size_t id = 0; id < variants.size(); ++id) {
                    if (!variants[id] || variants[id]->name != memberName) continue;
                    set->AddVariant(std::uint32_t(id));
                    set->SetMemberState(state, set->IndexOfVariant(std::uint32_t(id)), value);
                }
            }
        }
    } else if (auto* camera = dynamic_cast<VariantCamera*>(edited); camera && edited->type == Variant::VARIANT_CAMERA) {
        if (camera->IsStateIndex(state)) ParseCameraDetail(*camera, state, value);
    } else {
        LogHelper(wxString::Format("<SetVariantDetailState> Unknown variant type %i", static_cast<int>(edited->type)),
                  LOG_WARNING);
    }
    // A change to the state on show takes effect at once.
    SetVariantActiveState(variantID, variant->activeState);
}

std::uint32_t Scene::FindVariantByName(const wxString& variantName) const
{
    ReadLockGuard guard(variantsLock);
    for (std::size_t id = 0; id < variants.size(); ++id)
        if (variants[id] && variants[id]->name == variantName) return std::uint32_t(id);
    return NODE_ID_NONE;
}

}  // namespace KELO

// The block reader's variants (block 12). Everything a variant block holds is read before the variant is
// built, so per-state tables are sized by data that is really there; and members named twice keep their
// first entry, their later per-state values are dropped instead of landing past the variant's lists.
#include "iokelo/kelodeserializer.h"

#include "base/loghelper.h"
#include "iokelo/textparserdeserializer.h"
#include "kernel/events/event.h"
#include "scene/variants/variantcamera.h"
#include "scene/variants/variantgeometry.h"
#include "scene/variants/variantmaterial.h"
#include "scene/variants/variantset.h"

namespace KELO {

// Reads one variant block and posts the finished variant as a scene event. A head common to all
// kinds comes first (ids, name, state names, active state), then the fields of the one kind it
// names. Each kind's branch adds the states, then the members, then the values per state, because
// the values are stored by state and member place. Ids from the file pass through the context's
// maps, except module members, which are taken as they stand. False means the data could not be
// read; an unknown kind returns true with nothing posted.
bool KELODeSerializer::VariantAdd()
{
    // The scene byte is read just to get past it: the posted event takes its scene from the
    // context.
    std::uint8_t sceneByte = 0, kind = 0;
    std::uint32_t fileID = 0, stateCount = 0, active = 0;
    wxString name;
    // Every state name holds at least its zero byte.
    if (!(U8(sceneByte) && U32(fileID) && Text(name) && U8(kind) && U32(stateCount) && Holds(stateCount))) return false;
    std::vector<wxString> stateNames;
    for (std::uint32_t s = 0; s < stateCount; ++s) {
        wxString stateName;
        if (!Text(stateName)) return false;
        stateNames.push_back(std::move(stateName));
    }
    if (!U32(active)) return false;
    // Written from a signed state: "Hide all" (-1) and "Show all" (-2) come back as themselves.
    const std::int64_t activeState = static_cast<std::int32_t>(active);

    CountedPtr<Variant> variant;
    switch (kind) {
    case Variant::VARIANT_GEOMETRY: {
        std::uint32_t memberCount = 0;
        std::vector<std::uint32_t> fileNodes;
        std::vector<std::uint8_t> flags;
        // The flags lie state by state, one byte per member. The product is taken in 64 bits
        // because two 32-bit counts can overflow: 70000 states of 70000 members are 4900000000
        // bytes, more than 32 bits hold.
        if (!(U32(memberCount) && Array(fileNodes, memberCount) && Array(flags, std::uint64_t(stateCount) * memberCount)))
            return false;
        CountedPtr<VariantGeometry> geometry = MakeCounted<VariantGeometry>(context.MapVariantID(fileID), name);
        for (const wxString& stateName : stateNames) geometry->AddState(stateName);
        geometry->activeState = activeState;
        // Keeps the stream's columns apart from the variant's list. If the file's nodes map to 7,
        // 9, 7, this becomes 7, 9, NODE_ID_NONE, and the third column of flags is passed over
        // below.
        std::vector<std::uint32_t> members(memberCount, NODE_ID_NONE);
        for (std::uint32_t k = 0; k < memberCount; ++k) {
            const std::uint32_t nodeID = context.MapNodeID(fileNodes[k]);
            // Compared after mapping, so two different file ids that lead to the same node count
            // as a repeat too.
            if (geometry->IndexOfNode(nodeID) >= 0) continue;
            geometry->AddNode(nodeID);
            members[k] = nodeID;
        }
        // Bounded by the variant's own states as well as the stream's. With 3 members, state 1 of
        // member 2 is byte 1 * 3 + 2 = 5; a byte other than 1 means off.
        for (std::size_t s = 0; s < stateCount && s < geometry->stateNames.size(); ++s)
            for (std::uint32_t k = 0; k < memberCount; ++k)
                if (members[k] != NODE_ID_NONE)
                    geometry->SetNodeState(std::int64_t(s), members[k], flags[s * memberCount + k] == 1);
        variant = CountedPtr<Variant>(geometry.Get());
        break;
    }
    case Variant::VARIANT_MATERIAL: {
        CountedPtr<VariantMaterial> material = MakeCounted<VariantMaterial>(context.MapVariantID(fileID), name);
        for (const wxString& stateName : stateNames) material->AddState(stateName);
        material->activeState = activeState;
        variant = CountedPtr<Variant>(material.Get());
        break;
    }
    case Variant::VARIANT_SET: {
        std::uint32_t memberCount = 0;
        std::vector<std::uint8_t> memberRecords, pairs;
        // A member record is five bytes, a kind and a 32-bit value; a state's pair is two 32-bit
        // words.
        if (!(U32(memberCount) && Array(memberRecords, std::uint64_t(memberCount) * 5) &&
              Array(pairs, std::uint64_t(stateCount) * 8)))
            return false;
        const std::uint64_t textCount = std::uint64_t(stateCount) * memberCount;
        // Checked before the loop when the number of bytes left is known. When it is not, the loop
        // ends at the first text that cannot be read.
        if (const std::optional<std::uint64_t> available = Available(); available && textCount > *available)
            return TooLarge(textCount);   // every text holds at least its zero byte
        std::vector<wxString> texts;
        for (std::uint64_t t = 0; t < textCount; ++t) {
            wxString text;
            if (!Text(text)) return false;
            texts.push_back(std::move(text));
        }
        CountedPtr<VariantSet> set = MakeCounted<VariantSet>(context.MapVariantID(fileID), name);
        for (const wxString& stateName : stateNames) set->AddState(stateName);
        set->activeState = activeState;
        // Joins four bytes, lowest first, whatever their alignment: 01 02 00 00 gives 1 + 2 * 256
        // = 513.
        const auto word = [](const std::uint8_t* at) {
            return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
        };
        // The stream's members by their place in the set, or -1 for one that was left out.
        std::vector<std::int64_t> positions(memberCount, -1);
        for (std::uint32_t k = 0; k < memberCount; ++k) {
            const std::uint8_t memberKind = memberRecords[5 * std::size_t(k)];
            const std::uint32_t value = word(&memberRecords[5 * std::size_t(k) + 1]);
            switch (memberKind) {
            case VariantSet::DETAIL_VARIANT: {
                const std::uint32_t id = context.MapVariantID(value);
                if (set->IndexOfVariant(id) >= 0) break;
                set->AddVariant(id);
                // Asked for after adding instead of taken as k, since repeats and unknown kinds
                // take no place. In the members A, A, B the last has k = 2 although the set holds
                // just two.
                positions[k] = set->IndexOfVariant(id);
                break;
            }
            case VariantSet::DETAIL_SWITCH_NODE: {
                const std::uint32_t id = context.MapNodeID(value);
                if (set->IndexOfSwitchNode(id) >= 0) break;
                set->AddSwitchNode(id);
                positions[k] = set->IndexOfSwitchNode(id);
                break;
            }
            case VariantSet::DETAIL_MODULE:
                if (set->IndexOfModuleMember(value) >= 0) break;
                set->AddModuleMember(value);
                positions[k] = set->IndexOfModuleMember(value);
                break;
            default:
                // The member keeps position -1, so its texts, already read, are dropped and the
                // other members stay aligned with theirs.
                if (unsupported.Admit())
                    LogHelper(wxString::Format("<KELODeSerializer>SCENE_VARIANT_ADD: unsupported VariantSet::VariantSetDetailType %i",
                                               int(memberKind)),
                              LOG_ERROR);
                break;
            }
        }
        for (std::size_t s = 0; s < stateCount && s < set->statePairs.size(); ++s)
            set->statePairs[s] = {word(&pairs[8 * s + 4]), word(&pairs[8 * s])};   // the second word comes first
        for (std::size_t s = 0; s < stateCount; ++s)
            for (std::uint32_t k = 0; k < memberCount; ++k)
                if (positions[k] >= 0) set->SetMemberState(std::int64_t(s), positions[k], texts[s * memberCount + k]);
        variant = CountedPtr<Variant>(set.Get());
        break;
    }
    case Variant::VARIANT_CAMERA: {
        std::vector<Matrix4> matrices;
        std::vector<float> fovs;
        // All matrices come before all fields of view, so both arrays have one entry per state and
        // share the index s below. Without states neither is read.
        if (stateCount > 0 && !(Array(matrices, stateCount) && Array(fovs, stateCount))) return false;
        CountedPtr<VariantCamera> camera = MakeCounted<VariantCamera>(context.MapVariantID(fileID), name);
        for (const wxString& stateName : stateNames) camera->AddState(stateName);
        camera->activeState = activeState;
        for (std::size_t s = 0; s < matrices.size(); ++s) camera->SetStateAt(std::int64_t(s), matrices[s], fovs[s]);
        variant = CountedPtr<Variant>(camera.Get());
        break;
    }
    default:
        // No kind-specific fields follow an unknown kind: the block ends here.
        if (unsupported.Admit())
            LogHelper(wxString::Format("<KELODeSerializer>SDT_SCENE_VARIANT_ADD: unsupported variant type %i", int(kind)), LOG_ERROR);
        return true;
    }
    // Posted last, when states, members and values are all in place.
    Post(NewEvent<Event::SCENE_VARIANT_ADD>(context.GetSceneID(), variant));
    return true;
}

}  // namespace KELO

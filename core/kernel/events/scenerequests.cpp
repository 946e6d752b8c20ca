/*
 * Packs the arguments of a requested scene change into one event record and returns it; nothing is
 * posted and no scene is touched here. The factories do not check that a scene, node or material
 * exists, so the reader of the record has to cope with IDs and names that match nothing. Objects
 * come in as counted pointers by value and are moved on into the record, while IDs, numbers and
 * texts are passed through. The flat mirror factory is the one that alters a value on the way.
 */
#include "kernel/events/scenerequests.h"

#include <utility>

namespace KELO {

EventPtr Event::CreateSceneMaterialAdd(std::uint16_t sceneID, CountedPtr<Material> material)
{
    // Moving passes on the reference the parameter already holds instead of taking another and
    // dropping the first. The caller keeps access to the material only if it kept a pointer of its
    // own.
    return NewEvent<SCENE_MATERIAL_ADD>(sceneID, std::move(material));
}

EventPtr Event::CreateSceneGeometryAdd(std::uint16_t sceneID, CountedPtr<Geometry> geometry)
{
    return NewEvent<SCENE_GEOMETRY_ADD>(sceneID, std::move(geometry));
}

EventPtr Event::CreateSceneVariantAdd(std::uint16_t sceneID, CountedPtr<Variant> variant)
{
    return NewEvent<SCENE_VARIANT_ADD>(sceneID, std::move(variant));
}

EventPtr Event::CreateSceneNodeCopy(std::uint16_t targetSceneID, std::uint16_t sourceSceneID, std::uint32_t nodeID,
                                  std::uint32_t targetParentID)
{
    // The target scene comes before the source scene. Both scene IDs have one type and both node
    // IDs another, so a swapped pair compiles and asks for a copy in the wrong direction.
    return NewEvent<SCENE_NODE_COPY>(targetSceneID, sourceSceneID, nodeID, targetParentID);
}

EventPtr Event::CreateSceneNodeMove(std::uint16_t sceneID, std::uint32_t nodeID, std::uint32_t newParentID)
{
    return NewEvent<SCENE_NODE_MOVE>(sceneID, nodeID, newParentID);
}

EventPtr Event::CreateSceneNodeAdd(std::uint16_t sceneID, CountedPtr<SceneNode> node, std::uint32_t parentID)
{
    // Adding carries the node object itself, whereas a move carries only the ID of a node.
    return NewEvent<SCENE_NODE_ADD>(sceneID, std::move(node), parentID);
}

EventPtr Event::CreateSceneNodeNameSet(std::uint16_t sceneID, std::uint32_t nodeID, const wxString& name)
{
    return NewEvent<SCENE_NODE_NAME_SET>(sceneID, nodeID, name);
}

EventPtr Event::CreateSceneNodeTransform(std::uint16_t sceneID, std::uint32_t nodeID, const Matrix4& matrix)
{
    return NewEvent<SCENE_NODE_TRANSFORM>(sceneID, nodeID, matrix);
}

EventPtr Event::CreateSceneNodeGeometrySet(std::uint16_t sceneID, std::uint32_t nodeID, std::uint32_t geometryID)
{
    return NewEvent<SCENE_NODE_GEOMETRY_SET>(sceneID, nodeID, geometryID);
}

EventPtr Event::CreateSceneNodeMaterialSet(std::uint16_t sceneID, std::uint32_t nodeID, const wxString& materialName)
{
    // The material is given by name, while NodeMaterialChanged reports a material ID. Code that
    // pairs the request with its notification cannot compare the two directly.
    return NewEvent<SCENE_NODE_MATERIAL_SET>(sceneID, nodeID, materialName);
}

EventPtr Event::CreateSceneNodeSwitchChildSet(std::uint16_t sceneID, std::uint32_t nodeID, std::int64_t activeChild)
{
    return NewEvent<SCENE_NODE_SWITCH_CHILD_SET>(sceneID, nodeID, activeChild);
}

EventPtr Event::CreateSceneNodeActiveSet(std::uint16_t sceneID, std::uint32_t nodeID, std::uint8_t active)
{
    return NewEvent<SCENE_NODE_ACTIVE_SET>(sceneID, nodeID, active);
}

EventPtr NewSceneImageAddEvent(const wxString& path, CountedPtr<Image> image, std::int32_t cubeSide,
                             const wxString& textureName, std::uint8_t reload, std::int32_t flags)
{
    return NewEvent<Event::SCENE_IMAGE_ADD>(path, std::move(image), cubeSide, textureName, reload, flags);
}

EventPtr NewSceneMaterialFlatMirrorSetEvent(std::uint32_t sceneID, const wxString& materialName)
{
    // The range is tested before the cast, because the cast alone would keep the low bits: 0x10005
    // would become scene 5, but here it becomes 0xFFFF. An ID of 5 stays 5, and 0xFFFF passes
    // unchanged.
    const auto id = static_cast<std::uint16_t>(sceneID <= 0xFFFF ? sceneID : 0xFFFF);
    return NewEvent<Event::SCENE_MATERIAL_FLAT_MIRROR_SET>(id, materialName);
}

EventPtr NewSceneVariantDetailStateSetEvent(std::uint16_t sceneID, const wxString& variantName, const wxString& stateName,
                                          const wxString& actor, const wxString& value)
{
    // Four texts of the same type follow each other, so the compiler cannot notice a swapped pair;
    // keep the order of the declaration.
    return NewEvent<Event::SCENE_VARIANT_DETAIL_STATE_SET>(sceneID, variantName, stateName, actor, value);
}

EventPtr NewSceneNodeSoundSourceSetEvent(std::uint16_t sceneID, std::uint32_t nodeID, float gain, std::uint8_t looping,
                                       std::int32_t state, float minGain, float maxGain, float referenceDistance,
                                       float rollOffFactor, float maxDistance, float pitch, const Vector3& direction,
                                       float coneInnerAngle, float coneOuterAngle, float coneOuterGain,
                                       float offsetSeconds, const wxString& dataSource)
{
    // Six floats in a row run from minGain to pitch and four more from coneInnerAngle to
    // offsetSeconds, so neighbours can be swapped without a compile error. The values are not
    // checked against each other either: a minGain above maxGain goes into the record as it is.
    return NewEvent<Event::SCENE_NODE_SOUND_SOURCE_SET>(sceneID, nodeID, gain, looping, state, minGain, maxGain,
                                                        referenceDistance, rollOffFactor, maxDistance, pitch, direction,
                                                        coneInnerAngle, coneOuterAngle, coneOuterGain, offsetSeconds,
                                                        dataSource);
}

}  // namespace KELO

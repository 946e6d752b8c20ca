/*
 * Turns each callback of a scene or its manager into an event record and passes it to the
 * EventHandler, which is the only state the class holds. Plain notifications run through
 * Distribute, which builds the record and delivers it before the callback returns, so listeners
 * run inside the scene operation that reported the change. The two Queue methods post their record
 * instead, and it is read later. The two query methods build no record: they offer a payload on
 * the stack and return once the listeners have been asked.
 */
#include "kernel/events/eventscenelistener.h"

#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"

#include <cstdint>
#include <utility>

namespace KELO {

// Type selects the record at compile time, so the values must come in the order that record takes
// them. The template is defined in this source file because its callers are all here; a call from
// another source file would not link.
template <std::int32_t Type, class... Args>
void EventSceneListener::Distribute(Args&&... args)
{
    handler.DistributeEvent(NewEvent<Type>(std::forward<Args>(args)...));
}

void EventSceneListener::SceneCreated(std::uint16_t sceneID) { Distribute<Event::SCENE_CREATED>(sceneID); }

void EventSceneListener::SceneRemoved(std::uint16_t sceneID) { Distribute<Event::SCENE_REMOVED>(sceneID); }

void EventSceneListener::ImageAdded(const wxString& name, bool loaded, std::int32_t side)
{
    // The bool travels as a byte, 1 or 0. EventMatchesTemplate takes a zero flag in a template as
    // no condition, so a wait can ask for a loaded image but not for one that was not loaded.
    Distribute<Event::SCENE_IMAGE_ADDED>(name, std::uint8_t(loaded ? 1 : 0), side);
}

void EventSceneListener::MaterialAdded(std::uint16_t sceneID, std::uint32_t materialID)
{
    Distribute<Event::SCENE_MATERIAL_ADDED>(sceneID, materialID);
}

void EventSceneListener::MaterialRemoved(std::uint16_t sceneID, std::uint32_t materialID)
{
    Distribute<Event::SCENE_MATERIAL_REMOVED>(sceneID, materialID);
}

void EventSceneListener::GeometryAdded(std::uint16_t sceneID, std::uint32_t geometryID)
{
    Distribute<Event::SCENE_GEOMETRY_ADDED>(sceneID, geometryID);
}

void EventSceneListener::GeometryRemoved(std::uint16_t sceneID, std::uint32_t geometryID)
{
    Distribute<Event::SCENE_GEOMETRY_REMOVED>(sceneID, geometryID);
}

void EventSceneListener::EnvironmentProbeAdded(std::uint16_t sceneID, std::uint32_t probeID)
{
    Distribute<Event::SCENE_ENVIRONMENT_PROBE_ADDED>(sceneID, probeID);
}

void EventSceneListener::ClippingPlaneAdded(std::uint16_t sceneID, std::uint32_t planeID)
{
    Distribute<Event::SCENE_CLIPPING_PLANE_ADDED>(sceneID, planeID);
}

void EventSceneListener::VariantAdded(std::uint16_t sceneID, std::uint32_t variantID)
{
    Distribute<Event::SCENE_VARIANT_ADDED>(sceneID, variantID);
}

void EventSceneListener::VariantRemoved(std::uint16_t sceneID, std::uint32_t variantID)
{
    Distribute<Event::SCENE_VARIANT_REMOVED>(sceneID, variantID);
}

void EventSceneListener::VariantActiveStateChanged(std::uint16_t sceneID, std::uint32_t variantID, std::int64_t state)
{
    Distribute<Event::SCENE_VARIANT_ACTIVE_STATE_CHANGED>(sceneID, variantID, state);
}

void EventSceneListener::NodeAdded(std::uint16_t sceneID, std::uint32_t nodeID, std::uint32_t parentID)
{
    // Node and parent are both 32-bit IDs, so swapping them would still compile and report the
    // tree upside down. NodeMoved has the same trap with the new parent.
    Distribute<Event::SCENE_NODE_ADDED>(sceneID, nodeID, parentID);
}

void EventSceneListener::NodeRemoved(std::uint16_t sceneID, std::uint32_t nodeID)
{
    Distribute<Event::SCENE_NODE_REMOVED>(sceneID, nodeID);
}

void EventSceneListener::NodeMoved(std::uint16_t sceneID, std::uint32_t nodeID, std::uint32_t newParentID)
{
    Distribute<Event::SCENE_NODE_MOVED>(sceneID, nodeID, newParentID);
}

void EventSceneListener::NodeChildIndexChanged(std::uint16_t sceneID, std::uint32_t nodeID, std::int64_t index)
{
    Distribute<Event::SCENE_NODE_CHILD_INDEX_CHANGED>(sceneID, nodeID, index);
}

void EventSceneListener::NodeNameChanged(std::uint16_t sceneID, std::uint32_t nodeID)
{
    // Only the IDs are sent, not the new name; a listener that needs it has to look the node up in
    // the scene.
    Distribute<Event::SCENE_NODE_NAME_CHANGED>(sceneID, nodeID);
}

void EventSceneListener::NodeMatrixChanged(std::uint16_t sceneID, std::uint32_t nodeID, const Matrix4& matrix)
{
    Distribute<Event::SCENE_NODE_MATRIX_CHANGED>(sceneID, nodeID, matrix);
}

void EventSceneListener::NodeGeometryChanged(std::uint16_t sceneID, std::uint32_t nodeID, std::uint32_t geometryID)
{
    Distribute<Event::SCENE_NODE_GEOMETRY_CHANGED>(sceneID, nodeID, geometryID);
}

void EventSceneListener::NodeMaterialChanged(std::uint16_t sceneID, std::uint32_t nodeID, std::uint32_t materialID)
{
    Distribute<Event::SCENE_NODE_MATERIAL_CHANGED>(sceneID, nodeID, materialID);
}

void EventSceneListener::NodeLightChanged(std::uint16_t sceneID, std::uint32_t nodeID)
{
    Distribute<Event::SCENE_NODE_LIGHT_CHANGED>(sceneID, nodeID);
}

void EventSceneListener::NodeSwitchChildChanged(std::uint16_t sceneID, std::uint32_t nodeID, std::int64_t activeChild)
{
    Distribute<Event::SCENE_NODE_SWITCH_CHILD_CHANGED>(sceneID, nodeID, activeChild);
}

void EventSceneListener::NodeActiveChanged(std::uint16_t sceneID, std::uint32_t nodeID, std::uint8_t active,
                                           std::uint8_t switchFlag)
{
    Distribute<Event::SCENE_NODE_ACTIVE_CHANGED>(sceneID, nodeID, active, switchFlag);
}

void EventSceneListener::CameraChanged(std::uint16_t sceneID, std::uint32_t cameraID)
{
    Distribute<Event::SCENE_CAMERA_CHANGED>(sceneID, cameraID);
}

void EventSceneListener::CarpetAdded(std::uint16_t sceneID, std::int64_t index)
{
    Distribute<Event::SCENE_CARPET_ADDED>(sceneID, index);
}

void EventSceneListener::CarpetRemoved(std::uint16_t sceneID, std::int64_t index)
{
    Distribute<Event::SCENE_CARPET_REMOVED>(sceneID, index);
}

void EventSceneListener::QueueVariantChanged(std::uint16_t sceneID, std::uint32_t variantID)
{
    // The record has the same type as the one VariantAdded distributes, so a reader of that type
    // sees a changed variant just like a new one. Only the route differs: this one is not
    // delivered within the call.
    handler.PostToSecondQueue(NewEvent<Event::SCENE_VARIANT_ADDED>(sceneID, variantID));
}

void EventSceneListener::QueueSceneDestroyed(void* listenerData)
{
    // The pointer goes into the record as a plain 64-bit number, whatever the pointer size of the
    // platform. It can identify the listener data, but it does not keep the object behind it alive
    // while the record waits in the queue.
    const auto pointer = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(listenerData));
    handler.PostToSecondQueue(NewEvent<Event::SCENE_DESTROYED>(pointer));
}

bool EventSceneListener::RefusesNodeMatrix(Scene& scene, SceneNode* node, const Matrix4& matrix)
{
    // The payload lives on this stack frame and points at the caller's scene and matrix, so a
    // listener must not keep its address after the call. The counted pointer holds the node while
    // the listeners run.
    SceneNodeMatrixQueryPayload query{&scene, CountedPtr<SceneNode>(node), &matrix};
    // Exactly 1 is a refusal; any other result, such as 0 or 2, lets the matrix through.
    return handler.OfferSync(Event::SCENE_NODE_MATRIX_QUERY, &query) == 1;
}

void EventSceneListener::QueryVariantState(Scene& scene, const wxString& detail)
{
    // The result is not looked at here, unlike in RefusesNodeMatrix, and the payload is gone when
    // the method returns. Any lasting effect has to come from what listeners do through the scene
    // pointer during the call.
    SceneVariantStateQueryPayload query{&scene, detail, wxString(), 0};
    handler.OfferSync(Event::SCENE_VARIANT_STATE_QUERY, &query);
}

}  // namespace KELO

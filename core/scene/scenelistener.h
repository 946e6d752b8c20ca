#pragma once
// How scenes and the scene manager report what changed, without knowing who listens: the kernel turns
// each call into the event record its listening modules expect. A scene or manager made without a
// listener reports nothing.
//
// The notifications are made on the thread that made the change, in the order of the changes, some
// under the scene's locks: a listener hands them on and returns, and never calls back into the scene.

#include <wx/string.h>

#include <cstdint>

namespace KELO {

struct Matrix4;
class Scene;
class SceneNode;

class SceneListener {
public:
    // --- the scene table and the image cache
    virtual void SceneCreated(std::uint16_t sceneID) = 0;
    virtual void SceneRemoved(std::uint16_t sceneID) = 0;
    // name: the cache entry; loaded: whether the image (or its side) loaded; side: the cube side or -1.
    virtual void ImageAdded(const wxString& name, bool loaded, std::int32_t side) = 0;

    // --- shared resources
    virtual void MaterialAdded(std::uint16_t sceneID, std::uint32_t materialID) = 0;
    virtual void MaterialRemoved(std::uint16_t sceneID, std::uint32_t materialID) = 0;
    virtual void GeometryAdded(std::uint16_t sceneID, std::uint32_t geometryID) = 0;
    virtual void GeometryRemoved(std::uint16_t sceneID, std::uint32_t geometryID) = 0;
    virtual void EnvironmentProbeAdded(std::uint16_t sceneID, std::uint32_t probeID) = 0;
    virtual void ClippingPlaneAdded(std::uint16_t sceneID, std::uint32_t planeID) = 0;
    virtual void VariantAdded(std::uint16_t sceneID, std::uint32_t variantID) = 0;
    virtual void VariantRemoved(std::uint16_t sceneID, std::uint32_t variantID) = 0;
    virtual void VariantActiveStateChanged(std::uint16_t sceneID, std::uint32_t variantID, std::int64_t state) = 0;

    // --- nodes
    virtual void NodeAdded(std::uint16_t sceneID, std::uint32_t nodeID, std::uint32_t parentID) = 0;
    virtual void NodeRemoved(std::uint16_t sceneID, std::uint32_t nodeID) = 0;
    virtual void NodeMoved(std::uint16_t sceneID, std::uint32_t nodeID, std::uint32_t newParentID) = 0;
    virtual void NodeChildIndexChanged(std::uint16_t sceneID, std::uint32_t nodeID, std::int64_t index) = 0;
    virtual void NodeNameChanged(std::uint16_t sceneID, std::uint32_t nodeID) = 0;
    virtual void NodeMatrixChanged(std::uint16_t sceneID, std::uint32_t nodeID, const Matrix4& matrix) = 0;
    virtual void NodeGeometryChanged(std::uint16_t sceneID, std::uint32_t nodeID, std::uint32_t geometryID) = 0;
    virtual void NodeMaterialChanged(std::uint16_t sceneID, std::uint32_t nodeID, std::uint32_t materialID) = 0;
    virtual void NodeLightChanged(std::uint16_t sceneID, std::uint32_t nodeID) = 0;
    // activeChild: a child index, -1 none, -2 all.
    virtual void NodeSwitchChildChanged(std::uint16_t sceneID, std::uint32_t nodeID, std::int64_t activeChild) = 0;
    virtual void NodeActiveChanged(std::uint16_t sceneID, std::uint32_t nodeID, std::uint8_t active,
                                   std::uint8_t switchFlag) = 0;
    virtual void CameraChanged(std::uint16_t sceneID, std::uint32_t cameraID) = 0;
    virtual void CarpetAdded(std::uint16_t sceneID, std::int64_t index) = 0;
    virtual void CarpetRemoved(std::uint16_t sceneID, std::int64_t index) = 0;

    // --- reported later, after the operation that caused them
    // A variant that a clean-up changed (a node or material it named went away).
    virtual void QueueVariantChanged(std::uint16_t sceneID, std::uint32_t variantID) = 0;
    // A scene with listener data went away; the last holder may let go on any thread.
    virtual void QueueSceneDestroyed(void* listenerData) = 0;

    // --- questions to the listeners, answered before the change is made
    // Whether a listener refuses the node's new matrix (the node then keeps its own).
    virtual bool RefusesNodeMatrix(Scene& scene, SceneNode* node, const Matrix4& matrix) = 0;
    // A variant set's module detail, for the modules to apply.
    virtual void QueryVariantState(Scene& scene, const wxString& detail) = 0;

protected:
    ~SceneListener() = default;
};

}  // namespace KELO

#pragma once
// The kernel's scene listener: each notification of a scene or the scene manager becomes the event
// record of its type. Notifications and queries go to the listening modules at once, on the calling
// thread; the queued ones go to the back of the second queue.

#include "scene/scenelistener.h"

namespace KELO {

class EventHandler;

class EventSceneListener final : public SceneListener {
public:
    // handler must outlive every scene and manager that reports here.
    explicit EventSceneListener(EventHandler& handler) : handler(handler) {}
    EventSceneListener(const EventSceneListener&) = delete;
    EventSceneListener& operator=(const EventSceneListener&) = delete;

    void SceneCreated(std::uint16_t sceneID) override;
    void SceneRemoved(std::uint16_t sceneID) override;
    void ImageAdded(const wxString& name, bool loaded, std::int32_t side) override;

    void MaterialAdded(std::uint16_t sceneID, std::uint32_t materialID) override;
    void MaterialRemoved(std::uint16_t sceneID, std::uint32_t materialID) override;
    void GeometryAdded(std::uint16_t sceneID, std::uint32_t geometryID) override;
    void GeometryRemoved(std::uint16_t sceneID, std::uint32_t geometryID) override;
    void EnvironmentProbeAdded(std::uint16_t sceneID, std::uint32_t probeID) override;
    void ClippingPlaneAdded(std::uint16_t sceneID, std::uint32_t planeID) override;
    void VariantAdded(std::uint16_t sceneID, std::uint32_t variantID) override;
    void VariantRemoved(std::uint16_t sceneID, std::uint32_t variantID) override;
    void VariantActiveStateChanged(std::uint16_t sceneID, std::uint32_t variantID, std::int64_t state) override;

    void NodeAdded(std::uint16_t sceneID, std::uint32_t nodeID, std::uint32_t parentID) override;
    void NodeRemoved(std::uint16_t sceneID, std::uint32_t nodeID) override;
    void NodeMoved(std::uint16_t sceneID, std::uint32_t nodeID, std::uint32_t newParentID) override;
    void NodeChildIndexChanged(std::uint16_t sceneID, std::uint32_t nodeID, std::int64_t index) override;
    void NodeNameChanged(std::uint16_t sceneID, std::uint32_t nodeID) override;
    void NodeMatrixChanged(std::uint16_t sceneID, std::uint32_t nodeID, const Matrix4& matrix) override;
    void NodeGeometryChanged(std::uint16_t sceneID, std::uint32_t nodeID, std::uint32_t geometryID) override;
    void NodeMaterialChanged(std::uint16_t sceneID, std::uint32_t nodeID, std::uint32_t materialID) override;
    void NodeLightChanged(std::uint16_t sceneID, std::uint32_t nodeID) override;
    void NodeSwitchChildChanged(std::uint16_t sceneID, std::uint32_t nodeID, std::int64_t activeChild) override;
    void NodeActiveChanged(std::uint16_t sceneID, std::uint32_t nodeID, std::uint8_t active,
                           std::uint8_t switchFlag) override;
    void CameraChanged(std::uint16_t sceneID, std::uint32_t cameraID) override;
    void CarpetAdded(std::uint16_t sceneID, std::int64_t index) override;
    void CarpetRemoved(std::uint16_t sceneID, std::int64_t index) override;

    void QueueVariantChanged(std::uint16_t sceneID, std::uint32_t variantID) override;
    void QueueSceneDestroyed(void* listenerData) override;

    bool RefusesNodeMatrix(Scene& scene, SceneNode* node, const Matrix4& matrix) override;
    void QueryVariantState(Scene& scene, const wxString& detail) override;

private:
    // Builds the record of the type from the values and hands it to the listeners of that type. A record
    // that cannot be allocated is dropped; the change it reports stands.
    template <std::int32_t Type, class... Args>
    void Distribute(Args&&... args);

    EventHandler& handler;
};

}  // namespace KELO

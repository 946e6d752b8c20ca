#pragma once
// The sink of an import in the running program: scene requests to the kernel's queues, texture loads to
// the thread pool, tiles to the render modules that listen for them, and the image cache's users looked
// up in the scene manager.

#include "iokelo/scenestreamsink.h"

#include <cstdint>

namespace KELO {

class EventHandler;
class SceneManager;

class KernelStreamSink : public SceneStreamSink {
public:
    // Both outlive the sink; sceneID is the import's target.
    KernelStreamSink(EventHandler& handler, SceneManager& scenes, std::uint16_t sceneID);

    void Post(Event* event, Queue queue) override;
    int OfferTile(RenderTilePointerPayload& tile) override;
    void LoadTexture(const wxString& path) override;
    bool ImageUsedByOtherScene(const wxString& name) override;
    wxString HostName() override;

private:
    EventHandler& handler;
    SceneManager& scenes;
    const std::uint16_t sceneID;
};

}  // namespace KELO

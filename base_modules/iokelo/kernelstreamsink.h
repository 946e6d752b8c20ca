#pragma once
// The sink of an import in the running program: scene requests to the kernel's queues, texture loads to
// the thread pool, tiles to the render modules that listen for them, and the image cache's users looked
// up in the scene manager.

#include "iokelo/scenestreamsink.h"

#include <cstdint>
#include <memory>

namespace KELO {

class EventHandler;
class SceneManager;

class KernelStreamSink : public SceneStreamSink {
public:
    // Holds both while the import runs; sceneID is the import's target.
    KernelStreamSink(std::shared_ptr<EventHandler> handler, std::shared_ptr<SceneManager> scenes, std::uint16_t sceneID);

    void Post(EventPtr event, Queue queue) override;
    int OfferTile(RenderTilePointerPayload& tile) override;
    void LoadTexture(const wxString& path) override;
    bool ImageUsedByOtherScene(const wxString& name) override;
    wxString HostName() override;

private:
    const std::shared_ptr<EventHandler> handler;
    const std::shared_ptr<SceneManager> scenes;
    const std::uint16_t sceneID;
};

}  // namespace KELO

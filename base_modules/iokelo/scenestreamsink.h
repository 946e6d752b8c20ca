#pragma once
// Where the blocks of a scene stream go. The reader never changes a scene itself: it hands each block's
// request to the sink, which the import module connects to the kernel's queues, the thread pool and the
// render modules (KernelStreamSink); tests record what arrives.

#include "kernel/events/event.h"

#include <wx/string.h>

namespace KELO {


class SceneStreamSink {
public:
    enum class Queue {
        SECOND,         // the back of the queue the event thread serves: scene requests, in stream order
        SECOND_FRONT,   // the same queue's front, behind earlier front insertions
        MAIN,           // the main-thread queue
    };

    virtual ~SceneStreamSink() = default;

    // Takes the record over; a null record (no memory) is ignored.
    virtual void Post(EventPtr event, Queue queue) = 0;
    // Offers a rendered tile to the render modules, synchronously on the reader's thread; 1 when one of
    // them took it.
    virtual int OfferTile(RenderTilePointerPayload& tile) = 0;
    // Starts loading the texture file into the image cache.
    virtual void LoadTexture(const wxString& path) = 0;
    // Whether the image cache holds an image under name that a scene other than the import's target
    // uses: an image the stream embeds must not replace it.
    virtual bool ImageUsedByOtherScene(const wxString& name) = 0;
    // This computer's name, for the blocks that a peer sends back to their origin.
    virtual wxString HostName() = 0;
};

}  // namespace KELO

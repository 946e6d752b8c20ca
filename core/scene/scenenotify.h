#pragma once
// How the scene's sources send a notification: a record of the type, built from the scene ID and the
// values, handed straight to the listeners on the calling thread. Without an event handler nothing is
// built. A record that cannot be allocated is dropped; the change it reports stands.

#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"

#include <cstdint>
#include <utility>

namespace KELO {

template <std::int32_t Type, class... Args>
void SendSceneNotification(EventHandler* handler, std::uint16_t sceneID, Args&&... args)
{
    if (!handler) return;
    if (Event* record = NewEvent<Type>(sceneID, std::forward<Args>(args)...)) handler->DistributeEvent(record);
}

}  // namespace KELO

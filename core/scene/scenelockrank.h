#pragma once
// The ranks of the scene's locks, in the one order a thread may take them (see Scene): the table locks,
// then one node's own lock. Builds with lock checks refuse any other order.

#include "base/rwlock.h"

namespace KELO {

enum SceneLockRank : LockRank {
    LOCK_RANK_NODES = 1,
    LOCK_RANK_GEOMETRIES,
    LOCK_RANK_MATERIALS,
    LOCK_RANK_BACKGROUND_NODES,
    LOCK_RANK_VARIANTS,
    LOCK_RANK_CARPETS,
    LOCK_RANK_ENVIRONMENT_PROBES,
    LOCK_RANK_CLIPPING_PLANES,
    LOCK_RANK_NODE,
};

}  // namespace KELO

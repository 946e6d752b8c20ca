/*
 * Copies a probe field by field, because its atomic flags rule out a generated copy constructor.
 * Each flag is loaded separately, so the two are not one joint snapshot.
 */
#include "scene/materials/environmentprobe.h"

namespace KELO {

EnvironmentProbe::EnvironmentProbe(const EnvironmentProbe& other)
    : RenderTarget(other),
      probeID(other.probeID),
      nodeID(other.nodeID),
      nearPlane(other.nearPlane),
      farPlane(other.farPlane),
      resolution(other.resolution),
      enabled(other.enabled.load()),
      isStatic(other.isStatic.load())
{
}

}  // namespace KELO

/*
 * Asks the platform for the processor's features once and answers later calls from the stored
 * result.
 */
#include "raytracer/core/cpusupport.h"

#include "platform/platform.h"

namespace KELO {

bool RayTracerCoreSupported()
{
    static const bool supported = [] {
        const Platform::CPUFeatures features = Platform::DetectCPUFeatures();
        return features.avx2 && features.fma;
    }();
    return supported;
}

}  // namespace KELO

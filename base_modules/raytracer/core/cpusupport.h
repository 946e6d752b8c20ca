#pragma once
// Whether this processor runs the ray tracer's packet kernels, which are built for AVX2 and FMA. The
// program starts without them; nothing may trace before this has said yes.

namespace KELO {

bool RayTracerCoreSupported();

}  // namespace KELO

/*
 * Keeps the process-wide toolkit pointer in one atomic, so that Get and Set can run on different
 * threads.
 */
#include "image/pixelimagetoolkit.h"

#include <atomic>

namespace KELO {

namespace {
std::atomic<PixelImageToolkit*> installed{nullptr};
}

PixelImageToolkit* PixelImageToolkit::Get() { return installed.load(); }

PixelImageToolkit* PixelImageToolkit::Set(PixelImageToolkit* toolkit) { return installed.exchange(toolkit); }

}  // namespace KELO

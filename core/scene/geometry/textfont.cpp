/*
 * Holds the process-wide toolkit pointer, null until Set installs one.
 */
#include "scene/geometry/textfont.h"

#include <atomic>

namespace KELO {

namespace {
std::atomic<TextFontToolkit*> installedToolkit{nullptr};
}

// One atomic swap, so concurrent calls cannot lose a replaced pointer.
TextFontToolkit* TextFontToolkit::Set(TextFontToolkit* toolkit) { return installedToolkit.exchange(toolkit); }

TextFontToolkit* TextFontToolkit::Get() { return installedToolkit.load(); }

}  // namespace KELO

#pragma once
// The scene the user works on, for a window that was started without a scene of its own.

#include <cstdint>

namespace KELO {

class Kernel;

// The scene that the active render window shows (looked up on the GUI thread only), else the first open
// scene (the lowest ID); 0xFFFF when no scene is open.
std::uint16_t CurrentSceneID(Kernel& kernel);

}  // namespace KELO

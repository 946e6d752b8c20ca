#pragma once
// The light editor's pictures of the five light types in the scene manager's image cache.

namespace KELO {

class SceneManager;

// Adds the five pictures under their LightTypeImageName; false when the program has no image library
// (or a picture could not be made), and what could not be made is left out.
bool RegisterLightTypeImages(SceneManager& scenes);

}  // namespace KELO

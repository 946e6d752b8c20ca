#pragma once
// The Stanford bunny of the shared model files (69,451 triangles), read with the program's OBJ parser,
// its corners merged into shared vertices, and each triangle split into four `levels` times: two levels
// make the 1.11-million-triangle mesh of the model benchmarks.
//
// The data folder is KELO_DATA_DIR from the environment, else the shared folder beside the project.

#include "base/countedptr.h"
#include "scene/geometrytriangles.h"

#include <string>

namespace KELO::Bench {

// One triangle list with shared vertices and no normals or texture coordinates; null when the model file
// is not there (or cannot be read).
CountedPtr<GeometryTriangles> LoadSubdividedBunny(unsigned levels);

// Where the bunny is looked for.
std::string BunnyPath();

}  // namespace KELO::Bench

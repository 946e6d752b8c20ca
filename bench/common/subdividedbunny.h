#pragma once
// The benchmark mesh of about a million triangles: the Stanford bunny from the shared model folder, read
// with the program's own OBJ parser, its equal corners merged, and every triangle split into four
// (at its edge midpoints, shared between neighbours) `levels` times. 69,451 triangles become 1,111,216
// after two levels.

#include "base/countedptr.h"
#include "scene/geometry/geometrytriangles.h"

namespace KELO::Bench {

// Positions, area-weighted vertex normals and one triangle list; null when the model folder (the
// environment's KELO_DATA_DIR, else the shared data folder beside the project) has no bunny.
CountedPtr<GeometryTriangles> LoadSubdividedBunny(unsigned levels);

}  // namespace KELO::Bench

/*
 * Draws whole-number priorities from 0 to 100, both ends included, as floats.
 */
#include "raytracer/core/mirror/btree.h"

namespace KELO::bTree {

float RandomPriority()
{
    thread_local std::mt19937 generator(5489u);
    std::uniform_int_distribution<int> draw(0, 100);
    return float(draw(generator));
}

}  // namespace KELO::bTree

#pragma once
// Triangles for a polygon that keep its surface, also when it is not convex.
//
// The primitive walk turns a POLYGON into a fan from its first corner, which is right only for convex
// polygons: a concave one (an L-shaped or comb-shaped outline from a modeller) comes out with triangles
// outside its outline, many times its area. A reader that meets such a polygon stores the triangles of
// TriangulatePolygon instead, as a TRI_LIST; convex polygons stay polygons, with their fan.

#include "base/math/vector3.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace KELO {

// Whether the fan from the first corner covers the polygon exactly: every corner turns the same way
// (or goes straight on) in the polygon's plane and the outline goes round once. Polygons of fewer than
// four corners, and those without area, count as convex: their fan is as good as any triangulation.
bool IsConvexPolygon(std::span<const Vector3> corners);

// Polygons with more corners than this are left to the fan: cutting ears costs time quadratic in the
// corners, and a hostile file could ask it of every face.
inline constexpr std::size_t MAX_TRIANGULATED_CORNERS = 20'000;

// Appends the triangles of the polygon as triples of corner numbers (0 to n - 1), each wound as the
// polygon is: n - 2 triangles for n corners, covering the polygon's surface without overlap. Convex
// polygons get the fan from corner 0. Concave ones are cut into ears in the polygon's own plane; a corner
// on a straight line between its neighbours (or a spike back along one) gives a triangle without area
// rather than stopping the cutting. A polygon that crosses itself has no such cover: it still gets n - 2
// triangles, each inside its outline where possible. False, with nothing appended, when the polygon has
// more than MAX_TRIANGULATED_CORNERS corners.
bool TriangulatePolygon(std::span<const Vector3> corners, std::vector<std::uint32_t>& triangles);

}  // namespace KELO

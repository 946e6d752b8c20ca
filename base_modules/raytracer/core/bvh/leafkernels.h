#pragma once
// What the packet traversal calls at the leaves: the 8-wide triangle tests (triangletests.cpp, built for
// AVX2) and the instance visits (instancevisit.cpp). Plain functions over the stream's records; the
// packets concerned are the first ones of the stream's active list.

#include "base/math/vector4.h"
#include "raytracer/core/bvh/bvhflatnode.h"

#include <cstdint>

namespace KELO {

class BVHTop;
struct RayPacket;
class TextureContext;
struct RayBatch;
struct RayStream;

// Nearest hits of the first b active packets with the triangles at positions first to end - 1: a hit
// lowers the lane's running tMax (later triangles must be strictly nearer) and is written into the ray
// and hit records of its ray (distance, raw weights of the second and third corners, position, and the
// stream's hitInstance).
void IntersectTrianglesStream(RayStream& stream, const BVHTriangle* triangles, std::uint32_t first, std::uint32_t end,
                              std::uint32_t packets);
// The same for the first active packet alone, whose directions the stream holds already: hits lower
// the packet's tMax and wait in the stream's single-packet state until CommitSingleHits.
void IntersectTrianglesSingle(RayStream& stream, const BVHTriangle* triangles, std::uint32_t first, std::uint32_t end);
void CommitSingleHits(RayStream& stream);
// Any hit below tMax blocks a lane (its packet tMax becomes -1, its ray tMax 0; its hit is not written).
// Packets with a lane not blocked move to the front, in order; returns how many.
std::uint32_t OccludeTrianglesStream(RayStream& stream, const BVHTriangle* triangles, std::uint32_t first,
                                     std::uint32_t end, std::uint32_t packets);
// The same for the first active packet, collecting its blocked lanes in the stream's lane mask.
void OccludeTrianglesSingle(RayStream& stream, const BVHTriangle* triangles, std::uint32_t first, std::uint32_t end);
void CommitSingleOcclusion(RayStream& stream);

// One shadow ray alone (a lane that a packet walk left to walk by itself): whether any of the triangles
// blocks it strictly between 0 and tMax, by the packet kernels' own test in all eight lanes at once.
bool OccludeTrianglesRay(const BVHTriangle* triangles, std::uint32_t first, std::uint32_t end, const float origin[3],
                         const float direction[3], float tMax);
// Blocks a ray as the packet kernels do (its ray tMax 0); ref is its reference, as in a packet lane.
void BlockRay(RayStream& stream, std::uint32_t ref);

// The first b active packets of the primary stream, moved into the instance's object space, become the
// local stream: local ray 8i + k is lane k of packet i. Returns whether the local packets are ready as
// well: for an identity instance they are the world packets with the local references, which is what
// the local stream's BuildPackets would make of them; otherwise the caller builds them.
bool TransformToInstance(RayBatch& batch, const BVHInstance& instance, std::uint32_t packets);
// TransformToInstance, the local stream's BuildPackets and ResetHits in one pass, eight lanes at a time
// (packettraversal.cpp, built for AVX2): the same rays, packets and octant runs to the bit. Returns
// false, with the local stream left unusable, when the lanes of one packet point into different
// octants in object space; the caller then takes the three steps. Without resetHits the local hits are
// left as they are (for the any-hit shadow search, which never reads them).
bool MoveIntoInstance(RayBatch& batch, const BVHInstance& instance, std::uint32_t packets, bool resetHits = true);
// World hits from the local stream's hits, for the lanes whose local hit is nearer than their ray's:
// distance, raw weights, triangle and instance, and where they came from. Their world point and normal
// (and the first corner's weight) wait for FinishWorldHits, as a later visit may still find a nearer hit.
void ResolveInstanceHits(RayBatch& batch, const BVHBottomView& bottom, std::int32_t instanceIndex,
                         const BVHInstance& instance, std::uint32_t packets);
// After an identity instance's bottom hierarchy was walked with the world stream itself (the triangle
// tests wrote the instance's index into the hits they found): where the hits of the first b active
// packets' rays that carry that index came from.
void NoteWorldHits(RayStream& world, const BVHBottomView& bottom, std::int32_t instanceIndex,
                   const BVHInstance& instance, std::uint32_t packets);
// The world point, unit shading normal and first corner's weight of every ray of the stream that has a
// hit, once, for the hit that stayed nearest. Its normals are made unit by NormaliseAll, so it too
// needs the kernels' processor.
void FinishWorldHits(RayStream& world);
// Each of the count vectors (x[i], y[i], z[i]) replaced by Normalise's result for it, bit for bit, eight
// at a time (normalkernels.cpp, built for AVX2).
void NormaliseAll(float* x, float* y, float* z, std::uint32_t count);
// Attenuates the transmittance of the rays whose search found a surface of the instance that counts:
// where the local ray's tMax came below its world ray's (a hit's distance, or 0 for a blocked one); the
// local hit is read only for a texture. Packets whose eight lanes are all blocked are dropped, the others
// move to the front in order. Returns how many are kept.
std::uint32_t ApplyShadowTransmittance(RayBatch& batch, const BVHBottomView& bottom, const BVHInstance& instance,
                                       const TextureContext& textures, Vector4* transmittance, float rayOffset,
                                       std::uint32_t packets);
// The lanes of a packet whose rays of the octant enter the node's box before their tMax (the traversal's
// box test).
std::uint32_t BoxLaneMask(const BVHFlatNode& node, const RayPacket& packet, std::uint32_t octant);

// Whether a shadow ray needs the instance's nearest surface rather than any: its material's texture
// alpha makes it partly see-through, and the texture is read where the ray meets it.
bool NeedsNearestShadowHit(const BVHInstance& instance);
// What the traversal reads of the top level (BVHTop::GetTraversalView), for the kernels, which do not
// include the hierarchy classes.
BVHTopView TraversalView(const BVHTop& top);

// The filter of a surface of colour (r, g, b) and opacity a: (1 - a) where the colour is black, else
// each channel ((1 - a) + a c / max(r, g, b)) (1 - a), and 1 - a in the fourth component.
Vector4 SurfaceTransmittance(const Vector4& colour);

}  // namespace KELO

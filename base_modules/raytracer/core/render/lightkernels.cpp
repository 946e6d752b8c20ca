// Point lights in Whitted shading, eight shaded hits at a time. Every formula is the scalar shading's
// (whittedshading.cpp) in the same order of operations: this file is compiled without contraction into
// fused multiply-adds, and square roots and quotients are correctly rounded in both, so the pictures do
// not change. Lanes that the scalar code treats specially (a vector too short or too long to be
// normalised inline, a highlight exponent with a fractional part) go through the scalar functions.

#include "raytracer/core/render/lightkernels.h"

#include "raytracer/core/render/shadingmath.h"
#include "raytracer/core/simd/compress8.h"
#include "raytracer/core/simd/shading8.h"
#include "raytracer/core/simd/transpose8.h"

#include <cmath>
#include <limits>

namespace KELO {

namespace {

using Simd::Double4;
using Simd::Float8;
using Simd::Mask8;

constexpr std::uint32_t LANES = 8;
constexpr float INFINITE = std::numeric_limits<float>::infinity();

std::uint32_t Smaller(std::uint32_t a, std::uint32_t b) { return a < b ? a : b; }

struct alignas(32) Lanes3 {
    float x[LANES], y[LANES], z[LANES];
};

// Eight values from p: past n, the last one again.
Float8 LoadLanes(const float* p, std::uint32_t n)
{
    if (n == LANES) return Simd::LoadUnaligned(p);
    alignas(32) float v[LANES];
    for (std::uint32_t k = 0; k < LANES; ++k) v[k] = p[Smaller(k, n - 1)];
    return Float8::Load(v);
}

// The first n lanes of v to p.
void StoreLanes(float* p, Float8 v, std::uint32_t n)
{
    if (n == LANES) {
        Simd::StoreUnaligned(p, v);
        return;
    }
    alignas(32) float lanes[LANES];
    v.Store(lanes);
    for (std::uint32_t k = 0; k < n; ++k) p[k] = lanes[k];
}

// Bit k set when byte k of the first n is nonzero.
std::uint32_t NonzeroBytes(const std::uint8_t* p, std::uint32_t n)
{
    if (n == LANES) return Simd::NonzeroBytes(p);
    std::uint32_t bits = 0;
    for (std::uint32_t k = 0; k < n; ++k) bits |= (p[k] != 0 ? 1u : 0u) << k;
    return bits;
}

// a.x * b.x + a.y * b.y + a.z * b.z, left to right as Dot.
Float8 Dot3(Float8 ax, Float8 ay, Float8 az, Float8 bx, Float8 by, Float8 bz)
{
    return ax * bx + ay * by + az * bz;
}

// Lanes whose squared length UnitLength normalises inline.
Mask8 InlineUnit(Float8 squared)
{
    return (squared > Float8::Broadcast(1e-30f)) & (squared < Float8::Broadcast(1e30f));
}

// s^q for every lane as ShininessPower takes it, when q > 0 has no fractional part and is below 2^32.
Float8 WholePower(Float8 s, std::uint64_t n)
{
    Double4 result[2] = {Double4::Broadcast(1), Double4::Broadcast(1)};
    Double4 base[2] = {Double4::Widen(s, 0), Double4::Widen(s, 1)};
    while (n > 0) {
        if (n & 1)
            for (int half = 0; half < 2; ++half) result[half] = result[half] * base[half];
        for (int half = 0; half < 2; ++half) base[half] = base[half] * base[half];
        n >>= 1;
    }
    return Simd::Narrow(result[0], result[1]);
}

// The unit vectors (ux, uy, uz) of (x, y, z) taken again through the scalar Normalise in the lanes
// below n whose bit is set in slowLanes: those whose length the inline division cannot normalise
// exactly as the scalar shading does.
void NormaliseSlowLanes(Float8 x, Float8 y, Float8 z, std::uint32_t slowLanes, std::uint32_t n, Float8& ux, Float8& uy,
                        Float8& uz)
{
    if (slowLanes == 0) return;
    Lanes3 raw, unit;
    x.Store(raw.x), y.Store(raw.y), z.Store(raw.z);
    ux.Store(unit.x), uy.Store(unit.y), uz.Store(unit.z);
    for (std::uint32_t k = 0; k < n; ++k) {
        if (!(slowLanes >> k & 1)) continue;
        const Vector3 u = Normalise(Vector3{raw.x[k], raw.y[k], raw.z[k]});
        unit.x[k] = u.x, unit.y[k] = u.y, unit.z[k] = u.z;
    }
    ux = Float8::Load(unit.x), uy = Float8::Load(unit.y), uz = Float8::Load(unit.z);
}

// The unit vectors (ux, uy, uz) from the point (px, py, pz) to the hits first to first + n - 1, as
// UnitLength gives them; returns their lengths.
[[gnu::always_inline]] inline Float8 UnitsFromPoint(const ShadedLanes& s, std::uint32_t first, std::uint32_t n,
                                                   Float8 px, Float8 py, Float8 pz, Float8& ux, Float8& uy, Float8& uz)
{
    const Float8 x = Float8::Load(s.pointX + first) - px;
    const Float8 y = Float8::Load(s.pointY + first) - py;
    const Float8 z = Float8::Load(s.pointZ + first) - pz;
    const Float8 squared = Dot3(x, y, z, x, y, z);
    const Float8 length = Simd::Sqrt(squared);
    const Float8 inverse = Float8::Broadcast(1.0f) / length;
    ux = x * inverse, uy = y * inverse, uz = z * inverse;
    NormaliseSlowLanes(x, y, z, ~InlineUnit(squared).Bits() & ((1u << n) - 1), n, ux, uy, uz);
    return length;
}

// The highlight exponent's integer count when the vector power applies to it.
bool WholeExponent(float q, std::uint64_t& n)
{
    if (!(q > 0)) return false;
    const double whole = std::floor(double(q));
    if (double(q) - whole > 0 || !(whole < 4294967296.0)) return false;
    n = std::uint64_t(whole);
    return true;
}

// Glossy lanes of eight hits that share a highlight exponent, and how ShininessPower takes it: not
// positive (a power of 1), a whole number below 2^32 (the vector power), or otherwise (the scalar one).
struct ExponentGroup {
    enum Kind { NONE, WHOLE, OTHER };
    std::uint32_t lanes = 0;
    Kind kind = OTHER;
    std::uint64_t whole = 0;
};

}  // namespace

void PointLightDirections(const ShadedLanes& s, std::uint32_t count, const Vector3& position, float* x, float* y,
                          float* z, float* distances, std::uint8_t* lit)
{
    const Float8 lx = Float8::Broadcast(position.x), ly = Float8::Broadcast(position.y),
                 lz = Float8::Broadcast(position.z);
    for (std::uint32_t first = 0; first < count; first += LANES) {
        const std::uint32_t n = Smaller(LANES, count - first);
        Float8 ux, uy, uz;
        const Float8 distance = UnitsFromPoint(s, first, n, lx, ly, lz, ux, uy, uz);
        const Float8 facing = Dot3(ux, uy, uz, Float8::Load(s.normalX + first), Float8::Load(s.normalY + first),
                                   Float8::Load(s.normalZ + first));
        const Float8 opacity = Float8::Load(s.opacity + first);
        // Not lit: an opaque surface that the light reaches from behind.
        const std::uint32_t dark = ((opacity >= Float8::Broadcast(1)) & (opacity <= Float8::Broadcast(1)) &
                                    (facing > Float8::Broadcast(-0.0001f)))
                                       .Bits();
        StoreLanes(x + first, ux, n);
        StoreLanes(y + first, uy, n);
        StoreLanes(z + first, uz, n);
        StoreLanes(distances + first, distance, n);
        for (std::uint32_t k = 0; k < n; ++k) lit[first + k] = (dark >> k & 1) ? 0 : 1;
    }
}

void ViewDirections(ShadedLanes& s, std::uint32_t count, const Vector3& eye)
{
    const Float8 ex = Float8::Broadcast(eye.x), ey = Float8::Broadcast(eye.y), ez = Float8::Broadcast(eye.z);
    for (std::uint32_t first = 0; first < count; first += LANES) {
        const std::uint32_t n = Smaller(LANES, count - first);
        Float8 ux, uy, uz;
        UnitsFromPoint(s, first, n, ex, ey, ez, ux, uy, uz);
        StoreLanes(s.viewX + first, ux, n);
        StoreLanes(s.viewY + first, uy, n);
        StoreLanes(s.viewZ + first, uz, n);
    }
}

void AddPointLights(ShadedLanes& s, std::uint32_t count, const PointLightLanes* lights, std::size_t lightCount,
                    const Vector4* transmitted)
{
    const Float8 one = Float8::Broadcast(1.0f), zero = Float8::Zero();
    const Float8 infinity = Float8::Broadcast(INFINITE);
    for (std::uint32_t first = 0; first < count; first += LANES) {
        const std::uint32_t n = Smaller(LANES, count - first);
        const Float8 Nx = Float8::Load(s.normalX + first), Ny = Float8::Load(s.normalY + first),
                     Nz = Float8::Load(s.normalZ + first);
        // A surface without a specular colour still multiplies it (by a zero power): its zeros keep their signs.
        const Float8 ksx = Float8::Load(s.specularX + first), ksy = Float8::Load(s.specularY + first),
                     ksz = Float8::Load(s.specularZ + first);
        const Float8 kdx = Float8::Load(s.diffuseX + first), kdy = Float8::Load(s.diffuseY + first),
                     kdz = Float8::Load(s.diffuseZ + first);
        Float8 dx = Float8::Load(s.directX + first), dy = Float8::Load(s.directY + first),
               dz = Float8::Load(s.directZ + first);
        const std::uint32_t glossyHits = Simd::NonzeroBytes(s.glossy + first) & ((1u << n) - 1);
        // The glossy lanes by highlight exponent (one per material): lanes that share one take its power
        // together, for every light.
        const float* shininess = s.shininess + first;
        ExponentGroup groups[LANES];
        std::uint32_t groupCount = 0;
        for (std::uint32_t left = glossyHits; left != 0; ++groupCount) {
            const float q = shininess[__builtin_ctz(left)];
            std::uint32_t same = left & (0u - left);
            for (std::uint32_t k = 0; k < n; ++k) same |= (left >> k & 1) && shininess[k] == q ? 1u << k : 0u;
            ExponentGroup& group = groups[groupCount];
            group.lanes = same;
            group.kind = !(q > 0) ? ExponentGroup::NONE : WholeExponent(q, group.whole) ? ExponentGroup::WHOLE
                                                                                         : ExponentGroup::OTHER;
            left &= ~same;
        }
        for (std::size_t li = 0; li < lightCount; ++li) {
            const PointLightLanes& light = lights[li];
            const PointLightTerms& terms = light.terms;
            const std::uint32_t litLanes = NonzeroBytes(light.lit + first, n);
            if (litLanes == 0) continue;
            const std::uint32_t glossyLanes = glossyHits & litLanes;
            const Float8 Lx = LoadLanes(light.x + first, n), Ly = LoadLanes(light.y + first, n),
                         Lz = LoadLanes(light.z + first, n);
            const Float8 cosTheta = Dot3(Lx, Ly, Lz, Nx, Ny, Nz);

            Float8 spec = zero;
            if (glossyLanes != 0) {
                const Float8 twice = Float8::Broadcast(2.0f) * cosTheta;
                const Float8 rx = Nx * twice - Lx, ry = Ny * twice - Ly, rz = Nz * twice - Lz;
                const Float8 squared = Dot3(rx, ry, rz, rx, ry, rz);
                const Float8 inverse = one / Simd::Sqrt(squared);
                Float8 Rx = rx * inverse, Ry = ry * inverse, Rz = rz * inverse;
                const std::uint32_t slowLanes = glossyLanes & ~InlineUnit(squared).Bits();
                NormaliseSlowLanes(rx, ry, rz, slowLanes, n, Rx, Ry, Rz);
                const Float8 Vx = Float8::Load(s.viewX + first), Vy = Float8::Load(s.viewY + first),
                             Vz = Float8::Load(s.viewZ + first);
                // max(0, x) as std::max(0.0f, x): zero for a NaN.
                const Float8 base = Simd::Max(Dot3(Vx, Vy, Vz, Rx, Ry, Rz), zero);
                Float8 powers = zero;
                for (std::uint32_t g = 0; g < groupCount; ++g) {
                    const ExponentGroup& group = groups[g];
                    if (!(group.lanes & glossyLanes)) continue;
                    Float8 values;
                    if (group.kind == ExponentGroup::NONE) {
                        values = one;
                    } else if (group.kind == ExponentGroup::WHOLE) {
                        values = WholePower(base, group.whole);
                    } else {
                        alignas(32) float bases[LANES], scalar[LANES];
                        base.Store(bases);
                        for (std::uint32_t k = 0; k < LANES; ++k)
                            scalar[k] = group.lanes >> k & 1 ? ShininessPower(bases[k], shininess[k]) : 0.0f;
                        values = Float8::Load(scalar);
                    }
                    powers = Simd::Select(Mask8::FromBits(group.lanes), powers, values);
                }
                spec = Simd::Select(Mask8::FromBits(glossyLanes), zero, powers);
            }

            const Float8 distance = LoadLanes(light.distances + first, n);
            const Float8 sum = Float8::Broadcast(terms.attenuation.x) + distance * Float8::Broadcast(terms.attenuation.y) +
                               distance * distance * Float8::Broadcast(terms.attenuation.z);
            // No finite attenuation: no light (LightAttenuation).
            const Mask8 finite = (sum > zero) & (sum < infinity);
            const Float8 attenuation = Simd::Select(finite, zero, one / sum);
            const Float8 absDiff = Simd::Abs(cosTheta * attenuation);
            const Float8 colourX = Float8::Broadcast(terms.colour.x), colourY = Float8::Broadcast(terms.colour.y),
                         colourZ = Float8::Broadcast(terms.colour.z);
            Float8 cx = colourX, cy = colourY, cz = colourZ;
            if (terms.castsShadow) {
                const Float8 blend = Float8::Broadcast(terms.shadowBlend);
                const Float8 keep = Float8::Broadcast(1 - terms.shadowBlend);
                // Unlit hits have no shadow ray; their slots are stale but inside the array, and unused.
                // The eight records are loaded whole and transposed: three gathers cost more.
                const std::uint32_t* shadowSlots = light.shadowSlots;
                alignas(32) std::uint32_t offsets[LANES];
                for (std::uint32_t k = 0; k < LANES; ++k)
                    offsets[k] = shadowSlots[first + Smaller(k, n - 1)] * std::uint32_t(sizeof(Vector4));
                Float8 tx, ty, tz;
                Simd::LoadTransposed3(reinterpret_cast<const char*>(transmitted), offsets, tx, ty, tz);
                cx = keep * colourX + blend * tx;
                cy = keep * colourY + blend * ty;
                cz = keep * colourZ + blend * tz;
            }
            const Mask8 lanes = Mask8::FromBits(litLanes);
            dx = Simd::Select(lanes, dx, dx + (spec * ksx + absDiff * kdx) * cx);
            dy = Simd::Select(lanes, dy, dy + (spec * ksy + absDiff * kdy) * cy);
            dz = Simd::Select(lanes, dz, dz + (spec * ksz + absDiff * kdz) * cz);
        }
        dx.Store(s.directX + first);
        dy.Store(s.directY + first);
        dz.Store(s.directZ + first);
    }
}

}  // namespace KELO

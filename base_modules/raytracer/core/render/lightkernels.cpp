// Point lights in Whitted shading, eight shaded hits at a time. Every formula is the scalar shading's
// (whittedshading.cpp) in the same order of operations: this file is compiled without contraction into
// fused multiply-adds, and square roots and quotients are correctly rounded in both, so the pictures do
// not change. Lanes that the scalar code treats specially (a vector too short or too long to be
// normalised inline, a highlight exponent with a fractional part) go through the scalar functions.

#include "raytracer/core/render/lightkernels.h"

#include "raytracer/core/render/shadingmath.h"
#include "raytracer/core/simd/compress8.h"
#include "raytracer/core/simd/shading8.h"

#include <cmath>
#include <limits>

namespace KELO {

namespace {

using Simd::Double4;
using Simd::Float8;
using Simd::Int8;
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

// One field of eight records: base points at the field of record 0, and lane k of bytes is how far
// record k lies from record 0, in bytes.
Float8 GatherField(const float* base, Int8 bytes) { return Simd::Gather(base, bytes); }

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

// The highlight exponent's integer count when the vector power applies to it.
bool WholeExponent(float q, std::uint64_t& n)
{
    if (!(q > 0)) return false;
    const double whole = std::floor(double(q));
    if (double(q) - whole > 0 || !(whole < 4294967296.0)) return false;
    n = std::uint64_t(whole);
    return true;
}

}  // namespace

void PointLightDirections(const ShadedLanes& s, std::uint32_t count, const Vector3& position, float* x, float* y,
                          float* z, float* distances, std::uint8_t* lit)
{
    const Float8 lx = Float8::Broadcast(position.x), ly = Float8::Broadcast(position.y),
                 lz = Float8::Broadcast(position.z);
    for (std::uint32_t first = 0; first < count; first += LANES) {
        const std::uint32_t n = Smaller(LANES, count - first);
        const Float8 fx = Float8::Load(s.pointX + first) - lx;
        const Float8 fy = Float8::Load(s.pointY + first) - ly;
        const Float8 fz = Float8::Load(s.pointZ + first) - lz;
        const Float8 squared = Dot3(fx, fy, fz, fx, fy, fz);
        const Float8 distance = Simd::Sqrt(squared);
        const Float8 inverse = Float8::Broadcast(1.0f) / distance;
        Float8 ux = fx * inverse, uy = fy * inverse, uz = fz * inverse;
        const std::uint32_t slowLanes = ~InlineUnit(squared).Bits() & ((1u << n) - 1);
        NormaliseSlowLanes(fx, fy, fz, slowLanes, n, ux, uy, uz);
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

void AddPointLight(ShadedLanes& s, std::uint32_t count, const PointLightTerms& light, const float* x, const float* y,
                   const float* z, const float* distances, const std::uint8_t* lit, const Vector4* transmitted,
                   const std::uint32_t* shadowSlots)
{
    const Float8 one = Float8::Broadcast(1.0f), zero = Float8::Zero();
    const Float8 ax = Float8::Broadcast(light.attenuation.x), ay = Float8::Broadcast(light.attenuation.y),
                 az = Float8::Broadcast(light.attenuation.z);
    const Float8 blend = Float8::Broadcast(light.shadowBlend);
    const Float8 keep = Float8::Broadcast(1 - light.shadowBlend);
    const Float8 infinity = Float8::Broadcast(INFINITE);
    const Float8 colourX = Float8::Broadcast(light.colour.x), colourY = Float8::Broadcast(light.colour.y),
                 colourZ = Float8::Broadcast(light.colour.z);
    for (std::uint32_t first = 0; first < count; first += LANES) {
        const std::uint32_t n = Smaller(LANES, count - first);
        const std::uint32_t litLanes = NonzeroBytes(lit + first, n);
        if (litLanes == 0) continue;
        const std::uint32_t glossyLanes = Simd::NonzeroBytes(s.glossy + first) & litLanes;
        const Float8 Lx = LoadLanes(x + first, n), Ly = LoadLanes(y + first, n), Lz = LoadLanes(z + first, n);
        const Float8 Nx = Float8::Load(s.normalX + first), Ny = Float8::Load(s.normalY + first),
                     Nz = Float8::Load(s.normalZ + first);
        const Float8 cosTheta = Dot3(Lx, Ly, Lz, Nx, Ny, Nz);

        // A surface without a specular colour still multiplies it (by a zero power): its zeros keep their signs.
        const Float8 ksx = Float8::Load(s.specularX + first), ksy = Float8::Load(s.specularY + first),
                     ksz = Float8::Load(s.specularZ + first);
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
            // One exponent for every glossy lane (one material) takes the vector power.
            const float* shininess = s.shininess + first;
            const float q = shininess[__builtin_ctz(glossyLanes)];
            bool shared = true;
            for (std::uint32_t k = 0; k < n; ++k)
                shared = shared && (!(glossyLanes >> k & 1) || shininess[k] == q);
            std::uint64_t whole = 0;
            Float8 powers;
            if (shared && WholeExponent(q, whole)) {
                powers = WholePower(base, whole);
            } else {
                alignas(32) float bases[LANES], values[LANES];
                base.Store(bases);
                for (std::uint32_t k = 0; k < LANES; ++k)
                    values[k] = k < n && (glossyLanes >> k & 1) ? ShininessPower(bases[k], shininess[k]) : 0.0f;
                powers = Float8::Load(values);
            }
            spec = Simd::Select(Mask8::FromBits(glossyLanes), zero, powers);
        }

        const Float8 distance = LoadLanes(distances + first, n);
        const Float8 sum = ax + distance * ay + distance * distance * az;
        // No finite attenuation: no light (LightAttenuation).
        const Mask8 finite = (sum > zero) & (sum < infinity);
        const Float8 attenuation = Simd::Select(finite, zero, one / sum);
        const Float8 absDiff = Simd::Abs(cosTheta * attenuation);
        Float8 cx = colourX, cy = colourY, cz = colourZ;
        if (light.castsShadow) {
            // Unlit hits have no shadow ray; their slots are stale but inside the array, and unused.
            alignas(32) std::uint32_t slots[LANES];
            for (std::uint32_t k = 0; k < LANES; ++k) slots[k] = shadowSlots[first + Smaller(k, n - 1)];
            const Int8 slotBytes = Simd::Scale(n == LANES ? Simd::LoadUnaligned(shadowSlots + first) : Int8::Load(slots),
                                               sizeof(Vector4));
            cx = keep * colourX + blend * GatherField(&transmitted->x, slotBytes);
            cy = keep * colourY + blend * GatherField(&transmitted->y, slotBytes);
            cz = keep * colourZ + blend * GatherField(&transmitted->z, slotBytes);
        }
        const Float8 kdx = Float8::Load(s.diffuseX + first), kdy = Float8::Load(s.diffuseY + first),
                     kdz = Float8::Load(s.diffuseZ + first);
        const Mask8 lanes = Mask8::FromBits(litLanes);
        const Float8 dx = Float8::Load(s.directX + first), dy = Float8::Load(s.directY + first),
                     dz = Float8::Load(s.directZ + first);
        Simd::Select(lanes, dx, dx + (spec * ksx + absDiff * kdx) * cx).Store(s.directX + first);
        Simd::Select(lanes, dy, dy + (spec * ksy + absDiff * kdy) * cy).Store(s.directY + first);
        Simd::Select(lanes, dz, dz + (spec * ksz + absDiff * kdz) * cz).Store(s.directZ + first);
    }
}

}  // namespace KELO

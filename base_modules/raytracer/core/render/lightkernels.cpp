// Point lights in Whitted shading, eight shaded hits at a time. Every formula is the scalar shading's
// (whittedshading.cpp) in the same order of operations: this file is compiled without contraction into
// fused multiply-adds, and square roots and quotients are correctly rounded in both, so the pictures do
// not change. Lanes that the scalar code treats specially (a vector too short or too long to be
// normalised inline, a highlight exponent with a fractional part) go through the scalar functions.

#include "raytracer/core/render/lightkernels.h"

#include "raytracer/core/bvh/bvhbottom.h"
#include "raytracer/core/bvh/raybatch.h"
#include "raytracer/core/material/rtmaterial.h"
#include "raytracer/core/render/shadingmath.h"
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

// The rays of hits first .. first + 8; past the count the last one again (computed, never written).
struct Block {
    std::uint32_t first;
    std::uint32_t n;
    alignas(32) std::uint32_t rays[LANES];
    Int8 lanes;   // the rays as lanes
    Int8 pairs;   // 0 .. 7, the last hit again past the count
};

Block LoadBlock(const ShadedHits& shaded, std::uint32_t first)
{
    Block b;
    b.first = first;
    b.n = Smaller(LANES, shaded.count - first);
    for (std::uint32_t k = 0; k < LANES; ++k) b.rays[k] = shaded.rays[first + Smaller(k, b.n - 1)];
    b.lanes = b.n == LANES ? Simd::LoadUnaligned(shaded.rays + first) : Int8::Load(b.rays);
    b.pairs = Simd::LanesUpTo(b.n - 1);
    return b;
}

// Field x, y or z of eight Vector3 records: base points at the field of record 0.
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

void PointLightDirections(const ShadedHits& shaded, const Vector3& position, Vector3* directions, float* distances,
                          std::uint8_t* lit)
{
    const Float8 lx = Float8::Broadcast(position.x), ly = Float8::Broadcast(position.y),
                 lz = Float8::Broadcast(position.z);
    for (std::uint32_t first = 0; first < shaded.count; first += LANES) {
        const Block b = LoadBlock(shaded, first);
        const std::uint32_t n = b.n;
        const Int8 hitBytes = Simd::Scale(b.lanes, sizeof(StreamHit));
        const Int8 vectorBytes = Simd::Scale(b.lanes, sizeof(Vector3));
        const Int8 colourBytes = Simd::Scale(b.lanes, sizeof(Vector4));
        const Float8 fx = GatherField(&shaded.hits->point.x, hitBytes) - lx;
        const Float8 fy = GatherField(&shaded.hits->point.y, hitBytes) - ly;
        const Float8 fz = GatherField(&shaded.hits->point.z, hitBytes) - lz;
        const Float8 squared = Dot3(fx, fy, fz, fx, fy, fz);
        const Float8 distance = Simd::Sqrt(squared);
        const Float8 inverse = Float8::Broadcast(1.0f) / distance;
        Float8 ux = fx * inverse, uy = fy * inverse, uz = fz * inverse;
        const std::uint32_t slowLanes = ~InlineUnit(squared).Bits() & ((1u << n) - 1);
        NormaliseSlowLanes(fx, fy, fz, slowLanes, n, ux, uy, uz);
        const Float8 facing = Dot3(ux, uy, uz, GatherField(&shaded.normals->x, vectorBytes),
                                   GatherField(&shaded.normals->y, vectorBytes),
                                   GatherField(&shaded.normals->z, vectorBytes));
        const Float8 opacity = GatherField(&shaded.surface->w, colourBytes);
        // Not lit: an opaque surface that the light reaches from behind.
        const std::uint32_t dark = ((opacity >= Float8::Broadcast(1)) & (opacity <= Float8::Broadcast(1)) &
                                    (facing > Float8::Broadcast(-0.0001f)))
                                       .Bits();
        Lanes3 L;
        alignas(32) float d[LANES];
        ux.Store(L.x), uy.Store(L.y), uz.Store(L.z);
        distance.Store(d);
        for (std::uint32_t k = 0; k < n; ++k) {
            directions[first + k] = Vector3{L.x[k], L.y[k], L.z[k]};
            distances[first + k] = d[k];
            lit[first + k] = (dark >> k & 1) ? 0 : 1;
        }
    }
}

void AddPointLight(const ShadedHits& shaded, const PointLightTerms& light, const Vector3* directions,
                   const float* distances, const std::uint8_t* lit, const Vector4* transmitted,
                   const std::uint32_t* shadowSlots, Vector4* direct)
{
    const Float8 one = Float8::Broadcast(1.0f), zero = Float8::Zero();
    const Float8 ax = Float8::Broadcast(light.attenuation.x), ay = Float8::Broadcast(light.attenuation.y),
                 az = Float8::Broadcast(light.attenuation.z);
    const Float8 blend = Float8::Broadcast(light.shadowBlend);
    const Float8 keep = Float8::Broadcast(1 - light.shadowBlend);
    const Float8 infinity = Float8::Broadcast(INFINITE);
    const Float8 colourX = Float8::Broadcast(light.colour.x), colourY = Float8::Broadcast(light.colour.y),
                 colourZ = Float8::Broadcast(light.colour.z);
    for (std::uint32_t first = 0; first < shaded.count; first += LANES) {
        const Block b = LoadBlock(shaded, first);
        const std::uint32_t n = b.n;
        std::uint32_t litLanes = 0, glossyLanes = 0;
        for (std::uint32_t k = 0; k < n; ++k) {
            if (!lit[first + k]) continue;
            litLanes |= 1u << k;
            const Vector4& ks = shaded.materials[b.rays[k]]->specular;
            if (ks.x != 0 || ks.y != 0 || ks.z != 0 || ks.w != 0) glossyLanes |= 1u << k;
        }
        if (litLanes == 0) {
            for (std::uint32_t k = 0; k < n; ++k) direct[b.rays[k]].w = shaded.surface[b.rays[k]].w;
            continue;
        }
        const Int8 vectorBytes = Simd::Scale(b.lanes, sizeof(Vector3));
        const Int8 colourBytes = Simd::Scale(b.lanes, sizeof(Vector4));
        const Int8 pairBytes = Simd::Scale(b.pairs, sizeof(Vector3));
        const Float8 Lx = GatherField(&directions[first].x, pairBytes), Ly = GatherField(&directions[first].y, pairBytes),
                     Lz = GatherField(&directions[first].z, pairBytes);
        const Float8 Nx = GatherField(&shaded.normals->x, vectorBytes), Ny = GatherField(&shaded.normals->y, vectorBytes),
                     Nz = GatherField(&shaded.normals->z, vectorBytes);
        const Float8 cosTheta = Dot3(Lx, Ly, Lz, Nx, Ny, Nz);

        // A surface without a specular colour still multiplies it (by a zero power): its zeros keep their signs.
        Lanes3 specular;
        for (std::uint32_t k = 0; k < LANES; ++k) {
            const Vector4& ks = shaded.materials[b.rays[k]]->specular;
            specular.x[k] = ks.x, specular.y[k] = ks.y, specular.z[k] = ks.z;
        }
        const Float8 ksx = Float8::Load(specular.x), ksy = Float8::Load(specular.y), ksz = Float8::Load(specular.z);
        Float8 spec = zero;
        if (glossyLanes != 0) {
            const Float8 twice = Float8::Broadcast(2.0f) * cosTheta;
            const Float8 rx = Nx * twice - Lx, ry = Ny * twice - Ly, rz = Nz * twice - Lz;
            const Float8 squared = Dot3(rx, ry, rz, rx, ry, rz);
            const Float8 inverse = one / Simd::Sqrt(squared);
            Float8 Rx = rx * inverse, Ry = ry * inverse, Rz = rz * inverse;
            const std::uint32_t slowLanes = glossyLanes & ~InlineUnit(squared).Bits();
            NormaliseSlowLanes(rx, ry, rz, slowLanes, n, Rx, Ry, Rz);
            const Float8 Vx = GatherField(&shaded.viewDirections->x, vectorBytes),
                         Vy = GatherField(&shaded.viewDirections->y, vectorBytes),
                         Vz = GatherField(&shaded.viewDirections->z, vectorBytes);
            // max(0, x) as std::max(0.0f, x): zero for a NaN.
            const Float8 s = Simd::Max(Dot3(Vx, Vy, Vz, Rx, Ry, Rz), zero);
            // One exponent for every glossy lane (one material) takes the vector power.
            float q = 0;
            bool seen = false, shared = true;
            for (std::uint32_t k = 0; k < n; ++k) {
                if (!(glossyLanes >> k & 1)) continue;
                const float shininess = shaded.materials[b.rays[k]]->shininess;
                if (!seen) q = shininess, seen = true;
                shared = shared && shininess == q;
            }
            std::uint64_t whole = 0;
            Float8 powers;
            if (shared && WholeExponent(q, whole)) {
                powers = WholePower(s, whole);
            } else {
                alignas(32) float bases[LANES], values[LANES];
                s.Store(bases);
                for (std::uint32_t k = 0; k < LANES; ++k)
                    values[k] = k < n && (glossyLanes >> k & 1)
                                    ? ShininessPower(bases[k], shaded.materials[b.rays[k]]->shininess)
                                    : 0.0f;
                powers = Float8::Load(values);
            }
            spec = Simd::Select(Mask8::FromBits(glossyLanes), zero, powers);
        }

        const Float8 distance = GatherField(distances + first, Simd::Scale(b.pairs, sizeof(float)));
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
        const Float8 kdx = GatherField(&shaded.surface->x, colourBytes), kdy = GatherField(&shaded.surface->y, colourBytes),
                     kdz = GatherField(&shaded.surface->z, colourBytes);
        Lanes3 out;
        (GatherField(&direct->x, colourBytes) + (spec * ksx + absDiff * kdx) * cx).Store(out.x);
        (GatherField(&direct->y, colourBytes) + (spec * ksy + absDiff * kdy) * cy).Store(out.y);
        (GatherField(&direct->z, colourBytes) + (spec * ksz + absDiff * kdz) * cz).Store(out.z);
        for (std::uint32_t k = 0; k < n; ++k) {
            Vector4& D = direct[b.rays[k]];
            if (litLanes >> k & 1) D.x = out.x[k], D.y = out.y[k], D.z = out.z[k];
            D.w = shaded.surface[b.rays[k]].w;
        }
    }
}

}  // namespace KELO

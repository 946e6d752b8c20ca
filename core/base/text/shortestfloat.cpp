/*
 * Finds the fewest decimal digits that round back to a given float, in the manner of the Ryu
 * algorithm. ShortestFloatDecimal splits the float into an integer mantissa and a binary exponent,
 * frames it with the halfway points to its neighbours, and scales all three to a power of ten by
 * integer multiplication with tables built at compile time. It then drops digits from the three
 * together while a shorter number still fits between the bounds, and rounds what is left.
 */
#include "base/text/shortestfloat.h"

#include <array>
#include <bit>

namespace KELO {
namespace {

constexpr int MANTISSA_BITS = 23;
constexpr int BIAS = 127;
constexpr int POW5_INV_BITCOUNT = 59;
constexpr int POW5_BITCOUNT = 61;
// The largest finite float has e2 = 102, so q reaches 30; the smallest has e2 = -151, so i reaches
// 46. Both tables end exactly there.
constexpr int POW5_INV_COUNT = 31;
constexpr int POW5_COUNT = 47;

using U128 = unsigned __int128;

constexpr int BitLength(U128 v)
{
    int n = 0;
    for (; v != 0; v >>= 1) ++n;
    return n;
}

constexpr U128 Pow5(int i)
{
    U128 p = 1;
    for (int k = 0; k < i; ++k) p *= 5;
    return p;
}

// floor(2^(bits(5^i) - 1 + POW5_INV_BITCOUNT) / 5^i) + 1.
constexpr std::array<std::uint64_t, POW5_INV_COUNT> POW5_INV_SPLIT = [] {
    std::array<std::uint64_t, POW5_INV_COUNT> table{};
    for (int i = 0; i < POW5_INV_COUNT; ++i) {
        const U128 p = Pow5(i);
        const int shift = BitLength(p) - 1 + POW5_INV_BITCOUNT;
        // 2^128 is one past the largest value: 5^i never divides it, so the quotient is the same.
        const U128 quotient = shift == 128 ? ~U128(0) / p : (U128(1) << shift) / p;
        table[i] = static_cast<std::uint64_t>(quotient + 1);
    }
    return table;
}();

// The top POW5_BITCOUNT bits of 5^i.
constexpr std::array<std::uint64_t, POW5_COUNT> POW5_SPLIT = [] {
    std::array<std::uint64_t, POW5_COUNT> table{};
    for (int i = 0; i < POW5_COUNT; ++i) {
        const U128 p = Pow5(i);
        const int shift = BitLength(p) - POW5_BITCOUNT;
        table[i] = static_cast<std::uint64_t>(shift >= 0 ? p >> shift : p << -shift);
    }
    return table;
}();

// The bit length of 5^e, then the whole parts of log10(2^e) and log10(5^e), for small e from 0 up:
// with e = 3, 3652077 >> 19 is 6, and 7 is the length of 125.
constexpr std::int32_t Pow5Bits(std::int32_t e) { return static_cast<std::int32_t>((static_cast<std::uint32_t>(e) * 1217359) >> 19) + 1; }
constexpr std::uint32_t Log10Pow2(std::int32_t e) { return (static_cast<std::uint32_t>(e) * 78913) >> 18; }
constexpr std::uint32_t Log10Pow5(std::int32_t e) { return (static_cast<std::uint32_t>(e) * 732923) >> 20; }

constexpr bool MultipleOfPowerOf5(std::uint32_t value, std::uint32_t p)
{
    std::uint32_t count = 0;
    for (; value != 0 && value % 5 == 0; value /= 5) ++count;
    return count >= p;
}

constexpr bool MultipleOfPowerOf2(std::uint32_t value, std::uint32_t p) { return (value & ((1u << p) - 1)) == 0; }

// (m * factor) >> shift, shift above 32.
inline std::uint32_t MulShift(std::uint32_t m, std::uint64_t factor, std::int32_t shift)
{
    // m stays below 2^26 and factor below 2^61, so the sum fits 64 bits.
    const std::uint64_t low = static_cast<std::uint64_t>(m) * static_cast<std::uint32_t>(factor);
    const std::uint64_t high = static_cast<std::uint64_t>(m) * (factor >> 32);
    const std::uint64_t sum = (low >> 32) + high;
    return static_cast<std::uint32_t>(sum >> (shift - 32));
}

inline std::uint32_t MulPow5InvDivPow2(std::uint32_t m, std::uint32_t q, std::int32_t j) { return MulShift(m, POW5_INV_SPLIT[q], j); }
inline std::uint32_t MulPow5DivPow2(std::uint32_t m, std::uint32_t i, std::int32_t j) { return MulShift(m, POW5_SPLIT[i], j); }

}  // namespace

ShortestDecimal ShortestFloatDecimal(float x)
{
    // x must be finite: an exponent field of 255 would make q 31, past the end of POW5_INV_SPLIT.
    // FloatToChars handles NaN and the infinities before it calls.
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    const bool negative = (bits >> 31) != 0;
    const std::uint32_t ieeeMantissa = bits & ((1u << MANTISSA_BITS) - 1);
    const std::uint32_t ieeeExponent = (bits >> MANTISSA_BITS) & 0xFF;
    if (ieeeExponent == 0 && ieeeMantissa == 0) return {0, 0, negative};

    std::int32_t e2;
    std::uint32_t m2;
    if (ieeeExponent == 0) {
        // The extra -2 makes up for the factor 4 below, which turns the halfway points into
        // integers.
        e2 = 1 - BIAS - MANTISSA_BITS - 2;
        m2 = ieeeMantissa;
    } else {
        e2 = static_cast<std::int32_t>(ieeeExponent) - BIAS - MANTISSA_BITS - 2;
        m2 = (1u << MANTISSA_BITS) | ieeeMantissa;
    }
    // A reader that rounds ties to even takes both halfway points to x only if its mantissa is
    // even.
    const bool even = (m2 & 1) == 0;
    const bool acceptBounds = even;

    // The interval of the numbers that round to x: [mm, mp] around mv, all times 2^e2.
    const std::uint32_t mv = 4 * m2;
    const std::uint32_t mp = 4 * m2 + 2;
    // At a power of two the neighbour below is half as far away, so mm is mv - 1 instead of mv -
    // 2; the smallest normal float is the exception.
    const std::uint32_t mmShift = ieeeMantissa != 0 || ieeeExponent <= 1;
    const std::uint32_t mm = 4 * m2 - 1 - mmShift;

    // The interval in decimal: vr, vp, vm times 10^e10.
    std::uint32_t vr, vp, vm;
    std::int32_t e10;
    bool vmIsTrailingZeros = false, vrIsTrailingZeros = false;
    std::uint32_t lastRemovedDigit = 0;
    if (e2 >= 0) {
        const std::uint32_t q = Log10Pow2(e2);
        e10 = static_cast<std::int32_t>(q);
        const std::int32_t k = POW5_INV_BITCOUNT + Pow5Bits(static_cast<std::int32_t>(q)) - 1;
        const std::int32_t i = -e2 + static_cast<std::int32_t>(q) + k;
        vr = MulPow5InvDivPow2(mv, q, i);
        vp = MulPow5InvDivPow2(mp, q, i);
        vm = MulPow5InvDivPow2(mm, q, i);
        if (q != 0 && (vp - 1) / 10 <= vm / 10) {
            // The digit removed last is needed: computed one power further on.
            const std::int32_t l = POW5_INV_BITCOUNT + Pow5Bits(static_cast<std::int32_t>(q - 1)) - 1;
            lastRemovedDigit = MulPow5InvDivPow2(mv, q - 1, -e2 + static_cast<std::int32_t>(q) - 1 + l) % 10;
        }
        // A bound that is exact in decimal counts only under acceptBounds: vm is then flagged,
        // while an upper bound not accepted is shut out by lowering vp.
        if (q <= 9) {
            // Only one of mp, mv and mm can be a multiple of 5, if any.
            if (mv % 5 == 0)
                vrIsTrailingZeros = MultipleOfPowerOf5(mv, q);
            else if (acceptBounds)
                vmIsTrailingZeros = MultipleOfPowerOf5(mm, q);
            else
                vp -= MultipleOfPowerOf5(mp, q);
        }
    } else {
        const std::uint32_t q = Log10Pow5(-e2);
        e10 = static_cast<std::int32_t>(q) + e2;
        // m * 2^e2 / 10^e10 equals m * 5^i / 2^q. For 1.0f, e2 = -25, q = 17, e10 = -8 and i = 8
        // give vr = 100000000, vp = 100000005, vm = 99999997.
        const std::int32_t i = -e2 - static_cast<std::int32_t>(q);
        const std::int32_t k = Pow5Bits(i) - POW5_BITCOUNT;
        std::int32_t j = static_cast<std::int32_t>(q) - k;
        vr = MulPow5DivPow2(mv, static_cast<std::uint32_t>(i), j);
        vp = MulPow5DivPow2(mp, static_cast<std::uint32_t>(i), j);
        vm = MulPow5DivPow2(mm, static_cast<std::uint32_t>(i), j);
        if (q != 0 && (vp - 1) / 10 <= vm / 10) {
            // i + 1 stays inside POW5_SPLIT: i is 46 only for e2 = -150 and -151, where the bounds
            // lie more than ten apart and this branch is not taken.
            j = static_cast<std::int32_t>(q) - 1 - (Pow5Bits(i + 1) - POW5_BITCOUNT);
            lastRemovedDigit = MulPow5DivPow2(mv, static_cast<std::uint32_t>(i + 1), j) % 10;
        }
        if (q <= 1) {
            // mv has at least q trailing zero bits, so vr is exact.
            vrIsTrailingZeros = true;
            if (acceptBounds)
                vmIsTrailingZeros = mmShift == 1;   // mm = mv - 2, which has a trailing zero bit
            else
                --vp;   // mp = mv + 2, which has a trailing zero bit
        } else if (q < 31) {
            vrIsTrailingZeros = MultipleOfPowerOf2(mv, q - 1);
        }
    }

    // The shortest digits in the interval, rounded to the nearest.
    std::int32_t removed = 0;
    std::uint32_t output;
    if (vmIsTrailingZeros || vrIsTrailingZeros) {
        while (vp / 10 > vm / 10) {
            vmIsTrailingZeros &= vm % 10 == 0;
            vrIsTrailingZeros &= lastRemovedDigit == 0;
            lastRemovedDigit = vr % 10;
            vr /= 10;
            vp /= 10;
            vm /= 10;
            ++removed;
        }
        if (vmIsTrailingZeros) {
            // vm itself is an allowed result here, so its zeros can go too. It is exact and not
            // zero, so the loop ends.
            while (vm % 10 == 0) {
                vrIsTrailingZeros &= lastRemovedDigit == 0;
                lastRemovedDigit = vr % 10;
                vr /= 10;
                vp /= 10;
                vm /= 10;
                ++removed;
            }
        }
        if (vrIsTrailingZeros && lastRemovedDigit == 5 && vr % 2 == 0) lastRemovedDigit = 4;   // a tie goes to even
        // A vr equal to vm is below the interval unless that bound is exact and accepted, so it
        // goes up by one.
        output = vr + ((vr == vm && (!acceptBounds || !vmIsTrailingZeros)) || lastRemovedDigit >= 5);
    } else {
        // For 0.3f, vr, vp and vm start at 300000011, 300000026 and 299999997 with e10 = -9; eight
        // turns leave 3, 3 and 2, and the result is 3 * 10^-1.
        while (vp / 10 > vm / 10) {
            lastRemovedDigit = vr % 10;
            vr /= 10;
            vp /= 10;
            vm /= 10;
            ++removed;
        }
        output = vr + (vr == vm || lastRemovedDigit >= 5);
    }
    return {output, e10 + removed, negative};
}

}  // namespace KELO

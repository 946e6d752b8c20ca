#pragma once
// The large lists of a geometry block, scanned straight from the reader's window: the entries of a vertex
// pool ("P(x y z)", "N(x y z)", "T(u v)", or as the program's writer lays them out, "P=(x, y, z)") and
// the numbers of a primitive group (bare, or with the writer's prefixes: "TNI=5"), in the plain forms
// written files hold them. A scan stops before the first entry it does not take (a comment, a colour, a
// special or very long number, an error, the list's end, an entry that may go on past the window), which
// the parser then reads its own careful way; what a scan takes, it reads exactly as the parser does,
// with the same correctly rounded numbers.
//
// A scan reads bytes up to `end`, the window's end, where a zero byte always follows; it begins no entry
// at or after `stop`. Both scans return where they stopped, past the gaps after their last entry, so
// the place a scan from an entry's start stops at does not depend on where the scan began: a list cut into
// chunks at any entry start reads as the whole list does.

#include "base/math/vector2.h"
#include "base/math/vector3.h"
#include "base/text/decimalfloat.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace KELO::FhsLists {

// The bytes the pool's reader passes between entries, and between the numbers of one entry.
inline bool IsPoolGap(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '='; }
inline bool IsNumberGap(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; }
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// The bytes the primitive group's reader passes between numbers: blanks, and the letters and '=' of
// the writer's prefixes ("TNI=").
inline bool IsIndexGap(char c) { return IsBlank(c) || c == 'T' || c == 'N' || c == 'I' || c == 'C' || c == '='; }

// count numbers and the closing bracket after the '(' at p; the byte after the bracket, or null when the
// entry is not in its plain form.
inline const char* ScanBracketed(const char* p, const char* end, float* out, int count)
{
    ++p;
    for (int k = 0; k < count; ++k) {
        while (IsNumberGap(*p)) ++p;
        if (!Decimal::Quick(p, out[k])) return nullptr;
        // A number that reaches the window's end may go on in the bytes to come; one glued to other text
        // is read the careful way.
        if (p >= end || !(IsNumberGap(*p) || *p == ')')) return nullptr;
    }
    while (IsBlank(*p)) ++p;
    return *p == ')' ? p + 1 : nullptr;
}

// Where an entry of a pool may begin: 'P', 'N' or 'T' and its bracket, with or without a '=' between
// them. (A '=' is never the window's last byte when it is looked at: the zero byte follows the window.)
inline bool IsPoolHead(const char* p)
{
    return (*p == 'P' || *p == 'N' || *p == 'T') && (p[1] == '(' || (p[1] == '=' && p[2] == '('));
}

// Pool entries into out.Position, out.Normal and out.TexCoord, in order.
template <class Out>
const char* ScanPool(const char* at, const char* stop, const char* end, Out& out)
{
    for (;;) {
        while (IsPoolGap(*at)) ++at;
        if (at >= stop || !IsPoolHead(at)) return at;
        float v[3];
        const char* next = ScanBracketed(at[1] == '(' ? at + 1 : at + 2, end, v, *at == 'T' ? 2 : 3);
        if (!next) return at;
        if (*at == 'P')
            out.Position(Vector3{v[0], v[1], v[2]});
        else if (*at == 'N')
            out.Normal(Vector3{v[0], v[1], v[2]});
        else
            out.TexCoord(Vector2{v[0], v[1]});
        at = next;
    }
}

// Where a number of a primitive group may begin: a digit after a blank or after the '=' of a prefix.
inline bool IsIndexHead(const char* p) { return *p >= '0' && *p <= '9' && (IsBlank(p[-1]) || p[-1] == '='); }

// Unsigned numbers below vertexCount, each followed by a byte that is no digit, appended to out.
inline const char* ScanIndices(const char* at, const char* stop, const char* end, std::uint64_t vertexCount,
                               std::vector<std::uint32_t>& out)
{
    constexpr std::uint64_t LARGEST = std::numeric_limits<std::int32_t>::max();
    for (;;) {
        while (IsIndexGap(*at)) ++at;
        if (at >= stop) return at;
        const char* p = at;
        std::uint64_t value = 0;
        while (Decimal::IsDigitByte(*p) && p - at < 10) value = value * 10 + static_cast<unsigned>(*p++ - '0');
        // Out of range, more digits, or digits that may go on past the window: read the careful way.
        if (p == at || p >= end || Decimal::IsDigitByte(*p) || value > LARGEST || value >= vertexCount) return at;
        out.push_back(static_cast<std::uint32_t>(value));
        at = p;
    }
}

}  // namespace KELO::FhsLists

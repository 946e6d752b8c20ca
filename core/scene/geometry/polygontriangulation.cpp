#include "scene/geometry/polygontriangulation.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace KELO {

namespace {

struct Point {
    double x, y;
    bool operator==(const Point&) const = default;
};

// Twice the signed area of the triangle abc: positive when it turns counter-clockwise.
double Turn(const Point& a, const Point& b, const Point& c)
{
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

double Span(const Point& a, const Point& b) { return std::abs(b.x - a.x) + std::abs(b.y - a.y); }

// The polygon in its own plane: its corners seen along the largest component of its normal (Newell's,
// which suits polygons that are not quite flat), turned so that the outline runs counter-clockwise.
class Plane {
public:
    explicit Plane(std::span<const Vector3> corners)
    {
        const std::size_t n = corners.size();
        double normal[3] = {0, 0, 0};
        for (std::size_t i = 0; i < n; ++i) {
            const Vector3& a = corners[i];
            const Vector3& b = corners[(i + 1) % n];
            normal[0] += (double(a.y) - b.y) * (double(a.z) + b.z);
            normal[1] += (double(a.z) - b.z) * (double(a.x) + b.x);
            normal[2] += (double(a.x) - b.x) * (double(a.y) + b.y);
        }
        int axis = 0;
        for (int k = 1; k < 3; ++k)
            if (std::abs(normal[k]) > std::abs(normal[axis])) axis = k;
        // The two other axes, in the order that keeps the outline counter-clockwise seen from the normal.
        u = (axis + 1) % 3;
        v = (axis + 2) % 3;
        if (normal[axis] < 0) std::swap(u, v);

        double largest = 0, perimeter = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const Point q = At(corners[i]);
            largest = std::max({largest, std::abs(q.x), std::abs(q.y)});
            perimeter += Span(q, At(corners[(i + 1) % n]));
        }
        // Float corners meant to lie on one line are off it by their rounding, which grows with their
        // distance from the origin: a turn counts as going straight on when it is within what that
        // rounding could make of it.
        unit = 4 * double(FLT_EPSILON) * largest;
        // Twice the area, against what rounding could make of it; a corner that is no number leaves no
        // area either.
        flat = std::isfinite(perimeter) && std::isfinite(normal[axis]) && perimeter > 0 &&
               std::abs(normal[axis]) > unit * perimeter;
    }

    // False when the polygon has no area: all its corners on one line or one point.
    bool HasArea() const { return flat; }
    Point At(const Vector3& corner) const
    {
        const float c[3] = {corner.x, corner.y, corner.z};
        return {c[u], c[v]};
    }
    // How far from zero Turn(a, b, c) may be and still mean going straight on.
    double Straight(const Point& a, const Point& b, const Point& c) const { return unit * (Span(a, b) + Span(b, c)); }

private:
    int u = 0, v = 1;
    double unit = 0;
    bool flat = false;
};

bool Convex(std::span<const Vector3> corners, const Plane& plane)
{
    const std::size_t n = corners.size();
    double turning = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point a = plane.At(corners[(i + n - 1) % n]);
        const Point b = plane.At(corners[i]);
        const Point c = plane.At(corners[(i + 1) % n]);
        const double cross = Turn(a, b, c);
        if (cross < -plane.Straight(a, b, c)) return false;
        // Below five corners no outline that only turns left can go round twice.
        if (n >= 5) turning += std::atan2(cross, (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y));
    }
    // Round once (2 pi), not twice as a star's outline does (4 pi).
    return turning < 3 * std::numbers::pi;
}

void Fan(std::size_t n, std::vector<std::uint32_t>& triangles)
{
    for (std::size_t i = 1; i + 1 < n; ++i)
        triangles.insert(triangles.end(), {0u, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + 1)});
}

// Cuts ears off the counter-clockwise outline until one triangle is left. An ear is a corner that turns
// left and whose triangle with its two neighbours holds no other corner, in it or on its edges: cutting
// it leaves the rest of the outline as it was. Only corners that do not turn left can lie in such a
// triangle, so only those are tested.
class EarCutter {
public:
    EarCutter(std::span<const Vector3> corners, const Plane& plane_, std::vector<std::uint32_t>& out)
        : plane(plane_), triangles(out)
    {
        for (const Vector3& corner : corners) p.push_back(plane.At(corner));
        const std::size_t n = p.size();
        prev.resize(n);
        next.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            prev[i] = static_cast<std::uint32_t>((i + n - 1) % n);
            next[i] = static_cast<std::uint32_t>((i + 1) % n);
        }
        for (std::uint32_t i = 0; i < n; ++i)
            if (!Left(i)) notLeft.push_back(i);
        removed.assign(n, 0);
        // Far more than any real outline needs; a hostile one is finished as a fan instead.
        budget = 8 * static_cast<std::uint64_t>(n) * (notLeft.size() + 1) + 4096;
    }

    void Run()
    {
        std::size_t remaining = p.size();
        std::uint32_t at = 0;
        std::size_t misses = 0;
        while (remaining > 3 && work < budget) {
            if (IsEar(at)) {
                at = Cut(at);
                --remaining;
                misses = 0;
            } else if (++misses < remaining) {
                at = next[at];
            } else {
                // Once round without an ear: a corner on a straight line (or a spike) costs nothing to cut;
                // failing that, the outline crosses itself or rounding misleads, and any corner turning
                // left will do.
                at = Cut(Fallback(at));
                --remaining;
                misses = 0;
            }
        }
        // What is left: one triangle, or, after the budget ran out, a fan.
        const std::uint32_t first = at;
        for (std::uint32_t b = next[first]; next[b] != first; b = next[b]) Emit(first, b, next[b]);
    }

private:
    bool Left(std::uint32_t i) const { return Turns(p[prev[i]], p[i], p[next[i]]) > 0; }
    // -1, 0 or 1: right, straight on (within rounding) or left.
    int Turns(const Point& a, const Point& b, const Point& c) const
    {
        const double turn = Turn(a, b, c);
        const double straight = plane.Straight(a, b, c);
        return turn > straight ? 1 : turn < -straight ? -1 : 0;
    }

    bool IsEar(std::uint32_t b)
    {
        if (!Left(b)) return false;
        const std::uint32_t a = prev[b], c = next[b];
        const Point &pa = p[a], &pb = p[b], &pc = p[c];
        const double minX = std::min({pa.x, pb.x, pc.x}), maxX = std::max({pa.x, pb.x, pc.x});
        const double minY = std::min({pa.y, pb.y, pc.y}), maxY = std::max({pa.y, pb.y, pc.y});
        std::size_t stale = 0;
        bool ear = true;
        for (std::uint32_t j : notLeft) {
            ++work;
            if (removed[j] || Left(j)) {
                ++stale;
                continue;
            }
            if (j == a || j == c) continue;
            const Point& q = p[j];
            if (q.x < minX || q.x > maxX || q.y < minY || q.y > maxY) continue;
            if (q == pa || q == pb || q == pc) continue;
            if (Turns(pa, pb, q) >= 0 && Turns(pb, pc, q) >= 0 && Turns(pc, pa, q) >= 0) {
                ear = false;
                break;
            }
        }
        // Corners cut or turned convex leave the list now and then, so the tests stay with those that count.
        if (stale > notLeft.size() / 2)
            std::erase_if(notLeft, [this](std::uint32_t j) { return removed[j] || Left(j); });
        return ear;
    }

    std::uint32_t Fallback(std::uint32_t from) const
    {
        std::uint32_t i = from;
        do {
            if (Turns(p[prev[i]], p[i], p[next[i]]) == 0) return i;
            i = next[i];
        } while (i != from);
        do {
            if (Left(i)) return i;
            i = next[i];
        } while (i != from);
        return from;
    }

    // Emits the ear at b and takes it out of the outline. Cutting goes on at its predecessor: only the
    // two neighbours of a cut can have become ears, and going back first cuts a strip (a spiral's arm)
    // from its end in one sweep instead of one trip round the outline per ear.
    std::uint32_t Cut(std::uint32_t b)
    {
        const std::uint32_t a = prev[b], c = next[b];
        Emit(a, b, c);
        next[a] = c;
        prev[c] = a;
        removed[b] = 1;
        return a;
    }

    void Emit(std::uint32_t a, std::uint32_t b, std::uint32_t c) { triangles.insert(triangles.end(), {a, b, c}); }

    std::vector<Point> p;
    const Plane& plane;
    std::vector<std::uint32_t>& triangles;
    std::vector<std::uint32_t> prev, next;
    std::vector<std::uint32_t> notLeft;   // corners that did not turn left when last looked at
    std::vector<char> removed;
    std::uint64_t work = 0;
    std::uint64_t budget = 0;
};

}  // namespace

bool IsConvexPolygon(std::span<const Vector3> corners)
{
    if (corners.size() < 4) return true;
    const Plane plane(corners);
    return !plane.HasArea() || Convex(corners, plane);
}

bool TriangulatePolygon(std::span<const Vector3> corners, std::vector<std::uint32_t>& triangles)
{
    const std::size_t n = corners.size();
    if (n > MAX_TRIANGULATED_CORNERS) return false;
    if (n < 3) return true;
    if (IsConvexPolygon(corners)) {
        Fan(n, triangles);
        return true;
    }
    triangles.reserve(triangles.size() + 3 * (n - 2));
    EarCutter(corners, Plane(corners), triangles).Run();
    return true;
}

}  // namespace KELO

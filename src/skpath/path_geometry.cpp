#include "skpath/path_geometry.h"

#include "plat/panic.h"

#include <cmath>
#include <cstddef>

namespace ft::skpath::path_geometry {
namespace {

// Interpolation written as p + (q - p) * t everywhere, so every split of a curve agrees to the bit.
Point lerp(Point p, Point q, float t) { return {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t}; }

// between(a, b, c): b lies in the closed range spanned by a and c.
bool between(float a, float b, float c) { return (a - b) * (c - b) <= 0.0f; }

// Splits at t = 0.5 into two conics of equal weight. When the whole conic runs monotonically in y,
// rounding must not let a half turn back, so the midpoint and the controls are pulled into range.
void chop_conic_in_half(const Conic& c, Conic& first, Conic& second) {
    const float s = 1.0f / (1.0f + c.weight);
    const Point wp1{c.weight * c.p1.x, c.weight * c.p1.y};
    Point m{(c.p0.x + 2.0f * wp1.x + c.p2.x) * s * 0.5f, (c.p0.y + 2.0f * wp1.y + c.p2.y) * s * 0.5f};
    if (!std::isfinite(m.x * m.y)) {
        const double scale = 0.5 / (1.0 + double(c.weight));
        const double w2 = 2.0 * double(c.weight);
        m.x = float(scale * (double(c.p2.x) + (w2 * double(c.p1.x) + double(c.p0.x))));
        m.y = float(scale * (double(c.p2.y) + (w2 * double(c.p1.y) + double(c.p0.y))));
    }
    const float half_weight = std::sqrt(0.5f + c.weight * 0.5f);
    first = {c.p0, {(c.p0.x + wp1.x) * s, (c.p0.y + wp1.y) * s}, m, half_weight};
    second = {m, {(wp1.x + c.p2.x) * s, (wp1.y + c.p2.y) * s}, c.p2, half_weight};

    if (!between(c.p0.y, c.p1.y, c.p2.y)) return;
    if (!between(c.p0.y, m.y, c.p2.y)) {
        const float y = std::fabs(m.y - c.p0.y) < std::fabs(m.y - c.p2.y) ? c.p0.y : c.p2.y;
        first.p2.y = y;
        second.p0.y = y;
    }
    if (!between(c.p0.y, first.p1.y, first.p2.y)) first.p1.y = c.p0.y;
    if (!between(second.p0.y, second.p1.y, c.p2.y)) second.p1.y = c.p2.y;
}

Point* subdivide(const Conic& c, Point* out, unsigned level) {
    if (level == 0) {
        *out++ = c.p1;
        *out++ = c.p2;
        return out;
    }
    Conic first, second;
    chop_conic_in_half(c, first, second);
    out = subdivide(first, out, level - 1);
    return subdivide(second, out, level - 1);
}

}  // namespace

std::array<Point, 7> chop_cubic_at(Point a, Point b, Point c, Point d, float t) {
    const Point ab = lerp(a, b, t);
    const Point bc = lerp(b, c, t);
    const Point cd = lerp(c, d, t);
    const Point abc = lerp(ab, bc, t);
    const Point bcd = lerp(bc, cd, t);
    const Point abcd = lerp(abc, bcd, t);
    return {a, ab, abc, abcd, bcd, cd, d};
}

void conic_to_quads(const Conic& conic, std::span<Point> out, unsigned levels) {
    require(levels < 30 && out.size() >= (std::size_t{2} << levels), "conic_to_quads: output buffer too small");
    subdivide(conic, out.data(), levels);
}

}  // namespace ft::skpath::path_geometry

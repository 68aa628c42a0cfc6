/*
 * Builds the one-byte-a-pixel coverage masks used by the shadow code. Each pixel is sampled at its
 * centre: rounded rectangles by signed distance from a core rectangle shrunk by the corner radius,
 * discs by distance from the centre, each with a linear ramp about one pixel wide. Every mask
 * comes from empty_mask, which bounds its size. stretch_spans splits one axis so that a single
 * column or row of a short mask covers a long range.
 */
#include "core/ui/ds/paint/shape.h"

#include <algorithm>
#include <cmath>

#include "core/ui/ds/geometry.h"

namespace ft::ds::shape {

namespace {

// Signed distance of (X, Y) from the core rectangle: Euclidean outside, minus the distance to
// the nearest edge inside.
float core_distance(float X, float Y, float cl, float ct, float cr, float cb) {
    const float dx = std::max({cl - X, 0.0f, X - cr});
    const float dy = std::max({ct - Y, 0.0f, Y - cb});
    if (dx > 0 || dy > 0) return std::hypot(dx, dy);
    return -std::min({X - cl, cr - X, Y - ct, cb - Y});
}

// Pixels whose centre lies more than half a pixel outside r stay zero. Coverage is rho + 0.5 minus
// the distance from the core, so an edge at 10.25 gives pixel 10 (centre 10.5, distance −0.25) a
// value of 0.75, byte 191, and pixel 9 nothing.
std::optional<ShadowMask> rounded_over(EdgeRect r, float rho, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                                       std::int64_t y1) {
    if (!(r.r - r.l > 0) || !(r.b - r.t > 0)) return std::nullopt;
    std::optional<ShadowMask> m = empty_mask(x0, y0, x1, y1);
    if (!m) return std::nullopt;
    const float cl = r.l + rho, cr = r.r - rho, ct = r.t + rho, cb = r.b - rho;
    for (std::int32_t j = 0; j < m->height; ++j) {
        const float Y = static_cast<float>(m->y0 + j) + 0.5f;
        if (Y < r.t - 0.5f || Y > r.b + 0.5f) continue;
        std::uint8_t* row = m->pixels.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(m->width);
        for (std::int32_t i = 0; i < m->width; ++i) {
            const float X = static_cast<float>(m->x0 + i) + 0.5f;
            if (X < r.l - 0.5f || X > r.r + 0.5f) continue;
            row[i] = coverage_byte(rho + 0.5f - core_distance(X, Y, cl, ct, cr, cb));
        }
    }
    return m;
}

}  // namespace

// Refuses an empty range, a side above INT32_MAX, or more than MAX_MASK_BYTES bytes (a 20000 by
// 20000 range, say). The product is taken in unsigned 64 bits, so it cannot overflow first.
std::optional<ShadowMask> empty_mask(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    const std::int64_t w = x1 - x0, h = y1 - y0;
    if (w > 0x7fffffff || h > 0x7fffffff ||
        static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > MAX_MASK_BYTES)
        return std::nullopt;
    ShadowMask m;
    m.x0 = static_cast<std::int32_t>(x0);
    m.y0 = static_cast<std::int32_t>(y0);
    m.width = static_cast<std::int32_t>(w);
    m.height = static_cast<std::int32_t>(h);
    m.pixels.assign(static_cast<std::size_t>(w * h), 0);
    return m;
}

// The pixel range reaches half a pixel past each edge, so the outer half of the ramp fits.
std::optional<ShadowMask> rounded_rect_coverage(EdgeRect r, float rho) {
    return rounded_over(r, rho, to_i32(std::floor(r.l - 0.5f)), to_i32(std::floor(r.t - 0.5f)),
                        to_i32(std::ceil(r.r + 0.5f)), to_i32(std::ceil(r.b + 0.5f)));
}

// Covers only the pixels the rectangle's edges span, with no half-pixel margin, so its bounds
// match the element being cut out of a shadow.
std::optional<ShadowMask> cutout_coverage(EdgeRect r, float rho) {
    return rounded_over(r, rho, to_i32(std::floor(r.l)), to_i32(std::floor(r.t)), to_i32(std::ceil(r.r)),
                        to_i32(std::ceil(r.b)));
}

// R is rho + 0.5, so pixels whose centre is within rho − 0.5 of the centre are full and the ramp
// ends at R. A radius of zero, a negative radius or NaN gives no mask.
std::optional<ShadowMask> disc_coverage(float cx, float cy, float rho) {
    if (!(rho > 0)) return std::nullopt;
    const float R = rho + 0.5f;
    std::optional<ShadowMask> m = empty_mask(to_i32(std::floor(cx - R)), to_i32(std::floor(cy - R)),
                                             to_i32(std::ceil(cx + R)), to_i32(std::ceil(cy + R)));
    if (!m) return std::nullopt;
    for (std::int32_t j = 0; j < m->height; ++j)
        for (std::int32_t i = 0; i < m->width; ++i) {
            const float d =
                std::hypot(static_cast<float>(m->x0 + i) + 0.5f - cx, static_cast<float>(m->y0 + j) + 0.5f - cy);
            m->pixels[static_cast<std::size_t>(j) * static_cast<std::size_t>(m->width) + static_cast<std::size_t>(i)] =
                d <= R ? coverage_byte(R - d) : 0;
        }
    return m;
}

// Without stretching, or when the split d does not leave at least one column on each side within
// [a, a + n), or when extra is 0, a single identity span is returned. Otherwise column d is drawn
// e + 1 wide and the rest is shifted by e: a = 0, n = 20, d = 9, e = 100 gives {0,9,0,9},
// {9,10,9,110}, {10,20,110,120}.
std::vector<StretchSpan> stretch_spans(std::int32_t a, std::int32_t n, bool stretchable, std::int32_t d,
                                       std::int32_t e) {
    const std::int32_t end = a + n;
    if (!stretchable || !(a < d) || !(d + 1 < end) || e == 0) return {{a, end, a, end}};
    return {{a, d, a, d}, {d, d + 1, d, d + e + 1}, {d + 1, end, d + e + 1, end + e}};
}

}  // namespace ft::ds::shape

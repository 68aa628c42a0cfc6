/*
 * Blurs float RGBA images with a Gaussian and builds 8-bit shadow masks for rectangles, discs and
 * rounded rectangles. blur_mask reads only the source rectangle grown by the kernel radius and
 * then takes one of four paths: a plain bilinear resample when there is no radius, a halving chain
 * plus a recursive blur at reduced σ when σ exceeds 4, a direct 2D kernel for small kernels, or a
 * two-pass separable blur. The separable blur reads taps built from linear_sample_pairs and keeps
 * its buffers in per-thread scratch. Every path clamps reads as sample_bilinear does. Rectangles
 * and discs get closed-form profile tables. shadow_mask_path sends rounded rectangles to tiny,
 * medium or large builders that use integer line blurs, blur_mask, or one blurred patch stretched
 * over the mask.
 */
#include "core/ui/ds/paint/blur.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/ui/ds/geometry.h"

namespace ft::ds::blur {

namespace {

using Px = std::array<float, 4>;

// round(clamp(v, 0, 255)) with round-half-away-from-zero, without a library call a channel:
// zeros of either sign and NaN come back as they are, as std::round gives them.
float round_channel(float v) {
    // std::clamp returns a NaN unchanged, because every comparison with it is false.
    const float c = std::clamp(v, 0.0f, 255.0f);
    // Zeros of either sign and NaN fail c > 0 and are returned as they are. Past this point c lies
    // in (0, 255], where the int32 cast truncates toward zero and so equals floor.
    if (!(c > 0.0f)) return c;
    const float t = static_cast<float>(static_cast<std::int32_t>(c));
    // Ties go up: 12.5 gives t = 12 with a remainder of 0.5, so 13, while 12.49 gives 12.
    return c - t >= 0.5f ? t + 1 : t;
}

// Each of the four channels is rounded and clamped into 0..255 the same way.
Px rounded(Px p) {
    for (float& c : p) c = round_channel(c);
    return p;
}

std::int32_t ceil_i32(float v) { return to_i32(std::ceil(v)); }
std::int32_t floor_i32(float v) { return to_i32(std::floor(v)); }

// Integer pixel edges as float edges, the form that sample_bilinear and tap_at take as clamping
// bounds.
EdgeRect as_floats(PixelRect r) {
    return {static_cast<float>(r.x0), static_cast<float>(r.y0), static_cast<float>(r.x1), static_cast<float>(r.y1)};
}

// Maps coverage to a byte with channel rounding: 0.5 becomes 127.5, which rounds to 128. Coverage
// outside 0..1 is clamped first.
std::uint8_t byte_of(float coverage) {
    const float c = std::clamp(coverage, 0.0f, 1.0f);
    return static_cast<std::uint8_t>(std::clamp(round_channel(c * 255.0f), 0.0f, 255.0f));
}

// One axis of the read region: the grown destination within the source, or the source's edge
// nearest to the destination when they do not meet.
void read_axis(std::int32_t d0, std::int32_t d1, std::int32_t s0, std::int32_t s1, std::int32_t r, bool empty,
               std::int32_t& out0, std::int32_t& out1) {
    // The grown bounds are computed in 64 bits, so d0 − r and d1 + r cannot overflow int32.
    // Example: d = [10, 20), s = [0, 100), r = 5 gives [5, 25); with s = [12, 100) it gives [12,
    // 25).
    const std::int64_t g0 = static_cast<std::int64_t>(d0) - r, g1 = static_cast<std::int64_t>(d1) + r;
    if (!empty) {
        out0 = static_cast<std::int32_t>(std::max<std::int64_t>(g0, s0));
        out1 = static_cast<std::int32_t>(std::min<std::int64_t>(g1, s1));
    } else if (g0 >= s1) {
        out0 = s1 - 1, out1 = s1;
    } else if (g1 <= s0) {
        out0 = s0, out1 = s0 + 1;
    } else {
        // This axis overlaps the source but another axis does not, so the whole source span along
        // this axis is read.
        out0 = s0, out1 = s1;
    }
}

// The two source columns (or rows) and the weight of the second that a bilinear sample reads
// along one axis: the clamping of sample_bilinear and fetch_pixel, worked out once per column
// (row) instead of once per pixel. `w` is the weight of the pair that sampled it.
struct Tap {
    // i0 and i1 are zero-based indices into the image, with the origin already taken off. f is the
    // weight of i1 and omf = 1 − f the weight of i0.
    std::int32_t i0 = 0, i1 = 0;
    float f = 0, omf = 1, w = 0;
};

Tap tap_at(float pos, float lo, float hi, std::int32_t origin, std::int32_t size, float w) {
    // Clamps the sample centre as sample_bilinear does, then shifts by half a pixel into index
    // space: pos 10.75 within [0, 100) gives x = 10.25, i = 10 and f = 0.25. The max keeps the
    // clamp's bounds ordered when hi − lo < 1, which std::clamp requires.
    const float x = std::clamp(pos, lo + 0.5f, std::max(hi - 0.5f, lo + 0.5f)) - 0.5f;
    const float fl = std::floor(x);
    const std::int32_t i = to_i32(fl);
    const float f = x - fl;
    // Both indices are clamped to the image's own lines. At its last line i0 and i1 can be equal,
    // and f then only splits a single pixel.
    return {std::clamp(i, origin, origin + size - 1) - origin, std::clamp(i + 1, origin, origin + size - 1) - origin, f,
            1 - f, w};
}

// Taps of every output position first + k (k < n) along one axis of an image whose lines there
// start at `origin` and hold `size` pixels, read within [lo, hi): `pairs.size()` taps a position.
void taps_for(std::vector<Tap>& out, std::int32_t first, std::int32_t n,
              const std::vector<std::pair<float, float>>& pairs, float lo, float hi, std::int32_t origin,
              std::int32_t size) {
    // The taps of position k fill out[k·per .. k·per + per) in the order of `pairs`; line_pass
    // reads them with that stride.
    out.clear();
    out.reserve(static_cast<std::size_t>(n) * pairs.size());
    for (std::int32_t k = 0; k < n; ++k) {
        // The pixel centre of output position k; each pair's offset is added to it.
        const float pos = static_cast<float>(first + k) + 0.5f;
        for (const auto& [off, w] : pairs) out.push_back(tap_at(pos + off, lo, hi, origin, size, w));
    }
}

// Which of the four channels hold anything in the pixels a blur of `src` within `r` can read: a
// channel of +0 only blurs to +0, so the shadow masks (alpha alone) skip three quarters of the work.
std::array<bool, 4> live_channels(const FloatImage& src, PixelRect r) {
    std::array<bool, 4> live{};
    // An image with no pixels has nothing live, so all four flags stay false.
    if (src.width <= 0 || src.height <= 0) return live;
    // Reads are clamped into r and then into the image.
    const std::int32_t i0 = std::clamp(r.x0, src.x0, src.x0 + src.width - 1) - src.x0;
    const std::int32_t i1 = std::clamp(r.x1 - 1, src.x0, src.x0 + src.width - 1) - src.x0;
    const std::int32_t j0 = std::clamp(r.y0, src.y0, src.y0 + src.height - 1) - src.y0;
    const std::int32_t j1 = std::clamp(r.y1 - 1, src.y0, src.y0 + src.height - 1) - src.y0;
    // Each channel's raw bit patterns are ORed together. Any value other than +0, NaN included,
    // leaves some bit set.
    std::array<std::uint32_t, 4> bits{};
    for (std::int32_t j = j0; j <= j1; ++j) {
        const Px* row = &src.at(0, j);
        for (std::int32_t i = i0; i <= i1; ++i)
            for (int c = 0; c < 4; ++c) bits[c] |= std::bit_cast<std::uint32_t>(row[i][c]);  // -0 counts as live
    }
    for (int c = 0; c < 4; ++c) live[c] = bits[c] != 0;
    return live;
}

// Four lanes of single-precision arithmetic: each lane does exactly the scalar operations, in
// the same order, so the results are the same bits.
using F4 = float __attribute__((vector_size(16)));

// memcpy lets p sit at any float boundary; line_pass passes row pointers offset by any whole
// number of floats.
F4 load4(const float* p) {
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Each lane is rounded on its own through round_channel, so vector and scalar results round alike.
void store_rounded(float* p, F4 v) {
    for (int k = 0; k < 4; ++k) p[k] = round_channel(v[k]);
}

// One separable pass over a single-channel plane whose line positions run along its columns:
// output position k is Σ w·(row i0·(1 − f) + row i1·f) over its taps, for all `n_lines` columns at
// once, rounded, into row k of `dst` (stride n_lines). Rows of the plane start at `first`.
void line_pass(const float* plane, std::int32_t first, std::int32_t n_lines, const std::vector<Tap>& taps,
               std::size_t per, std::int32_t n_out, float* dst) {
    // Every plane row and every dst row holds n_lines floats, so a row starts at index × stride.
    const std::size_t stride = static_cast<std::size_t>(n_lines);
    for (std::int32_t k = 0; k < n_out; ++k) {
        const Tap* t = taps.data() + static_cast<std::size_t>(k) * per;
        float* d = dst + static_cast<std::size_t>(k) * stride;
        // Tap indices are plane row numbers counted from `first`. Each index must fall within the
        // plane's rows, which separable ensures by sizing the plane from tap_span.
        const auto row = [&](std::int32_t i) { return plane + static_cast<std::size_t>(i - first) * stride; };
        std::int32_t l = 0;
        // Takes sixteen lines at a time in four accumulators, then four at a time, then single
        // lines. For example, n_lines = 23 runs one block of 16, one of 4 and three single lines.
        for (; l + 16 <= n_lines; l += 16) {
            F4 a0{}, a1{}, a2{}, a3{};
            for (std::size_t p = 0; p < per; ++p) {
                const float* r0 = row(t[p].i0) + l;
                const float* r1 = row(t[p].i1) + l;
                const float w = t[p].w, omf = t[p].omf, f = t[p].f;
                a0 += w * (load4(r0) * omf + load4(r1) * f);
                a1 += w * (load4(r0 + 4) * omf + load4(r1 + 4) * f);
                a2 += w * (load4(r0 + 8) * omf + load4(r1 + 8) * f);
                a3 += w * (load4(r0 + 12) * omf + load4(r1 + 12) * f);
            }
            store_rounded(d + l, a0);
            store_rounded(d + l + 4, a1);
            store_rounded(d + l + 8, a2);
            store_rounded(d + l + 12, a3);
        }
        for (; l + 4 <= n_lines; l += 4) {
            F4 a{};
            for (std::size_t p = 0; p < per; ++p)
                a += t[p].w * (load4(row(t[p].i0) + l) * t[p].omf + load4(row(t[p].i1) + l) * t[p].f);
            store_rounded(d + l, a);
        }
        for (; l < n_lines; ++l) {
            float a = 0;
            for (std::size_t p = 0; p < per; ++p) a += t[p].w * (row(t[p].i0)[l] * t[p].omf + row(t[p].i1)[l] * t[p].f);
            d[l] = round_channel(a);
        }
    }
}

// The rows a pass reads: the lowest and highest of its taps' indices.
std::pair<std::int32_t, std::int32_t> tap_span(const std::vector<Tap>& taps) {
    // With no taps the result is (INT32_MAX, INT32_MIN). separable calls this only after building
    // taps for at least one position.
    std::int32_t lo = std::numeric_limits<std::int32_t>::max(), hi = std::numeric_limits<std::int32_t>::min();
    for (const Tap& t : taps) lo = std::min({lo, t.i0, t.i1}), hi = std::max({hi, t.i0, t.i1});
    return {lo, hi};
}

// Working memory of the passes, kept per thread so a blur allocates nothing but its result.
struct Scratch {
    // Taps of the horizontal and the vertical pass, laid out as taps_for writes them.
    std::vector<Tap> taps_x, taps_y;
    // One source line index for each line of the pass input, filled by line_indices.
    std::vector<std::int32_t> lines;
    // plane holds a pass's input with one row per line position. across holds the horizontal
    // output as dw rows of mh values. result holds the vertical output as dh rows of dw values.
    std::vector<float> plane, across, result;
};

Scratch& scratch() {
    // One Scratch per thread. Its vectors keep their capacity from call to call, so resize seldom
    // reallocates.
    thread_local Scratch s;
    return s;
}

// The line indices a pass reads on the other axis: each line position (first + k) clamped as
// sample_bilinear clamps a pixel centre. The bounds are whole numbers, so the centre lands on a
// whole pixel and the second row of the bilinear sample has weight zero: one index a line.
void line_indices(std::vector<std::int32_t>& out, std::int32_t first, std::int32_t n, float lo, float hi,
                  std::int32_t origin, std::int32_t size) {
    out.resize(static_cast<std::size_t>(n));
    // Example: with bounds [3, 8) and origin 0, position 10 is clamped to centre 7.5, giving index
    // 7.
    for (std::int32_t k = 0; k < n; ++k)
        out[static_cast<std::size_t>(k)] = tap_at(static_cast<float>(first + k) + 0.5f, lo, hi, origin, size, 0).i0;
}

// The two passes of the separable blur, one live channel at a time over single-channel planes
// laid out so that every pass combines whole rows: the horizontal pass reads the source
// transposed (a column of the source is a row of the plane) and writes the intermediate
// transposed, which the vertical pass reads turned back.
FloatImage separable(const FloatImage& src, PixelRect R, PixelRect D, float sx, float sy, std::int32_t rx,
                     std::int32_t ry) {
    const EdgeRect rb = as_floats(R);
    const std::int32_t dw = D.x1 - D.x0, dh = D.y1 - D.y0;
    FloatImage out = FloatImage::blank(D.x0, D.y0, dw, dh);
    // An empty destination returns zeros before any taps are built, so tap_span never sees an
    // empty list.
    if (dw <= 0 || dh <= 0) return out;
    const std::array<bool, 4> live = live_channels(src, R);
    Scratch& s = scratch();
    // Rows the vertical pass reads: those of R; without a vertical pass, those of D.
    const std::int32_t my0 = ry > 0 ? R.y0 : D.y0, mh = (ry > 0 ? R.y1 : D.y1) - my0;
    std::size_t per_x = 0, per_y = 0;
    std::pair<std::int32_t, std::int32_t> span_x, span_y;
    // Horizontal taps sample source columns within R's x range. Their lines are the rows my0 ..
    // my0 + mh, clamped into R and into the image.
    if (rx > 0) {
        const auto pairs = linear_sample_pairs(sx, rx);
        per_x = pairs.size();
        taps_for(s.taps_x, D.x0, dw, pairs, rb.l, rb.r, src.x0, src.width);
        span_x = tap_span(s.taps_x);
        line_indices(s.lines, my0, mh, rb.t, rb.b, src.y0, src.height);
    }
    if (ry > 0) {
        const auto pairs = linear_sample_pairs(sy, ry);
        per_y = pairs.size();
        if (rx > 0) {
            // Over the intermediate, which holds D's columns and the rows my0 .. my0 + mh.
            taps_for(s.taps_y, D.y0, dh, pairs, static_cast<float>(my0), static_cast<float>(my0 + mh), my0, mh);
        } else {
            // Vertical only: the taps read source rows directly, and each of D's columns maps to
            // one source column.
            taps_for(s.taps_y, D.y0, dh, pairs, rb.t, rb.b, src.y0, src.height);
            line_indices(s.lines, D.x0, dw, rb.l, rb.r, src.x0, src.width);
        }
        span_y = tap_span(s.taps_y);
    }
    // Channels ruled out by live_channels keep the +0 that blank filled them with.
    for (int ch = 0; ch < 4; ++ch) {
        if (!live[static_cast<std::size_t>(ch)]) continue;
        const float* vertical_in = nullptr;
        if (rx > 0) {
            const auto [c0, c1] = span_x;
            const std::size_t h = static_cast<std::size_t>(mh);
            // Input of the horizontal pass: row c − c0 holds source column c at each of the mh
            // lines, so line_pass combines whole rows.
            s.plane.resize(static_cast<std::size_t>(c1 - c0 + 1) * h);
            for (std::int32_t line = 0; line < mh; ++line) {
                // s.lines gives each line's source row. Columns c0..c1 are zero-based because
                // taps_x was built with origin src.x0.
                const Px* row = &src.at(0, s.lines[static_cast<std::size_t>(line)]);
                for (std::int32_t c = c0; c <= c1; ++c)
                    s.plane[static_cast<std::size_t>(c - c0) * h + static_cast<std::size_t>(line)] = row[c][ch];
            }
            s.across.resize(static_cast<std::size_t>(dw) * h);
            // across[x·mh + line] holds D's column x at that line, so the intermediate is stored
            // column by column.
            line_pass(s.plane.data(), c0, mh, s.taps_x, per_x, dw, s.across.data());
            // Without a vertical pass, my0 = D.y0 and mh = dh, so the intermediate's lines already
            // are D's rows.
            if (ry == 0) {
                for (std::int32_t x = 0; x < dw; ++x)
                    for (std::int32_t y = 0; y < dh; ++y)
                        out.at(x, y)[ch] = s.across[static_cast<std::size_t>(x) * h + static_cast<std::size_t>(y)];
                continue;
            }
            // The intermediate turned back: row j (of the rows the vertical taps read), D's columns.
            const auto [j0, j1] = span_y;
            // Only the rows j0..j1 that taps_y reads are copied back. They are counted from my0
            // because taps_y was built with origin my0.
            s.plane.resize(static_cast<std::size_t>(j1 - j0 + 1) * static_cast<std::size_t>(dw));
            for (std::int32_t x = 0; x < dw; ++x)
                for (std::int32_t j = j0; j <= j1; ++j)
                    s.plane[static_cast<std::size_t>(j - j0) * static_cast<std::size_t>(dw) +
                            static_cast<std::size_t>(x)] =
                        s.across[static_cast<std::size_t>(x) * h + static_cast<std::size_t>(j)];
            vertical_in = s.plane.data();
        } else {
            // Vertical only: span_y is in zero-based source rows, and each plane row samples one
            // source row at the columns s.lines picked.
            const auto [j0, j1] = span_y;
            s.plane.resize(static_cast<std::size_t>(j1 - j0 + 1) * static_cast<std::size_t>(dw));
            for (std::int32_t j = j0; j <= j1; ++j) {
                const Px* row = &src.at(0, j);
                float* dst = s.plane.data() + static_cast<std::size_t>(j - j0) * static_cast<std::size_t>(dw);
                for (std::int32_t x = 0; x < dw; ++x) dst[x] = row[s.lines[static_cast<std::size_t>(x)]][ch];
            }
            vertical_in = s.plane.data();
        }
        s.result.resize(static_cast<std::size_t>(dw) * static_cast<std::size_t>(dh));
        // Passing first = j0 lines row(i) up with the copied rows; the result is dh rows of dw
        // values.
        line_pass(vertical_in, span_y.first, dw, s.taps_y, per_y, dh, s.result.data());
        for (std::int32_t y = 0; y < dh; ++y) {
            const float* row = s.result.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(dw);
            for (std::int32_t x = 0; x < dw; ++x) out.at(x, y)[ch] = row[x];
        }
    }
    return out;
}

// Every pixel of `out` a bilinear sample of `src` at its column's and row's taps, rounded: the
// arithmetic of sample_bilinear with its clamping done once per column and row, live channels only.
void resample(const FloatImage& src, FloatImage& out, const std::vector<Tap>& cols, const std::vector<Tap>& rows,
              const std::array<bool, 4>& live) {
    for (std::size_t c = 0; c < 4; ++c) {
        if (!live[c]) continue;
        for (std::int32_t j = 0; j < out.height; ++j) {
            // One row tap picks the two source rows for the whole output row; the column taps are
            // reused on every row.
            const Tap& y = rows[static_cast<std::size_t>(j)];
            const Px* r0 = &src.at(0, y.i0);
            const Px* r1 = &src.at(0, y.i1);
            Px* o = &out.at(0, j);
            for (std::int32_t i = 0; i < out.width; ++i) {
                const Tap& x = cols[static_cast<std::size_t>(i)];
                // The products come in the same order as in sample_bilinear, with omf and f in the
                // place of (1 − fx) and fx.
                o[i][c] = round_channel(r0[x.i0][c] * x.omf * y.omf + r0[x.i1][c] * x.f * y.omf +
                                        r1[x.i0][c] * x.omf * y.f + r1[x.i1][c] * x.f * y.f);
            }
        }
    }
}

FloatImage downsampled(const FloatImage& src, PixelRect R, PixelRect D, float sx, float sy) {
    const std::int32_t w = R.x1 - R.x0, h = R.y1 - R.y0;
    // An axis with σ above 4 shrinks by 4/σ, so σ scaled by the same factor comes to 4. σ = 10
    // gives fx = 0.4; σ = 3 leaves that axis at 1.
    const float fx = sx > 4 ? 4 / sx : 1.0f, fy = sy > 4 ? 4 / sy : 1.0f;
    // Never below one pixel: w = 200 with fx = 0.4 gives nw = 80.
    const std::int32_t nw = std::max(1, floor_i32(static_cast<float>(w) * fx));
    const std::int32_t nh = std::max(1, floor_i32(static_cast<float>(h) * fy));
    // kx and ky are the scales actually reached after flooring. Both σ and the coordinates below
    // use them.
    const float kx = static_cast<float>(nw) / static_cast<float>(w),
                ky = static_cast<float>(nh) / static_cast<float>(h);

    // Halving chain from I over R down to nw × nh, never more than a halving a step.
    const std::array<bool, 4> live = live_channels(src, R);
    std::vector<Tap> cols, rows;
    FloatImage cur;
    const FloatImage* current = &src;
    EdgeRect region = as_floats(R);
    std::int32_t cw = w, ch = h;
    // Each step shrinks an axis by at most half, rounded up: 200 → 100 → 80. An axis already at
    // its target stays put.
    while (cw != nw || ch != nh) {
        const std::int32_t next_w = cw > nw ? std::max(nw, (cw + 1) / 2) : nw;
        const std::int32_t next_h = ch > nh ? std::max(nh, (ch + 1) / 2) : nh;
        FloatImage next = FloatImage::blank(0, 0, next_w, next_h);
        // The step is at most 2, so each new pixel centre lies between two current pixels.
        const float stepx = static_cast<float>(cw) / static_cast<float>(next_w);
        const float stepy = static_cast<float>(ch) / static_cast<float>(next_h);
        cols.resize(static_cast<std::size_t>(next_w));
        rows.resize(static_cast<std::size_t>(next_h));
        // New pixel centres in the current image's frame: R in source coordinates on the first
        // step, and the previous image from 0 on later steps.
        for (std::int32_t i = 0; i < next_w; ++i)
            cols[static_cast<std::size_t>(i)] = tap_at(region.l + (static_cast<float>(i) + 0.5f) * stepx, region.l,
                                                       region.r, current->x0, current->width, 0);
        for (std::int32_t j = 0; j < next_h; ++j)
            rows[static_cast<std::size_t>(j)] = tap_at(region.t + (static_cast<float>(j) + 0.5f) * stepy, region.t,
                                                       region.b, current->y0, current->height, 0);
        resample(*current, next, cols, rows, live);
        // cur owns the newest image. current points at src only until the first step.
        cur = std::move(next);
        current = &cur;
        region = {0, 0, static_cast<float>(next_w), static_cast<float>(next_h)};
        cw = next_w, ch = next_h;
    }

    // The apron keeps the full-size source's edge values under the small image's border.
    FloatImage apron = FloatImage::blank(0, 0, nw + 2, nh + 2);
    // The interior of the apron is the shrunk image, moved one pixel in on each axis.
    for (std::int32_t j = 0; j < nh; ++j)
        for (std::int32_t i = 0; i < nw; ++i) apron.at(i + 1, j + 1) = current->at(i, j);
    const EdgeRect rb = as_floats(R);
    const float hx = static_cast<float>(w) / static_cast<float>(nw),
                hy = static_cast<float>(h) / static_cast<float>(nh);
    // The side columns sample the full-size source at R's leftmost and rightmost pixel centres, at
    // the height of each small row.
    for (std::int32_t j = 0; j < nh; ++j) {
        const float y = rb.t + (static_cast<float>(j) + 0.5f) * hy;
        apron.at(0, j + 1) = sample_bilinear(src, rb.l + 0.5f, y, rb);
        apron.at(nw + 1, j + 1) = sample_bilinear(src, rb.r - 0.5f, y, rb);
    }
    // The top and bottom rows sample R's first and last pixel rows, at the position of each small
    // column.
    for (std::int32_t i = 0; i < nw; ++i) {
        const float x = rb.l + (static_cast<float>(i) + 0.5f) * hx;
        apron.at(i + 1, 0) = sample_bilinear(src, x, rb.t + 0.5f, rb);
        apron.at(i + 1, nh + 1) = sample_bilinear(src, x, rb.b - 0.5f, rb);
    }
    // Reads one source pixel without clamping; a corner outside the image reads as zeros.
    auto corner = [&](std::int32_t gx, std::int32_t gy) -> Px {
        const std::int32_t i = gx - src.x0, j = gy - src.y0;
        if (i < 0 || j < 0 || i >= src.width || j >= src.height) return Px{};
        return src.at(i, j);
    };
    apron.at(0, 0) = corner(R.x0, R.y0);
    apron.at(nw + 1, 0) = corner(R.x1 - 1, R.y0);
    apron.at(0, nh + 1) = corner(R.x0, R.y1 - 1);
    apron.at(nw + 1, nh + 1) = corner(R.x1 - 1, R.y1 - 1);

    // D in the small image's frame, scaled by kx, ky and shifted by one for the apron. For
    // example, R.x0 = 0, D.x0 = 20 and kx = 0.4 give 9.
    const EdgeRect dsmall{static_cast<float>(D.x0 - R.x0) * kx + 1, static_cast<float>(D.y0 - R.y0) * ky + 1,
                          static_cast<float>(D.x1 - R.x0) * kx + 1, static_cast<float>(D.y1 - R.y0) * ky + 1};
    // Rounded outward to whole pixels, so dprime covers all of dsmall.
    const PixelRect dprime{floor_i32(dsmall.l), floor_i32(dsmall.t), ceil_i32(dsmall.r), ceil_i32(dsmall.b)};
    // σ shrinks by the same factor as the pixels. The source rectangle is the whole apron, border
    // included.
    const FloatImage small = blur_mask(apron, {0, 0, nw + 2, nh + 2}, dprime, sx * kx, sy * ky);

    FloatImage out = FloatImage::blank(D.x0, D.y0, D.x1 - D.x0, D.y1 - D.y0);
    if (small.width <= 0 || small.height <= 0) return out;  // nothing to sample: zeros
    cols.resize(static_cast<std::size_t>(out.width));
    rows.resize(static_cast<std::size_t>(out.height));
    // Each D pixel centre is mapped into the small frame the same way dsmall was, then clamped to
    // dsmall and into small, whose origin is dprime's.
    for (std::int32_t i = 0; i < out.width; ++i)
        cols[static_cast<std::size_t>(i)] =
            tap_at((static_cast<float>(D.x0 + i) + 0.5f - static_cast<float>(R.x0)) * kx + 1, dsmall.l, dsmall.r,
                   small.x0, small.width, 0);
    for (std::int32_t j = 0; j < out.height; ++j)
        rows[static_cast<std::size_t>(j)] =
            tap_at((static_cast<float>(D.y0 + j) + 0.5f - static_cast<float>(R.y0)) * ky + 1, dsmall.t, dsmall.b,
                   small.y0, small.height, 0);
    resample(small, out, cols, rows, live);
    return out;
}

}  // namespace

// Negative sizes become zero, and every pixel starts as four +0 channels.
FloatImage FloatImage::blank(std::int32_t x0, std::int32_t y0, std::int32_t width, std::int32_t height) {
    FloatImage img;
    img.x0 = x0, img.y0 = y0;
    img.width = std::max(width, 0), img.height = std::max(height, 0);
    img.pixels.assign(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height), Px{});
    return img;
}

// Coordinates are in the image's frame and clamp to its edge pixels; an image without pixels reads
// as zeros.
std::array<float, 4> fetch_pixel(const FloatImage& image, std::int32_t i, std::int32_t j) {
    if (image.width <= 0 || image.height <= 0) return Px{};
    i = std::clamp(i, image.x0, image.x0 + image.width - 1);
    j = std::clamp(j, image.y0, image.y0 + image.height - 1);
    return image.at(i - image.x0, j - image.y0);
}

std::array<float, 4> sample_bilinear(const FloatImage& image, float x, float y, EdgeRect b) {
    // Clamps the centre into b, with the max keeping the bounds ordered when b is narrower than a
    // pixel, then shifts by half a pixel. x = 3.5 with b.l = 0 gives i = 3 and fx = 0, which is
    // exactly that pixel.
    x = std::clamp(x, b.l + 0.5f, std::max(b.r - 0.5f, b.l + 0.5f)) - 0.5f;
    y = std::clamp(y, b.t + 0.5f, std::max(b.b - 0.5f, b.t + 0.5f)) - 0.5f;
    const float fi = std::floor(x), fj = std::floor(y);
    const std::int32_t i = to_i32(fi), j = to_i32(fj);
    const float fx = x - fi, fy = y - fj;
    // All four neighbours go through fetch_pixel, so i + 1 or j + 1 past the image repeats its
    // last line.
    const Px a = fetch_pixel(image, i, j), bb = fetch_pixel(image, i + 1, j);
    const Px c = fetch_pixel(image, i, j + 1), d = fetch_pixel(image, i + 1, j + 1);
    Px out;
    for (int k = 0; k < 4; ++k)
        out[k] = a[k] * (1 - fx) * (1 - fy) + bb[k] * fx * (1 - fy) + c[k] * (1 - fx) * fy + d[k] * fx * fy;
    return out;
}

std::vector<float> gaussian_kernel(float sx, float sy, std::int32_t rx, std::int32_t ry) {
    // An axis without radius only has offset 0, where the coefficient does not matter; using 1
    // there avoids dividing by a zero σ.
    const float a = rx >= 1 ? 1 / (2 * sx * sx) : 1.0f, b = ry >= 1 ? 1 / (2 * sy * sy) : 1.0f;
    std::vector<float> k;
    // Row-major with j outer and i inner, (2rx + 1)(2ry + 1) weights: rx = ry = 1 gives 9.
    k.reserve(static_cast<std::size_t>(2 * rx + 1) * static_cast<std::size_t>(2 * ry + 1));
    float sum = 0;
    for (std::int32_t j = -ry; j <= ry; ++j)
        for (std::int32_t i = -rx; i <= rx; ++i) {
            const float w = std::exp(-(static_cast<float>(i * i) * a + static_cast<float>(j * j) * b));
            k.push_back(w);
            sum += w;
        }
    for (float& w : k) w /= sum;
    return k;
}

std::vector<std::pair<float, float>> linear_sample_pairs(float sigma, std::int32_t r) {
    // A one-dimensional kernel of 2r + 1 weights with its centre at index r. Only the right half
    // is read, and each pair is mirrored to the left.
    const std::vector<float> K = gaussian_kernel(sigma, 0, r, 0);
    const auto at = [&](std::int32_t idx) { return K[static_cast<std::size_t>(idx)]; };
    std::vector<std::pair<float, float>> pairs;
    // Even r: the centre stands alone at offset 0. Neighbours r + 2k + 1 and r + 2k + 2 merge into
    // one bilinear sample with weight W at an offset shifted by the second's share, so the read
    // gives each pixel its own weight. r = 2 gives offsets 0 and ±(1 + K[4]/(K[3] + K[4])).
    if (r % 2 == 0) {
        pairs.emplace_back(0.0f, at(r));
        for (std::int32_t k = 0; k < r / 2; ++k) {
            const float W = at(r + 2 * k + 1) + at(r + 2 * k + 2);
            const float off = static_cast<float>(2 * k + 1) + at(r + 2 * k + 2) / W;
            pairs.emplace_back(off, W);
            pairs.emplace_back(-off, W);
        }
    } else {
        // Odd r: the centre weight is split in halves, each joined with its neighbour at ±1.
        // Further pairs start two past the centre; r = 3 adds ±(2 + K[6]/(K[5] + K[6])). Both
        // branches give r + 1 entries.
        const float C = at(r) / 2 + at(r + 1);
        pairs.emplace_back(at(r + 1) / C, C);
        pairs.emplace_back(-at(r + 1) / C, C);
        for (std::int32_t k = 0; k <= (r - 3) / 2 && r >= 3; ++k) {
            const float W = at(r + 2 * k + 2) + at(r + 2 * k + 3);
            const float off = static_cast<float>(2 * k + 2) + at(r + 2 * k + 3) / W;
            pairs.emplace_back(off, W);
            pairs.emplace_back(-off, W);
        }
    }
    return pairs;
}

FloatImage blur_mask(const FloatImage& source, PixelRect S, PixelRect D, float sx, float sy) {
    // The radius is 3σ rounded up to a whole pixel: σ = 1.2 gives 4. σ at or below 0.03, or NaN,
    // gives 0.
    std::int32_t rx = sx > 0.03f ? ceil_i32(3 * sx) : 0;
    std::int32_t ry = sy > 0.03f ? ceil_i32(3 * sy) : 0;
    // Empty when the destination grown by the radius misses the source on either axis. 64-bit
    // arithmetic keeps the grown edges from overflowing.
    const bool empty = static_cast<std::int64_t>(D.x0) - rx >= S.x1 || static_cast<std::int64_t>(D.x1) + rx <= S.x0 ||
        static_cast<std::int64_t>(D.y0) - ry >= S.y1 || static_cast<std::int64_t>(D.y1) + ry <= S.y0;
    PixelRect R;
    read_axis(D.x0, D.x1, S.x0, S.x1, rx, empty, R.x0, R.x1);
    read_axis(D.y0, D.y1, S.y0, S.y1, ry, empty, R.y0, R.y1);
    // A read region one line wide has nothing to mix along that axis. Zeroing σ as well keeps such
    // an axis out of the sx > 4 test below.
    if (R.x1 - R.x0 == 1) rx = 0, sx = 0;
    if (R.y1 - R.y0 == 1) ry = 0, sy = 0;
    const std::int32_t dw = std::max(D.x1 - D.x0, 0), dh = std::max(D.y1 - D.y0, 0);
    const EdgeRect rb = as_floats(R);

    // No blur on either axis: each pixel is a bilinear sample at its centre, clamped into R. R's
    // bounds are whole numbers, so each centre lands on a pixel and the sample is that pixel.
    if (rx == 0 && ry == 0) {
        FloatImage out = FloatImage::blank(D.x0, D.y0, dw, dh);
        for (std::int32_t j = 0; j < dh; ++j)
            for (std::int32_t i = 0; i < dw; ++i)
                out.at(i, j) = rounded(sample_bilinear(source, static_cast<float>(D.x0 + i) + 0.5f,
                                                       static_cast<float>(D.y0 + j) + 0.5f, rb));
        return out;
    }
    if (sx > 4 || sy > 4) return downsampled(source, R, D, sx, sy);
    // Direct 2D sum when both axes blur and the full kernel has fewer than 29 taps: rx = ry = 2
    // gives 25 taps, while rx = 2, ry = 3 gives 35 and goes separable.
    if (rx > 0 && ry > 0 && (2 * rx + 1) * (2 * ry + 1) < 29) {
        const std::vector<float> k = gaussian_kernel(sx, sy, rx, ry);
        FloatImage out = FloatImage::blank(D.x0, D.y0, dw, dh);
        for (std::int32_t y = 0; y < dh; ++y)
            for (std::int32_t x = 0; x < dw; ++x) {
                Px acc{};
                std::size_t n = 0;
                for (std::int32_t j = -ry; j <= ry; ++j)
                    for (std::int32_t i = -rx; i <= rx; ++i, ++n) {
                        // Offsets are clamped into R. Pixels outside the source image are then
                        // skipped; they add nothing, and the weights are not renormalised.
                        const std::int32_t gx = std::clamp(D.x0 + x + i, R.x0, R.x1 - 1);
                        const std::int32_t gy = std::clamp(D.y0 + y + j, R.y0, R.y1 - 1);
                        const std::int32_t li = gx - source.x0, lj = gy - source.y0;
                        if (li < 0 || lj < 0 || li >= source.width || lj >= source.height) continue;
                        const Px& p = source.at(li, lj);
                        // n walks the kernel in gaussian_kernel's row-major order.
                        for (int c = 0; c < 4; ++c) acc[c] += k[n] * p[c];
                    }
                out.at(x, y) = rounded(acc);
            }
        return out;
    }
    return separable(source, R, D, sx, sy, rx, ry);
}

// ---- closed forms -------------------------------------------------------------------------

std::optional<ShadowMask> rect_shadow_mask(EdgeRect r, float sigma) {
    // Also rejects NaN, because the comparison fails.
    if (!(sigma > 0.03f)) return std::nullopt;
    const float c6 = std::ceil(6 * sigma);
    // ceil(6σ), saturated at the uint32 maximum.
    const std::uint32_t c = c6 >= 4294967295.0f ? 0xffffffffu : static_cast<std::uint32_t>(c6);
    // A power of two at least 2·ceil(6σ) and at least 32, capped at 2^20: σ = 5 gives 64.
    std::uint64_t n = std::bit_ceil(std::max<std::uint64_t>(2ull * c, 32));
    n = std::min<std::uint64_t>(n, 1ull << 20);  // σ beyond any real shadow: a finer table shows nothing more
    std::vector<std::uint8_t> T(n);
    const float nf = static_cast<float>(n);
    // The end entries are pinned to exactly 255 and 0.
    T[0] = 255;
    T[n - 1] = 0;
    // T[i] = 255·Φ(3 − 6(i + 0.5)/n), where Φ is the standard normal CDF written with erf and
    // 1/√2, so the table falls from about 255 to about 0 across 6σ.
    for (std::uint64_t i = 1; i + 1 < n; ++i)
        T[i] = static_cast<std::uint8_t>(std::clamp(
            std::round(255 * (std::erf((3 - 6 * (static_cast<float>(i) + 0.5f) / nf) * 0.70710677f) + 1) * 0.5f), 0.0f,
            255.0f));
    const float m = 3 * sigma;
    // Mask over the rectangle grown by 3σ on every side, each bound taken as ceil(edge − 0.5).
    std::optional<ShadowMask> mask = shape::empty_mask(ceil_i32(r.l - m - 0.5f), ceil_i32(r.t - m - 0.5f),
                                                       ceil_i32(r.r + m - 0.5f), ceil_i32(r.b + m - 0.5f));
    if (!mask) return std::nullopt;
    // G is the number of table entries per unit of distance.
    const float G = nf / (6 * sigma);
    const auto value = [&](float u) {
        // Linear interpolation in T gives about Φ(3 − u/σ). u = 3σ, an edge, lands mid-table near
        // 0.5; u ≤ 0 gives 1 and u ≥ 6σ gives 0.
        const float p = u * G - 0.5f, fl = std::floor(p), f = p - fl;
        // i is kept within [−1, n], and t clamps each index into the table, so positions past
        // either end take the end values.
        const std::int64_t i = static_cast<std::int64_t>(std::clamp(fl, -1.0f, nf));
        const auto t = [&](std::int64_t k) {
            return static_cast<float>(
                T[static_cast<std::size_t>(std::clamp<std::int64_t>(k, 0, static_cast<std::int64_t>(n) - 1))]);
        };
        return (t(i) * (1 - f) + t(i + 1) * f) / 255.0f;
    };
    // wide means the 3σ inset leaves room on both axes. Each axis profile then reads the table at
    // the distance past the nearer inset edge, which is 1 deep inside, where the max is negative.
    const bool wide = r.r - m >= r.l + m && r.b - m >= r.t + m;
    std::vector<float> cols(static_cast<std::size_t>(mask->width)), rows(static_cast<std::size_t>(mask->height));
    for (std::int32_t i = 0; i < mask->width; ++i) {
        const float X = static_cast<float>(mask->x0 + i) + 0.5f;
        cols[static_cast<std::size_t>(i)] =
            wide ? value(std::max(r.l + m - X, X - (r.r - m))) : 1 - value(r.l + m - X) - value(X - (r.r - m));
    }
    for (std::int32_t j = 0; j < mask->height; ++j) {
        const float Y = static_cast<float>(mask->y0 + j) + 0.5f;
        rows[static_cast<std::size_t>(j)] =
            wide ? value(std::max(r.t + m - Y, Y - (r.b - m))) : 1 - value(r.t + m - Y) - value(Y - (r.b - m));
    }
    // Each pixel is its column profile times its row profile, turned into a byte.
    for (std::int32_t j = 0; j < mask->height; ++j)
        for (std::int32_t i = 0; i < mask->width; ++i)
            mask->pixels[static_cast<std::size_t>(j) * static_cast<std::size_t>(mask->width) +
                         static_cast<std::size_t>(i)] =
                byte_of(cols[static_cast<std::size_t>(i)] * rows[static_cast<std::size_t>(j)]);
    return mask;
}

std::optional<ShadowMask> disc_shadow_mask(float cx, float cy, float r, float sigma) {
    // Rejects a tiny or NaN radius and, as rect_shadow_mask does, a small or NaN σ.
    if (!(r >= 1.0f / 4096) || !(sigma > 0.03f)) return std::nullopt;
    // e is σ relative to the radius, capped at 8.
    const float e = std::min(sigma / r, 8.0f);
    std::array<std::uint8_t, 512> P{};
    float f = 0, g = 0;
    // Blur thin next to the radius: P is a single edge profile across a band 6σ wide that starts
    // at distance r − 3σ from the centre.
    if (e <= 0.1f) {
        std::array<float, 256> p{};
        float S = 0;
        for (int i = 0; i < 256; ++i) {
            const float z = static_cast<float>(i) + 0.5f;
            p[static_cast<std::size_t>(i)] = std::exp(-z * z * 9 / 131072);
            S += p[static_cast<std::size_t>(i)];
        }
        S *= 2;
        float sum = 0;
        // Running sums from the outer end inward over S, the total of both halves: P[511..256]
        // rise to 0.5 (P[256] ≈ 128), then P[255..0] continue up to about 255.
        for (int i = 255; i >= 0; --i) {
            sum += p[static_cast<std::size_t>(i)] / S;
            P[static_cast<std::size_t>(256 + i)] =
                static_cast<std::uint8_t>(std::clamp(std::round(255 * sum), 0.0f, 255.0f));
        }
        for (int i = 0; i < 256; ++i) {
            sum += p[static_cast<std::size_t>(i)] / S;
            P[static_cast<std::size_t>(255 - i)] =
                static_cast<std::uint8_t>(std::clamp(std::round(255 * sum), 0.0f, 255.0f));
        }
        // The last entry is exactly 0.
        P[511] = 0;
        f = 6 * sigma;
        g = r - 3 * sigma;
    } else {
        // e is quantised by dropping the low 8 bits of its 16.16 form, and s is the σ that the
        // quantised ratio gives for this r.
        const std::uint32_t q = static_cast<std::uint32_t>(std::floor(e * 65536)) & ~0xffu;
        const float s = static_cast<float>(q) / 65536 * r;
        // The table spans distances 0 to f = r + 3s from the centre (g = 0), mapped onto 512 units
        // by z. h and R are σ and r in those units.
        f = 3 * s + r;
        const float z = 512 / f, h = s * z, R = r * z;
        // A half kernel of count weights at half-unit offsets, normalised so both halves together
        // sum to 1. c holds one half's running sum, which reaches 0.5.
        const std::int32_t count = (ceil_i32(6 * h) + 1) / 2;
        std::vector<float> w(static_cast<std::size_t>(count)), c(static_cast<std::size_t>(count));
        float total = 0;
        for (std::int32_t i = 0; i < count; ++i) {
            const float x = static_cast<float>(i) + 0.5f;
            w[static_cast<std::size_t>(i)] = std::exp(-x * x / (2 * h * h));
            total += w[static_cast<std::size_t>(i)];
        }
        float run = 0;
        for (std::int32_t i = 0; i < count; ++i) {
            w[static_cast<std::size_t>(i)] /= 2 * total;
            run += w[static_cast<std::size_t>(i)];
            c[static_cast<std::size_t>(i)] = run;
        }
        // C[k], at offset v = k + 0.5 − count from the centre, is the one-sided kernel mass inside
        // the disc's half-chord A, interpolated in c. It is 0 outside the disc and 0.5 once A
        // passes the kernel's end; chords under half a unit scale c[0].
        std::vector<float> C(static_cast<std::size_t>(512 + 2 * count));
        for (std::size_t k = 0; k < C.size(); ++k) {
            const float v = static_cast<float>(k) + 0.5f - static_cast<float>(count);
            if (std::abs(v) > R) continue;
            const float A = std::sqrt(R * R - v * v) - 0.5f;
            if (A < 0) {
                C[k] = (A + 0.5f) * c[0];
            } else {
                const float fj = std::floor(A);
                const std::int32_t j = to_i32(fj);
                C[k] = j < count - 1 ? c[static_cast<std::size_t>(j)] +
                        (c[static_cast<std::size_t>(j + 1)] - c[static_cast<std::size_t>(j)]) * (A - fj)
                                     : 0.5f;
            }
        }
        // P[i] is C convolved with the half kernel on both sides of i and doubled for the chord's
        // two sides, as a byte.
        for (std::int32_t i = 0; i < 511; ++i) {
            float acc = 0;
            for (std::int32_t j = 0; j < count; ++j) {
                const float wj = w[static_cast<std::size_t>(j)];
                acc += C[static_cast<std::size_t>(i + count - 1 - j)] * wj +
                    C[static_cast<std::size_t>(i + count + j)] * wj;
            }
            P[static_cast<std::size_t>(i)] = byte_of(2 * acc);
        }
        P[511] = 0;
        g = 0;
    }
    const float m = 3 * sigma;
    std::optional<ShadowMask> mask = shape::empty_mask(ceil_i32(cx - r - m - 0.5f), ceil_i32(cy - r - m - 0.5f),
                                                       ceil_i32(cx + r + m - 0.5f), ceil_i32(cy + r + m - 0.5f));
    if (!mask) return std::nullopt;
    for (std::int32_t j = 0; j < mask->height; ++j)
        for (std::int32_t i = 0; i < mask->width; ++i) {
            const float d =
                std::hypot(static_cast<float>(mask->x0 + i) + 0.5f - cx, static_cast<float>(mask->y0 + j) + 0.5f - cy);
            // Small e: a centre on the circle gives (0.5 + 3σ)/(6σ)·512, just past the table's
            // middle. Large e: the distance plus 0.5 over f. Either way the index is clamped into
            // the table.
            const std::int32_t idx = std::clamp(floor_i32((d + 0.5f - g) / f * 512), 0, 511);
            mask->pixels[static_cast<std::size_t>(j) * static_cast<std::size_t>(mask->width) +
                         static_cast<std::size_t>(i)] = P[static_cast<std::size_t>(idx)];
        }
    return mask;
}

// ---- integer line blurs --------------------------------------------------------------------

std::vector<std::uint32_t> discrete_gaussian(float sigma) {
    // With t = σ², q = t²/4 drives the power series of the modified Bessel functions I0(t) and
    // I1(t). e^(−t)·I_n(t) is the discrete Gaussian weight at offset n.
    const double t = static_cast<double>(sigma) * static_cast<double>(sigma);
    const double q = t * t / 4;
    double i0 = 0, term = 1;
    // Each series stops once a term is at most 1e-6 or NaN, or after about a thousand terms.
    for (int k = 0;; ++k) {
        if (k > 0) term *= q / (static_cast<double>(k) * static_cast<double>(k));
        i0 += term;
        if (!(term > 1e-6) || k > 1000) break;
    }
    double i1 = 0;
    term = 1;
    for (int k = 0;; ++k) {
        if (k > 0) term *= q / (static_cast<double>(k) * static_cast<double>(k + 1));
        i1 += term;
        if (!(term > 1e-6) || k > 1000) break;
    }
    // The I1 series carries a factor of t/2.
    i1 *= t / 2;
    const double et = std::exp(t);
    std::vector<double> T{i0 / et, i1 / et};
    std::vector<double> I{i0, i1};
    // When the first side weight is at most 0.01, the kernel is the centre tap alone.
    if (!(T[1] > 0.01)) {
        T.resize(1);
    } else {
        for (;;) {
            const std::size_t m = I.size() - 2;
            // The recurrence I_(m+2) = I_m − (2(m+1)/t)·I_(m+1) extends the weights until one
            // falls to 0.01 or below, or 65 values exist.
            const double next = I[m] - (2.0 * static_cast<double>(m + 1) / t) * I[m + 1];
            const double tn = next / et;
            if (!(tn > 0.01) || I.size() > 64) break;
            I.push_back(next);
            T.push_back(tn);
        }
    }
    // The total counts every side weight twice, once for each side.
    double sum = T[0];
    for (std::size_t j = 1; j < T.size(); ++j) sum += 2 * T[j];
    double tail = 0;
    for (std::size_t j = 1; j < T.size(); ++j) {
        T[j] /= sum;
        tail += T[j];
    }
    // The centre is set so that it and both tails sum to exactly 1 before quantising.
    T[0] = 1 - 2 * tail;
    std::vector<std::uint32_t> w(T.size());
    for (std::size_t j = 0; j < T.size(); ++j)
        w[j] = static_cast<std::uint32_t>(std::clamp(std::round(T[j] * 65536), 0.0, 65535.0));
    return w;
}

void discrete_gaussian_line(std::span<const std::uint32_t> w, std::span<const std::uint8_t> in,
                            std::span<std::uint8_t> out) {
    // e side taps on each side. The output has n + 2e entries, and out must hold that many.
    const std::int64_t e = static_cast<std::int64_t>(w.size()) - 1, n = static_cast<std::int64_t>(in.size());
    for (std::int64_t o = 0; o < n + 2 * e; ++o) {
        // 128, half of 256, rounds the final >> 8. Each term in·w is shifted down to units of
        // 1/256 of a byte.
        std::uint16_t acc = 128;
        for (std::int64_t j = -e; j <= e; ++j) {
            // Output o is centred on input o − e, and inputs outside the line count as zero.
            const std::int64_t src = o - e + j;
            if (src < 0 || src >= n) continue;
            acc = static_cast<std::uint16_t>(acc +
                                             ((static_cast<std::uint32_t>(in[static_cast<std::size_t>(src)]) *
                                               w[static_cast<std::size_t>(j < 0 ? -j : j)]) >>
                                              8));
        }
        out[static_cast<std::size_t>(o)] = static_cast<std::uint8_t>(acc >> 8);
    }
}

BoxBlur box_blur_params(float sigma) {
    // The box width: σ = 2 gives 3·√(2π)/4·2 ≈ 3.76, plus 0.5, floored to 4.
    const double dd = std::floor(static_cast<double>(sigma) * 3 * std::sqrt(2 * 3.14159265358979323846) / 4 + 0.5);
    // At least 1 and at most 10^6.
    const std::int32_t d = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::min(dd, 1e6)));
    BoxBlur b;
    const bool odd = d % 2 == 1;
    // Odd d uses three boxes of width d. Even d uses two of d and one of d + 1.
    const std::int32_t d3 = odd ? d : d + 1;
    // Ring k holds one fewer value than its box is wide.
    b.ring[0] = d - 1, b.ring[1] = d - 1, b.ring[2] = d3 - 1;
    // Half the support of the three boxes together: d = 3 gives 3 and d = 4 gives 5.
    b.extension = odd ? 3 * (d - 1) / 2 : (d - 1) + d / 2;
    // 2^32 over the product of the widths, so (s3 · multiplier) >> 32 divides by it: d = 3 gives
    // 2^32/27.
    b.multiplier = static_cast<std::uint64_t>(std::llround(4294967296.0 / (static_cast<double>(d) * d * d3)));
    return b;
}

namespace {

// Three running sums with the rings that take the delayed values off again.
struct BoxCascade {
    explicit BoxCascade(const BoxBlur& p) : params(p) {
        for (int k = 0; k < 3; ++k) rings[k].assign(static_cast<std::size_t>(std::max(p.ring[k], 0)), 0);
    }
    // Three cascaded running sums. The output is formed before the delayed values come off.
    std::uint8_t step(std::uint32_t a) {
        s1 += a;
        s2 += s1;
        s3 += s2;
        const std::uint8_t out = static_cast<std::uint8_t>(
            std::min<std::uint64_t>(255, (static_cast<std::uint64_t>(s3) * params.multiplier + (1ull << 31)) >> 32));
        // Each sum loses a value the sum below it held earlier. With d = 1 the rings are empty, so
        // all sums drop back to 0 each step and the output equals the input.
        s3 -= delayed(0, s2);
        s2 -= delayed(1, s1);
        s1 -= delayed(2, a);
        ++pos;
        return out;
    }
    // Swaps now into the slot at pos modulo the ring size and returns the slot's old value, which
    // is 0 until the ring has filled. An empty ring returns now itself.
    std::uint32_t delayed(int k, std::uint32_t now) {
        std::vector<std::uint32_t>& r = rings[k];
        if (r.empty()) return now;
        std::uint32_t& slot = r[pos % r.size()];
        const std::uint32_t old = slot;
        slot = now;
        return old;
    }
    // Held by reference, so the BoxBlur must outlive the cascade.
    const BoxBlur& params;
    std::uint32_t s1 = 0, s2 = 0, s3 = 0;
    std::array<std::vector<std::uint32_t>, 3> rings;
    // One position is shared by all three rings, and step advances it.
    std::size_t pos = 0;
};

}  // namespace

void box_blur_line(const BoxBlur& p, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    // The output has n + 2e entries, and out must hold that many.
    const std::size_t n = in.size(), e = static_cast<std::size_t>(p.extension), total = n + 2 * e;
    // The forward cascade writes the first `forward` outputs from the left, over the input and
    // then zeros. A second cascade writes the rest from the right over the reversed input. n = 10,
    // e = 3: total 16, forward 10, and the second cascade writes 15 down to 10.
    const std::size_t forward = std::min(total, std::max(n, 2 * e + 1));
    BoxCascade f(p);
    for (std::size_t k = 0; k < forward; ++k) out[k] = f.step(k < n ? in[k] : 0);
    BoxCascade b(p);
    for (std::size_t k = 0; forward + k < total; ++k) out[total - 1 - k] = b.step(k < n ? in[n - 1 - k] : 0);
}

// ---- the rounded rectangle -------------------------------------------------------------------

MaskPath shadow_mask_path(EdgeRect r, float radius, float sigma) {
    // σ at or below 0.03, or NaN, gives no mask.
    if (!(sigma > 0.03f)) return MaskPath::None;
    const std::int64_t aD = ceil_i32(sigma - 1.0f / 6), aF = ceil_i32(radius);
    const float G = static_cast<float>(3 * aD + aF);
    // If an inset of G on some axis leaves no interior, the path is Tiny for bounds within 64
    // pixels each way with σ ≤ 32, and Medium otherwise; with room on both axes it is Large.
    if (r.l + G >= r.r - G || r.t + G >= r.b - G) {
        if (std::ceil(r.r) - std::floor(r.l) <= 64 && sigma <= 32 && std::ceil(r.b) - std::floor(r.t) <= 64)
            return MaskPath::Tiny;
        return MaskPath::Medium;
    }
    return MaskPath::Large;
}

namespace {

std::optional<ShadowMask> tiny_mask(EdgeRect r, float rho, float sigma) {
    // σ is capped at 135; below 1/3 no mask is made.
    const float s = std::min(sigma, 135.0f);
    if (s < 1.0f / 3) return std::nullopt;
    // The grid reaches one pixel past the rectangle's extent at each edge.
    const std::int32_t gx0 = floor_i32(r.l - 0.5f), gy0 = floor_i32(r.t - 0.5f);
    const std::int32_t cols = ceil_i32(r.r + 0.5f) - gx0, rows = ceil_i32(r.b + 0.5f) - gy0;
    if (cols <= 0 || rows <= 0) return std::nullopt;
    std::vector<std::uint8_t> cov(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
    for (std::int32_t j = 0; j < rows; ++j)
        for (std::int32_t i = 0; i < cols; ++i) {
            std::uint32_t count = 0;
            // 16 × 16 supersamples per pixel. A point counts when it lies in the rectangle and
            // inside the corner arcs; dx and dy are its distances past the inset corner centre, 0
            // along straight edges.
            for (int sy = 0; sy < 16; ++sy)
                for (int sx = 0; sx < 16; ++sx) {
                    const float x = static_cast<float>(gx0 + i) + (static_cast<float>(sx) + 0.5f) / 16;
                    const float y = static_cast<float>(gy0 + j) + (static_cast<float>(sy) + 0.5f) / 16;
                    if (x < r.l || x > r.r || y < r.t || y > r.b) continue;
                    const float dx = std::max({0.0f, r.l + rho - x, x - (r.r - rho)});
                    const float dy = std::max({0.0f, r.t + rho - y, y - (r.b - rho)});
                    if (dx * dx + dy * dy <= rho * rho) ++count;
                }
            cov[static_cast<std::size_t>(j) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>((count * 255 + 128) >> 8);
        }
    std::int32_t e = 0;
    std::vector<std::uint8_t> out;
    // σ below 2 uses the discrete Gaussian, vertical pass first. Larger σ uses three boxes,
    // horizontal pass first. Either way the grid grows by e on every side.
    if (s < 2) {
        const std::vector<std::uint32_t> w = discrete_gaussian(s);
        e = static_cast<std::int32_t>(w.size()) - 1;
        const std::int32_t H = rows + 2 * e, W = cols + 2 * e;
        // Vertical pass first, column by column.
        std::vector<std::uint8_t> mid(static_cast<std::size_t>(cols) * static_cast<std::size_t>(H));
        std::vector<std::uint8_t> line(static_cast<std::size_t>(rows)), res(static_cast<std::size_t>(H));
        for (std::int32_t i = 0; i < cols; ++i) {
            for (std::int32_t j = 0; j < rows; ++j)
                line[static_cast<std::size_t>(j)] = cov[static_cast<std::size_t>(j * cols + i)];
            // res holds rows + 2e entries, the length discrete_gaussian_line writes.
            discrete_gaussian_line(w, line, res);
            for (std::int32_t j = 0; j < H; ++j)
                mid[static_cast<std::size_t>(j * cols + i)] = res[static_cast<std::size_t>(j)];
        }
        out.assign(static_cast<std::size_t>(W) * static_cast<std::size_t>(H), 0);
        for (std::int32_t j = 0; j < H; ++j)
            discrete_gaussian_line(
                w,
                std::span<const std::uint8_t>(mid).subspan(static_cast<std::size_t>(j * cols),
                                                           static_cast<std::size_t>(cols)),
                std::span<std::uint8_t>(out).subspan(static_cast<std::size_t>(j * W), static_cast<std::size_t>(W)));
    } else {
        const BoxBlur p = box_blur_params(s);
        e = p.extension;
        const std::int32_t H = rows + 2 * e, W = cols + 2 * e;
        // Horizontal pass first, row by row.
        std::vector<std::uint8_t> mid(static_cast<std::size_t>(W) * static_cast<std::size_t>(rows));
        for (std::int32_t j = 0; j < rows; ++j)
            box_blur_line(
                p,
                std::span<const std::uint8_t>(cov).subspan(static_cast<std::size_t>(j * cols),
                                                           static_cast<std::size_t>(cols)),
                std::span<std::uint8_t>(mid).subspan(static_cast<std::size_t>(j * W), static_cast<std::size_t>(W)));
        out.assign(static_cast<std::size_t>(W) * static_cast<std::size_t>(H), 0);
        std::vector<std::uint8_t> line(static_cast<std::size_t>(rows)), res(static_cast<std::size_t>(H));
        for (std::int32_t i = 0; i < W; ++i) {
            for (std::int32_t j = 0; j < rows; ++j)
                line[static_cast<std::size_t>(j)] = mid[static_cast<std::size_t>(j * W + i)];
            box_blur_line(p, line, res);
            for (std::int32_t j = 0; j < H; ++j)
                out[static_cast<std::size_t>(j * W + i)] = res[static_cast<std::size_t>(j)];
        }
    }
    ShadowMask m;
    // The origin moves back by e to match the growth on each side.
    m.x0 = gx0 - e, m.y0 = gy0 - e, m.width = cols + 2 * e, m.height = rows + 2 * e;
    m.pixels = std::move(out);
    return m;
}

std::int32_t bucket(std::int32_t side) {
    // Sides below 16 count as 16. Up to 1024 the side becomes the next power of two; above that,
    // three quarters of it when the side fits: 700 → 1024, 1500 → 1536, 1600 → 2048.
    const std::uint32_t s = static_cast<std::uint32_t>(std::max(16, side));
    const std::uint32_t p = std::bit_ceil(s);
    if (s <= 1024) return static_cast<std::int32_t>(p);
    const std::uint32_t three_quarters = p / 4 * 3;
    return static_cast<std::int32_t>(s <= three_quarters ? three_quarters : p);
}

// Coverage bytes put into the alpha channel of `img` (grid positions shifted by ox, oy).
void put_alpha(FloatImage& img, const ShadowMask& k, std::int32_t ox, std::int32_t oy) {
    for (std::int32_t j = 0; j < k.height; ++j)
        for (std::int32_t i = 0; i < k.width; ++i) {
            const std::int32_t x = k.x0 + i - ox, y = k.y0 + j - oy;
            // Mask pixels that land outside the image are skipped.
            if (x < 0 || y < 0 || x >= img.width || y >= img.height) continue;
            // Only alpha is written, so the other channels stay +0 and live_channels finds only
            // alpha live.
            img.at(x, y)[3] = static_cast<float>(k.at(i, j));
        }
}

std::optional<ShadowMask> medium_mask(EdgeRect r, float rho, float sigma) {
    std::optional<ShadowMask> K = shape::rounded_rect_coverage(r, rho);
    if (!K) return std::nullopt;
    // U is 3σ through to_i32. The grid starts U pixels before the rectangle's floored left and top
    // edges and spans its whole-pixel extent plus U on each side.
    const std::int32_t U = to_i32(3 * sigma);
    const std::int64_t ox = static_cast<std::int64_t>(floor_i32(r.l)) - U,
                       oy = static_cast<std::int64_t>(floor_i32(r.t)) - U;
    const std::int64_t w = static_cast<std::int64_t>(ceil_i32(r.r)) - floor_i32(r.l) + 2ll * U;
    const std::int64_t h = static_cast<std::int64_t>(ceil_i32(r.b)) - floor_i32(r.t) + 2ll * U;
    // 64-bit sizes that are not positive or exceed 16384 on a side give no mask.
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return std::nullopt;
    // Image sides rounded up to bucket sizes, so the float images come in few distinct sizes.
    const std::int32_t bw = bucket(static_cast<std::int32_t>(w)), bh = bucket(static_cast<std::int32_t>(h));
    // Float images take 16 bytes a pixel: the same bound as a mask, four times over.
    if (static_cast<std::uint64_t>(bw) * static_cast<std::uint64_t>(bh) * 16 > 4 * MAX_MASK_BYTES) return std::nullopt;
    FloatImage img = FloatImage::blank(0, 0, bw, bh);
    put_alpha(img, *K, static_cast<std::int32_t>(ox), static_cast<std::int32_t>(oy));
    // The source is the whole bucket image and the destination is [0, w) × [0, h), so reads past w
    // and h find the bucket's zero pixels.
    const FloatImage b = blur_mask(img, {0, 0, bw, bh},
                                   {0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)}, sigma, sigma);
    std::optional<ShadowMask> m = shape::empty_mask(ox, oy, ox + w, oy + h);
    if (!m) return std::nullopt;
    // The blurred alpha is clamped and truncated into bytes, index by index; b's rows are w pixels
    // wide.
    for (std::size_t p = 0; p < m->pixels.size(); ++p)
        m->pixels[p] = static_cast<std::uint8_t>(std::clamp(b.pixels[p][3], 0.0f, 255.0f));
    return m;
}

std::optional<ShadowMask> large_mask(EdgeRect r, float rho, float sigma) {
    // aE = 3aD is the margin around the rounded square in the patch.
    const std::int32_t aD = ceil_i32(sigma - 1.0f / 6), aF = ceil_i32(rho), aE = 3 * aD;
    // Patch side: a rounded square of side 6aD + 2aF + 1 plus aE on each side.
    const std::int64_t L2 = 12ll * aD + 2ll * aF + 1;
    if (L2 <= 0 || L2 > 16384) return std::nullopt;
    const float side = static_cast<float>(6 * aD + 2 * aF + 1);
    std::optional<ShadowMask> K = shape::rounded_rect_coverage(
        {static_cast<float>(aE), static_cast<float>(aE), static_cast<float>(aE) + side, static_cast<float>(aE) + side},
        static_cast<float>(aF));
    if (!K) return std::nullopt;
    const std::int32_t n = static_cast<std::int32_t>(L2);
    FloatImage patch = FloatImage::blank(0, 0, n, n);
    put_alpha(patch, *K, 0, 0);
    // The patch is blurred once; every mask pixel below is looked up in it.
    const FloatImage blurred = blur_mask(patch, {0, 0, n, n}, {0, 0, n, n}, sigma, sigma);
    const float m3 = 3 * sigma;
    std::optional<ShadowMask> m = shape::empty_mask(ceil_i32(r.l - m3 - 0.5f), ceil_i32(r.t - m3 - 0.5f),
                                                    ceil_i32(r.r + m3 - 0.5f), ceil_i32(r.b + m3 - 0.5f));
    if (!m) return std::nullopt;
    // c2 is the patch's half-extent in mask units. cx and cy are half the rectangle's width and
    // height plus aE.
    const float c2 = rho + 2 * static_cast<float>(aE) + 0.5f;
    const float cy = (r.b - r.t + 2 * static_cast<float>(aE)) / 2, cx = (r.r - r.l + 2 * static_cast<float>(aE)) / 2;
    const float midx = (r.l + r.r) / 2, midy = (r.t + r.b) / 2;
    // M is a pixel's offset from the rectangle's middle. |M| up to half − c2 maps to the patch
    // centre; beyond that, the last c2 units map linearly onto the patch's outer half, and the
    // clamp holds anything past the end at its edge pixels.
    const auto index = [&](float M, float half) {
        const float v = std::copysign(std::max(std::abs(M) - half + c2, 0.0f), M);
        return std::clamp(floor_i32((v + c2) / (2 * c2) * static_cast<float>(n)), 0, n - 1);
    };
    // The patch's bytes once; the mask, far larger, only looks them up.
    std::vector<std::uint8_t> bytes(blurred.pixels.size());
    // Turned into bytes once with byte_of's rounding.
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = byte_of(blurred.pixels[k][3] / 255.0f);
    std::vector<std::int32_t> col(static_cast<std::size_t>(m->width));
    // Column indices are worked out once per column and shared by every row.
    for (std::int32_t i = 0; i < m->width; ++i)
        col[static_cast<std::size_t>(i)] = index(static_cast<float>(m->x0 + i) + 0.5f - midx, cx);
    for (std::int32_t j = 0; j < m->height; ++j) {
        const std::int32_t row = index(static_cast<float>(m->y0 + j) + 0.5f - midy, cy);
        const std::uint8_t* patch_row = bytes.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(n);
        std::uint8_t* out = m->pixels.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(m->width);
        for (std::int32_t i = 0; i < m->width; ++i) out[i] = patch_row[col[static_cast<std::size_t>(i)]];
    }
    return m;
}

}  // namespace

std::optional<ShadowMask> shadow_mask(EdgeRect r, float radius, float sigma) {
    switch (shadow_mask_path(r, radius, sigma)) {
    case MaskPath::None: return std::nullopt;
    case MaskPath::Tiny: return tiny_mask(r, radius, sigma);
    case MaskPath::Medium: return medium_mask(r, radius, sigma);
    case MaskPath::Large: return large_mask(r, radius, sigma);
    }
    // Reached only for a MaskPath value outside the four enumerators.
    return std::nullopt;
}

}  // namespace ft::ds::blur

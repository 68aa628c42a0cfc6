// Shadows and glows of rounded rectangles. A layer's mask is made once, in a local pixel grid
// that keeps only the fractional part of its position, cut out where the element covers it,
// uploaded as an A8 bitmap and kept in the bitmap cache; a long element uses a short mask whose
// middle column (or row) is stretched. Inset rings are filled as geometry.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/ui/ds/geometry.h"
#include "core/ui/ds/paint/blur.h"
#include "core/ui/ds/paint/image.h"
#include "core/ui/ds/paint/op_trace.h"
#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/shape.h"
#include "core/ui/ds/siphash.h"

namespace ft::ds {

namespace {

struct Element {
    float X0, Y0, X1, Y1, rc, q, rin;
};

// Keys a layer's mask in the bitmap cache. The element's local edges, corner radius and opaque
// flag go into an inner hash led by the word 4. That result closes an outer hash led by the byte
// 7, taken over the layer's local edges, radius and sigma. The edges are local to the layer's
// pixel grid, so shadows of the same size and fractional position share one bitmap.
std::uint64_t mask_key(EdgeRect L, EdgeRect E, float rs, float sigma, float rc, bool opaque) {
    SipHasher a(0, 0);
    sip_write(a, std::uint64_t{4});
    for (float v : {E.l, E.t, E.r, E.b, rc}) sip_write(a, v);
    sip_write(a, static_cast<std::uint8_t>(opaque ? 1 : 0));
    const std::uint64_t k1 = a.finish();
    SipHasher b(0, 0);
    sip_write(b, std::uint8_t{7});
    for (float v : {L.r, L.b, rs, sigma, L.l, L.t}) sip_write(b, v);
    sip_write(b, k1);
    return b.finish();
}

// At sigma 0.03 or below (or NaN) the edge is sharp. In that case a square whose radius reaches
// half its side becomes a disc, and anything else becomes a rounded rectangle. A blurred mask
// needs a positive size; its radius is clamped to half the shorter side, and a zero radius, a full
// disc or a general shape each has its own blur routine.
std::optional<ShadowMask> layer_mask(EdgeRect L, float rs, float sigma) {
    const float w = L.r - L.l, h = L.b - L.t;
    if (!(sigma > 0.03f)) {
        if (w == h && 2 * rs >= w) return shape::disc_coverage((L.l + L.r) / 2, (L.t + L.b) / 2, w / 2);
        return shape::rounded_rect_coverage(L, rs);
    }
    if (!(w > 0) || !(h > 0)) return std::nullopt;
    const float rr = std::max(0.0f, std::min({rs, w / 2, h / 2}));
    if (rr <= 0) return blur::rect_shadow_mask(L, sigma);
    if (w == h && rr >= w / 2) return blur::disc_shadow_mask((L.l + L.r) / 2, (L.t + L.b) / 2, w / 2, sigma);
    return blur::shadow_mask(L, rr, sigma);
}

// Takes the element's own coverage out of the shadow, so it never shows through the element.
void cut_out(ShadowMask& m, const ShadowMask& c) {
    // Only the pixels where both masks overlap change. Each shadow byte is scaled by one minus the
    // coverage, so 200 under coverage 128 becomes round(200 × 0.498) = 100, and full coverage
    // clears it.
    for (std::int32_t j = 0; j < c.height; ++j) {
        const std::int32_t y = c.y0 + j - m.y0;
        if (y < 0 || y >= m.height) continue;
        for (std::int32_t i = 0; i < c.width; ++i) {
            const std::int32_t x = c.x0 + i - m.x0;
            if (x < 0 || x >= m.width) continue;
            std::uint8_t& v =
                m.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(m.width) + static_cast<std::size_t>(x)];
            v = static_cast<std::uint8_t>(std::clamp(
                std::round(static_cast<float>(v) * (1 - static_cast<float>(c.at(i, j)) / 255)), 0.0f, 255.0f));
        }
    }
}

bool is_empty(const DeviceRect& d) { return !(d.left < d.right && d.top < d.bottom); }

// The mask columns (or rows) a stretch span takes the destination range [a, b) from.
std::pair<std::int32_t, std::int32_t> source_of(const StretchSpan& s, std::int32_t a, std::int32_t b) {
    // When the source and destination widths differ, the span is the stretched one and every
    // column comes from its single source column. Otherwise the span is a shift: span {10, 20,
    // 110, 120} maps [112, 115) to [12, 15).
    if (s.src1 - s.src0 != s.dst1 - s.dst0) return {s.src0, s.src1};
    return {s.src0 + (a - s.dst0), s.src0 + (b - s.dst0)};
}

// This is true only for a non-empty [lo, hi) that holds the whole range, so the default empty box
// {0,0,0,0} never matches.
bool inside(std::pair<std::int32_t, std::int32_t> range, std::int32_t lo, std::int32_t hi) {
    return lo < hi && range.first >= lo && range.second <= hi;
}

// The box inside the cut-out element (its edges less the corner radius) where the mask is zero,
// checked pixel by pixel; an empty box when any of it is not.
DeviceRect empty_box(const ShadowMask& m, EdgeRect e, float rho) {
    // Rounds inward, so only whole pixels inside the element's straight part are taken, then clips
    // the box to the mask. One non-zero byte rejects the whole box.
    const DeviceRect box{std::max(to_i32(std::ceil(e.l + rho)), m.x0), std::max(to_i32(std::ceil(e.t + rho)), m.y0),
                         std::min(to_i32(std::floor(e.r - rho)), m.x0 + m.width),
                         std::min(to_i32(std::floor(e.b - rho)), m.y0 + m.height)};
    if (is_empty(box)) return {};
    for (std::int32_t y = box.top; y < box.bottom; ++y) {
        const std::uint8_t* row =
            m.pixels.data() + static_cast<std::size_t>(y - m.y0) * static_cast<std::size_t>(m.width);
        for (std::int32_t x = box.left; x < box.right; ++x)
            if (row[x - m.x0] != 0) return {};
    }
    return box;
}

}  // namespace

// In record mode this only mixes the parameters into the record. Otherwise outer layers are drawn
// from cached masks, last layer first, so the first layer ends on top. Unblurred inset layers are
// then filled as rings over all the outer shadows.
void Painter::shadow(Rect r, float radius, std::span<const ShadowLayer> layers, bool opaque_element) {
    // Each layer's offset, blur and spread ("inset" before an inner one), then the layers' colours
    // in the same order.
    const OpTrace traced(*this, "shadow", {r.x, r.y, r.w, r.h, radius, static_cast<float>(layers.size())}, [&] {
        std::string words;
        for (const ShadowLayer& l : layers) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "%s%g,%g,%g,%g", l.inset ? "inset " : "", double(l.dx), double(l.dy),
                          double(l.blur), double(l.spread));
            words += (words.empty() ? "" : " ") + std::string(buf);
        }
        for (const ShadowLayer& l : layers) words += (words.empty() ? "" : " ") + trace_colour(l.color);
        return words;
    });
    // y passes through mix_y, and each inset flag and the opaque flag are mixed as tags; nothing
    // is drawn.
    if (record) {
        PaintRecord& rec = *record;
        rec.op(RecordOp::Shadow, [&](std::uint64_t& h) {
            record::mix_f32(h, r.x);
            rec.mix_y(h, r.y);
            record::mix_f32(h, r.w);
            record::mix_f32(h, r.h);
            record::mix_f32(h, radius);
            record::mix_u32(h, static_cast<std::uint32_t>(layers.size()));
            for (const ShadowLayer& l : layers) {
                for (float v : {l.dx, l.dy, l.blur, l.spread}) record::mix_f32(h, v);
                record::mix_color(h, l.color);
                record::mix_tag(h, l.inset);
            }
            record::mix_tag(h, opaque_element ? 1 : 0);
        });
        return;
    }
    if (!context) return;
    const float s = scale;
    const d2d::Matrix3x2F M = context->GetTransform();
    // The element's edges are snapped to whole device pixels using the transform's scale and
    // translation only. An element that snaps to zero width or height casts nothing.
    const float X0 = std::floor(r.x * M.m11 + M.dx + 0.5f), Y0 = std::floor(r.y * M.m22 + M.dy + 0.5f);
    const float X1 = std::floor((r.x + r.w) * M.m11 + M.dx + 0.5f), Y1 = std::floor((r.y + r.h) * M.m22 + M.dy + 0.5f);
    if (!(X0 < X1) || !(Y0 < Y1)) return;
    const float W = X1 - X0, H = Y1 - Y0;
    // rc is the corner radius in device pixels. q falls from 1 toward 0 as the corners fill the
    // element: rc 4 on a 40 by 40 element gives k = 0.2 and q = 0.992, while a full circle gives q
    // = 0. rin lies one pixel inside rc.
    const float rc = std::max(0.0f, std::min({radius * s, W / 2, H / 2}));
    const float k = 2 * rc / std::min(W, H), q = 1 - k * k * k;
    const float rin = rc > 0 ? std::max(rc - 1, 0.0f) : 0.0f;

    for (std::size_t li = layers.size(); li-- > 0;) {
        const ShadowLayer& layer = layers[li];
        if (layer.inset) continue;
        const float sd = layer.spread * s, ox = layer.dx * s, oy = layer.dy * s;
        const EdgeRect S{X0 - sd + ox, Y0 - sd + oy, X1 + sd + ox, Y1 + sd + oy};
        if (!(S.l < S.r) || !(S.t < S.b)) continue;
        const float SW = S.r - S.l, SH = S.b - S.t;
        float rs;
        // The shadow radius rs is rc when there is no spread or no corner, and rc plus the spread
        // when rc exceeds the spread (clamped below at 0). Otherwise the growth is damped by q: rc
        // 4, spread 8 on 40 by 40 gives f = 0.5 and rs = 4 + 8 × (1 − 0.125 × 0.992) ≈ 11.01.
        if (sd == 0 || rc <= 0) rs = rc;
        else if (rc > sd) rs = rc + sd;
        else {
            const float f = 1 - rc / sd;
            rs = rc + sd * (1 - f * f * f * q);
        }
        rs = std::max(rs, 0.0f);
        rs = std::max(0.0f, std::min({rs, SW / 2, SH / 2}));
        const float sigma = layer.blur * 0.5f * s;
        // A layer whose blurred extent (well past where its mask can hold anything) shows
        // nowhere, in the damaged part of a window say, is not worth making or finding its mask.
        const float reach = std::ceil(6 * sigma) + 4;
        // A reach that is infinite or NaN never skips the layer.
        if (std::isfinite(reach) &&
            is_empty(shown_part({to_i32(std::floor(S.l - reach)), to_i32(std::floor(S.t - reach)),
                                 to_i32(std::ceil(S.r + reach)), to_i32(std::ceil(S.b + reach))})))
            continue;
        // mx and my are the margins kept whole at each end: the larger of the blur falloff and the
        // span where offset, spread and corner shape the cut-out. bx is how much of the middle can
        // go. Width 400, sigma 4, rs 8, rc 8 with no offset or spread gives mx = 20 and bx = 355,
        // so the mask is made for 45 pixels and column 22 is stretched.
        const std::int32_t mx = to_i32(std::ceil(std::max(3 * sigma + rs, std::abs(ox) + std::abs(sd) + rc + 1)));
        const std::int32_t my = to_i32(std::ceil(std::max(3 * sigma + rs, std::abs(oy) + std::abs(sd) + rc + 1)));
        const std::int32_t bx = to_i32(std::floor(SW - static_cast<float>(2 * static_cast<std::int64_t>(mx) + 5)));
        const std::int32_t by = to_i32(std::floor(SH - static_cast<float>(2 * static_cast<std::int64_t>(my) + 5)));
        const std::int32_t px = std::max(bx, 0), py = std::max(by, 0);
        // The whole-pixel part of S's corner becomes gx, gy for drawing. Only the fraction stays
        // in L and E, which also lose the removed middle px, py.
        const float fx = std::floor(S.l), fy = std::floor(S.t);
        const float pxf = static_cast<float>(px), pyf = static_cast<float>(py);
        const EdgeRect L{S.l - fx, S.t - fy, S.r - pxf - fx, S.b - pyf - fy};
        const EdgeRect E{X0 - fx, Y0 - fy, X1 - pxf - fx, Y1 - pyf - fy};
        const std::uint64_t key = mask_key(L, E, rs, sigma, rc, opaque_element);

        BitmapEntry entry;
        // A cache hit reuses the bitmap and its empty box. On a miss the layer is dropped when
        // there is no mask, the mask is empty after the cut, or the upload fails.
        if (const BitmapEntry* hit = bitmap_cache::find(*this, key)) {
            entry = *hit;
        } else {
            std::optional<ShadowMask> mask = layer_mask(L, rs, sigma);
            if (!mask) continue;
            // An opaque element is cut from one pixel inside its edge with radius rin, which
            // leaves its outer pixel ring uncut.
            const std::optional<ShadowMask> cut = opaque_element
                ? shape::cutout_coverage({E.l + 1, E.t + 1, E.r - 1, E.b - 1}, rin)
                : shape::cutout_coverage(E, rc);
            if (cut) cut_out(*mask, *cut);
            if (mask->width <= 0 || mask->height <= 0) continue;
            entry = bitmap_cache::insert_mask(*this, key, *mask);
            if (entry.kind == BitmapEntry::None) continue;
            entry.empty = empty_box(*mask, opaque_element ? EdgeRect{E.l + 1, E.t + 1, E.r - 1, E.b - 1} : E,
                                    opaque_element ? rin : rc);
            // The empty box is found after the insert, so it is written into the cached entry too;
            // later hits read it there.
            if (auto it = bitmap_cache.find(key); it != bitmap_cache.end()) it->second.empty = entry.empty;
        }
        const std::int32_t gx = to_i32(fx), gy = to_i32(fy);
        // With no middle removed, the whole bitmap is drawn at the grid corner, and only when part
        // of it is shown.
        if (px == 0 && py == 0) {
            if (!is_empty(shown_part(
                    {gx + entry.dx, gy + entry.dy, gx + entry.dx + entry.width, gy + entry.dy + entry.height})))
                draw_cached_bitmap(entry, gx, gy, layer.color);
            continue;
        }
        d2d::BrushRef brush = solid_brush(layer.color);
        if (!brush) continue;
        const auto cols = shape::stretch_spans(entry.dx, entry.width, bx > 0, mx + 2, px);
        const auto rows = shape::stretch_spans(entry.dy, entry.height, by > 0, my + 2, py);
        const d2d::Matrix3x2F saved = context->GetTransform();
        const d2d::AntialiasMode aa = context->GetAntialiasMode();
        // Pieces are placed in device pixels with aliased edges, so adjacent pieces meet exactly.
        // The transform and antialias mode are restored after each layer.
        context->SetTransform(d2d::Matrix3x2F::identity());
        context->SetAntialiasMode(d2d::AntialiasMode::Aliased);
        const auto f = [](std::int64_t v) { return static_cast<float>(v); };
        for (const StretchSpan& row : rows)
            for (const StretchSpan& col : cols) {
                // A piece of a large shadow whose visible part (in a damaged rectangle of a
                // window, say) is nothing, or only mask pixels that are zero, changes no pixel.
                const DeviceRect shown = shown_part({col.dst0 + gx, row.dst0 + gy, col.dst1 + gx, row.dst1 + gy});
                if (is_empty(shown)) continue;
                if (inside(source_of(col, shown.left - gx, shown.right - gx), entry.empty.left, entry.empty.right) &&
                    inside(source_of(row, shown.top - gy, shown.bottom - gy), entry.empty.top, entry.empty.bottom))
                    continue;
                // The source rectangle is in bitmap pixels: the span's mask coordinates less the
                // bitmap's offset.
                context->FillOpacityMask(
                    entry.bitmap, brush, d2d::OpacityMaskContent::Graphics,
                    {f(std::int64_t{col.dst0} + gx), f(std::int64_t{row.dst0} + gy), f(std::int64_t{col.dst1} + gx),
                     f(std::int64_t{row.dst1} + gy)},
                    {f(col.src0 - entry.dx), f(row.src0 - entry.dy), f(col.src1 - entry.dx), f(row.src1 - entry.dy)});
            }
        context->SetAntialiasMode(aa);
        context->SetTransform(saved);
    }

    // Inset layers with blur are skipped. A sharp inset layer fills the element's rounded
    // rectangle minus an inner one shifted by the offset, shrunk by the spread and rounded by rc −
    // spread. When the inner rectangle is empty, the whole element is filled.
    for (std::size_t li = layers.size(); li-- > 0;) {
        const ShadowLayer& layer = layers[li];
        if (!layer.inset || layer.blur > 0) continue;
        d2d::BrushRef brush = solid_brush(layer.color);
        if (!brush || !factory) continue;
        const float sd = layer.spread * s, ox = layer.dx * s, oy = layer.dy * s;
        auto outer = factory->CreateRoundedRectangleGeometry({{X0, Y0, X1, Y1}, rc, rc});
        if (!outer) continue;
        const d2d::RectF in{X0 + sd + ox, Y0 + sd + oy, X1 - sd + ox, Y1 - sd + oy};
        d2d::GeometryRef fill = *outer;
        if (in.left < in.right && in.top < in.bottom) {
            const float ri = std::max(rc - sd, 0.0f);
            auto inner = factory->CreateRoundedRectangleGeometry({in, ri, ri});
            if (!inner) continue;
            auto path = factory->CreatePathGeometry();
            if (!path) continue;
            auto sink = d2d::open_path_geometry(*path);
            if (!sink) continue;
            // The exclusion flattens at tolerance 0.25, and any failure skips only this layer.
            if (d2d::failed((*outer)->CombineWithGeometry(*inner, d2d::CombineMode::Exclude, nullptr, 0.25f, **sink)) ||
                d2d::failed((*sink)->Close()))
                continue;
            fill = *path;
        }
        const d2d::Matrix3x2F saved = context->GetTransform();
        context->SetTransform(d2d::Matrix3x2F::identity());
        context->FillGeometry(fill, brush);
        context->SetTransform(saved);
    }
}

}  // namespace ft::ds

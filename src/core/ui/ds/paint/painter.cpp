/*
 * Implements the painter's rectangle primitives, clips, brush caches and opaque-coverage
 * bookkeeping. Each drawing and clip primitive opens an OpTrace, then in record mode mixes its
 * arguments into the PaintRecord and returns, or in direct mode draws through cached brushes;
 * brush() snaps gradient boxes to device pixels first. Direct fills report their device bounds to
 * note_coverage, which fills the innermost opacity group's opaque or overlay list.
 * PaintRecord::begin puts the painter in record mode and finish takes it out again.
 */
#include "core/ui/ds/paint/painter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "core/ui/ds/paint/op_trace.h"
#include "plat/panic.h"

namespace ft::ds {

namespace {

using d2d::Matrix3x2F;

// Rounds a DIP coordinate to the nearest device pixel edge under scale m and offset d: 10.3 at
// scale 1.5 is 15.45, plus 0.5 is 15.95, floored to 15.
float snap(float v, float m, float d) { return std::floor(v * m + d + 0.5f); }

d2d::ColorF color_f(Color c) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.alpha}; }

// One Direct2D stop per colour stop, as the two-point and relative gradients take them.
std::vector<d2d::GradientStop> plain_stops(std::span<const ColorStop> stops) {
    std::vector<d2d::GradientStop> out;
    out.reserve(stops.size());
    for (const ColorStop& s : stops) out.push_back({s.offset, color_f(s.color)});
    return out;
}

}  // namespace

std::size_t StopsKeyHash::operator()(const std::vector<std::uint32_t>& words) const {
    std::uint64_t h = record::FNV_BASIS;
    for (std::uint32_t w : words) record::mix_u32(h, w);
    return static_cast<std::size_t>(h);
}

// ---- record mode ----------------------------------------------------------------------------

void PaintRecord::begin(Painter& painter, DeviceRect surface, float scroll_origin) {
    // emplace starts a fresh record, dropping any left by an unfinished pass; the origin, stacks
    // and opacity groups are reset so the pass starts from an empty stack and a single empty
    // group.
    painter.record.emplace();
    painter.record->surface = surface;
    painter.record->scroll_origin = scroll_origin;
    // Record bounds are clamped to the painter's target rectangle: during a record pass that is
    // the record's surface, in client pixels from the origin, whatever target was drawn last.
    painter.target_rect = surface;
    painter.origin.x = 0;
    painter.origin.y = 0;
    painter.layer_pushed = 0;
    painter.layer_stack.clear();
    painter.group_depth = 0;
    painter.opacity_groups.assign(1, OpacityGroup{});
}

std::vector<RecordEntry> PaintRecord::finish(Painter& painter) {
    if (!painter.record) return {};
    // The record is moved out and the painter's optional emptied, so the painter is back in direct
    // mode even when no entry is kept.
    PaintRecord rec = std::move(*painter.record);
    painter.record.reset();
    std::vector<RecordEntry> out;
    out.reserve(rec.entries.size());
    // Entries whose op count is zero are dropped; op_counts is read at every index of entries.
    for (std::size_t i = 0; i < rec.entries.size(); ++i)
        if (rec.op_counts[i] != 0) out.push_back(rec.entries[i]);
    return out;
}

// ---- rectangle primitives -------------------------------------------------------------------

void Painter::fill_rect(Rect r, float radius, const Paint& paint) {
    const OpTrace traced(*this, "fill_rect", {r.x, r.y, r.w, r.h, radius}, [&] { return trace_paint(paint); });
    if (record) {
        PaintRecord& rec = *record;
        rec.op(RecordOp::FillRect, [&](std::uint64_t& h) {
            rec.mix_rect(h, r);
            record::mix_f32(h, radius);
            paint.hash_into(h);
        });
        return;
    }
    if (!context) return;
    fill_direct(r, radius, paint);
}

void Painter::fill_direct(Rect r, float radius, const Paint& paint) {
    // A solid square fill is drawn as passed: no snapping, no trimming.
    if (radius <= 0 && paint.kind == Paint::Kind::Solid) {
        d2d::BrushRef b = solid_brush(paint.color);
        if (!b) return;
        context->FillRectangle({r.x, r.y, r.x + r.w, r.y + r.h}, b);
        note_coverage(r, radius, paint);
        return;
    }
    const Matrix3x2F m = context->GetTransform();
    // Only the band being drawn (plus a margin for the corners) is filled of a tall rectangle.
    float top = r.y, bottom = r.y + r.h;
    if (visible) {
        const float margin = 2 * radius + 4;
        const float t = std::max(r.y, visible->y - margin);
        const float b = std::min(r.y + r.h, visible->y + visible->h + margin);
        // With no overlap (t ≥ b) the whole rectangle is kept. Example: r.y 0, height 5000,
        // visible rows 1000 to 1600, radius 8: the margin is 20, so rows 980 to 1620 are filled.
        if (t < b) top = t, bottom = b;
    }
    const float left = snap(r.x, m.m11, m.dx), right = snap(r.x + r.w, m.m11, m.dx);
    const float dtop = snap(top, m.m22, m.dy), dbottom = snap(bottom, m.m22, m.dy);
    // Snapped size back in DIPs; a rectangle that snaps to no whole pixel draws nothing but still
    // reaches note_coverage.
    const float sw = (right - left) / m.m11, sh = (dbottom - dtop) / m.m22;
    if (sw > 0 && sh > 0) {
        if (d2d::BrushRef b = brush(r, paint)) {
            const float ox = (left - m.dx) / m.m11, oy = (dtop - m.dy) / m.m22;
            // The corner radius is clamped by the untrimmed rectangle's snapped size.
            const float full_h = (snap(r.y + r.h, m.m22, m.dy) - snap(r.y, m.m22, m.dy)) / m.m22;
            // The radius is also held to half the snapped width and to at least 0, so a box 10
            // wide with radius 8 gets 5.
            const float rad = std::max(std::min({radius, sw * 0.5f, full_h * 0.5f}), 0.0f);
            const d2d::RectF box{ox, oy, ox + sw, oy + sh};
            if (rad > 0) context->FillRoundedRectangle({box, rad, rad}, b);
            else context->FillRectangle(box, b);
        }
    }
    // Coverage is noted for the rectangle as passed, not for the snapped or trimmed box.
    note_coverage(r, radius, paint);
}

void Painter::fill_solid(Rect r, Color color) {
    const OpTrace traced(*this, "fill_solid", {r.x, r.y, r.w, r.h}, [&] { return trace_colour(color); });
    if (record) {
        PaintRecord& rec = *record;
        rec.op(RecordOp::FillSolid, [&](std::uint64_t& h) {
            rec.mix_rect(h, r);
            record::mix_color(h, color);
        });
        return;
    }
    if (!context) return;
    d2d::BrushRef b = solid_brush(color);
    if (!b) return;
    context->FillRectangle({r.x, r.y, r.x + r.w, r.y + r.h}, b);
    if (high_contrast) {
        // Even in high contrast a fill over an animated area starts the overlay list.
        const Matrix3x2F m = context->GetTransform();
        // Bounds round outward: floor of left and top, ceil of right and bottom. note_coverage
        // returns at once in high contrast, so the touch is made here and no opaque area is noted.
        note_touch({to_i32(std::floor(r.x * m.m11 + m.dx)), to_i32(std::floor(r.y * m.m22 + m.dy)),
                    to_i32(std::ceil((r.x + r.w) * m.m11 + m.dx)), to_i32(std::ceil((r.y + r.h) * m.m22 + m.dy))});
        return;
    }
    note_coverage(r, 0, Paint::solid(color));
}

void Painter::stroke_rect(Rect r, float radius, float width, const Paint& paint) {
    const OpTrace traced(*this, "stroke_rect", {r.x, r.y, r.w, r.h, radius, width}, [&] { return trace_paint(paint); });
    if (record) {
        PaintRecord& rec = *record;
        rec.op(RecordOp::StrokeRect, [&](std::uint64_t& h) {
            rec.mix_rect(h, r);
            record::mix_f32(h, radius);
            record::mix_f32(h, width);
            paint.hash_into(h);
        });
        return;
    }
    if (!context) return;
    stroke_direct(r, radius, width, paint);
}

void Painter::stroke_direct(Rect r, float radius, float width, const Paint& paint) {
    const float half = width / 2;
    d2d::RectF border;
    float corner = 0;
    // Only rounded borders are snapped to device pixels, as fill_direct does; square ones use r as
    // passed, and a corner of 0 makes DrawRoundedRectangle draw square corners.
    if (radius > 0) {
        const Matrix3x2F m = context->GetTransform();
        const float left = snap(r.x, m.m11, m.dx), right = snap(r.x + r.w, m.m11, m.dx);
        const float top = snap(r.y, m.m22, m.dy), bottom = snap(r.y + r.h, m.m22, m.dy);
        const float sw = (right - left) / m.m11, sh = (bottom - top) / m.m22;
        if (!(sw > 0) || !(sh > 0)) return;
        const float ox = (left - m.dx) / m.m11, oy = (top - m.dy) / m.m22;
        // The border line runs half the width inside the box, so the whole stroke stays within it.
        border = {ox + half, oy + half, ox + sw - half, oy + sh - half};
        // The corner of that inner line is the clamped radius less half the width, never below 0:
        // radius 6 and width 2 give 5.
        corner = std::max(std::max(std::min({radius, sw / 2, sh / 2}), 0.0f) - half, 0.0f);
    } else {
        border = {r.x + half, r.y + half, r.x + r.w - half, r.y + r.h - half};
    }
    d2d::BrushRef b = brush(r, paint);
    if (!b) return;
    context->DrawRoundedRectangle({border, corner, corner}, b, width);
}

void Painter::fill_stroke_rect(Rect r, float radius, std::optional<Color> fill, Color border) {
    const OpTrace traced(*this, "fill_stroke_rect", {r.x, r.y, r.w, r.h, radius},
                         [&] { return (fill ? trace_colour(*fill) + " " : std::string()) + trace_colour(border); });
    if (record) {
        PaintRecord& rec = *record;
        rec.op(RecordOp::FillStrokeRect, [&](std::uint64_t& h) {
            rec.mix_rect(h, r);
            record::mix_f32(h, radius);
            // The tag keeps a missing fill apart from a present one, and 1.0 is the fixed border
            // width the direct pass strokes.
            record::mix_tag(h, fill ? 1 : 0);
            if (fill) record::mix_color(h, *fill);
            record::mix_f32(h, 1.0f);
            record::mix_color(h, border);
        });
        return;
    }
    if (!context) return;
    if (fill) {
        Rect fr = r;
        float fradius = radius;
        // Under an opaque border the fill stops short of it, so no fill colour bleeds through
        // the border's antialiased edge.
        if (border.alpha >= 1) {
            if (radius > 0) {
                // Rounded boxes lose one device pixel on each side (0.5 DIPs at scale 2) and their
                // radius shrinks by as much; square boxes lose 1 DIP on each side.
                const float p = 1 / scale;
                fr = {r.x + p, r.y + p, r.w - 2 * p, r.h - 2 * p};
                fradius = std::max(radius - p, 0.0f);
            } else {
                fr = {r.x + 1, r.y + 1, r.w - 2, r.h - 2};
                fradius = 0;
            }
        }
        fill_direct(fr, fradius, Paint::solid(*fill));
    }
    stroke_direct(r, radius, 1.0f, Paint::solid(border));
}

void Painter::line_segment(float x0, float y0, float x1, float y1, Color color) {
    const OpTrace traced(*this, "line_segment", {x0, y0, x1, y1}, [&] { return trace_colour(color); });
    if (record) {
        PaintRecord& rec = *record;
        rec.op(RecordOp::LineSegment, [&](std::uint64_t& h) {
            record::mix_f32(h, x0);
            rec.mix_y(h, y0);
            record::mix_f32(h, x1);
            rec.mix_y(h, y1);
            record::mix_f32(h, 1.0f);
            record::mix_color(h, color);
        });
        return;
    }
    if (!context) return;
    if (d2d::BrushRef b = solid_brush(color)) context->DrawLine({x0, y0}, {x1, y1}, b, 1.0f);
}

void Painter::push_clip(Rect r) {
    const OpTrace traced(*this, "push_clip", {r.x, r.y, r.w, r.h});
    if (record) {
        // The clip's own hash is both mixed into the record and stacked in clip_hashes, which
        // pop_clip unwinds.
        std::uint64_t c = record::FNV_BASIS;
        record::mix_f32(c, r.x);
        record->mix_y(c, r.y);
        record::mix_f32(c, r.w);
        record::mix_f32(c, r.h);
        record->mix_op(RecordOp::PushClip, c);
        record->clip_hashes.push_back(c);
        return;
    }
    if (!context) return;
    const Matrix3x2F m = context->GetTransform();
    context->PushAxisAlignedClip({r.x, r.y, r.x + r.w, r.y + r.h}, d2d::AntialiasMode::PerPrimitive);
    StackEntry e;
    e.kind = StackEntry::Clip;
    e.rect = r;
    e.transform = m;
    layer_stack.push_back(e);
}

void Painter::pop_clip() {
    const OpTrace traced(*this, "pop_clip", {});
    if (record) {
        record->mix_op(RecordOp::PopClip, 0);
        if (!record->clip_hashes.empty()) record->clip_hashes.pop_back();
        return;
    }
    // Only a clip on top of the stack is popped; with a layer on top or an empty stack the call
    // does nothing.
    if (layer_stack.empty() || layer_stack.back().kind != StackEntry::Clip) return;
    layer_stack.pop_back();
    if (context) context->PopAxisAlignedClip();
}

// ---- brushes --------------------------------------------------------------------------------

d2d::BrushRef Painter::solid_brush(Color color) {
    if (!context) return nullptr;
    const std::uint32_t key = color.packed();
    // Keyed by the packed colour, so colours that pack alike share one brush.
    if (auto it = solid_brushes.find(key); it != solid_brushes.end()) return it->second;
    auto made = context->CreateSolidColorBrush(color_f(color));
    if (!made) return nullptr;
    // At the limit the whole cache is emptied before the new brush goes in, rather than evicting
    // entries one by one.
    if (solid_brushes.size() >= MAX_SOLID_BRUSHES) solid_brushes.clear();
    solid_brushes.emplace(key, *made);
    return *made;
}

d2d::StopCollectionRef Painter::gradient_stops(std::span<const d2d::GradientStop> stops) {
    if (!context) return nullptr;
    require(stops.size() <= 0xFFFFFFFFull, "gradient stop list too long");
    std::vector<std::uint32_t> key;
    // Each stop gives five bit patterns (position and four channels), so the key tells apart
    // floats that compare equal, such as 0 and −0.
    key.reserve(stops.size() * 5);
    for (const d2d::GradientStop& s : stops)
        for (float v : {s.position, s.color.r, s.color.g, s.color.b, s.color.a})
            key.push_back(std::bit_cast<std::uint32_t>(v));
    if (auto it = stop_collections.find(key); it != stop_collections.end()) return it->second;
    auto made = context->CreateGradientStopCollection(stops, d2d::Gamma::Gamma_2_2, d2d::ExtendMode::Clamp);
    if (!made) return nullptr;
    if (stop_collections.size() >= MAX_STOP_COLLECTIONS) stop_collections.clear();
    stop_collections.emplace(std::move(key), *made);
    return *made;
}

d2d::BrushRef Painter::linear_brush(d2d::Point2F start, d2d::Point2F end, std::span<const d2d::GradientStop> stops,
                                    std::optional<d2d::Matrix3x2F> transform) {
    // With no context gradient_stops returns null, so this returns before the context is used.
    d2d::StopCollectionRef collection = gradient_stops(stops);
    if (!collection) return nullptr;
    auto made = context->CreateLinearGradientBrush({start, end}, collection);
    if (!made) return nullptr;
    if (transform) (*made)->SetTransform(*transform);
    return *made;
}

d2d::BrushRef Painter::radial_brush(float cx, float cy, float rx, float ry, std::span<const d2d::GradientStop> stops,
                                    std::optional<d2d::Matrix3x2F> transform) {
    if (!context) return nullptr;
    d2d::StopCollectionRef collection = gradient_stops(stops);
    if (!collection) return nullptr;
    auto made = context->CreateRadialGradientBrush({{cx, cy}, {0, 0}, rx, ry}, collection);
    if (!made) return nullptr;
    if (transform) (*made)->SetTransform(*transform);
    return *made;
}

d2d::BrushRef Painter::brush(Rect r, const Paint& paint) {
    if (!context) return nullptr;
    // The rectangle snapped to device pixels, back in DIPs: origin (ox, oy), size (sw, sh).
    auto snapped = [&](float& ox, float& oy, float& sw, float& sh) {
        const Matrix3x2F m = context->GetTransform();
        const float left = snap(r.x, m.m11, m.dx), right = snap(r.x + r.w, m.m11, m.dx);
        const float top = snap(r.y, m.m22, m.dy), bottom = snap(r.y + r.h, m.m22, m.dy);
        ox = (left - m.dx) / m.m11;
        oy = (top - m.dy) / m.m22;
        sw = (right - left) / m.m11;
        sh = (bottom - top) / m.m22;
    };
    switch (paint.kind) {
    case Paint::Kind::Solid: return solid_brush(paint.color);
    case Paint::Kind::LinearAngle: {
        float ox, oy, sw, sh;
        snapped(ox, oy, sw, sh);
        // The angle is in degrees with 0 pointing up: the gradient runs through the centre along
        // (sin a, −cos a), as long as the box's projection on that direction. Example: a 100×40
        // box at 0° runs from 20 below the centre to 20 above; at 90° from the left edge to the
        // right.
        const float a = paint.angle * 3.14159265f / 180.0f;
        const float s = std::sin(a), c = std::cos(a);
        const float extent = (std::abs(s * sw) + std::abs(c * sh)) * 0.5f;
        const float kx = extent * s, ky = extent * -c;
        const float cxm = ox + sw * 0.5f, cym = oy + sh * 0.5f;
        const std::vector<d2d::GradientStop> stops = expand_stops(paint.stops);
        return linear_brush({cxm - kx, cym - ky}, {cxm + kx, cym + ky}, stops, std::nullopt);
    }
    case Paint::Kind::RadialAt: {
        float ox, oy, sw, sh;
        snapped(ox, oy, sw, sh);
        // The centre sits at the fraction (cx, cy) of the snapped box, and each radius is √2 times
        // the farther edge distance on its axis: cx = 0.5 of a 100-wide box gives 70.7. When rxm
        // is 0 the y radius copies the x radius, 0.
        const float tx = paint.cx * sw, ty = paint.cy * sh;
        const float rxm = std::max(tx, (1 - paint.cx) * sw), rym = std::max(ty, (1 - paint.cy) * sh);
        const float radius_x = 1.4142135f * rxm;
        const float radius_y = rxm > 0 ? 1.4142135f * rym : radius_x;
        const std::vector<d2d::GradientStop> stops = expand_stops(paint.stops);
        return radial_brush(ox + tx, oy + ty, radius_x, radius_y, stops, std::nullopt);
    }
    case Paint::Kind::LinearPoints:
        // The points are in the unit box; the brush transform scales them by the rectangle's size
        // and moves them to its corner, unsnapped.
        return linear_brush({paint.x0, paint.y0}, {paint.x1, paint.y1}, plain_stops(paint.stops),
                            d2d::Matrix3x2F{r.w, 0, 0, r.h, r.x, r.y});
    case Paint::Kind::RadialRelative:
        // The radius scales by width and height separately, so on a rectangle that isn't square
        // the gradient is an ellipse.
        return radial_brush(r.x + paint.cx * r.w, r.y + paint.cy * r.h, paint.radius * r.w, paint.radius * r.h,
                            plain_stops(paint.stops), std::nullopt);
    }
    return nullptr;
}

// Direct2D interpolates straight colours; sixteen sub-stops per interval make that match the
// interpolation of premultiplied colours, so a fade to transparent shows no dark fringe.
std::vector<d2d::GradientStop> Painter::expand_stops(std::span<const ColorStop> stops) {
    std::vector<d2d::GradientStop> out;
    out.reserve(stops.size() * 16);
    for (std::size_t i = 0; i < stops.size(); ++i) {
        const ColorStop& s = stops[i];
        const float a = s.color.alpha, o = s.offset;
        const float c[3] = {s.color.r / 255.0f, s.color.g / 255.0f, s.color.b / 255.0f};
        // An interval is expanded only towards a later stop with a greater offset; its sixteen
        // sub-stops run from o to just short of o2, which the next stop supplies.
        if (i + 1 < stops.size() && stops[i + 1].offset > o) {
            const ColorStop& n = stops[i + 1];
            const float a2 = n.color.alpha, o2 = n.offset;
            const float c2[3] = {n.color.r / 255.0f, n.color.g / 255.0f, n.color.b / 255.0f};
            for (int k = 0; k < 16; ++k) {
                const float t = static_cast<float>(k) / 16.0f;
                const float at = a + t * (a2 - a);
                d2d::GradientStop g{o + t * (o2 - o), {0, 0, 0, 0}};
                if (at > 0) {
                    float rgb[3];
                    // The colour is interpolated premultiplied, then divided by the interpolated
                    // alpha. Example: opaque white to transparent black at t = 0.5 gives alpha 0.5
                    // and rgb (1 − 0.5)/0.5 = 1, white at half alpha rather than grey.
                    for (int j = 0; j < 3; ++j) rgb[j] = (a * c[j] + t * (a2 * c2[j] - a * c[j])) / at;
                    g.color = {rgb[0], rgb[1], rgb[2], at};
                } else if (t == 0 && a <= 0 && a2 > 0) {
                    g.color = {c2[0], c2[1], c2[2], 0};
                } else if (a > 0) {
                    g.color = {c[0], c[1], c[2], 0};
                }
                out.push_back(g);
            }
        } else if (a > 0) {
            out.push_back({o, {c[0], c[1], c[2], a}});
        } else if (!out.empty()) {
            const d2d::ColorF prev = out.back().color;
            out.push_back({o, {prev.r, prev.g, prev.b, 0}});
        } else {
            out.push_back({o, {0, 0, 0, 0}});
        }
    }
    return out;
}

// ---- opaque coverage ------------------------------------------------------------------------

void Painter::note_touch(DeviceRect b) {
    // Only the innermost opacity group is checked, and once its overlay list exists nothing more
    // is needed. Two rectangles overlap only when they share interior; sharing just an edge
    // doesn't count.
    if (opacity_groups.empty()) return;
    OpacityGroup& g = opacity_groups.back();
    if (g.overlay_opaque) return;
    for (const DeviceRect& a : g.animated) {
        if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) {
            // Opaque areas noted before something animated was drawn over no longer count.
            g.overlay_opaque.emplace();
            return;
        }
    }
}

void Painter::note_coverage(Rect r, float radius, const Paint& paint) {
    if (high_contrast || !context || opacity_groups.empty()) return;
    const Matrix3x2F m = context->GetTransform();
    // Bounds round outward for the touch test, while the opaque area below rounds inward, so it
    // never claims a partly covered pixel.
    note_touch({to_i32(std::floor(r.x * m.m11 + m.dx)), to_i32(std::floor(r.y * m.m22 + m.dy)),
                to_i32(std::ceil((r.x + r.w) * m.m11 + m.dx)), to_i32(std::ceil((r.y + r.h) * m.m22 + m.dy))});
    if (!paint.opaque()) return;
    // The largest band of the rounded rectangle that is fully covered, taken inward.
    const float rad = std::max(std::min({radius, r.w / 2, r.h / 2}), 0.0f);
    // Of the two bands clear of the corners, the one with the larger area is kept. Example: 100×20
    // with radius 5 gives 100×10 (1000) against 90×20 (1800), so the full-height band 5 in from
    // each side wins.
    Rect inner = r.w * (r.h - 2 * rad) >= r.h * (r.w - 2 * rad) ? Rect{r.x, r.y + rad, r.w, r.h - 2 * rad}
                                                                : Rect{r.x + rad, r.y, r.w - 2 * rad, r.h};
    const DeviceRect d{to_i32(std::ceil(inner.x * m.m11 + m.dx)), to_i32(std::ceil(inner.y * m.m22 + m.dy)),
                       to_i32(std::floor((inner.x + inner.w) * m.m11 + m.dx)),
                       to_i32(std::floor((inner.y + inner.h) * m.m22 + m.dy))};
    // Once the group's overlay list has started, later opaque areas go to it instead of the
    // earlier list.
    OpacityGroup& g = opacity_groups.back();
    (g.overlay_opaque ? *g.overlay_opaque : g.opaque).push_back(d);
}

}  // namespace ft::ds

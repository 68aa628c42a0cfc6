/*
 * Paints the status orb from a ring, an optional pair of dashed orbit arcs and a dot. Each
 * primitive opens an OpTrace; in record mode it only mixes its arguments into a record entry under
 * its own op code, and in direct mode it draws on the painter's context, or draws nothing when
 * there is none. status_orb lays a 14-unit grid over the rectangle and picks the high-contrast,
 * idle or live look. Each begin_effect in the live look is closed by its end_effect before the
 * next primitive.
 */
#include "core/ui/ds/paint/orb.h"

#include <algorithm>
#include <cmath>

#include "core/ui/ds/paint/op_trace.h"
#include "skpath/dash.h"
#include "skpath/svg.h"

namespace ft::ds::paint {

namespace {

Color with_alpha(Color c, float a) {
    c.alpha = a;
    return c;
}

}  // namespace

void orb_ring(Painter& p, float cx, float cy, float R, float w, const Paint& paint) {
    const OpTrace traced(p, "orb_ring", {cx, cy, R, w}, [&] { return trace_paint(paint); });
    if (p.record) {
        PaintRecord& rec = *p.record;
        rec.op(RecordOp::OrbRing, [&](std::uint64_t& h) {
            record::mix_f32(h, cx);
            rec.mix_y(h, cy);
            record::mix_f32(h, R);
            record::mix_f32(h, w);
            paint.hash_into(h);
        });
        return;
    }
    if (!p.context) return;
    // The brush box reaches the stroke width beyond the radius on every side, so a gradient paint
    // spans the whole ring; when no brush can be made nothing is drawn.
    if (d2d::BrushRef b = p.brush({cx - R - w, cy - R - w, 2 * (R + w), 2 * (R + w)}, paint))
        p.context->DrawEllipse({{cx, cy}, R, R}, b, w);
}

void orb_dot(Painter& p, float cx, float cy, float rx, float ry, const Paint& paint) {
    const OpTrace traced(p, "orb_dot", {cx, cy, rx, ry}, [&] { return trace_paint(paint); });
    if (p.record) {
        PaintRecord& rec = *p.record;
        rec.op(RecordOp::OrbDot, [&](std::uint64_t& h) {
            record::mix_f32(h, cx);
            rec.mix_y(h, cy);
            record::mix_f32(h, rx);
            record::mix_f32(h, ry);
            paint.hash_into(h);
        });
        return;
    }
    if (!p.context) return;
    if (d2d::BrushRef b = p.brush({cx - rx, cy - ry, 2 * rx, 2 * ry}, paint))
        p.context->FillEllipse({{cx, cy}, rx, ry}, b);
}

void orbit_arcs(Painter& p, float x, float y, float unit, float width, float on, float off, float phase, Color color) {
    // One operation in both passes: the direct pass's dashed stroke is part of it.
    const OpTrace traced(p, "orbit_arcs", {x, y, unit, width, on, off, phase}, [&] { return trace_colour(color); });
    if (p.record) {
        PaintRecord& rec = *p.record;
        rec.op(RecordOp::OrbitArcs, [&](std::uint64_t& h) {
            // The path text is hashed character by character and closed with tag 0xff, so the
            // numbers after it are not read as more path; 100 is the percent scale the direct pass
            // divides by.
            for (char c : ORBIT_PATH) record::mix_tag(h, static_cast<std::uint8_t>(c));
            record::mix_tag(h, 0xff);
            record::mix_f32(h, x);
            rec.mix_y(h, y);
            for (float v : {unit, width, on, off, phase, 100.0f}) record::mix_f32(h, v);
            record::mix_color(h, color);
        });
        return;
    }
    if (!p.context) return;
    const std::optional<skpath::Path> path = skpath::svg::parse_path(ORBIT_PATH);
    if (!path) return;
    // Summed over every contour; on, off and phase are percents of this length, so with a length
    // of 40 units, on = 22 is a dash of 8.8 units.
    float length = 0;
    skpath::ContourMeasureIter measure(*path, false, 1.0f);
    while (std::optional<skpath::ContourMeasure> c = measure.next()) length += c->length;
    const d2d::Matrix3x2F m = p.context->GetTransform();
    // The dashing tolerance is the larger device scale of one grid unit: a unit of 1.5 DIPs drawn
    // at 2× gives 3.
    const float resolution = std::max(std::abs(m.m11 * unit), std::abs(m.m22 * unit));
    // The path library's dashing validates the intervals and the phase, normalises the phase and
    // gives up beyond a million periods, as this walk must.
    const std::optional<skpath::Path> dashed =
        skpath::dash::dash_path(*path, {on * length / 100, off * length / 100}, phase * length / 100, resolution);
    if (!dashed) return;
    p.stroke_path(*dashed, d2d::Matrix3x2F{unit, 0, 0, unit, x, y}, width, color);
}

void status_orb(Painter& p, Rect r, std::uint8_t live, std::uint32_t orbiting, float phase, const Theme& theme) {
    const float s = p.scale;
    // Only the grid origin is snapped to device pixels: at scale 1.5, x = 10.3 DIPs is 15.45
    // pixels, rounded to 15, back to 10 DIPs.
    const float px = std::round(r.x * s) / s, py = std::round(r.y * s) / s;
    const float u = r.w / 14;
    const float cx = px + 7 * u, cy = py + 7 * u, R = 6.25f * u;
    const Palette& c = theme.palette;
    if (theme.high_contrast == 1) {
        orb_ring(p, cx, cy, R, 1.5f * u, Paint::solid(live ? theme.window_text : theme.gray_text));
        orb_dot(p, cx, cy, 4.5f * u, 4.5f * u, Paint::solid(live ? theme.highlight : theme.gray_text));
        return;
    }
    if (!live) {
        orb_ring(p, cx, cy, R, 1.5f * u, Paint::solid(with_alpha(c.border_main, 0.5f)));
        orb_dot(p, cx, cy, 4.5f * u, 4.5f * u, Paint::solid(c.text_secondary));
        return;
    }
    // The group reaches 0.75 units past R, half the ring's 1.5-unit stroke, so the shadow's group
    // holds the whole ring.
    p.begin_effect({cx - R - 0.75f * u, cy - R - 0.75f * u, 2 * R + 1.5f * u, 2 * R + 1.5f * u});
    orb_ring(p, cx, cy, R, 1.5f * u, Paint::solid(c.accent_ink));
    p.end_effect(GroupEffect::shadow(0, 0, 2 * u, Color{0.7f, 255, 122, 26}), 1.0f);
    if (orbiting == 1 && phase < 1) {
        // The arcs go round twice per phase cycle: dash_phase is minus the fractional part of
        // twice the phase, in percent, so phase 0.3 gives −60 and phase 0.75 gives −50.
        const float twice = 2 * phase;
        const float dash_phase = -100 * (twice - std::trunc(twice));
        p.begin_effect({cx - R - 1.2f * u, cy - R - 1.2f * u, 2 * R + 2.4f * u, 2 * R + 2.4f * u});
        // The broad arc is blurred in its own group, padded by 1.2 units, half its width; the thin
        // arc follows unblurred with the same dash phase, so both dashes start at one point.
        orbit_arcs(p, px, py, u, 2.4f, 22, 78, dash_phase, Color::hex(0xFFB070));
        p.end_effect(GroupEffect::blur_by(0.8f * u), 1.0f);
        orbit_arcs(p, px, py, u, 0.9f, 12, 88, dash_phase, Color::hex(0xFFF1E2));
    }
    orb_dot(p, cx, cy, 4.5f * u, 4.5f * u,
            Paint::radial_relative(0.75f, 0.38f, 0.32f,
                                   {{Color::hex(0xFFF1E2), 0},
                                    {Color::hex(0xFFB070), 0.22f},
                                    {Color::hex(0xFF7A1A), 0.55f},
                                    {Color::hex(0xB8490C), 1.0f}}));
}

}  // namespace ft::ds::paint

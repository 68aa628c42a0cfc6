/*
 * Draws text layouts as Direct2D glyph runs, or hashes them into a paint record instead.
 * node_text, text_at and label_origin place a node's layout from its padding box or from a row's
 * box, and text_at narrows a single line that overflows. text then either mixes position, colour
 * and every glyph into the record, or snaps each glyph to device pixels and issues one
 * DrawGlyphRun per run. The antialias mode depends on the smoothing source, which
 * set_font_smoothing_source can replace, and on the opaque fills of the innermost opacity group.
 */
#include "core/ui/ds/paint/text_paint.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/ui/ds/paint/op_trace.h"
#include "plat/display.h"

namespace ft::ds::paint {

namespace {

// Asked of the system on every text drawn, so a change of the setting shows in the next frame.
FontSmoothing system_smoothing() {
    // Each known flag is false when its query fails, so text_antialias never reads a failed query
    // as smoothing being turned off.
    FontSmoothing out;
    std::int32_t on = 0;
    out.smoothing_known = win::SystemParametersInfoW(win::SPI_GETFONTSMOOTHING, 0, &on, 0);
    out.smoothing = on != 0;
    std::uint32_t type = 0;
    out.type_known = win::SystemParametersInfoW(win::SPI_GETFONTSMOOTHINGTYPE, 0, &type, 0);
    out.cleartype = type == win::FE_FONTSMOOTHINGCLEARTYPE;
    return out;
}
FontSmoothingSource smoothing_source = &system_smoothing;

// The sum is taken in 64 bits and clamped, so growing an edge that is already at the int32 limit
// stays at the limit: INT32_MAX plus 1 remains INT32_MAX.
std::int32_t grow(std::int32_t v, std::int32_t by) {
    const std::int64_t r = static_cast<std::int64_t>(v) + by;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(r, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Edges compare inclusively, so a rectangle equal to outer counts as inside it.
bool inside(const DeviceRect& inner, const DeviceRect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
        inner.bottom <= outer.bottom;
}

}  // namespace

void set_font_smoothing_source(FontSmoothingSource source) { smoothing_source = source ? source : &system_smoothing; }

// Unaliased glyphs land on the nearest quarter pixel, with ties rounded up. For gx = 10.3, i =
// floor(10.425) = 10 and floor(0.425 × 4) = 1, which gives 10.25. For gx = 10.9, i = 11 and the
// fraction yields 0, which gives 11.
float snap_glyph_x(float gx, bool aliased) {
    if (aliased) return std::floor(gx + 0.5f);
    const float i = std::floor(gx + 0.125f);
    return i + std::floor((gx + 0.125f - i) * 4.0f) * 0.25f;
}

d2d::TextAntialiasMode text_antialias(const Painter& painter, const FontSmoothing& smoothing, const DeviceRect& bounds,
                                      float largest_em) {
    if (smoothing.smoothing_known && !smoothing.smoothing) return d2d::TextAntialiasMode::Aliased;
    const bool cleartype_allowed = smoothing.type_known && smoothing.cleartype;
    // ClearType needs the type to be known as ClearType and an open opacity group whose opaque
    // fills can be checked; otherwise the result is grayscale.
    if (!cleartype_allowed || painter.opacity_groups.empty()) return d2d::TextAntialiasMode::Grayscale;
    const OpacityGroup& group = painter.opacity_groups.back();
    const std::vector<DeviceRect>& opaque = group.overlay_opaque ? *group.overlay_opaque : group.opaque;
    // From the latest fill back: the fill a text lies on is usually drawn just before it.
    const bool covered =
        std::any_of(opaque.rbegin(), opaque.rend(), [&](const DeviceRect& r) { return inside(bounds, r); });
    // ClearType is used only when the text bounds lie wholly within one opaque fill, the largest
    // em is at most 48 device pixels, and no group is nested.
    if (covered && largest_em <= 48.0f && painter.group_depth == 0) return d2d::TextAntialiasMode::ClearType;
    return d2d::TextAntialiasMode::Grayscale;
}

// The row's top and bottom are snapped to device pixels and inset. The span from the first line's
// cap top to the last baseline is then centred between them, with the last baseline on a whole
// pixel. Example with one line, s = 1, top 0, bottom 40, cap height 10: the last baseline is
// round(50 / 2) = 25, and the function returns 25 minus the layout's baseline.
std::array<float, 2> label_origin(const Tree& tree, std::uint32_t row, std::uint32_t text_node, float inset,
                                  float scale) {
    const Node& t = tree.at(text_node);
    const float x = t.layout_rect.x + t.layout.padding.left;
    if (!t.text_layout) return {x, t.layout_rect.y + t.layout.padding.top};
    const Rect& box = tree.at(row).layout_rect;
    const float s = scale;
    const float top = std::round(s * box.y) / s + inset;
    const float bottom = std::round(s * (box.y + box.h)) / s - inset;
    const text::TextLayout& l = *t.text_layout;
    // A line count of 0 is treated as 1, which keeps the division defined and makes extra 0.
    const float lines = static_cast<float>(std::max<std::uint32_t>(1, l.line_count));
    const float extra = (lines - 1) * l.height / lines;
    const float last_baseline = std::round(s * (top + bottom + l.cap_height + extra) / 2) / s;
    return {x, last_baseline - extra - l.baseline};
}

void text(Painter& painter, const text::TextLayout& layout, float x, float y, Color color) {
    const OpTrace traced(painter, "text", {x, y, layout.width, static_cast<float>(layout.line_count)},
                         [&] { return trace_colour(color); });
    // Without a DirectWrite layout there are no runs; recording still hashes position, colour,
    // underline and tracking.
    const kern::KernedRuns runs = layout.dwrite_layout ? layout.draw_runs() : kern::KernedRuns{};
    if (painter.record) {
        PaintRecord& rec = *painter.record;
        rec.op(RecordOp::Text, [&](std::uint64_t& h) {
            record::mix_f32(h, x);
            rec.mix_y(h, y);
            record::mix_u32(h, color.packed());
            record::mix_f32(h, layout.underline_thickness);
            record::mix_f32(h, layout.tracking);
            if (!runs) return;
            for (const auto& run : *runs) {
                record::mix_u32(h, run.face_id);
                record::mix_f32(h, run.em_size);
                record::mix_u32(h, static_cast<std::uint32_t>(run.glyphs.size()));
                for (const auto& g : run.glyphs) {
                    record::mix_u32(h, g.index);
                    record::mix_f32(h, g.x);
                    record::mix_f32(h, g.y);
                }
            }
        });
        // In recording mode nothing reaches the device context.
        return;
    }
    if (!painter.context || !runs) return;
    // Nothing is drawn unless at least one run has glyphs.
    if (std::none_of(runs->begin(), runs->end(), [](const kern::KernedRun& r) { return !r.glyphs.empty(); })) return;

    const FontSmoothing smoothing = smoothing_source();
    const d2d::Matrix3x2F m = painter.context->GetTransform();
    // Bounds use only the scale and translation of the transform, floored and ceiled to cover
    // partly touched pixels.
    DeviceRect bounds{to_i32(std::floor(x * m.m11 + m.dx)), to_i32(std::floor(y * m.m22 + m.dy)),
                      to_i32(std::ceil((x + layout.width) * m.m11 + m.dx)),
                      to_i32(std::ceil((y + layout.height) * m.m22 + m.dy))};
    if (!painter.opacity_groups.empty()) {
        // Inside an opacity group the bounds grow by one device pixel on each side, clamped by
        // grow, before they are noted and tested against fills.
        bounds = {grow(bounds.left, -1), grow(bounds.top, -1), grow(bounds.right, 1), grow(bounds.bottom, 1)};
        painter.note_touch(bounds);  // text touching an animated area starts the overlay list
    }
    float largest_em = 0;
    // The em size is measured in device pixels through the vertical scale, for the 48-pixel
    // ClearType limit.
    for (const auto& run : *runs) largest_em = std::max(largest_em, run.em_size * m.m22);
    const d2d::TextAntialiasMode mode = text_antialias(painter, smoothing, bounds, largest_em);

    d2d::BrushRef brush = painter.solid_brush(color);
    if (!brush) return;
    // The mode is set on every call because it stays on the context for later drawing.
    painter.context->SetTextAntialiasMode(mode);
    const bool aliased = mode == d2d::TextAntialiasMode::Aliased;
    for (const auto& run : *runs) {
        if (run.glyphs.empty()) continue;
        d2d::GlyphRun glyphs;
        glyphs.face = run.face;
        glyphs.em_size = run.em_size;
        glyphs.glyph_indices.reserve(run.glyphs.size());
        // Advances stay zero; every position is carried by the offsets instead.
        glyphs.glyph_advances.assign(run.glyphs.size(), 0.0f);
        glyphs.glyph_offsets.reserve(run.glyphs.size());
        float x0 = 0, y0 = 0;
        for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
            const kern::KernedGlyph& g = run.glyphs[i];
            const float gx = snap_glyph_x((g.x + x) * m.m11 + m.dx, aliased);
            // Vertically, each glyph rounds to a whole device pixel, whatever the antialias mode.
            const float gy = std::floor((g.y + y) * m.m22 + m.dy + 0.5f);
            // Snapped device positions are mapped back to layout units. The first glyph becomes
            // the run origin, and the others are offsets from it, with y negated because
            // Direct2D's ascender offset points upward.
            const float xi = (gx - m.dx) / m.m11, yi = (gy - m.dy) / m.m22;
            if (i == 0) x0 = xi, y0 = yi;
            glyphs.glyph_indices.push_back(g.index);
            glyphs.glyph_offsets.push_back({xi - x0, y0 - yi});
        }
        painter.context->DrawGlyphRun({x0, y0}, glyphs, brush, d2d::MeasuringMode::Natural);
    }
}

float text_at(Painter& painter, const Tree& tree, std::uint32_t node, Color color, float x, float y) {
    const Node& n = tree.at(node);
    if (!n.text_layout) return 0;
    text::TextLayout& layout = *n.text_layout;
    const float available = n.layout_rect.w - n.layout.padding.right - n.layout.padding.left;
    float drawn = layout.width;
    // Only a single line wider than the available space by more than half a unit is laid out
    // again; for example, width 100.4 within 100 is kept as is.
    if (layout.line_count <= 1 && available > 0 && layout.width > available + 0.5f)
        drawn = text::layout_for_width(layout, available);
    // A multi-line end-aligned layout is drawn with trailing alignment, shifted so its maximum
    // width ends at the available edge. The alignment is put back to leading afterwards because
    // the layout is shared.
    if (n.layout.text_align_end && layout.line_count >= 2 && layout.dwrite_layout) {
        (void)layout.dwrite_layout->SetTextAlignment(dwrite::TextAlignment::Trailing);
        text(painter, layout, x + available - layout.dwrite_layout->GetMaxWidth(), y, color);
        (void)layout.dwrite_layout->SetTextAlignment(dwrite::TextAlignment::Leading);
    } else {
        text(painter, layout, x, y, color);
    }
    return drawn;
}

float node_text(Painter& painter, const Tree& tree, std::uint32_t node, Color color, float dy) {
    const Node& n = tree.at(node);
    const float x = n.layout_rect.x + n.layout.padding.left;
    float y = n.layout_rect.y + n.layout.padding.top + dy;
    if (n.text_layout) {
        const text::TextLayout& l = *n.text_layout;
        if (n.layout.cap_height_box) {
            y += l.cap_height - l.baseline;  // the cap top sits at the box top
        } else if (n.tag == "lbl") {
            // Capitals centred on the middle of the layout box, the baseline on a whole pixel.
            const float s = painter.scale;
            y = std::round((y + l.height * 0.5f + l.cap_height * 0.5f) * s) / s - l.baseline;
        }
    }
    // The returned value is the width text_at drew, or 0 when the node has no text layout.
    return text_at(painter, tree, node, color, x, y);
}

}  // namespace ft::ds::paint

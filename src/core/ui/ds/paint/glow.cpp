// The glow border and the sweep, two motion effects drawn with layers and radial glows, and the
// animation marks that keep their moving areas repainted.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/ui/ds/geometry.h"
#include "core/ui/ds/paint/op_trace.h"
#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"

namespace ft::ds {

namespace {

// The palette's "glow-alpha" text as a number; `fallback` when it is not one.
float glow_alpha(const Palette& p, float fallback) {
    // The whole string must parse as a number: "0.6" gives 0.6, while "0.6x" or unparsable text
    // gives `fallback`.
    float v = 0;
    const std::string& t = p.glow_alpha;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    return ec == std::errc{} && end == t.data() + t.size() ? v : fallback;
}

// Copies the pairs into keys in order and counts them; the list must fit the keys array.
motion::KeyframeTrack track(std::initializer_list<std::pair<float, float>> keys) {
    motion::KeyframeTrack t;
    t.count = 0;
    for (const auto& k : keys) t.keys[t.count++] = k;
    return t;
}

float sample(std::initializer_list<std::pair<float, float>> keys, float phase) {
    // Rebuilds the track on every call and samples it with ease-in-out easing.
    return motion::sample_track(track(keys), phase, motion::Easing::of(motion::EasingKind::EaseInOut));
}

// Returns the first entry for `node` whose kind is Sweep or HoverSweep when `sweep` is true, or
// GlowBorder otherwise; nullptr when there is none.
const EffectPhase* find_effect(const Theme& theme, std::uint32_t node, bool sweep) {
    for (const EffectPhase& e : theme.effects)
        if (e.node == node &&
            (sweep ? (e.effect == effect_kind::Sweep || e.effect == effect_kind::HoverSweep)
                   : e.effect == effect_kind::GlowBorder))
            return &e;
    return nullptr;
}

// The device pixels a rectangle touches under a transform.
DeviceRect device_box(const Rect& q, const d2d::Matrix3x2F& t) {
    // Reads only the scale (m11, m22) and translation terms. Left and top are floored and right
    // and bottom ceiled, so partly covered pixels count; e.g. x 1.2 and w 2 under identity give 1
    // to 4.
    return DeviceRect{to_i32(std::floor(t.m11 * q.x + t.dx)), to_i32(std::floor(t.m22 * q.y + t.dy)),
                      to_i32(std::ceil(t.m11 * (q.x + q.w) + t.dx)), to_i32(std::ceil(t.m22 * (q.y + q.h) + t.dy))};
}

Color faded(Color c) {
    // The last gradient stop keeps the ember hue but is fully transparent.
    c.alpha = 0;
    return c;
}

}  // namespace

void Painter::mark_animating(Rect r) {
    const OpTrace traced(*this, "mark_animating", {r.x, r.y, r.w, r.h});
    // In record mode, frame_words[3] serves as a running count of marks that is mixed into the
    // record, and no geometry is kept.
    if (record) {
        const std::uint64_t count = ++record->frame_words[3];
        record->mix_op(RecordOp::AnimationMark, count);
        return;
    }
    // Outside record mode, nothing is marked without a context or an opacity group.
    if (!context || opacity_groups.empty()) return;
    const DeviceRect d = clipped(device_box(r, context->GetTransform()));
    // Only non-empty device boxes, after clipping, go to the innermost opacity group's animated
    // list.
    if (d.left < d.right && d.top < d.bottom) opacity_groups.back().animated.push_back(d);
}

DeviceRect Painter::clipped(DeviceRect d) const {
    // Intersects d with every Clip entry and every pushed rectangle-mask layer, each mapped with
    // its own stored transform. The result can be empty (left >= right), so callers check it.
    const auto meet = [&d](const DeviceRect& b) {
        d = {std::max(d.left, b.left), std::max(d.top, b.top), std::min(d.right, b.right),
             std::min(d.bottom, b.bottom)};
    };
    for (const StackEntry& e : layer_stack) {
        if (e.kind == StackEntry::Clip) meet(device_box(e.rect, e.transform));
        else if (e.layer_pushed && e.mask.kind == MaskKind::Rectangle) meet(device_box(e.mask.rect, e.transform));
    }
    return d;
}

DeviceRect Painter::shown_part(DeviceRect d) const {
    // Returns d unchanged in record mode. Otherwise it also meets the target rect when clip_pushed
    // is set and the area of each effect entry that has a list, before the layer stack.
    if (record) return d;
    if (clip_pushed)
        d = {std::max(d.left, target_rect.left), std::max(d.top, target_rect.top), std::min(d.right, target_rect.right),
             std::min(d.bottom, target_rect.bottom)};
    for (const EffectEntry& e : effect_stack)
        if (e.list)
            d = {std::max(d.left, e.area.left), std::max(d.top, e.area.top), std::min(d.right, e.area.right),
                 std::min(d.bottom, e.area.bottom)};
    return clipped(d);
}

void Painter::glow_border(Rect R, float radius, const Theme& theme, std::uint32_t node, const Paint& fill, bool large,
                          bool centred) {
    const OpTrace traced(
        *this, "glow_border",
        {R.x, R.y, R.w, R.h, radius, static_cast<float>(node), large ? 1.0f : 0.0f, centred ? 1.0f : 0.0f},
        [&] { return trace_paint(fill); });
    if (theme.high_contrast) return;  // the caller draws its own high-contrast frame
    const Palette& c = theme.palette;
    const float r = std::max(radius, 0.0f);
    // t is the spread passed to radial. bw × bh is the glow box, laid out wide for the first
    // highlight and tall (swapped) for the second.
    const float t = large ? 16.0f : 8.0f;
    const float bw = large ? 140.0f : 60.0f, bh = large ? 80.0f : 35.0f;
    // The border colour fills the whole shape; the masked layer keeps the glows inside it. The
    // inner fill, inset 1.5 on each side, then covers the middle, leaving the glow showing only on
    // a 1.5-unit ring.
    fill_rect(R, r, c.gborder);
    push_layer({MaskKind::Rectangle, R, r}, 1.0f);

    struct Highlight {
        float x, y;
    } first{}, second{};
    bool draw = true, playing = false;
    float opacity = 1;
    // While playing, the first highlight runs right along the top and then down the right side.
    // The second runs down the left side and then right along the bottom, each switching direction
    // at phase 0.45.
    if (const EffectPhase* e = find_effect(theme, node, false)) {
        playing = true;
        const float p = e->phase;
        const float W = large ? 50.0f : 25.0f, B = large ? 40.0f : 15.0f, C = large ? 80.0f : 30.0f;
        const float E = large ? -80.0f : -40.0f;
        const float w = R.w, h = R.h;
        // Fades in over the first 3% of the phase, holds, then fades out over the last 5%.
        opacity = sample({{0, 0}, {0.03f, 1}, {0.45f, 1}, {0.95f, 1}, {1, 0}}, p);
        // Each highlight's point is the top-left corner of its glow box, relative to the element:
        // the box then stays over the element's border, inside the mask.
        first = {R.x + sample({{0, E}, {0.45f, w - W}, {0.95f, w - W}, {1, w - W}}, p),
                 R.y + sample({{0, -W}, {0.45f, -W}, {0.95f, h + B}, {1, h + C}}, p)};
        second = {R.x + sample({{0, -W}, {0.45f, -W}, {0.95f, w + B}, {1, w + C}}, p),
                  R.y + sample({{0, E}, {0.45f, h - W}, {0.95f, h - W}, {1, h - W}}, p)};
        // At opacity 0 nothing is drawn, but the boxes are still marked, so the area repaints.
        draw = opacity > 0;
    } else {
        // Not playing: both highlights sit on the top edge, at the left or at the centre, so the
        // wide and the tall box overlap.
        const float ox = centred ? R.w / 2 : 0.0f;
        first = second = {R.x + ox, R.y};
        opacity = glow_alpha(c, 1.0f);
    }
    // Under reduce_motion no glow is drawn at all, not even the static one: only the border and
    // the fill.
    if (!theme.environment.reduce_motion) {
        const std::vector<ColorStop> stops = {
            {c.glow_core, 0}, {c.glow_hot, 0.3f}, {c.glow_ember, 0.55f}, {faded(c.glow_ember), 0.8f}};
        const Rect boxes[2] = {{first.x, first.y, bw, bh}, {second.x, second.y, bh, bw}};
        for (const Rect& box : boxes) {
            // Marks the box plus 3t on each side, i.e. 24 units for the small size and 48 for the
            // large one.
            if (playing) mark_animating({box.x - 3 * t, box.y - 3 * t, box.w + 6 * t, box.h + 6 * t});
            if (draw) radial(box, stops, t, opacity);
        }
    }
    fill_rect({R.x + 1.5f, R.y + 1.5f, R.w - 3, R.h - 3}, r, fill);
    pop_layer();
}

void Painter::sweep(Rect r, float radius, float inset, const Theme& theme, std::uint32_t node, float min_band,
                    bool hovered, const std::optional<std::array<Color, 3>>& colours) {
    const OpTrace traced(*this, "sweep", {r.x, r.y, r.w, r.h, radius, inset, static_cast<float>(node), min_band},
                         hovered ? "active" : "idle");
    // In these modes nothing is drawn or marked.
    if (theme.high_contrast || theme.environment.reduce_motion) return;
    const Palette& c = theme.palette;
    // Hovered aims at 0.55 × glow-alpha, otherwise 0. The node's "sweep-opacity" transition eases
    // toward that target with a 200 duration, and [0] is its first component.
    const float target = hovered ? 0.55f * glow_alpha(c, 1.0f) : 0.0f;
    const float current = theme.transitions.value(node, "sweep-opacity", {target, 0, 0, 0},
                                                  {200, 0, motion::Easing::of(motion::EasingKind::Ease)})[0];
    const EffectPhase* e = find_effect(theme, node, true);
    // Without a sweep effect nothing is drawn, though the transition above has still been
    // advanced.
    if (!e) return;
    const Rect I{r.x + inset, r.y + inset, r.w - 2 * inset, r.h - 2 * inset};
    // E.g. I.w 200 and min_band 40 give a 90-wide band.
    const float bw = std::max(0.45f * I.w, min_band);
    const float offset = sample({{0, -42 - bw}, {1, I.w + 42}}, e->phase);
    // HoverSweep follows the hover transition; a plain Sweep fades in over the first 10% and out
    // over the last 10%, peaking at 0.55.
    const float opacity = e->effect == effect_kind::HoverSweep
        ? current
        : 0.55f * sample({{0, 0}, {0.1f, 1}, {0.9f, 1}, {1, 0}}, e->phase);
    // Written as !(opacity > 0) so that a NaN opacity also returns.
    if (!(opacity > 0)) return;
    // The band is 1.4 × the inner height and starts 0.2 × the height above it, overhanging top and
    // bottom; the mask trims the overhang.
    const Rect band{I.x + offset, I.y - 0.2f * I.h, bw, 1.4f * I.h};
    const std::array<Color, 3> cs = colours ? *colours : std::array<Color, 3>{c.glow_core, c.glow_hot, c.glow_ember};
    const std::vector<ColorStop> stops = {{cs[0], 0}, {cs[1], 0.25f}, {cs[2], 0.45f}, {faded(cs[2]), 0.8f}};
    // The corner radius shrinks by the inset so the inner corners follow the outer rounding, with
    // a floor of 0.
    push_layer({MaskKind::Rectangle, I, std::max(radius - inset, 0.0f)}, 1.0f);
    const bool settled = e->effect == effect_kind::HoverSweep && !theme.transitions.is_running(node, "sweep-opacity");
    // A HoverSweep whose transition has finished is not marked; otherwise the band plus 42 on each
    // side is marked for repaint.
    if (!settled) mark_animating({band.x - 42, band.y - 42, band.w + 84, band.h + 84});
    radial(band, stops, 14, opacity);
    pop_layer();
}

}  // namespace ft::ds

/*
 * Builds, updates and paints the slider element: a row node holding a fixed-size track, a value
 * box and, in the plain form, a unit text. `add` stores the form in the node's variant.
 * `set_value`, `fraction` and `paint` read it back to choose between a linear range and the
 * piecewise stop list from `stops`. The slider node's own value is the source; `set_value`
 * rewrites the value box (in GB when stepped) and the unit's plural from it. `paint` turns the
 * fraction into a filled width and a thumb centre on the track's laid-out rect, so layout must
 * have run before painting.
 */
#include "core/ui/ds/elements/slider.h"

#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "core/ui/ds/elements/inputs.h"
#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/parts.h"
#include "core/ui/ds/elements/valuebox.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/text_paint.h"

namespace ft::ds::slider {

namespace {

// Stored in Node::variant; `is_stepped` compares against it, so a node counts as stepped only
// while its variant holds exactly this word.
constexpr std::string_view stepped_word = "stepped";
constexpr float default_max = 953344;  // 931 GB in MB
// Thumb diameter at scale 1; `paint` multiplies it by the animated scale, and the knob's corner
// radius of 9 is half of it.
constexpr float thumb = 18;
// Height of the visible channel, centred vertically inside the 24-high track.
constexpr float channel = 6;

// Candidate inner stops in ascending order; `stops` keeps those below the maximum in this order,
// and `fraction` relies on that order to find the segment holding a value.
constexpr float stop_table[] = {100,   200,    300,    500,    750,    1024,   1536,  2048,  3072,
                                4096,  5120,   7680,   10240,  15360,  20480,  30720, 40960, 51200,
                                76800, 102400, 153600, 204800, 307200, 409600, 512000};

// Per-form constants: the slider's default name key, its range, the value box's spec and the value
// box's name key; `spec` is a reference, so it must point at an object that outlives the preset.
struct Preset {
    std::string_view name_key;
    InteractionKind range;
    const ValueSpec& spec;
    std::string_view box_name_key;
};

// Both presets are function-local statics built on first use, so the returned reference stays
// valid for the rest of the program.
const Preset& preset(bool stepped) {
    static const Preset plain{"options.storage.retention.label", InteractionKind::range(1, 10, 1, 365),
                              valuebox::sample_spec, "options.storage.retention_days.name"};
    static const Preset step{"options.storage.size_limit.label", InteractionKind::range(1, 10, 50, default_max),
                             valuebox::unit_spec, "options.storage.size_limit.label"};
    return stepped ? step : plain;
}

bool is_stepped(const Node& n) { return n.variant == stepped_word; }

// A stepped slider's value box counts in GB with one decimal.
float shown_value(float value, bool stepped) { return stepped ? std::round(value / 1024 * 10) / 10 : value; }

// The count that picks the unit's plural: the value cut toward zero, saturating, NaN as 0.
std::int64_t whole(float value) {
    if (std::isnan(value)) return 0;
    // Saturating bounds keep the truncated value inside int64's range, so the cast below never
    // sees an out-of-range float.
    if (value >= 9.2e18f) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2e18f) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(value));
}

NodeText unit_text(float value) {
    // The count argument lets the message pick singular or plural; e.g. a value of 1.9 gives count
    // 1.
    return NodeText{NodeText::Key{"common.unit.days.unit", {TextArg::integer("count", whole(value))}}};
}

Color orange(float alpha) { return look::with_alpha(look::glow_orange, alpha); }

// The thumb's ring, halo and drop shadow for its state, at scale 1.
std::vector<ShadowLayer> thumb_layers(const Node& n, const Palette& p) {
    const Color edge = p.thumb_edge;
    // Focus-visible is checked first, so it wins over hover and active: an edge ring, a
    // background-coloured gap, then the focus ring outside it.
    if (look::focus_visible(n)) return {{0, 0, 0, 1, edge, 0}, {0, 0, 0, 2, p.bg, 0}, {0, 0, 0, 4, p.focus_ring, 0}};
    // The hover halo needs the node to be neither focused nor disabled; a hovered but focused
    // thumb falls through to the active or resting list. Every branch starts with the same 1-wide
    // edge ring.
    if (look::has(n, flags::HOVER) && !look::has(n, flags::FOCUS) && !look::disabled(n))
        return {{0, 0, 0, 1, edge, 0}, {0, 0, 0, 5, orange(0.18f), 0}, {0, 1, 4, 0, Color{0.4f, 0, 0, 0}, 0}};
    if (look::has(n, flags::ACTIVE))
        return {{0, 0, 0, 1, edge, 0}, {0, 0, 0, 7, orange(0.25f), 0}, {0, 0, 14, 0, orange(0.6f), 0}};
    return {{0, 0, 0, 1, edge, 0}, {0, 1, 4, 0, Color{0.4f, 0, 0, 0}, 0}};
}

// A square of side d centred on (cx, cy); painted with corner radius d / 2 it becomes a circle.
Rect circle(float cx, float cy, float d) { return {cx - d / 2, cy - d / 2, d, d}; }

// The thumb's growth or one of its shadow layers is still on its way (the property names of
// `inputs::shadow_layers`).
bool thumb_moving(const motion::Transitions& transitions, std::uint32_t node) {
    static constexpr std::string_view properties[] = {
        "scale",
        "box-shadow.0",
        "box-shadow.1",
        "box-shadow.2",
        "box-shadow.3",
        "box-shadow.0.color",
        "box-shadow.1.color",
        "box-shadow.2.color",
        "box-shadow.3.color",
    };
    // Any single running transition is enough to keep the thumb marked as animating.
    for (std::string_view prop : properties)
        if (transitions.is_running(node, prop)) return true;
    return false;
}

}  // namespace

// The first stop is 50, or `max` itself when `max` is below 50. Table entries strictly below `max`
// follow, then `max`. E.g. max 1000 gives 50, 100, 200, 300, 500, 750, 1000.
std::vector<float> stops(float max) {
    std::vector<float> out{std::min(50.0f, max)};
    // The negated comparison also returns the single stop when `max` is NaN.
    if (!(max > 50)) return out;
    for (float s : stop_table)
        if (s < max) out.push_back(s);
    out.push_back(max);
    return out;
}

float fraction(const Tree& tree, std::uint32_t node) {
    const Node& n = tree.at(node);
    // A node without a range interaction has no share to fill.
    if (!n.interaction || n.interaction->kind.tag != InteractionTag::Range) return 0;
    const float v = n.value;
    if (std::isnan(v)) return 0;
    // Stepped: each gap between neighbouring stops gets an equal share 1/(n-1), whatever its size.
    // E.g. stops 50..1000 (n = 7) and v = 400 lie between 300 (k = 3) and 500, giving (3 +
    // 100/200) / 6 ≈ 0.583.
    if (is_stepped(n)) {
        const std::vector<float> s = stops(n.interaction->kind.max);
        // Fewer than two stops leaves no span to divide.
        if (s.size() < 2 || v <= s.front()) return 0;
        if (v >= s.back()) return 1;
        const float last = static_cast<float>(s.size() - 1);
        for (std::size_t k = 0; k + 1 < s.size(); ++k)
            if (v <= s[k + 1]) {
                const float f = (static_cast<float>(k) + (v - s[k]) / (s[k + 1] - s[k])) / last;
                return std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f;
            }
        return 1;
    }
    // Linear case: e.g. with min 1 and max 365, a value of 92 gives 91 / 364 = 0.25.
    const float min = n.interaction->kind.min, max = n.interaction->kind.max;
    // Written negated so NaN bounds also give 0.
    if (!(max > min)) return 0;
    if (v <= min) return 0;
    if (v >= max) return 1;
    const float f = (v - min) / (max - min);
    return std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f;
}

// Children are pushed in this order: track, value box, then the unit in the plain form.
// `props.name_key` overrides the preset's. A stepped slider's value is kept raw while its box
// shows `shown_value`.
std::uint32_t add(Tree& tree, std::uint32_t parent, const BuildProps& props, bool stepped) {
    const Preset& p = preset(stepped);
    Node s = parts::sized("slider", SizeSpec::fit(), SizeSpec::fit(), Direction::Row);
    s.variant = stepped ? stepped_word : std::string_view{};
    s.layout.align = Align::Center;
    s.layout.gap = 14;
    s.name_key = props.name_key.value_or(p.name_key);
    s.interaction = Interaction{std::nullopt, p.range, true};
    s.value = props.value;
    const std::uint32_t node = tree.push_node(parent, std::move(s));

    // `paint` reads this node's laid-out rect to place the channel and thumb, and draws nothing of
    // the slider itself if no "track" child exists.
    Node t = parts::fixed_box("track", 200, 24, false);
    t.cursor = cursor::HandUnlessDisabled;
    tree.push_node(node, std::move(t));

    BuildProps box;
    box.name_key = p.box_name_key;
    box.value = shown_value(props.value, stepped);
    valuebox::add(tree, node, box, p.spec, stepped);

    // Only the plain form gets a unit; `set_value` finds it by tag, so a stepped slider simply has
    // none to update.
    if (!stepped) {
        tree.push_node(node, parts::text("unit", unit_text(props.value), text::Style::custom(120, 100, 400), false));
    }
    return node;
}

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props) {
    return add(tree, parent, props, false);
}

// The slider keeps the raw value. Descendants are found by tag, and a missing value box or unit is
// skipped.
void set_value(Tree& tree, std::uint32_t node, float value) {
    tree.at(node).value = value;
    const bool stepped = is_stepped(tree.at(node));
    if (const auto box = tree.find_descendant(node, "valuebox"))
        valuebox::set_value(tree, *box, shown_value(value, stepped), preset(stepped).spec);
    if (const auto unit = tree.find_descendant(node, "unit")) tree.at(*unit).text = unit_text(value);
}

// Demo states. "hover" and "dragging" also set sample values. "disabled" flags the slider and its
// value box. "stepped" rebuilds the subtree, and any other word goes to the tree's generic state
// variant with its result discarded.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    if (word == "hover") {
        set_value(tree, node, 90);
        tree.at(node).flags |= flags::HOVER;
    } else if (word == "dragging") {
        set_value(tree, node, 180);
        tree.at(node).flags |= flags::ACTIVE;
    } else if (word == "disabled") {
        tree.at(node).flags |= flags::DISABLED;
        if (const auto box = tree.find_descendant(node, "valuebox")) {
            tree.at(*box).flags |= flags::DISABLED;
            valuebox::set_value(tree, *box, 30, valuebox::sample_spec);
        }
    } else if (word == stepped_word) {
        // The form is fixed at build time, so a stepped sample is built fresh in a scratch tree
        // (value 47104, shown as 46 in the box) and swapped in for the node.
        Tree scratch;
        BuildProps props;
        props.value = 47104;
        const std::uint32_t fresh = add(scratch, 0, props, true);
        tree.replace_with(node, scratch, fresh);
    } else {
        (void)tree.set_state_variant(node, word);
    }
}

// Only "stepped" needs its own sample; every other word maps to the empty variant.
std::string_view sample_for(std::string_view word) { return word == stepped_word ? stepped_word : std::string_view{}; }

// The filled width and the thumb centre are the fraction times the track width; e.g. f = 0.5 on a
// 200-wide track puts the thumb at t.x + 100.
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    const auto track = tree.find_descendant(node, "track");
    if (!track) return;
    const Rect t = tree.at(*track).rect;
    const Rect c{t.x, t.y + (t.h - channel) / 2, t.w, channel};
    const float f = fraction(tree, node);
    const Rect filled{t.x, c.y, f * t.w, channel};
    const float cx = t.x + f * t.w, cy = c.y + channel / 2;
    const Palette& p = theme.palette;
    {
        // The dim layer lives for this block only: it covers the channel, thumb and unit text, and
        // ends before the children are painted below.
        const look::DisabledLayer dim(painter, theme, look::disabled(n), look::disabled_control,
                                      look::paint_bounds(n.rect));
        // High contrast uses theme system colours, no shadows and no scale transition; an active
        // thumb is simply drawn 10% larger.
        if (look::high_contrast(theme)) {
            painter.fill_rect(c, 3, Paint::solid(theme.button_face));
            painter.stroke_rect(c, 3, 1, Paint::solid(look::disabled(n) ? theme.gray_text : theme.button_text));
            if (f > 0)
                painter.fill_rect(filled, 3, Paint::solid(look::disabled(n) ? theme.gray_text : theme.highlight));
            const float d = look::has(n, flags::ACTIVE) ? thumb * 1.1f : thumb;
            const Rect knob = circle(cx, cy, d);
            if (look::focus_visible(n))
                painter.stroke_rect(look::grown(knob, 4), d / 2 + 4, 2, Paint::solid(theme.highlight));
            const Color fill = look::disabled(n) ? theme.gray_text
                : look::hovered(n)               ? theme.highlight
                                                 : theme.button_text;
            painter.fill_rect(knob, d / 2, Paint::solid(fill));
            painter.stroke_rect(knob, d / 2, 1, Paint::solid(theme.button_face));
        } else {
            painter.fill_rect(c, 3, Paint::solid(p.slider_track));
            // One 1-wide tick per inner stop at i/(n-1) of the width, matching `fraction`'s equal
            // shares; the first and last stops get no tick.
            if (is_stepped(n) && n.interaction) {
                const std::vector<float> s = stops(n.interaction->kind.max);
                const float last = static_cast<float>(s.size()) - 1;
                for (std::size_t i = 1; i + 1 < s.size(); ++i)
                    painter.fill_rect({t.x + static_cast<float>(i) * t.w / last - 1, c.y, 1, channel}, 0,
                                      Paint::solid(p.border_main));
            }
            if (f > 0) {
                if (look::disabled(n)) {
                    painter.fill_rect(filled, 3, Paint::solid(p.control_off));
                } else {
                    painter.fill_rect(filled, 3, Paint::linear_angle(90, {{p.glow_ember, 0}, {p.accent, 1}}));
                    painter.stroke_rect(filled, 3, 1, Paint::solid(p.accent_edge));
                }
            }
            const float target = look::has(n, flags::ACTIVE) ? 1.1f : 1.0f;
            // The scale eases toward 1.1 while active and back to 1 otherwise; only the first
            // component of the returned value is used.
            const float scale = theme.transitions.value(node, "scale", {target, 0, 0, 0}, look::colour_fade)[0];
            // The halo and glow fade between the states' layer lists as the thumb grows or shrinks.
            const std::vector<ShadowLayer> targets = thumb_layers(n, p);
            std::vector<ShadowLayer> layers =
                inputs::shadow_layers(theme.transitions, node, targets, look::colour_fade);
            // Shadow offsets, blur and spread grow with the thumb, so the halo keeps its
            // proportion during the scale transition.
            for (ShadowLayer& l : layers) l.dx *= scale, l.dy *= scale, l.blur *= scale, l.spread *= scale;
            const Rect knob = circle(cx, cy, thumb * scale);
            // Corner radius 9 * scale is half the scaled diameter, which keeps the knob round.
            painter.shadow(knob, 9 * scale, layers, true);
            painter.fill_rect(knob, 9 * scale, Paint::solid(Color::hex(0xFFFFFF)));
            // While any thumb transition runs, the knob grown by 24 is marked as animating so that
            // region keeps repainting.
            if (thumb_moving(theme.transitions, node)) painter.mark_animating(look::grown(knob, 24));
        }
        if (const auto unit = tree.find_descendant(node, "unit"))
            paint::node_text(painter, tree, *unit, look::high_contrast(theme) ? theme.window_text : p.text_secondary,
                             0);
    }
    // Children are painted after the dim layer has ended.
    for (std::uint32_t child : n.children) paint::paint_node(painter, tree, child, theme, paint::current_scope());
}

}  // namespace ft::ds::slider

/*
 * Builds, restyles and paints the kit's selection controls: the toggle switch, the check box and
 * the radio group. Each control has build, which pushes its nodes, set_variant, which sets flags
 * or a state word for the catalogue's specimens, and paint, which reads the flags and the theme.
 * Colours and motion go through the theme's transitions keyed by node and property, so a flag
 * change fades or slides instead of jumping; the check box and radio key theirs on the "box"
 * child. The check box and radio share the 18-px box, the label row and the off and chosen colour
 * pairs, and both draw their labels outside the disabled layer.
 */
#include "core/ui/ds/elements/selection.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/op_trace.h"
#include "core/ui/ds/paint/shape_draw.h"
#include "core/ui/ds/paint/text_paint.h"
#include "plat/panic.h"

namespace ft::ds {

namespace {

constexpr std::string_view box_tag = "box";
constexpr std::string_view label_tag = "txt";

// Transition specs for the toggle's track colour (200), thumb travel (250) and thumb width (150),
// all with look::move_ease.
constexpr motion::TransitionSpec move_200{200, 0, look::move_ease};
constexpr motion::TransitionSpec move_250{250, 0, look::move_ease};
constexpr motion::TransitionSpec move_150{150, 0, look::move_ease};

// The choices' label: 13 px raised to 14.
text::Style label_style(std::uint16_t line_height) { return text::Style::custom(130, line_height, 400); }

// The 18×18 box of a check box or radio option; its transitions carry the control's colours and,
// for radio, the dot.
Node box_node() {
    Node b;
    b.tag = box_tag;
    b.layout.width = SizeSpec::fixed(18);
    b.layout.height = SizeSpec::fixed(18);
    return b;
}

// A choice's row: its box and label side by side, 10 apart, in a target grown by 3.
Node choice_row(std::string_view tag, Align align) {
    Node n;
    n.tag = tag;
    n.layout.direction = Direction::Row;
    n.layout.align = align;
    n.layout.gap = 10;
    n.layout.width = SizeSpec::fit();
    n.layout.height = SizeSpec::fit();
    n.hit_grow = {3, 3};
    return n;
}

bool has(std::uint16_t f, std::uint16_t bits) { return (f & bits) != 0; }

// Device DPI from the painter scale for look::hairline: a scale of 1.5 gives 144.
std::uint32_t dpi_of(const Painter& painter) { return static_cast<std::uint32_t>(std::lround(painter.scale * 96.0f)); }

// The box of a choice centred on its label's first line, when it has a label.
Rect choice_box(const Painter& painter, const Tree& tree, std::uint32_t box, std::optional<std::uint32_t> label) {
    Rect b = tree.at(box).rect;
    // Only y is replaced; x and the size stay as laid out.
    if (label) b.y = paint::first_line_center(tree, *label, b.h, painter.scale);
    return b;
}

// Walks the parent chain to the root; a "dialog-confirm" ancestor makes high-contrast labels use
// button_text instead of window_text.
bool inside_dialog(const Tree& tree, std::uint32_t node) {
    for (std::optional<std::uint32_t> up = tree.at(node).parent; up; up = tree.at(*up).parent)
        if (tree.at(*up).tag == "dialog-confirm") return true;
    return false;
}

// The unselected circle or box colours shared by the check box and the radio option.
std::pair<Color, Color> off_colours(const Theme& theme, std::uint16_t f) {
    // The pair is {fill, border}. In high contrast ACTIVE switches the fill to highlight, and the
    // border is gray_text when disabled, highlight when active or hovered, button_text otherwise.
    // Outside high contrast, hover changes only the border, and not while disabled.
    const bool disabled = has(f, flags::DISABLED);
    if (look::high_contrast(theme)) {
        const Color fill = has(f, flags::ACTIVE) ? theme.highlight : theme.button_face;
        if (disabled) return {fill, theme.gray_text};
        return {fill, has(f, flags::ACTIVE) || has(f, flags::HOVER) ? theme.highlight : theme.button_text};
    }
    const bool hovered = has(f, flags::HOVER) && !disabled;
    return {theme.palette.input_bg, hovered ? theme.palette.text_secondary : theme.palette.control_border};
}

// The fill and border of a checked box or selected option: accent and accent_edge, or highlight in
// high contrast with a gray_text border when disabled.
std::pair<Color, Color> chosen_colours(const Theme& theme, std::uint16_t f) {
    if (look::high_contrast(theme))
        return {theme.highlight, has(f, flags::DISABLED) ? theme.gray_text : theme.highlight};
    return {theme.palette.accent, theme.palette.accent_edge};
}

}  // namespace

// ---- toggle -------------------------------------------------------------------------------------------

namespace toggle {

// A 40×22 switch with its hit target grown by {0, 1}; a positive props.value starts it on, and the
// name key falls back to the tray autostart label.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props) {
    Node t;
    t.tag = "toggle";
    t.layout.width = SizeSpec::fixed(40);
    t.layout.height = SizeSpec::fixed(22);
    t.hit_grow = {0, 1};
    t.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::Toggle), true};
    t.name_key = props.name_key.value_or("options.tray.autostart.label");
    if (props.value > 0) t.flags = flags::ON;
    return tree.push_node(parent, std::move(t));
}

// Each word ORs its flags onto whatever is set already; pressed and focus include ON, and an
// unknown word sets nothing.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    static constexpr std::pair<std::string_view, std::uint16_t> words[] = {
        {"off", 0},
        {"on", flags::ON},
        {"hover-off", flags::HOVER},
        {"hover-on", flags::HOVER | flags::ON},
        {"pressed", flags::PRESSED | flags::ON},
        {"focus", flags::FOCUS | flags::FOCUS_VISIBLE | flags::ON},
        {"disabled-off", flags::DISABLED},
        {"disabled-on", flags::DISABLED | flags::ON},
    };
    for (const auto& [w, bits] : words)
        if (w == word) tree.at(node).flags |= bits;
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    const Palette& p = theme.palette;
    const bool hc = look::high_contrast(theme);
    const bool on = has(n.flags, flags::ON);
    const bool disabled = look::disabled(n);
    const bool hovered = look::hovered(n);
    const bool pressed = look::pressed(n);
    const Rect r = n.rect;
    const Rect u = n.layout_rect;

    // High contrast fills the track with highlight when any of SELECTED, ON, MIXED or ACTIVE is
    // set. Otherwise an on switch gets a transparent target, since the gradient replaces it, a
    // hovered one a fixed grey picked by light or dark theme, and the rest control_off.
    Color track;
    if (hc)
        track = has(n.flags, flags::SELECTED | flags::ON | flags::MIXED | flags::ACTIVE) ? theme.highlight
                                                                                         : theme.button_face;
    else if (on) track = Color{0, 0, 0, 0};
    else if (hovered) track = look::light(theme) ? Color{1, 124, 124, 130} : Color{1, 87, 87, 87};
    else track = p.control_off;

    motion::Transitions& tr = theme.transitions;
    const Color c = tr.color(node, "background-color", track, move_200);
    // g eases between 0 and 1 as the glow strength, scaling the glow and the accent edge; it stays
    // 0 while disabled.
    const float g = tr.value(node, "box-shadow", {on && !disabled ? 1.0f : 0.0f, 0, 0, 0}, look::colour_fade)[0];
    // Thumb offset: 0 off, 18 on, 14 when pressed while on, so the 20-wide pressed thumb ends at 3
    // + 14 + 20 = 37, the same edge as 3 + 18 + 16 at rest, 3 inside the 40 track.
    const float x = tr.value(node, "thumb-x", {on ? (pressed ? 14.0f : 18.0f) : 0.0f, 0, 0, 0}, move_250)[0];
    const float w = tr.value(node, "thumb-w", {pressed ? 20.0f : 16.0f, 0, 0, 0}, move_150)[0];

    // Everything painted while this layer lives is dimmed together, bounded by look::paint_bounds
    // of the track.
    const look::DisabledLayer layer(painter, theme, disabled, look::disabled_choice,
                                    look::DisabledLayer::Extent{look::paint_bounds(r)});
    if (!hc && g > 0) {
        // The blur grows and the spread shrinks with g, at 0.55 × g opacity, so the glow fades in
        // and out with the on state.
        const ShadowLayer glow{0, 0, 12 * g, -2 * g, Color{0.55f * g, 255, 122, 26}, 0};
        painter.shadow(r, 11, {&glow, 1}, false);
    }
    if (look::focus_visible(n)) look::focus_ring(painter, r, 11, theme, p.focus_ring);

    Color thumb;
    if (hc) {
        Color border = theme.highlight;
        if (!on)
            border = disabled                                               ? theme.gray_text
                : has(n.flags, flags::ACTIVE) || has(n.flags, flags::HOVER) ? theme.highlight
                                                                            : theme.button_text;
        painter.fill_stroke_rect(r, 11, c, border);
        thumb = on ? theme.highlight_text : theme.button_text;
    } else {
        // The accent edge is stroked g wide with its alpha scaled by g, only while g is above 0
        // and the palette gives the edge some alpha.
        const bool edge = g > 0 && p.accent_edge.alpha > 0;
        const Color edge_colour{p.accent_edge.alpha * g, p.accent_edge.r, p.accent_edge.g, p.accent_edge.b};
        if (!on) {
            // While turning off the track colour fades in from transparent, so a fully clear track
            // is skipped.
            if (c.alpha > 0) painter.fill_rect(r, 11, Paint::solid(c));
            if (edge) painter.stroke_rect(r, 11, g, Paint::solid(edge_colour));
        } else {
            const Paint gradient =
                Paint::linear_angle(180,
                                    {ColorStop{hovered ? Color{1, 255, 148, 66} : Color{1, 255, 138, 51}, 0},
                                     ColorStop{hovered ? p.accent_hover : p.accent, 1}});
            // While the track colour is still fading out after turning on, the square-cornered
            // gradient fill and the edge are drawn inside a rounded mask of radius 11; otherwise
            // the gradient fills the rounded track directly.
            if (edge && c.alpha > 0) {
                painter.push_layer(LayerMask{MaskKind::Rectangle, r, 11}, 1);
                painter.fill_rect(r, 0, gradient);
                painter.stroke_rect(r, 11, g, Paint::solid(edge_colour));
                painter.pop_layer();
            } else {
                painter.fill_rect(r, 11, gradient);
                if (edge) painter.stroke_rect(r, 11, g, Paint::solid(edge_colour));
            }
        }
        // The thumb is text_on_accent when on and opaque white when off.
        thumb = on ? p.text_on_accent : Color{1, 255, 255, 255};
    }

    // Draws the 16-high thumb 3 inside the layout rect, shifted by dx, with a drop shadow outside
    // high contrast.
    const auto draw_thumb = [&](float dx) {
        const Rect t{u.x + 3 + dx, u.y + 3, w, 16};
        if (!hc) {
            const ShadowLayer drop{0, 1, 3, 0, Color{0.35f, 0, 0, 0}, 0};
            painter.shadow(t, 8, {&drop, 1}, true);
        }
        painter.fill_rect(t, 8, Paint::solid(thumb));
    };
    if (tr.is_running(node, "thumb-x")) {
        // The moving thumb is drawn once at rest and shifted as a whole, so its shadow and
        // edges keep their device-pixel shape while it slides.
        painter.begin_effect({u.x + 3 - 5, u.y + 3 - 5, w + 10, 26});
        draw_thumb(0);
        painter.end_effect(GroupEffect::offset(x, 0), 1);
        painter.mark_animating(r);
    } else {
        draw_thumb(x);
    }
}

}  // namespace toggle

// ---- checkbox -----------------------------------------------------------------------------------------

namespace checkbox {

// A centred row with the box and, only when props.label holds text, a label at line height 100;
// the row carries the check box interaction.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props) {
    Node c = choice_row("checkbox", Align::Center);
    c.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::Checkbox), true};
    c.name_key = props.name_key;
    const std::uint32_t node = tree.push_node(parent, std::move(c));
    tree.push_node(node, box_node());
    if (!std::holds_alternative<NodeText::None>(props.label.value)) {
        Node t;
        t.tag = label_tag;
        t.text = props.label;
        t.layout.width = SizeSpec::fit();
        t.layout.height = SizeSpec::fit();
        t.layout.text_style = label_style(100);
        tree.push_node(node, std::move(t));
    }
    return node;
}

// Unchecked keeps the default; indeterminate sets MIXED and swaps the label for the owned text
// "Users"; focus and disabled also set ON so the check mark shows; every other word goes to the
// tree's state variant.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    if (word == "unchecked") return;
    if (word == "checked") {
        (void)tree.set_state_variant(node, word);
    } else if (word == "indeterminate") {
        tree.at(node).flags |= flags::MIXED;
        if (const auto t = tree.find_descendant(node, label_tag)) tree.at(*t).text = NodeText{NodeText::Owned{"Users"}};
    } else if (word == "focus" || word == "disabled") {
        (void)tree.set_state_variant(node, word);
        tree.at(node).flags |= flags::ON;
    } else {
        (void)tree.set_state_variant(node, word);
    }
}

// The sample word paired with the indeterminate specimen; empty for every other word.
std::string_view sample_for(std::string_view word) { return word == "indeterminate" ? "users" : ""; }

// The chosen pair applies when ON or MIXED is set, or SELECTED in high contrast; both colours ease
// through the box node's background-color and border-color transitions and come back as {fill,
// border}.
std::pair<Color, Color> paint_box(const Theme& theme, std::uint32_t box, std::uint16_t f) {
    const bool hc = look::high_contrast(theme);
    std::pair<Color, Color> target;
    if (has(f, flags::ON) || has(f, flags::MIXED) || (hc && has(f, flags::SELECTED))) target = chosen_colours(theme, f);
    else target = off_colours(theme, f);
    return {look::fade(theme, box, "background-color", target.first),
            look::fade(theme, box, "border-color", target.second)};
}

void paint_mark(Painter& painter, std::string_view icon, Rect r, Color color) {
    const OpTrace traced(painter, "mark", {r.x, r.y, r.w, r.h, 2.5f}, std::string(icon) + " " + trace_colour(color));
    if (painter.record) {
        PaintRecord& rec = *painter.record;
        rec.op(RecordOp::SelectionMark, [&](std::uint64_t& h) {
            record::mix_bytes(h, icon.data(), std::min<std::size_t>(icon.size(), 5));
            rec.mix_rect(h, r);
            record::mix_color(h, color);
            record::mix_f32(h, 2.5f);
        });
        return;
    }
    icons::draw(painter, icon, r, color, 0, 2.5f);
}

// Without a box nothing is painted. The focus ring, fill, hairline border and mark share the
// disabled layer; the label is drawn after it closes and shows disabling through gray_text in high
// contrast.
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    const auto box = tree.find_descendant(node, box_tag);
    if (!box) return;
    const bool hc = look::high_contrast(theme);
    const auto label = tree.find_descendant(node, label_tag);
    const Rect b = choice_box(painter, tree, *box, label);
    {
        const look::DisabledLayer layer(painter, theme, look::disabled(n), look::disabled_choice);
        if (look::focus_visible(n)) look::focus_ring(painter, b, 6, theme, theme.palette.focus_ring);
        const auto [fill, border] = paint_box(theme, *box, n.flags);
        painter.fill_rect(b, 6, Paint::solid(fill));
        painter.stroke_rect(b, 6, look::hairline(dpi_of(painter)), Paint::solid(border));
        // The mark is 12 square, inset 3 in the 18 box; MIXED shows minus even when ON is also
        // set.
        if (has(n.flags, flags::ON | flags::MIXED))
            paint_mark(painter, has(n.flags, flags::MIXED) ? "minus" : "check", {b.x + 3, b.y + 3, 12, 12},
                       hc ? theme.highlight_text : theme.palette.text_on_accent);
    }
    if (label) {
        Color colour = theme.palette.text_primary;
        if (hc)
            colour = look::disabled(n)      ? theme.gray_text
                : inside_dialog(tree, node) ? theme.button_text
                                            : theme.window_text;
        paint::node_text(painter, tree, *label, colour, 0);
    }
}

}  // namespace checkbox

// ---- radio group ----------------------------------------------------------------------------------------

namespace radio {

// Options are separated by zero-wide, 10-high gap nodes, which option_nodes skips by tag. Each
// option is a RadioItem row owned by the group and exposed as a radio button with the selection
// item pattern; only index selected gets SELECTED, and only when has_selection holds, so an index
// past the end selects none. Labels wrap at line height 135.
std::uint32_t add_group(Tree& tree, std::uint32_t parent, std::span<const NodeText> options, bool has_selection,
                        std::uint32_t selected, NodeText question) {
    Node g;
    g.tag = "radio";
    g.layout.direction = Direction::Column;
    g.layout.align = Align::Start;
    g.layout.width = SizeSpec::fit();
    g.layout.height = SizeSpec::fit();
    g.layout.max_width_fraction = 1.0f;
    g.name = std::move(question);
    g.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::RadioGroup), true};
    g.hit_grow = {3, 3};
    const std::uint32_t group = tree.push_node(parent, std::move(g));
    static constexpr std::uint8_t selection_item[] = {pattern::SelectionItem};
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (i > 0) {
            Node gap;
            gap.tag = "gap";
            gap.layout.width = SizeSpec::fixed(0);
            gap.layout.height = SizeSpec::fixed(10);
            gap.layout.fixed_scales = true;
            tree.push_node(group, std::move(gap));
        }
        Node o = choice_row("rdo", Align::Start);
        o.layout.max_width_fraction = 1.0f;
        o.interaction = Interaction{group, InteractionKind::of(InteractionTag::RadioItem), false};
        o.role = RoleOverride{static_cast<std::uint8_t>(ControlType::RadioButton), selection_item};
        if (has_selection && i == selected) o.flags = flags::SELECTED;
        const std::uint32_t option = tree.push_node(group, std::move(o));
        tree.push_node(option, box_node());
        Node t;
        t.tag = label_tag;
        t.text = options[i];
        t.layout.width = SizeSpec::fit();
        t.layout.height = SizeSpec::fit();
        t.layout.wrap_text = true;
        t.layout.text_style = label_style(135);
        tree.push_node(option, std::move(t));
    }
    return group;
}

// The direct children tagged "rdo", in order; gaps and other children are left out.
std::vector<std::uint32_t> option_nodes(const Tree& tree, std::uint32_t group) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t c : tree.at(group).children)
        if (tree.at(c).tag == "rdo") out.push_back(c);
    return out;
}

// A negative or NaN value fails value >= 0 and selects none. 4294967295.0f rounds to 2^32 as a
// float, so values at or above it become 0xFFFFFFFF, matching no option, and the conversion never
// leaves the uint32 range; 2.0 selects the third option and 1.7 the second.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props) {
    NodeText question = std::holds_alternative<NodeText::None>(props.label.value)
        ? NodeText{NodeText::Key{"setup.survey.question.label", {}}}
        : props.label;
    const bool has_selection = props.value >= 0;
    const std::uint32_t selected = !has_selection ? 0u
        : props.value >= 4294967295.0f            ? 0xFFFFFFFFu
                                                  : static_cast<std::uint32_t>(props.value);
    return add_group(tree, parent, props.texts, has_selection, selected, std::move(question));
}

// Unchecked keeps the whole group. Any other word cuts the group to its first option, detaching
// the rest, gaps included, by clearing their parents, relabels it with the price reason key and
// ORs the word's flags onto it; a group without options panics.
void set_variant(Tree& tree, std::uint32_t group, std::string_view word) {
    if (word == "unchecked") return;
    const std::vector<std::uint32_t> options = option_nodes(tree, group);
    if (options.empty()) panic("radio group " + std::to_string(group) + " has no option to show a state on");
    const std::uint32_t first = options.front();
    for (std::uint32_t c : tree.at(group).children)
        if (c != first) tree.at(c).parent.reset();
    tree.at(group).children = {first};
    if (const auto t = tree.find_descendant(first, label_tag))
        tree.at(*t).text = NodeText{NodeText::Key{"setup.survey.reason_price.label", {}}};
    static constexpr std::pair<std::string_view, std::uint16_t> words[] = {
        {"hover", flags::HOVER},       {"pressed", flags::PRESSED},
        {"checked", flags::SELECTED},  {"focus", flags::FOCUS | flags::FOCUS_VISIBLE | flags::SELECTED},
        {"disabled", flags::DISABLED}, {"disabled-checked", flags::DISABLED | flags::SELECTED},
    };
    for (const auto& [w, bits] : words) {
        if (w != word) continue;
        tree.at(first).flags |= bits;
        // A disabled word also disables the group, which paint ORs into every option.
        if (bits & flags::DISABLED) tree.at(group).flags |= flags::DISABLED;
    }
}

// Every word but unchecked is paired with the sample "one".
std::string_view sample_for(std::string_view word) { return word == "unchecked" ? "" : "one"; }

void paint(Painter& painter, const Tree& tree, std::uint32_t group, const Theme& theme) {
    const Node& g = tree.at(group);
    const bool hc = look::high_contrast(theme);
    const Palette& p = theme.palette;
    const bool in_dialog = inside_dialog(tree, group);
    for (std::uint32_t option : option_nodes(tree, group)) {
        const Node& o = tree.at(option);
        // The group's DISABLED reaches each option through f, so colours and the disabled layer
        // follow it.
        const bool disabled = has(o.flags | g.flags, flags::DISABLED);
        const std::uint16_t f = disabled ? static_cast<std::uint16_t>(o.flags | flags::DISABLED) : o.flags;
        const auto box = tree.find_descendant(option, box_tag);
        if (!box) continue;
        const auto label = tree.find_descendant(option, label_tag);
        const Rect b = choice_box(painter, tree, *box, label);
        // Half the width as radius turns the box into a circle: 18 gives 9.
        const float radius = b.w / 2;
        {
            const look::DisabledLayer layer(painter, theme, disabled, look::disabled_choice);
            if (look::focus_visible(o)) look::focus_ring(painter, b, radius, theme, p.focus_ring);
            std::pair<Color, Color> target;
            if (has(f, flags::SELECTED) || (hc && has(f, flags::ON | flags::MIXED))) {
                target = chosen_colours(theme, f);
            } else if (!hc && has(f, flags::PRESSED) && !disabled) {
                // Pressed but not selected: each fill channel is 78% input_bg and 22% accent,
                // rounded and clamped, so 255 and 0 give round(198.9) = 199; the border is the
                // full accent.
                const auto mix = [](std::uint8_t a, std::uint8_t b) {
                    return static_cast<std::uint8_t>(std::clamp(std::round(0.78f * a + 0.22f * b), 0.0f, 255.0f));
                };
                target = {Color{1, mix(p.input_bg.r, p.accent.r), mix(p.input_bg.g, p.accent.g),
                                mix(p.input_bg.b, p.accent.b)},
                          p.accent};
            } else {
                target = off_colours(theme, f);
            }
            const Color fill = look::fade(theme, *box, "background-color", target.first);
            const Color border = look::fade(theme, *box, "border-color", target.second);
            painter.fill_rect(b, radius, Paint::solid(fill));
            painter.stroke_rect(b, radius, hc ? 1.0f : look::hairline(dpi_of(painter)), Paint::solid(border));
            // The dot follows the option's own SELECTED flag: opacity eases from 0 to 1 and scale
            // from 0.4 to 1 through the box's transitions.
            const bool selected = has(o.flags, flags::SELECTED);
            const float opacity =
                theme.transitions.value(*box, "opacity", {selected ? 1.0f : 0.0f, 0, 0, 0}, look::colour_fade)[0];
            const float scale =
                theme.transitions.value(*box, "scale", {selected ? 1.0f : 0.4f, 0, 0, 0}, look::colour_fade)[0];
            if (opacity > 0) {
                // Diameter 6 × scale, centred in the 18 box: scale 1 gives a 6 dot 6 in, scale 0.4
                // a 2.4 dot 7.8 in.
                const float d = 6 * scale;
                Color dot = hc ? theme.highlight_text : p.text_on_accent;
                dot.alpha *= opacity;
                painter.fill_rect({b.x + (18 - d) / 2, b.y + (18 - d) / 2, d, d}, d / 2, Paint::solid(dot));
            }
        }
        // Labels are drawn outside the disabled layer; in high contrast they take button_text
        // inside a confirmation dialog and window_text elsewhere.
        if (label)
            paint::node_text(painter, tree, *label,
                             hc ? (in_dialog ? theme.button_text : theme.window_text) : p.text_primary, 0);
    }
}

}  // namespace radio

}  // namespace ft::ds

/*
 * Builds, updates and paints the value box. `add` makes an outer row node holding a "box" with a
 * fixed-width number cell, then a down step and an up step, and optionally a dropdown after the
 * box. The range lives in the outer node's range interaction. The shown number and the steps'
 * DISABLED flags are recomputed from the node's value by `set_value` and `set_step_states`.
 * Painting finds the number and steps by tag among the descendants, draws the box, number and
 * steps itself, then hands every child to the generic node painter.
 */
#include "core/ui/ds/elements/valuebox.h"

#include <charconv>
#include <cmath>
#include <string>

#include "core/i18n/fmt.h"
#include "core/ui/ds/elements/dropdown.h"
#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/parts.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/text_paint.h"
#include "plat/panic.h"

namespace ft::ds::valuebox {

namespace {

// The builder and every lookup below (`up_step`, `set_step_states`, `paint`) find the number cell
// and the step buttons by these two tags.
constexpr std::string_view number_tag = "num";
constexpr std::string_view step_tag = "step";
// The pattern list that each step button's role override exposes: invoke only.
constexpr std::uint8_t invoke_only[] = {pattern::Invoke};

// The fault text prints a bound the way a person would write it: shortest digits, NaN by name.
std::string bound_text(float v) {
    // NaN is spelled out by hand. For other values `to_chars` with no precision gives the shortest
    // text that reads back to the same float, so 0.1f prints as "0.1". A conversion error prints
    // "?".
    if (std::isnan(v)) return "NaN";
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc{} ? std::string(buf, end) : std::string("?");
}

void check_range(float min, float max) {
    // A `min > max` comparison is false whenever NaN is involved, so NaN is tested separately.
    // Either case panics, and the message carries both bounds.
    if (std::isnan(min) || std::isnan(max) || min > max)
        panic("min > max, or either was NaN. min = " + bound_text(min) + ", max = " + bound_text(max));
}

Node step_node(std::string_view direction, std::string_view name_key) {
    Node s = parts::sized(step_tag, SizeSpec::fixed(24), SizeSpec::fixed(24), Direction::Row);
    s.variant = direction;
    s.name_key = name_key;
    // Each step is a Button interaction with `press_repeat` set and a hover sweep effect triggered
    // by hover.
    s.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::Button), false};
    s.role = RoleOverride{static_cast<std::uint8_t>(ControlType::Button), invoke_only};
    s.press_repeat = true;
    s.effects = {{effect_kind::HoverSweep, effect_trigger::Hover, 0}};
    s.layout.align = Align::Center;
    s.layout.justify = Justify::Center;
    return s;
}

Node icon_node(std::string_view name) {
    Node i = parts::fixed_box("i", 14, 14, false);
    i.variant = name;
    return i;
}

// Returns the first descendant step whose variant is "up", skipping the node itself. `set_variant`
// uses it to show the hover and pressed looks.
std::optional<std::uint32_t> up_step(const Tree& tree, std::uint32_t node) {
    for (std::uint32_t d : tree.descendants(node))
        if (d != node && tree.at(d).tag == step_tag && tree.at(d).variant == "up") return d;
    return std::nullopt;
}

struct BoxColours {
    Color fill, border, number;
};

// Outside high contrast only the border varies: accent when focused, the secondary button border
// when hovered, otherwise the main border. In high contrast, fill, border and number colour follow
// the first matching state in this order: selected, on or mixed; disabled; active; hovered; rest.
// Focus then overrides the border with the highlight colour.
BoxColours box_colours(const Node& n, const Theme& theme) {
    const bool focus = look::has(n, flags::FOCUS);
    if (!look::high_contrast(theme)) {
        const Palette& p = theme.palette;
        const Color border = focus ? p.accent : look::hovered(n) ? p.btn2_border : p.border_main;
        return {p.input_bg, border, p.text_primary};
    }
    const bool disabled = look::disabled(n);
    BoxColours c;
    if ((n.flags & (flags::SELECTED | flags::ON | flags::MIXED)) != 0) {
        c = {theme.highlight, disabled ? theme.gray_text : theme.highlight,
             disabled ? theme.gray_text : theme.highlight_text};
    } else if (disabled) {
        c = {look::has(n, flags::ACTIVE) ? theme.highlight : theme.button_face, theme.gray_text, theme.gray_text};
    } else if (look::has(n, flags::ACTIVE)) {
        c = {theme.highlight, theme.highlight, theme.highlight_text};
    } else if (look::hovered(n)) {
        c = {theme.button_face, theme.highlight, theme.highlight};
    } else {
        c = {theme.button_face, theme.button_text, theme.button_text};
    }
    if (focus) c.border = theme.highlight;
    return c;
}

// Snaps a logical coordinate to the device pixel grid at scale s. For example, at s = 1.5 the
// value 10.2 gives round(15.3) / 1.5 = 10.
float round_px(float v, float s) { return std::round(v * s) / s; }

void paint_number(Painter& painter, const Tree& tree, std::uint32_t num, const Rect& box, const Node& owner,
                  const Theme& theme, Color colour) {
    const Node& n = tree.at(num);
    // Without a measured layout there is nothing to place, so nothing is drawn.
    if (!n.text_layout) return;
    const text::TextLayout& L = *n.text_layout;
    const float s = painter.scale;
    // The first line's mark (baseline less half the cap height) sits on the box's middle.
    const float y = round_px(box.y + box.h / 2 + L.cap_height / 2, s) - L.baseline;
    // The text is right-aligned: it starts at this edge (the cell's right edge less its right
    // padding) minus the rounded width.
    const float xr = n.rect.x + n.rect.w - n.layout.padding.right;
    // Measured in 1/64 device pixel and rounded up, so the right edge never cuts into a glyph.
    const float unit = 64 * s;
    // Example at scale 1 with width 20.3: ceil(20.299 × 64) = 1300, and 1300 / 64 = 20.3125. The
    // 0.001 keeps an already exact width such as 20.5 from rising a step.
    const float w = std::ceil((L.width - 0.001f) * unit) / unit;
    paint::text_at(painter, tree, num, colour, xr - w, y);
    // A focused, enabled box draws a caret one unit wide, just right of the number, inset by one
    // at the top and bottom.
    if (!look::disabled(owner) && look::has(owner, flags::FOCUS)) {
        const Color caret = look::high_contrast(theme) ? theme.window_text : theme.palette.accent_ink;
        painter.fill_rect({xr, y + 1, 1, L.height - 2}, 0, Paint::solid(caret));
    }
}

// The step's state picks its background and icon colour: disabled first, then pressed, then
// hovered, then rest. Only pressed and hovered steps get a background.
void paint_step(Painter& painter, const Tree& tree, std::uint32_t step, const Node& owner, const Theme& theme) {
    const Node& st = tree.at(step);
    const bool hc = look::high_contrast(theme);
    const Palette& p = theme.palette;
    const bool disabled = look::disabled(st);
    std::optional<Color> background;
    Color icon;
    if (disabled) {
        icon = hc ? theme.gray_text : p.text_muted;
    } else if (look::has(st, flags::PRESSED)) {
        background = hc ? theme.highlight : p.card_hover;
        icon = hc ? theme.highlight_text : p.text_primary;
    } else if (look::has(st, flags::HOVER)) {
        background = hc ? theme.highlight : p.hover_tint;
        icon = hc ? theme.highlight_text : p.text_primary;
    } else {
        icon = hc ? theme.button_text : p.text_secondary;
    }
    // A step dims on its own only inside an enabled box: a disabled box is dimmed as a whole.
    const look::DisabledLayer dim(painter, theme, disabled && !look::disabled(owner), look::disabled_control,
                                  look::paint_bounds(st.rect));
    // A disabled step draws neither background nor sweep; only its icon is drawn, in the muted
    // colour.
    if (!disabled) {
        if (background) painter.fill_rect(st.rect, 6, Paint::solid(*background));
        // The sweep is active while the step is hovered or shows visible focus.
        painter.sweep(st.rect, 6, 0, theme, step, 40, look::hovered(st) || look::focus_visible(st), std::nullopt);
    }
    // The icon name is the variant of the step's "i" child. A step without that child, or with an
    // empty name, draws no icon.
    if (const auto i = tree.find_descendant(step, "i"); i && !tree.at(*i).variant.empty())
        painter.icon(tree.at(*i).variant, tree.at(*i).rect, icon);
}

}  // namespace

std::string format_value(float value, const ValueSpec& spec) {
    // Decimals are shown only for a finite value with a fraction. Under unit_spec, 46.5 is
    // formatted with one decimal and 46 with none; infinities and NaN take zero decimals.
    const bool fraction = std::isfinite(value) && std::floor(value) != value;
    return fmt::format_number(fmt::current_fmt(), value, fraction ? spec.decimals : 0);
}

std::uint32_t add(Tree& tree, std::uint32_t parent, const BuildProps& props, const ValueSpec& spec, bool unit) {
    Node v = parts::sized("valuebox", SizeSpec::fit(), SizeSpec::fit(), Direction::Row);
    v.value = props.value;
    // Without a name key in the props, the box takes the retention-days name.
    v.name_key = props.name_key.value_or("options.storage.retention_days.name");
    // Arrow keys move the value by one step and page keys by ten steps, within the spec's range.
    // The keyboard handler reads these figures back from the interaction.
    v.interaction =
        Interaction{std::nullopt, InteractionKind::range(spec.step, 10 * spec.step, spec.min, spec.max), true};
    v.layout.align = Align::Center;
    v.layout.gap = 10;
    const std::uint32_t node = tree.push_node(parent, std::move(v));

    Node box = parts::sized("box", SizeSpec::fit(), SizeSpec::fit(), Direction::Row);
    box.layout.align = Align::Center;
    box.layout.min_height = 32;
    box.layout.min_height_scales_half = true;
    box.layout.gap = 2;
    box.layout.padding = {1, 4, 1, 11};
    const std::uint32_t b = tree.push_node(node, std::move(box));

    // The cell holds `digits` digits whatever the value, so the box keeps its width as it counts.
    Node num =
        parts::sized(number_tag, SizeSpec::fixed(static_cast<float>(spec.digits) * text::measure_digit_width() + 8),
                     SizeSpec::fit());
    // With sample_spec's 3 digits and, say, a measured digit width of 8, the cell above is 3 × 8 +
    // 8 = 32 wide. Its text is the props' value, formatted unclamped.
    num.text = NodeText{NodeText::Owned{format_value(props.value, spec)}};
    num.layout.fixed_scales = true;
    num.layout.padding.right = 4;
    num.layout.text_style = text::Style::custom(130, 100, 500, true);
    tree.push_node(b, std::move(num));

    // The down step comes before the up step. Each holds a chevron "i" child, which `paint_step`
    // draws.
    const std::uint32_t down = tree.push_node(b, step_node("down", "common.action.decrease.name"));
    tree.push_node(down, icon_node("chevron-down"));
    const std::uint32_t up = tree.push_node(b, step_node("up", "common.action.increase.name"));
    tree.push_node(up, icon_node("chevron-up"));

    // The dropdown hangs under the outer node, after the box rather than inside it, so the box
    // drawing in `paint` never touches it.
    if (unit) {
        BuildProps picker;
        picker.texts = {parts::key("common.unit.mb.unit"), parts::key("common.unit.gb.unit")};
        picker.name_key = "options.storage.size_unit.name";
        // Value 1 picks the second entry of the texts above, GB.
        picker.value = 1;
        picker.flag = true;
        dropdown::add(tree, node, picker, true);
    }

    // Step states are set at build time, so a box built at an end of its range shows that step
    // disabled from the start. For example, value 1 under sample_spec disables the down step.
    set_step_states(tree, node, spec.min, spec.max);
    return node;
}

void set_value(Tree& tree, std::uint32_t node, float value, const ValueSpec& spec) {
    check_range(spec.min, spec.max);
    // A window host or UI Automation client may store NaN; it shows as the range's start.
    const float v = std::isnan(value) ? spec.min : std::min(std::max(value, spec.min), spec.max);
    tree.at(node).value = v;
    // The value is stored even when no number cell is found; only the text update depends on the
    // cell.
    if (const auto num = tree.find_descendant(node, number_tag))
        tree.at(*num).text = NodeText{NodeText::Owned{format_value(v, spec)}};
    set_step_states(tree, node, spec.min, spec.max);
}

void set_step_states(Tree& tree, std::uint32_t node, float min, float max) {
    // A disabled box disables both steps whatever the value.
    const bool all = look::disabled(tree.at(node));
    const float v = tree.at(node).value;
    for (std::uint32_t d : tree.descendants(node)) {
        Node& s = tree.at(d);
        if (d == node || s.tag != step_tag) continue;
        // A step is off once the value is at or past its end: up when max <= v, down when min >=
        // v. For example, v = 365 with max 365 disables only up. The flag is cleared otherwise, so
        // moving back into range re-enables the step.
        const bool off = all || (s.variant == "up" ? max <= v : min >= v);
        if (off) s.flags |= flags::DISABLED;
        else s.flags &= static_cast<std::uint16_t>(~flags::DISABLED);
    }
}

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props) {
    return add(tree, parent, props, sample_spec, false);
}

// The unit-style box is built in an empty scratch tree under index 0, then moved over the node by
// `replace_with`.
void rebuild(Tree& tree, std::uint32_t node, float value) {
    Tree scratch;
    BuildProps props;
    props.value = value;
    props.name_key = "options.storage.size_limit.label";
    const std::uint32_t fresh = add(scratch, 0, props, unit_spec, true);
    tree.replace_with(node, scratch, fresh);
}

// Each word sets up one demonstration state. Any other word goes to the tree's generic state
// variants, and that result is ignored.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    if (word == "at-max") {
        set_value(tree, node, 365, sample_spec);
    } else if (word == "decimal") {
        // The decimal and unit words rebuild the node as a fresh unit box, replacing whatever the
        // node held before.
        rebuild(tree, node, 46.5f);
    } else if (word == "disabled") {
        tree.at(node).flags |= flags::DISABLED;
        set_step_states(tree, node, sample_spec.min, sample_spec.max);
        // `set_step_states` touches only the steps, so the dropdown, when there is one, is
        // disabled here.
        if (const auto d = tree.find_descendant(node, "dropdown")) tree.at(*d).flags |= flags::DISABLED;
    } else if (word == "with-unit") {
        rebuild(tree, node, 46);
    } else if (word == "with-unit-open") {
        rebuild(tree, node, 46);
        if (const auto d = tree.find_descendant(node, "dropdown")) tree.at(*d).flags |= flags::OPEN;
    } else if (word == "step-hover") {
        if (const auto up = up_step(tree, node)) {
            tree.at(*up).flags |= flags::HOVER;
            // Besides setting the flag, the hover effect is registered, so the up step paints as
            // hovered without a pointer.
            tree.add_hover_effect(*up);
        }
    } else if (word == "step-pressed") {
        if (const auto up = up_step(tree, node)) tree.at(*up).flags |= flags::PRESSED;
    } else {
        (void)tree.set_state_variant(node, word);
    }
}

// The words that rebuild as unit boxes name the "unit" sample; every other word names none.
std::string_view sample_for(std::string_view word) {
    if (word == "decimal" || word == "with-unit" || word == "with-unit-open") return "unit";
    return {};
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    // Without a "box" descendant, only the children are painted.
    const auto box = tree.find_descendant(node, "box");
    if (box) {
        const Rect r = tree.at(*box).rect;
        const bool hc = look::high_contrast(theme);
        // The disabled layer lasts to the end of this block, so it dims the box, number and steps
        // drawn here.
        const look::DisabledLayer dim(painter, theme, look::disabled(n), look::disabled_field,
                                      look::paint_bounds(n.rect));
        const BoxColours c = box_colours(n, theme);
        // Focus ring: outside high contrast, a translucent glow three units outside the box, drawn
        // before the fill; in high contrast, a solid highlight ring four units out, drawn after
        // the border.
        if (!hc && look::has(n, flags::FOCUS))
            painter.stroke_rect(look::grown(r, 3), 11, 3, Paint::solid(look::with_alpha(look::glow_orange, 0.18f)));
        painter.fill_rect(r, 8, Paint::solid(c.fill));
        painter.stroke_rect(r, 8, 1, Paint::solid(c.border));
        if (hc && look::has(n, flags::FOCUS))
            painter.stroke_rect(look::grown(r, 4), 12, 2, Paint::solid(theme.highlight));
        // The number and steps are drawn in descendant order, with the number first because it was
        // appended first.
        for (std::uint32_t d : tree.descendants(node)) {
            if (d == node) continue;
            const Node& dn = tree.at(d);
            if (dn.tag == number_tag) paint_number(painter, tree, d, r, n, theme, c.number);
            else if (dn.tag == step_tag) paint_step(painter, tree, d, n, theme);
        }
    }
    // Every child is then also painted through the generic painter, whether or not a box was
    // found.
    for (std::uint32_t c : n.children) paint::paint_node(painter, tree, c, theme, paint::current_scope());
}

}  // namespace ft::ds::valuebox

/*
 * Builds, updates and paints the dropdown node: a row holding a label and a chevron icon. add
 * derives its size limits from the unit style, the flag and whether the shown option is keyed, and
 * it gives the label every text it must keep room for. set_selected and set_variant change the
 * value and the label afterwards. paint snaps the rect to device pixels, then draws the focus
 * ring, fill and border, the label, and the chevron turned toward 180° while the OPEN flag is set.
 * list_mode hands the host the width mode that add stored.
 */
#include "core/ui/ds/elements/dropdown.h"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "core/i18n/catalog.h"
#include "core/i18n/languages.h"
#include "core/i18n/message.h"
#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/parts.h"
#include "core/ui/ds/paint/text_paint.h"

namespace ft::ds::dropdown {

namespace {

constexpr std::string_view label_tag = "lbl";
constexpr std::string_view chevron_tag = "i";
constexpr float radius = 10;
constexpr motion::TransitionSpec turn{200, 0, look::move_ease};

bool is_key(const NodeText& t) { return std::holds_alternative<NodeText::Key>(t.value); }

// The option a build value shows: negative values and NaN the first one, none past the last.
std::optional<std::size_t> shown_option(float value, std::size_t count) {
    if (count == 0) return std::nullopt;
    if (!(value >= 0)) return 0;
    if (value >= static_cast<float>(count)) return std::nullopt;
    return static_cast<std::size_t>(value);
}

// The texts the label keeps room for: every option, and with the flag every keyed option in each
// of the nine languages, so that neither picking nor switching the language changes the width.
std::vector<NodeText> width_candidates(const std::vector<NodeText>& options, bool every_language) {
    if (!every_language) return options;
    std::vector<NodeText> out;
    for (const NodeText& o : options) {
        const auto* k = std::get_if<NodeText::Key>(&o.value);
        if (!k) {
            out.push_back(o);
            continue;
        }
        for (i18n::Language l = 0; l < i18n::LANGUAGE_COUNT; ++l)
            out.push_back(NodeText{NodeText::Owned{i18n::t_args_names(catalog::catalogs(), l, k->key, k->args).text}});
    }
    return out;
}

// A keyed label wraps and keeps its room; a plain one stays on one line and may shrink.
void follow_text(LayoutStyle& l, bool keyed) {
    l.wrap_text = keyed;
    l.shrinkable = !keyed;
}

struct Colours {
    Paint fill;
    Color border, label, chevron;
};

// In high contrast the first case to match wins: selected, on or mixed states, then disabled, then
// active, then hover, then the rest. Otherwise the fill follows hover and the open state turns the
// border and chevron to accent ink.
Colours colours(const Node& n, const Theme& theme) {
    const bool open = look::has(n, flags::OPEN);
    if (look::high_contrast(theme)) {
        const bool disabled = look::has(n, flags::DISABLED);
        const auto solid = [](Color c) { return Paint::solid(c); };
        if ((n.flags & (flags::SELECTED | flags::ON | flags::MIXED)) != 0) {
            const Color text = disabled ? theme.gray_text : theme.highlight_text;
            return {solid(theme.highlight),
                    open           ? theme.highlight
                        : disabled ? theme.gray_text
                                   : theme.highlight,
                    text, text};
        }
        if (disabled)
            return {solid(look::has(n, flags::ACTIVE) ? theme.highlight : theme.button_face),
                    open ? theme.highlight : theme.gray_text, theme.gray_text, theme.gray_text};
        if (look::has(n, flags::ACTIVE))
            return {solid(theme.highlight), theme.highlight, theme.highlight_text, theme.highlight_text};
        if (look::has(n, flags::HOVER))
            return {solid(theme.button_face), theme.highlight, theme.highlight, theme.highlight};
        return {solid(theme.button_face), open ? theme.highlight : theme.button_text, theme.button_text,
                theme.button_text};
    }
    const Palette& p = theme.palette;
    return {look::hovered(n) ? Paint::solid(p.card_hover) : p.surface_2, open ? p.accent_ink : p.border_main,
            p.text_primary, open ? p.accent_ink : p.text_secondary};
}

// Rounds each edge, not the size, to the device pixel grid. Example at s = 1.5 with x 10.3 and w
// 20.3: x0 = round(15.45)/1.5 = 10, x1 = round(45.9)/1.5 ≈ 30.67, giving w ≈ 20.67.
Rect snapped(Rect r, float s) {
    const float x0 = std::round(r.x * s) / s, y0 = std::round(r.y * s) / s;
    const float x1 = std::round((r.x + r.w) * s) / s, y1 = std::round((r.y + r.h) * s) / s;
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

std::uint32_t add(Tree& tree, std::uint32_t parent, const BuildProps& props, bool unit_style) {
    const std::optional<std::size_t> shown = shown_option(props.value, props.texts.size());
    // Whether the shown option is a catalogue key; this decides the unbounded maximum width and
    // the label's wrapping.
    const bool keyed = shown && is_key(props.texts[*shown]);

    Node d;
    d.tag = "dropdown";
    d.texts = props.texts;
    d.extras = props.extras;
    d.value = props.value;
    d.name_key = props.name_key;
    d.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::Dropdown), true};
    d.variant = unit_style ? "unit" : "";
    // Stored as 1 or 0; list_mode maps 1 to MatchWidth and anything else to Natural.
    d.list_matches_width = props.flag ? 1 : 0;
    LayoutStyle& s = d.layout;
    s.direction = Direction::Row;
    s.align = Align::Center;
    s.width = SizeSpec::fit();
    s.max_width_fraction = 1.0f;
    s.height = SizeSpec::fit();
    // The 170 px minimum applies only to the standard style without the flag; the unit style is 32
    // px tall and the standard style 40 px.
    s.min_width = unit_style || props.flag ? 0 : 170;
    s.max_width = 260;
    s.max_width_scales = true;
    s.min_height = unit_style ? 32 : 40;
    s.min_height_scales_half = true;
    s.gap = unit_style ? 6 : 10;
    s.padding = unit_style ? Sides{1, 9, 1, 11} : Sides{7, 11, 7, 13};
    // A translated option is never cut: the dropdown grows past its maximum to its widest option,
    // though never past the room it is offered.
    if (!unit_style && keyed) s.max_width = std::numeric_limits<float>::infinity();
    const std::uint32_t node = tree.push_node(parent, std::move(d));

    Node l;
    l.tag = label_tag;
    if (shown) l.text = props.texts[*shown];
    // The label's `text` is the shown option, while `texts` holds the width candidates; with no
    // shown option the label has no text but still keeps room.
    l.texts = width_candidates(props.texts, props.flag);
    l.layout.width = unit_style ? SizeSpec::fit() : SizeSpec::fill();
    l.layout.height = SizeSpec::fit();
    l.layout.text_style = text::Style::custom(130, 130, 400);
    if (unit_style) {
        l.layout.shrinkable = true;
    } else {
        // The label's candidates count for the row, so the chevron finds room beside the widest.
        l.layout.natural_width_floor = true;
        follow_text(l.layout, keyed);
    }
    tree.push_node(node, std::move(l));

    tree.push_node(node, parts::icon(chevron_tag, "chevron-down", 16));
    return node;
}

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props) {
    return add(tree, parent, props, false);
}

void set_selected(Tree& tree, std::uint32_t node, std::uint32_t index) {
    // An out-of-range index changes nothing. The value is set before the label is looked up, so a
    // dropdown without a label still records the choice.
    if (index >= tree.at(node).texts.size()) return;
    tree.at(node).value = static_cast<float>(index);
    const std::optional<std::uint32_t> label = tree.find_descendant(node, label_tag);
    if (!label) return;
    NodeText text = tree.at(node).texts[index];
    Node& l = tree.at(*label);
    // Only the standard, fill-width label re-follows the new option's kind; the unit label stays
    // shrinkable.
    if (l.layout.width.kind == SizeKind::Fill) follow_text(l.layout, is_key(text));
    l.text = std::move(text);
}

ListMode list_mode(const Tree& tree, std::uint32_t node) {
    return tree.at(node).list_matches_width == 1 ? ListMode::MatchWidth : ListMode::Natural;
}

void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    (void)tree.set_state_variant(node, word);
    // "open" also selects option 1, which is ignored when there are fewer than two options.
    if (word == "open") set_selected(tree, node, 1);
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    const look::DisabledLayer layer(painter, theme, look::disabled(n), look::disabled_control);
    // The snapped rect is used for the ring, the fill and the stroke alike, so all three share
    // pixel-aligned edges.
    const Rect r = snapped(n.rect, painter.scale);
    if (look::focus_visible(n)) look::focus_ring(painter, r, radius, theme, theme.palette.focus_ring);
    const Colours c = colours(n, theme);
    painter.fill_rect(r, radius, c.fill);
    painter.stroke_rect(r, radius, 1, Paint::solid(look::fade(theme, node, "border-color", c.border)));

    // The theme's transitions move the chevron's "rotate" value toward this target with the `turn`
    // spec, so opening and closing turn it rather than flipping it.
    const float target = look::has(n, flags::OPEN) ? 180.0f : 0.0f;
    const std::vector<std::uint32_t> order = tree.descendants(node);
    for (std::size_t k = 1; k < order.size(); ++k) {
        const std::uint32_t d = order[k];
        const Node& part = tree.at(d);
        if (part.tag == label_tag) {
            const auto [x, y] = paint::label_origin(tree, node, d, 1, painter.scale);
            paint::text_at(painter, tree, d, c.label, x, y);
        } else if (part.tag == chevron_tag) {
            const float angle = theme.transitions.value(d, "rotate", {target, 0, 0, 0}, turn)[0];
            painter.icon_rotated("chevron-down", part.rect, c.chevron, angle);
        }
    }
}

}  // namespace ft::ds::dropdown

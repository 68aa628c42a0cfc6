/*
 * Builds, restyles and paints three choice controls: the segmented control and tabs, each a pill
 * track of label members where the props value picks at most one SELECTED member, and the chip, a
 * single pill button with an optional icon, a label, an optional count and an optional remove
 * button. Each kind offers build, set_variant and paint, and set_variant expects the node that
 * build produced, since it reaches members by position or by tag. Segments and tabs share member
 * construction, per-state colours faded through look::fade, and the track. Chips switch colours at
 * once and find their parts by tag.
 */
#include "core/ui/ds/elements/choice.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/i18n/message.h"
#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/parts.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/text_paint.h"
#include "plat/panic.h"

namespace ft::ds {

// The parts the three kinds share, in a namespace of this file's own so that no other element
// file meets these names when files are compiled together.
namespace choice {
namespace {

// These tags are how selection::paint_labels, chip::set_parts and chip::paint find parts, so a
// built node and its painter must agree on them.
constexpr std::string_view label_tag = "lbl";
constexpr std::string_view icon_tag = "i";
constexpr std::uint8_t selection_item[] = {pattern::SelectionItem};
constexpr std::uint8_t invoke_only[] = {pattern::Invoke};

// The n-th child of a catalogue container; the catalogue words need it, so its absence is a fault
// of whoever built the container.
std::uint32_t member(const Tree& tree, std::uint32_t node, std::size_t n, std::string_view word) {
    // The panic text counts members from one: asking for n = 2 of a container with two children
    // reports "needs member 3 … which has 2".
    const auto& children = tree.at(node).children;
    if (n >= children.size())
        panic("\"" + std::string(word) + "\" needs member " + std::to_string(n + 1) + " of \"" +
              std::string(tree.at(node).tag) + "\", which has " + std::to_string(children.size()));
    return children[n];
}

// Shared by segments and tabs: a pill member with one label child.
std::uint32_t append_member(Tree& tree, std::uint32_t container, std::string_view tag, float min_height,
                            InteractionTag kind, ControlType role, const NodeText& text, text::Style style, bool wrap) {
    // The member is pushed before its label so the returned index is the member, which
    // append_members then flags; the label is its only child.
    Node m = parts::sized(tag, SizeSpec::fit(), SizeSpec::fit(), Direction::Row);
    m.layout.min_height = min_height;
    m.layout.min_height_scales_half = true;
    m.layout.max_width = 220;
    m.layout.max_width_scales = true;
    m.layout.padding = {1, 15, 1, 15};
    m.layout.align = Align::Center;
    m.layout.justify = Justify::Center;
    // The interaction names the container, tying each member to its group.
    m.interaction = Interaction{container, InteractionKind::of(kind), false};
    m.role = RoleOverride{static_cast<std::uint8_t>(role), selection_item};
    const std::uint32_t index = tree.push_node(container, std::move(m));
    tree.push_node(index, parts::text(label_tag, text, style, wrap));
    return index;
}

void append_members(Tree& tree, std::uint32_t container, const BuildProps& props, std::string_view tag,
                    float min_height, InteractionTag kind, ControlType role, text::Style style, bool wrap) {
    // Worked out once for the whole list: a value of 1.7 with three texts selects member 1, and a
    // value of 3 selects none.
    const auto selected = selection::selected_position(props.value, props.texts.size());
    for (std::size_t i = 0; i < props.texts.size(); ++i) {
        const std::uint32_t m =
            append_member(tree, container, tag, min_height, kind, role, props.texts[i], style, wrap);
        if (selected && *selected == i) tree.at(m).flags |= flags::SELECTED;
    }
}

// True when at least one of the given bits is set, not all of them.
bool any_of(const Node& n, std::uint16_t bits) { return (n.flags & bits) != 0; }

// The background and text targets of a segment or tab. A transparent background carries the
// text's hue, so fading in or out never passes through black.
struct MemberColours {
    Color background, text;
};

// The hovered flag comes from the caller rather than the node, so a segment can suppress hover on
// a disabled control. A selected member gets a transparent background in the normal theme because
// paint_members draws its raised surface separately.
MemberColours member_colours(const Node& m, bool hovered, const Theme& theme) {
    const bool selected = look::has(m, flags::SELECTED);
    const auto clear = [](Color c) { return look::with_alpha(c, 0); };
    if (look::high_contrast(theme)) {
        // In high contrast any of these states lights the text, but a fill appears only for a
        // selected or hovered member; others stay transparent in the text's hue.
        const bool lit = any_of(m, flags::SELECTED | flags::PRESSED | flags::HOVER | flags::ACTIVE);
        const Color text = look::disabled(m) ? theme.gray_text : lit ? theme.highlight_text : theme.button_text;
        if (selected || hovered)
            return {look::disabled(m) ? theme.button_face : lit ? theme.highlight : theme.button_face, text};
        return {clear(text), text};
    }
    const Palette& p = theme.palette;
    if (selected) return {clear(p.text_primary), p.text_primary};
    if (hovered) return {p.card_hover, p.text_primary};
    return {clear(p.text_secondary), p.text_secondary};
}

// Picks the member radius, the focus drawing and whether a disabled container hides member hover.
enum class Shape : std::uint8_t { Segment, Tab };

// The pill track the members sit in; `contrast_border` is its high-contrast border.
void paint_track(Painter& painter, Rect r, float radius, const Theme& theme, Color contrast_border) {
    const bool hc = look::high_contrast(theme);
    painter.fill_rect(r, radius, Paint::solid(hc ? theme.button_face : theme.palette.input_bg));
    painter.stroke_rect(r, radius, 1, Paint::solid(hc ? contrast_border : theme.palette.border_subtle));
}

void paint_members(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme, Shape shape) {
    const Node& n = tree.at(node);
    const Palette& p = theme.palette;
    const bool hc = look::high_contrast(theme);
    // Segments are rounded rectangles of radius 9; tabs use 999, the pill radius used throughout
    // this file.
    const float radius = shape == Shape::Segment ? 9 : 999;
    const std::vector<std::uint32_t> children = n.children;
    for (std::uint32_t c : children) {
        const Node& m = tree.at(c);
        // Only segments look at the container's DISABLED flag; a hovered tab in a disabled list
        // still shows hover.
        const bool hovered = look::hovered(m) && !(shape == Shape::Segment && look::disabled(n));
        const MemberColours target = member_colours(m, hovered, theme);
        // Each fade call gets the member's index and a property name along with the target, so
        // every member and property fades on its own.
        const Color background = look::fade(theme, c, "background-color", target.background);
        const Color text = look::fade(theme, c, "color", target.text);
        // The selected surface is drawn first; its faded background is normally transparent, so
        // the alpha test below skips a second fill once the fade settles.
        if (!hc && look::has(m, flags::SELECTED)) {
            painter.shadow(m.rect, radius, p.sh_1, true);
            painter.fill_rect(m.rect, radius, p.surface_2);
            painter.stroke_rect(m.rect, radius, 1, Paint::solid(p.border_main));
        }
        if (background.alpha > 0) painter.fill_rect(m.rect, radius, Paint::solid(background));
        // A focused segment gets a 2 px stroke on its own edge, while a tab uses the shared focus
        // ring.
        if (look::focus_visible(m)) {
            if (shape == Shape::Segment)
                painter.stroke_rect(m.rect, radius, 2, Paint::solid(hc ? theme.highlight : p.focus_ring));
            else look::focus_ring(painter, m.rect, radius, theme, p.focus_ring);
        }
        selection::paint_labels(painter, tree, c, text);
    }
}

}  // namespace
}  // namespace choice

// ---- shared --------------------------------------------------------------------------------------

namespace selection {

// Walks every descendant but the member itself, drawing label texts with no baseline offset and
// icons only when their variant, the icon name, is set; other tags are skipped.
void paint_labels(Painter& painter, const Tree& tree, std::uint32_t member, Color colour) {
    for (std::uint32_t d : tree.descendants(member)) {
        if (d == member) continue;
        const Node& n = tree.at(d);
        if (n.tag == choice::label_tag) paint::node_text(painter, tree, d, colour, 0);
        else if (n.tag == choice::icon_tag && !n.variant.empty()) painter.icon(n.variant, n.rect, colour);
    }
}

// NaN becomes 0, the value is truncated toward zero and negatives clamp to 0, so −2.5 gives 0 and
// 2.9 gives 2; anything at or past count gives no selection, and a count of 0 always gives none.
std::optional<std::uint32_t> selected_position(float value, std::size_t count) {
    const float cut = std::isnan(value) ? 0.0f : std::trunc(value);
    const double position = cut < 0 ? 0.0 : static_cast<double>(cut);
    if (position >= static_cast<double>(count)) return std::nullopt;
    return static_cast<std::uint32_t>(position);
}

}  // namespace selection

// ---- segmented control ---------------------------------------------------------------------------

namespace segmented {

using choice::append_members;
using choice::label_tag;
using choice::member;
using choice::paint_members;
using choice::paint_track;
using choice::Shape;

// The row wraps, can grow to the full available width, and falls back to a fixed name key when the
// props carry none.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props) {
    Node s = parts::sized("segmented", SizeSpec::fit(), SizeSpec::fit(), Direction::Row);
    s.layout.wrap = true;
    s.layout.gap = 2;
    s.layout.padding = Sides::all(4);
    s.layout.max_width_fraction = 1.0f;
    s.name_key = props.name_key.value_or("options.appearance.theme.label");
    s.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::RadioGroup), true};
    const std::uint32_t node = tree.push_node(parent, std::move(s));
    // Segment labels may wrap, unlike tab labels, and members are at least 30 tall.
    append_members(tree, node, props, "seg-btn", 30, InteractionTag::RadioItem, ControlType::RadioButton,
                   text::Style::named(text::Style::Kind::Chip), true);
    return node;
}

// Needs at least two members, or member() panics. Any word other than "default" relabels the first
// two, selects the first and clears the second, then cuts the control to those two before applying
// the state.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    if (word == "default") return;
    const std::uint32_t first = member(tree, node, 0, word);
    const std::uint32_t second = member(tree, node, 1, word);
    if (const auto l = tree.find_descendant(first, label_tag))
        tree.at(*l).text = parts::key("options.storage.over_limit_warn.label");
    if (const auto l = tree.find_descendant(second, label_tag))
        tree.at(*l).text = parts::key("options.storage.over_limit_remove.label");
    tree.at(first).flags |= flags::SELECTED;
    // The cast is needed because ~ promotes the 16-bit flag to int.
    tree.at(second).flags &= static_cast<std::uint16_t>(~flags::SELECTED);
    Node& n = tree.at(node);
    // Parents are cleared before the resize, while the extra indices are still in the list; the
    // detached nodes stay in the node table.
    for (std::size_t i = 2; i < n.children.size(); ++i) tree.at(n.children[i]).parent.reset();
    n.children.resize(2);
    n.name_key = "options.storage.over_limit.label";
    // Words other than these three leave the two-member selected specimen without an extra state.
    if (word == "disabled") {
        n.flags |= flags::DISABLED;
        tree.at(first).flags |= flags::DISABLED;
        tree.at(second).flags |= flags::DISABLED;
    } else if (word == "hover") {
        tree.at(second).flags |= flags::HOVER;
    } else if (word == "focus") {
        tree.at(first).flags |= flags::FOCUS | flags::FOCUS_VISIBLE;
    }
}

std::string_view sample_for(std::string_view word) { return word == "default" ? std::string_view{} : "limit"; }

// The dimming layer is held until the function returns, so both the track and its members are
// drawn under it when the control is disabled.
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    const look::DisabledLayer dim(painter, theme, look::disabled(n), look::disabled_control,
                                  look::paint_bounds(n.rect));
    // The track's corner radius is 12, and its high-contrast border greys out when the control is
    // disabled.
    paint_track(painter, n.rect, 12, theme, look::disabled(n) ? theme.gray_text : theme.button_text);
    paint_members(painter, tree, node, theme, Shape::Segment);
}

}  // namespace segmented

// ---- tabs ----------------------------------------------------------------------------------------

namespace tabs {

using choice::append_members;
using choice::member;
using choice::paint_members;
using choice::paint_track;
using choice::Shape;

// Unlike segments the row does not wrap and has no default name key; members are 32 tall with
// non-wrapping labels.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props) {
    Node t = parts::sized("tabs", SizeSpec::fit(), SizeSpec::fit(), Direction::Row);
    t.layout.gap = 4;
    t.layout.padding = Sides::all(5);
    t.name_key = props.name_key;
    t.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::TabList), true};
    const std::uint32_t node = tree.push_node(parent, std::move(t));
    append_members(tree, node, props, "tab", 32, InteractionTag::TabItem, ControlType::TabItem,
                   text::Style::named(text::Style::Kind::Label), false);
    return node;
}

// Each word needs enough members: hover needs two, focus three, active two; any other word changes
// nothing.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    if (word == "hover") {
        tree.at(member(tree, node, 1, word)).flags |= flags::HOVER;
    } else if (word == "focus") {
        tree.at(member(tree, node, 2, word)).flags |= flags::FOCUS | flags::FOCUS_VISIBLE;
    } else if (word == "active") {
        // Active moves the selection from the first tab to the second whether or not the first was
        // selected.
        const std::uint32_t second = member(tree, node, 1, word);
        tree.at(member(tree, node, 0, word)).flags &= static_cast<std::uint16_t>(~flags::SELECTED);
        tree.at(second).flags |= flags::SELECTED;
    }
}

// Tabs have no disabled layer and their high-contrast track border is always the button text
// colour.
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    paint_track(painter, n.rect, 999, theme, theme.button_text);
    paint_members(painter, tree, node, theme, Shape::Tab);
}

}  // namespace tabs

// ---- chip ----------------------------------------------------------------------------------------

namespace chip {

using choice::any_of;
using choice::icon_tag;
using choice::invoke_only;
using choice::label_tag;

namespace {

constexpr std::string_view count_tag = "count";
constexpr std::string_view remove_tag = "chip-x";
constexpr std::string_view choice_user = "alex.morgan";
constexpr std::string_view sample_drive = "D:\\";

// The selected fill: 12 % accent over the card colour, opaque.
Color selected_fill(const Palette& p) {
    const auto mix = [](std::uint8_t card, std::uint8_t accent) {
        const float v = std::round(0.88f * float(card) + 0.12f * float(accent));
        return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    };
    return Color{1.0f, mix(p.card_left.r, p.accent.r), mix(p.card_left.g, p.accent.g), mix(p.card_left.b, p.accent.b)};
}

struct ChipLook {
    Color label, icon, count;
};

// The chip body; colours switch with the state at once, without a fade.
ChipLook paint_body(Painter& painter, const Node& n, const Theme& theme) {
    const Rect r = n.rect;
    if (look::high_contrast(theme)) {
        const bool disabled = look::disabled(n);
        Color fill, border, text;
        if (any_of(n, flags::SELECTED | flags::ON | flags::MIXED)) {
            fill = theme.highlight;
            border = disabled ? theme.gray_text : theme.highlight;
            text = disabled ? theme.gray_text : theme.highlight_text;
        } else if (disabled) {
            fill = look::has(n, flags::ACTIVE) ? theme.highlight : theme.button_face;
            border = text = theme.gray_text;
        } else if (look::has(n, flags::ACTIVE)) {
            fill = border = theme.highlight;
            text = theme.highlight_text;
        } else {
            fill = theme.button_face;
            border = text = look::has(n, flags::HOVER) ? theme.highlight : theme.button_text;
        }
        painter.fill_rect(r, 999, Paint::solid(fill));
        painter.stroke_rect(r, 999, 1, Paint::solid(border));
        return {text, text, text};
    }
    const Palette& p = theme.palette;
    const bool selected = look::has(n, flags::SELECTED);
    // The 1 px ring is the border paint showing around the inset fill.
    painter.fill_rect(r, 999, selected ? p.gborder : p.gborder_quiet);
    // Inset by 1 px on every side, so the border paint shows as a 1 px ring.
    const Rect inner{r.x + 1, r.y + 1, r.w - 2, r.h - 2};
    if (selected) painter.fill_rect(inner, 999, Paint::solid(selected_fill(p)));
    else if (look::hovered(n)) painter.fill_rect(inner, 999, Paint::solid(p.card_hover));
    else painter.fill_rect(inner, 999, p.surface_1);
    // The label keeps the primary text colour; the icon and count take the accent ink only when
    // selected.
    const Color accent = selected ? p.accent_ink : p.text_secondary;
    return {p.text_primary, accent, accent};
}

// The hover fill appears only outside high contrast, and the icon takes the chip's icon colour
// unless hovered; the focus ring matches the 9 px corner radius.
void paint_remove(Painter& painter, const Tree& tree, std::uint32_t x, const Theme& theme, Color chip_icon) {
    const Node& n = tree.at(x);
    const bool hc = look::high_contrast(theme);
    const bool hovered = look::hovered(n);
    if (!hc && hovered) painter.fill_rect(n.rect, 9, Paint::solid(theme.palette.card_right));
    if (const auto i = tree.find_descendant(x, icon_tag); i && !tree.at(*i).variant.empty()) {
        const Color c = hovered ? (hc ? theme.highlight : theme.palette.text_primary) : chip_icon;
        painter.icon(tree.at(*i).variant, tree.at(*i).rect, c);
    }
    if (look::focus_visible(n)) look::focus_ring(painter, n.rect, 9, theme, theme.palette.focus_ring);
}

}  // namespace

// Children are pushed as an optional icon, the label, and a count taken from the first of the
// texts; later code finds them by tag, not position.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props) {
    Node c = parts::sized("chip", SizeSpec::fit(), SizeSpec::fit(), Direction::Row);
    c.layout.align = Align::Center;
    c.layout.gap = 8;
    c.layout.padding = {1, 13, 1, 13};
    c.layout.min_height = 32;
    c.layout.min_height_scales_half = true;
    c.layout.max_width = 260;
    c.layout.max_width_scales = true;
    c.name_key = props.name_key;
    c.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::Button), true};
    const std::uint32_t node = tree.push_node(parent, std::move(c));
    if (props.icon) tree.push_node(node, parts::icon(icon_tag, *props.icon, 14));
    tree.push_node(node, parts::text(label_tag, props.label, text::Style::named(text::Style::Kind::Chip), false));
    if (!props.texts.empty())
        tree.push_node(node,
                       parts::text(count_tag, props.texts.front(), text::Style::custom(120, 130, 500, true), false));
    return node;
}

// Each part changes only if the chip already has it: an icon variant cannot be set on a chip built
// without an icon. Passing no count removes the count node from the layout.
void set_parts(Tree& tree, std::uint32_t chip, std::string_view icon, NodeText label,
               std::optional<std::string> count) {
    if (const auto i = tree.find_descendant(chip, icon_tag)) tree.at(*i).variant = icon;
    if (const auto l = tree.find_descendant(chip, label_tag)) tree.at(*l).text = std::move(label);
    const auto k = tree.find_descendant(chip, count_tag);
    if (!k) return;
    if (count) {
        tree.at(*k).text = NodeText{NodeText::Owned{std::move(*count)}};
        return;
    }
    // Out of the layout: the node stays in the table, unreachable, so earlier indices hold.
    if (const auto parent = tree.at(*k).parent) {
        auto& siblings = tree.at(*parent).children;
        // Removes every occurrence of the count index from the parent's child list.
        siblings.erase(std::remove(siblings.begin(), siblings.end(), *k), siblings.end());
    }
    tree.at(*k).parent.reset();
}

// The accessible name captures the label's resolved text at this moment, so relabelling the chip
// afterwards does not update it.
std::uint32_t append_remove(Tree& tree, std::uint32_t chip) {
    // The name reads the filter it removes; the label is resolved now, as the chip shows it.
    std::string filter;
    if (const auto l = tree.find_descendant(chip, label_tag)) filter = i18n::resolve_text(tree.at(*l).text);
    // An 18 × 18 box holding a 12 × 12 icon with the "x" variant, with its hit area grown beyond
    // the box.
    Node x = parts::fixed_box(remove_tag, 18, 18, false);
    x.layout.direction = Direction::Row;
    x.layout.align = Align::Center;
    x.layout.justify = Justify::Center;
    x.hit_grow = {3, 3};
    x.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::Button), true};
    x.role = RoleOverride{static_cast<std::uint8_t>(ControlType::Button), invoke_only};
    x.name_key = "history.filter.chip_remove.name";
    x.name = parts::key("history.filter.chip_remove.name", {TextArg::text("filter", std::move(filter))});
    const std::uint32_t node = tree.push_node(chip, std::move(x));
    Node i = parts::fixed_box(icon_tag, 12, 12, false);
    i.variant = "x";
    tree.push_node(node, std::move(i));
    return node;
}

// Each catalogue word swaps the texts and count and sets the matching flag; any other word goes to
// the tree's state variants, whose result is ignored.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    if (word == "hover") {
        set_parts(tree, node, "filter", parts::key("history.tabs.created.label"), "128");
        tree.at(node).flags |= flags::HOVER;
    } else if (word == "focus") {
        set_parts(tree, node, "cpu", parts::key("history.filter.process_all.label"), "14");
        tree.at(node).flags |= flags::FOCUS | flags::FOCUS_VISIBLE;
    } else if (word == "selected") {
        set_parts(tree, node, "drive", NodeText{NodeText::Owned{std::string(sample_drive)}}, "2");
        tree.at(node).flags |= flags::SELECTED;
    } else if (word == "removable") {
        set_parts(tree, node, "user",
                  parts::key("history.filter.chip_user.label", {TextArg::text("user", std::string(choice_user))}),
                  std::nullopt);
        tree.at(node).flags |= flags::SELECTED;
        // The right padding drops from 13 to 9 to make room for the remove button pushed next.
        tree.at(node).layout.padding.right = 9;
        append_remove(tree, node);
    } else {
        (void)tree.set_state_variant(node, word);
    }
}

// Returns the sample word for each catalogue word and an empty view for the rest.
std::string_view sample_for(std::string_view word) {
    if (word == "hover") return "created";
    if (word == "focus") return "processes";
    if (word == "selected") return "drive";
    if (word == "removable") return "filter";
    return {};
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    // The focus ring is drawn before the body, so the body covers it inside its bounds.
    if (look::focus_visible(n)) look::focus_ring(painter, n.rect, 999, theme, theme.palette.focus_ring);
    const ChipLook c = paint_body(painter, n, theme);
    for (std::uint32_t d : tree.descendants(node)) {
        if (d == node) continue;
        const Node& dn = tree.at(d);
        // Only icons that are direct children of the chip are drawn here; the remove button's own
        // icon is nested and is left to paint_remove.
        if (dn.tag == icon_tag && dn.parent == node && !dn.variant.empty()) painter.icon(dn.variant, dn.rect, c.icon);
        else if (dn.tag == label_tag) paint::node_text(painter, tree, d, c.label, 0);
        // The smaller count shares the label's baseline one pixel lower.
        else if (dn.tag == count_tag) paint::node_text(painter, tree, d, c.count, 1);
        else if (dn.tag == remove_tag) paint_remove(painter, tree, d, theme, c.icon);
    }
}

}  // namespace chip

}  // namespace ft::ds

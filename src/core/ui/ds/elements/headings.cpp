/*
 * Builds the section heading, the view heading and the status badge as nodes in a `Tree`, and
 * paints them. Each `build` pushes a node under `parent` and returns its index. That index is what
 * `set_variant` later reshapes: the view heading gains children, while the badge is rebuilt and
 * swapped in whole. Paint reads what the builders left: the view heading's title tagged
 * "vh-title", the badge's `variant` word, and its children tagged "orb" and "lbl".
 */
#include "core/ui/ds/elements/headings.h"

#include <utility>
#include <vector>

#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/elements/feedback.h"
#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/orbit.h"
#include "core/ui/ds/elements/parts.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/orb.h"
#include "core/ui/ds/paint/text_paint.h"

namespace ft::ds {

namespace {

using parts::key;

// A label counts as given unless it holds `NodeText::None`, so an empty owned string still
// replaces the fallback key.
bool has_label(const BuildProps& props) { return !std::holds_alternative<NodeText::None>(props.label.value); }

// Fills the rest of a row and is only 1 unit tall, so whatever is pushed after it sits at the
// row's far end.
Node spacer() {
    Node s = parts::sized({}, SizeSpec::fill(), SizeSpec::fixed(1));
    return s;
}

}  // namespace

namespace section_heading {

// Without a label the heading falls back to a fixed key. The text wraps and `fit_min` is set to
// 13, and the node fills the parent's width while its height follows the wrapped text.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props) {
    Node h = parts::sized("section-heading", SizeSpec::fill(), SizeSpec::fit());
    h.text = has_label(props) ? props.label : key("options.section.history.title");
    h.layout.text_style = text::Style::named(text::Style::Kind::SectionTitle);
    h.layout.wrap_text = true;
    h.layout.fit_min = 13;
    return tree.push_node(parent, std::move(h));
}

}  // namespace section_heading

namespace view_heading {

// Returns the row, not the title, so `set_variant` and `heading::paint` are handed the row and
// reach the title as its first child.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props) {
    Node h = parts::sized("view-heading", SizeSpec::fit(), SizeSpec::fit(), Direction::Row);
    h.layout.gap = 16;
    h.layout.align = Align::End;
    const std::uint32_t node = tree.push_node(parent, std::move(h));
    Node t = parts::text("vh-title", has_label(props) ? props.label : key("rail.item.options.label"),
                         text::Style::named(text::Style::Kind::PageTitle), true);
    t.layout.fit_min = 20;
    tree.push_node(node, std::move(t));
    return node;
}

// Expects a node from `view_heading::build`, whose first child is the title. Calling it twice
// appends a second spacer and a second button or notice.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    // The row gets a fixed width of 553 and is allowed to wrap. This lets the button drop onto a
    // new line with 8 between lines when the title and button do not fit side by side.
    if (word == "action") {
        LayoutStyle& l = tree.at(node).layout;
        l.width = SizeSpec::fixed(553);
        l.wrap = true;
        l.line_gap = 8;
        l.gap = 0;
        l.align = Align::Center;
        // The title is swapped to another key only when it exists, so a row with no children still
        // gets its spacer and button.
        if (!tree.at(node).children.empty())
            tree.at(tree.at(node).children.front()).text = key("rail.item.history.label");
        Node s = spacer();
        // The spacer fills the space between title and button but never shrinks below 16, so the
        // two never touch.
        s.layout.min_width = 16;
        tree.push_node(node, std::move(s));
        BuildProps p;
        p.label = key("history.look_up.action.label");
        button::add(tree, node, p, "btn-secondary");
    } else if (word == "notice") {
        tree.at(node).layout.width = SizeSpec::fixed(553);
        tree.push_node(node, spacer());
        // The slot starts on index 1, the error message, so the notice shows at once. The blank
        // alternative lets the slot be switched to show nothing.
        const std::vector<SlotAlt> alternatives = {
            SlotAlt{SlotAlt::Blank{}},
            SlotAlt{SlotAlt::InlineMessage{Tone::Error, key("common.settings.read_only.body"), std::nullopt}},
        };
        slot::add(tree, node, alternatives, 1, SizeKind::Fixed, 420);
    }
}

}  // namespace view_heading

namespace heading {

// Serves both headings. A section heading has its own `text_layout` and is drawn from its padded
// layout origin. A view heading has none; its "vh-title" descendants are drawn in the heading
// colour, then every child is painted through the normal node painter.
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    const Color colour = look::high_contrast(theme) ? theme.window_text : theme.palette.text_primary;
    if (n.text_layout)
        paint::text(painter, *n.text_layout, n.layout_rect.x + n.layout.padding.left,
                    n.layout_rect.y + n.layout.padding.top, colour);
    for (std::uint32_t d : tree.descendants(node))
        if (tree.at(d).tag == "vh-title") paint::node_text(painter, tree, d, colour, 0);
    for (std::uint32_t c : n.children) paint::paint_node(painter, tree, c, theme, paint::current_scope());
}

}  // namespace heading

namespace badge {

namespace {

// Any word other than the three listed, including an empty one, gets the not-running label.
std::string_view label_key(std::string_view word) {
    if (word == "update") return "common.status.update_available.label";
    if (word == "running") return "common.status.running.label";
    if (word == "unavailable") return "common.status.unavailable.label";
    return "common.status.not_running.label";
}

}  // namespace

// The pill is at least 22 high and at most 220 wide, both scaled. The running form marks the node
// for live orbit entries before it is pushed, then gets a 12 × 12 "orb" child ahead of the label,
// kept out of UI Automation.
std::uint32_t append(Tree& tree, std::uint32_t parent, std::string_view word) {
    Node b = parts::sized("badge", SizeSpec::fit(), SizeSpec::fit(), Direction::Row);
    b.layout.max_width = 220;
    b.layout.max_width_scales = true;
    b.layout.min_height = 22;
    b.layout.min_height_scales_half = true;
    b.layout.padding = {0, 10, 0, 10};
    b.layout.gap = 6;
    b.layout.align = Align::Center;
    b.variant = word;
    const bool running = word == "running";
    if (running) orbit::set_live_entries(b);
    const std::uint32_t node = tree.push_node(parent, std::move(b));
    if (running) {
        Node orb = parts::fixed_box("orb", 12, 12, true);
        orb.no_uia = true;
        tree.push_node(node, std::move(orb));
    }
    tree.push_node(node, parts::text("lbl", key(label_key(word)), text::Style::custom(110, 130, 500), false));
    return node;
}

// The props are ignored: a built badge always starts in the "update" form.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) { return append(tree, parent, "update"); }

// Unknown words are turned into "not-running" before rebuilding, so the stored `variant` matches
// the colour fallback. The badge is built fresh in a scratch tree and then replaces the node's
// subtree, adding or dropping the orb as needed.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    std::string_view known = "not-running";
    for (std::string_view w : {"unavailable", "running", "update"})
        if (w == word) known = w;
    Tree scratch;
    const std::uint32_t made = append(scratch, 0, known);
    parts::detach_children(tree, node);
    tree.replace_with(node, scratch, made);
}

// In high contrast the pill uses button face and text colours. Otherwise each tinted form fills
// with its base colour at 12 % alpha and borders it at 35 %, and picks the label colour by whether
// the theme is light.
Colours colours(std::string_view variant, const Theme& theme) {
    if (look::high_contrast(theme)) return {theme.button_face, theme.button_text, theme.button_text};
    const Palette& p = theme.palette;
    const bool light = look::light(theme);
    const auto tinted = [&](Color base, Color light_label, Color dark_label) {
        return Colours{look::with_alpha(base, 0.12f), look::with_alpha(base, 0.35f), light ? light_label : dark_label};
    };
    if (variant == "update") return tinted(look::glow_orange, Color::hex(0x9E4506), p.accent);
    if (variant == "running") return tinted(look::success_green, Color::hex(0x1B6E32), p.success);
    if (variant == "unavailable") return {p.card_right, p.border_main, p.text_secondary};
    return tinted(look::alert_red, Color::hex(0xB42328), Color::hex(0xF26B6F));
}

// A radius of 999 rounds the rect into a full pill. The orb animates only while `running_phase`
// yields a phase; without one it is drawn at phase 0 with its animation flag off.
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    const Colours c = colours(n.variant, theme);
    painter.fill_rect(n.rect, 999, Paint::solid(c.fill));
    painter.stroke_rect(n.rect, 999, 1, Paint::solid(c.border));
    const std::optional<float> phase = orbit::running_phase(theme, effect_kind::Orbit, node);
    for (std::uint32_t child : n.children) {
        const Node& k = tree.at(child);
        if (k.tag == "orb") {
            paint::status_orb(painter, k.rect, 1, phase ? 1 : 0, phase.value_or(0), theme);
        } else if (k.tag == "lbl") {
            paint::node_text(painter, tree, child, c.label, 0);
        }
    }
}

}  // namespace badge

}  // namespace ft::ds

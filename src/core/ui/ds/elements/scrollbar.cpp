/*
 * Draws the kit's scroll bar and builds and paints two catalogue pieces: the scroll bar specimen
 * and the empty state. paint_scrollbar takes the track and thumb rectangles and a state whose
 * Hover and Dragging bits equal the node HOVER and PRESSED flags, so the specimen's set_variant
 * only sets flags and its paint passes the low byte on. The empty state is built by fill, which
 * empties the node and re-creates its tile, texts and optional button; set_variant records the
 * state word first, then refills with that variant's texts. Its paint draws the dashed rounded
 * outline, the tile, icon and centred texts itself, then hands each direct child to the node
 * painter.
 */
#include "core/ui/ds/elements/scrollbar.h"

#include <cmath>
#include <utility>

#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/parts.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/text_paint.h"

namespace ft::ds {

namespace {

// Used as the corner radius of the track, the thumb and its glow, far above any bar's half width,
// so their ends come out round.
constexpr float round_ends = 999;
// Mid grey at the given opacity (the Color fields run alpha first, then red, green, blue); only
// the opacity changes between states.
constexpr Color quiet_grey(float alpha) { return Color{alpha, 128, 128, 128}; }
// The single shadow layer painted around the thumb while it is dragged.
constexpr ShadowLayer drag_glow[] = {{0, 0, 8, 0, Color::hex(0xFF7A1A, 0.5f), 0}};

// A bare node with the tag and a fixed width and height, used for the specimen's placeholder
// lines, track and thumb.
Node fixed_node(std::string_view tag, float w, float h) {
    Node n;
    n.tag = tag;
    n.layout.width = SizeSpec::fixed(w);
    n.layout.height = SizeSpec::fixed(h);
    return n;
}

using parts::key;

}  // namespace

// The thumb's target colour is picked from the state bits, with dragging taking precedence over
// hover, and look::fade eases the drawn colour toward it through key_node's transition.
void paint_scrollbar(Painter& painter, Rect track, Rect thumb, std::uint32_t state, const Theme& theme,
                     std::uint32_t key_node) {
    const bool hover = (state & scrollbar_state::Hover) != 0;
    const bool dragging = (state & scrollbar_state::Dragging) != 0;
    // High contrast draws the thumb alone, with no track, no glow and no fade.
    if (look::high_contrast(theme)) {
        painter.fill_rect(thumb, round_ends, Paint::solid(hover || dragging ? theme.highlight : theme.window_text));
        return;
    }
    // The track is an 8% grey; the thumb rests at 28% grey, turns 50% on hover and takes the
    // accent while dragged.
    painter.fill_rect(track, round_ends, Paint::solid(quiet_grey(0.08f)));
    Color target = quiet_grey(0.28f);
    if (dragging) {
        target = theme.palette.accent;
        // The glow shows at once; only the thumb's colour moves.
        painter.shadow(thumb, round_ends, drag_glow, false);
    } else if (hover) {
        target = quiet_grey(0.5f);
    }
    painter.fill_rect(thumb, round_ends, Paint::solid(look::fade(theme, key_node, "background-color", target)));
}

// ---- the scroll bar specimen --------------------------------------------------------------------------

namespace scrollbar {

// The specimen is a row, 14 apart, of a 90-wide column holding five 8-high placeholder lines
// (widths 90, 90, 63, 90, 45) and a 10×120 track whose top padding of 18 drops its 44-high thumb
// below the track's top.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    Node e = parts::sized("scrollbar", SizeSpec::fit(), SizeSpec::fit(), Direction::Row);
    e.layout.gap = 14;
    const std::uint32_t node = tree.push_node(parent, std::move(e));

    Node column;
    column.layout.direction = Direction::Column;
    column.layout.width = SizeSpec::fixed(90);
    column.layout.height = SizeSpec::fit();
    column.layout.gap = 8;
    column.layout.padding.top = 6;
    const std::uint32_t c = tree.push_node(node, std::move(column));
    for (float w : {90.0f, 90.0f, 63.0f, 90.0f, 45.0f}) tree.push_node(c, fixed_node("line", w, 8));

    Node track = fixed_node("track", 10, 120);
    track.layout.direction = Direction::Column;
    track.layout.padding.top = 18;
    const std::uint32_t t = tree.push_node(node, std::move(track));
    tree.push_node(t, fixed_node("thumb", 10, 44));
    return node;
}

// Each catalogue word maps to the flag that paint forwards as a scrollbar_state bit; any other
// word changes nothing.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    if (word == "hover") tree.at(node).flags |= flags::HOVER;
    else if (word == "dragging") tree.at(node).flags |= flags::PRESSED;
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    // The placeholder lines are painted as 4-radius bars only outside high contrast.
    if (!look::high_contrast(theme))
        for (std::uint32_t d : tree.descendants(node))
            if (tree.at(d).tag == "line") painter.fill_rect(tree.at(d).rect, 4, Paint::solid(theme.palette.card_right));
    const auto track = tree.find_descendant(node, "track");
    const auto thumb = tree.find_descendant(node, "thumb");
    // Without both the track and the thumb, only the lines are painted.
    if (!track || !thumb) return;
    // The low byte of the flags is the state the header ties to HOVER and PRESSED; the thumb node
    // keys the colour transition.
    paint_scrollbar(painter, tree.at(*track).rect, tree.at(*thumb).rect, tree.at(node).flags & 0xFFu, theme, *thumb);
}

}  // namespace scrollbar

// ---- the empty state ----------------------------------------------------------------------------------

namespace empty_state {

namespace {

// Arc centres sit 13.5 inside the half-pixel outline, straight edges start 14 in from each corner,
// and each dash is 3 long.
constexpr float arc_radius = 13.5f;
constexpr float corner = 14;
constexpr float dash = 3;

// One straight edge from (x0, y0) along the unit direction (dx, dy), dashed.
void dashed_edge(Painter& painter, float x0, float y0, float dx, float dy, float length, Color colour) {
    for (const Dash& d : edge_dashes(length))
        painter.line_segment(x0 + dx * d.from, y0 + dy * d.from, x0 + dx * d.to, y0 + dy * d.to, colour);
}

}  // namespace

// n = max(1, round((3 + L) / 6)) gives dash plus gap an average near 6, and the starts are spread
// evenly so the last dash ends exactly at L. L = 100: n = round(17.17) = 17, step = 97 / 16 =
// 6.0625, last dash 97 to 100. The test !(length > 0) also turns away NaN.
std::vector<Dash> edge_dashes(float length) {
    // A box too small for its corner arcs leaves no straight edge: nothing is drawn backwards.
    if (!(length > 0)) return {};
    const long n = std::max(1L, std::lround((dash + length) / 6));
    // With a single dash there is nothing to spread, so only the dash at the start is drawn.
    const float step = n >= 2 ? (length - dash) / static_cast<float>(n - 1) : 0;
    std::vector<Dash> out;
    out.reserve(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i) {
        const float from = static_cast<float>(i) * step;
        // min keeps a dash from running past the edge when L is under 3: L = 2 gives one dash from
        // 0 to 2.
        out.push_back({from, std::min(from + dash, length)});
    }
    return out;
}

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    Node e;
    e.tag = "empty-state";
    const std::uint32_t node = tree.push_node(parent, std::move(e));
    fill(tree, node, "search", key("history.results.empty.title"), key("history.results.empty.body"), std::nullopt);
    return node;
}

void fill(Tree& tree, std::uint32_t node, std::string_view icon, NodeText title, NodeText text,
          std::optional<NodeText> action) {
    // Removing the old children lets set_variant refill the same node without stacking a second
    // set of parts.
    parts::detach_children(tree, node);
    LayoutStyle& s = tree.at(node).layout;
    s.direction = Direction::Column;
    // 320 wide, held to the parent's width by max_width_fraction 1, with padding 29 all round and
    // the parts centred in a column 6 apart.
    s.width = SizeSpec::fixed(320);
    s.max_width_fraction = 1.0f;
    s.height = SizeSpec::fit();
    s.padding = Sides::all(29);
    s.gap = 6;
    s.align = Align::Center;
    s.fixed_scales = true;

    // The tile is a 40 stack with the 20 icon centred on it.
    const std::uint32_t h = tree.push_node(node, parts::holder({0, 0, 6, 0}));
    Node tile = parts::icon("tile", {}, 40);
    tile.layout.direction = Direction::Stack;
    tile.layout.align = Align::Center;
    const std::uint32_t t = tree.push_node(h, std::move(tile));
    tree.push_node(t, parts::icon("i", icon, 20));
    tree.push_node(node, parts::text("title", std::move(title), text::Style::custom(130, 130, 500), true));
    tree.push_node(node, parts::text("txt", std::move(text), text::Style::custom(120, 140, 400), true));

    // Only the error variants pass an action, shown as a secondary button in its own holder.
    if (action) {
        const std::uint32_t holder_node = tree.push_node(node, parts::holder({6, 0, 0, 0}));
        BuildProps props;
        props.label = std::move(*action);
        button::add(tree, holder_node, props, "btn-secondary");
    }
}

// The word is stored as the state variant before the refill; a word not listed below leaves the
// current parts in place.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    (void)tree.set_state_variant(node, word);
    const NodeText try_again = key("common.action.try_again.label");
    if (word == "default")
        fill(tree, node, "search", key("history.results.empty.title"), key("history.results.empty.body"), std::nullopt);
    else if (word == "nothing-recorded")
        fill(tree, node, "history", key("history.results.nothing.title"), key("history.results.nothing.body"),
             std::nullopt);
    else if (word == "error")
        fill(tree, node, "x-circle", key("history.results.error.title"), key("history.results.error.body"), try_again);
    else if (word == "error-again")
        fill(tree, node, "x-circle", key("history.results.error.title"), key("history.results.error_again.body"),
             try_again);
}

void paint_centered_text(Painter& painter, const Tree& tree, std::uint32_t node, Color colour) {
    const Node& n = tree.at(node);
    if (!n.text_layout) return;
    const text::TextLayout& layout = *n.text_layout;
    // With the layout drawn centre-aligned, each line centres within the layout's width; the left
    // edge below then centres that width in the node.
    const look::AlignedText centred(layout, dwrite::TextAlignment::Center);
    float width = layout.dwrite_layout ? layout.dwrite_layout->GetMaxWidth() : layout.width;
    // A max width above 100000 is treated as unbounded, and the measured width is used instead.
    if (width > 100000) width = layout.width;
    // Node x 0, w 320 and width 262 start the text at 160 − 131 = 29.
    paint::text(painter, layout, n.layout_rect.x + n.layout_rect.w / 2 - width / 2, n.layout_rect.y, colour);
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    const bool hc = look::high_contrast(theme);
    const Palette& p = theme.palette;
    const Color outline = hc ? theme.window_text : p.border_main;
    const Color icon = hc ? theme.window_text : p.text_secondary;
    const Color title = hc ? theme.window_text : p.text_primary;
    const Color body = hc ? theme.window_text : p.text_secondary;

    // The outline runs on the half pixel, its arcs' centres 13.5 inside both edges.
    const Rect& r = n.rect;
    const float left = r.x + 0.5f, right = r.x + r.w - 0.5f, top = r.y + 0.5f, bottom = r.y + r.h - 0.5f;
    painter.arc_segment(left + arc_radius, top + arc_radius, 270, outline);
    painter.arc_segment(right - arc_radius, top + arc_radius, 0, outline);
    painter.arc_segment(right - arc_radius, bottom - arc_radius, 90, outline);
    painter.arc_segment(left + arc_radius, bottom - arc_radius, 180, outline);
    // Each straight edge spans the inset box less 14 at both ends: a 320-wide rect gives 319 − 28
    // = 291; a box under 28 gets no dashes.
    const float across = right - left - 2 * corner, down = bottom - top - 2 * corner;
    dashed_edge(painter, left + corner, top, 1, 0, across, outline);
    dashed_edge(painter, left + corner, bottom, 1, 0, across, outline);
    dashed_edge(painter, left, top + corner, 0, 1, down, outline);
    dashed_edge(painter, right, top + corner, 0, 1, down, outline);

    const std::vector<std::uint32_t> order = tree.descendants(node);
    // Starting at k = 1 skips the first entry of the descendant order; tile, icon and texts are
    // painted here.
    for (std::size_t k = 1; k < order.size(); ++k) {
        const std::uint32_t d = order[k];
        const Node& part = tree.at(d);
        if (part.tag == "tile") {
            if (!hc) painter.fill_rect(part.rect, 12, Paint::solid(p.card_right));
        } else if (part.tag == "i") {
            // Only an icon whose parent is the tile and whose variant holds a name is drawn, using
            // that variant as the icon name.
            if (part.parent && tree.at(*part.parent).tag == "tile" && !part.variant.empty())
                painter.icon(part.variant, part.rect, icon);
        } else if (part.tag == "title") {
            paint_centered_text(painter, tree, d, title);
        } else if (part.tag == "txt") {
            paint_centered_text(painter, tree, d, body);
        }
    }
    // The direct children then go to the node painter, so the parts under them, such as the action
    // button, are painted there as well.
    for (std::uint32_t c : n.children) paint::paint_node(painter, tree, c, theme, paint::current_scope());
}

}  // namespace empty_state

}  // namespace ft::ds

/*
 * Builds and paints a tooltip: a rounded box laid out as a row with an optional error icon and one
 * wrapped text, and an arrow on the side its variant names. fill rebuilds the children on each
 * call, so add, path_text and set_variant can refill the same node. path_text prepares a file path
 * so it breaks only between segments wherever a segment fits on a line. It joins the code points
 * of a fitting segment with word joiners and separates segments with zero-width spaces. text_for
 * decides what a node's tooltip shows.
 */
#include "core/ui/ds/elements/tooltip.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "core/i18n/languages.h"
#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/parts.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/text_paint.h"
#include "plat/text.h"

namespace ft::ds::tooltip {

namespace {

constexpr std::string_view text_tag = "txt";
constexpr std::string_view word_joiner = "\xE2\x81\xA0";  // U+2060
constexpr std::string_view zero_width_space = "\xE2\x80\x8B";  // U+200B
constexpr float box_radius = 8;
constexpr float max_width = 360;
constexpr float padding_x = 22;

text::Style tip_text() { return text::Style::custom(120, 140, 400); }

// The byte length of the code point at the start of `s`: a path may carry an unpaired surrogate
// from Windows (WTF-8), and bytes that are not text form steps of their own, so that any bytes
// come back unchanged.
std::size_t unit_length(std::string_view s) { return text::decode_utf8(s, 0, text::Utf8Form::wtf8).length; }

// The text with U+2060 between its code points: it never breaks inside.
void append_joined(std::string& out, std::string_view segment) {
    // Steps by unit_length so no multi-byte character is split: "ab" becomes 'a', joiner, 'b', and
    // an empty segment adds nothing.
    bool first = true;
    while (!segment.empty()) {
        const std::size_t n = unit_length(segment);
        if (!first) out += word_joiner;
        out += segment.substr(0, n);
        segment.remove_prefix(n);
        first = false;
    }
}

// Calls `each` with every segment: one ends after each backslash and between "}" and "{".
template <class Each>
void for_each_segment(std::string_view path, Each&& each) {
    // Each segment keeps its closing backslash or "}", so the segments together give back the
    // path: "C:\a\b" yields "C:\", "a\" and "b"; an empty path gives no call.
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const bool after_separator = path[i] == '\\';
        const bool between_braces = path[i] == '}' && i + 1 < path.size() && path[i + 1] == '{';
        if (after_separator || between_braces) {
            each(path.substr(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < path.size()) each(path.substr(start));
}

using parts::key;

// A user's document (83 characters) and a cache path of brace-enclosed identifiers (215).
constexpr std::string_view sample_document =
    "C:\\Users\\avery.lindqvist\\Documents\\Quarterly reports\\2026\\Q1 budget summary v3.xlsx";
constexpr std::string_view sample_long_path =
    "C:\\ProgramData\\Packages\\CacheData\\{7A41C9E2-3D58-4B6F-8E12-C05D9B3A6F47}{B83E0F15-92C4-4D7A-A6E9-1F24D8C7B590}"
    "\\{8D1F3C2A-5B7E-4E21-9C4A-2F6B0E7D9A13}\\Thumbnails\\{4C6A2E91-D07B-4F38-B5A1-93E6F2C0D84B}\\thumb-index.dat";
static_assert(sample_document.size() == 83);
static_assert(sample_long_path.size() == 215);

}  // namespace

// Pushed with fit sizes first; fill adds the children and starts the tooltip in the plain style.
std::uint32_t add(Tree& tree, std::uint32_t parent, NodeText text, bool below) {
    Node t;
    t.tag = "tooltip";
    t.layout.direction = Direction::Row;
    t.layout.width = SizeSpec::fit();
    t.layout.height = SizeSpec::fit();
    const std::uint32_t node = tree.push_node(parent, std::move(t));
    fill(tree, node, std::move(text), below, false);
    return node;
}

void fill(Tree& tree, std::uint32_t node, NodeText text, bool below, bool error) {
    // Detaching first makes a refill replace the icon and text rather than add more.
    parts::detach_children(tree, node);
    Node& t = tree.at(node);
    t.variant = below ? "below" : "above";
    LayoutStyle& s = t.layout;
    s.direction = Direction::Row;
    s.width = SizeSpec::fit();
    s.height = SizeSpec::fit();
    // This limit does not grow with the text scale; path_text turns scaling on.
    s.max_width = max_width;
    s.max_width_scales = false;
    s.padding = {8, 11, 8, 11};
    s.gap = 6;
    s.align = Align::Start;
    // Clearing as well as setting the flag lets a refill from error to plain drop the error
    // border.
    if (error) t.flags |= flags::ERROR;
    else t.flags &= static_cast<std::uint16_t>(~flags::ERROR);

    if (error) {
        const std::uint32_t h = tree.push_node(node, parts::holder({2, 0, 0, 0}));
        tree.push_node(h, parts::icon("i", "x-circle", 14));
    }
    Node x = parts::text(text_tag, std::move(text), tip_text(), true);
    // The box's 360 less its padding, and less the icon and its gap in the error style.
    x.layout.max_width = error ? 318 : 338;
    tree.push_node(node, std::move(x));
}

// At text scale 1.25 without a limit the room is 450, so segments may be up to 428 wide.
float segment_limit(const Environment& env, bool limited, float limit_width) {
    const float room = max_width * env.text_scale;
    return (limited ? std::min(limit_width, room) : room) - padding_x;
}

std::string hinted_path(std::string_view path, const Environment& env, float limit) {
    std::string out;
    // Each byte gains at most a three-byte joiner or separator, so four times the path's size is
    // never outgrown.
    out.reserve(path.size() * 4);
    bool first = true;
    for_each_segment(path, [&](std::string_view segment) {
        if (!first) out += zero_width_space;
        first = false;
        // Only the width counts: the measuring cache lays the segment out once.
        const auto laid = text::layout_styled_cached(segment, tip_text(), env, std::nullopt, false, {}, 0);
        // A segment that cannot fit on one line keeps its ordinary break opportunities.
        const bool fits = laid ? !(laid->width > limit) : !(limit < 0);
        // Without a measurement a segment is joined unless the limit is negative; a width equal to
        // the limit still fits.
        if (fits) append_joined(out, segment);
        else out += segment;
    });
    return out;
}

void path_text(Tree& tree, std::uint32_t node, std::string_view path, const Environment& env, bool limited,
               float limit_width) {
    // The text's own limit is lifted and the box's is made to scale, so the box alone decides
    // wrapping. The key and both names carry the raw path, without the inserted joiners and
    // spaces.
    fill(tree, node, parts::owned(hinted_path(path, env, segment_limit(env, limited, limit_width))), true, false);
    static const auto path_key = std::make_shared<const std::string>("path-tip");
    Node& t = tree.at(node);
    t.layout.max_width = max_width;
    t.layout.max_width_scales = true;
    t.key = path_key;
    t.name = parts::owned(std::string(path));
    if (const auto x = tree.find_descendant(node, text_tag)) {
        Node& xn = tree.at(*x);
        xn.layout.max_width = std::numeric_limits<float>::infinity();
        xn.name = parts::owned(std::string(path));
    }
}

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    return add(tree, parent, key("common.action.refresh.tooltip"), false);
}

void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    (void)tree.set_state_variant(node, word);
    // A default environment stamped with the current language generation measures the sample
    // paths, against the scaled box width alone.
    Environment plain;
    plain.generation = i18n::language_generation.load(std::memory_order_relaxed);
    if (word == "above") fill(tree, node, key("common.action.refresh.tooltip"), false, false);
    else if (word == "error") fill(tree, node, key("help.link.browser_failed.body"), true, true);
    else if (word == "below") path_text(tree, node, sample_document, plain, false, 0);
    else if (word == "below-wrapped") path_text(tree, node, sample_long_path, plain, false, 0);
}

// `s` is 1 for an arrow pointing down from the bottom edge, -1 for one pointing up from the top. A
// 2-tall fill strip covers the border inside the box where the arrow meets it. Nine fill lines
// widen by half a unit each side from the tip toward the edge, and two border lines trace the
// sides.
void paint_arrow(Painter& painter, float x, float y, float s, Color fill, Color border) {
    constexpr float base = 10.485281f;
    painter.fill_rect({x - base / 2, s < 0 ? y : y - 2, base, 2}, 0, Paint::solid(fill));
    for (int k = 0; k <= 8; ++k) {
        const float h = 0.5f * static_cast<float>(k + 1);
        const float yk = y + s * (3.9926405f - 0.5f * static_cast<float>(k));
        painter.line_segment(x - h, yk, x + h, yk, fill);
    }
    painter.line_segment(x - 5.5961943f, y - 0.6464466f * s, x + 0.35355347f, y + 5.303301f * s, border);
    painter.line_segment(x + 5.5961943f, y - 0.6464466f * s, x - 0.35355347f, y + 5.303301f * s, border);
}

// High contrast uses the system window colours and no shadow. The arrow sits `value` from the left
// edge when positive, else at the centre: a 200-wide box at 0 puts it at x + 100. Only "above"
// points down; the others point up.
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    const Rect& r = n.rect;
    Color fill, border, text, icon;
    if (look::high_contrast(theme)) {
        fill = theme.window;
        border = text = icon = theme.window_text;
    } else {
        const Palette& p = theme.palette;
        fill = p.surface_2_flat;
        border = look::has(n, flags::ERROR) ? Color::hex(0xE5484D, 0.55f) : p.border_main;
        text = p.text_primary;
        icon = p.danger;
        painter.shadow(r, box_radius, p.sh_2, false);
    }
    painter.fill_rect(r, box_radius, Paint::solid(fill));
    painter.stroke_rect(r, box_radius, 1, Paint::solid(border));

    const float x = r.x + (n.value > 0 ? n.value : r.w / 2);
    if (n.variant == "above") paint_arrow(painter, x, r.y + r.h, 1, fill, border);
    else paint_arrow(painter, x, r.y, -1, fill, border);

    const std::vector<std::uint32_t> order = tree.descendants(node);
    // An icon is aligned against the first "txt" part, or against itself when there is none.
    std::optional<std::uint32_t> first_text;
    for (std::size_t k = 1; k < order.size() && !first_text; ++k)
        if (tree.at(order[k]).tag == text_tag) first_text = order[k];
    for (std::size_t k = 1; k < order.size(); ++k) {
        const std::uint32_t d = order[k];
        const Node& part = tree.at(d);
        if (part.tag == "i") paint::node_icon(painter, tree, d, first_text.has_value(), first_text.value_or(d), icon);
        else if (part.tag == text_tag) paint::node_text(painter, tree, d, text, 0);
    }
}

// A node's own tooltip wins. Otherwise a node that asks for one when cut shows its full text, or
// else its text, only when its laid-out width overruns its rectangle by more than half a unit.
std::optional<NodeText> text_for(const Tree& tree, std::uint32_t node) {
    const Node& n = tree.at(node);
    if (n.tooltip) return *n.tooltip;
    if (n.tooltip_when_cut && n.text_layout && n.text_layout->width > n.rect.w + 0.5f) {
        if (n.full_text) return NodeText{NodeText::Owned{*n.full_text}};
        return n.text;
    }
    return std::nullopt;
}

}  // namespace ft::ds::tooltip

/*
 * Builds, varies and paints an entry row. build makes a fixed-width, wrapping row node and fills
 * it through append_removable. append_removable calls append, which detaches the old children and
 * pushes a fill-width value text plus a trailing row that holds the status text; the small button
 * then goes into that trailing row. set_variant either sets hover, focus or pressed flags on the
 * row or its button, or refills the row with another sample value, status and button. paint finds
 * the value, trailing and status nodes by tag, fills the row when it is hot, and decides whether
 * the trailing part shares the value's line. It then places both texts and paints every child,
 * which draws the button.
 */
#include "core/ui/ds/elements/entry_row.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/elements/data_b.h"
#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/parts.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/text_paint.h"

namespace ft::ds::entry_row {

namespace {

// Tags paint uses to find the value text, the trailing part and the status. button_tag is also the
// style passed to button::add and the tag set_variant searches for.
constexpr std::string_view value_tag = "er-val";
constexpr std::string_view end_tag = "er-end";
constexpr std::string_view status_tag = "er-meta";
constexpr std::string_view button_tag = "btn-small";

// Sample entries of the catalogue.
constexpr std::string_view sample_folder = "C:\\Users\\alex\\Documents\\Projects";
constexpr std::string_view sample_short_folder = "D:\\Media\\Albums";  // 15 characters
constexpr std::string_view sample_long_folder = "C:\\Users\\alex\\Pictures\\Vacations";  // 32 characters
constexpr std::string_view entry_process = "backup-agent.exe";

// A row is hot when it is enabled and the pointer is inside or over it, or when any descendant has
// focus. The disabled check guards only the pointer test, so focus inside a disabled row still
// counts.
bool hot(const Tree& tree, std::uint32_t row) {
    const Node& n = tree.at(row);
    if (!look::disabled(n) && (n.flags & (flags::POINTER_INSIDE | flags::HOVER)) != 0) return true;
    for (std::uint32_t d : tree.descendants(row))
        if (look::has(tree.at(d), flags::FOCUS)) return true;
    return false;
}

}  // namespace

// Each pair swaps both ways. An unknown key comes back unchanged, so a status with no partner
// keeps room only for itself.
std::string_view opposite_status(std::string_view status_key) {
    static constexpr std::pair<std::string_view, std::string_view> pairs[] = {
        {"options.hidden.shown.label", "options.hidden.hidden.label"},
        {"tracked.unavailable.tracked.label", "tracked.unavailable.not_tracked.label"},
    };
    for (const auto& [a, b] : pairs) {
        if (status_key == a) return b;
        if (status_key == b) return a;
    }
    return status_key;
}

// Detaching first lets set_variant refill a row that build already filled, without stacking a
// second value and trailing part.
std::uint32_t append(Tree& tree, std::uint32_t row, std::string_view value, std::string_view status_key) {
    parts::detach_children(tree, row);
    Node v = parts::sized(value_tag, SizeSpec::fill(), SizeSpec::fit());
    v.text = NodeText{NodeText::Owned{std::string(value)}};
    // Never narrower than half the row: what does not fit beside it wraps below.
    v.layout.break_fraction = 0.5f;
    v.layout.text_style = text::Style::custom(130, 120, 400);
    v.tooltip_when_cut = true;
    tree.push_node(row, std::move(v));

    // The trailing part sizes to its content and wraps its own status and button. It is
    // right-justified and centred across, with a 4 px gap between its lines.
    Node e = parts::sized(end_tag, SizeSpec::fit(), SizeSpec::fit(), Direction::Row);
    e.layout.gap = 12;
    e.layout.wrap = true;
    e.layout.line_gap = 4;
    e.layout.align = Align::Center;
    e.layout.justify = Justify::End;
    const std::uint32_t end = tree.push_node(row, std::move(e));

    Node s = parts::text(status_tag, parts::key(status_key), text::Style::custom(110, 130, 400), false);
    // The status and its opposite both go into texts, so the cell is sized for the longer one and
    // switching the status never changes the row's width.
    s.texts = {parts::key(status_key), parts::key(opposite_status(status_key))};
    tree.push_node(end, std::move(s));
    // Returns the trailing part rather than the value, so each caller's button lands after the
    // status.
    return end;
}

void append_with_button(Tree& tree, std::uint32_t row, std::string_view value, std::string_view status_key,
                        std::string_view label_key, NodeText name, std::string_view other_label_key) {
    const std::uint32_t end = append(tree, row, value, status_key);
    BuildProps props;
    props.label = parts::key(label_key);
    // Both labels go into texts, so the button keeps room for whichever is longer.
    props.texts = {parts::key(label_key), parts::key(other_label_key)};
    const std::uint32_t b = button::add(tree, end, props, button_tag);
    tree.at(b).name = std::move(name);
}

std::uint32_t append_removable(Tree& tree, std::uint32_t row, std::string_view value, std::string_view status_key) {
    const std::uint32_t end = append(tree, row, value, status_key);
    BuildProps props;
    props.label = parts::key("tracked.unavailable.remove.label");
    const std::uint32_t b = button::add(tree, end, props, button_tag);
    Node& n = tree.at(b);
    // name_key is set beside the resolved name, so the key and its path argument travel together.
    n.name_key = "tracked.unavailable.remove.name";
    // The name says which entry goes: "Remove <path> from the list".
    n.name = parts::key("tracked.unavailable.remove.name", {TextArg::text("path", std::string(value))});
    return b;
}

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    // 626 px wide and at least 40 px tall, with 4/6/4/12 padding. The row itself wraps, so when
    // the value and the trailing part don't fit side by side, the trailing part moves to a second
    // line, right-justified.
    Node r = parts::sized("entry-row", SizeSpec::fixed(626), SizeSpec::fit(), Direction::Row);
    r.layout.min_height = 40;
    r.layout.min_height_scales_half = true;
    r.layout.gap = 12;
    r.layout.padding = {4, 6, 4, 12};
    r.layout.wrap = true;
    r.layout.line_gap = 4;
    r.layout.align = Align::Center;
    r.layout.justify = Justify::End;
    const std::uint32_t row = tree.push_node(parent, std::move(r));
    append_removable(tree, row, sample_folder, "tracked.unavailable.tracked.label");
    return row;
}

// The button is looked up before any rebuild, so only the flag words use it. hover and focus flag
// the row alone, while button-focus and pressed also reach the first button found, if any.
// disabled, shown and two-lines replace the children through append. An unknown word leaves the
// row as built.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    const auto button = tree.find_descendant(node, button_tag);
    Node& row = tree.at(node);
    if (word == "hover") {
        row.flags |= flags::HOVER;
    } else if (word == "focus") {
        row.flags |= flags::FOCUS;
    } else if (word == "button-focus") {
        row.flags |= flags::FOCUS;
        if (button) tree.at(*button).flags |= flags::FOCUS | flags::FOCUS_VISIBLE;
    } else if (word == "pressed") {
        if (button) tree.at(*button).flags |= flags::PRESSED;
    } else if (word == "disabled") {
        // Disables the Remove button, not the row. It pairs the 15-character sample with the
        // not-tracked status.
        const std::uint32_t b =
            append_removable(tree, node, sample_short_folder, "tracked.unavailable.not_tracked.label");
        tree.at(b).flags |= flags::DISABLED;
    } else if (word == "shown") {
        append_with_button(
            tree, node, entry_process, "options.hidden.shown.label", "options.hidden.hide.label",
            parts::key("options.hidden.hide.name", {TextArg::text("process", std::string(entry_process))}),
            "options.hidden.show.label");
    } else if (word == "two-lines") {
        append_removable(tree, node, sample_long_folder, "tracked.unavailable.tracked.label");
        // Narrows the row to 306 px, so the 32-character sample leaves the trailing part too
        // little room beside the value.
        tree.at(node).layout.width = SizeSpec::fixed(306);
    }
}

// Only two-lines gets a sample, the word itself; every other word gets an empty view.
std::string_view sample_for(std::string_view word) { return word == "two-lines" ? word : std::string_view{}; }

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& row = tree.at(node);
    const bool hc = look::high_contrast(theme);
    const bool is_hot = hot(tree, node);
    // A radius-8 fill. In high contrast the theme's highlight replaces the palette's hover colour,
    // and both texts switch to highlight text to stay readable on it.
    if (is_hot) painter.fill_rect(row.rect, 8, Paint::solid(hc ? theme.highlight : theme.palette.card_hover));
    const Color value_colour = hc ? (is_hot ? theme.highlight_text : theme.button_text) : theme.palette.text_primary;
    const Color status_colour = hc ? (is_hot ? theme.highlight_text : theme.button_text) : theme.palette.text_secondary;

    const auto value = tree.find_descendant(node, value_tag);
    const auto end = tree.find_descendant(node, end_tag);
    const auto status = tree.find_descendant(node, status_tag);
    // One line while the trailing part starts above the value's last pixel row.
    bool one_line = true;
    if (value && end) {
        const Rect& v = tree.at(*value).layout_rect;
        // Example: a value at y 10 with h 20 has its last pixel row at 29. A trailing part at y 8
        // gives 29 > 8, so one line. If the trailing part wrapped to y 34, the test fails and the
        // row counts as two lines.
        one_line = v.y + v.h - 1 > tree.at(*end).layout_rect.y;
    }
    const float s = painter.scale;
    if (value) {
        const Node& v = tree.at(*value);
        // On one line, both texts take their origin from label_origin against the row, so they
        // share a baseline. Wrapped, each starts at its own top padding.
        const float y =
            one_line ? paint::label_origin(tree, node, *value, 0, s)[1] : v.layout_rect.y + v.layout.padding.top;
        data_b::draw_fitted_text(painter, tree, *value, value_colour, y);
    }
    if (status && tree.at(*status).text_layout) {
        const Node& st = tree.at(*status);
        const auto [ox, oy] = one_line
            ? paint::label_origin(tree, node, *status, 0, s)
            : std::array<float, 2>{st.layout_rect.x + st.layout.padding.left, st.layout_rect.y + st.layout.padding.top};
        // Right-aligned in its cell (sized for the longer of the two statuses), never left of it.
        const float slack =
            std::max(0.0f, st.layout_rect.w - st.layout.padding.left - st.layout.padding.right - st.text_layout->width);
        paint::text_at(painter, tree, *status, status_colour, ox + slack, oy);
    }
    // Children are painted after the texts, which is how the button gets drawn.
    for (std::uint32_t c : row.children) paint::paint_node(painter, tree, c, theme, paint::current_scope());
}

}  // namespace ft::ds::entry_row

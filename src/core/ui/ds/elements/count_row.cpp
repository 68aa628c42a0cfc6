/*
 * Builds and paints the count row: append pushes a fixed-width row holding a fill-width path cell
 * and two number cells made by count_cell, and paint walks those children by tag. The path cell is
 * drawn through data_b's fitted-text drawing, and each number cell is shifted right inside its own
 * width. Hover, pointer and press flags give the row a rounded background, and a visible focus
 * draws a ring, but only on a row that has an interaction, which append always sets.
 */
#include "core/ui/ds/elements/count_row.h"

#include <algorithm>
#include <cmath>

#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/elements/data_b.h"
#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/parts.h"
#include "core/ui/ds/paint/text_paint.h"

namespace ft::ds::count_row {

namespace {

// The row's only accessibility pattern, handed to its role override.
constexpr std::uint8_t invoke_patterns[] = {pattern::Invoke};
constexpr std::string_view sample_path = "C:\\Users\\alex\\Music";
constexpr std::string_view sample_created = "1,284";
constexpr std::string_view sample_deleted = "37";

text::Style row_style() { return text::Style::custom(130, 120, 400); }

// A pressed row is drawn 8 % darker.
Color darker(Color c) {
    const auto dim = [](std::uint8_t v) {
        // Each colour channel is scaled by 0.92, rounded and clamped to a byte, and alpha is kept:
        // 200 becomes 184 and 13 becomes 12.
        return static_cast<std::uint8_t>(std::clamp(std::round(static_cast<float>(v) * 0.92f), 0.0f, 255.0f));
    };
    return {c.alpha, dim(c.r), dim(c.g), dim(c.b)};
}

}  // namespace

Node count_cell(std::string_view number, std::span<const std::string> column, std::string_view heading_key,
                text::Style style) {
    // The number is the node's text, and every column value plus the heading are alternatives, so
    // the cell is sized for the widest and the cells of one column line up across rows.
    Node n = parts::fit_text("cr-num", style);
    n.text = parts::owned(number);
    for (const std::string& v : column) n.texts.push_back(parts::owned(v));
    n.texts.push_back(parts::key(heading_key));
    return n;
}

std::uint32_t append(Tree& tree, std::uint32_t parent, std::string_view path, std::string_view created,
                     std::string_view deleted, std::span<const std::string> created_column,
                     std::span<const std::string> deleted_column) {
    Node r = parts::sized("count-row", SizeSpec::fixed(626), SizeSpec::fit(), Direction::Row);
    // One message carries the path and both numbers, so the row is announced whole rather than
    // cell by cell.
    r.name = parts::key("tracked.counts.row.name",
                        {TextArg::text("path", std::string(path)), TextArg::text("created", std::string(created)),
                         TextArg::text("deleted", std::string(deleted))});
    r.role = RoleOverride{static_cast<std::uint8_t>(ControlType::ListItem), invoke_patterns};
    // The parent is the interaction group, so selection moves among the rows of one list.
    r.interaction = Interaction{parent, InteractionKind::of(InteractionTag::SelectableRow), true};
    r.layout.min_height = 40;
    r.layout.min_height_scales_half = true;
    r.layout.padding = {4, 12, 4, 12};
    r.layout.gap = 16;
    r.layout.align = Align::Center;
    const std::uint32_t row = tree.push_node(parent, std::move(r));

    Node v = parts::sized("er-val", SizeSpec::fill(), SizeSpec::fit());
    v.text = parts::owned(path);
    v.layout.text_style = row_style();
    v.tooltip_when_cut = true;
    tree.push_node(row, std::move(v));
    tree.push_node(row, count_cell(created, created_column, "tracked.counts.col_created.label", row_style()));
    tree.push_node(row, count_cell(deleted, deleted_column, "tracked.counts.col_deleted.label", row_style()));
    return row;
}

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    const std::string created[] = {std::string(sample_created)};
    const std::string deleted[] = {std::string(sample_deleted)};
    // The sample's columns hold only its own numbers, so its cells are as wide as those numbers or
    // the headings.
    return append(tree, parent, sample_path, sample_created, sample_deleted, created, deleted);
}

void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    Node& row = tree.at(node);
    // Flags are only added, never cleared, so words applied in turn combine; other words change
    // nothing.
    if (word == "hover") row.flags |= flags::HOVER;
    else if (word == "pressed") row.flags |= flags::PRESSED;
    else if (word == "focus") row.flags |= flags::FOCUS | flags::FOCUS_VISIBLE;
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& row = tree.at(node);
    const bool hc = look::high_contrast(theme);
    const Palette& p = theme.palette;
    const bool active = row.interaction.has_value();
    // A disabled row never shows hover, even with the pointer inside it.
    const bool hovered =
        (look::has(row, flags::HOVER) || look::has(row, flags::POINTER_INSIDE)) && !look::disabled(row);
    const bool pressed = look::pressed(row);
    Color text = hc ? theme.button_text : p.text_primary;
    // A row without an interaction draws secondary text and no background in any state.
    if (!active) {
        text = hc ? theme.button_text : p.text_secondary;
    } else if (hovered || pressed) {
        Color bg = hc ? theme.highlight : p.card_hover;
        text = hc ? theme.highlight_text : p.text_primary;
        // In high contrast a pressed row keeps the highlight colours unchanged.
        if (pressed && !hc) {
            bg = darker(bg);
            text = darker(text);
        }
        painter.fill_rect(row.rect, 8, Paint::solid(bg));
    }
    const float s = painter.scale;
    for (std::uint32_t c : row.children) {
        const Node& part = tree.at(c);
        auto [x, y] = paint::label_origin(tree, node, c, 0, s);
        if (part.tag == "er-val") {
            data_b::draw_fitted_text(painter, tree, c, text, y);
            continue;
        }
        // Right-aligns the number by the room the cell has left after padding: an 80-wide cell
        // with no padding and a 30-wide number moves it by 50. A number wider than its room is
        // never moved left.
        if (part.tag == "cr-num" && part.text_layout)
            x += std::max(
                0.0f,
                part.layout_rect.w - part.layout.padding.right - part.layout.padding.left - part.text_layout->width);
        paint::text_at(painter, tree, c, text, x, y);
    }
    if (active && look::focus_visible(row))
        painter.stroke_rect(row.rect, 8, 2, Paint::solid(hc ? theme.highlight : p.focus_ring));
}

}  // namespace ft::ds::count_row

// The file-history table: its column header, one record row and its empty state, all 818 wide so
// that they line up, with the row and cell makers and the filling of a row's cells that they
// share. A record row draws its own texts and one overlay, ring and rule for the whole row.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/tree.h"

namespace ft::ds {

// A row of the table's width (818) with the tag, at least `min_height` tall (grown at half rate
// with the text scale), its children centred vertically.
std::uint32_t append_fixed_row(Tree& tree, std::uint32_t parent, std::string_view tag, float min_height);
// A "td" cell of the width with the columns' padding (14 left and right), its children centred.
std::uint32_t append_table_cell(Tree& tree, std::uint32_t row, float width);

namespace strings {
// The texts with the separator (one to three bytes) between them.
std::string join(std::span<const std::string> texts, std::string_view separator);
}  // namespace strings

namespace table_header {
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
}  // namespace table_header

namespace table_row {
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
// Sets the path text and the texts of the process, started-by (retagged "td-text") and process-id
// cells; a row with fewer than six cells is a fatal program fault.
void fill_cells(Tree& tree, std::uint32_t row, std::optional<std::uint32_t> path_cell, std::string_view path,
                std::string_view process, std::string_view started_by, std::string_view pid);
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
}  // namespace table_row

namespace table_empty {
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
}  // namespace table_empty

}  // namespace ft::ds

// The count row: one row of a per-folder statistics list, a folder path cut as a path is and two
// number columns (files created, files deleted). Each number cell is as wide as the widest text
// of its column, heading included, and its number is drawn right-aligned, so the digits of every
// row end at one x.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/tree.h"

namespace ft::ds::count_row {

// The sample row under the parent, naming the parent as its interaction group; props unread.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
// Appends a row for the folder with its two numbers as displayed; `created_column` and
// `deleted_column` are the numbers every row of the list shows in that column.
std::uint32_t append(Tree& tree, std::uint32_t parent, std::string_view path, std::string_view created,
                     std::string_view deleted, std::span<const std::string> created_column,
                     std::span<const std::string> deleted_column);
// A "cr-num" node, not yet in a tree: the number, and as alternatives the column's values and
// its heading, so that it is as wide as the widest of them.
Node count_cell(std::string_view number, std::span<const std::string> column, std::string_view heading_key,
                text::Style style);

void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);

}  // namespace ft::ds::count_row

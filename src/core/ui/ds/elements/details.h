// The detail list (labels and values about one file, the label column as wide as its widest
// label), the item row (one looked-up file: its name cut as a path over a one-line answer) and
// the results bar (a count, a searching note or a message in the count's place, then Export and
// Refresh).
#pragma once

#include <cstdint>
#include <string_view>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/tree.h"

namespace ft::data_b {
// The sample of the detail list's and results bar's words that show data of their own.
std::string_view sample_for(std::string_view word);
}  // namespace ft::data_b

namespace ft::ds {

// The list for the word under the parent.
std::uint32_t build_detail_list(Tree& tree, std::uint32_t parent, std::string_view word);
// The bar for the word under the parent.
std::uint32_t build_results_bar(Tree& tree, std::uint32_t parent, std::string_view word);

namespace detail_list {
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
// Rebuilds the list in place for any word but "default".
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
}  // namespace detail_list

namespace item_row {
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
// The answer (a key without arguments) and the file name; a missing part is skipped.
void set_answer(Tree& tree, std::uint32_t row, std::string_view answer_key, std::string_view file);
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
}  // namespace item_row

namespace results_bar {
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
// Rebuilds the bar in place for the word, "default" included.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
}  // namespace results_bar

}  // namespace ft::ds

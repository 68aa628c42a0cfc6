// The entry row: one line of a list of entries, a value on the left (a folder path or a process
// name) and at the trailing end a short status and a small button. A row too narrow for both
// wraps its trailing part onto a second line.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/tree.h"

namespace ft::ds::entry_row {

// The row with a sample folder, the status "Tracked" and a Remove button; the props are unread.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
// Empties the row (earlier children stay in the tree, detached) and appends the value, the
// trailing part and its status; gives the trailing part, for the caller's button.
std::uint32_t append(Tree& tree, std::uint32_t row, std::string_view value, std::string_view status_key);
// `append`, then a small button labelled `label_key` (room kept for `other_label_key`) with the
// given accessible name.
void append_with_button(Tree& tree, std::uint32_t row, std::string_view value, std::string_view status_key,
                        std::string_view label_key, NodeText name, std::string_view other_label_key);
// `append` with a Remove button whose name reads the value.
std::uint32_t append_removable(Tree& tree, std::uint32_t row, std::string_view value, std::string_view status_key);
// The status shown after a switch: shown/hidden and tracked/not tracked swap, others stay.
std::string_view opposite_status(std::string_view status_key);

void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
std::string_view sample_for(std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);

}  // namespace ft::ds::entry_row

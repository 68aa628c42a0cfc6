// The tree row: one row of a folder tree (indent, chevron, tri-state check box, icon, name, an
// optional count and two optional toggle buttons), and the queries that treat a flat list of rows
// with levels as a tree. The rows of one tree are siblings under one group node; a row's level is
// its `Node.value`, its tree parent the nearest earlier row of the group one level up.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/tree.h"

namespace ft::ds::tree_row {

// True when some node names `key` as its interaction group and every such node is a child of it.
bool is_flat_group(const Tree& tree, std::uint32_t key);
// The children of `key` that name it as their group, in index order; nodes elsewhere naming it
// are not members.
std::vector<std::uint32_t> group_members(const Tree& tree, std::uint32_t key);
// The nearest earlier member whose level is exactly one less than the row's; none for a row that
// is not a member.
std::optional<std::uint32_t> parent_in_group(const Tree& tree, std::uint32_t key, std::uint32_t row);

// What the caller of `build_tree_row_actions` knows about the folder.
struct RowActionOptions {
    std::optional<std::string_view> lock_parent;  // the folder above whose lock covers this row
    std::optional<std::string_view> alerts_parent;  // the folder above whose delete alerts cover it
    std::optional<std::string_view> refused_tooltip;
    bool alerts_on = false;
    bool lock_on = false;
    bool lock_refused = false;
    bool network = false;
    bool tab_stop = false;
    bool disabled = false;
};

// A top-level drive row that can open; the props are unread.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
// Replaces the row's content (earlier children stay in the tree, detached).
void build_tree_row_body(Tree& tree, std::uint32_t row, float indent, std::string_view icon, std::string_view label,
                         bool can_open);
// Appends the alerts and lock toggle buttons as the row's last child; gives (alerts, lock).
std::pair<std::uint32_t, std::uint32_t> build_tree_row_actions(Tree& tree, std::uint32_t row, std::string_view label,
                                                               const RowActionOptions& options);
// Opens or closes the row. In a flat tree group the group's child list then holds exactly the
// members whose tree ancestors are all open, in index order; hidden rows keep their nodes.
void set_expanded(Tree& tree, std::uint32_t row, bool open);

void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);

}  // namespace ft::ds::tree_row

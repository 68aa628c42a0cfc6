// Menus: the rows every menu popup is made of (action rows, choice rows of a dropdown list and the
// history row's action set), the three popup kinds built from them (the context menu, the edit
// menu of text inputs and a dropdown's option list) with their catalogue states, and the one
// painter that draws every menu: its surface, its rows and its separators.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/tree.h"

namespace ft::ds {

namespace menu {

// Appends an action row ("menu-item") under the menu: an optional 16 × 16 icon "i", then the
// label "lbl". Gives the row.
std::uint32_t append_item(Tree& tree, std::uint32_t menu, NodeText label, std::optional<std::string_view> icon);
// Appends a choice row ("menu-item", a selectable list item) under the list: the label, the count
// in the current language's number format when given, and the "check" mark when selected.
std::uint32_t append_option(Tree& tree, std::uint32_t list, NodeText label, std::optional<std::int64_t> count,
                            bool selected);

// The direct children of the node tagged "menu-item", in child order.
std::vector<std::uint32_t> item_indices(const Tree& tree, std::uint32_t node);

// The painter of every menu kind: the surface, each row and separator, then every child through
// the node painter.
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
// A popup surface: the shadow, a 1 px gradient ring and the inner gradient fill (high contrast:
// button face outlined in button text).
void paint_surface(Painter& painter, Rect r, float radius, const Theme& theme, std::span<const ShadowLayer> shadow);
// One "menu-item" row with its icon, label, count and check.
void paint_item(Painter& painter, const Tree& tree, std::uint32_t item, const Theme& theme);

}  // namespace menu

namespace ctx_menu {

// Which optional rows of a history row's menu appear; `read_only` shows the three filter rows and
// disables them and the hide row.
struct HistoryOptions {
    bool location = false;
    bool user = false;
    bool process = false;
    bool starter = false;
    bool read_only = false;
};

// The rows appended, in table order; copy path and hide process are always there.
struct HistoryRows {
    std::optional<std::uint32_t> copy_path, open_location, only_user, only_process, only_starter, hide_process;
};

HistoryRows append_history_items(Tree& tree, std::uint32_t menu, const HistoryOptions& options);

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);

}  // namespace ctx_menu

namespace edit_menu {

// The Cut / Copy / Paste / Select all menu: its rows are positions 0 to 3 of `menu::item_indices`.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);

}  // namespace edit_menu

namespace dropdown_menu {

// The option list of a dropdown: one choice row per text of the props, the counts from the
// extras (flag word bit 0, then the count), the row at the props' value selected.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
// The selected position a build value stands for: negative and NaN give 0, values beyond the
// unsigned 64-bit range the largest one, others are truncated.
std::uint64_t selected_position(float value);
// Releases the label, texts and extras of props a specimen list was built from.
void drop_state(BuildProps& props);

}  // namespace dropdown_menu

}  // namespace ft::ds

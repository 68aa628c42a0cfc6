// The kit's owner-drawn choices: the switch ("toggle"), the tri-state check box with its label
// ("checkbox") and the radio group ("radio"), a question over a column of options of which at
// most one is selected. Their state lives in the nodes' flags; the window host changes it and the
// painters animate toward it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/tree.h"

namespace ft::ds {

namespace toggle {

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);

}  // namespace toggle

namespace checkbox {

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
std::string_view sample_for(std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
// The box's fill and border for the flags, animated on the given node.
std::pair<Color, Color> paint_box(const Theme& theme, std::uint32_t box, std::uint16_t flags);
// The check ("check") or minus ("minus") mark in a rectangle.
void paint_mark(Painter& painter, std::string_view icon, Rect r, Color color);

}  // namespace checkbox

namespace radio {

// Appends a group asking `question` with one option per text; the option at `selected` is
// selected when `has_selection` (a position past the options selects none).
std::uint32_t add_group(Tree& tree, std::uint32_t parent, std::span<const NodeText> options, bool has_selection,
                        std::uint32_t selected, NodeText question);
// The group's options ("rdo" children) in order.
std::vector<std::uint32_t> option_nodes(const Tree& tree, std::uint32_t group);
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
// Any word but "unchecked" reduces the group to its first option (fatal without one).
void set_variant(Tree& tree, std::uint32_t group, std::string_view word);
std::string_view sample_for(std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t group, const Theme& theme);

}  // namespace radio

}  // namespace ft::ds

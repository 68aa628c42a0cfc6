// Two feedback pieces drawn by the kit: the scroll bar (one routine for every scroll area: a slim
// track and a round thumb that brightens on hover and turns to the accent with a glow while
// dragged) with its catalogue specimen, and the empty state, the dashed box that stands where a
// list has nothing to show.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/tree.h"

namespace ft::ds {

// The state of a scroll bar: the low byte of the node flags where a node carries it.
namespace scrollbar_state {
inline constexpr std::uint32_t Hover = 0x0001;
inline constexpr std::uint32_t Dragging = 0x0002;
static_assert(Hover == flags::HOVER && Dragging == flags::PRESSED);
}  // namespace scrollbar_state

// Draws one scroll bar; the key node's "background-color" transition carries the thumb colour.
// Allocates nothing once the key node's transition exists.
void paint_scrollbar(Painter& painter, Rect track, Rect thumb, std::uint32_t state, const Theme& theme,
                     std::uint32_t key_node);

namespace scrollbar {
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
}  // namespace scrollbar

namespace empty_state {
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
// Empties the node and builds the icon tile, title, text and, when given, the action button.
void fill(Tree& tree, std::uint32_t node, std::string_view icon, NodeText title, NodeText text,
          std::optional<NodeText> action);
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
// Draws the node's text centred in the node, line by line.
void paint_centered_text(Painter& painter, const Tree& tree, std::uint32_t node, Color colour);
// The dashes of a straight edge of length L: n dashes 3 long, the first at the start and the last
// ending at the end. An edge of length 0 or less has none.
struct Dash {
    float from, to;
};
std::vector<Dash> edge_dashes(float length);
}  // namespace empty_state

}  // namespace ft::ds

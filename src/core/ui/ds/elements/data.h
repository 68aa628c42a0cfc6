// Data elements of one line or bar: the note line (a short secondary text, optionally ended by a
// link or a small button) and the usage bar (how full something is: a title and a value over a
// rounded track, a secondary line and a note under it). The setup wizard builds its body lines
// with the note line and paints its progress bar with the usage bar's painter.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/tree.h"

namespace ft::ds {

namespace note_line {

// Appends a line whose first child is its text ("note"); what follows the text comes after it.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
// Gives the line's first child the text. A line without children is a fatal fault.
void set_text(Tree& tree, std::uint32_t line, NodeText text);
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);

}  // namespace note_line

namespace usage_bar {

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
// Sets the bar's tone, value and texts for one of the catalogue's words ("normal", "over",
// "warning", "limit-off", "unavailable", "drive-free"; any other word is "normal").
void fill(Tree& tree, std::uint32_t node, std::string_view word);
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
// Draws the track, the fill and the texts found under the bar by tag; every other node of the
// subtree draws nothing.
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);

}  // namespace usage_bar

}  // namespace ft::ds

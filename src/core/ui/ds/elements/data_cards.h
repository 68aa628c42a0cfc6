// The card kinds of the design catalogue built on the shared card operations: the featured card
// (an icon tile, a title and summary, a status badge and a button in the glow ring), the stat tile
// (a statistic: title, value and an optional caption, alone or as a row of three), the identity
// card (the about card) and the help links (cards of link buttons in sections).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/tree.h"

namespace ft::ds {

namespace featured_card {
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
}  // namespace featured_card

namespace stat_tile {
// A tile ("tile"): the title, the value and, when given, the caption under it.
std::uint32_t append_tile(Tree& tree, std::uint32_t parent, std::string_view label_key, NodeText value,
                          std::optional<NodeText> sub_line);
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
// "hover" sets the hover flag; "missed" and "row-of-three" rebuild the node in place.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
// Five-letter words: "error" for "error", none for the others; other words as the data kinds'.
std::string_view sample_for(std::string_view word);
// One tile; `variant_node` is the node whose variant says whether files were missed.
void paint_tile(Painter& painter, const Tree& tree, std::uint32_t tile, std::uint32_t variant_node, const Theme& theme);
// A row (variant "row") paints each of its tiles with its own flags; no panel of its own.
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
}  // namespace stat_tile

namespace identity_card {
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
// "copied" shows the copy button done; every other word does nothing.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
}  // namespace identity_card

namespace help_links {
// The two sections of links in the form the word names ("placeholder", "link-focus", "error";
// any other word the live links).
std::uint32_t append_cards(Tree& tree, std::uint32_t parent, std::string_view word);
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
}  // namespace help_links

}  // namespace ft::ds

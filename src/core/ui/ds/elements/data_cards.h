// The card kinds of the design catalogue built on the shared card operations: the featured card
// (an icon tile, a title and summary, a status badge and a button in the glow ring) and the stat
// tile (a statistic: title, value and an optional caption, alone or as a row of three).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/registry.h"
#include "core/ui/ds/tree.h"

namespace ft::ds {

namespace featured_card {
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
}  // namespace featured_card

namespace stat_tile {
// A tile ("tile"): the title, the value and, when given, the caption under it.
std::uint32_t append_tile(Tree& tree, std::uint32_t parent, std::string_view label_key, NodeText value,
                          std::optional<NodeText> sub_line);
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
}  // namespace stat_tile

}  // namespace ft::ds

// Cards: the rounded panels of the data kinds (a 1 px gradient ring, a surface fill and, while an
// enabled card is under the pointer, a soft shadow), the operations every card kind shares, and
// the setting card, a settings page's row: texts on the left and a control on the right, or the
// control on a line of its own below the texts for a stacked card.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/tree.h"

namespace ft::ds {

// The corner radius of every card, in DIPs.
inline constexpr float card_radius = 14;

namespace data {

// The panel in the rectangle; `strong` picks the stronger border gradient. Hover is the hover or
// the pointer-inside flag, and never shows on a disabled card.
void paint_card(Painter& painter, Rect r, const Theme& theme, std::uint16_t flags, bool strong);
// The card's own texts (title, description, notes and the like, found by tag), in the colour of
// their role; texts inside a nested registered kind (a badge, a button) are left to that kind.
void paint_card_content(Painter& painter, const Tree& tree, std::uint32_t card, const Theme& theme);
// The high-contrast colour of a card's texts.
Color card_text_hc(const Tree& tree, std::uint32_t card, const Theme& theme);
// The right-hand area that holds a card's buttons or controls ("c-action").
std::uint32_t append_card_action(Tree& tree, std::uint32_t parent);

}  // namespace data

// The registered kinds below a node, each through its own painter (unregistered nodes are looked
// through): the slots alone, or everything but the slots.
void paint_slots_by_spec(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
void paint_children_by_spec(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);

namespace setting_card {

std::uint32_t append(Tree& tree, std::uint32_t parent, bool stacked);
// The title and description column ("c-info"); either text may be left out.
std::uint32_t append_text_column(Tree& tree, std::uint32_t parent, std::optional<NodeText> title,
                                 std::optional<NodeText> description);
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
// "default" changes nothing; any other word rebuilds the card as that word's specimen in place
// (the earlier children stay in the node table, detached).
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);

}  // namespace setting_card

// One setting card per catalogue word; a word outside the catalogue gives the folder card.
std::uint32_t build_setting_card_specimen(Tree& tree, std::uint32_t parent, std::string_view word);

}  // namespace ft::ds

// The dropdown: a select-only combo box showing the selected option and a chevron that turns
// over while its option list is open. It is as wide as its widest option between a minimum and a
// maximum width, so picking another option never moves what lies beside it. The list itself is a
// "dropdown-menu" popup the window host opens from the dropdown's options.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/tree.h"

namespace ft::ds::dropdown {

// How the window host sizes the option list: as wide as the dropdown (at most 420 × text scale)
// with the rows' own texts as their tooltips, or at the list's natural size.
enum class ListMode : std::uint8_t { MatchWidth = 0, Natural = 2 };

// Appends a dropdown with the props' options (texts), their counts (extras), accessible-name key
// and selected index (value); the flag asks for a list as wide as the dropdown and for width
// candidates in every interface language. The unit style is the compact picker of a value box.
std::uint32_t add(Tree& tree, std::uint32_t parent, const BuildProps& props, bool unit_style);
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);

// Shows the option at `index`; an index past the last option changes nothing.
void set_selected(Tree& tree, std::uint32_t node, std::uint32_t index);
// The list mode the dropdown was built with.
ListMode list_mode(const Tree& tree, std::uint32_t node);

void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);

}  // namespace ft::ds::dropdown

// The button family: nine element kinds that share one constructor, one variant setter and one
// painter. A button is a node with an optional icon child "i" (its variant names the icon) and an
// optional label child "lbl"; the kind follows from the tag.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/tree.h"

namespace ft::ds {

enum class ButtonKind : std::uint8_t {
    Primary = 0,
    Secondary = 1,
    Ghost = 2,
    Danger = 3,
    Icon = 4,
    Small = 5,
    Link = 6
};

namespace button {

// Every tag outside the button tags is a Link.
ButtonKind kind_of(std::string_view tag);

// Appends a button under `parent` and gives its index. Reads the label, its alternatives, the
// accessible-name key and the icon name of the props, nothing else.
std::uint32_t add(Tree& tree, std::uint32_t parent, const BuildProps& props, std::string_view tag);

std::uint32_t build_primary(Tree& tree, std::uint32_t parent, const BuildProps& props);
std::uint32_t build_secondary(Tree& tree, std::uint32_t parent, const BuildProps& props);
std::uint32_t build_ghost(Tree& tree, std::uint32_t parent, const BuildProps& props);
std::uint32_t build_danger(Tree& tree, std::uint32_t parent, const BuildProps& props);
std::uint32_t build_icon(Tree& tree, std::uint32_t parent, const BuildProps& props);
std::uint32_t build_small(Tree& tree, std::uint32_t parent, const BuildProps& props);
std::uint32_t build_link(Tree& tree, std::uint32_t parent, const BuildProps& props);
std::uint32_t build_primary_icon(Tree& tree, std::uint32_t parent, const BuildProps& props);
std::uint32_t build_secondary_icon(Tree& tree, std::uint32_t parent, const BuildProps& props);

// Gives the button the icon and the label (the label is dropped when the button has none). A
// created icon goes before the label, on a Link after it at the Link's icon size.
void set_icon_label(Tree& tree, std::uint32_t button, std::string_view icon, NodeText label);

// The state words of every button kind.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);

// "done", "back" and "loading" have samples of their own.
std::string_view sample_for(std::string_view word);

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);

// The turn of a spinner icon (the loading button's, the folder card's "moving" row) in degrees:
// five turns a phase of its spin effect, 0 while no spin runs on the icon.
float spin_angle(const Theme& theme, std::uint32_t icon);

}  // namespace button

}  // namespace ft::ds

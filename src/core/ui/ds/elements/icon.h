// The icon element: one stroke icon of the kit's set on a rounded 36 × 36 tile that tints while
// the pointer is over it and when it is accented. A catalogue kind: nothing in the setup builds
// it, but any node tagged "icon" is painted here.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/tree.h"

namespace ft::ds::icon {

// Reads only the icon name of the props ("chevron-down" when there is none).
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
// "hover" and "accent" exclude each other; any other word clears both.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);

}  // namespace ft::ds::icon

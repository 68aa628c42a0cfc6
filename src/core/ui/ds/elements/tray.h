// The tray menu: the menu of the product's tray icon, a header with the app mark, the product's
// name, the monitoring status line and a status orb, over ordinary menu rows. The setup program
// never opens it; it is a specimen of the element registry.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/tree.h"

namespace ft::ds::tray_menu {

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
// Shows the status line, the orb live or off, and relabels the row of variant "monitoring" (when
// the menu has one).
void set_status(Tree& tree, std::uint32_t menu, std::string_view status_key, bool live,
                std::string_view monitoring_key);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);

}  // namespace ft::ds::tray_menu

// The window-shell pieces of the kit: the navigation rail's item, the logo, the four caption
// buttons of a custom title bar, the rail's monitoring card and the status orb it shows. The
// setup program reaches them only as specimens of the element registry.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/tree.h"

namespace ft::ds {

namespace rail_item {
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
// The state word's flag; "hover" also shows the hover sweep, "active" holds the glow border alone.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
}  // namespace rail_item

// The logo form for a mark of the width: the small forms up to 24 wide, the full mark above.
LogoForm mark_form(float width, bool light);

namespace logo {
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
}  // namespace logo

namespace winbtn {
// A caption button of the tag; a tag outside the four gets the close button's icon and name.
std::uint32_t add(Tree& tree, std::uint32_t parent, std::string_view tag);
std::uint32_t build_min(Tree& tree, std::uint32_t parent, const BuildProps& props);
std::uint32_t build_max(Tree& tree, std::uint32_t parent, const BuildProps& props);
std::uint32_t build_restore(Tree& tree, std::uint32_t parent, const BuildProps& props);
std::uint32_t build_close(Tree& tree, std::uint32_t parent, const BuildProps& props);

// The background and glyph colours the button fades towards.
struct Targets {
    Color background, glyph;
};
Targets targets(std::string_view tag, std::uint16_t flags, const Theme& theme);

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
}  // namespace winbtn

namespace monitoring {
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
// Acts on the card's switch: "on", "off", "hover" and "focus" (the last two keep it on).
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
// Whether the card shows a live orb: its switch is on and its orb is not "off".
bool live(const Tree& tree, std::uint32_t node);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
}  // namespace monitoring

namespace status_orb {
std::string_view sample_for(std::string_view word);
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
}  // namespace status_orb

}  // namespace ft::ds

// Headings and the badge: the section heading (a settings section's title, shrinking to fit), the
// view heading (a whole view's title with an optional notice or action at its right end) and the
// badge, a status pill whose running form carries a live status orb. Both headings share one
// painter.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/tree.h"

namespace ft::ds {

namespace section_heading {
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
}  // namespace section_heading

namespace view_heading {
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
// "action" adds a button at the right end, "notice" a read-only notice; other words do nothing.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
}  // namespace view_heading

namespace heading {
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
}  // namespace heading

namespace badge {

// "update", "running", "unavailable"; every other word shows "Not running".
std::uint32_t append(Tree& tree, std::uint32_t parent, std::string_view word);
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);

// The pill's fill, border and label colours for a variant.
struct Colours {
    Color fill, border, label;
};
Colours colours(std::string_view variant, const Theme& theme);

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);

}  // namespace badge

}  // namespace ft::ds

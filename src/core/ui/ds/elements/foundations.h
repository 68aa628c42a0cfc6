// Foundation specimens of the design catalogue: the type scale, names drawn heavier inside
// messages, corner radii, shadows, spacing steps, motion effects, the logo forms and the mascot
// figure, each a small node that its variant setter switches to one token. The name-in-text painter (a node's children through the node painter)
// is also the results bar's painter.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/tree.h"

namespace ft::ds {

namespace foundations {
// A node of the tag with a Fixed width and height, no interaction, under the parent.
std::uint32_t append_sized_node(Tree& tree, std::uint32_t parent, std::string_view tag, float width, float height);
std::string_view sample_for(std::string_view word);
}  // namespace foundations

namespace type_specimen {
// One row of the type scale: the style's name and font line beside a sample; built as "body".
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
// Refills the row for the style word (an unknown word shows the body row).
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
}  // namespace type_specimen

namespace name_in_text {
// A Fit node holding one live element whose text names something; built as "message".
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
// Replaces the held element: a success message, a tooltip, or a confirm dialog with the name in
// its title ("dialog-title") or in its body ("dialog-text"); other words leave the node empty.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
std::string_view sample_for(std::string_view word);
// Paints each child with the node painter in the frame's paint context; outside a frame paint it
// is a fatal program fault.
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
}  // namespace name_in_text

namespace token_specimen {
// "r6", "r10", "r14", "r999", "sh-1" and "sh-2" are kept; every other word becomes "sh-3".
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
}  // namespace token_specimen

namespace radius {
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
}  // namespace radius

namespace shadow {
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
}  // namespace shadow

namespace spacing {
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
}  // namespace spacing

namespace effect {
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
}  // namespace effect

namespace logo_form {
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
}  // namespace logo_form

namespace figure {
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
}  // namespace figure

}  // namespace ft::ds

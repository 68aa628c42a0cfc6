// Single-choice rows and filter chips of the selection family: the segmented control (a pill
// track of segments, one selected), the tab list (the same as full pills, never wrapping) and the
// chip (a pill button with an optional icon, a label and a count on the label's baseline, and an
// optional remove button). The window host moves focus and selection among the members; these
// builders only shape the nodes and these painters only read their flags.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/tree.h"

namespace ft::ds {

namespace selection {

// Draws every "lbl" below the member in the colour, and every named "i" icon in it too.
void paint_labels(Painter& painter, const Tree& tree, std::uint32_t member, Color colour);

// Which member of `count` a container's value selects: the value cut to a whole number, a
// negative (or NaN) value the first, a value past the last none.
std::optional<std::uint32_t> selected_position(float value, std::size_t count);

}  // namespace selection

namespace segmented {

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
// Any word but "default" turns the control into the over-limit sample first; "hover" and "focus"
// need a second and a first member (a fatal fault without).
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
std::string_view sample_for(std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);

}  // namespace segmented

namespace tabs {

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
// "hover" needs a second tab, "focus" a third, "active" a second (a fatal fault without).
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);

}  // namespace tabs

namespace chip {

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
// Sets the icon name, the label and the count of an existing chip; without a count the count
// leaves the chip's children. Missing parts are skipped.
void set_parts(Tree& tree, std::uint32_t chip, std::string_view icon, NodeText label, std::optional<std::string> count);
// Appends the remove button, named after the chip's label as it reads now.
std::uint32_t append_remove(Tree& tree, std::uint32_t chip);
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
std::string_view sample_for(std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);

}  // namespace chip

}  // namespace ft::ds

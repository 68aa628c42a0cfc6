// The tooltip: a small box with an arrow that the window host shows in a popup when the pointer
// rests on an element, with the element's tooltip text or the full text of a cut-off path. Path
// texts get invisible break hints so that a long path wraps after its separators and nowhere
// inside a component that fits on a line. The error style adds an icon and a red border.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/ui/ds/environment.h"
#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/tree.h"

namespace ft::ds::tooltip {

// The tooltip text of an element: its own tooltip; else, when it shows its full text on cut and
// its laid-out text is wider than its box, the full text (or its text); else none.
std::optional<NodeText> text_for(const Tree& tree, std::uint32_t node);

// Appends a tooltip (placed below its element when `below`, else above) holding the text.
std::uint32_t add(Tree& tree, std::uint32_t parent, NodeText text, bool below);
// Empties the tooltip and builds it anew with the text, the placement and the error style.
void fill(Tree& tree, std::uint32_t node, NodeText text, bool below, bool error);

// The path with its break hints: components that fit in `limit` have U+2060 between their code
// points; U+200B separates components (after each backslash, between "}" and "{").
std::string hinted_path(std::string_view path, const Environment& env, float limit);
// The width the components of a path tooltip are tested against.
float segment_limit(const Environment& env, bool limited, float limit_width);
// Fills the tooltip with the hinted path, named by the plain path, at most 360 × text scale wide.
void path_text(Tree& tree, std::uint32_t node, std::string_view path, const Environment& env, bool limited,
               float limit_width);

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
// The arrow with its tip `direction` (±1) away from the box edge at y, centred on x.
void paint_arrow(Painter& painter, float x, float y, float direction, Color fill, Color border);

}  // namespace ft::ds::tooltip

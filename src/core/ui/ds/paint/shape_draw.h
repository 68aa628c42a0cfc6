// Stroke icons: the kit's 57 named 24 × 24 drawings, read by a small reader of its own into
// paths, circles and rectangles, stroked with round caps and joins, snapped to device pixels and
// optionally rotated; and the bridge from a path to a Direct2D path geometry.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "core/ui/ds/paint/painter.h"

namespace ft::ds::icons {

// The 57 names of the set, in order.
std::span<const std::string_view> names();
// The document of a name of the set; empty for any other name.
std::string_view document(std::string_view name);
// The shapes of a document in order, without geometries.
std::vector<IconShape> read(std::string_view document);
// The value of `name="…"` after a blank; none without a match or a closing quote.
std::optional<std::string_view> parse_attr(std::string_view element, std::string_view name);
// Draws an icon in direct mode with a stroke width in icon units.
void draw(Painter& painter, std::string_view name, Rect r, Color color, float angle, float stroke_width);
// How many quadratic curves a conic from p0 over c to p of weight w becomes (1 << n).
unsigned conic_quad_levels(skpath::Point p0, skpath::Point c, skpath::Point p, float w);

}  // namespace ft::ds::icons

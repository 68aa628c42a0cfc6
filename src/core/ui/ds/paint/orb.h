// The status orb: a ring with a dot, glowing orange while live, with two bright arcs running round
// the ring while its orbit effect plays; muted when off and in system colours in high contrast.
#pragma once

#include <cstdint>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"

namespace ft::ds::paint {

// The orbit: a circle of radius 6.25 round (7, 7) in grid units, from the top clockwise, left open.
inline constexpr std::string_view ORBIT_PATH = "M7 .75A6.25 6.25 0 1 1 6.99 .75";

void status_orb(Painter& p, Rect r, std::uint8_t live, std::uint32_t orbiting, float phase, const Theme& theme);
void orb_ring(Painter& p, float cx, float cy, float radius, float width, const Paint& paint);
void orb_dot(Painter& p, float cx, float cy, float rx, float ry, const Paint& paint);
// The orbit path dashed (on and off in percent of its length, starting `phase` percent into the
// pattern) and stroked `width` grid units wide, the grid at (x, y) with `unit` DIPs a unit.
void orbit_arcs(Painter& p, float x, float y, float unit, float width, float on, float off, float phase, Color color);

}  // namespace ft::ds::paint

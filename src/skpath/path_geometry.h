// Curve subdivision: halving a cubic at a parameter (dashing cuts cubics with it) and replacing a
// conic section by quadratic curves (Direct2D geometries have no conic segment).
#pragma once

#include "skpath/rect.h"

#include <array>
#include <span>

namespace ft::skpath {

// A rational quadratic: (p0(1-t)^2 + 2w p1 t(1-t) + p2 t^2) / ((1-t)^2 + 2w t(1-t) + t^2).
struct Conic {
    Point p0;
    Point p1;
    Point p2;
    float weight = 1.0f;
};

namespace path_geometry {

// De Casteljau at t: points 0..3 are the first half, points 3..6 the second.
std::array<Point, 7> chop_cubic_at(Point a, Point b, Point c, Point d, float t);

// Writes 2 * 2^levels points into `out`: for each of the 2^levels quadratic curves in order, its
// control point then its end point (the first one starts at p0). `out` too small is a fatal fault.
void conic_to_quads(const Conic& conic, std::span<Point> out, unsigned levels);

}  // namespace path_geometry
}  // namespace ft::skpath

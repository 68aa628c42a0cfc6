// The raw-Cairo side of the kit's drawing benchmarks: the plain calls a hand-written painter makes
// for the same shapes, so the ratio shows what the kit adds.
#pragma once

#include "core/ui/ds/paint/color.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace ft::bench {

// A rounded rectangle as one closed sub-path, its radius held to half the shorter side.
inline void rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::min({r, w / 2, h / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

inline void source(cairo_t* cr, ds::Color c) { cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.alpha); }

}  // namespace ft::bench

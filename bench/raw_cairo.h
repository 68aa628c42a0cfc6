// The raw-Cairo side of the kit's drawing benchmarks: the plain calls a hand-written painter makes
// for the same shapes, so the ratio shows what the kit adds.
#pragma once

#include "core/ui/ds/color.h"
#include "core/ui/ds/paint/icon_shape.h"
#include "core/ui/ds/paint/painter.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <variant>
#include <vector>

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

inline void source(cairo_t* cr, ds::Color c) {
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.alpha);
}

// A stroke icon's shapes (24 × 24 units) as one Cairo path, made once as a hand-written painter
// would keep it.
inline cairo_path_t* icon_path(const std::vector<ds::IconShape>& shapes) {
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    for (const ds::IconShape& s : shapes) {
        if (const auto* path = std::get_if<skpath::Path>(&s.shape)) {
            std::size_t k = 0;
            const auto pts = path->points();
            for (std::size_t v = 0; v < path->verbs().size(); ++v) {
                switch (path->verbs()[v]) {
                case skpath::Verb::Move: cairo_move_to(cr, pts[k].x, pts[k].y); break;
                case skpath::Verb::Line: cairo_line_to(cr, pts[k].x, pts[k].y); break;
                case skpath::Verb::Quad:
                case skpath::Verb::Conic: {
                    double x0 = 0, y0 = 0;
                    cairo_get_current_point(cr, &x0, &y0);
                    const auto c = pts[k], e = pts[k + 1];
                    cairo_curve_to(cr, x0 + 2.0 / 3 * (c.x - x0), y0 + 2.0 / 3 * (c.y - y0),
                                   e.x + 2.0 / 3 * (c.x - e.x), e.y + 2.0 / 3 * (c.y - e.y), e.x, e.y);
                    break;
                }
                case skpath::Verb::Cubic:
                    cairo_curve_to(cr, pts[k].x, pts[k].y, pts[k + 1].x, pts[k + 1].y, pts[k + 2].x, pts[k + 2].y);
                    break;
                case skpath::Verb::Close: cairo_close_path(cr); break;
                }
                k += skpath::points_of(path->verbs()[v]);
            }
        } else if (const auto* c = std::get_if<ds::IconCircle>(&s.shape)) {
            cairo_new_sub_path(cr);
            cairo_arc(cr, c->cx, c->cy, c->r, 0, 2 * M_PI);
        } else if (const auto* q = std::get_if<ds::IconRect>(&s.shape)) {
            rounded(cr, q->x, q->y, q->width, q->height, q->rx);
        }
    }
    cairo_path_t* out = cairo_copy_path(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    return out;
}

// What a frame does when its target begins: the painter's clip and layer stack emptied and one
// fresh opacity group (whose opaque-coverage list the fills of the frame then fill).
inline void begin_frame(ds::Painter& p) {
    p.layer_stack.clear();
    p.group_depth = 0;
    p.opacity_groups.assign(1, ds::OpacityGroup{});
}

}  // namespace ft::bench

#include "core/ui/ds/paint/window_surface.h"

#include "core/ui/ds/paint/painter.h"

namespace ft::ds::surface {

void drop_window_surface(Painter& painter) {
    painter.window_surface = WindowSurface{};
    painter.device.reset();
    painter.own_context.reset();
    painter.solid_brushes.clear();
    painter.stop_collections.clear();
    painter.context_pool.clear();
    // Bitmaps, geometries, realizations and stroke styles belong to the old device and factory.
    painter.bitmap_cache.clear();
    painter.bitmap_bytes = 0;
    painter.icon_cache.clear();
    painter.realization_cache.clear();
    painter.icon_style.reset();
    painter.path_style.reset();
    painter.on_surface = 0;
    painter.pending_present.clear();
    painter.commit_requested = 0;
}

}  // namespace ft::ds::surface

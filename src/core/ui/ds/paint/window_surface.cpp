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
    painter.on_surface = 0;
    painter.pending_present.clear();
    painter.commit_requested = 0;
}

}  // namespace ft::ds::surface

#include "ds/frame_fixture.h"

#include <cstdio>
#include <string_view>

namespace ft::ds::testing {

std::vector<DeviceRect> surface_draws(const d2d::Trace& trace, std::size_t first,
                                      std::optional<std::uint64_t> surface) {
    std::vector<DeviceRect> out;
    const auto& calls = trace.calls();
    for (std::size_t i = first; i < calls.size(); ++i) {
        DeviceRect r;
        if ((!surface || calls[i].object == *surface) &&
            std::sscanf(calls[i].text.c_str(), "IDCompositionSurface::BeginDraw(%d,%d,%d,%d)", &r.left, &r.top,
                        &r.right, &r.bottom) == 4)
            out.push_back(r);
    }
    return out;
}

FrameSeen paint(Host& host, win::HWND window, const d2d::Trace& trace) {
    const std::size_t first = trace.calls().size();
    host.paint_frame(window);
    FrameSeen seen;
    seen.split = host.layer.this_frame != 0;
    seen.more = win::GetUpdateRect(window, nullptr, false);
    const auto& calls = trace.calls();
    const WindowSurface& ws = host.painter.window_surface;
    if (ws.mode == WindowSurface::Composition && ws.composition && ws.composition->surface) {
        seen.drawn = surface_draws(trace, first, ws.composition->surface->id());
    } else if (ws.mode == WindowSurface::Software && host.painter.own_context) {
        // A software draw begins on the painter's own context; a partial one then clips to its
        // rectangle before anything else is drawn (identity transform, then the clip).
        const std::uint64_t context = host.painter.own_context->id();
        const auto client = win::GetClientRect(window);
        std::vector<std::size_t> own;
        for (std::size_t i = first; i < calls.size(); ++i)
            if (calls[i].object == context) own.push_back(i);
        for (std::size_t k = 0; k < own.size(); ++k) {
            if (calls[own[k]].text != "BeginDraw") continue;
            float l = 0, t = 0, r = 0, b = 0;
            if (k + 2 < own.size() &&
                std::sscanf(calls[own[k + 2]].text.c_str(), "PushAxisAlignedClip(%f,%f,%f,%f", &l, &t, &r, &b) == 4)
                seen.drawn.push_back({static_cast<std::int32_t>(l), static_cast<std::int32_t>(t),
                                      static_cast<std::int32_t>(r), static_cast<std::int32_t>(b)});
            else if (client) seen.drawn.push_back({0, 0, client->right, client->bottom});
        }
    }
    return seen;
}

}  // namespace ft::ds::testing

#include "ds/frame_driver.h"

#include <algorithm>

#include "core/ui/ds/paint/damage.h"
#include "core/ui/ds/paint/gpu.h"
#include "core/ui/ds/popup/layer.h"

namespace ft::ds::testing {

namespace {

// A frame without the split: the layer's bookkeeping is parked and its visuals leave the root.
// True when the window must be repainted whole (the layer's area shows the window again).
bool unsplit(Host& host) {
    if (host.layer_state) host.parked_layer_state = std::move(host.layer_state);
    WindowSurface& ws = host.painter.window_surface;
    if (ws.mode != WindowSurface::Composition || !ws.composition) return false;
    CompositionState& c = *ws.composition;
    Layer& layer = c.layer;
    if (layer.state != Layer::Attached) return false;
    if (host.parked_layer_state) {
        const bool off = !d2d::failed(c.root_visual->RemoveVisual(layer.bars_visual)) &&
            !d2d::failed(c.root_visual->RemoveVisual(layer.layer_visual));
        if (off) layer.state = Layer::Made;
        const LayerPlacement& at = layer.placement;
        host.painter.pending_present.push_back({at.left, at.top, at.right, at.bottom});
    } else {
        layer::set_layer_visuals(host, false);
    }
    return true;
}

}  // namespace

FrameReport FrameDriver::frame(bool caret_visible) {
    FrameReport report;
    Painter& painter = host_.painter;
    const float s = static_cast<float>(host_.environment.dpi) / 96.0f;
    painter.scale = s;
    auto client = win::GetClientRect(window_);
    if (!client) {
        report.draw_errors.push_back(std::move(client).error());
        return report;
    }
    const std::int32_t w = client->right, h = client->bottom;
    const DeviceRect whole{0, 0, w, h};
    const float width = static_cast<float>(std::max(w, 1)) / s, height = static_cast<float>(std::max(h, 1)) / s;

    const WindowSurface& ws = painter.window_surface;
    const bool valid = ws.mode == WindowSurface::Composition ? ws.composition && ws.composition->content_valid
        : ws.mode == WindowSurface::Software                 ? ws.software && ws.software->content_valid
                                                             : false;
    bool full = force_full_ || w != last_w_ || h != last_h_ || ws.mode == WindowSurface::None || !valid;

    std::optional<LayerPlacement> placement;
    if (host_.layer_request && host_.scroll.dialog_scroll.active && ws.mode == WindowSurface::Composition && valid)
        placement = layer::split_dialog_scroll(host_);
    host_.layer_this_frame = placement ? 1 : 0;
    if (!placement && unsplit(host_)) full = true;

    // Record pass.
    PaintRecord::begin(painter, whole, host_.scroll.dialog_scroll.active ? -host_.scroll.dialog_scroll.offset : 0.0f);
    (void)host_.paint_content(window_, caret_visible ? 1 : 0, width, height);
    std::vector<RecordEntry> entries = PaintRecord::finish(painter);
    std::vector<DeviceRect> damage =
        full ? std::vector<DeviceRect>{whole} : PaintRecord::damage(previous_, entries, whole);
    previous_ = std::move(entries);
    report.full = full;
    report.damage = damage::merge_rects(std::move(damage), whole);

    // Window pass.
    for (DeviceRect rect : report.damage) {
        if (rect.left <= 0 && rect.top <= 0 && rect.right >= w && rect.bottom >= h)
            rect = {0, 0, std::max(w, 1), std::max(h, 1)};
        if (auto begun = surface::begin_window_draw(painter, window_, rect); !begun) {
            report.draw_errors.push_back(std::move(begun).error());
            continue;
        }
        (void)host_.paint_content(window_, caret_visible ? 1 : 0, width, height);
        if (auto ended = surface::end_draw(painter); !ended) {
            report.draw_errors.push_back(std::move(ended).error());
            // The painter is made anew and the next frame repaints everything.
            if (auto device = gpu::device()) {
                if (auto fresh = Painter::create(*device, false)) host_.painter = std::move(*fresh);
            }
            host_.painter.scale = s;
            force_full_ = true;
            win::InvalidateRect(window_, nullptr, false);
            last_w_ = w;
            last_h_ = h;
            return report;
        }
    }

    if (placement) {
        report.split = true;
        host_.blank_height = 0;
        report.more = layer::compose_layers(host_, caret_visible, full);
        if (report.more) win::InvalidateRect(window_, nullptr, false);
    }
    if (auto shown = surface::present(host_.painter, window_); !shown) report.present_error = std::move(shown).error();
    force_full_ = false;
    last_w_ = w;
    last_h_ = h;
    return report;
}

}  // namespace ft::ds::testing

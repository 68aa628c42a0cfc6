// The dialog scroll area: offsets snapped to device pixels and applied to the content's
// rectangles without a layout, the wheel, the scroll bar's thumb drag and track paging; the wheel
// over a text area; the editable text field under a screen point.
#include <algorithm>
#include <cmath>

#include "core/ui/ds/elements/inputs.h"
#include "core/ui/ds/host.h"

namespace ft::ds {

namespace {

// A screen point in the signed words of an lParam, in client DIPs.
pointer::Point client_point(win::HWND window, win::LPARAM lparam, std::uint32_t dpi) {
    win::POINT p{static_cast<std::int16_t>(lparam & 0xFFFF), static_cast<std::int16_t>((lparam >> 16) & 0xFFFF)};
    (void)win::ScreenToClient(window, p);
    const float s = static_cast<float>(dpi) / 96.0f;
    return {static_cast<float>(p.x) / s, static_cast<float>(p.y) / s};
}

}  // namespace

void ScrollState::set_dialog_area(std::uint32_t node, bool active) {
    dialog_scroll = DialogScroll{static_cast<std::uint8_t>(active ? 1 : 0), node, 0};
    show_dialog_bar = active;
}

bool ScrollState::reveal(const Tree& tree, std::uint32_t element) {
    if (!dialog_scroll.active) return false;
    const std::uint32_t container = dialog_scroll.node;
    bool inside = false;
    for (std::optional<std::uint32_t> at = element; at; at = tree.at(*at).parent)
        if (*at == container) inside = true;
    if (!inside || container >= tree.size()) return false;
    const Rect c = tree.at(container).rect;
    const Rect e = tree.at(element).rect;
    float offset = dialog_scroll.offset;
    if (e.y < c.y) offset = std::max(0.0f, offset - (c.y - e.y));
    else if (e.y + e.h > c.y + c.h) offset += (e.y + e.h) - (c.y + c.h);
    if (offset == dialog_scroll.offset) return false;
    dialog_scroll.offset = offset;
    dialog_scroll.active = 1;
    return true;
}

std::vector<DeviceRect> Host::scrollbar_rects() const {
    const float s = static_cast<float>(environment.dpi) / 96.0f;
    std::vector<DeviceRect> out;
    auto add = [&](const std::optional<ScrollbarGeometry>& bar) {
        if (!bar) return;
        const Rect& t = bar->track;
        out.push_back({to_i32(std::floor((t.x - SCROLL_BAR_GLOW) * s)), to_i32(std::floor((t.y - SCROLL_BAR_GLOW) * s)),
                       to_i32(std::ceil((t.x + t.w + SCROLL_BAR_GLOW) * s)),
                       to_i32(std::ceil((t.y + t.h + SCROLL_BAR_GLOW) * s))});
    };
    add(dialog_scrollbar());
    if (scroll.first_area.active) add(area_scrollbar(scroll.first_area));
    if (scroll.second_area.active) add(area_scrollbar(scroll.second_area));
    add(list_scrollbar());
    return out;
}

void Host::invalidate_scrollbars(win::HWND window) {
    for (const DeviceRect& r : scrollbar_rects()) {
        frame.forced_damage.push_back(r);
        const win::RECT rect{r.left, r.top, r.right, r.bottom};
        win::InvalidateRect(window, &rect, false);
    }
}

bool Host::set_dialog_offset(std::uint32_t element, float old_offset, float new_offset) {
    if (!tree || element >= tree->size()) return false;
    // Whole device pixels, so that the next frame can shift the pixels already drawn exactly.
    const float s = static_cast<float>(environment.dpi) / 96.0f;
    new_offset = std::round(new_offset * s) / s;
    if (new_offset == old_offset) return false;
    const float by = new_offset - old_offset;
    for (std::uint32_t d : tree->descendants(element)) {
        if (d == element) continue;
        tree->at(d).rect.y -= by;
        tree->at(d).layout_rect.y -= by;
    }
    scroll.dialog_scroll = {1, element, new_offset};
    if (scroll.pending_move && scroll.pending_move->element == element) scroll.pending_move->delta += by;
    else scroll.pending_move = PendingMove{element, by};
    frame.geometry_moved = 1;
    return true;
}

void Host::scroll_dialog(win::HWND window, float delta) {
    if (!scroll.dialog_scroll.active || !tree || scroll.dialog_scroll.node >= tree->size()) return;
    const float view = tree->at(scroll.dialog_scroll.node).rect.h;
    const float content = tree->scroll_extent(scroll.dialog_scroll.node, scroll.dialog_scroll.offset);
    const float target = std::min(std::max(content - view, 0.0f), std::max(scroll.dialog_scroll.offset + delta, 0.0f));
    if (!set_dialog_offset(scroll.dialog_scroll.node, scroll.dialog_scroll.offset, target)) return;
    if (!popups.tooltip_armed) invalidate_scrollbars(window);
    else win::InvalidateRect(window, nullptr, false);
}

bool Host::over_scrollbar(float x, float y) const {
    if (scroll.thumb_drag) return true;
    const auto bar = dialog_scrollbar();
    return bar && pointer::inside(bar->track, x, y);
}

bool Host::scrollbar_pointer(win::HWND window, win::UINT message, float x, float y) {
    bool repaint = false;
    auto finish = [&](bool handled) {
        if (repaint) {
            if (scroll.pending_move && !popups.tooltip_armed) invalidate_scrollbars(window);
            else win::InvalidateRect(window, nullptr, false);
        }
        return handled;
    };
    auto release = [&] {
        if (!popups.menu_host) (void)win::ReleaseCapture();
    };
    const std::optional<ScrollbarGeometry> g = dialog_scrollbar();
    if (!g) {
        if (message != win::WM_LBUTTONUP || !scroll.thumb_drag) return false;
        scroll.thumb_drag.reset();
        scroll.bar_state[0] = 0;
        release();
        repaint = true;
        return finish(true);
    }
    const Rect& bar = g->track;
    const Rect& thumb = g->thumb;
    const float view = bar.h, length = thumb.h, content = g->content, offset = scroll.dialog_scroll.offset;
    const bool on_thumb = x >= thumb.x && x < thumb.x + SCROLL_BAR && y >= thumb.y && y < thumb.y + length;
    switch (message) {
    case win::WM_MOUSEMOVE:
        if (scroll.thumb_drag) {
            // A view shorter than the shortest thumb leaves no room to drag: the thumb stays put.
            if (length >= view) return finish(true);
            const float top = std::min(bar.y + view - length, std::max(bar.y, y - *scroll.thumb_drag));
            const float target = (content - view) * (top - bar.y) / std::max(view - length, 1.0f);
            repaint = set_dialog_offset(g->element, offset, target);
            return finish(true);
        } else {
            const std::uint16_t state = on_thumb ? 1 : 0;
            repaint = state != scroll.bar_state[0];
            scroll.bar_state[0] = state;
            return finish(false);
        }
    case win::WM_LBUTTONDOWN:
        if (on_thumb) {
            scroll.thumb_drag = y - thumb.y;
            scroll.bar_state[0] = 3;
            if (!popups.menu_host) (void)win::SetCapture(window);
            repaint = true;
            return finish(true);
        }
        if (pointer::inside(bar, x, y)) {
            const float target = std::min(std::max(y < thumb.y ? offset - view : offset + view, 0.0f), content - view);
            repaint = set_dialog_offset(g->element, offset, target);
            return finish(true);
        }
        return false;
    case win::WM_LBUTTONUP:
        if (!scroll.thumb_drag) return false;
        scroll.thumb_drag.reset();
        scroll.bar_state[0] = on_thumb ? 1 : 0;
        release();
        repaint = true;
        return finish(true);
    default: return false;
    }
}

std::optional<TextFieldHit> Host::text_field_at(win::HWND window, win::LPARAM lparam) const {
    if (!tree || tree->size() == 0) return std::nullopt;
    const pointer::Point p = client_point(window, lparam, environment.dpi);
    for (std::uint32_t i : tree->descendants(0)) {
        const Node& n = tree->at(i);
        if (n.flags & flags::DISABLED) continue;
        if (n.tag == "input-text" && n.variant != "readonly" && pointer::inside(n.rect, p.x, p.y))
            return TextFieldHit{i, p.x, p.y};
        if (n.tag == "textarea") {
            const auto box = tree->find_descendant(i, "ta-box");
            if (box && pointer::inside(tree->at(*box).rect, p.x, p.y)) return TextFieldHit{i, p.x, p.y};
        }
    }
    return std::nullopt;
}

namespace popup {

bool wheel_textarea(std::uint32_t dpi, Tree& tree, win::HWND window, win::WPARAM wparam, win::LPARAM lparam) {
    if (tree.size() == 0) return false;
    const pointer::Point p = client_point(window, lparam, dpi);
    for (std::uint32_t i : tree.descendants(0)) {
        if (tree.at(i).tag != "textarea") continue;
        const auto box = tree.find_descendant(i, "ta-box");
        if (!box) continue;
        const Rect& b = tree.at(*box).rect;
        // The framed box without its 1-DIP border.
        if (!pointer::inside({b.x + 1, b.y + 1, std::max(b.w - 2, 0.0f), std::max(b.h - 2, 0.0f)}, p.x, p.y)) continue;
        const auto text = tree.find_descendant(i, "ta-text");
        if (!text || !tree.at(*text).text_layout || tree.at(*text).text_layout->line_count < 5 ||
            (tree.at(i).flags & flags::DISABLED))
            return false;
        const float scale = tree.layout_env ? tree.layout_env->text_scale : 1.0f;
        const float limit = std::max(tree.at(*text).text_layout->height - 81.2f * scale, 0.0f);
        const float notches = static_cast<float>(static_cast<std::int16_t>((wparam >> 16) & 0xFFFF)) / -120.0f;
        Node& area = tree.at(i);
        area.scroll_y = std::min(limit, std::max(0.0f, area.scroll_y + notches * 100.0f));
        area.caret_view_key = textarea::view_key(tree);
        win::InvalidateRect(window, nullptr, false);
        return true;
    }
    return false;
}

}  // namespace popup

}  // namespace ft::ds

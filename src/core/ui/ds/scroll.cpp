// The scroll part: the bars' geometry and the rectangles they repaint; the dialog scroll area's
// offsets snapped to device pixels and applied to the content's rectangles without a layout, the
// wheel, the scroll bar's thumb drag and track paging; the wheel over a text area.
#include "core/ui/ds/scroll.h"

#include <algorithm>
#include <cmath>

#include "core/ui/ds/elements/inputs.h"

namespace ft::ds {

namespace {

// A vertical bar at the right edge of `r`.
ScrollbarGeometry vertical_bar(const Rect& r, float offset, float content, std::uint32_t element) {
    const float length = thumb_length(r.h, content);
    // Maps the offset range [0, content - r.h] linearly onto thumb tops [r.y, r.y + r.h - length];
    // e.g. r.h 200, content 800 gives length 50, and offset 300 puts the thumb at r.y +
    // 300*150/600 = r.y + 75. The callers only get here when content exceeds r.h, so the divisor
    // is positive.
    const float y = r.y + offset * (r.h - length) / (content - r.h);
    return {{r.x + r.w - SCROLL_BAR, r.y, SCROLL_BAR, r.h},
            {r.x + r.w - SCROLL_BAR, y, SCROLL_BAR, length},
            element,
            content};
}

bool is_descendant(const Tree& tree, std::uint32_t node, std::uint32_t ancestor) {
    // Walks the parent chain from `node`'s parent, so `node` itself never counts as its own
    // descendant; the walk stops at a missing or out-of-range parent.
    for (std::optional<std::uint32_t> p = tree.at(node).parent; p && *p < tree.size(); p = tree.at(*p).parent)
        if (*p == ancestor) return true;
    return false;
}

// Asks for the whole client area to be painted again.
void repaint_all(win::HWND window) { (void)win::InvalidateRect(window, nullptr, false); }

}  // namespace

// E.g. view 100 over content 1000 gives 10, raised to 24; view 20 over 1000 gives 24, then cut
// back to the track's 20.
float thumb_length(float view, float content) { return std::min(std::max(view * view / content, 24.0f), view); }

DeviceRect bar_bounds(const Rect& t, float s) {
    // Floors the left and top and ceils the right and bottom, so every partly touched pixel is
    // covered; e.g. track x 100, w 10, s 1.5 gives left floor(88*1.5) = 132 and right
    // ceil(122*1.5) = 183.
    return {to_i32(std::floor((t.x - SCROLL_BAR_GLOW) * s)), to_i32(std::floor((t.y - SCROLL_BAR_GLOW) * s)),
            to_i32(std::ceil((t.x + t.w + SCROLL_BAR_GLOW) * s)), to_i32(std::ceil((t.y + t.h + SCROLL_BAR_GLOW) * s))};
}

pointer::Point client_point(win::HWND window, win::LPARAM lparam, std::uint32_t dpi) {
    // Both words are read as signed 16-bit values so that negative screen coordinates keep their
    // sign; after ScreenToClient, dividing by dpi/96 turns pixels into DIPs (pixel 150 at 144 DPI
    // is 100 DIPs).
    win::POINT p{static_cast<std::int16_t>(lparam & 0xFFFF), static_cast<std::int16_t>((lparam >> 16) & 0xFFFF)};
    (void)win::ScreenToClient(window, p);
    const float s = static_cast<float>(dpi) / 96.0f;
    return {static_cast<float>(p.x) / s, static_cast<float>(p.y) / s};
}

void ScrollState::set_dialog_area(std::uint32_t node, bool active) {
    // Every call restarts the area at offset 0, even for the same node.
    dialog_scroll = DialogScroll{static_cast<std::uint8_t>(active ? 1 : 0), node, 0};
    show_dialog_bar = active;
}

bool ScrollState::reveal(const Tree& tree, std::uint32_t element) {
    if (!dialog_scroll.active) return false;
    const std::uint32_t container = dialog_scroll.node;
    bool inside = false;
    // The walk starts at `element` itself, so the container counts as inside its own area.
    for (std::optional<std::uint32_t> at = element; at; at = tree.at(*at).parent)
        if (*at == container) inside = true;
    if (!inside || container >= tree.size()) return false;
    const Rect c = tree.at(container).rect;
    const Rect e = tree.at(element).rect;
    float offset = dialog_scroll.offset;
    // The top check wins for an element sticking out on both sides; e.g. a view at y 100 with h
    // 300 and an element at y 380 with h 40 ends at 420, so the offset grows by 20. Only the
    // stored offset changes here; no rectangle moves.
    if (e.y < c.y) offset = std::max(0.0f, offset - (c.y - e.y));
    else if (e.y + e.h > c.y + c.h) offset += (e.y + e.h) - (c.y + c.h);
    if (offset == dialog_scroll.offset) return false;
    dialog_scroll.offset = offset;
    dialog_scroll.active = 1;
    return true;
}

std::optional<ScrollbarGeometry> ScrollState::dialog_scrollbar(const Tree* tree) const {
    if (!dialog_scroll.active || !show_dialog_bar || !tree || dialog_scroll.node >= tree->size()) return std::nullopt;
    const Rect& r = tree->at(dialog_scroll.node).rect;
    const float content = tree->scroll_extent(dialog_scroll.node, dialog_scroll.offset);
    // The half-DIP margin keeps rounding-level overflow from showing a bar; the negated form also
    // rejects a NaN extent.
    if (!(content > r.h + 0.5f)) return std::nullopt;
    return vertical_bar(r, dialog_scroll.offset, content, dialog_scroll.node);
}

std::optional<ScrollbarGeometry> ScrollState::area_scrollbar(const Tree* tree, const ScrollArea& area) const {
    if (!tree || area.element >= tree->size()) return std::nullopt;
    const Rect& r = tree->at(area.element).rect;
    if (!(area.content > r.w + 0.5f)) return std::nullopt;
    const float length = thumb_length(r.w, area.content);
    const float x = r.x + area.offset * (r.w - length) / (area.content - r.w);
    ScrollbarGeometry bar{{r.x, r.y + r.h - SCROLL_BAR, r.w, SCROLL_BAR},
                          {x, r.y + r.h - SCROLL_BAR, length, SCROLL_BAR},
                          area.element,
                          area.content};
    // A horizontal bar inside the dialog scroll area is dropped once its track sticks out of the
    // dialog's view by more than half a DIP, so a bar scrolled partly out is not drawn.
    if (dialog_scroll.active && dialog_scroll.node < tree->size() &&
        is_descendant(*tree, area.element, dialog_scroll.node)) {
        const Rect& view = tree->at(dialog_scroll.node).rect;
        if (bar.track.y < view.y - 0.5f || bar.track.y + bar.track.h > view.y + view.h + 0.5f) return std::nullopt;
    }
    return bar;
}

std::optional<ScrollbarGeometry> ScrollState::list_scrollbar(const Tree* tree) const {
    if (!list_area.active || !tree || list_area.element >= tree->size()) return std::nullopt;
    const Rect& r = tree->at(list_area.element).rect;
    if (!(list_area.content > r.h + 0.5f)) return std::nullopt;
    return vertical_bar(r, list_area.offset, list_area.content, list_area.element);
}

std::vector<DeviceRect> ScrollState::scrollbar_rects(const Tree* tree, std::uint32_t dpi) const {
    const float s = static_cast<float>(dpi) / 96.0f;
    std::vector<DeviceRect> out;
    auto add = [&](const std::optional<ScrollbarGeometry>& bar) {
        if (bar) out.push_back(bar_bounds(bar->track, s));
    };
    // Order is dialog, first area, second area, list; the dialog and list getters check their own
    // active flag, the two areas are checked here.
    add(dialog_scrollbar(tree));
    if (first_area.active) add(area_scrollbar(tree, first_area));
    if (second_area.active) add(area_scrollbar(tree, second_area));
    add(list_scrollbar(tree));
    return out;
}

void ScrollState::invalidate_scrollbars(win::HWND window, const ScrollContext& at) const {
    for (const DeviceRect& r : scrollbar_rects(at.tree, at.dpi)) {
        // Each bar rectangle is both recorded as forced damage for the next frame and invalidated
        // without erasing.
        at.frame.forced_damage.push_back(r);
        const win::RECT rect{r.left, r.top, r.right, r.bottom};
        win::InvalidateRect(window, &rect, false);
    }
}

bool ScrollState::set_dialog_offset(const ScrollContext& at, std::uint32_t element, float old_offset,
                                    float new_offset) {
    Tree* tree = at.tree;
    if (!tree || element >= tree->size()) return false;
    // Whole device pixels, so that the next frame can shift the pixels already drawn exactly.
    const float s = static_cast<float>(at.dpi) / 96.0f;
    // E.g. at 144 DPI (s 1.5) an offset of 10.4 becomes round(15.6)/1.5 = 16/1.5 ≈ 10.667; a
    // snapped value equal to the old one changes nothing.
    new_offset = std::round(new_offset * s) / s;
    if (new_offset == old_offset) return false;
    const float by = new_offset - old_offset;
    for (std::uint32_t d : tree->descendants(element)) {
        // The container itself stays put; only its descendants shift, in both their painted and
        // layout rectangles.
        if (d == element) continue;
        tree->at(d).rect.y -= by;
        tree->at(d).layout_rect.y -= by;
    }
    dialog_scroll = {1, element, new_offset};
    // Moves of the same element add up until the frame consumes them; a move of another element
    // replaces the pending one.
    if (pending_move && pending_move->element == element) pending_move->delta += by;
    else pending_move = PendingMove{element, by};
    at.frame.geometry_moved = 1;
    return true;
}

void ScrollState::scroll_dialog(win::HWND window, const ScrollContext& at, float delta) {
    const Tree* tree = at.tree;
    if (!dialog_scroll.active || !tree || dialog_scroll.node >= tree->size()) return;
    const float view = tree->at(dialog_scroll.node).rect.h;
    const float content = tree->scroll_extent(dialog_scroll.node, dialog_scroll.offset);
    // Clamps to [0, max(content - view, 0)]; e.g. content 900, view 300, offset 550 and delta 120
    // give min(600, 670) = 600.
    const float target = std::min(std::max(content - view, 0.0f), std::max(dialog_scroll.offset + delta, 0.0f));
    if (!set_dialog_offset(at, dialog_scroll.node, dialog_scroll.offset, target)) return;
    if (!at.tooltip_armed) invalidate_scrollbars(window, at);
    else repaint_all(window);
}

bool ScrollState::over_scrollbar(const Tree* tree, float x, float y) const {
    // During a drag this holds wherever the pointer is, so the drag keeps the pointer even off the
    // bar.
    if (thumb_drag) return true;
    const auto bar = dialog_scrollbar(tree);
    return bar && pointer::inside(bar->track, x, y);
}

bool ScrollState::scrollbar_pointer(win::HWND window, const ScrollContext& at, win::UINT message, float x, float y) {
    bool repaint = false;
    auto finish = [&](bool handled) {
        if (repaint) {
            // Only the bars repaint when a scroll is pending and no tooltip is armed; any other
            // change, a hover change included, repaints the whole window.
            if (pending_move && !at.tooltip_armed) invalidate_scrollbars(window, at);
            else repaint_all(window);
        }
        return handled;
    };
    auto release = [&] {
        if (!at.menu_host) (void)win::ReleaseCapture();
    };
    const std::optional<ScrollbarGeometry> g = dialog_scrollbar(at.tree);
    if (!g) {
        // With no bar left (the content no longer overflows), only a release that ends a running
        // drag is consumed; it still clears the state and the capture.
        if (message != win::WM_LBUTTONUP || !thumb_drag) return false;
        thumb_drag.reset();
        bar_state[0] = 0;
        release();
        repaint = true;
        return finish(true);
    }
    const Rect& bar = g->track;
    const Rect& thumb = g->thumb;
    const float view = bar.h, length = thumb.h, content = g->content, offset = dialog_scroll.offset;
    const bool on_thumb = x >= thumb.x && x < thumb.x + SCROLL_BAR && y >= thumb.y && y < thumb.y + length;
    switch (message) {
    case win::WM_MOUSEMOVE:
        if (thumb_drag) {
            // A view shorter than the shortest thumb leaves no room to drag: the thumb stays put.
            if (length >= view) return finish(true);
            // The thumb top follows the pointer less the grab offset, clamped to the track, then
            // maps back to an offset as the inverse of vertical_bar; e.g. track at 0, view 200,
            // length 50, content 800, grab 10 and y 85 give top 75 and offset 600*75/150 = 300.
            const float top = std::min(bar.y + view - length, std::max(bar.y, y - *thumb_drag));
            const float target = (content - view) * (top - bar.y) / std::max(view - length, 1.0f);
            repaint = set_dialog_offset(at, g->element, offset, target);
            return finish(true);
        } else {
            // Hover only reports a state change for repaint and returns false, so the move still
            // reaches the rest of the window.
            const std::uint16_t state = on_thumb ? 1 : 0;
            repaint = state != bar_state[0];
            bar_state[0] = state;
            return finish(false);
        }
    case win::WM_LBUTTONDOWN:
        if (on_thumb) {
            thumb_drag = y - thumb.y;
            // State 3 sets both the hovered and the dragged bit; capture keeps the moves coming
            // once the pointer leaves the window.
            bar_state[0] = 3;
            if (!at.menu_host) (void)win::SetCapture(window);
            repaint = true;
            return finish(true);
        }
        if (pointer::inside(bar, x, y)) {
            // A press on the track off the thumb pages one view length towards the press, clamped
            // to [0, content - view]; e.g. offset 100, view 200, a press below the thumb goes to
            // 300.
            const float target = std::min(std::max(y < thumb.y ? offset - view : offset + view, 0.0f), content - view);
            repaint = set_dialog_offset(at, g->element, offset, target);
            return finish(true);
        }
        return false;
    case win::WM_LBUTTONUP:
        if (!thumb_drag) return false;
        thumb_drag.reset();
        // The release leaves the hover bit as the pointer's current spot on the thumb says.
        bar_state[0] = on_thumb ? 1 : 0;
        release();
        repaint = true;
        return finish(true);
    default: return false;
    }
}

namespace popup {

bool wheel_textarea(std::uint32_t dpi, Tree& tree, win::HWND window, win::WPARAM wparam, win::LPARAM lparam) {
    if (tree.size() == 0) return false;
    const pointer::Point p = client_point(window, lparam, dpi);
    // The first text area whose box interior holds the pointer decides; when it cannot scroll, the
    // function returns false at once without trying further text areas.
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
        // The scroll limit is the laid-out text height less 81.2 DIPs times the text scale, never
        // below 0.
        const float limit = std::max(tree.at(*text).text_layout->height - 81.2f * scale, 0.0f);
        // A wheel delta of +120 (one notch away from the user) gives -1 and scrolls 100 DIPs up;
        // -120 scrolls 100 DIPs down, clamped to [0, limit].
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

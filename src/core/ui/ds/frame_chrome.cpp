/*
 * Answers the non-client messages of a kit window whose frame is drawn as tree elements. A hit
 * test checks caption-button elements first, then the resize border (only when the window is
 * neither maximised nor fixed), then the drag regions. Non-client moves, presses and releases over
 * a caption button go to the same pointer functions that client input uses, and a click queues an
 * Activate event. `nc_point` and `nc_tracking` keep the last point over a button and whether a
 * non-client leave is requested; `leave` and `handle_mouse_leave` use them to clear or restore
 * hover.
 */
#include "core/ui/ds/frame_chrome.h"

#include <cmath>
#include <limits>

namespace ft::ds::frame {

namespace {

// A non-client screen point in client device pixels.
win::POINT client_pixels(win::HWND window, win::LPARAM lparam) {
    // The message packs screen x in the low word and y in the high word, each as signed 16 bits,
    // so points left of or above the primary monitor come out negative.
    win::POINT p{static_cast<std::int16_t>(lparam & 0xFFFF), static_cast<std::int16_t>((lparam >> 16) & 0xFFFF)};
    (void)win::ScreenToClient(window, p);
    return p;
}

// 96 DPI is scale 1; for example, 144 DPI gives 1.5.
float scale_of(const Host& host) { return static_cast<float>(host.environment.dpi) / 96.0f; }

pointer::Point dips(const Host& host, win::POINT p) {
    const float s = scale_of(host);
    return {static_cast<float>(p.x) / s, static_cast<float>(p.y) / s};
}

// The resize border's width in device pixels: 6 DIPs toward zero, saturating.
std::int32_t border_width(std::uint32_t dpi) {
    // For example, 144 DPI gives 9.0, which is 9 pixels, and 120 DPI gives 7.5, which truncates to
    // 7.
    const double b = 6.0 * dpi / 96.0;
    if (std::isnan(b)) return 0;
    if (b >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(b);
}

win::LRESULT hit_test(const WindowFrame& frame, const Host& host, win::HWND window, win::LPARAM lparam) {
    const win::POINT p = client_pixels(window, lparam);
    const pointer::Point d = dips(host, p);
    const Tree* tree = host.tree.get();
    // An element index outside the tree, or a missing tree, matches nothing.
    auto rect_has = [&](std::uint32_t element) {
        return tree && element < tree->size() && pointer::inside(tree->at(element).rect, d.x, d.y);
    };
    // Buttons are tested before the border, so a button in a corner still gets its own hit code.
    for (const auto& button : frame.caption_buttons)
        if (rect_has(button.element)) return button.hit;
    if (!frame.maximised && !frame.fixed) {
        win::RECT client{};
        if (auto r = win::GetClientRect(window)) client = *r;
        // The values are widened to 64 bits so that `w - b` and `h - b` cannot overflow.
        const std::int64_t w = client.right - client.left, h = client.bottom - client.top;
        const std::int64_t b = border_width(host.environment.dpi), x = p.x, y = p.y;
        // Corners take precedence over edges. With w 800, h 600 and b 9, the point (3, 3) gives
        // HTTOPLEFT and (3, 300) gives HTLEFT.
        if (x < b) return y < b ? win::HTTOPLEFT : y < h - b ? win::HTLEFT : win::HTBOTTOMLEFT;
        if (x >= w - b) return y < b ? win::HTTOPRIGHT : y < h - b ? win::HTRIGHT : win::HTBOTTOMRIGHT;
        if (y < b) return win::HTTOP;
        if (y >= h - b) return win::HTBOTTOM;
    }
    for (std::uint32_t region : frame.drag_regions)
        if (rect_has(region)) return pointer::hit_interactive(*tree, d.x, d.y) ? win::HTCLIENT : win::HTCAPTION;
    return win::HTCLIENT;
}

// The pointer left the caption buttons: no hover and no chain.
void leave(WindowFrame& frame, Host& host, win::HWND window) {
    // Clears hover only when the index is still inside the tree. The pointer chain is updated with
    // no point, and a repaint happens only when something changed.
    frame.nc_point.reset();
    if (!host.tree) return;
    PointerState& state = host.pointer;
    bool changed = false;
    if (state.hover) {
        if (*state.hover < host.tree->size())
            host.tree->at(*state.hover).flags &= static_cast<std::uint16_t>(~flags::HOVER);
        state.hover.reset();
        changed = true;
    }
    if (pointer::update_pointer_chain(state, *host.tree, std::nullopt)) changed = true;
    if (changed) repaint(window);
}

}  // namespace

std::pair<bool, win::LRESULT> handle_nc_message(WindowFrame& frame, Host& host, win::HWND window, win::UINT message,
                                                win::WPARAM wparam, win::LPARAM lparam) {
    if (message == win::WM_NCHITTEST) return {true, hit_test(frame, host, window, lparam)};
    if (message == win::WM_NCMOUSELEAVE) {
        frame.nc_tracking = 0;
        leave(frame, host, window);
        return {true, 0};
    }
    // For non-client mouse messages, wparam carries the hit code; only the three caption-button
    // codes are handled here.
    const bool caption = wparam == static_cast<win::WPARAM>(win::HTMINBUTTON) ||
        wparam == static_cast<win::WPARAM>(win::HTMAXBUTTON) || wparam == static_cast<win::WPARAM>(win::HTCLOSE);
    if (!caption) {
        // Windows goes on with its own handling (title-bar drags, resize cursors).
        if (message == win::WM_NCMOUSEMOVE) leave(frame, host, window);
        return {false, 0};
    }
    if (!host.tree) return {false, 0};
    const pointer::Point at = dips(host, client_pixels(window, lparam));
    PointerState& state = host.pointer;
    switch (message) {
    case win::WM_NCMOUSEMOVE:
        // Leave tracking is requested once and re-armed when WM_NCMOUSELEAVE resets `nc_tracking`.
        // If the request fails, the flag stays 0 and the next move tries again.
        if (!frame.nc_tracking)
            frame.nc_tracking = win::TrackMouseEvent({win::TME_LEAVE | win::TME_NONCLIENT, window}) ? 1 : 0;
        frame.nc_point = at;
        pointer::update_hover(state, *host.tree, at.x, at.y);
        break;
    case win::WM_NCLBUTTONDOWN: pointer::pointer_press(state, host.keyboard, *host.tree, at.x, at.y); break;
    case win::WM_NCLBUTTONUP:
        // An Activate event is queued only when the release reports a clicked element.
        if (const auto clicked = pointer::pointer_release(state, *host.tree, at.x, at.y))
            host.events.push_back({HostEventKind::Activate, *clicked, 0, 0});
        break;
    // Other messages on a caption code, such as double clicks, are passed on without a repaint.
    default: return {false, 0};
    }
    repaint(window);
    return {true, 0};
}

void handle_mouse_leave(WindowFrame& frame, Host& host, win::HWND window, win::UINT message) {
    // `nc_point` is set only by moves over a caption button and is reset by `leave`, so hover
    // comes back only when the pointer left the client area for a button.
    if (message != win::WM_MOUSELEAVE || !frame.nc_point || !host.tree) return;
    pointer::update_hover(host.pointer, *host.tree, frame.nc_point->x, frame.nc_point->y);
    repaint(window);
}

}  // namespace ft::ds::frame

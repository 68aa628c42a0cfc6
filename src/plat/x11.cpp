// The X11 back end: an X window for each shown window (popups override-redirect, others without
// decorations), XPutImage for presents, and X events turned into the same input the headless
// screen injects, so that routing, capture and key translation are one code path. Capture is a
// pointer grab; cursors are X font cursors. The active window holds the X input focus (set by the
// layer, so that the focus no longer follows the pointer); losing it to another program's window
// deactivates, as another program taking the activation does. A window is mapped once it has been
// painted, so that the server never shows a frame the program did not draw. Windows whose pixels are
// meant to be blended with what lies below (layered ones, and those without a redirection bitmap
// that show their composition content with its alpha) are left unmapped: without a compositor the
// X server would show their transparent pixels as black.
#include "plat/icon.h"
#include "plat/ui_state.h"
#include "plat/window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ft::win::ui::x11 {

namespace {

struct Connection {
    std::mutex m;  // taken after the window state's lock, never before it
    ::Display* display = nullptr;
    std::string name;
    bool tried = false;
    Atom wm_protocols = 0, wm_delete = 0, motif_hints = 0, net_wm_icon = 0, net_workarea = 0, net_current_desktop = 0;
    bool randr_monitors = false;  // the server lists its monitors (RandR 1.5)
    ::Cursor cursors[8] = {};
};

Connection& conn() {
    static Connection* c = new Connection;  // process-wide, never freed
    return *c;
}

// The open connection to DISPLAY (lock of the connection held). It follows DISPLAY: when that
// names another server (or none), the connection to the one before is closed.
::Display* display_locked() {
    auto& c = conn();
    const char* env = std::getenv("DISPLAY");
    const std::string name = env ? env : "";
    if (c.tried && c.name == name) return c.display;
    if (c.display) XCloseDisplay(c.display);
    c.display = nullptr;
    c.name = name;
    c.tried = true;
    if (name.empty()) return nullptr;
    static const bool threads = XInitThreads() != 0;
    (void)threads;
    c.display = XOpenDisplay(name.c_str());
    if (c.display) {
        c.wm_protocols = XInternAtom(c.display, "WM_PROTOCOLS", False);
        c.wm_delete = XInternAtom(c.display, "WM_DELETE_WINDOW", False);
        c.motif_hints = XInternAtom(c.display, "_MOTIF_WM_HINTS", False);
        c.net_wm_icon = XInternAtom(c.display, "_NET_WM_ICON", False);
        c.net_workarea = XInternAtom(c.display, "_NET_WORKAREA", False);
        c.net_current_desktop = XInternAtom(c.display, "_NET_CURRENT_DESKTOP", False);
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        c.randr_monitors = XRRQueryExtension(c.display, &event_base, &error_base) &&
            XRRQueryVersion(c.display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
        std::fill(std::begin(c.cursors), std::end(c.cursors), 0);
    }
    return c.display;
}

bool shown_through_x(const Window& w) { return w.x11 && !(w.ex_style & (WS_EX_LAYERED | WS_EX_NOREDIRECTIONBITMAP)); }

bool is_popup(const Window& w) {
    return w.owner != 0 || (w.ex_style & (WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TOPMOST)) != 0;
}

void put(::Display* d, Window& w, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    if (!w.xid || !w.x_mapped || x1 <= x0 || y1 <= y0 || w.pixel_width <= 0 || w.pixel_height <= 0) return;
    XImage* image = XCreateImage(d, DefaultVisual(d, DefaultScreen(d)), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(w.pixels.data()), static_cast<unsigned>(w.pixel_width),
                                 static_cast<unsigned>(w.pixel_height), 32, w.pixel_width * 4);
    if (!image) return;
    XPutImage(d, static_cast<::Window>(w.xid), DefaultGC(d, DefaultScreen(d)), image, x0, y0, x0, y0,
              static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0));
    image->data = nullptr;  // the pixels stay the window's
    XDestroyImage(image);
}

// _NET_WM_ICON: each icon as its width, its height and its ARGB pixels, one CARDINAL (a long for
// Xlib) each; without icons the property goes.
void set_icons(::Display* d, Atom property, Window& w) {
    std::vector<long> data;
    for (HICON icon : {w.icon_big, w.icon_small}) {
        const auto image = icon ? icon_image(icon) : std::nullopt;
        if (!image) continue;
        data.push_back(image->width);
        data.push_back(image->height);
        for (std::uint32_t p : image->argb) data.push_back(static_cast<long>(p));
    }
    const auto xw = static_cast<::Window>(w.xid);
    if (data.empty()) XDeleteProperty(d, xw, property);
    else
        XChangeProperty(d, xw, property, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    w.x_icons = {w.icon_big, w.icon_small};
}

std::uint8_t vk_of(KeySym sym) {
    if (sym >= XK_a && sym <= XK_z) return static_cast<std::uint8_t>('A' + (sym - XK_a));
    if (sym >= XK_A && sym <= XK_Z) return static_cast<std::uint8_t>(sym);
    if (sym >= XK_0 && sym <= XK_9) return static_cast<std::uint8_t>(sym);
    if (sym >= XK_F1 && sym <= XK_F12) return static_cast<std::uint8_t>(VK_F1 + (sym - XK_F1));
    switch (sym) {
    case XK_Return:
    case XK_KP_Enter: return VK_RETURN;
    case XK_Tab:
    case XK_ISO_Left_Tab: return VK_TAB;
    case XK_Escape: return VK_ESCAPE;
    case XK_BackSpace: return VK_BACK;
    case XK_Delete: return VK_DELETE;
    case XK_Insert: return VK_INSERT;
    case XK_Home: return VK_HOME;
    case XK_End: return VK_END;
    case XK_Prior: return VK_PRIOR;
    case XK_Next: return VK_NEXT;
    case XK_Left: return VK_LEFT;
    case XK_Up: return VK_UP;
    case XK_Right: return VK_RIGHT;
    case XK_Down: return VK_DOWN;
    case XK_Menu: return VK_APPS;
    case XK_space: return VK_SPACE;
    case XK_Shift_L:
    case XK_Shift_R: return VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R: return VK_CONTROL;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L: return VK_MENU;
    default: return 0;
    }
}

// The character a key symbol types (0: none, or one the layer derives itself).
char32_t char_of(KeySym sym) {
    if (sym >= 0x20 && sym <= 0x7E) return static_cast<char32_t>(sym);
    if (sym >= 0xA0 && sym <= 0xFF) return static_cast<char32_t>(sym);
    if (sym >= 0x1000100 && sym <= 0x110FFFF) return static_cast<char32_t>(sym - 0x1000000);
    return 0;
}

// The corner radius the desktop window manager gives a window that asks for rounded corners
// (DWMWA_WINDOW_CORNER_PREFERENCE: DWMWCP_ROUND 8 pixels, DWMWCP_ROUNDSMALL 4, at 96 DPI); 0 for
// square corners, and for a maximised window, which the manager never rounds.
std::int32_t corner_radius(const Window& w, std::uint32_t dpi) {
    const auto preference = w.dwm.find(DWMWA_WINDOW_CORNER_PREFERENCE);
    if (preference == w.dwm.end() || w.zoomed) return 0;
    const std::int32_t base = preference->second == 2 ? 8 : preference->second == 3 ? 4 : 0;
    return static_cast<std::int32_t>((static_cast<std::int64_t>(base) * dpi + 48) / 96);
}

// The rows of a rectangle with rounded corners of radius r, as X rectangles: a pixel belongs to it
// when its centre lies inside the outline.
std::vector<XRectangle> rounded_rows(std::int32_t width, std::int32_t height, std::int32_t r) {
    r = std::min({r, width / 2, height / 2});
    std::vector<XRectangle> rows;
    auto row = [&](std::int32_t y, std::int32_t inset) {
        rows.push_back(
            {static_cast<short>(inset), static_cast<short>(y), static_cast<unsigned short>(width - 2 * inset), 1});
    };
    for (std::int32_t y = 0; y < r; ++y) {
        const double dy = r - (y + 0.5);
        const std::int32_t inset = static_cast<std::int32_t>(std::ceil(r - std::sqrt(double(r) * r - dy * dy) - 0.5));
        row(y, std::max(0, inset));
    }
    if (height > 2 * r)
        rows.push_back({0, static_cast<short>(r), static_cast<unsigned short>(width),
                        static_cast<unsigned short>(height - 2 * r)});
    for (std::int32_t y = r - 1; y >= 0; --y) {
        const XRectangle top = rows[static_cast<std::size_t>(y)];
        row(height - 1 - y, top.x);
    }
    return rows;
}

// Gives the X window the rounded outline its corner preference asks for, so that no corner
// shows outside it: without a compositor nothing else would hide the corners' clear pixels.
template <class Dpi>
void shape(::Display* d, Window& w, Dpi dpi) {
    const std::int32_t width = std::max(1, w.rect.right - w.rect.left),
                       height = std::max(1, w.rect.bottom - w.rect.top);
    const bool asks = w.dwm.count(DWMWA_WINDOW_CORNER_PREFERENCE) && !w.zoomed;
    if (!asks && std::get<0>(w.x_shape) == 0) return;
    const std::int32_t r = asks ? corner_radius(w, dpi()) : 0;
    const auto wanted_shape = std::tuple{r, r ? width : 0, r ? height : 0};
    if (w.x_shape == wanted_shape) return;
    const auto xw = static_cast<::Window>(w.xid);
    if (r == 0) {
        XShapeCombineMask(d, xw, ShapeBounding, 0, 0, None, ShapeSet);
    } else {
        std::vector<XRectangle> rows = rounded_rows(width, height, r);
        XShapeCombineRectangles(d, xw, ShapeBounding, 0, 0, rows.data(), static_cast<int>(rows.size()), ShapeSet,
                                YXBanded);
    }
    w.x_shape = wanted_shape;
}

HWND window_of(State& s, ::Window xid) {
    for (auto& [h, w] : s.windows)
        if (w.xid == xid) return h;
    return 0;
}

}  // namespace

bool wanted() {
    const char* choice = std::getenv("FT_DISPLAY");
    if (choice && *choice) {
        if (std::strcmp(choice, "x11") != 0) return false;
    } else if (!std::getenv("DISPLAY")) {
        return false;
    }
    auto& c = conn();
    std::lock_guard lock(c.m);
    return display_locked() != nullptr;
}

namespace {

// The work area a window manager announces for the current desktop (_NET_WORKAREA: x, y, width
// and height for each desktop, in root coordinates); none without one.
std::optional<RECT> announced_work_area(::Display* d, const Connection& c) {
    auto cardinals = [&](Atom property) {
        std::vector<long> out;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, DefaultRootWindow(d), property, 0, 1024, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data) == Success &&
            data && type == XA_CARDINAL && format == 32) {
            const long* values = reinterpret_cast<const long*>(data);
            out.assign(values, values + count);
        }
        if (data) XFree(data);
        return out;
    };
    const std::vector<long> areas = cardinals(c.net_workarea);
    const std::vector<long> desktop = cardinals(c.net_current_desktop);
    std::size_t at = desktop.empty() ? 0 : static_cast<std::size_t>(desktop.front()) * 4;
    if (at + 4 > areas.size()) at = 0;
    if (areas.size() < 4 || areas[at + 2] <= 0 || areas[at + 3] <= 0) return std::nullopt;
    const auto edge = [](long v) { return static_cast<std::int32_t>(std::clamp<long>(v, -(1L << 30), 1L << 30)); };
    return RECT{edge(areas[at]), edge(areas[at + 1]), edge(areas[at] + areas[at + 2]),
                edge(areas[at + 1] + areas[at + 3])};
}

// The server's monitors (lock of the connection held).
std::vector<ScreenMonitor> monitors_locked(::Display* d, const Connection& c) {
    std::vector<ScreenMonitor> out;
    if (c.randr_monitors) {
        int count = 0;
        XRRMonitorInfo* listed = XRRGetMonitors(d, DefaultRootWindow(d), True, &count);
        for (int i = 0; listed && i < count; ++i) {
            const XRRMonitorInfo& m = listed[i];
            if (m.width <= 0 || m.height <= 0) continue;
            const RECT r{m.x, m.y, m.x + m.width, m.y + m.height};
            // The primary monitor comes first, as Windows numbers it.
            if (m.primary) out.insert(out.begin(), {r, r});
            else out.push_back({r, r});
        }
        if (listed) XRRFreeMonitors(listed);
    }
    if (out.empty()) {
        const RECT r{0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
        out.push_back({r, r});
    }
    // A window manager's work area spans all monitors: each monitor's is its share of it.
    if (const std::optional<RECT> announced = announced_work_area(d, c))
        for (ScreenMonitor& m : out) {
            const RECT share{std::max(m.rect.left, announced->left), std::max(m.rect.top, announced->top),
                             std::min(m.rect.right, announced->right), std::min(m.rect.bottom, announced->bottom)};
            if (share.left < share.right && share.top < share.bottom) m.work = share;
        }
    return out;
}

// The DPI of the window's monitor (lock of the connection held).
std::uint32_t dpi_locked(::Display* d, const Connection& c, const Window& w) {
    return dpi_on_screen(monitors_locked(d, c), {(w.rect.left + w.rect.right) / 2, (w.rect.top + w.rect.bottom) / 2});
}

}  // namespace

std::optional<std::vector<ScreenMonitor>> monitors() {
    if (!wanted()) return std::nullopt;
    auto& c = conn();
    std::lock_guard lock(c.m);
    ::Display* d = display_locked();
    if (!d) return std::nullopt;
    return monitors_locked(d, c);
}

void sync_locked(State& s) {
    auto& c = conn();
    std::lock_guard lock(c.m);
    bool any = false;
    for (auto& [h, w] : s.windows) any = any || w.x11;
    if (!any) return;
    ::Display* d = display_locked();
    if (!d) return;
    std::vector<::Window> stack;  // topmost first
    for (HWND h : s.z) {
        Window* w = find(h);
        if (!w || !shown_through_x(*w)) continue;
        const bool show = w->visible && !w->iconic && !w->destroying && w->painted;
        const unsigned width = static_cast<unsigned>(std::max(1, w->rect.right - w->rect.left));
        const unsigned height = static_cast<unsigned>(std::max(1, w->rect.bottom - w->rect.top));
        if (!w->xid && show) {
            XSetWindowAttributes a{};
            a.override_redirect = is_popup(*w) ? True : False;
            a.background_pixmap = None;
            a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                KeyReleaseMask | StructureNotifyMask | FocusChangeMask;
            const ::Window xw =
                XCreateWindow(d, DefaultRootWindow(d), w->rect.left, w->rect.top, width, height, 0, CopyFromParent,
                              InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixmap | CWEventMask, &a);
            XSetWMProtocols(d, xw, &c.wm_delete, 1);
            XStoreName(d, xw, w->title.c_str());
            // No decorations: the window draws its own frame.
            const long hints[5] = {2, 0, 0, 0, 0};
            XChangeProperty(d, xw, c.motif_hints, c.motif_hints, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(hints), 5);
            w->xid = xw;
            w->x_rect = w->rect;
        }
        if (!w->xid) continue;
        if (w->x_icons != std::pair{w->icon_big, w->icon_small}) set_icons(d, c.net_wm_icon, *w);
        shape(d, *w, [&] { return dpi_locked(d, c, *w); });
        if (!(w->x_rect == w->rect)) {
            XMoveResizeWindow(d, static_cast<::Window>(w->xid), w->rect.left, w->rect.top, width, height);
            w->x_rect = w->rect;
        }
        if (show && !w->x_mapped) {
            XMapWindow(d, static_cast<::Window>(w->xid));
            w->x_mapped = true;
            put(d, *w, 0, 0, w->pixel_width, w->pixel_height);
        } else if (!show && w->x_mapped) {
            XUnmapWindow(d, static_cast<::Window>(w->xid));
            w->x_mapped = false;
        }
        if (w->x_mapped) stack.push_back(static_cast<::Window>(w->xid));
    }
    // The active window takes the keyboard focus once it is shown.
    static ::Window focused = 0;
    if (Window* active = s.active ? find(s.active) : nullptr; active && active->x_mapped && active->xid != focused) {
        XSetInputFocus(d, static_cast<::Window>(active->xid), RevertToParent, CurrentTime);
        focused = static_cast<::Window>(active->xid);
    } else if (!s.active) {
        focused = 0;
    }
    static std::vector<::Window> last_stack;
    if (stack.size() > 1 && stack != last_stack) XRestackWindows(d, stack.data(), static_cast<int>(stack.size()));
    last_stack = stack;
    XFlush(d);
}

void present_locked(Window& w, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    if (!w.xid) return;
    auto& c = conn();
    std::lock_guard lock(c.m);
    if (!c.display) return;
    put(c.display, w, x0, y0, x1, y1);
    XFlush(c.display);
}

void destroy_locked(Window& w) {
    if (!w.xid) return;
    auto& c = conn();
    std::lock_guard lock(c.m);
    if (c.display) {
        XDestroyWindow(c.display, static_cast<::Window>(w.xid));
        XFlush(c.display);
    }
    w.xid = 0;
    w.x_mapped = false;
}

void capture_locked(State& s) {
    auto& c = conn();
    std::lock_guard lock(c.m);
    if (!c.display) return;
    Window* w = s.capture ? find(s.capture) : nullptr;
    if (w && w->xid && w->x_mapped) {
        XGrabPointer(c.display, static_cast<::Window>(w->xid), False,
                     ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync, None, None,
                     CurrentTime);
    } else {
        XUngrabPointer(c.display, CurrentTime);
    }
    XFlush(c.display);
}

void cursor_locked(State& s) {
    auto& c = conn();
    std::lock_guard lock(c.m);
    if (!c.display) return;
    Window* w = s.hover ? find(s.hover) : nullptr;
    if (!w || !w->xid) return;
    static constexpr std::pair<HCURSOR, unsigned> shapes[] = {
        {IDC_ARROW, XC_left_ptr},    {IDC_HAND, XC_hand2},  {IDC_IBEAM, XC_xterm},  {IDC_WAIT, XC_watch},
        {IDC_APPSTARTING, XC_watch}, {IDC_NO, XC_X_cursor}, {IDC_SIZEALL, XC_fleur}};
    std::size_t at = 0;
    for (std::size_t i = 0; i < std::size(shapes); ++i)
        if (shapes[i].first == s.cursor) at = i;
    if (!c.cursors[at]) c.cursors[at] = XCreateFontCursor(c.display, shapes[at].second);
    XDefineCursor(c.display, static_cast<::Window>(w->xid), c.cursors[at]);
    XFlush(c.display);
}

void sync() {
    auto& c = conn();
    std::lock_guard lock(c.m);
    if (c.tried) (void)display_locked();
    if (c.display) XSync(c.display, False);
}

int fd() {
    auto& c = conn();
    std::lock_guard lock(c.m);
    return c.display && c.tried ? ConnectionNumber(c.display) : -1;
}

bool events_waiting() {
    auto& c = conn();
    std::lock_guard lock(c.m);
    return c.display && XEventsQueued(c.display, QueuedAfterReading) > 0;
}

void take_events() {
    std::vector<XEvent> events;
    {
        auto& c = conn();
        std::lock_guard lock(c.m);
        if (!c.display) return;
        while (XPending(c.display) > 0) {
            XEvent e;
            XNextEvent(c.display, &e);
            events.push_back(e);
        }
    }
    auto& c = conn();
    for (XEvent& e : events) {
        auto& s = state();
        std::unique_lock lock(s.m);
        const HWND h = window_of(s, e.xany.window);
        if (!h) continue;
        RawInput raw;
        switch (e.type) {
        case MotionNotify:
            raw.kind = RawInput::Kind::Move;
            raw.pt = {e.xmotion.x_root, e.xmotion.y_root};
            queue_input_locked(raw);
            break;
        case ButtonPress:
        case ButtonRelease: {
            const unsigned b = e.xbutton.button;
            // Wheel notches come as presses of buttons 4 to 7.
            if (b >= 4 && b <= 7) {
                if (e.type == ButtonRelease) break;
                raw.kind = RawInput::Kind::Wheel;
                raw.delta = (b == 4 || b == 7) ? WHEEL_DELTA : -WHEEL_DELTA;
                raw.horizontal = b >= 6;
                s.cursor_pos = {e.xbutton.x_root, e.xbutton.y_root};
                queue_input_locked(raw);
                break;
            }
            if (b < 1 || b > 3) break;
            raw.kind = RawInput::Kind::Move;
            raw.pt = {e.xbutton.x_root, e.xbutton.y_root};
            queue_input_locked(raw);
            raw.kind = RawInput::Kind::Button;
            raw.button = b == 1 ? 0 : b == 3 ? 1 : 2;
            raw.down = e.type == ButtonPress;
            queue_input_locked(raw);
            break;
        }
        case KeyPress:
        case KeyRelease: {
            char buf[16];
            KeySym sym = 0;
            XLookupString(&e.xkey, buf, sizeof buf, &sym, nullptr);
            raw.kind = RawInput::Kind::Key;
            raw.vk = vk_of(sym);
            if (!raw.vk) raw.vk = VK_PACKET;
            raw.down = e.type == KeyPress;
            // With Ctrl the layer derives the control character itself.
            raw.ch = (e.xkey.state & ControlMask) ? 0 : char_of(sym);
            if (raw.vk == VK_PACKET && !raw.ch) break;
            queue_input_locked(raw);
            break;
        }
        case Expose:
            // The window keeps its own pixels, as a composited desktop keeps a window's surface.
            if (Window* w = find(h))
                present_locked(*w, e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width,
                               e.xexpose.y + e.xexpose.height);
            break;
        case FocusOut:
            if (e.xfocus.mode == NotifyNormal && e.xfocus.detail != NotifyInferior && s.active == h) {
                // Only a focus that went to a window of another program ends the activation.
                ::Window to = 0;
                int revert = 0;
                {
                    std::lock_guard xlock(c.m);
                    if (c.display) XGetInputFocus(c.display, &to, &revert);
                }
                if (!window_of(s, to)) {
                    raw.kind = RawInput::Kind::Deactivate;
                    queue_input_locked(raw);
                }
            }
            break;
        case ClientMessage:
            if (static_cast<Atom>(e.xclient.message_type) == c.wm_protocols &&
                static_cast<Atom>(e.xclient.data.l[0]) == c.wm_delete)
                (void)post_locked(h, WM_CLOSE, 0, 0);
            break;
        default: break;
        }
    }
}

}  // namespace ft::win::ui::x11

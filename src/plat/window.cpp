/*
 * Keeps this process's windows in one process-wide ui::State guarded by a mutex. It holds classes
 * keyed by ASCII-lowered name, windows by handle, a z-order list with the topmost band first, and
 * the active and focus windows. Handles come from the machine-wide windows.json store, so other
 * programs can find a window by class and title. Listings of ended processes are pruned when the
 * next window is made. Calls change state under the lock and release it before sending messages,
 * because window procedures call back into these functions while handling them.
 */
#include "plat/window.h"

#include "plat/clock.h"
#include "plat/internal.h"
#include "plat/machine.h"
#include "plat/panic.h"
#include "plat/text.h"
#include "plat/ui_state.h"

#include <unistd.h>

#include <algorithm>

namespace ft::win {

using nlohmann::json;

namespace ui {

State& state() {
    static State* s = new State;  // process-wide, never freed: threads may outlive static destructors
    return *s;
}

// Finds any window this process knows, one being destroyed included; callers hold the state lock
// while they use the pointer.
Window* find(HWND h) {
    auto& s = state();
    auto it = s.windows.find(h);
    return it == s.windows.end() ? nullptr : &it->second;
}

// Changes that need the owning thread, such as DestroyWindow, compare against the thread that
// created the window.
bool own(const Window& w) { return w.thread == std::this_thread::get_id(); }

// Moves `h` in the z list, whose front is the top, with topmost windows forming a band before the
// rest. HWND_BOTTOM puts it last in its band; a listed window as insert_after puts it just below
// that window; anything else puts it first in its band. With z [T1, T2, A, B], a non-topmost C
// given HWND_TOP lands before A: [T1, T2, C, A, B].
void raise_in_z(State& s, HWND h, HWND insert_after) {
    // Removed first so that its old place does not count when the end of the band is found.
    s.z.erase(std::remove(s.z.begin(), s.z.end(), h), s.z.end());
    Window* w = find(h);
    const bool topmost = w && (w->ex_style & WS_EX_TOPMOST);
    // The band ends at the first window that is not topmost; a handle no longer known also ends
    // it.
    auto band_end = std::find_if(s.z.begin(), s.z.end(), [](HWND o) {
        Window* ow = find(o);
        return !ow || !(ow->ex_style & WS_EX_TOPMOST);
    });
    if (insert_after == HWND_BOTTOM) {
        if (topmost) s.z.insert(band_end, h);
        else s.z.push_back(h);
        return;
    }
    if (insert_after != HWND_TOP && insert_after != HWND_TOPMOST && insert_after != HWND_NOTOPMOST) {
        // An insert_after that is not in the list falls through to the top of the band.
        auto at = std::find(s.z.begin(), s.z.end(), insert_after);
        if (at != s.z.end()) {
            s.z.insert(at + 1, h);
            return;
        }
    }
    s.z.insert(topmost ? s.z.begin() : band_end, h);
}

}  // namespace ui

using namespace ui;

namespace {

bool live(const json& w) {
    // A listed window counts only while process_alive accepts its pid together with the start
    // ticks recorded when it was listed.
    return plat_internal::process_alive(w.value("pid", 0u), w.value("start", std::uint64_t{0}));
}

Window* own_window(HWND h) {
    Window* w = find(h);
    // Most calls reach windows through this, so a window being destroyed looks gone to them.
    return w && !w->destroying ? w : nullptr;
}

// Keeps the overlapping top-left part of the old pixels and fills the rest with 0xFFFFFFFF. Going
// from 4×3 to 2×5 copies the first 2 pixels of each of the 3 old rows, and rows 4 and 5 are fill
// only; an inverted rectangle counts as size zero.
void resize_pixels(Window& w) {
    const std::int32_t width = std::max(0, w.rect.right - w.rect.left);
    const std::int32_t height = std::max(0, w.rect.bottom - w.rect.top);
    if (width == w.pixel_width && height == w.pixel_height) return;
    std::vector<std::uint32_t> next(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xFFFFFFFFu);
    for (std::int32_t y = 0; y < std::min(height, w.pixel_height); ++y)
        std::copy_n(w.pixels.begin() + static_cast<std::ptrdiff_t>(y) * w.pixel_width, std::min(width, w.pixel_width),
                    next.begin() + static_cast<std::ptrdiff_t>(y) * width);
    w.pixels = std::move(next);
    w.pixel_width = width;
    w.pixel_height = height;
}

bool may_activate(const Window& w) { return !(w.ex_style & WS_EX_NOACTIVATE); }

std::string fold(std::string_view name) { return text::ascii_lower(name); }

}  // namespace

// --- Classes and windows.

Status RegisterClassExW(const WNDCLASSEXW& cls) {
    if (auto code = ui_fault("RegisterClassExW")) return Error::win32("RegisterClassExW", *code);
    // An empty name or a missing procedure is rejected first. A name that folds to an existing
    // class fails with ERROR_CLASS_ALREADY_EXISTS, so "Main" and "MAIN" collide.
    if (cls.lpszClassName.empty() || !cls.lpfnWndProc) return Error::win32("RegisterClassExW", ERROR_INVALID_PARAMETER);
    auto& s = state();
    std::lock_guard lock(s.m);
    auto [it, made] =
        s.classes.try_emplace(fold(cls.lpszClassName), Class{cls.lpfnWndProc, cls.hCursor, cls.hIcon, cls.hIconSm});
    if (!made) return Error::win32("RegisterClassExW", ERROR_CLASS_ALREADY_EXISTS);
    return success();
}

Status UnregisterClassW(std::string_view class_name) {
    auto& s = state();
    std::lock_guard lock(s.m);
    if (s.classes.erase(fold(class_name)) == 0) return Error::win32("UnregisterClassW", ERROR_CANNOT_FIND_WND_CLASS);
    return success();
}

// Kept in the CREATESTRUCTW that WM_NCCREATE and WM_CREATE point to.
struct CREATESTRUCTW {
    LONG_PTR lpCreateParams = 0;
    HWND hwndParent = 0;
    std::int32_t cy = 0, cx = 0, y = 0, x = 0;
    std::uint32_t style = 0;
    std::string_view lpszName, lpszClass;
    std::uint32_t dwExStyle = 0;
};

Result<HWND> CreateWindowExW(std::uint32_t ex_style, std::string_view class_name, std::string_view title,
                             std::uint32_t style, std::int32_t x, std::int32_t y, std::int32_t width,
                             std::int32_t height, HWND owner, LONG_PTR create_param) {
    if (auto code = ui_fault("CreateWindowExW")) return Error::win32("CreateWindowExW", *code);
    Class cls;
    {
        auto& s = state();
        std::lock_guard lock(s.m);
        auto it = s.classes.find(fold(class_name));
        if (it == s.classes.end()) return Error::win32("CreateWindowExW", ERROR_CANNOT_FIND_WND_CLASS);
        cls = it->second;
        // The owner must be a live window of this process; its thread is not checked.
        if (owner && !own_window(owner)) return Error::win32("CreateWindowExW", ERROR_INVALID_WINDOW_HANDLE);
    }
    // The thread's queue, and with it the program's wake pipe, exist before the machine lists the
    // window: another program may post to it as soon as it is listed, and a post that finds no
    // pipe to wake would wait unseen on the machine.
    (void)own_queue();
    // The machine names the window, so that no later window of any program gets its handle.
    const auto pid = static_cast<std::uint32_t>(::getpid());
    HWND made = 0;
    TRY_STATUS(machine::update_store("windows.json", json::object(), [&](json& all) {
        // Handles start at 0x10010 and step by 0x10 across every program on the machine: the first
        // window gets 0x10010, the next 0x10020.
        made = all.value("next", HWND{0x10010});
        all["next"] = made + 0x10;
        // Windows of programs that ended went with them.
        if (all.contains("windows"))
            for (auto it = all["windows"].begin(); it != all["windows"].end();)
                it = live(*it) ? std::next(it) : all["windows"].erase(it);
        all["windows"][std::to_string(made)] = {{"class", class_name},
                                                {"title", title},
                                                {"pid", pid},
                                                {"start", plat_internal::process_start_ticks(pid)},
                                                {"queue", json::array()}};
        return true;
    }));
    const bool through_x11 = x11::wanted();
    // Only x decides the position and only width the size, so a default width with a given x keeps
    // the given x and y.
    if (width == CW_USEDEFAULT || x == CW_USEDEFAULT) {
        // Windows opens such a window on the primary monitor. There the primary is the one at the
        // origin; on an X server it need not be, so this is the primary's work area (the layer's
        // monitor 1), not the work area at (0,0).
        const RECT work = primary_work_area();
        if (x == CW_USEDEFAULT) x = work.left + 26, y = work.top + 26;
        if (width == CW_USEDEFAULT) width = 640, height = 480;
    }
    {
        auto& s = state();
        std::lock_guard lock(s.m);
        Window w;
        w.handle = made;
        w.class_name = std::string(class_name);
        w.proc = cls.proc;
        w.class_cursor = cls.cursor;
        w.icon_big = cls.icon;
        w.icon_small = cls.icon_small;
        w.thread = std::this_thread::get_id();
        w.owner = owner;
        // WS_VISIBLE is held back and applied by ShowWindow after WM_CREATE, so the procedure
        // finishes creating before the window is shown and activated; visibility lives in its own
        // flag.
        w.style = style & ~WS_VISIBLE;
        w.ex_style = ex_style;
        w.title = std::string(title);
        // A negative width or height gives an empty rectangle at (x, y).
        w.rect = {x, y, x + std::max(0, width), y + std::max(0, height)};
        w.restore_rect = w.rect;
        w.enabled = !(style & WS_DISABLED);
        w.x11 = through_x11;
        resize_pixels(w);
        s.windows.emplace(made, std::move(w));
        // A new window goes on top of its band.
        raise_in_z(s, made, HWND_TOP);
    }
    note_display_baseline();
    // The fields follow CREATESTRUCTW's order: cy before cx, and y before x.
    CREATESTRUCTW cs{create_param, owner, height, width, y, x, style, title, class_name, ex_style};
    const auto cs_param = static_cast<LPARAM>(reinterpret_cast<std::intptr_t>(&cs));
    // WM_NCCREATE returning 0 or WM_CREATE returning -1 refuses the window. It is then destroyed,
    // with WM_DESTROY and WM_NCDESTROY sent, and no handle is returned.
    if (SendMessageW(made, WM_NCCREATE, 0, cs_param) == 0 || SendMessageW(made, WM_CREATE, 0, cs_param) == -1) {
        (void)DestroyWindow(made);
        return Error::win32("CreateWindowExW", ERROR_CANCELLED)
            .context("the window procedure refused to create the window");
    }
    if (style & WS_VISIBLE) ShowWindow(made, SW_SHOW);
    return made;
}

Status DestroyWindow(HWND window) {
    std::vector<HWND> owned;
    {
        auto& s = state();
        std::lock_guard lock(s.m);
        Window* w = find(window);
        if (!w || w->destroying) return Error::win32("DestroyWindow", ERROR_INVALID_WINDOW_HANDLE);
        if (!own(*w)) return Error::win32("DestroyWindow", ERROR_ACCESS_DENIED);
        // Marked first, so own_window and IsWindow treat it as gone from here on, and a second
        // DestroyWindow, even one from an owned window's procedure, fails.
        w->destroying = true;
        for (auto& [h, o] : s.windows)
            if (o.owner == window && !o.destroying) owned.push_back(h);
    }
    // Owned windows are destroyed before their owner, each through the full sequence, so chains of
    // ownership are followed by recursion.
    for (HWND h : owned) (void)DestroyWindow(h);
    bool was_active = false;
    HWND owner = 0;
    {
        auto& s = state();
        std::lock_guard lock(s.m);
        // find rather than own_window, since the window is already marked as destroying.
        Window* w = find(window);
        owner = w->owner;
        was_active = s.active == window;
        if (w->visible) screen_changed_locked();
        w->visible = false;
    }
    if (was_active) {
        auto& s = state();
        {
            std::lock_guard lock(s.m);
            s.active = s.focus = 0;
        }
        // The owner takes the activation back, as Windows gives it to the next window in line.
        if (owner && IsWindowVisible(owner)) SetActiveWindow(owner);
    }
    // The capture is released before WM_DESTROY, so the procedure never sees itself holding it
    // while being destroyed.
    if (GetCapture() == window) ReleaseCapture();
    // The window stays in the map through both messages and is erased only after them.
    SendMessageW(window, WM_DESTROY, 0, 0);
    SendMessageW(window, WM_NCDESTROY, 0, 0);
    {
        auto& s = state();
        std::lock_guard lock(s.m);
        forget_window_locked(window);
        x11::destroy_locked(*find(window));
        s.windows.erase(window);
        s.z.erase(std::remove(s.z.begin(), s.z.end(), window), s.z.end());
    }
    (void)machine::update_store("windows.json", json::object(), [&](json& all) {
        return all.contains("windows") && all["windows"].erase(std::to_string(window)) > 0;
    });
    return success();
}

bool IsWindow(HWND window) {
    auto& s = state();
    std::lock_guard lock(s.m);
    return own_window(window) != nullptr;
}

HWND FindWindowW(std::string_view class_name, std::optional<std::string_view> title) {
    auto all = machine::read_store("windows.json");
    if (!all || !all->contains("windows")) return 0;
    const auto self = static_cast<std::uint32_t>(::getpid());
    for (auto& [id, w] : (*all)["windows"].items()) {
        // Classes compare without ASCII case and titles exactly; no title matches any title.
        if (!text::iequals_ascii(w.value("class", ""), class_name) || !live(w)) continue;
        if (title && w.value("title", "") != *title) continue;
        // The machine lists a window of this program just before its making completes; until it
        // exists here it is not found, as no Windows call could use it yet.
        if (w.value("pid", 0u) == self && !IsWindow(std::stoull(id))) continue;
        // The first match in the store's iteration order is returned.
        return std::stoull(id);
    }
    return 0;
}

std::uint32_t GetWindowThreadProcessId(HWND window) {
    auto all = machine::read_store("windows.json");
    if (!all || !all->contains("windows")) return 0;
    auto& ws = (*all)["windows"];
    const std::string id = std::to_string(window);
    return ws.contains(id) ? ws[id].value("pid", 0u) : 0;
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
    auto& s = state();
    std::lock_guard lock(s.m);
    // As on Windows, a window's data stays readable through its WM_DESTROY and WM_NCDESTROY,
    // where its procedure frees what it keeps there.
    Window* w = find(window);
    if (!w) return 0;
    switch (index) {
    case GWLP_USERDATA: return w->userdata;
    case GWL_STYLE:
        // The bits tracked in their own flags are put back, so callers see WS_VISIBLE,
        // WS_DISABLED, WS_MINIMIZE and WS_MAXIMIZE as on Windows.
        return static_cast<LONG_PTR>(w->style | (w->visible ? WS_VISIBLE : 0u) | (w->enabled ? 0u : WS_DISABLED) |
                                     (w->iconic ? WS_MINIMIZE : 0u) | (w->zoomed ? WS_MAXIMIZE : 0u));
    case GWL_EXSTYLE: return w->ex_style;
    default: return 0;
    }
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
    auto& s = state();
    std::lock_guard lock(s.m);
    Window* w = find(window);
    if (!w) return 0;
    LONG_PTR old = 0;
    switch (index) {
    case GWLP_USERDATA: old = w->userdata, w->userdata = value; break;
    // WS_VISIBLE and WS_DISABLED are dropped because they change only through ShowWindow and
    // EnableWindow. The old value returned is the stored style, without the bits GetWindowLongPtrW
    // adds.
    case GWL_STYLE: old = w->style, w->style = static_cast<std::uint32_t>(value) & ~(WS_VISIBLE | WS_DISABLED); break;
    case GWL_EXSTYLE:
        old = w->ex_style;
        w->ex_style = static_cast<std::uint32_t>(value);
        // Any extended-style change, topmost included, marks the screen changed, whether or not
        // the window is visible.
        screen_changed_locked();
        break;
    default: break;
    }
    return old;
}

HWND GetWindow(HWND window, UINT command) {
    auto& s = state();
    std::lock_guard lock(s.m);
    Window* w = own_window(window);
    // Only GW_OWNER is answered; every other command gives 0.
    return w && command == GW_OWNER ? w->owner : 0;
}

#define FT_WINDOW_FLAG(name, expr)      \
    bool name(HWND window) {            \
        auto& s = state();              \
        std::lock_guard lock(s.m);      \
        Window* w = own_window(window); \
        return w && (expr);             \
    }
FT_WINDOW_FLAG(IsWindowVisible, w->visible)
FT_WINDOW_FLAG(IsWindowEnabled, w->enabled)
FT_WINDOW_FLAG(IsIconic, w->iconic)
FT_WINDOW_FLAG(IsZoomed, w->zoomed)
#undef FT_WINDOW_FLAG

bool EnableWindow(HWND window, bool enable) {
    bool was_disabled = false;
    {
        auto& s = state();
        std::lock_guard lock(s.m);
        Window* w = own_window(window);
        if (!w) return false;
        was_disabled = !w->enabled;
        // Returns whether the window was disabled before; an unchanged state sends no WM_ENABLE.
        if (w->enabled == enable) return was_disabled;
        w->enabled = enable;
    }
    // A window being disabled loses the capture before it hears WM_ENABLE.
    if (!enable && GetCapture() == window) ReleaseCapture();
    deliver(window, WM_ENABLE, enable ? 1 : 0, 0);
    return was_disabled;
}

namespace {

// Stores the rectangle and resizes the pixel buffer under the lock. Outside the lock it sends
// WM_MOVE when the origin moved, and WM_SIZE plus a full invalidation when the size changed. Going
// from {0,0,100,50} to {10,0,110,50} sends only WM_MOVE with (10, 0).
void set_rect(HWND window, RECT rect) {
    RECT old;
    {
        auto& s = state();
        std::lock_guard lock(s.m);
        Window* w = own_window(window);
        if (!w) return;
        old = w->rect;
        w->rect = rect;
        resize_pixels(*w);
        if (w->visible) screen_changed_locked();
    }
    const std::int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (old.left != rect.left || old.top != rect.top) deliver(window, WM_MOVE, 0, make_lparam(rect.left, rect.top));
    if (old.right - old.left != width || old.bottom - old.top != height) {
        WPARAM kind = SIZE_RESTORED;
        if (IsIconic(window)) kind = SIZE_MINIMIZED;
        else if (IsZoomed(window)) kind = SIZE_MAXIMIZED;
        deliver(window, WM_SIZE, kind, make_lparam(width, height));
        InvalidateRect(window, nullptr, true);
    }
}

}  // namespace

bool ShowWindow(HWND window, int command) {
    bool was_visible = false, activate = false, deactivate = false, was_iconic = false;
    std::optional<RECT> new_rect;
    {
        auto& s = state();
        std::lock_guard lock(s.m);
        Window* w = own_window(window);
        if (!w) return false;
        was_visible = w->visible;
        was_iconic = w->iconic;
        switch (command) {
        case SW_HIDE:
            w->visible = false;
            deactivate = s.active == window;
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
            // The normal rectangle is saved only when leaving the normal state, so minimizing a
            // maximized window keeps the rectangle from before maximizing.
            if (!w->iconic && !w->zoomed) w->restore_rect = w->rect;
            w->iconic = true;
            w->visible = true;
            deactivate = s.active == window;
            break;
        case SW_MAXIMIZE: {
            if (!w->iconic && !w->zoomed) w->restore_rect = w->rect;
            w->iconic = false;
            w->zoomed = true;
            w->visible = true;
            const RECT& r = w->rect;
            // Maximizing fills the work area of the monitor under the window's center; a window at
            // {0,0,200,100} uses the one containing (100, 50).
            new_rect = work_area_at({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
            activate = may_activate(*w);
            break;
        }
        case SW_RESTORE:
        case SW_SHOWNORMAL:
            if (w->iconic || w->zoomed) new_rect = w->restore_rect;
            w->iconic = w->zoomed = false;
            w->visible = true;
            activate = may_activate(*w);
            break;
        case SW_SHOWNOACTIVATE:
        // Shown without activation; the active window stays active.
        case SW_SHOWNA: w->visible = true; break;
        default:  // SW_SHOW
            w->visible = true;
            activate = may_activate(*w);
            break;
        }
        // Minimizing marks the screen changed even when the window was already minimized and
        // visible.
        if (was_visible != w->visible || new_rect || command == SW_MINIMIZE || command == SW_SHOWMINIMIZED)
            screen_changed_locked();
    }
    // WM_SHOWWINDOW goes only when visibility changed: wparam 1 when shown, 0 when hidden.
    if (was_visible != IsWindowVisible(window)) deliver(window, WM_SHOWWINDOW, was_visible ? 0 : 1, 0);
    if (new_rect) set_rect(window, *new_rect);
    if (was_iconic && !IsIconic(window) && !IsZoomed(window)) {
        // Coming back from the task bar is a size change to the window, whatever its rectangle.
        RECT r = GetWindowRect(window).value_or(RECT{});
        deliver(window, WM_SIZE, SIZE_RESTORED, make_lparam(r.right - r.left, r.bottom - r.top));
        InvalidateRect(window, nullptr, true);
    }
    if ((command == SW_MINIMIZE || command == SW_SHOWMINIMIZED)) {
        RECT r = GetWindowRect(window).value_or(RECT{});
        deliver(window, WM_SIZE, SIZE_MINIMIZED, make_lparam(r.right - r.left, r.bottom - r.top));
    }
    if (!was_visible && IsWindowVisible(window)) InvalidateRect(window, nullptr, true);
    // A hidden or minimized active window passes activation to its owner if that owner is visible
    // and not minimized. Otherwise the window is told it lost activation and the process is left
    // with no active or focus window.
    if (deactivate) {
        HWND owner = GetWindow(window, GW_OWNER);
        auto& s = state();
        const HWND next = owner && IsWindowVisible(owner) && !IsIconic(owner) ? owner : 0;
        if (next) {
            SetActiveWindow(next);
        } else {
            deliver(window, WM_NCACTIVATE, 0, 0);
            deliver(window, WM_ACTIVATE, WA_INACTIVE, 0);
            deliver(window, WM_ACTIVATEAPP, 0, 0);
            std::lock_guard lock(s.m);
            s.active = s.focus = 0;
        }
    }
    if (activate) SetActiveWindow(window);
    // The result is the visibility before the call, not whether the command did anything.
    return was_visible;
}

Status SetWindowPos(HWND window, HWND insert_after, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy,
                    UINT flags) {
    if (auto code = ui_fault("SetWindowPos")) return Error::win32("SetWindowPos", *code);
    RECT rect;
    bool activate = false;
    {
        auto& s = state();
        std::lock_guard lock(s.m);
        Window* w = own_window(window);
        if (!w) return Error::win32("SetWindowPos", ERROR_INVALID_WINDOW_HANDLE);
        rect = w->rect;
        // Moving keeps the size, and resizing keeps the left and top that the move may just have
        // set; a negative cx or cy gives zero width or height.
        if (!(flags & SWP_NOMOVE)) rect = {x, y, x + rect.right - rect.left, y + rect.bottom - rect.top};
        if (!(flags & SWP_NOSIZE)) rect.right = rect.left + std::max(0, cx), rect.bottom = rect.top + std::max(0, cy);
        if (!(flags & SWP_NOZORDER)) {
            // Placing a window after another makes it take that window's topmost setting, so it
            // joins the band it was placed in.
            if (insert_after == HWND_TOPMOST) w->ex_style |= WS_EX_TOPMOST;
            else if (insert_after == HWND_NOTOPMOST) w->ex_style &= ~WS_EX_TOPMOST;
            else if (Window* after = insert_after > HWND_BOTTOM ? own_window(insert_after) : nullptr)
                w->ex_style = (w->ex_style & ~WS_EX_TOPMOST) | (after->ex_style & WS_EX_TOPMOST);
            raise_in_z(s, window, insert_after);
            if (w->visible) screen_changed_locked();
        }
        activate = !(flags & SWP_NOACTIVATE) && may_activate(*w);
    }
    // Called even with SWP_NOMOVE and SWP_NOSIZE; an unchanged rectangle sends no messages.
    set_rect(window, rect);
    // With SWP_NOACTIVATE, or for a WS_EX_NOACTIVATE window, SWP_SHOWWINDOW shows the window
    // without activating it.
    if (flags & SWP_SHOWWINDOW) ShowWindow(window, activate ? SW_SHOW : SW_SHOWNA);
    if (flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
    if (activate && IsWindowVisible(window)) SetActiveWindow(window);
    return success();
}

DeferredPositions BeginDeferWindowPos(int expected) {
    DeferredPositions batch;
    batch.entries.reserve(static_cast<std::size_t>(std::max(0, expected)));
    return batch;
}

void DeferWindowPos(DeferredPositions& batch, HWND window, HWND insert_after, std::int32_t x, std::int32_t y,
                    std::int32_t cx, std::int32_t cy, UINT flags) {
    batch.entries.push_back({window, insert_after, x, y, cx, cy, flags});
}

Status EndDeferWindowPos(const DeferredPositions& batch) {
    if (auto code = ui_fault("EndDeferWindowPos")) return Error::win32("EndDeferWindowPos", *code);
    // Entries apply in the order they were deferred and stop at the first failure; the ones before
    // it stay applied.
    for (auto& e : batch.entries)
        TRY_STATUS(SetWindowPos(e.window, e.insert_after, e.x, e.y, e.cx, e.cy, e.flags).context("EndDeferWindowPos"));
    return success();
}

Result<RECT> GetWindowRect(HWND window) {
    auto& s = state();
    std::lock_guard lock(s.m);
    Window* w = own_window(window);
    if (!w) return Error::win32("GetWindowRect", ERROR_INVALID_WINDOW_HANDLE);
    return w->rect;
}

Result<RECT> GetClientRect(HWND window) {
    if (auto code = ui_fault("GetClientRect")) return Error::win32("GetClientRect", *code);
    auto& s = state();
    std::lock_guard lock(s.m);
    Window* w = own_window(window);
    if (!w) return Error::win32("GetClientRect", ERROR_INVALID_WINDOW_HANDLE);
    // There is no frame, so the client area is the whole window placed at (0,0).
    return RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
}

namespace {
// Coordinates move in 32-bit arithmetic that wraps at the ends of the range, as Windows' does.
std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
    // Done in unsigned arithmetic, where wrapping is defined: 0x7FFFFFFF plus 1 gives -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t wrapping_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
}  // namespace

bool ClientToScreen(HWND window, POINT& point) {
    auto r = GetWindowRect(window);
    if (!r) return false;
    // With no frame, client (0,0) is the window rectangle's top-left corner.
    point = {wrapping_add(point.x, r->left), wrapping_add(point.y, r->top)};
    return true;
}

bool ScreenToClient(HWND window, POINT& point) {
    auto r = GetWindowRect(window);
    if (!r) return false;
    point = {wrapping_sub(point.x, r->left), wrapping_sub(point.y, r->top)};
    return true;
}

std::vector<HWND> z_order() {
    auto& s = state();
    std::lock_guard lock(s.m);
    return s.z;
}

std::string GetWindowTextW(HWND window) {
    auto& s = state();
    std::lock_guard lock(s.m);
    Window* w = own_window(window);
    return w ? w->title : std::string();
}

Status SetWindowTextW(HWND window, std::string_view title) {
    {
        auto& s = state();
        std::lock_guard lock(s.m);
        Window* w = own_window(window);
        if (!w) return Error::win32("SetWindowTextW", ERROR_INVALID_WINDOW_HANDLE);
        w->title = std::string(title);
    }
    // The machine listing is updated too, so FindWindowW by title sees the new title; a window
    // missing from the listing makes the callback report no change.
    return machine::update_store("windows.json", json::object(), [&](json& all) {
        const std::string id = std::to_string(window);
        if (!all.contains("windows") || !all["windows"].contains(id)) return false;
        all["windows"][id]["title"] = title;
        return true;
    });
}

// --- Activation.

HWND SetActiveWindow(HWND window) { return ui::activate(window, WA_ACTIVE); }

HWND ui::activate(HWND window, WPARAM how) {
    HWND old = 0;
    {
        auto& s = state();
        std::lock_guard lock(s.m);
        Window* w = own_window(window);
        // A disabled or unknown window cannot be activated and gives 0. Activating the active
        // window sends nothing and returns that window.
        if (!w || !w->enabled) return 0;
        old = s.active;
        if (old == window) return old;
        s.active = window;
        // Focus always moves with activation, and X focus follows.
        s.focus = window;
        x11::sync_locked(s);  // the X focus follows the activation
    }
    // Messages go outside the lock. The old window first hears that it lost activation and focus,
    // then the new one gets WM_ACTIVATE with `how` and WM_SETFOCUS. WM_ACTIVATEAPP goes only when
    // no window was active.
    if (old) {
        deliver(old, WM_NCACTIVATE, 0, 0);
        deliver(old, WM_ACTIVATE, WA_INACTIVE, static_cast<LPARAM>(window));
        deliver(old, WM_KILLFOCUS, window, 0);
    } else {
        deliver(window, WM_ACTIVATEAPP, 1, 0);
    }
    deliver(window, WM_NCACTIVATE, 1, 0);
    deliver(window, WM_ACTIVATE, how, static_cast<LPARAM>(old));
    deliver(window, WM_SETFOCUS, old, 0);
    return old;
}

bool SetForegroundWindow(HWND window) {
    if (!IsWindow(window)) return false;
    {
        auto& s = state();
        std::lock_guard lock(s.m);
        Window* w = own_window(window);
        // A WS_EX_NOACTIVATE window is neither raised nor activated.
        if (!may_activate(*w)) return false;
        raise_in_z(s, window, HWND_TOP);
        screen_changed_locked();
    }
    SetActiveWindow(window);
    return true;
}

HWND GetActiveWindow() {
    auto& s = state();
    std::lock_guard lock(s.m);
    return s.active;
}

// Foreground and active are the same window here.
HWND GetForegroundWindow() { return GetActiveWindow(); }

HWND GetFocus() {
    auto& s = state();
    std::lock_guard lock(s.m);
    return s.focus;
}

Status DwmSetWindowAttribute(HWND window, std::uint32_t attribute, std::int64_t value) {
    if (auto code = ui_fault("DwmSetWindowAttribute"))
        return Error::hresult("DwmSetWindowAttribute", 0x80070000u | *code);
    auto& s = state();
    std::lock_guard lock(s.m);
    Window* w = own_window(window);
    if (!w) return Error::win32("DwmSetWindowAttribute", ERROR_INVALID_WINDOW_HANDLE);
    // Any attribute number is accepted and kept, replacing an earlier value; dwm_attribute reads
    // it back.
    w->dwm[attribute] = value;
    x11::sync_locked(s);  // the display shows the corners asked for
    return success();
}

std::optional<std::int64_t> dwm_attribute(HWND window, std::uint32_t attribute) {
    auto& s = state();
    std::lock_guard lock(s.m);
    Window* w = own_window(window);
    if (!w) return std::nullopt;
    auto it = w->dwm.find(attribute);
    if (it == w->dwm.end()) return std::nullopt;
    return it->second;
}

HICON window_icon(HWND window, WPARAM which) {
    auto& s = state();
    std::lock_guard lock(s.m);
    Window* w = own_window(window);
    if (!w) return 0;
    return which == ICON_BIG ? w->icon_big : w->icon_small;
}

// --- Default behaviour.

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    // Accepting WM_NCCREATE lets CreateWindowExW go on; a procedure that returns 0 without calling
    // here refuses the window.
    case WM_NCCREATE: return 1;
    case WM_CLOSE: (void)DestroyWindow(window); return 0;
    case WM_NCHITTEST: {
        auto r = GetWindowRect(window);
        if (!r) return HTNOWHERE;
        const POINT p{lo_word(lparam), hi_word(lparam)};
        // A point inside the window rectangle, with the right and bottom edges excluded, is client
        // area; there are no frame or caption hits.
        return p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom ? HTCLIENT : HTNOWHERE;
    }
    case WM_NCACTIVATE: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(window, ps);
        EndPaint(window, ps);
        return 0;
    }
    case WM_ERASEBKGND: return 0;
    case WM_MOUSEACTIVATE: return MA_ACTIVATE;
    case WM_SETCURSOR: {
        HCURSOR c = IDC_ARROW;
        // The class cursor applies only over the client area; elsewhere, or with no class cursor,
        // the arrow is shown.
        if (lo_word(lparam) == HTCLIENT) {
            auto& s = state();
            std::lock_guard lock(s.m);
            if (Window* w = own_window(window); w && w->class_cursor) c = w->class_cursor;
        }
        SetCursor(c);
        return 1;
    }
    case WM_NCLBUTTONDOWN:
        // A press on the caption follows the pointer until the button goes up.
        if (wparam == static_cast<WPARAM>(HTCAPTION)) {
            auto& s = state();
            std::lock_guard lock(s.m);
            if (Window* w = own_window(window))
                s.moving = State::Move{window, {lo_word(lparam) - w->rect.left, hi_word(lparam) - w->rect.top}};
        }
        return 0;
    // The context menu: a right click asks for it at the click's screen point, the keyboard
    // (Shift+F10, and the Menu key when it is released) with the point (-1, -1), which tells the
    // window to place the menu at its focus.
    case WM_RBUTTONUP: {
        POINT p{lo_word(lparam), hi_word(lparam)};
        if (ClientToScreen(window, p)) SendMessageW(window, WM_CONTEXTMENU, window, make_lparam(p.x, p.y));
        return 0;
    }
    // Non-client coordinates are already screen coordinates and pass through unchanged.
    case WM_NCRBUTTONUP: SendMessageW(window, WM_CONTEXTMENU, window, lparam); return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        if (wparam == VK_APPS) SendMessageW(window, WM_CONTEXTMENU, window, static_cast<LPARAM>(-1));
        return 0;
    case WM_SYSKEYDOWN:
        // Bit 29 of the key data is the context code, set while Alt is down. Alt+F4 therefore
        // posts WM_CLOSE, and the window closes when the message is handled.
        if (wparam == VK_F4 && (lparam & (1 << 29))) PostMessageW(window, WM_CLOSE, 0, 0).ok();
        if (wparam == VK_F10 && GetKeyState(VK_SHIFT) < 0)
            SendMessageW(window, WM_CONTEXTMENU, window, static_cast<LPARAM>(-1));
        return 0;
    case WM_SETICON: {
        auto& s = state();
        std::lock_guard lock(s.m);
        Window* w = own_window(window);
        if (!w) return 0;
        HICON& slot = wparam == ICON_BIG ? w->icon_big : w->icon_small;
        const HICON old = slot;
        slot = static_cast<HICON>(lparam);
        x11::sync_locked(s);  // the display shows the new icon
        // Returns the icon it replaced, which may be 0.
        return static_cast<LRESULT>(old);
    }
    default: return 0;
    }
}

}  // namespace ft::win

/*
 * Opens, places, reuses and closes popup windows (menus and tooltips) owned by another window on
 * the calling UI thread. `open` takes a parked window of the same owner and kind if there is one,
 * else creates one with its halo. It builds a Host over the given tree, places it against the
 * monitor work area and the owner's client area, and shows it. `popup_wnd_proc` turns outside
 * clicks, capture loss and host Escape or Activate events into one result posted to the owner,
 * followed by WM_CLOSE. On close a popup is hidden and parked per owner and kind rather than
 * destroyed, unless that slot is taken or the owner is gone.
 */
#include "core/ui/ds/popup/popup.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <mutex>

#include "core/ui/ds/layout.h"
#include "core/ui/ds/popup/host_popups.h"
#include "core/ui/ds/paint/gpu.h"
#include "core/ui/ds/probe.h"
#include "plat/clock.h"
#include "plat/display.h"

namespace ft::ds::popup {

namespace {

// Window class names, each registered once per process by the functions below.
constexpr std::string_view POPUP_CLASS = "FerntrackerDsPopup";
constexpr std::string_view HALO_CLASS = "FerntrackerDsHalo";
constexpr float GAP = 6;  // between the anchor and the popup (DIPs)
constexpr float MARGIN = 8;  // a tooltip's distance from its bounds (DIPs)
constexpr float ARROW_MIN = 12;  // the arrow's nearest offset from a tooltip's side (DIPs)
constexpr float BAR_ROOM = 10;  // right padding added to a scrolling menu for its bar

// Per UI thread: the parked popups, the serial counter, the popup theme mode and the counts.
struct ThreadState {
    // At most one parked popup per owner window and kind slot; a second park for the same pair
    // overwrites the first.
    std::map<std::pair<win::HWND, std::uint8_t>, win::HWND> parked;
    // Never 0, because `on_close` treats a WM_CLOSE serial of 0 as matching any opening.
    std::uint32_t next_serial = 1;
    ThemeMode theme_mode = ThemeMode::FollowSystem;
    Made made;
};
// thread_local, so popups parked on one UI thread are invisible to every other thread.
ThreadState& local() {
    thread_local ThreadState state;
    return state;
}

// Factory for new hosts only, not reused ones; it is a process-wide global, not per thread, and
// `set_host_maker(nullptr)` restores Host::create.
HostMaker g_host_maker = &Host::create;

// Slots start at 1: Menu maps to 1 and Tooltip to 2, as the assertion checks.
constexpr std::uint8_t slot_of(PopupKind kind) {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(kind) + 1);
}
static_assert(slot_of(PopupKind::Menu) == 1 && slot_of(PopupKind::Tooltip) == 2);

// Returns the current serial and advances it, wrapping past the top to 1 so 0 is never handed out;
// with next_serial 0xFFFFFFFF it returns that value and leaves 1.
std::uint32_t take_serial() {
    ThreadState& s = local();
    const std::uint32_t serial = s.next_serial;
    s.next_serial = serial == 0xFFFFFFFFu ? 1 : serial + 1;
    return serial;
}

Status register_class(std::string_view name, win::WNDPROC proc, win::HCURSOR cursor) {
    return win::RegisterClassExW({.lpszClassName = std::string(name), .lpfnWndProc = proc, .hCursor = cursor});
}

// Each class is registered once per process; a failed first registration is not tried again.
Status register_popup_class() {
    static std::once_flag once;
    // The first failure is kept, so every later call returns the same error without registering
    // again.
    static std::optional<Error> failure;
    std::call_once(once, [] {
        auto st = register_class(POPUP_CLASS, &popup_wnd_proc, win::LoadCursorW(0, win::IDC_ARROW));
        if (!st) failure = std::move(st).error();
    });
    if (failure) return failure->context("RegisterClassExW");
    return success();
}

// Unlike the popup class, a failure here yields only false, and the popup goes without a halo.
bool register_halo_class() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = static_cast<bool>(register_class(HALO_CLASS, &halo_wnd_proc, 0)); });
    return ok;
}

// A missing overlap clamps width and height to 0 but keeps the corner; a spanning x 0..10 and b
// spanning 20..30 give x 20 and w 0.
Rect intersect(const Rect& a, const Rect& b) {
    const float l = std::max(a.x, b.x), t = std::max(a.y, b.y);
    const float r = std::min(a.x + a.w, b.x + b.w), bt = std::min(a.y + a.h, b.y + b.h);
    return {l, t, std::max(0.0f, r - l), std::max(0.0f, bt - t)};
}

// The owner's client area in screen device pixels, when Windows tells it.
std::optional<Rect> client_on_screen(win::HWND owner) {
    auto r = win::GetClientRect(owner);
    if (!r) return std::nullopt;
    win::POINT p{0, 0};
    if (!win::ClientToScreen(owner, p)) return std::nullopt;
    return Rect{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(r->right - r->left),
                static_cast<float>(r->bottom - r->top)};
}

// Divides by the scale, turning device pixels into DIPs when `by` is dpi/96: at 144 dpi, 300 px
// becomes 200 DIPs.
Rect scaled(const Rect& r, float by) { return {r.x / by, r.y / by, r.w / by, r.h / by}; }

// NaN, infinities and magnitudes of 2e9 or more give 0, keeping lround's result inside int32.
std::int32_t rounded(float v) {
    if (!(std::fabs(v) < 2.0e9f)) return 0;
    return static_cast<std::int32_t>(std::lround(v));
}
// Zero, negative, NaN or huge sizes give 0; 10.2 rounds up to 11 so a window never cuts its
// content.
std::int32_t rounded_up(float v) {
    if (!(v < 2.0e9f) || v <= 0) return 0;
    return static_cast<std::int32_t>(std::ceil(v));
}

// The x that keeps a box of `width` inside the bounds, the left edge winning.
float keep_inside(float x, float width, const Rect& bounds) {
    // Bounds x 0 and w 100, x 80 and width 40 give 60; a width of 150 gives -50, which the max
    // raises to 0.
    if (x + width > bounds.x + bounds.w) x = bounds.x + bounds.w - width;
    return std::max(x, bounds.x);
}

// Posts the opening's result once; later calls post nothing.
void post_result(win::HWND window, PopupHost& ph, std::int64_t chosen) {
    // `open` resets the flag for each opening; the owner gets `owner_element` as wparam and
    // `chosen` as lparam, where -1 means dismissed.
    if (ph.result_posted) return;
    ph.result_posted = 1;
    (void)win::PostMessageW(win::GetWindow(window, win::GW_OWNER), WM_KIT_POPUP_RESULT, ph.owner_element, chosen);
}

// The halo of a popup host: its window and a transparent painter. Any failure leaves none.
void add_halo(Host& host, win::HWND owner, PopupKind kind) {
    if (!register_halo_class()) return;
    std::uint32_t ex =
        win::WS_EX_NOACTIVATE | win::WS_EX_NOREDIRECTIONBITMAP | win::WS_EX_TOOLWINDOW | win::WS_EX_TRANSPARENT;
    // Tooltip halos are topmost, like their tooltips.
    if (kind == PopupKind::Tooltip) ex |= win::WS_EX_TOPMOST;
    auto window = win::CreateWindowExW(ex, HALO_CLASS, "", win::WS_POPUP, 0, 0, 1, 1, owner);
    if (!window) return;
    auto device = gpu::device();
    // A device failure is folded into a Painter error so one check covers both.
    auto painter = device ? Painter::create(*device, true) : Result<Painter>(std::move(device).error());
    if (!painter) {
        (void)win::DestroyWindow(*window);
        return;
    }
    local().made.halos++;
    local().made.painters++;
    host.halo = Halo{std::move(*painter), *window, HALO_EXTENT};
}

// A host for a reused window: everything fresh but the painter and halo it takes over.
std::unique_ptr<Host> reused_host(SharedTree tree, Environment environment, Host& old) {
    auto host = std::make_unique<Host>();
    // The caret's click time starts fresh, as in a newly made host.
    host->caret.last_click_time = win::GetTickCount64();
    host->tree = std::move(tree);
    host->environment = environment;
    host->painter = std::move(old.painter);
    host->halo = std::move(old.halo);
    // A moved-from optional stays engaged, so the old host is emptied explicitly and no longer
    // claims the halo window.
    old.halo.reset();
    return host;
}

}  // namespace

void set_theme_mode(ThemeMode mode) { local().theme_mode = mode; }
ThemeMode theme_mode() { return local().theme_mode; }
// 0 becomes 1, since 0 is the serial that closes any opening.
void set_next_serial(std::uint32_t serial) { local().next_serial = serial == 0 ? 1 : serial; }
std::uint32_t next_serial() { return local().next_serial; }
Made made() { return local().made; }
void set_host_maker(HostMaker maker) { g_host_maker = maker ? maker : &Host::create; }

// Null for a null or dead window, else whatever sits in GWLP_USERDATA: 0 before setup and after
// `on_destroy`.
PopupHost* host_of(win::HWND window) {
    if (!window || !win::IsWindow(window)) return nullptr;
    return std::bit_cast<PopupHost*>(win::GetWindowLongPtrW(window, win::GWLP_USERDATA));
}

// A handle from an earlier opening of a reused window has an older serial and gets null, as does a
// popup already closing.
PopupHost* open_popup(win::HWND window, std::uint32_t serial) {
    PopupHost* ph = host_of(window);
    return ph && ph->serial == serial && !ph->closing ? ph : nullptr;
}

void park(win::HWND owner, std::uint8_t slot, win::HWND popup) { local().parked[{owner, slot}] = popup; }

std::optional<win::HWND> parked(win::HWND owner, std::uint8_t slot) {
    auto& m = local().parked;
    if (auto it = m.find({owner, slot}); it != m.end()) return it->second;
    return std::nullopt;
}

std::size_t parked_count() { return local().parked.size(); }

// Lays out the whole tree for the given room, changing its rects, and returns the far edges of the
// root's direct children; (0, 0) without a tree.
std::pair<float, float> content_size(Host& host, float width, float height) {
    if (!host.tree) return {0, 0};
    Tree& t = *host.tree;
    layout::layout_tree(t, host.environment, width, height);
    float right = 0, bottom = 0;
    for (std::uint32_t c : t.at(0).children) {
        const Rect& r = t.at(c).rect;
        right = std::max(right, r.x + r.w);
        bottom = std::max(bottom, r.y + r.h);
    }
    return {right, bottom};
}

// The owner's client area (clipped to the work area) is tried first when the anchor's centre lies
// in it, then the work area. The first where the content fits sets the bounds; if none fits, the
// work area is used.
Placement place_menu(Host& host, Rect anchor, Rect work, std::optional<Rect> client) {
    std::vector<Rect> candidates;
    const float cx = anchor.x + anchor.w / 2, cy = anchor.y + anchor.h / 2;
    if (client && cx >= client->x && cx <= client->x + client->w && cy >= client->y && cy <= client->y + client->h)
        candidates.push_back(intersect(*client, work));
    candidates.push_back(work);
    Rect bounds = candidates.back();
    for (const Rect& c : candidates) {
        const auto [w, h] = content_size(host, c.w, c.h);
        if (w <= c.w && h <= c.h) {
            bounds = c;
            break;
        }
    }
    auto [width, height] = content_size(host, bounds.w, bounds.h);
    Placement p;
    p.x = keep_inside(anchor.x, width, bounds);
    const float below = anchor.y + anchor.h + GAP, above = anchor.y - GAP - height;
    const float bottom = bounds.y + bounds.h;
    p.width = width;
    // Below wins if it fits, then above; otherwise the side with more room gets a shortened popup.
    if (below + height <= bottom) {
        p.y = below;
        p.height = height;
    } else if (above >= bounds.y) {
        p.y = above;
        p.height = height;
    } else {
        // For anchor y 500 and bounds y 0, this leaves 494 DIPs above.
        const float room_above = std::max(0.0f, anchor.y - GAP - bounds.y);
        const float room_below = std::max(0.0f, bottom - below);
        if (room_above > room_below) {
            p.y = bounds.y;
            p.height = room_above;
        } else {
            p.y = below;
            p.height = room_below;
        }
    }
    Tree& t = *host.tree;
    // Content taller than the room by over half a DIP makes the root's first child a fixed-height
    // scroll area with bar padding at offset 0. The width is measured again because the padding
    // grew.
    if (height > p.height + 0.5f && !t.at(0).children.empty()) {
        const std::uint32_t body = t.at(0).children.front();
        Node& n = t.at(body);
        n.layout.height = SizeSpec::fixed(p.height);
        n.layout.padding.right += BAR_ROOM;
        host.scroll.dialog_scroll = {1, body, 0};
        host.scroll.bar_shown = 1;
        p.width = content_size(host, bounds.w, p.height).first;
        p.x = keep_inside(anchor.x, p.width, bounds);
        p.scrolls = true;
    }
    return p;
}

// Bounds are the client area within the work area when that overlap is at least 120 by 60 DIPs,
// else the work area; the layout width leaves MARGIN on each side.
Placement place_tooltip(Host& host, Rect anchor, Rect work, std::optional<Rect> client) {
    Rect bounds = work;
    if (client) {
        const Rect both = intersect(*client, work);
        if (both.w >= 120 && both.h >= 60) bounds = both;
    }
    auto [width, height] = content_size(host, std::max(bounds.w - 2 * MARGIN, 1.0f), bounds.h);
    Tree& t = *host.tree;
    const float s = static_cast<float>(host.environment.dpi) / 96.0f;
    std::optional<std::uint32_t> txt;
    // The first text node with a layout is the one whose natural width is checked.
    for (std::uint32_t i : t.descendants(0))
        if (i != 0 && t.at(i).tag == "txt" && t.at(i).text_layout) {
            txt = i;
            break;
        }
    if (txt && !t.at(0).children.empty()) {
        const std::uint32_t box = t.at(0).children.front();
        const text::TextLayout& tl = *t.at(*txt).text_layout;
        // The natural width, rounded up to 1/64 of a device pixel.
        const float natural = std::ceil((tl.width * s - 0.001f) * 64.0f) / 64.0f / s;
        // Adds the box's own padding and border (box width minus text width), rounded up to whole
        // DIPs.
        const float needed = std::ceil(natural + t.at(box).rect.w - t.at(*txt).rect.w);
        Node& b = t.at(box);
        bool changed = false;
        // A single line that would wrap gets a minimum width that keeps it on one line; a
        // multi-line "path-tip" box wider than its text gets a maximum width that shrinks it.
        if (tl.line_count == 1 && b.rect.w < needed) {
            b.layout.min_width = needed;
            b.layout.min_width_scales = false;
            changed = true;
        } else if (tl.line_count > 1 && b.key && *b.key == "path-tip" && b.rect.w > needed + 0.5f) {
            b.layout.max_width = needed;
            b.layout.max_width_scales = false;
            changed = true;
        }
        // The second measure uses the whole work area, not the bounds.
        if (changed) std::tie(width, height) = content_size(host, work.w, work.h);
    }
    Placement p;
    p.width = width;
    p.height = height;
    const float centre = anchor.x + anchor.w / 2;
    // Centred on the anchor, then held MARGIN inside the bounds, the left edge winning when the
    // popup is too wide.
    p.x = std::max(std::min(centre - width / 2, bounds.x + bounds.w - MARGIN - width), bounds.x + MARGIN);
    const float below = anchor.y + anchor.h + GAP, above = anchor.y - GAP - height;
    // Goes above only when below overflows and above fits.
    const bool go_above = below + height > bounds.y + bounds.h - MARGIN && above >= bounds.y + MARGIN;
    p.y = go_above ? above : below;
    // Arrow offset from the popup's left to the anchor centre, held ARROW_MIN from each side:
    // width 200 and offset 5 give 12. If the width is under 24, the outer max makes it 12.
    const float arrow = std::max(std::min(centre - p.x, width - ARROW_MIN), ARROW_MIN);
    // Every "tooltip" node gets the side and arrow offset.
    for (std::uint32_t i : t.descendants(0))
        if (t.at(i).tag == "tooltip") {
            t.at(i).variant = go_above ? "above" : "below";
            t.at(i).value = arrow;
        }
    return p;
}

Result<PopupHandle> open(win::HWND owner, PopupKind kind, Rect anchor, Tree tree, std::uint32_t owner_element) {
    TRY_STATUS(register_popup_class());
    ThreadState& st = local();
    const std::uint8_t slot = slot_of(kind);
    // The anchor arrives in screen device pixels; it becomes DIPs only when placed.
    const win::POINT corner{rounded(anchor.x), rounded(anchor.y)};

    // A parked popup of this owner and kind is taken out of the registry, else a window is made.
    win::HWND window = 0;
    PopupHost* old = nullptr;
    if (auto it = st.parked.find({owner, slot}); it != st.parked.end()) {
        const win::HWND taken = it->second;
        // The entry is erased even when its window has no host, so a stale window is never reused
        // and a new one is made.
        st.parked.erase(it);
        if (PopupHost* ph = host_of(taken)) {
            window = taken;
            old = ph;
            (void)win::SetWindowPos(window, 0, corner.x, corner.y, 0, 0,
                                    win::SWP_NOACTIVATE | win::SWP_NOZORDER | win::SWP_NOSIZE);
        }
    }
    const bool reused = window != 0;
    if (!reused) {
        std::uint32_t ex = win::WS_EX_NOACTIVATE | win::WS_EX_TOOLWINDOW;
        if (kind == PopupKind::Tooltip) ex |= win::WS_EX_TOPMOST;
        window = TRY(win::CreateWindowExW(ex, POPUP_CLASS, "", win::WS_POPUP, corner.x, corner.y, 1, 1, owner));
        st.made.windows++;
    }
    // A new window that cannot be completed goes again, with the halo made for it; a reused one
    // stays hidden and unparked.
    std::unique_ptr<Host> host;
    auto fail = [&](Error e) -> Error {
        if (!reused) {
            if (host && host->halo) (void)win::DestroyWindow(host->halo->window);
            (void)win::DestroyWindow(window);
        }
        return e;
    };

    // The monitor nearest the anchor's centre supplies the work area.
    const win::POINT centre{rounded(anchor.x + anchor.w / 2), rounded(anchor.y + anchor.h / 2)};
    win::MONITORINFO mi;
    const bool have_monitor = win::GetMonitorInfoW(win::MonitorFromPoint(centre, win::MONITOR_DEFAULTTONEAREST), mi);

    Environment env;
    probe_environment(env, window, st.theme_mode);
    auto shared = std::make_shared<Tree>(std::move(tree));
    if (reused) {
        host = reused_host(std::move(shared), env, *old->host);
    } else {
        auto made = g_host_maker(std::move(shared), env);
        if (!made) return fail(std::move(made).error());
        st.made.painters++;
        host = std::move(*made);
    }
    if (!host->halo) add_halo(*host, owner, kind);
    if (kind == PopupKind::Menu) host->popups.menu_host = 1;

    const float s = static_cast<float>(env.dpi) / 96.0f;
    // Without monitor information, a 1920 by 1080 area at the origin is assumed.
    const Rect work = have_monitor ? Rect{static_cast<float>(mi.rcWork.left), static_cast<float>(mi.rcWork.top),
                                          static_cast<float>(mi.rcWork.right - mi.rcWork.left),
                                          static_cast<float>(mi.rcWork.bottom - mi.rcWork.top)}
                                   : Rect{0, 0, 1920, 1080};
    std::optional<Rect> client = client_on_screen(owner);
    // Placement works in DIPs, so the client rect is scaled like the anchor and work area.
    if (client) client = scaled(*client, s);
    const Placement place = kind == PopupKind::Menu ? place_menu(*host, scaled(anchor, s), scaled(work, s), client)
                                                    : place_tooltip(*host, scaled(anchor, s), scaled(work, s), client);
    // Each popup is a window of its own to a screen reader, with its own root.
    host->create_root_provider(window);

    const std::uint32_t serial = take_serial();
    PopupHost* ph = old;
    if (reused) {
        ph->host = std::move(host);
    } else {
        // The PopupHost belongs to the window through GWLP_USERDATA and is deleted in
        // `on_destroy`.
        ph = new PopupHost{std::move(host)};
        (void)win::SetWindowLongPtrW(window, win::GWLP_USERDATA, std::bit_cast<win::LONG_PTR>(ph));
        (void)win::DwmSetWindowAttribute(window, win::DWMWA_WINDOW_CORNER_PREFERENCE, 2);
        (void)win::DwmSetWindowAttribute(window, win::DWMWA_BORDER_COLOR, 0xFFFFFFFE);
    }
    ph->owner_element = owner_element;
    ph->serial = serial;
    ph->kind = kind;
    // Clears the flags left by the previous opening of a reused window.
    ph->result_posted = 0;
    ph->closing = 0;
    Host& h = *ph->host;

    // Tooltips are raised topmost; menus keep their z-order through SWP_NOZORDER.
    const win::HWND after = kind == PopupKind::Tooltip ? win::HWND_TOPMOST : win::HWND_TOP;
    win::UINT flags = win::SWP_NOACTIVATE | (kind == PopupKind::Menu ? win::SWP_NOZORDER : 0u);
    // A new window is shown by this call; a reused one is shown only after it is repainted below.
    if (!reused) flags |= win::SWP_SHOWWINDOW;
    // Converts the placement back to device pixels, rounding sizes up.
    if (auto st2 = win::SetWindowPos(window, after, rounded(place.x * s), rounded(place.y * s),
                                     rounded_up(place.width * s), rounded_up(place.height * s), flags);
        !st2) {
        // A new window's destruction frees its record with the host and its halo; a reused one
        // stays hidden and out of the registry until its owner goes.
        if (!reused) {
            (void)win::DestroyWindow(window);
        } else {
            // Marked closing with its result posted, so it yields no result and `open_popup` gives
            // null; it is not parked again.
            ph->closing = 1;
            ph->result_posted = 1;
        }
        return std::move(st2).error();
    }

    if (reused) {
        // A full repaint before showing means the previous opening's pixels never appear.
        h.frame.full_repaint = 1;
        h.paint_frame(window);
        const win::UINT show = win::SWP_SHOWWINDOW | win::SWP_NOACTIVATE | win::SWP_NOMOVE | win::SWP_NOSIZE;
        // Both windows move in one batch, so the halo shows at the same moment, placed just below
        // the popup.
        auto batch = win::BeginDeferWindowPos(2);
        win::DeferWindowPos(batch, window, after, 0, 0, 0, 0,
                            show | (kind == PopupKind::Menu ? win::SWP_NOZORDER : 0u));
        if (h.halo) win::DeferWindowPos(batch, h.halo->window, window, 0, 0, 0, 0, show);
        if (auto shown = win::EndDeferWindowPos(batch); !shown) {
            // The window stays hidden and out of the registry until its owner goes.
            (void)win::ShowWindow(window, win::SW_HIDE);
            if (h.halo) (void)win::ShowWindow(h.halo->window, win::SW_HIDE);
            ph->closing = 1;
            ph->result_posted = 1;
            return std::move(shown).error();
        }
    }
    // Capture sends menu clicks outside the window here, where the button handler closes the menu.
    if (kind == PopupKind::Menu) (void)win::SetCapture(window);
    return PopupHandle{window, serial, kind};
}

// Clears pointer, keyboard, effect, phase and transition state so a reused host starts clean. It
// closes nested popups, stops timers and the clock, returns activation to the owner, and hides the
// popup and halo. The bool is ignored.
void close(win::HWND popup, Host& host, bool, win::HWND owner) {
    host.popups.tooltip_armed = 0;
    host.pointer.pointer_chain.clear();
    host.pointer.entered.clear();
    host.pointer.left.clear();
    host.pointer.hover.reset();
    host.pointer.pressed.reset();
    host.keyboard = {};
    host.effect_state = EffectState{};
    host.frame.phases.clear();
    host.stop_repeat(popup);
    host.transitions = motion::Transitions{};
    close_popups(host, popup);
    (void)win::KillTimer(popup, TIMER_TOOLTIP);
    (void)win::KillTimer(popup, TIMER_CARET);
    host.clock.stop();
    if (win::GetActiveWindow() == popup && owner) (void)win::SetActiveWindow(owner);
    (void)win::ShowWindow(popup, win::SW_HIDE);
    if (host.halo) (void)win::ShowWindow(host.halo->window, win::SW_HIDE);
}

namespace {

win::LRESULT on_close(win::HWND window, PopupHost& ph, win::WPARAM wparam, win::LPARAM lparam) {
    // Repeated closes are ignored, as are closes posted for another opening's serial, so a stale
    // WM_CLOSE cannot close a reused window's new opening; serial 0 matches any.
    if (ph.closing || (wparam != 0 && wparam != ph.serial)) return 0;
    // Posts -1 only if no choice was posted first.
    post_result(window, ph, -1);
    ph.closing = 1;
    if (ph.kind == PopupKind::Menu && win::GetCapture() == window) (void)win::ReleaseCapture();
    const win::HWND owner = win::GetWindow(window, win::GW_OWNER);
    const std::uint8_t slot = slot_of(ph.kind);
    // Destroyed through DefWindowProc when the owner is gone or its slot already holds a parked
    // popup; otherwise hidden and parked.
    if (!owner || !win::IsWindow(owner) || parked(owner, slot))
        return win::DefWindowProcW(window, win::WM_CLOSE, wparam, lparam);
    close(window, *ph.host, true, owner);
    park(owner, slot, window);
    return 0;
}

void on_destroy(win::HWND window, PopupHost* ph) {
    auto& m = local().parked;
    // Every parked entry for this window goes, and clearing the userdata sends later messages
    // straight to DefWindowProc.
    std::erase_if(m, [&](const auto& e) { return e.second == window; });
    (void)win::SetWindowLongPtrW(window, win::GWLP_USERDATA, 0);
    if (ph->host->halo) {
        const win::HWND halo = ph->host->halo->window;
        ph->host->halo.reset();
        if (win::IsWindow(halo)) (void)win::DestroyWindow(halo);
    }
    delete ph;
}

}  // namespace

win::LRESULT popup_wnd_proc(win::HWND window, win::UINT message, win::WPARAM wparam, win::LPARAM lparam) {
    PopupHost* ph = std::bit_cast<PopupHost*>(win::GetWindowLongPtrW(window, win::GWLP_USERDATA));
    // No host yet (during creation) or none any more (after `on_destroy`).
    if (!ph) return win::DefWindowProcW(window, message, wparam, lparam);
    Host& host = *ph->host;
    const bool menu = ph->kind == PopupKind::Menu;
    switch (message) {
    // Clicks never activate a popup, so focus stays with the owner.
    case win::WM_MOUSEACTIVATE: return win::MA_NOACTIVATE;
    case win::WM_LBUTTONDOWN:
    case win::WM_RBUTTONDOWN: {
        // A tooltip closes on any click in it.
        if (!menu) {
            (void)win::PostMessageW(window, win::WM_CLOSE, ph->serial, 0);
            return 0;
        }
        // Signed 16-bit coordinates, so clicks left of or above a captured menu come out negative.
        const auto x = static_cast<std::int16_t>(lparam & 0xFFFF),
                   y = static_cast<std::int16_t>((lparam >> 16) & 0xFFFF);
        const auto r = win::GetClientRect(window);
        // Clicks outside the client area close the menu; the close is posted so this handler
        // finishes first.
        if (!r || x < 0 || y < 0 || x >= r->right || y >= r->bottom) {
            (void)win::PostMessageW(window, win::WM_CLOSE, ph->serial, 0);
            return 0;
        }
        break;
    }
    case win::WM_CAPTURECHANGED:
        // Losing capture to any other window closes the menu.
        if (menu && static_cast<win::HWND>(lparam) != window) {
            (void)win::PostMessageW(window, win::WM_CLOSE, ph->serial, 0);
            return 0;
        }
        break;
    case win::WM_MOUSEWHEEL:
        if (menu && host.scroll.dialog_scroll.active) {
            // A wheel delta of -120 is one notch, moving the offset down by 96; the offset never
            // goes below 0.
            const auto notches = static_cast<float>(static_cast<std::int16_t>((wparam >> 16) & 0xFFFF)) / -120.0f;
            host.scroll.dialog_scroll.offset = std::max(0.0f, host.scroll.dialog_scroll.offset + notches * 96.0f);
            // Invalid layout makes the next paint lay out again with the new offset.
            host.frame.layout_valid = 0;
            (void)win::InvalidateRect(window, nullptr, false);
            return 0;
        }
        break;
    case win::WM_CLOSE: return on_close(window, *ph, wparam, lparam);
    case win::WM_NCDESTROY: on_destroy(window, ph); return win::DefWindowProcW(window, message, wparam, lparam);
    default: break;
    }
    const auto [handled, result] = host.handle_message(window, message, wparam, lparam);
    // The host may have been replaced or the window destroyed while the message ran.
    ph = std::bit_cast<PopupHost*>(win::GetWindowLongPtrW(window, win::GWLP_USERDATA));
    if (!ph) return handled ? result : win::DefWindowProcW(window, message, wparam, lparam);
    // Takes the queued events, leaving the host's list empty.
    std::vector<HostEvent> events = std::exchange(ph->host->events, {});
    std::optional<std::int64_t> decision;
    // The first Escape, or for menus the first Activate, decides; Activate in a tooltip does
    // nothing.
    for (const HostEvent& e : events) {
        if (e.kind == HostEventKind::Escape) {
            decision = -1;
            break;
        }
        if (menu && e.kind == HostEventKind::Activate) {
            decision = static_cast<std::int64_t>(e.element);
            break;
        }
    }
    if (decision) {
        // Posting the choice first keeps `on_close` from posting -1 for it.
        post_result(window, *ph, *decision);
        (void)win::PostMessageW(window, win::WM_CLOSE, ph->serial, 0);
    }
    return handled ? result : win::DefWindowProcW(window, message, wparam, lparam);
}

win::LRESULT halo_wnd_proc(win::HWND window, win::UINT message, win::WPARAM wparam, win::LPARAM lparam) {
    // The halo is transparent to hit testing, so clicks go to the windows beneath it.
    if (message == win::WM_NCHITTEST) return win::HTTRANSPARENT;
    return win::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace ft::ds::popup

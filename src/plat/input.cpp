// Input routing: what the display reports (screen.h) becomes window messages by Windows' rules.
// Mouse input goes to the capture window, else to the topmost visible window under the pointer
// that is not WS_EX_TRANSPARENT and does not answer HTTRANSPARENT (a disabled window there takes
// the input and drops it); the hit code picks client or non-client messages. Keys go to the
// focus window.
#include "plat/ui_state.h"
#include "plat/window.h"

#include "plat/clock.h"

#include <algorithm>
#include <string_view>

namespace ft::win {

using namespace ui;

namespace {

// Reads bit 0x80 (held) of the key table, so the flags reflect any set_key already done for the
// current event.
WPARAM mouse_key_flags(const State& s) {
    WPARAM f = 0;
    if (s.keys[VK_LBUTTON] & 0x80) f |= MK_LBUTTON;
    if (s.keys[VK_RBUTTON] & 0x80) f |= MK_RBUTTON;
    if (s.keys[VK_MBUTTON] & 0x80) f |= MK_MBUTTON;
    if (s.keys[VK_SHIFT] & 0x80) f |= MK_SHIFT;
    if (s.keys[VK_CONTROL] & 0x80) f |= MK_CONTROL;
    return f;
}

// Bit 0x80 means held and bit 0x01 is a toggle that flips only on a fresh press: repeated downs
// flip it once, and a release leaves it alone.
void set_key(State& s, std::uint8_t vk, bool down) {
    if (down) {
        if (!(s.keys[vk] & 0x80)) s.keys[vk] ^= 0x01;
        s.keys[vk] |= 0x80;
    } else {
        s.keys[vk] &= static_cast<std::uint8_t>(~0x80);
    }
}

// The first window under the point from the top, below `below` when given (lock held).
std::optional<HWND> window_under(const State& s, POINT p, HWND below) {
    // With no `below` the search starts at the top; otherwise every window up to and including
    // `below` is skipped, so routing can resume under a window that answered HTTRANSPARENT.
    bool past = below == 0;
    for (HWND h : s.z) {
        if (!past) {
            past = h == below;
            continue;
        }
        const Window* w = find(h);
        // Hidden, minimised or dying windows never take the pointer; disabled ones are still found
        // here and handled by route_mouse.
        if (!w || w->destroying || !w->visible || w->iconic) continue;
        if ((w->ex_style & WS_EX_TRANSPARENT) || !PtInRect(w->rect, p)) continue;
        return h;
    }
    return std::nullopt;
}

constexpr std::uint8_t scan_code(std::uint8_t vk) {
    // Set-1 scan codes of the United States keyboard.
    constexpr std::string_view rows[] = {"1234567890", "QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    constexpr std::uint8_t starts[] = {0x02, 0x10, 0x1E, 0x2C};
    // Letters and digits come from their position in a row: 'W' is index 1 of the second row,
    // giving 0x10 + 1 = 0x11. Keys in neither the rows nor the switch give 0.
    for (int r = 0; r < 4; ++r)
        if (auto at = rows[r].find(static_cast<char>(vk)); at != std::string_view::npos)
            return static_cast<std::uint8_t>(starts[r] + at);
    switch (vk) {
    case VK_ESCAPE: return 0x01;
    case VK_BACK: return 0x0E;
    case VK_TAB: return 0x0F;
    case VK_RETURN: return 0x1C;
    case VK_CONTROL: return 0x1D;
    case VK_SHIFT: return 0x2A;
    case VK_MENU: return 0x38;
    case VK_SPACE: return 0x39;
    case VK_F10: return 0x44;
    case VK_HOME: return 0x47;
    case VK_UP: return 0x48;
    case VK_PRIOR: return 0x49;
    case VK_LEFT: return 0x4B;
    case VK_RIGHT: return 0x4D;
    case VK_END: return 0x4F;
    case VK_DOWN: return 0x50;
    case VK_NEXT: return 0x51;
    case VK_INSERT: return 0x52;
    case VK_DELETE: return 0x53;
    case VK_APPS: return 0x5D;
    default: return 0;
    }
}

constexpr bool extended_key(std::uint8_t vk) {
    // These keys set bit 24 of the key message's lparam.
    return (vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT || vk == VK_DELETE || vk == VK_APPS;
}

// The character a key makes with the United States layout (0: none).
char32_t key_char(std::uint8_t vk, bool shift, bool ctrl, bool caps) {
    if (vk >= 'A' && vk <= 'Z') {
        // Ctrl with a letter gives its control character, e.g. Ctrl+C gives 3; otherwise Shift and
        // Caps Lock cancel each other, so both on gives lower case.
        if (ctrl) return static_cast<char32_t>(vk - 'A' + 1);
        return static_cast<char32_t>((shift != caps) ? vk : vk + ('a' - 'A'));
    }
    // With Ctrl held, only Enter (line feed) and Backspace (0x7F) make a character.
    if (ctrl) return vk == VK_RETURN ? U'\n' : vk == VK_BACK ? 0x7F : 0;
    if (vk >= '0' && vk <= '9')
        return shift ? static_cast<char32_t>(U")!@#$%^&*("[vk - '0']) : static_cast<char32_t>(vk);
    switch (vk) {
    case VK_SPACE: return U' ';
    case VK_RETURN: return U'\r';
    case VK_TAB: return U'\t';
    case VK_BACK: return 0x08;
    case VK_ESCAPE: return 0x1B;
    default: return 0;
    }
}

// Takes the state lock only to stamp the cursor position, so callers must not hold it.
void add_ready(Queue& q, const RawInput& raw, HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
    auto& s = state();
    std::lock_guard lock(s.m);
    q.ready.push_back(MSG{h, message, wparam, lparam, raw.time, s.cursor_pos});
}

// Ends a tracking the pointer no longer satisfies with its one leave message (lock held).
void check_leave_locked(Queue& q, const RawInput& raw, HWND target, LRESULT hit) {
    auto& s = state();
    Tracking& t = s.tracking;
    if (!t.window) return;
    const bool nonclient = (t.flags & TME_NONCLIENT) != 0;
    // Client tracking stays inside only over the same window's client area; TME_NONCLIENT tracking
    // only over its frame, any hit other than HTCLIENT or HTNOWHERE. A target of 0 always ends the
    // tracking.
    const bool inside = t.window == target && (nonclient ? hit != HTCLIENT && hit != HTNOWHERE : hit == HTCLIENT);
    if (inside) return;
    q.ready.push_back(MSG{t.window, nonclient ? WM_NCMOUSELEAVE : WM_MOUSELEAVE, 0, 0, raw.time, s.cursor_pos});
    // Tracking is one-shot: after its leave message the window must call TrackMouseEvent again.
    t = {};
}

// raw.button must be 0 to 2, as it indexes three-entry tables below.
void route_mouse(Queue& q, RawInput raw) {
    auto& s = state();
    std::unique_lock lock(s.m);
    // While a window is being dragged, moves reposition it and a left-button release ends the drag
    // and clears the button's held bit; other input falls through to normal routing.
    if (s.moving) {
        auto move = *s.moving;
        if (raw.kind == RawInput::Kind::Button && !raw.down && raw.button == 0) {
            s.moving.reset();
            set_key(s, VK_LBUTTON, false);
            return;
        }
        if (raw.kind == RawInput::Kind::Move) {
            // The grab offset keeps the grabbed point under the pointer: the pointer at (300, 200)
            // with grab (20, 10) puts the window at (280, 190).
            lock.unlock();
            (void)SetWindowPos(move.window, 0, raw.pt.x - move.grab.x, raw.pt.y - move.grab.y, 0, 0,
                               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return;
        }
    }
    // A capture window takes everything with hit HTCLIENT and no hit test; otherwise windows are
    // asked from the top down.
    HWND target = s.capture;
    LRESULT hit = HTCLIENT;
    if (!target) {
        HWND below = raw.below;
        for (;;) {
            auto under = window_under(s, raw.pt, below);
            if (!under) break;
            const Window* w = find(*under);
            // Input over another thread's window goes to that thread's queue with `below` saved,
            // so its own route_mouse resumes the search at the same place and hit-tests from the
            // owning thread.
            if (!own(*w)) {
                // Another thread's window: that thread routes the rest.
                raw.below = below;
                auto other = queue_for(w->thread);
                other->input.push_back(raw);
                wake(*other);
                return;
            }
            // A disabled window swallows the input: nothing is posted, but a pending leave is
            // still issued, since target 0 never counts as inside.
            if (!w->enabled) {
                check_leave_locked(q, raw, 0, HTNOWHERE);
                return;
            }
            // The lock is released for the hit test because the window procedure may call
            // functions here, such as GetCapture, that take s.m.
            lock.unlock();
            hit = SendMessageW(*under, WM_NCHITTEST, 0, make_lparam(raw.pt.x, raw.pt.y));
            lock.lock();
            // HTTRANSPARENT passes the point on to the next window beneath this one.
            if (hit == HTTRANSPARENT) {
                below = *under;
                continue;
            }
            target = *under;
            break;
        }
    }
    // The button state is updated before the flags are read, so a down message already carries its
    // own MK_ bit and an up message does not.
    if (raw.kind == RawInput::Kind::Button) {
        static constexpr std::uint8_t vks[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
        set_key(s, vks[raw.button], raw.down);
    }
    check_leave_locked(q, raw, target, hit);
    // TrackMouseEvent later checks these to decide whether the pointer has already left.
    s.hover = target;
    s.hover_hit = hit;
    const Window* w = target ? find(target) : nullptr;
    if (!w) return;
    // Client coordinates are relative to w->rect; non-client messages keep screen coordinates.
    const POINT client{raw.pt.x - w->rect.left, raw.pt.y - w->rect.top};
    const bool in_client = hit == HTCLIENT;
    const WPARAM keys = mouse_key_flags(s);
    const bool captured = s.capture != 0;
    const bool active = s.active == target;
    // Everything needed is copied out first, so the messages below are sent unlocked.
    lock.unlock();

    switch (raw.kind) {
    case RawInput::Kind::Move:
        // WM_SETCURSOR is skipped while the mouse is captured; its lparam holds the hit code in
        // the low word and the mouse message in the high word.
        if (!captured)
            SendMessageW(target, WM_SETCURSOR, target, make_lparam(static_cast<std::int32_t>(hit), WM_MOUSEMOVE));
        if (in_client) add_ready(q, raw, target, WM_MOUSEMOVE, keys, make_lparam(client.x, client.y));
        else add_ready(q, raw, target, WM_NCMOUSEMOVE, static_cast<WPARAM>(hit), make_lparam(raw.pt.x, raw.pt.y));
        return;
    case RawInput::Kind::Wheel: {
        // The signed delta fills the high word as 16 bits: -120 becomes 0xFF88, so wparam is
        // 0xFF880000 plus the key flags.
        const WPARAM wp = (static_cast<WPARAM>(static_cast<std::uint16_t>(raw.delta)) << 16) | keys;
        add_ready(q, raw, target, raw.horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL, wp, make_lparam(raw.pt.x, raw.pt.y));
        return;
    }
    case RawInput::Kind::Button: {
        static constexpr UINT client_msgs[3][2] = {
            {WM_LBUTTONUP, WM_LBUTTONDOWN}, {WM_RBUTTONUP, WM_RBUTTONDOWN}, {WM_MBUTTONUP, WM_MBUTTONDOWN}};
        static constexpr UINT nc_msgs[3][2] = {
            {WM_NCLBUTTONUP, WM_NCLBUTTONDOWN}, {WM_NCRBUTTONUP, WM_NCRBUTTONDOWN}, {WM_NCMBUTTONUP, WM_NCMBUTTONDOWN}};
        // Both tables are indexed [button][down], so column 0 holds the up message and column 1
        // the down.
        const UINT message = in_client ? client_msgs[raw.button][raw.down] : nc_msgs[raw.button][raw.down];
        // Only a press on an inactive window asks WM_MOUSEACTIVATE, and not while the mouse is
        // captured.
        if (raw.down && !active && !captured) {
            const LRESULT answer =
                SendMessageW(target, WM_MOUSEACTIVATE, target,
                             make_lparam(static_cast<std::int32_t>(hit), static_cast<std::int32_t>(message)));
            const bool no_activate = (GetWindowLongPtrW(target, GWL_EXSTYLE) & WS_EX_NOACTIVATE) != 0;
            // Activation also needs the window to lack WS_EX_NOACTIVATE; the window is then raised
            // to the top of s.z under the lock, provided it still exists after the activation
            // messages.
            if ((answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT) && !no_activate) {
                activate(target, WA_CLICKACTIVE);
                {
                    std::lock_guard relock(s.m);
                    if (find(target)) {
                        raise_in_z(s, target, HWND_TOP);
                        screen_changed_locked();
                    }
                }
            }
            // The eat answers drop the click even when activation was refused.
            if (answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT) return;
        }
        if (in_client) add_ready(q, raw, target, message, keys, make_lparam(client.x, client.y));
        else add_ready(q, raw, target, message, static_cast<WPARAM>(hit), make_lparam(raw.pt.x, raw.pt.y));
        return;
    }
    default: return;
    }
}

void route_key(Queue& q, const RawInput& raw) {
    auto& s = state();
    std::unique_lock lock(s.m);
    // Read before set_key, so bit 30 of lparam can tell an auto-repeat from a fresh press.
    const bool was_down = (s.keys[raw.vk] & 0x80) != 0;
    set_key(s, raw.vk, raw.down);
    if (raw.vk == VK_SHIFT || raw.vk == VK_CONTROL || raw.vk == VK_MENU) {
        // The left-hand keys stand for both sides.
        static constexpr std::uint8_t sides[3][2] = {{0xA0, 0xA1}, {0xA2, 0xA3}, {0xA4, 0xA5}};
        // Indexing by vk - VK_SHIFT relies on Shift, Ctrl and Alt having consecutive codes, as in
        // Win32.
        set_key(s, sides[raw.vk - VK_SHIFT][0], raw.down);
    }
    const HWND target = s.focus ? s.focus : s.active;
    const Window* w = target ? find(target) : nullptr;
    // Keys go only to a focus or active window owned by this thread; otherwise the key state still
    // changes but no message is made.
    if (!w || !own(*w)) return;
    const bool alt_down = (s.keys[VK_MENU] & 0x80) != 0;
    const bool alt = alt_down || raw.vk == VK_MENU;
    const bool ctrl = (s.keys[VK_CONTROL] & 0x80) != 0;
    // Alt without Ctrl makes system key messages, and so does F10 on its own.
    const bool sys = (alt && !ctrl) || raw.vk == VK_F10;
    const UINT message = raw.down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    // The lparam holds a repeat count of 1, the scan code in bits 16 to 23, bit 24 for extended
    // keys, bit 29 for Alt held, bit 30 for the previous state and bit 31 for a release. A fresh
    // 'A' press gives 0x001E0001; its release gives 0xC01E0001.
    std::uint32_t lp = 1u | (static_cast<std::uint32_t>(scan_code(raw.vk)) << 16);
    if (extended_key(raw.vk)) lp |= 1u << 24;
    if (alt_down) lp |= 1u << 29;
    if (was_down || !raw.down) lp |= 1u << 30;
    if (!raw.down) lp |= 1u << 31;
    const LPARAM lparam = static_cast<LPARAM>(lp);
    q.ready.push_back(MSG{target, message, raw.vk, lparam, raw.time, s.cursor_pos});
    if (raw.down) {
        const bool shift = (s.keys[VK_SHIFT] & 0x80) != 0;
        const bool caps = (s.keys[0x14] & 0x01) != 0;
        // A character that came with the input wins; otherwise the US layout decides, with Ctrl
        // ignored while Alt is also held. The result is kept in q.last_key beside the posted
        // message.
        const char32_t ch = raw.ch ? raw.ch : key_char(raw.vk, shift, ctrl && !alt, caps);
        q.last_key = Queue::KeyChar{target, message, raw.vk, lparam, ch};
    }
}

// Activation state is cleared under the lock; capture is then released, and the old active window
// gets its three deactivation messages unlocked, in this order.
void route_deactivate() {
    HWND old;
    {
        auto& s = state();
        std::lock_guard lock(s.m);
        old = s.active;
        s.active = s.focus = 0;
    }
    if (GetCapture()) ReleaseCapture();
    if (!old) return;
    SendMessageW(old, WM_NCACTIVATE, 0, 0);
    SendMessageW(old, WM_ACTIVATE, WA_INACTIVE, 0);
    SendMessageW(old, WM_ACTIVATEAPP, 0, 0);
}

}  // namespace

namespace ui {

// Key and Deactivate have routes of their own; every other kind is mouse input.
void route_input(Queue& q, RawInput raw) {
    switch (raw.kind) {
    case RawInput::Kind::Key: route_key(q, raw); return;
    case RawInput::Kind::Deactivate: route_deactivate(); return;
    default: route_mouse(q, raw); return;
    }
}

// Called with s.m held. It only picks the queue of the thread that owns the target window, and
// route_input on that thread does the routing. The timestamp is the tick count cut to 32 bits.
void queue_input_locked(RawInput raw) {
    auto& s = state();
    raw.time = static_cast<std::uint32_t>(GetTickCount64());
    HWND target = 0;
    switch (raw.kind) {
    case RawInput::Kind::Key: target = s.focus ? s.focus : s.active; break;
    case RawInput::Kind::Deactivate: target = s.active; break;
    default:
        // Only moves change the cursor position; button and wheel input take the last known one.
        if (raw.kind == RawInput::Kind::Move) s.cursor_pos = raw.pt;
        raw.pt = s.cursor_pos;
        if (s.capture) target = s.capture;
        else if (s.moving) target = s.moving->window;
        else if (auto under = window_under(s, raw.pt, 0)) target = *under;
        else if (s.tracking.window) target = s.tracking.window;  // still owes its leave message
        break;
    }
    const Window* w = target ? find(target) : nullptr;
    // With no window to receive it, mouse input clears the hover record, so a later
    // TrackMouseEvent posts its leave at once.
    if (!w) {
        if (raw.kind != RawInput::Kind::Key && raw.kind != RawInput::Kind::Deactivate)
            s.hover = 0, s.hover_hit = HTNOWHERE;
        return;
    }
    auto q = queue_for(w->thread);
    if (raw.kind == RawInput::Kind::Move && !q->input.empty() && q->input.back().kind == RawInput::Kind::Move)
        q->input.back() = raw;  // moves not yet taken merge into the latest
    else q->input.push_back(raw);
    wake(*q);
}

}  // namespace ui

// Returns 0 for a missing or dying window. WM_CAPTURECHANGED goes to the previous holder after the
// lock is released, and not when the same window takes capture again.
HWND SetCapture(HWND window) {
    HWND previous;
    {
        auto& s = state();
        std::lock_guard lock(s.m);
        Window* w = find(window);
        if (!w || w->destroying) return 0;
        previous = s.capture;
        s.capture = window;
        x11::capture_locked(s);
    }
    if (previous && previous != window) deliver(previous, WM_CAPTURECHANGED, 0, static_cast<LPARAM>(window));
    return previous;
}

// Always returns true; the holder, if any, learns of the release through WM_CAPTURECHANGED with
// lparam 0.
bool ReleaseCapture() {
    HWND holder;
    {
        auto& s = state();
        std::lock_guard lock(s.m);
        holder = s.capture;
        s.capture = 0;
        if (holder) x11::capture_locked(s);
    }
    if (holder) deliver(holder, WM_CAPTURECHANGED, 0, 0);
    return true;
}

HWND GetCapture() {
    auto& s = state();
    std::lock_guard lock(s.m);
    return s.capture;
}

bool TrackMouseEvent(const TRACKMOUSEEVENT& track) {
    if (ui_fault("TrackMouseEvent")) return false;
    auto& s = state();
    std::lock_guard lock(s.m);
    // TME_CANCEL clears the tracking only when it belongs to the given window.
    if (track.dwFlags & TME_CANCEL) {
        if (s.tracking.window == track.hwndTrack) s.tracking = {};
        return true;
    }
    Window* w = find(track.hwndTrack);
    // Otherwise TME_LEAVE is required, and only the leave and non-client bits are stored.
    if (!w || w->destroying || !(track.dwFlags & TME_LEAVE)) return false;
    const bool nonclient = (track.dwFlags & TME_NONCLIENT) != 0;
    // Uses the hover record from the latest routed mouse input rather than a fresh hit test.
    const bool inside = s.hover == track.hwndTrack &&
        (nonclient ? s.hover_hit != HTCLIENT && s.hover_hit != HTNOWHERE : s.hover_hit == HTCLIENT);
    if (!inside) {
        // Asked while the pointer is already elsewhere: the leave comes at once.
        (void)post_locked(track.hwndTrack, nonclient ? WM_NCMOUSELEAVE : WM_MOUSELEAVE, 0, 0);
        return true;
    }
    s.tracking = {track.hwndTrack, track.dwFlags & (TME_LEAVE | TME_NONCLIENT)};
    return true;
}

POINT GetCursorPos() {
    auto& s = state();
    std::lock_guard lock(s.m);
    return s.cursor_pos;
}

// An id without an instance passes through unchanged; with one, the instance is shifted above the
// id, so instance 1 with id 5 gives 0x10005.
HCURSOR LoadCursorW(std::uint64_t instance, HCURSOR id) { return instance ? (instance << 16) | id : id; }

HCURSOR SetCursor(HCURSOR cursor) {
    auto& s = state();
    std::lock_guard lock(s.m);
    const HCURSOR old = s.cursor;
    s.cursor = cursor;
    // The display is told only when the cursor actually changes.
    if (old != cursor) x11::cursor_locked(s);
    return old;
}

HCURSOR GetCursor() {
    auto& s = state();
    std::lock_guard lock(s.m);
    return s.cursor;
}

std::int16_t GetKeyState(int vk) {
    // Out-of-range codes give 0. The held bit becomes 0x8000, which makes the result negative, and
    // the toggle stays in bit 0.
    if (vk < 0 || vk > 255) return 0;
    auto& s = state();
    std::lock_guard lock(s.m);
    const std::uint8_t k = s.keys[vk];
    return static_cast<std::int16_t>(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

// The window handle doubles as its input context, so any existing window gets a nonzero context.
HIMC ImmGetContext(HWND window) { return IsWindow(window) ? window : 0; }

bool ImmReleaseContext(HWND, HIMC context) { return context != 0; }

std::u16string ImmGetCompositionStringW(HIMC context, std::uint32_t index) {
    // Only the result string is answered, from the state's last IME result; any other index or a
    // null context gives an empty string.
    if (!context || index != GCS_RESULTSTR) return {};
    auto& s = state();
    std::lock_guard lock(s.m);
    return s.ime_result;
}

}  // namespace ft::win

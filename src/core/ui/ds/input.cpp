// The window host's message handling for pointer, timer and system messages: the dialog scroll
// bar sees the pointer first, then hover, press, release and click; press-and-hold repeat, the
// caret blink's end, the frame clock's ticks, pointer shapes and DPI changes.
#include <algorithm>
#include <bit>
#include <cstdlib>

#include "core/ui/ds/host.h"
#include "core/ui/ds/popup/host_popups.h"
#include "core/ui/ds/uia/host_uia.h"
#include "core/ui/ds/uia/provider.h"
#include "plat/display.h"

namespace ft::ds {

namespace {

// A held press first repeats after 400 ms and then every 60 ms: pointer_row arms the timer with
// the first delay on the press, and timer_row re-arms it with the shorter one after each repeat
// that fires.
inline constexpr std::uint32_t REPEAT_FIRST_MS = 400, REPEAT_NEXT_MS = 60;
// Once caret_elapsed_ms of caret.caret_since reaches 5000, timer_row kills the caret timer, and
// the caret stops blinking until caret_since is set again.
inline constexpr std::int64_t CARET_BLINK_FOR_MS = 5000;

// Maps the host's cursor code to a system cursor id; Arrow and any code not listed fall to the
// arrow.
win::HCURSOR shape_of(std::uint8_t code) {
    switch (code) {
    case cursor::Hand: return win::IDC_HAND;
    case cursor::Forbidden: return win::IDC_NO;
    case cursor::Busy: return win::IDC_APPSTARTING;
    case cursor::Text: return win::IDC_IBEAM;
    default: return win::IDC_ARROW;
    }
}

}  // namespace

namespace input {

// Counts clicks in a row. A press continues the run only on the same element, after a count of 1
// or 2, within half the system double-click rectangle on each axis and within the double-click
// time; otherwise it starts over at 1. A fourth click therefore starts again at 1. Example: a 4 by
// 4 rectangle gives half_w 2; a count of 1 at (10,10), then a press at (12,9) 300 ms later with a
// 500 ms double-click time, gives 2.
std::uint32_t next_click_count(std::uint32_t previous_count, std::uint32_t previous_element, std::int32_t previous_x,
                               std::int32_t previous_y, std::int64_t elapsed_ms, std::uint32_t element, std::int32_t x,
                               std::int32_t y) {
    // Integer halving: a 5-pixel wide rectangle allows 2 pixels either way.
    const std::int64_t half_w = win::GetSystemMetrics(win::SM_CXDOUBLECLK) / 2;
    const std::int64_t half_h = win::GetSystemMetrics(win::SM_CYDOUBLECLK) / 2;
    // A clock that went backwards counts as no time at all.
    const std::int64_t ms = std::max<std::int64_t>(elapsed_ms, 0);
    // The coordinates are widened to 64 bits before subtracting, so points far apart cannot
    // overflow the difference.
    const bool continues = element == previous_element && (previous_count == 1 || previous_count == 2) &&
        std::llabs(std::int64_t{x} - previous_x) <= half_w && std::llabs(std::int64_t{y} - previous_y) <= half_h &&
        ms <= win::GetDoubleClickTime();
    return continues ? previous_count + 1 : 1;
}

}  // namespace input

// Forgets the element being repeated and kills its timer; release, lost capture and a repeat tick
// that finds the press gone all come here.
void Host::stop_repeat(win::HWND window) {
    pointer.repeat.reset();
    (void)win::KillTimer(window, TIMER_REPEAT);
}

// Runs the steps in a fixed order. The layout flags are set first. The focus and the event count
// are noted before anything changes. The popup layer may take the message whole, which skips every
// later step. Otherwise the message's row handles it, and unless the row asked to answer at once,
// after_message and popup_after compare against the noted values. That way they see only the focus
// change and the events this one message made.
std::pair<bool, win::LRESULT> Host::handle_message(win::HWND window, win::UINT message, win::WPARAM wparam,
                                                   win::LPARAM lparam) {
    mark_layout(message);
    const std::optional<std::uint32_t> focus_before = keyboard.focus;
    const std::size_t events_before = events.size();
    if (auto taken = popup::popup_before(*this, window, message, wparam, lparam)) return *taken;
    const RowAnswer row = message_row(window, message, wparam, lparam);
    // at_once means the answer goes straight back to the window procedure, with no effects,
    // tree-row handling or popup follow-up.
    if (!row.at_once) {
        after_message(window, message, focus_before, events_before);
        popup::popup_after(*this, window, message, events_before);
    }
    return {row.handled, row.result};
}

// Which messages may change the tree (its layout is then redone) and which change how the whole
// window looks.
void Host::mark_layout(win::UINT message) {
    using namespace win;
    if (message != WM_PAINT) frame.geometry_moved = 0;
    // Paint, cursor, hit-test, timer, pointer-move, leave and frame-clock messages keep the layout
    // valid. The system appearance messages also ask for a full repaint. Every other message, keys
    // and clicks included, marks the layout for redoing.
    switch (message) {
    case WM_PAINT:
    case WM_SETCURSOR:
    case WM_NCHITTEST:
    case WM_NCMOUSEMOVE:
    case WM_TIMER:
    case WM_MOUSEMOVE:
    case WM_NCMOUSELEAVE:
    case WM_MOUSELEAVE:
    case WM_KIT_FRAME: break;
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE:
    case WM_DISPLAYCHANGE:
    case WM_DPICHANGED:
    case WM_THEMECHANGED:
        frame.full_repaint = 1;
        frame.layout_valid = 0;
        break;
    default: frame.layout_valid = 0;
    }
}

RowAnswer Host::message_row(win::HWND window, win::UINT message, win::WPARAM wparam, win::LPARAM lparam) {
    using namespace win;
    // The braces give handled, result and at_once. A row that answers at once skips the steps
    // after the message.
    switch (message) {
    case WM_SIZE:
    case WM_ACTIVATE:
    case WM_ACTIVATEAPP:
    case WM_PAINT:
    case WM_ERASEBKGND:
    case WM_SETCURSOR:
    case WM_DPICHANGED: return window_row(window, message, wparam, lparam);
    case WM_TIMER: return timer_row(window, wparam);
    case WM_KIT_FRAME: return frame_tick_row(window);
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
    case WM_MOUSELEAVE: return pointer_row(window, message, wparam, lparam);
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_IME_COMPOSITION:
    case WM_CONTEXTMENU:
        // Without a tree, key messages go unhandled to the default procedure.
        if (!tree) return {false, 0, true};
        return key_row(window, message, wparam, lparam);
    // UI Automation: the root provider for a client, and the requests clients queued.
    case WM_GETOBJECT: {
        const auto [handled, result] = uia::get_object(*this, window, wparam, lparam);
        return {handled, result, true};
    }
    // Queued automation actions run the steps after the message, so after_message applies the
    // interaction effects for them as it does for pointer and key messages.
    case uia::WM_KIT_UIA_ACTIONS: uia::apply_queued(*this, window); return {true, 0, false};
    default:
        // Any message no row knows goes to the popup layer; if that declines too, it stays
        // unhandled.
        if (auto kit = popup::popup_message(*this, window, message, wparam, lparam))
            return {kit->first, kit->second, false};
        return {false, 0, true};
    }
}

// The window's own messages: size, activation, paint, background, pointer shape and DPI. None of
// them runs the steps after a message.
RowAnswer Host::window_row(win::HWND window, win::UINT message, win::WPARAM wparam, win::LPARAM lparam) {
    using namespace win;
    switch (message) {
    // The window is repainted but the message stays unhandled, so the default procedure still sees
    // the resize.
    case WM_SIZE: repaint(window); return {false, 0, true};
    case WM_ACTIVATE:
        // The low word of wparam is zero for a deactivation; any other activation also rearms the
        // effects before keep_animating decides whether the clock runs.
        set_active((wparam & 0xFFFF) != 0);
        if ((wparam & 0xFFFF) != 0) rearm_effects();
        effects::keep_animating(effect_state, transitions, clock, window);
        return {false, 0, true};
    case WM_ACTIVATEAPP:
        // Only losing activation to another application changes state; gaining it is left to
        // WM_ACTIVATE.
        if (wparam == 0) {
            set_active(false);
            effects::keep_animating(effect_state, transitions, clock, window);
        }
        return {false, 0, true};
    case WM_PAINT: paint_frame(window); return {true, 0, true};
    // Answering 1 tells the system the background is already erased, so it does not fill the
    // client area before the paint.
    case WM_ERASEBKGND: return {true, 1, true};
    case WM_SETCURSOR: {
        // Outside the client area the default procedure chooses the cursor, such as the sizing
        // arrows on the border.
        if ((lparam & 0xFFFF) != HTCLIENT) return {false, 0, true};
        POINT p = GetCursorPos();
        (void)ScreenToClient(window, p);
        // Pixels become layout units: at 144 DPI the scale is 1.5, so pixel (300,150) becomes
        // (200,100).
        const float s = static_cast<float>(environment.dpi) / 96.0f;
        const float px = static_cast<float>(p.x) / s, py = static_cast<float>(p.y) / s;
        // Over the dialog scroll bar, or with no tree, the pointer is an arrow; otherwise the
        // element under it picks the shape.
        const std::uint8_t code =
            scroll.over_scrollbar(tree.get(), px, py) || !tree ? cursor::Arrow : pointer::cursor_at(*tree, px, py);
        (void)SetCursor(LoadCursorW(0, shape_of(code)));
        // Returning true stops the system from setting its own cursor after this one.
        return {true, 1, true};
    }
    case WM_DPICHANGED: {
        // The high word of wparam carries the new DPI; lparam points at the rectangle the system
        // suggests, and the window is moved and sized to it.
        environment.dpi = static_cast<std::uint32_t>((wparam >> 16) & 0xFFFF);
        if (lparam != 0) {
            const RECT* r = std::bit_cast<const RECT*>(lparam);
            (void)SetWindowPos(window, 0, r->left, r->top, r->right - r->left, r->bottom - r->top,
                               SWP_NOZORDER | SWP_NOACTIVATE);
        }
        repaint(window);
        return {true, 0, true};
    }
    default: return {false, 0, true};
    }
}

// The host's timers: press-and-hold repeat, the tooltip's delay and the caret blink.
RowAnswer Host::timer_row(win::HWND window, win::WPARAM timer) {
    using namespace win;
    if (timer == TIMER_REPEAT) {
        if (tree)
            if (const auto fires = pointer::repeat_due(pointer.repeat, pointer.pressed, *tree)) {
                frame.layout_valid = 0;
                events.push_back({HostEventKind::Activate, *fires, 0, 0});
                (void)SetTimer(window, TIMER_REPEAT, REPEAT_NEXT_MS);
                repaint(window);
                return {true, 0, false};
            }
        // With no repeat due, the timer stops if nothing is repeating or the repeating element is
        // no longer the pressed one; otherwise it keeps ticking.
        if (!pointer.repeat || pointer.repeat != pointer.pressed) stop_repeat(window);
        return {true, 0, false};
    }
    if (timer == TIMER_TOOLTIP) {
        popup::show_tooltip(*this, window);
        return {true, 0, false};
    }
    if (timer == TIMER_CARET) {
        // Blinking goes on only while a blink start is set, a text field has focus and fewer than
        // 5000 ms have passed. The repaint happens either way, so the caret's next phase, or its
        // final solid state, is drawn.
        const bool blinking =
            caret.caret_since && focused_text_field() && caret_elapsed_ms(*caret.caret_since) < CARET_BLINK_FOR_MS;
        if (!blinking) (void)KillTimer(window, TIMER_CARET);
        repaint(window);
        return {true, 0, false};
    }
    // Timers the host does not own go to the default procedure.
    return {false, 0, true};
}

// A frame clock tick: its time goes to the next paint; the clock stops when nothing moves.
RowAnswer Host::frame_tick_row(win::HWND window) {
    const double t = clock.take_tick();
    frame_time = t;
    // Transitions never run backwards when a tick is older than the frame already painted.
    transitions.now = std::max(t, last_frame_time);
    // A hidden or minimized window, or one with no active effect and no running transition, stops
    // the clock; the repaint still draws this tick's time.
    if (!win::IsWindowVisible(window) || win::IsIconic(window) ||
        (!effects::any_active(effect_state) && !transitions.any_running()))
        clock.stop();
    repaint(window);
    return {true, 0, false};
}

// The client's pointer messages: the dialog scroll bar sees them first, then hover, drag
// selection, press, release and click; a lost capture and the pointer leaving the window.
RowAnswer Host::pointer_row(win::HWND window, win::UINT message, win::WPARAM wparam, win::LPARAM lparam) {
    using namespace win;
    const float s = static_cast<float>(environment.dpi) / 96.0f;
    // The low and high words of lparam are signed client pixels. The int16 casts keep negative
    // values while the pointer is captured outside the window, so 0xFFF6 becomes -10. dx and dy
    // stay in pixels for the click-distance test, while x and y are in layout units.
    const auto dx = static_cast<std::int16_t>(lparam & 0xFFFF), dy = static_cast<std::int16_t>((lparam >> 16) & 0xFFFF);
    const float x = static_cast<float>(dx) / s, y = static_cast<float>(dy) / s;
    switch (message) {
    case WM_CAPTURECHANGED:
        // Capture passing to this window itself, or changing while a menu host is open, is
        // ignored. Any other loss ends the drag selection, clears the press and stops the repeat.
        if (static_cast<HWND>(lparam) == window || popups.menu_host) return {false, 0, true};
        caret.drag_selection.mode = DragSelectMode::None;
        if (tree) pointer::clear_press(pointer, *tree);
        stop_repeat(window);
        repaint(window);
        return {true, 0, false};
    case WM_MOUSELEAVE:
        // Clearing the flag makes the next pointer move register for a leave notice again.
        pointer.leave_tracking = 0;
        popup::close_tooltip(*this, window);
        popups.tooltip_armed = 0;
        if (tree && pointer::clear_hover(pointer, *tree)) repaint(window);
        return {true, 0, false};
    default: break;
    }
    // The dialog scroll bar takes pointer messages before the tree and answers at once, so no
    // effects or tree-row steps run.
    if (scroll.scrollbar_pointer(window, scroll_context(), message, x, y)) return {true, 0, true};
    if (!tree) return {true, 0, false};
    // A move with the left button down during a drag selection only extends the selection; hover,
    // tooltips and Drag events wait until the button is up.
    if (message == WM_MOUSEMOVE && (wparam & MK_LBUTTON) && caret.drag_selection.mode != DragSelectMode::None) {
        drag_select(window, x, y);
    } else if (message == WM_MOUSEMOVE) {
        // Leave tracking is requested once per entry into the window, and the flag records whether
        // the request succeeded.
        if (!pointer.leave_tracking) pointer.leave_tracking = TrackMouseEvent({TME_LEAVE, window}) ? 1 : 0;
        if (pointer::update_hover(pointer, *tree, x, y)) repaint(window);
        popup::arm_tooltip(*this, window, x, y);
        // While an element is pressed, each move queues a Drag event carrying x and y as the bit
        // patterns of their floats in its two data fields.
        if (pointer.pressed) {
            events.push_back({HostEventKind::Drag, *pointer.pressed, std::bit_cast<std::uint32_t>(x),
                              std::bit_cast<std::uint32_t>(y)});
            repaint(window);
        }
    } else if (message == WM_LBUTTONDOWN) {
        // pointer_press updates the press and focus state first. Then, if a text field has focus
        // and the press lands in its text box, press() places the caret or selection there.
        pointer::pointer_press(pointer, keyboard, *tree, x, y);
        if (const auto field = focused_text_field(); field && input::press_in_text_box(true, *field, x, y, *tree))
            press(window, *field, x, y, dx, dy, (wparam & MK_SHIFT) != 0);
        if (pointer.pressed) {
            // Capture keeps the release coming to this window even if the pointer leaves it; it is
            // not taken while a menu host is open.
            if (!popups.menu_host) (void)SetCapture(window);
            // The bounds check guards the element lookup. An element marked press_repeat becomes
            // the repeating one, and its first tick comes after 400 ms.
            if (*pointer.pressed < tree->size() && tree->at(*pointer.pressed).press_repeat) {
                pointer.repeat = pointer.pressed;
                (void)SetTimer(window, TIMER_REPEAT, REPEAT_FIRST_MS);
            }
        }
        repaint(window);
    } else {
        // Only WM_LBUTTONUP reaches this branch. Whether a press or a drag selection existed is
        // noted before both are cleared, so capture is released only when this press took it.
        const bool had_press = pointer.pressed.has_value() || caret.drag_selection.mode != DragSelectMode::None;
        caret.drag_selection.mode = DragSelectMode::None;
        const auto clicked = pointer::pointer_release(pointer, *tree, x, y);
        stop_repeat(window);
        if (had_press && !popups.menu_host) (void)ReleaseCapture();
        // pointer_release names an element only when the release completes a click, and that
        // element gets an Activate.
        if (clicked) events.push_back({HostEventKind::Activate, *clicked, 0, 0});
        repaint(window);
    }
    return {true, 0, false};
}

// Walks the root's descendants in the tree's order and returns the first enabled, editable field
// under the point. For a single-line field its own rect must hold the point; for a textarea, its
// "ta-box" descendant's rect must. Read-only single-line fields are skipped, and an empty tree or
// a miss gives none.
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

}  // namespace ft::ds

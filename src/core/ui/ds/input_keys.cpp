// The window host's keyboard side: moving the focus, the message handling of keys, typed
// characters, input-method text and the text-field menu (what a key does is the focus module's,
// over the host's focus state), clicks and drag selection in text fields, and what follows every
// message: the interaction effects, a monitoring switch's orbit and the changes of tree rows.
#include <algorithm>
#include <vector>

#include "core/ui/ds/elements/inputs.h"
#include "core/ui/ds/elements/text_edit.h"
#include "core/ui/ds/elements/tree_row.h"
#include "core/ui/ds/frame_clock.h"
#include "core/ui/ds/host.h"
#include "core/ui/ds/popup/host_popups.h"
#include "core/ui/ds/uia/host_uia.h"
#include "core/ui/ds/uia/provider.h"
#include "plat/clock.h"
#include "plat/text.h"

namespace ft::ds {

namespace {

// GetKeyState sets the high bit, which makes the value negative, while the key is down as of the
// message being handled.
bool key_held(int vk) { return win::GetKeyState(vk) < 0; }

// Activate and Change map to the same kinds of event; every other kind becomes Escape. The callers
// here drop None and Moved before calling.
HostEventKind event_of(input::Answer::Kind kind) {
    switch (kind) {
    case input::Answer::Kind::Activate: return HostEventKind::Activate;
    case input::Answer::Kind::Change: return HostEventKind::Change;
    default: return HostEventKind::Escape;
    }
}

// A Unicode scalar value is at most 0x10FFFF and outside the surrogate range, so an unpaired
// surrogate is never typed.
bool is_scalar(std::uint64_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Tries the steps in order. First, the menu key or Shift+F10 on a focused text field opens the
// edit menu and answers at once. Next, for WM_KEYDOWN only, not system keys, edit_command_for_key
// may take the key: 0 means the caret or selection moved, 1 means the text changed. Any other
// value falls through to focus navigation through key_down.
RowAnswer key_pressed_row(Host& host, win::HWND window, win::UINT message, std::uint32_t key) {
    const bool shift = key_held(win::VK_SHIFT), control = key_held(win::VK_CONTROL);
    if (key == win::VK_APPS || (key == win::VK_F10 && shift)) {
        if (const auto field = host.focused_text_field()) {
            host.open_edit_menu_at(window, *field, std::nullopt);
            return {true, 0, true};
        }
    }
    if (message == win::WM_KEYDOWN) {
        switch (host.edit_command_for_key(key, control, shift)) {
        case 0: repaint(window); return {true, 0, false};
        case 1: host.text_changed(window); return {true, 0, false};
        default: break;
        }
    }
    const input::Answer a = host.key_down(key, shift);
    if (a.kind == input::Answer::Kind::None) {
        // A key that does nothing is still taken while keyboard.key_pressed records a pressed
        // element, so that element's pressed look is repainted.
        if (!host.keyboard.key_pressed) return {};
        repaint(window);
        return {true, 0, false};
    }
    // A Moved answer only moved the focus, so it gets no event, only the repaint.
    if (a.kind != input::Answer::Kind::Moved) host.events.push_back({event_of(a.kind), a.element, 0, 0});
    repaint(window);
    return {true, 0, false};
}

RowAnswer char_row(Host& host, win::HWND window, win::WPARAM wparam) {
    // With no focused text field, a pending high surrogate is forgotten, so a later low surrogate
    // cannot pair with it.
    if (!host.focused_text_field()) {
        host.caret.high_surrogate = 0;
        return {};
    }
    // A character above U+FFFF comes as two messages, its high and its low surrogate: the pair is
    // typed as the one character; a surrogate without its partner is no character at all.
    std::uint64_t c = wparam;
    if (c >= 0xD800 && c <= 0xDBFF) {
        host.caret.high_surrogate = static_cast<std::uint32_t>(c);
        return {true, 0, false};
    }
    if (c >= 0xDC00 && c <= 0xDFFF && host.caret.high_surrogate != 0)
        c = 0x10000 + ((std::uint64_t{host.caret.high_surrogate} - 0xD800) << 10) + (c - 0xDC00);
    // The pending high surrogate is cleared in every case, so it pairs only with the very next
    // character message.
    host.caret.high_surrogate = 0;
    // A low surrogate with no pending high one stays in the surrogate range, and is_scalar drops
    // it; char_input's true means the text changed.
    if (is_scalar(c) && host.char_input(static_cast<std::uint32_t>(c))) host.text_changed(window);
    return {true, 0, false};
}

RowAnswer context_menu_row(Host& host, win::HWND window, win::LPARAM lparam) {
    // An lparam of -1 marks a menu asked for from the keyboard. It opens for the focused text
    // field with no point given, and the field gets focus that does not count as keyboard focus.
    if (static_cast<std::int32_t>(lparam & 0xFFFFFFFF) == -1) {
        const auto field = host.focused_text_field();
        if (!field) return {false, 0, true};
        host.set_focus(window, true, *field, false);
        host.open_edit_menu_at(window, *field, std::nullopt);
        return {true, 0, false};
    }
    // A menu asked for with the pointer opens only over an editable field. That field gets focus
    // and a caret placed for the menu, and the menu opens at the hit point; anywhere else the
    // message goes to the default procedure.
    const std::optional<TextFieldHit> hit = host.text_field_at(window, lparam);
    if (!hit) return {false, 0, true};
    host.set_focus(window, true, hit->element, false);
    input::caret_for_context_menu(*host.tree, hit->element, hit->x, hit->y);
    host.restart_caret_blink(window);
    repaint(window);
    host.open_edit_menu_at(window, hit->element, pointer::Point{hit->x, hit->y});
    return {true, 0, false};
}

}  // namespace

// Moves the focus and keeps the element flags in step with it. The pressed flag of the key-pressed
// element and the focus flags of the old focus are cleared, each after a bounds check.
// FOCUS_VISIBLE is set only while keyboard focus mode is on; a keyboard move turns that mode on,
// and nothing here turns it off. The tree must exist, since it is used without a check. Effects,
// automation and a full invalidation follow.
void Host::set_focus(win::HWND window, bool present, std::uint32_t element, bool by_keyboard) {
    const std::optional<std::uint32_t> before = keyboard.focus;
    {
        Tree& t = *tree;
        input::FocusState& k = keyboard;
        if (by_keyboard) k.keyboard_focus_mode = 1;
        if (k.key_pressed && *k.key_pressed < t.size()) t.at(*k.key_pressed).flags &= ~flags::PRESSED;
        k.key_pressed.reset();
        if (k.focus && *k.focus < t.size()) t.at(*k.focus).flags &= ~(flags::FOCUS | flags::FOCUS_VISIBLE);
        k.focus = present ? std::optional<std::uint32_t>(element) : std::nullopt;
        if (present) {
            Node& n = t.at(element);
            n.flags |= flags::FOCUS;
            if (k.keyboard_focus_mode) n.flags |= flags::FOCUS_VISIBLE;
            else n.flags &= ~flags::FOCUS_VISIBLE;
        }
    }
    interaction_effects(window, before);
    uia::focus_moved(*this);
    (void)win::InvalidateRect(window, nullptr, false);
}

// These forward to the input module with the host's focus state and tree, which must exist.
input::Answer Host::key_down(std::uint32_t key, bool shift) { return input::key_on_focus(keyboard, *tree, key, shift); }

input::Answer Host::key_up(std::uint32_t key) { return input::key_up(keyboard, *tree, key); }

std::uint8_t Host::edit_command_for_key(std::uint32_t key, bool control, bool shift) {
    return input::edit_key(*tree, keyboard.focus, key, control, shift);
}

bool Host::char_input(std::uint32_t character) { return input::type_char(*tree, keyboard.focus, character); }

// Reads the finished composition string from the window's input context and releases the context.
// The UTF-16 units are then converted lossily; with no context the result is empty.
std::string Host::ime_result(win::HWND window) {
    const win::HIMC context = win::ImmGetContext(window);
    if (context == 0) return {};
    const std::u16string units = win::ImmGetCompositionStringW(context, win::GCS_RESULTSTR);
    (void)win::ImmReleaseContext(window, context);
    return text::from_wide_lossy(units);
}

bool Host::ime_input(win::HWND window) { return input::insert_ime_text(*tree, keyboard.focus, ime_result(window)); }

// A text change queues a Change for the focused element, restarts the caret blink and invalidates
// the whole window.
void Host::text_changed(win::HWND window) {
    if (keyboard.focus) events.push_back({HostEventKind::Change, *keyboard.focus, 0, 0});
    restart_caret_blink(window);
    (void)win::InvalidateRect(window, nullptr, false);
}

// An absent point stays absent, and a given one passes on as an x, y pair.
void Host::open_edit_menu_at(win::HWND window, std::uint32_t element, std::optional<pointer::Point> at) {
    popup::open_edit_menu(*this, window, element,
                          at ? std::optional<std::pair<float, float>>{{at->x, at->y}} : std::nullopt);
}

RowAnswer Host::key_row(win::HWND window, win::UINT message, win::WPARAM wparam, win::LPARAM lparam) {
    using namespace win;
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: return key_pressed_row(*this, window, message, static_cast<std::uint32_t>(wparam & 0xFFFF));
    case WM_KEYUP: {
        const input::Answer a = key_up(static_cast<std::uint32_t>(wparam & 0xFFFF));
        // A key release produces an event only when it activates or changes an element.
        if (a.kind != input::Answer::Kind::Activate && a.kind != input::Answer::Kind::Change) return {};
        events.push_back({event_of(a.kind), a.element, 0, 0});
        repaint(window);
        return {true, 0, false};
    }
    case WM_CHAR: return char_row(*this, window, wparam);
    case WM_IME_COMPOSITION:
        // Only a composition step that carries a result string, with a text field focused, inserts
        // text; other composition steps are not taken here.
        if (!(static_cast<std::uint64_t>(lparam) & GCS_RESULTSTR) || !focused_text_field()) return {};
        if (ime_input(window)) text_changed(window);
        return {true, 0, false};
    case WM_CONTEXTMENU: return context_menu_row(*this, window, lparam);
    default: return {};
    }
}

// Counts the click with the pixel offsets dx and dy, since the double-click rectangle is in
// pixels, and records this click as the next one's reference. It then places the selection: a
// double click selects the word around the hit index, a triple click selects the whole text, and
// any other click moves the caret. Shift keeps the anchor, so a single click extends the
// selection.
void Host::press(win::HWND window, std::uint32_t element, float x, float y, std::int32_t dx, std::int32_t dy,
                 bool shift) {
    Tree& t = *tree;
    if (element >= t.size()) return;
    const std::uint64_t now = win::GetTickCount64();
    CaretAndClicks& c = caret;
    // The unsigned tick difference is taken before the cast, so it stays correct when the counter
    // has grown past 32 bits.
    const std::int64_t elapsed = static_cast<std::int64_t>(now - c.last_click_time);
    c.click_count = input::next_click_count(c.click_count, c.last_click_element, c.last_click_x, c.last_click_y,
                                            elapsed, element, dx, dy);
    c.last_click_time = now;
    c.last_click_x = dx;
    c.last_click_y = dy;
    c.last_click_element = element;

    const std::uint32_t i = inputs::caret_at_point(t, element, x, y);
    const std::vector<char32_t> chars = inputs::to_chars(inputs::field_text(t, element));
    Node& n = t.at(element);
    const std::uint32_t anchor0 = n.anchor, caret0 = n.caret;
    if (c.click_count == 2) {
        std::tie(n.anchor, n.caret) = inputs::word_range(chars, i);
    } else if (c.click_count == 3) {
        n.anchor = 0;
        n.caret = static_cast<std::uint32_t>(chars.size());
    } else {
        if (!shift) n.anchor = i;
        n.caret = i;
    }
    const bool changed = n.anchor != anchor0 || n.caret != caret0;
    const bool words = c.click_count == 2;
    // The drag remembers its starting range: in word mode the whole first word, in character mode
    // just the anchor. drag_select grows the selection from it.
    c.drag_selection = {element, n.anchor, words ? n.caret : n.anchor,
                        words ? DragSelectMode::Words : DragSelectMode::Characters};
    // pointer_row already takes capture when an element is pressed; here capture is taken only
    // when no press took it and no menu host is open.
    if (!pointer.pressed && !popups.menu_host) (void)win::SetCapture(window);
    if (changed && keyboard.focus) events.push_back({HostEventKind::Change, *keyboard.focus, 0, 0});
    restart_caret_blink(window);
    if (changed) repaint(window);
}

// Extends the selection as the pointer moves with the button held. The hit index k is 0 left of a
// single-line field's text area, the text length right of it, and otherwise the caret index under
// the point. In word mode the selection keeps the first word whole. If the word under the pointer
// starts at or after the anchor word, the selection runs from anchor_start to the later end;
// otherwise it runs back from anchor_end to that word's start.
void Host::drag_select(win::HWND window, float x, float y) {
    Tree& t = *tree;
    const DragSelect d = caret.drag_selection;
    if (d.mode == DragSelectMode::None || d.element >= t.size()) return;
    const std::vector<char32_t> chars = inputs::to_chars(inputs::field_text(t, d.element));
    const auto count = static_cast<std::uint32_t>(chars.size());
    std::uint32_t k = 0;
    const auto area = t.at(d.element).tag == "input-text" ? t.find_descendant(d.element, "area") : std::nullopt;
    // Past the ends of a one-line field's text area the selection runs to that end of the text,
    // whatever the field has scrolled to.
    if (area && x < t.at(*area).rect.x) k = 0;
    else if (area && x > t.at(*area).rect.x + t.at(*area).rect.w) k = count;
    else k = inputs::caret_at_point(t, d.element, x, y);

    std::uint32_t anchor = d.anchor_start, to = k;
    // Example: anchor word [4,9]. Over word [12,17] the selection becomes anchor 4, caret 17; over
    // word [0,3] it becomes anchor 9, caret 0.
    if (d.mode == DragSelectMode::Words) {
        const auto [s, e] = inputs::word_range(chars, k);
        if (s >= d.anchor_start) {
            to = std::max(e, d.anchor_end);
        } else {
            anchor = d.anchor_end;
            to = s;
        }
    }
    Node& n = t.at(d.element);
    // An unchanged selection produces no event and no repaint.
    if (n.anchor == anchor && n.caret == to) return;
    n.anchor = anchor;
    n.caret = to;
    if (keyboard.focus) events.push_back({HostEventKind::Change, *keyboard.focus, 0, 0});
    restart_caret_blink(window);
    repaint(window);
}

void Host::after_message(win::HWND window, win::UINT message, std::optional<std::uint32_t> focus_before,
                         std::size_t events_before) {
    using namespace win;
    // Runs for every message a row does not answer at once. Automation hears of focus each time.
    // Interaction effects apply only after pointer, key and automation-action messages, measured
    // against the focus noted before the message.
    if (!tree) return;
    uia::focus_moved(*this);
    switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
    case WM_MOUSELEAVE:
    case uia::WM_KIT_UIA_ACTIONS:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN: interaction_effects(window, focus_before); break;
    default: break;
    }
    // A list shorter than the noted count reads as having no new events.
    events_before = std::min(events_before, events.size());
    if (events.size() == events_before) return;

    // Every element activated or changed during this message feeds the monitoring switch with the
    // current time, and the clock is kept running if anything now animates.
    std::vector<std::uint32_t> acted;
    for (std::size_t k = events_before; k < events.size(); ++k)
        if (events[k].kind == HostEventKind::Activate || events[k].kind == HostEventKind::Change)
            acted.push_back(events[k].element);
    if (!acted.empty()) {
        effects::monitoring_switch(effect_state, *tree, environment, acted, clock::now());
        effects::keep_animating(effect_state, transitions, clock, window);
    }

    // A click on a tree row's chevron opens or closes the row, one on its check box toggles it; the
    // application hears of either as a Change of the row.
    Tree& t = *tree;
    // The rows are collected first and their Change events appended after the loop, so the loop
    // never walks the events it adds.
    std::vector<std::uint32_t> rows;
    for (std::size_t k = events_before; k < events.size(); ++k) {
        if (events[k].kind != HostEventKind::Activate || events[k].element >= t.size()) continue;
        const Node& part = t.at(events[k].element);
        // Only an enabled, interactive chevron or check box whose parent is a tree-row counts.
        if ((part.tag != "chev" && part.tag != "cbx") || !part.interaction || (part.flags & flags::DISABLED) ||
            !part.parent || t.at(*part.parent).tag != "tree-row")
            continue;
        const std::uint32_t row = *part.parent;
        if (part.tag == "chev") tree_row::set_expanded(t, row, !(t.at(row).flags & flags::OPEN));
        else tree_row::toggle_check(t, row);
        rows.push_back(row);
    }
    for (std::uint32_t row : rows) events.push_back({HostEventKind::Change, row, 0, 0});
    if (!rows.empty()) repaint(window);
}

}  // namespace ft::ds

// The window host's popups: the tooltip shown when the pointer rests on an element, a dropdown's
// option list with its type-ahead, the edit menu of text fields, and the popup rows of the
// message handling (input that closes a tooltip, keys and the wheel that go to an open list or
// menu, and the results popups send back).
#include "core/ui/ds/popup/host_popups.h"

#include <algorithm>
#include <cmath>

#include "core/i18n/message.h"
#include "core/ui/ds/elements/data_b.h"
#include "core/ui/ds/elements/dropdown.h"
#include "core/ui/ds/elements/inputs.h"
#include "core/ui/ds/elements/menus.h"
#include "core/ui/ds/elements/text_edit.h"
#include "core/ui/ds/elements/tooltip.h"
#include "core/ui/ds/focus.h"
#include "core/ui/ds/frame_clock.h"
#include "core/ui/ds/host.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/pointer.h"
#include "core/ui/ds/popup/popup.h"
#include "core/ui/ds/uia/provider.h"
#include "plat/clipboard.h"
#include "plat/text.h"

namespace ft::ds {

namespace {

// How long the pointer must rest on one candidate before show_tooltip runs: arm_tooltip starts the
// TIMER_TOOLTIP timer with it, and the timer is not restarted while the candidate stays the same.
constexpr std::uint32_t TOOLTIP_MS = 1000;
// A gap between characters this long or longer starts a new type-ahead prefix; quicker keys extend
// the one already typed.
constexpr double TYPEAHEAD_PAUSE_MS = 500;

// Posts rather than sends WM_CLOSE, with the opening's serial as wparam, and forgets the handle at
// once, so the host treats the popup as gone before the popup window has handled the close.
void close_handle(PopupHandle& handle) {
    if (handle.empty()) return;
    (void)win::PostMessageW(handle.window, win::WM_CLOSE, handle.serial, 0);
    handle = {};
}

// A character that type-ahead takes: a Unicode scalar value from 0x21 on, not a C1 control.
bool typeable(win::WPARAM c) {
    // Space and the ASCII controls fall below 0x21, so a space key never reaches type_ahead;
    // surrogate halves and values past 0x10FFFF are also refused because they are not scalar
    // values.
    return c >= 0x21 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF) && !(c >= 0x7F && c <= 0x9F);
}

// Only nodes with an interaction of kind Dropdown qualify; a node without an interaction is never
// a dropdown.
bool is_dropdown(const Node& n) { return n.interaction && n.interaction->kind.tag == InteractionTag::Dropdown; }

// The lower case of one code point: the full mapping for Latin, Greek and Cyrillic letters.
void lower_into(std::u32string& out, char32_t c) {
    // The one code point 0x130 lowers to two, "i" followed by U+0307, so a caller must not assume
    // the output grows by exactly one.
    if (c == 0x130) {
        out += U"i\u0307";
        return;
    }
    char32_t l = c;
    // Letters in these blocks are mapped by arithmetic: 'A' (0x41) + 32 gives 'a' (0x61); in
    // 0x100–0x137 capitals sit on even values, so c | 1 turns 0x100 into 0x101 and leaves 0x101
    // alone; in 0x139–0x148 capitals sit on odd values, so 0x139 becomes 0x13A; 0x410 + 32 gives
    // 0x430 and 0x400 + 80 gives 0x450.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) l = c + 32;
    else if (c == 0x178) l = 0xFF;
    else if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) l = c | 1;
    else if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) l = (c & 1) ? c + 1 : c;
    else if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) l = c + 32;
    else if (c == 0x386) l = 0x3AC;
    else if (c >= 0x388 && c <= 0x38A) l = c + 37;
    else if (c == 0x38C) l = 0x3CC;
    else if (c == 0x38E || c == 0x38F) l = c + 63;
    else if (c >= 0x410 && c <= 0x42F) l = c + 32;
    else if (c >= 0x400 && c <= 0x40F) l = c + 80;
    // Anything outside the listed ranges, lower case letters included, is appended unchanged.
    out += l;
}

// UTF-8 as code points, a malformed stretch as U+FFFD by the codec's rule, so the key matches the
// text the list shows.
std::u32string code_points(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        // Each step yields one code point and how many bytes it took, and i moves by that length,
        // so a malformed stretch still advances and becomes the replacement character.
        const text::Utf8Step step = text::decode_utf8(s, i);
        out += step.code_point;
        i += step.length;
    }
    return out;
}

bool blank(char32_t c) {
    // ASCII space and the controls 0x09–0x0D, plus no-break space, ideographic space and the
    // 0x2000–0x200A spaces; other characters count as text.
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200A);
}

// An option's key: its text in the current language, without surrounding blanks, lower-cased.
std::u32string option_key(const NodeText& text) {
    // Keys are rebuilt from the option texts on every keystroke, so a language change is picked up
    // by the next key.
    const std::u32string all = code_points(i18n::resolve_text(text));
    std::size_t a = 0, b = all.size();
    while (a < b && blank(all[a])) ++a;
    while (b > a && blank(all[b - 1])) --b;
    std::u32string key;
    // Trimming happens before lowering, so an option "  Apple " has the key "apple" and typing "a"
    // matches it.
    for (std::size_t i = a; i < b; ++i) lower_into(key, all[i]);
    return key;
}

// A rectangle of client DIPs in screen device pixels.
Rect to_screen(win::HWND window, const Rect& r, float s) {
    // Only the origin is rounded to whole device pixels; width and height stay fractional. At s =
    // 1.5 a left edge of 10.3 DIPs becomes 15 pixels before ClientToScreen shifts it to screen
    // space.
    win::POINT p{static_cast<std::int32_t>(std::lround(r.x * s)), static_cast<std::int32_t>(std::lround(r.y * s))};
    (void)win::ClientToScreen(window, p);
    return {static_cast<float>(p.x), static_cast<float>(p.y), r.w * s, r.h * s};
}

// Sends a message to a popup of this opening when it is still open there.
void send_to(const PopupHandle& handle, win::UINT message, win::WPARAM wparam, win::LPARAM lparam) {
    // The serial check keeps a message meant for one opening from reaching a later opening that
    // reuses the same window; if the popup is already closed the message is dropped.
    if (popup::open_popup(handle.window, handle.serial))
        (void)win::SendMessageW(handle.window, message, wparam, lparam);
}

}  // namespace

namespace tooltip {

// The visible extent of an element's text in client DIPs: from its left edge to the end of the
// drawn (possibly shortened) text, cut to every clipping ancestor.
Rect text_span(const Tree& tree, std::uint32_t node) {
    // The span runs from the layout rectangle's left edge, not from the drawn rectangle, and keeps
    // the node's own rect for its top and height.
    const Node& n = tree.at(node);
    float left = n.layout_rect.x, width = 0;
    if (n.text_layout) {
        const float room = n.layout_rect.w;
        width = n.text_layout->width;
        // Half a DIP of slack keeps rounding from counting text as shortened; only text wider than
        // the room by more is refitted with an ellipsis.
        if (width > room + 0.5f) {
            const auto fitted = data_b::fit_with_ellipsis(
                i18n::resolve_text(n.text), n.layout.text_style.value_or(text::Style::custom(130, 130, 400)), room,
                n.text_layout->height);
            // With an ellipsis fit the text ends at the tail's shift plus its width; if no fit is
            // found the span fills the whole room.
            width = fitted ? fitted->shift + fitted->tail_layout.width : room;
        }
    }
    float right = left + width;
    // Walks up through every ancestor and narrows the span to each clipping one, so the span is
    // only the part that can be seen; the size check stops the walk at a parent index past the
    // tree.
    for (std::optional<std::uint32_t> p = n.parent; p && *p < tree.size(); p = tree.at(*p).parent) {
        const Node& a = tree.at(*p);
        if (!a.clip) continue;
        left = std::max(left, a.rect.x);
        right = std::min(right, a.rect.x + a.rect.w);
    }
    // A span clipped away entirely gets zero width, which arm_tooltip's x test can never hit.
    return {left, n.rect.y, std::max(0.0f, right - left), n.rect.h};
}

}  // namespace tooltip

namespace popup {

// Killing the timer as well as closing the popup means an armed but not yet shown tooltip cannot
// appear later.
void close_tooltip(Host& host, win::HWND window) {
    (void)win::KillTimer(window, TIMER_TOOLTIP);
    close_handle(host.popups.tooltip_popup);
}

void close_popups(Host& host, win::HWND window) {
    close_tooltip(host, window);
    // The dropdown's list is closed through its handle before the list state is dropped, and the
    // edit menu is closed last.
    if (host.popups.dropdown) close_handle(host.popups.dropdown->list);
    host.popups.dropdown.reset();
    close_handle(host.popups.edit_menu);
}

void arm_tooltip(Host& host, win::HWND window, float x, float y) {
    if (!host.tree) return;
    const Tree& t = *host.tree;
    // Disarming only acts when something was armed, so moving over empty space does not keep
    // killing the timer.
    auto disarm = [&] {
        if (!host.popups.tooltip_armed) return;
        close_tooltip(host, window);
        host.popups.tooltip_armed = 0;
    };
    const auto hit = pointer::hit_any(t, x, y);
    if (!hit) return disarm();
    std::optional<std::uint32_t> candidate;
    // From the element under the pointer upward, the first node with its own tooltip wins at once;
    // a node that only has tooltip text wins only when x lies within its visible text span.
    for (std::optional<std::uint32_t> n = hit; n && *n < t.size(); n = t.at(*n).parent) {
        if (t.at(*n).tooltip) {
            candidate = n;
            break;
        }
        if (tooltip::text_for(t, *n)) {
            const Rect span = tooltip::text_span(t, *n);
            if (x >= span.x && x < span.x + span.w) {
                candidate = n;
                break;
            }
        }
    }
    if (!candidate) return disarm();
    // Moving within the same candidate returns here, so the timer keeps its original start and the
    // tooltip appears one second after first entering it.
    if (host.popups.tooltip_armed && host.popups.tooltip_candidate == *candidate) return;
    // A new candidate closes any shown tooltip and restarts the full delay.
    close_tooltip(host, window);
    host.popups.tooltip_armed = 1;
    host.popups.tooltip_candidate = *candidate;
    (void)win::SetTimer(window, TIMER_TOOLTIP, TOOLTIP_MS);
}

void show_tooltip(Host& host, win::HWND window) {
    (void)win::KillTimer(window, TIMER_TOOLTIP);
    // The candidate index is checked against the current tree because the tree can change between
    // arming and the timer firing.
    if (!host.popups.tooltip_armed || !host.tree || host.popups.tooltip_candidate >= host.tree->size()) return;
    const Tree& t = *host.tree;
    const Node& n = t.at(host.popups.tooltip_candidate);
    const auto text = tooltip::text_for(t, host.popups.tooltip_candidate);
    if (!text) return;
    // DIPs per device pixel: 144 dpi gives s = 1.5.
    const float s = static_cast<float>(host.environment.dpi) / 96.0f;
    const Rect anchor =
        to_screen(window, n.tag == "c-path" ? tooltip::text_span(t, host.popups.tooltip_candidate) : n.rect, s);
    Tree tip;
    // An explicit tooltip is shown as plain text; otherwise the text is laid out as a path limited
    // to the client width less 16 DIPs.
    if (n.tooltip) {
        (void)tooltip::add(tip, 0, *text, true);
    } else {
        const std::uint32_t box = tooltip::add(tip, 0, NodeText{}, true);
        const auto client = win::GetClientRect(window);
        const float width = client ? static_cast<float>(client->right - client->left) / s : 0.0f;
        tooltip::path_text(tip, box, i18n::resolve_text(*text), host.environment, true, width - 16);
    }
    // The handle is stored only when the popup opened, so a failed open leaves the earlier handle
    // untouched.
    if (auto opened = popup::open(window, popup::PopupKind::Tooltip, anchor, std::move(tip), popup::TOOLTIP_OWNER))
        host.popups.tooltip_popup = *opened;
}

void open_dropdown(Host& host, win::HWND window, std::uint32_t element) {
    // An open list is not reopened.
    if (host.popups.dropdown) return;
    // The stashed character is taken before any early return, so a character left by a failed open
    // cannot be replayed by a later one.
    const std::uint32_t pending = std::exchange(host.popups.typeahead_char, HostPopups::NO_CHAR);
    if (!host.tree || element >= host.tree->size() || !is_dropdown(host.tree->at(element))) return;
    Node& d = host.tree->at(element);
    BuildProps props;
    props.texts = d.texts;
    props.extras = d.extras;
    props.name_key = d.name_key;
    props.value = d.value;
    Tree list_tree;
    const std::uint32_t list = dropdown_menu::build(list_tree, 0, props);
    // In MatchWidth mode the list is at least as wide as the dropdown and at most 420, a limit
    // that scales; rows whose label holds owned text get that text as a tooltip, since it may be
    // shortened in the narrower list.
    if (dropdown::list_mode(*host.tree, element) == dropdown::ListMode::MatchWidth) {
        LayoutStyle& l = list_tree.at(list).layout;
        l.min_width = d.rect.w;
        l.max_width = 420;
        l.max_width_scales = true;
        for (std::uint32_t i : list_tree.descendants(list)) {
            if (list_tree.at(i).tag != "menu-item") continue;
            if (const auto lbl = list_tree.find_descendant(i, "lbl"))
                if (std::holds_alternative<NodeText::Owned>(list_tree.at(*lbl).text.value))
                    list_tree.at(i).tooltip = list_tree.at(*lbl).text;
        }
    }
    std::vector<std::uint32_t> rows;
    for (std::uint32_t i : list_tree.descendants(0))
        if (list_tree.at(i).tag == "menu-item") rows.push_back(i);
    // A dropdown without options has nothing to list: it stays closed and usable.
    if (rows.empty()) {
        repaint(window);
        return;
    }
    const float v = d.value;
    const std::uint64_t selected = dropdown_menu::selected_position(v);
    // The highlight is clamped to the last row: with 3 rows and a selected position of 5, row 2 is
    // highlighted.
    const auto highlighted = static_cast<std::uint32_t>(std::min<std::uint64_t>(selected, rows.size() - 1));
    const float s = static_cast<float>(host.environment.dpi) / 96.0f;
    const Rect anchor = to_screen(window, d.rect, s);
    auto opened = popup::open(window, popup::PopupKind::Menu, anchor, std::move(list_tree), element);
    if (!opened) {
        repaint(window);
        return;
    }
    // OPEN is set only once the popup really opened; popup_message clears it when the list reports
    // its result.
    host.tree->at(element).flags |= flags::OPEN;
    // The focus ring shows when the list was opened by typing or the window is in keyboard-focus
    // mode, not after a plain click.
    highlight_row(opened->window, opened->serial, rows[highlighted],
                  pending != HostPopups::NO_CHAR || host.keyboard.keyboard_focus_mode != 0);
    // The list state is stored before the stashed character is replayed, because type_ahead
    // returns at once while no dropdown is recorded.
    host.popups.dropdown = DropdownList{std::move(rows), {}, *opened, highlighted, 0, element};
    if (pending != HostPopups::NO_CHAR) type_ahead(host, pending);
    repaint(window);
}

void type_ahead(Host& host, std::uint32_t character) {
    if (!host.popups.dropdown || !host.tree || host.popups.dropdown->element >= host.tree->size()) return;
    DropdownList& list = *host.popups.dropdown;
    const double now = clock::now();
    // After a pause of at least 500 ms the buffer starts over.
    if (now - list.last_key_ms >= TYPEAHEAD_PAUSE_MS) list.typed.clear();
    std::u32string lowered;
    lower_into(lowered, static_cast<char32_t>(character));
    // The typed buffer is kept lower-cased as UTF-8 and compared against option keys lowered the
    // same way.
    for (char32_t c : lowered) ft::text::append_utf8(list.typed, c);
    list.last_key_ms = now;
    const std::u32string typed = code_points(list.typed);
    const std::vector<NodeText>& options = host.tree->at(host.popups.dropdown->element).texts;
    // Only positions that have both an option text and a list row are searched.
    const std::size_t count = std::min(options.size(), list.rows.size());
    if (count == 0) return;
    // A single character starts one past the highlight, so pressing "a" again cycles through
    // options starting with "a"; a longer prefix starts at the highlight so the current match
    // stays. Example with "apple", "avocado", "banana" and row 0 highlighted: "a" moves to avocado
    // (1); "p" soon after makes "ap", which avocado fails, so the search wraps to apple (0).
    const std::size_t start = (list.highlighted + (code_points(list.typed).size() >= 2 ? 0 : 1)) % count;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = (start + k) % count;
        // When no option starts with the prefix the highlight stays where it was, while the buffer
        // still keeps the unmatched character.
        if (option_key(options[i]).starts_with(typed)) {
            list.highlighted = static_cast<std::uint32_t>(i);
            highlight_row(list.list.window, list.list.serial, list.rows[i], true);
            return;
        }
    }
}

void highlight_row(win::HWND list, std::uint32_t serial, std::uint32_t row, bool focus_visible) {
    popup::PopupHost* ph = popup::open_popup(list, serial);
    if (!ph || !ph->host->tree || row >= ph->host->tree->size()) return;
    Host& h = *ph->host;
    // Highlighting is done by moving the popup host's own focus to the row.
    h.set_focus(list, true, row, focus_visible);
    if (h.scroll.dialog_scroll.active && h.scroll.dialog_scroll.node < h.tree->size()) {
        const Tree& t = *h.tree;
        const Rect area = t.at(h.scroll.dialog_scroll.node).rect;
        const float pad = t.at(h.scroll.dialog_scroll.node).layout.padding.top;
        const Rect r = t.at(row).rect;
        float offset = h.scroll.dialog_scroll.offset;
        // The row is scrolled into the padded area: a row above it lowers the offset but not below
        // zero, and a row below it raises the offset by the overhang. With the area at y 0, height
        // 200 and padding 4, a row at y 210 of height 20 ends at 230, past 196, so the offset
        // grows by 34.
        if (r.y < area.y + pad) offset = std::max(0.0f, offset - (area.y + pad - r.y));
        else if (r.y + r.h > area.y + area.h - pad) offset += r.y + r.h - (area.y + area.h - pad);
        if (offset != h.scroll.dialog_scroll.offset) {
            const float old = h.scroll.dialog_scroll.offset;
            h.scroll.dialog_scroll.offset = offset;
            (void)h.scroll.set_dialog_offset(h.scroll_context(), h.scroll.dialog_scroll.node, old, offset);
        }
    }
    repaint(list);
}

void open_edit_menu(Host& host, win::HWND window, std::uint32_t element, std::optional<std::pair<float, float>> at) {
    if (!host.tree || element >= host.tree->size()) return;
    // Cut and copy need a selection, paste needs text on the clipboard and select all needs a
    // non-empty field; this order must match the four commands in edit_menu_result.
    const bool clipboard_text = win::IsClipboardFormatAvailable(win::CF_UNICODETEXT);
    const Node& field = host.tree->at(element);
    const bool selection = field.anchor != field.caret;
    const bool empty = inputs::field_text(*host.tree, element).empty();
    Tree menu_tree;
    const std::uint32_t menu = edit_menu::build(menu_tree, 0, BuildProps{});
    const std::vector<std::uint32_t> items = menu::item_indices(menu_tree, menu);
    // Rows are matched by position, so a menu with fewer than four items is not opened.
    if (items.size() < 4) return;
    const std::array<bool, 4> disabled{!selection, !selection, !clipboard_text, empty};
    for (std::size_t i = 0; i < 4; ++i) {
        Node& row = menu_tree.at(items[i]);
        if (disabled[i]) row.flags |= flags::DISABLED;
        else row.flags &= static_cast<std::uint16_t>(~flags::DISABLED);
    }
    // Laid out in a very large area only to learn the menu's natural width for the anchor.
    layout::layout_tree(menu_tree, host.environment, 10000, 10000);
    const float width = menu_tree.at(0).children.empty() ? 0 : menu_tree.at(menu_tree.at(0).children.front()).rect.w;
    const float s = static_cast<float>(host.environment.dpi) / 96.0f;
    // A given point is in client DIPs; without one the menu anchors at the field's bottom-left
    // corner.
    const Rect point = at ? Rect{at->first, at->second, 0, 0} : Rect{field.rect.x, field.rect.y + field.rect.h, 0, 0};
    Rect anchor = to_screen(window, point, s);
    anchor.w = width * s;
    anchor.h = 0;
    auto opened = popup::open(window, popup::PopupKind::Menu, anchor, std::move(menu_tree), element);
    if (!opened) return;
    popup::PopupHost* ph = popup::open_popup(opened->window, opened->serial);
    // Focus goes to the first enabled row; when all four are disabled no row is focused.
    if (ph)
        for (std::size_t i = 0; i < 4; ++i)
            if (!disabled[i]) {
                ph->host->set_focus(opened->window, true, items[i], host.keyboard.keyboard_focus_mode != 0);
                break;
            }
    host.popups.edit_menu = *opened;
    // The row node indices are kept so the result, which reports a row index, can be turned back
    // into a command.
    host.popups.edit_menu_rows = {items[0], items[1], items[2], items[3]};
}

void edit_menu_result(Host& host, win::HWND window, std::array<std::uint32_t, 4> rows, bool accepted,
                      std::int64_t chosen) {
    static constexpr std::array<EditCommand, 4> commands{EditCommand::Cut, EditCommand::Copy, EditCommand::Paste,
                                                         EditCommand::SelectAll};
    std::optional<EditCommand> command;
    if (accepted)
        for (std::size_t i = 0; i < 4; ++i)
            if (chosen == static_cast<std::int64_t>(rows[i])) command = commands[i];
    if (command && host.tree)
        if (const auto field = host.focused_text_field())
            if (inputs::apply_edit(*host.tree, *field, edit_code(*command), false))
                host.events.push_back({HostEventKind::Change, *field, 0, 0});
    host.restart_caret_blink(window);
    repaint(window);
}

std::optional<std::pair<bool, win::LRESULT>> popup_before(Host& host, win::HWND window, win::UINT message,
                                                          win::WPARAM wparam, win::LPARAM) {
    using namespace win;
    // Button presses, the wheel and key downs close a tooltip, whether shown or still waiting on
    // its timer.
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: close_tooltip(host, window); break;
    default: break;
    }
    // A return of {true, 0} marks the message as handled with result 0; nullopt lets the window's
    // normal handling go on.
    const std::pair<bool, LRESULT> taken{true, 0};
    // While the edit menu is open, key and character messages from WM_KEYDOWN to WM_SYSKEYUP,
    // except WM_DEADCHAR, go to the menu with lparam dropped; Tab instead closes it.
    if (!host.popups.edit_menu.empty() && message >= WM_KEYDOWN && message <= WM_SYSKEYUP && message != WM_DEADCHAR) {
        if (message == WM_KEYDOWN && (wparam & 0xFFFF) == VK_TAB) {
            (void)PostMessageW(host.popups.edit_menu.window, WM_CLOSE, host.popups.edit_menu.serial, 0);
            return taken;
        }
        send_to(host.popups.edit_menu, message, wparam, 0);
        return taken;
    }
    if (host.popups.dropdown) {
        DropdownList& list = *host.popups.dropdown;
        if (message == WM_MOUSEWHEEL) {
            send_to(list.list, message, wparam, 0);
            return taken;
        }
        // Characters while the list is open only drive type-ahead; nothing typed reaches the
        // dropdown itself.
        if (message == WM_CHAR) {
            if (typeable(wparam)) type_ahead(host, static_cast<std::uint32_t>(wparam));
            return taken;
        }
        if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) {
            const bool sys = message == WM_SYSKEYDOWN;
            const auto n = static_cast<std::uint32_t>(list.rows.size());
            auto highlight = [&](std::uint32_t i) {
                if (i < n) {
                    list.highlighted = i;
                    highlight_row(list.list.window, list.list.serial, list.rows[i], true);
                }
                return taken;
            };
            auto accept = [&] { send_to(list.list, WM_KEYDOWN, VK_RETURN, 0); };
            switch (wparam & 0xFFFF) {
            // Tab accepts the highlighted row and then passes on, so the window's Tab handling
            // still runs.
            case VK_TAB: accept(); return std::nullopt;
            case VK_RETURN:
            case VK_SPACE:
                // Alt+Enter and Alt+Space are not taken by the list.
                if (sys) return std::nullopt;
                accept();
                return taken;
            case VK_ESCAPE: (void)PostMessageW(list.list.window, WM_CLOSE, list.list.serial, 0); return taken;
            case VK_HOME: return highlight(0);
            case VK_END: return highlight(n == 0 ? 0 : n - 1);
            case VK_UP:
                // Alt+Up accepts like Enter, while Alt+Down passes through.
                if (sys) {
                    accept();
                    return taken;
                }
                return highlight(list.highlighted == 0 ? 0 : list.highlighted - 1);
            case VK_DOWN:
                if (sys) return std::nullopt;
                return highlight(std::min(list.highlighted + 1, n == 0 ? 0 : n - 1));
            default:
                // Other plain keys are swallowed so they cannot act on the window behind the list;
                // Alt combinations pass on.
                if (sys) return std::nullopt;
                return taken;
            }
        }
    } else if (message == WM_CHAR && typeable(wparam) && host.keyboard.focus && host.tree &&
               *host.keyboard.focus < host.tree->size()) {
        const Node& f = host.tree->at(*host.keyboard.focus);
        // A character on a focused, enabled dropdown is stashed and the list is opened later
        // through a posted message, where open_dropdown replays the character as the first
        // type-ahead key.
        if (is_dropdown(f) && !(f.flags & flags::DISABLED)) {
            host.popups.typeahead_char = static_cast<std::uint32_t>(wparam);
            (void)PostMessageW(window, popup::WM_KIT_TYPEAHEAD, *host.keyboard.focus, 0);
            return taken;
        }
    }
    return std::nullopt;
}

std::optional<std::pair<bool, win::LRESULT>> popup_message(Host& host, win::HWND window, win::UINT message,
                                                           win::WPARAM wparam, win::LPARAM lparam) {
    if (message == popup::WM_KIT_TYPEAHEAD) {
        open_dropdown(host, window, static_cast<std::uint32_t>(wparam));
        return std::pair<bool, win::LRESULT>{true, 0};
    }
    if (message != popup::WM_KIT_POPUP_RESULT) return std::nullopt;
    const auto owner = static_cast<std::uint32_t>(wparam);
    const auto chosen = static_cast<std::int32_t>(lparam);
    // Tooltip results only settle the tooltip handle; they queue no PopupClosed event.
    if (owner == popup::TOOLTIP_OWNER) {
        // A result of an earlier opening of the same reused tooltip window can arrive after the
        // next one opened: the shown tooltip is forgotten only once it has reported itself.
        const popup::PopupHost* ph =
            popup::open_popup(host.popups.tooltip_popup.window, host.popups.tooltip_popup.serial);
        if (!ph || ph->result_posted) host.popups.tooltip_popup = {};
        return std::pair<bool, win::LRESULT>{true, 0};
    }
    // The edit menu's handle is cleared before its result is applied, so the host already treats
    // the menu as closed while the edit runs.
    if (!host.popups.edit_menu.empty() && !host.popups.dropdown) {
        host.popups.edit_menu = {};
        edit_menu_result(host, window, host.popups.edit_menu_rows, chosen >= 0, chosen);
        return std::pair<bool, win::LRESULT>{true, 0};
    }
    if (host.popups.dropdown && host.popups.dropdown->element == owner) {
        // The list state is moved out and reset first, so the dropdown counts as closed while the
        // tree and events are updated.
        const DropdownList list = std::move(*host.popups.dropdown);
        host.popups.dropdown.reset();
        if (host.tree && owner < host.tree->size()) {
            host.tree->at(owner).flags &= static_cast<std::uint16_t>(~flags::OPEN);
            // The chosen value is a row's node index in the list tree; its position among the rows
            // is the option index handed to set_selected. A negative value means the list closed
            // without a choice.
            const auto at = std::find(list.rows.begin(), list.rows.end(), static_cast<std::uint32_t>(chosen));
            if (chosen >= 0 && at != list.rows.end()) {
                dropdown::set_selected(*host.tree, owner, static_cast<std::uint32_t>(at - list.rows.begin()));
                host.events.push_back({HostEventKind::Change, owner, 0, 0});
            }
        }
    }
    // Every non-tooltip result queues PopupClosed with 1 and the chosen value when something was
    // chosen, 0 otherwise.
    host.events.push_back(
        {HostEventKind::PopupClosed, owner, chosen >= 0 ? 1u : 0u, static_cast<std::uint32_t>(chosen)});
    repaint(window);
    return std::pair<bool, win::LRESULT>{true, 0};
}

void popup_after(Host& host, win::HWND window, win::UINT message, std::size_t first_event) {
    if (!host.tree) return;
    // Only events added during the current message, from first_event on, are looked at.
    for (std::size_t i = first_event; i < host.events.size(); ++i) {
        const HostEvent e = host.events[i];
        // Escape closes an open list by posting WM_CLOSE; the result comes back later through
        // popup_message.
        if (e.kind == HostEventKind::Escape) {
            if (host.popups.dropdown)
                (void)win::PostMessageW(host.popups.dropdown->list.window, win::WM_CLOSE,
                                        host.popups.dropdown->list.serial, 0);
            continue;
        }
        if (e.kind != HostEventKind::Activate || e.element >= host.tree->size() ||
            !is_dropdown(host.tree->at(e.element)))
            continue;
        // For UIA actions the wanted state follows the element's OPEN flag; for any other message
        // an activation toggles, asking for a list only when none is open.
        const bool wanted = message == uia::WM_KIT_UIA_ACTIONS ? (host.tree->at(e.element).flags & flags::OPEN) != 0
                                                               : !host.popups.dropdown;
        if (host.popups.dropdown && !wanted)
            (void)win::PostMessageW(host.popups.dropdown->list.window, win::WM_CLOSE, host.popups.dropdown->list.serial,
                                    0);
        else if (!host.popups.dropdown && wanted)
            (void)win::PostMessageW(window, popup::WM_KIT_TYPEAHEAD, e.element, 0);
    }
}

}  // namespace popup

}  // namespace ft::ds

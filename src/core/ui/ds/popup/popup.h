// Popup windows: menus, dropdown lists, the edit menu and tooltips each run in an owned,
// non-activating window with a host of its own. The owner keeps the activation and the keyboard;
// a menu holds the mouse capture. A popup decides by itself when it closes and tells its owner
// with exactly one WM_KIT_POPUP_RESULT per opening; a closed popup is hidden and parked per owner
// and kind, and the next opening of that kind takes it again (same window, painter and halo, a
// new serial). Behind every popup a click-through halo window shows what its tree paints past
// its edges (the shadow).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/ui/ds/geometry.h"
#include "core/ui/ds/host.h"
#include "core/ui/ds/probe.h"
#include "core/ui/ds/tree.h"
#include "plat/result.h"
#include "plat/window.h"

namespace ft::ds::popup {

inline constexpr win::UINT WM_KIT_POPUP_RESULT = 0x8054;
inline constexpr win::UINT WM_KIT_TYPEAHEAD = 0x8055;
// The owner element a tooltip's result carries.
inline constexpr std::uint32_t TOOLTIP_OWNER = 0xFFFFFFEFu;
// How far the halo reaches past the popup on every side (DIPs).
inline constexpr float HALO_EXTENT = 40.0f;

// What a popup window keeps in its GWLP_USERDATA.
struct PopupHost {
    std::unique_ptr<Host> host;
    std::uint32_t owner_element = 0;
    std::uint32_t serial = 0;
    std::uint8_t result_posted = 0;
    std::uint8_t closing = 0;
    PopupKind kind = PopupKind::Menu;
};

// Where a popup goes, in screen DIPs, and whether its content scrolls.
struct Placement {
    float x = 0, y = 0, width = 0, height = 0;
    bool scrolls = false;
};

// Opens a popup of `kind` for `owner` at `anchor` (screen device pixels) showing `tree` (taken
// over; dropped when the opening fails). The owner element travels in every result.
Result<PopupHandle> open(win::HWND owner, PopupKind kind, Rect anchor, Tree tree, std::uint32_t owner_element);

// The host's tree laid out for a root of this size: the largest right and bottom edges among the
// root's children (DIPs).
std::pair<float, float> content_size(Host& host, float width, float height);

// The placements (screen DIPs): a menu inside the owner's client area where it fits there, below
// its anchor or above, else on the roomier side and scrolling; a tooltip centred on its anchor
// inside the work area with 8-DIP margins, below unless only above fits. Both lay the host's
// tree out; the menu's may make it scroll, the tooltip's sets its arrow.
Placement place_menu(Host& host, Rect anchor, Rect work, std::optional<Rect> client);
Placement place_tooltip(Host& host, Rect anchor, Rect work, std::optional<Rect> client);

win::LRESULT popup_wnd_proc(win::HWND window, win::UINT message, win::WPARAM wparam, win::LPARAM lparam);
win::LRESULT halo_wnd_proc(win::HWND window, win::UINT message, win::WPARAM wparam, win::LPARAM lparam);

// Resets the popup's host for its next use and hides the popup and its halo.
void close(win::HWND popup, Host& host, bool has_owner, win::HWND owner);
// Puts a hidden popup into this thread's registry under (owner, slot), replacing what was there.
void park(win::HWND owner, std::uint8_t slot, win::HWND popup);
// The popup parked under (owner, slot) on this thread, if any.
std::optional<win::HWND> parked(win::HWND owner, std::uint8_t slot);
// How many popups are parked on this thread.
std::size_t parked_count();

// The record of a live popup window (none for another window or after its destruction).
PopupHost* host_of(win::HWND window);
// The popup of this opening when it is still a window, still on this serial and not closing.
PopupHost* open_popup(win::HWND window, std::uint32_t serial);

// The theme mode every popup of this thread is probed with.
void set_theme_mode(ThemeMode mode);
ThemeMode theme_mode();

// The next serial this thread hands out (never 0); tests set it near the wrap.
void set_next_serial(std::uint32_t serial);
std::uint32_t next_serial();

// Counts of what openings made on this thread: popup windows, halo windows and painters. A
// reused opening adds to none of them.
struct Made {
    std::uint64_t windows = 0, halos = 0, painters = 0;
};
Made made();

// Builds a popup's host; replaceable so that tests can make it fail.
using HostMaker = Result<std::unique_ptr<Host>> (*)(SharedTree tree, Environment environment);
void set_host_maker(HostMaker maker);

}  // namespace ft::ds::popup

namespace ft::ds::tooltip {
// The visible extent of an element's text (client DIPs): from its left edge to the end of the
// text as drawn, shortened when it is cut, and cut to every clipping ancestor.
Rect text_span(const Tree& tree, std::uint32_t node);
}  // namespace ft::ds::tooltip

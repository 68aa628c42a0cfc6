// The scroll part of a kit window's host: the dialog scroll area (the scrolling body of a tall
// dialog), its scrolls already applied to the node rectangles but not yet to the pixels, what the
// last frame did with them, the three other scroll areas, and their bars: geometry, the rectangles
// they repaint, the wheel and the dialog bar's thumb drag and track paging; and the wheel over a
// text area.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/ui/ds/frame_state.h"
#include "core/ui/ds/geometry.h"
#include "core/ui/ds/paint/record.h"
#include "core/ui/ds/pointer.h"
#include "core/ui/ds/tree.h"
#include "plat/window.h"

namespace ft::ds {

// A scroll bar: its 10-DIP track, its thumb, the scrolled element and the content size along it.
struct ScrollbarGeometry {
    Rect track, thumb;
    std::uint32_t element = 0;
    float content = 0;
};

struct DialogScroll {
    std::uint8_t active = 0;
    std::uint32_t node = 0;
    float offset = 0;  // DIPs
    bool operator==(const DialogScroll&) const = default;
};

// A scroll of the dialog scroll area already applied to the node rectangles but not yet to the
// pixels.
struct PendingMove {
    std::uint32_t element = 0;
    float delta = 0;  // DIPs; positive moves the content up
};

// What a frame's move step did to the retained pixels: the area and its vertical shift.
struct ScrollMove {
    DeviceRect area;
    std::int32_t dy = 0;  // device pixels
};

struct ScrollArea {
    std::uint8_t active = 0;
    std::uint32_t element = 0;
    float offset = 0;  // DIPs
    float content = 0;  // DIPs along the bar
};

// A scroll bar: its width across, and the room around its track that its glow takes (repainted
// with it), in DIPs.
inline constexpr float SCROLL_BAR = 10;
inline constexpr float SCROLL_BAR_GLOW = 12;

// The thumb length of a bar along a track of `view` DIPs over `content` DIPs: in proportion, at
// least 24 DIPs long, and never longer than the track, so that a short track keeps its thumb.
float thumb_length(float view, float content);

// What a bar repaints: its track grown by the glow room, in device pixels at scale `s`.
DeviceRect bar_bounds(const Rect& track, float s);

// A screen point in the signed words of an lParam, in the window's client DIPs.
pointer::Point client_point(win::HWND window, win::LPARAM lparam, std::uint32_t dpi);

// What a scroll works on beside the scroll part: the window's tree and DPI, the frame part (its
// forced damage and moved geometry), whether a tooltip is armed (a scroll then repaints the whole
// window, so that the tooltip's candidate is painted where it went) and whether the window is a
// menu popup's (which manages the mouse capture itself).
struct ScrollContext {
    Tree* tree = nullptr;
    std::uint32_t dpi = 96;
    FrameState& frame;
    bool tooltip_armed = false;
    bool menu_host = false;
};

struct ScrollState {
    DialogScroll dialog_scroll;
    std::optional<PendingMove> pending_move;
    std::optional<ScrollMove> scroll_move;
    DialogScroll painted_scroll;  // the dialog scroll area as the previous frame left it
    ScrollArea first_area, second_area, list_area;
    // State bits (0 hovered, 1 dragged) of the bars: dialog, first area, second area, list.
    std::array<std::uint16_t, 4> bar_state{};
    bool show_dialog_bar = true;
    std::uint8_t bar_shown = 0;
    // While the dialog bar's thumb is dragged: the pointer's y minus the thumb's top at the press.
    std::optional<float> thumb_drag;

    // Makes `node` the window's dialog scroll area, at offset 0 with its bar shown; inactive, the
    // window has none (and no bar).
    void set_dialog_area(std::uint32_t node, bool active);
    // Brings `element`, when it lies inside the active dialog scroll area, into the area's view: the
    // offset changes by what the element sticks out above or below it, and the next layout applies
    // it. Whether the offset changed.
    bool reveal(const Tree& tree, std::uint32_t element);

    // The vertical bar of the dialog scroll area, when its content is taller than its view.
    std::optional<ScrollbarGeometry> dialog_scrollbar(const Tree* tree) const;
    // The horizontal bar along a scroll area's bottom edge, when its content is wider.
    std::optional<ScrollbarGeometry> area_scrollbar(const Tree* tree, const ScrollArea& area) const;
    // The vertical bar of the list scroll area, when its content is taller.
    std::optional<ScrollbarGeometry> list_scrollbar(const Tree* tree) const;
    // The device rectangles of the visible scroll bars at DPI `dpi`.
    std::vector<DeviceRect> scrollbar_rects(const Tree* tree, std::uint32_t dpi) const;
    // Forces the visible scroll bars into the next frame's damage and invalidates them.
    void invalidate_scrollbars(win::HWND window, const ScrollContext& at) const;
    // A thumb drag runs or the point lies on the dialog scroll bar.
    bool over_scrollbar(const Tree* tree, float x, float y) const;

    // Moves the dialog scroll area's content from `old_offset` to `new_offset` (snapped to whole
    // device pixels) without laying out; whether it moved.
    bool set_dialog_offset(const ScrollContext& at, std::uint32_t element, float old_offset, float new_offset);
    // Scrolls the dialog scroll area by `delta` DIPs (positive moves the content up), clamped to
    // its content.
    void scroll_dialog(win::HWND window, const ScrollContext& at, float delta);
    // The dialog scroll bar's share of a pointer message (DIPs); whether it consumed it.
    bool scrollbar_pointer(win::HWND window, const ScrollContext& at, win::UINT message, float x, float y);
};

namespace popup {
// The wheel over a multi-line text area of the tree scrolls that text area: a text area of at
// least five laid-out lines that is not disabled. Whether it was scrolled (else the wheel goes on).
bool wheel_textarea(std::uint32_t dpi, Tree& tree, win::HWND window, win::WPARAM wparam, win::LPARAM lparam);
}  // namespace popup

}  // namespace ft::ds

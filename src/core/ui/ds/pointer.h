// Which element of a kit window's tree is under the pointer, and what pointer input does to the
// tree's state and to the host's pointer part: hover, the chain of elements the pointer is inside,
// press and release with the check cycle and selection in groups, press-and-hold repeat and the
// pointer shape. Everything is in device-independent pixels of the client area.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/ui/ds/focus_state.h"
#include "core/ui/ds/tree.h"

namespace ft::ds {

// The pointer part of a window's host. A press also moves the focus, so the operations that press
// take the host's focus part beside it.
struct PointerState {
    // The element under the pointer and all its ancestors (each carries POINTER_INSIDE), and what
    // entered and left that chain since the interaction effects last took the lists.
    std::vector<std::uint32_t> pointer_chain, entered, left;
    std::optional<std::uint32_t> hover, pressed;
    // The element whose press-and-hold repeat runs (TIMER_REPEAT).
    std::optional<std::uint32_t> repeat;
    // TrackMouseEvent was asked for the leave and no WM_MOUSELEAVE has come since.
    std::uint8_t leave_tracking = 0;
};

namespace pointer {

// Left and top edges inclusive, right and bottom exclusive.
inline bool inside(const Rect& r, float x, float y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

// The topmost enabled interactive element (not a group) whose hit box, at least 24 x 24, holds
// the point inside every clipping ancestor. Hidden elements count.
std::optional<std::uint32_t> hit_interactive(const Tree& tree, float x, float y);
// The topmost element, interactive or not, whose rectangle grown by its hit growth holds the point
// inside every clipping ancestor; hidden elements and their subtrees are passed over.
std::optional<std::uint32_t> hit_any(const Tree& tree, float x, float y);

// Moves HOVER to the interactive element under the point and the pointer chain with it.
bool update_hover(PointerState& state, Tree& tree, float x, float y);
// The element under the point and all its ancestors carry POINTER_INSIDE; what enters and leaves
// is listed for the interaction effects. No point: the chain empties.
struct Point {
    float x = 0, y = 0;
};
bool update_pointer_chain(PointerState& state, Tree& tree, std::optional<Point> point);
// The pointer left the window: no hover and an empty chain.
bool clear_hover(PointerState& state, Tree& tree);

// A press: the interactive element under the point is pressed and takes the focus (none when the
// press is on empty space); keyboard-focus mode ends.
void pointer_press(PointerState& state, input::FocusState& keyboard, Tree& tree, float x, float y);
// A release: a click when it lands on the pressed element, which then selects in its group or
// runs its check cycle. The clicked element.
std::optional<std::uint32_t> pointer_release(PointerState& state, Tree& tree, float x, float y);
// Selects the element among the enabled members of its group (disabled members keep their state).
void select_in_group(Tree& tree, std::uint32_t element);
// The press is lost (capture taken away).
void clear_press(PointerState& state, Tree& tree);
// Whether the held element repeats now: it is still pressed and under the pointer.
std::optional<std::uint32_t> repeat_due(std::optional<std::uint32_t> repeat, std::optional<std::uint32_t> pressed,
                                        const Tree& tree);
// The pointer shape at the point: arrow, hand, forbidden, busy or text.
std::uint8_t cursor_at(const Tree& tree, float x, float y);

}  // namespace pointer

namespace tree_row {
// The check cycle of a tree row: on becomes off, off and mixed become on.
void toggle_check(Tree& tree, std::uint32_t row);
}  // namespace tree_row

namespace input {
// Whether a press at the point lands in the text box of an editable field (not on its clear
// button).
bool press_in_text_box(bool text_field, std::uint32_t element, float x, float y, const Tree& tree);
}  // namespace input

}  // namespace ft::ds

// A kit window's host: everything the kit knows about one window (its tree, painter, pointer,
// focus and press state, running effects and transitions, caret and click bookkeeping, the
// environment it is laid out for, the frame clock and the scroll areas), how a host is made and
// released, and the frame paint: a record pass that fingerprints what would be drawn, damage
// against the previous frame, and drawing only the damaged rectangles.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <optional>
#include <utility>
#include <vector>

#include "core/ui/ds/effects.h"
#include "core/ui/ds/environment.h"
#include "core/ui/ds/focus.h"
#include "core/ui/ds/frame_clock.h"
#include "core/ui/ds/frame_state.h"
#include "core/ui/ds/geometry.h"
#include "core/ui/ds/motion.h"
#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/pointer.h"
#include "core/ui/ds/scroll.h"
#include "core/ui/ds/tree.h"
#include "plat/result.h"
#include "plat/window.h"

namespace ft::ds {

// The layer compositor's state of a dialog scroll area: its type and its destruction are the
// compositor's own (popup/layer.h), so the host holds it through this deleter.
struct LayerState;
struct LayerStateDelete {
    void operator()(LayerState* state) const noexcept;
};
using LayerStatePtr = std::unique_ptr<LayerState, LayerStateDelete>;

namespace uia {
struct UiaAction;
struct HostLink;
}  // namespace uia

// The halo window behind a popup: its painter, window and how far it reaches past the popup.
struct Halo {
    Painter painter;
    win::HWND window = 0;
    float extent = 0;  // DIPs
};

// The caret blink timer of a window.
inline constexpr std::uintptr_t TIMER_CARET = 23953;

// Asks for the whole client area to be painted again.
inline void repaint(win::HWND window) { (void)win::InvalidateRect(window, nullptr, false); }

// A tree drawn into the layer beside the window's own, over a band of layer rows.
struct MiniTree {
    Tree tree;
    std::uint32_t root = 0;
    std::int32_t band_start = 0, band_end = 0;
};

// The layer part of a host: the dialog scroll area drawn on a layer of its own (popup/layer.h).
// Whether this frame draws it there; while the request is present, what the layer must draw
// (content DIPs, and everything below a point), the mini trees drawn with it, the visible rows it
// left blank last frame, and its bookkeeping (current, and parked while a frame is not split).
struct DialogLayer {
    std::uint8_t this_frame = 0;
    std::optional<std::pair<float, float>> request;
    std::optional<float> request_below;
    std::vector<MiniTree> mini_trees;
    std::int32_t blank_height = 0;
    LayerStatePtr state;
    LayerStatePtr parked_state;
};

// Paints one scroll bar (track, thumb, state bits: 0 hovered, 1 dragged) with the bar's element
// as the key of its colour transition. A host paints its bars with the kit's scroll bar unless
// this is replaced (null leaves the bars unpainted).
using ScrollbarPainter = void (*)(Painter& painter, Rect track, Rect thumb, std::uint16_t state, const Theme& theme,
                                  std::uint32_t element);

// The kit's scroll bar as a host paints it.
void kit_scrollbar(Painter& painter, Rect track, Rect thumb, std::uint16_t state, const Theme& theme,
                   std::uint32_t element);

// Whether the caret shows `elapsed_ms` after its blink started with the system's blink time: always
// with no blinking (0 or INFINITE) and from 5 seconds on, otherwise in the even half-periods.
bool caret_phase_visible(std::int64_t elapsed_ms, std::uint32_t blink_ms);
// Whole milliseconds from a blink start (a GetTickCount64 reading) to now; 0 when the clock reads
// earlier.
std::int64_t caret_elapsed_ms(std::uint64_t since);

// --- Pointer input, scroll areas and messages.

// The press-and-hold repeat timer of a window: 400 ms to the first repeat, then 60 ms. Host::stop_repeat
// kills it together with forgetting the repeating element.
inline constexpr std::uintptr_t TIMER_REPEAT = 23890;

// What the host tells its application after a message.
enum class HostEventKind : std::uint32_t { Activate = 0, Change = 1, Escape = 2, Drag = 3, PopupClosed = 4 };

// One entry of the host's event queue (16 bytes): for Drag, `a` and `b` hold the pointer x and y
// as the bits of 32-bit floats (DIPs); for PopupClosed, whether a row was chosen and which.
struct HostEvent {
    HostEventKind kind = HostEventKind::Activate;
    std::uint32_t element = 0;
    std::uint32_t a = 0, b = 0;
    bool operator==(const HostEvent&) const = default;
};

// An editable text field under a screen point and the point in client DIPs.
struct TextFieldHit {
    std::uint32_t element = 0;
    float x = 0, y = 0;
};

// How a text drag-selection extends: by characters, by words (it began with a double click), or
// no drag-selection runs.
enum class DragSelectMode : std::uint8_t { Characters = 0, Words = 1, None = 2 };

// The text drag-selection of a text field: the anchor range it started from and how it extends.
struct DragSelect {
    std::uint32_t element = 0;
    std::uint32_t anchor_start = 0, anchor_end = 0;
    DragSelectMode mode = DragSelectMode::None;
};

// The caret and clicks part of a host: the caret blink of the focused text field, the multi-click
// count of text-field presses, a drag selection, and half a character typed.
struct CaretAndClicks {
    std::uint32_t caret_element = 0;
    // GetTickCount64 when the caret's blink phase began: the process clock, like the blink timer.
    std::optional<std::uint64_t> caret_since;
    std::uint64_t last_click_time = 0;  // GetTickCount64 of the last text-field press
    std::uint32_t click_count = 0;
    std::int32_t last_click_x = 0, last_click_y = 0;
    std::uint32_t last_click_element = 0;
    DragSelect drag_selection;
    // The high surrogate of a character above U+FFFF whose low surrogate has not come yet.
    std::uint32_t high_surrogate = 0;
};

// ---- Keys, characters, input-method text and the text-field menu through the message handling.
// A message row's answer, and whether it skips the steps after the message.
struct RowAnswer {
    bool handled = false;
    win::LRESULT result = 0;
    bool at_once = false;
};
// ---- end of the keys block.

namespace input {
// The count of a text-field click in its multi-click sequence (1, 2 or 3): it continues the
// previous click on the same element within the machine's double-click time and half its
// double-click box (device pixels), else it starts again at 1.
std::uint32_t next_click_count(std::uint32_t previous_count, std::uint32_t previous_element, std::int32_t previous_x,
                               std::int32_t previous_y, std::int64_t elapsed_ms, std::uint32_t element, std::int32_t x,
                               std::int32_t y);
}  // namespace input

// --- End of pointer input, scroll areas and messages.

// --- Popups: tooltips, dropdown lists and the edit menu.

namespace popup {
// What a popup is, chosen by its opener. None is never opened: it marks a kept handle that holds
// no popup.
enum class PopupKind : std::uint8_t { Menu = 0, Tooltip = 1, None = 255 };
}  // namespace popup

// A popup an owner keeps: its window, the opening's serial and its kind.
struct PopupHandle {
    win::HWND window = 0;
    std::uint32_t serial = 0;
    popup::PopupKind kind = popup::PopupKind::None;
    bool empty() const { return kind == popup::PopupKind::None; }
    bool operator==(const PopupHandle&) const = default;
};

// The open option list of a dropdown: its rows (node indices in the list's tree, in tree order),
// the type-ahead text and the time of its last keystroke (kit ms), the list popup, the
// highlighted row (index into the rows) and the dropdown element of the owner's tree.
struct DropdownList {
    std::vector<std::uint32_t> rows;
    std::string typed;
    PopupHandle list;
    std::uint32_t highlighted = 0;
    double last_key_ms = 0;
    std::uint32_t element = 0;
};

// The tooltip timer of a window: the pointer rests this long on a candidate before it shows.
inline constexpr std::uintptr_t TIMER_TOOLTIP = 23952;

// The popups part of a host: the popups it has open and what arms or waits for them
// (popup/host_popups.cpp).
struct HostPopups {
    // A tooltip candidate exists (the element in `tooltip_candidate`), and the shown tooltip.
    std::uint8_t tooltip_armed = 0;
    std::uint32_t tooltip_candidate = 0;
    PopupHandle tooltip_popup;
    std::optional<DropdownList> dropdown;
    // The open edit menu and its rows cut, copy, paste and select all.
    PopupHandle edit_menu;
    std::array<std::uint32_t, 4> edit_menu_rows{};
    // A character typed on a closed dropdown, waiting for its list (NO_CHAR: none).
    static constexpr std::uint32_t NO_CHAR = 0xFFFFFFFF;
    std::uint32_t typeahead_char = NO_CHAR;
    // This host is a menu popup's, which manages the mouse capture itself.
    std::uint8_t menu_host = 0;

    // An edit menu or a dropdown's list is open.
    bool menu_or_list_open() const { return !edit_menu.empty() || dropdown.has_value(); }
};

// --- End of popups.

class Host {
public:
    // Host::new: the window's painter on the thread's device (opaque); every other field at its
    // starting value, so that the first frame paints everything. On failure the tree handed in is
    // released with the error of the device or of the painter.
    static Result<std::unique_ptr<Host>> create(SharedTree tree, Environment environment);
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Paints the content of one frame (background, tree, scroll bars, the veil of a disabled
    // window in software) in the painter's mode; width and height are the client in DIPs. The
    // veil colour when the window is disabled.
    std::optional<Color> paint_content(win::HWND window, std::uint8_t caret_visible, float width, float height);

    // Paints one frame of `window` (the window's WM_PAINT): moves the pixels of a pending scroll,
    // lays out when needed, advances the effects, records, finds the damage, draws only the
    // damaged rectangles, runs the layer pass of a dialog scroll area split into its own layer
    // (only while a layer is asked for), presents, repaints a halo and keeps the frame clock
    // running while something animates. Every failure inside is absorbed.
    void paint_frame(win::HWND window);

    // The running effects (the host's side of the element effects): start or restart one; the
    // declarations to start when the window is created, over the whole tree; what a state change
    // starts and the pointer and focus triggers after a message (both start the frame clock and
    // repaint when something moves); the window turning active or inactive, and what activation
    // brings back.
    void start_effect(const EffectStart& start);
    effects::EffectWalk armed_effects() const;
    void start_state_effects(win::HWND window);
    void interaction_effects(win::HWND window, std::optional<std::uint32_t> focus_before);
    void set_active(bool active);
    void rearm_effects();

    // The focused editable element, when the focus is on one: tag "textarea", or "input-text"
    // that is not "readonly".
    std::optional<std::uint32_t> focused_text_field() const;
    // Remembers the focused editable element and restarts its caret blink now (with the caret
    // timer unless the blink time is 0 or INFINITE); no blink start without one.
    void restart_caret_blink(win::HWND window);
    // What the scroll part's scrolls work on in this host (scroll.h).
    ScrollContext scroll_context();

    // ---- Keyboard focus, keys, text input and the tree handover ----
    // Moves the focus to `element` (none when not `present`); by keyboard it shows the focus ring.
    // Releases a key press, runs the focus effects and repaints.
    void set_focus(win::HWND window, bool present, std::uint32_t element, bool by_keyboard);
    // A key pressed or released with the focus where it is (Escape, Tab, each kind's keys, arrows
    // in groups); the message handling turns the answer into an event.
    input::Answer key_down(std::uint32_t key, bool shift);
    input::Answer key_up(std::uint32_t key);
    // An editing key on the focused text field: 0 applied without change, 1 changed, 2 not an
    // editing key there.
    std::uint8_t edit_command_for_key(std::uint32_t key, bool control, bool shift);
    // A typed character into the focused text field; true when the field changed.
    bool char_input(std::uint32_t character);
    // The input method's committed text of the window (empty without a context), and its
    // insertion into the focused text field.
    std::string ime_result(win::HWND window);
    bool ime_input(win::HWND window);
    // After a text change: queues a Change of the focused element, restarts the caret blink and
    // repaints.
    void text_changed(win::HWND window);
    // Hands over a rebuilt tree: hover, press, focus, scroll offsets, effects, transitions, the
    // dialog scroll area and an armed tooltip follow their elements by element id and child
    // position; what has no counterpart is dropped. Stops a press-and-hold repetition and
    // repaints.
    void set_tree(win::HWND window, Tree next);
    // ---- end of keyboard focus block ----

    // --- Pointer input, scroll areas and messages.
    // The host's share of a window procedure: pointer, timer and system messages become flag
    // changes, events and repaints. Whether the message was handled, and the answer.
    std::pair<bool, win::LRESULT> handle_message(win::HWND window, win::UINT message, win::WPARAM wparam,
                                                 win::LPARAM lparam);
    // The editable text field under a screen point (signed words of `lparam`), if any.
    std::optional<TextFieldHit> text_field_at(win::HWND window, win::LPARAM lparam) const;
    // Ends the press-and-hold repeat.
    void stop_repeat(win::HWND window);

    // Taken by the application after every message.
    std::vector<HostEvent> events;
    // --- End of pointer input, scroll areas and messages.

    // ---- Keys, characters, input-method text and the text-field menu through the message handling;
    // clicks and drag selection in text fields; the steps after every message.
    // The rows of WM_KEYDOWN, WM_SYSKEYDOWN, WM_KEYUP, WM_CHAR, WM_IME_COMPOSITION and WM_CONTEXTMENU.
    RowAnswer key_row(win::HWND window, win::UINT message, win::WPARAM wparam, win::LPARAM lparam);
    // A press inside the focused text field's box (DIPs and the message's device pixels): places the
    // caret, selects a word on a double click and everything on a triple click, and starts the drag
    // selection.
    void press(win::HWND window, std::uint32_t element, float x, float y, std::int32_t dx, std::int32_t dy, bool shift);
    // A move with the button down while a drag selection runs: extends it by characters, or by whole
    // words after a double click (the double-clicked word stays selected).
    void drag_select(win::HWND window, float x, float y);
    // After a message: the interaction effects, a monitoring switch's orbit, and tree rows changed by
    // clicks on their chevron or check box.
    void after_message(win::HWND window, win::UINT message, std::optional<std::uint32_t> focus_before,
                       std::size_t events_before);
    // Opens the text-field menu of `element` at a client point (DIPs), or under the caret without one.
    void open_edit_menu_at(win::HWND window, std::uint32_t element, std::optional<pointer::Point> at);
    // ---- end of the keys block.
    // --- Popups: tooltips, dropdown lists and the edit menu.
    // The popups part; its behaviour is in popup/host_popups.h.
    HostPopups popups;
    // --- End of popups.

    Painter painter;
    // The time of the last frame-clock tick, taken by the next paint (kit time, ms).
    std::optional<double> frame_time;
    std::optional<Halo> halo;
    // The focus part: the focused element, a key held down on it and keyboard-focus mode; the
    // focus module's functions (focus.h) work on it.
    input::FocusState keyboard;
    // The pointer part: hover, press, the pointer chain, press-and-hold repeat and leave tracking;
    // the pointer operations (pointer.h) work on it.
    PointerState pointer;
    // The running effects, the held ones and whether the window is inactive.
    EffectState effect_state;
    // The frame part: what one frame leaves for the next (frame.cpp).
    FrameState frame;
    // The caret part: the caret blink, multi-clicks and drag selection in text fields.
    CaretAndClicks caret;
    Environment environment;
    SharedTree tree;
    FrameClock clock;
    motion::Transitions transitions;
    double last_frame_time = 0;
    double last_effect_time = -1.7976931348623157e308;
    // The scroll part: the dialog scroll area, the other scroll areas and their bars.
    ScrollState scroll;

    ScrollbarPainter scrollbar_painter = &kit_scrollbar;
    // The layer part: the dialog scroll area drawn on a layer of its own.
    DialogLayer layer;

    // ---- UI Automation ----
    // Makes the window's UI Automation context and root provider, replacing those held before
    // (providers already handed out keep working on the old context, over the same tree cell).
    void create_root_provider(win::HWND window);
    // Applies one queued request to a node inside the tree; whether it changed something the
    // application hears of as an Activate.
    static bool apply_uia_action(PointerState& pointer, input::FocusState& keyboard, Tree& tree, std::uint32_t node,
                                 const uia::UiaAction& action);
    // The window's action queue, tree write flag, context and root provider.
    std::shared_ptr<uia::HostLink> automation;
    // ---- end of UI Automation ----

private:
    // The phases of a frame (frame.cpp), in the order paint_frame runs them, and what one frame
    // carries from phase to phase.
    struct FramePass;
    void split_layer(FramePass& pass);
    void move_scrolled_pixels(win::HWND window, float s);
    void begin_frame(win::HWND window, FramePass& pass);
    bool lay_out(float width, float height);
    void advance_effects();
    std::uint8_t caret_phase(win::HWND window);
    void record_frame(win::HWND window, FramePass& pass);
    void find_damage(FramePass& pass);
    void draw_damage(win::HWND window, FramePass& pass);
    void compose_layer(win::HWND window, const FramePass& pass);
    void keep_frame(FramePass& pass);
    void paint_halo(win::HWND window, float s);

    // The message handling (input.cpp): what a message does to the layout and the next frame,
    // then one handler per family of messages.
    void mark_layout(win::UINT message);
    RowAnswer message_row(win::HWND window, win::UINT message, win::WPARAM wparam, win::LPARAM lparam);
    RowAnswer window_row(win::HWND window, win::UINT message, win::WPARAM wparam, win::LPARAM lparam);
    RowAnswer timer_row(win::HWND window, win::WPARAM timer);
    RowAnswer frame_tick_row(win::HWND window);
    RowAnswer pointer_row(win::HWND window, win::UINT message, win::WPARAM wparam, win::LPARAM lparam);
};

}  // namespace ft::ds

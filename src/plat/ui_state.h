// The state behind window.h, shared by the layer's window, message, input, paint and screen
// sources only. One process-wide lock guards it; window procedures are always called with the
// lock released, because they re-enter the layer.
#pragma once

#include "plat/region.h"
#include "plat/window.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace ft::win::ui {

struct Class {
    WNDPROC proc = nullptr;
    HCURSOR cursor = 0;
    HICON icon = 0, icon_small = 0;
};

struct Window {
    HWND handle = 0;
    std::string class_name;
    WNDPROC proc = nullptr;
    HCURSOR class_cursor = 0;
    std::thread::id thread;
    HWND owner = 0;
    std::uint32_t style = 0, ex_style = 0;
    std::string title;
    RECT rect;
    RECT restore_rect;  // the rectangle before minimising or maximising
    bool visible = false, enabled = true, iconic = false, zoomed = false;
    bool destroying = false;
    LONG_PTR userdata = 0;
    Region update;
    bool erase = false;
    std::map<std::uint32_t, std::int64_t> dwm;
    HICON icon_big = 0, icon_small = 0;
    // The window's own pixels: premultiplied BGRA rows, width x height of its rectangle.
    std::vector<std::uint32_t> pixels;
    std::int32_t pixel_width = 0, pixel_height = 0;
    // Something was painted into the pixels (a present, or a WM_PAINT the window took): until then
    // the display does not show the window, so that no unpainted frame is ever seen.
    bool painted = false;
    // Shown through the X11 back end: its X window and what the X server was last told.
    bool x11 = false;
    std::uint64_t xid = 0;
    RECT x_rect;
    bool x_mapped = false;
    std::pair<HICON, HICON> x_icons;  // the big and small icons the X window was last given
    // The rounded outline the X window was last shaped to: corner radius, width and height (a
    // radius of 0: no shape, the whole rectangle).
    std::tuple<std::int32_t, std::int32_t, std::int32_t> x_shape{0, 0, 0};
};

// An input event from the display, before routing.
struct RawInput {
    enum class Kind { Move, Button, Wheel, Key, Deactivate } kind = Kind::Move;
    POINT pt;
    int button = 0;  // 0 left, 1 right, 2 middle
    bool down = false;
    int delta = 0;
    bool horizontal = false;
    std::uint8_t vk = 0;
    char32_t ch = 0;
    std::uint32_t time = 0;
    HWND below = 0;  // route only to windows under this one (a window above answered HTTRANSPARENT)
};

struct Queue {
    std::thread::id thread;
    std::deque<MSG> ready;  // made by TranslateMessage or input routing: taken before anything else
    std::deque<MSG> posted;
    std::deque<RawInput> input;
    bool quit = false;
    int quit_code = 0;
    int wake_fd = -1;  // eventfd
    // The character the last key press taken from the queue makes (for TranslateMessage).
    struct KeyChar {
        HWND window = 0;
        UINT message = 0;
        WPARAM vk = 0;
        LPARAM lparam = 0;
        char32_t ch = 0;
    };
    std::optional<KeyChar> last_key;
    ~Queue();
};

struct Timer {
    HWND window = 0;
    UINT_PTR id = 0;
    std::uint32_t period = 0;
    std::uint64_t due = 0;
};

struct Tracking {
    HWND window = 0;
    std::uint32_t flags = 0;
};

struct State {
    std::mutex m;
    std::map<std::string, Class> classes;  // by folded name
    std::map<HWND, Window> windows;  // creation order: handles only grow
    std::vector<HWND> z;  // topmost first
    std::map<std::thread::id, std::shared_ptr<Queue>> queues;
    std::vector<Timer> timers;
    // Input.
    HWND capture = 0;
    HWND active = 0;
    HWND focus = 0;
    POINT cursor_pos;
    HCURSOR cursor = IDC_ARROW;
    std::uint8_t keys[256] = {};  // bit 0x80 down, bit 0x01 toggled
    Tracking tracking;
    HWND hover = 0;
    LRESULT hover_hit = HTNOWHERE;
    std::u16string ime_result;
    struct Move {
        HWND window = 0;
        POINT grab;  // the pointer's offset from the window's corner
    };
    std::optional<Move> moving;  // a caption press being followed
    // The screen.
    bool screen_dirty = false;
    std::uint64_t screen_version = 0;
    // Another program's posts arrive through this pipe (its path: <machine>/wake/<pid>).
    int wake_pipe = -1;
    std::string wake_machine;
};

State& state();

// The calling thread's queue (made on first use).
std::shared_ptr<Queue> queue_for(std::thread::id thread);
std::shared_ptr<Queue> own_queue();
void wake(Queue& q);

// Window lookups under the lock.
Window* find(HWND h);
bool own(const Window& w);
// Puts the window into the z-order after `insert_after` (HWND_TOP and HWND_BOTTOM as
// SetWindowPos takes them), never out of its band: topmost windows stay above the others (lock held).
void raise_in_z(State& s, HWND h, HWND insert_after);

// Post into a window's queue under the lock (false when the queue is full).
bool post_locked(HWND h, UINT message, WPARAM wparam, LPARAM lparam);
// Sends when the window is the caller's, posts otherwise; lock NOT held.
LRESULT deliver(HWND h, UINT message, WPARAM wparam, LPARAM lparam);

// Routes raw input (on the thread that took it from its queue); lock NOT held. Appends the
// messages it makes to the thread's ready list.
void route_input(Queue& q, RawInput raw);
// Queues raw input for the thread that should route it; lock held.
void queue_input_locked(RawInput raw);

// The client size of a live window of any thread, and a whole client's rows put into its own
// pixels (opaque unless the window is layered) and shown: what the compositor's Commit does.
// Lock NOT held.
std::optional<POINT> client_size(HWND window);
void present_rows(HWND window, const std::uint32_t* rows, std::int32_t width, std::int32_t height);
// The same for the part of the rows inside `part` (the rest of the window's pixels kept).
void present_rows(HWND window, const std::uint32_t* rows, std::int32_t width, std::int32_t height, RECT part);

// Marks the screen changed (lock held).
void screen_changed_locked();
// Notes that the window's pixels were painted; the display shows it now if it is shown (lock held).
void painted_locked(State& s, Window& w);
// Writes FT_SCREEN_PNG when the screen changed (called when a queue goes idle).
void write_screen_if_asked();

// The X11 back end (x11.cpp): every call is a no-op for windows it does not show.
namespace x11 {
// Whether new windows are shown through X11: FT_DISPLAY=x11, or FT_DISPLAY unset and a DISPLAY
// that can be reached.
bool wanted();
// The monitors of the X server when windows are shown through it (none otherwise): its RandR
// monitors, the primary first (else its one screen), each with its share of the work area a window
// manager announces (else the whole monitor). Lock NOT held.
struct ScreenMonitor {
    RECT rect;
    RECT work;
};
std::optional<std::vector<ScreenMonitor>> monitors();
// The DPI at a point of those monitors: the machine's DPI for the one nearest it, as the layer's
// DPI calls give it (display.cpp).
std::uint32_t dpi_on_screen(const std::vector<ScreenMonitor>& screen, POINT p);
// Lock held for these.
void sync_locked(State& s);  // X windows made, mapped, moved and stacked as the windows are
void present_locked(Window& w, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);
void destroy_locked(Window& w);
void capture_locked(State& s);  // the pointer grabbed for the capture window, or let go
void cursor_locked(State& s);
// The connection's descriptor (-1 without one), and the events waiting on it turned into input;
// lock NOT held.
int fd();
void sync();
bool events_waiting();
void take_events();
}  // namespace x11

// Drops a destroyed window's traces from the input state, timers and queues (lock held).
void forget_window_locked(HWND h);

// Re-reads the machine's display settings and tells this process's windows what changed
// (display.cpp); lock NOT held.
void handle_display_notice();
// Remembers the settings this process starts from, so that a later notice tells only changes.
void note_display_baseline();

// The machine's monitors' work area at a point (display.h keeps the settings).
RECT work_area_at(POINT p);
// The primary monitor's work area (SPI_GETWORKAREA's answer), wherever that monitor lies.
RECT primary_work_area();
// SetActiveWindow with the way the window came to be active in WM_ACTIVATE's low word: WA_ACTIVE
// (a call, the keyboard) or WA_CLICKACTIVE (a mouse click).
HWND activate(HWND window, WPARAM how);

inline LPARAM make_lparam(std::int32_t lo, std::int32_t hi) {
    return static_cast<LPARAM>(static_cast<std::uint32_t>((static_cast<std::uint32_t>(lo) & 0xFFFFu) |
                                                          ((static_cast<std::uint32_t>(hi) & 0xFFFFu) << 16)));
}
inline std::int16_t lo_word(LPARAM v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)); }
inline std::int16_t hi_word(LPARAM v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((v >> 16) & 0xFFFF));
}

}  // namespace ft::win::ui

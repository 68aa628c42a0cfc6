// Windows of the simulated machine and the message queues of the threads that own them.
//
// A window is made by CreateWindowExW from a class registered with RegisterClassExW (its window
// procedure); every window is top-level (this layer has no child windows), so each one is also
// listed in the machine's windows.json, where other programs find it (FindWindowW) and post to it.
// What another program posts is journaled and comes out of the owning thread's GetMessageW, which
// waits without spinning: a post from this process wakes the thread through its own wake handle,
// a post from another program through the process's wake pipe in the machine folder.
//
// Each thread that makes a window or asks for a message has a queue. GetMessageW takes, in
// Windows' order: a character TranslateMessage produced, posted messages (oldest first),
// WM_QUIT once no posted message is left, input (mouse moves coalesced), WM_PAINT for a window
// with a non-empty update region, and WM_TIMER for a due timer (one message however late). Timers
// run on the process clock (clock.h): on a virtual clock a GetMessageW that waits only for a timer
// moves the clock to it.
//
// Handles are never reused (the machine hands out increasing numbers), so a stale handle never
// names a later window. Input comes from the display (screen.h): the headless screen's injection
// calls or the X11 back end, both routed here by the same rules.
#pragma once

#include "plat/errors.h"
#include "plat/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ft::win {

using HWND = std::uint64_t;  // 0: no window
using HDC = std::uint64_t;
using HICON = std::uint64_t;
using HCURSOR = std::uint64_t;
using UINT = std::uint32_t;
using WPARAM = std::uint64_t;
using LPARAM = std::int64_t;
using LRESULT = std::int64_t;
using LONG_PTR = std::int64_t;
using UINT_PTR = std::uint64_t;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct RECT {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const RECT&, const RECT&) = default;
};
struct POINT {
    std::int32_t x = 0, y = 0;
    friend bool operator==(const POINT&, const POINT&) = default;
};
// PtInRect: the left and top edges are inside, the right and bottom ones are not.
inline bool PtInRect(const RECT& rect, POINT point) {
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

// What WM_NCCALCSIZE with a non-zero wParam points to: rgrc[0] is the proposed window rectangle,
// which the window procedure turns into its client rectangle.
struct NCCALCSIZE_PARAMS {
    RECT rgrc[3];
    void* lppos = nullptr;
};

struct MSG {
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::uint32_t time = 0;  // GetTickCount64 when it was queued, truncated as Windows does
    POINT pt;  // the cursor then
};

// Kept for callers that read what another program posted, message by message.
struct PostedMessage {
    std::uint32_t message = 0;
    std::uint64_t wparam = 0;
    std::int64_t lparam = 0;
};

// --- Error codes of the window calls.
inline constexpr std::uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr std::uint32_t ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr std::uint32_t ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr std::uint32_t ERROR_WINDOW_OF_OTHER_THREAD = 1408;
inline constexpr std::uint32_t ERROR_CLIPBOARD_NOT_OPEN = 1418;
inline constexpr std::uint32_t ERROR_NOT_ENOUGH_QUOTA = 1816;

// --- Messages.
inline constexpr UINT WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003, WM_SIZE = 0x0005,
                      WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008, WM_ENABLE = 0x000A,
                      WM_SETTEXT = 0x000C, WM_PAINT = 0x000F, WM_CLOSE = 0x0010, WM_QUIT = 0x0012,
                      WM_ERASEBKGND = 0x0014, WM_SYSCOLORCHANGE = 0x0015, WM_SHOWWINDOW = 0x0018,
                      WM_SETTINGCHANGE = 0x001A, WM_ACTIVATEAPP = 0x001C, WM_SETCURSOR = 0x0020,
                      WM_MOUSEACTIVATE = 0x0021, WM_WINDOWPOSCHANGED = 0x0047, WM_GETOBJECT = 0x003D,
                      WM_CONTEXTMENU = 0x007B, WM_SETICON = 0x0080, WM_NCCREATE = 0x0081, WM_NCDESTROY = 0x0082,
                      WM_NCCALCSIZE = 0x0083, WM_NCHITTEST = 0x0084, WM_NCACTIVATE = 0x0086, WM_NCMOUSEMOVE = 0x00A0,
                      WM_NCLBUTTONDOWN = 0x00A1, WM_NCLBUTTONUP = 0x00A2, WM_NCLBUTTONDBLCLK = 0x00A3,
                      WM_NCRBUTTONDOWN = 0x00A4, WM_NCRBUTTONUP = 0x00A5, WM_NCMBUTTONDOWN = 0x00A7,
                      WM_NCMBUTTONUP = 0x00A8, WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102,
                      WM_DEADCHAR = 0x0103, WM_SYSKEYDOWN = 0x0104, WM_SYSKEYUP = 0x0105, WM_SYSCHAR = 0x0106,
                      WM_IME_COMPOSITION = 0x010F, WM_TIMER = 0x0113, WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201,
                      WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205,
                      WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208, WM_MOUSEWHEEL = 0x020A, WM_MOUSEHWHEEL = 0x020E,
                      WM_CAPTURECHANGED = 0x0215, WM_NCMOUSELEAVE = 0x02A2, WM_MOUSELEAVE = 0x02A3,
                      WM_DPICHANGED = 0x02E0, WM_THEMECHANGED = 0x031A, WM_DISPLAYCHANGE = 0x007E, WM_APP = 0x8000;

// --- Styles.
inline constexpr std::uint32_t WS_POPUP = 0x80000000u, WS_VISIBLE = 0x10000000u, WS_DISABLED = 0x08000000u,
                               WS_MINIMIZE = 0x20000000u, WS_MAXIMIZE = 0x01000000u, WS_CAPTION = 0x00C00000u,
                               WS_SYSMENU = 0x00080000u, WS_MINIMIZEBOX = 0x00020000u, WS_MAXIMIZEBOX = 0x00010000u,
                               WS_THICKFRAME = 0x00040000u;
inline constexpr std::uint32_t WS_EX_TOPMOST = 0x00000008u, WS_EX_TRANSPARENT = 0x00000020u,
                               WS_EX_TOOLWINDOW = 0x00000080u, WS_EX_APPWINDOW = 0x00040000u,
                               WS_EX_LAYERED = 0x00080000u, WS_EX_NOREDIRECTIONBITMAP = 0x00200000u,
                               WS_EX_NOACTIVATE = 0x08000000u;
inline constexpr std::int32_t CW_USEDEFAULT = static_cast<std::int32_t>(0x80000000u);

// --- Window data, positions and showing.
inline constexpr int GWLP_USERDATA = -21;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr UINT GW_OWNER = 4;
inline constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_MAXIMIZE = 3, SW_SHOWNOACTIVATE = 4,
                     SW_SHOW = 5, SW_MINIMIZE = 6, SW_SHOWNA = 8, SW_RESTORE = 9;
inline constexpr HWND HWND_TOP = 0;
inline constexpr HWND HWND_BOTTOM = 1;
inline constexpr HWND HWND_TOPMOST = static_cast<HWND>(-1);
inline constexpr HWND HWND_NOTOPMOST = static_cast<HWND>(-2);
inline constexpr UINT SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004, SWP_NOACTIVATE = 0x0010,
                      SWP_FRAMECHANGED = 0x0020, SWP_SHOWWINDOW = 0x0040, SWP_HIDEWINDOW = 0x0080;
inline constexpr WPARAM SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2;
inline constexpr WPARAM WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;
inline constexpr WPARAM ICON_SMALL = 0, ICON_BIG = 1;

// --- Hit-test codes, mouse activation, key and button flags.
inline constexpr LRESULT HTERROR = -2, HTTRANSPARENT = -1, HTNOWHERE = 0, HTCLIENT = 1, HTCAPTION = 2, HTMINBUTTON = 8,
                         HTMAXBUTTON = 9, HTLEFT = 10, HTRIGHT = 11, HTTOP = 12, HTTOPLEFT = 13, HTTOPRIGHT = 14,
                         HTBOTTOM = 15, HTBOTTOMLEFT = 16, HTBOTTOMRIGHT = 17, HTCLOSE = 20;
inline constexpr LRESULT MA_ACTIVATE = 1, MA_ACTIVATEANDEAT = 2, MA_NOACTIVATE = 3, MA_NOACTIVATEANDEAT = 4;
inline constexpr WPARAM MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008,
                        MK_MBUTTON = 0x0010;
inline constexpr int WHEEL_DELTA = 120;
inline constexpr std::uint32_t TME_LEAVE = 0x00000002u, TME_NONCLIENT = 0x00000010u, TME_CANCEL = 0x80000000u;
inline constexpr std::uint32_t GCS_RESULTSTR = 0x0800;

// --- Virtual keys the layer knows by name (letters and digits are their ASCII capitals).
inline constexpr std::uint8_t VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04, VK_BACK = 0x08, VK_TAB = 0x09,
                              VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_ESCAPE = 0x1B,
                              VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
                              VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_INSERT = 0x2D,
                              VK_DELETE = 0x2E, VK_APPS = 0x5D, VK_F1 = 0x70, VK_F4 = 0x73, VK_F10 = 0x79,
                              VK_PACKET = 0xE7;

// --- Cursors (LoadCursorW(0, IDC_...) gives the id itself as the handle).
inline constexpr HCURSOR IDC_ARROW = 32512, IDC_IBEAM = 32513, IDC_WAIT = 32514, IDC_SIZEALL = 32646, IDC_NO = 32648,
                         IDC_HAND = 32649, IDC_APPSTARTING = 32650;

// --- DWM attributes the kit sets (recorded per window).
inline constexpr std::uint32_t DWMWA_WINDOW_CORNER_PREFERENCE = 33, DWMWA_BORDER_COLOR = 34;

struct WNDCLASSEXW {
    std::string lpszClassName;
    WNDPROC lpfnWndProc = nullptr;
    HCURSOR hCursor = 0;
    HICON hIcon = 0;
    HICON hIconSm = 0;
    std::uint32_t style = 0;
};

// RegisterClassExW: ERROR_CLASS_ALREADY_EXISTS for a class of this process already registered.
Status RegisterClassExW(const WNDCLASSEXW& cls);
Status UnregisterClassW(std::string_view class_name);

// CreateWindowExW: the window belongs to the calling thread. Sends WM_NCCREATE, WM_CREATE (a
// window procedure answering -1 to WM_CREATE fails the call, as on Windows); CW_USEDEFAULT places
// it near the corner of the primary monitor's work area (x) and gives it 640x480 (width). WS_VISIBLE shows it (and activates a window that may
// be activated).
Result<HWND> CreateWindowExW(std::uint32_t ex_style, std::string_view class_name, std::string_view title,
                             std::uint32_t style, std::int32_t x, std::int32_t y, std::int32_t width,
                             std::int32_t height, HWND owner = 0, LONG_PTR create_param = 0);
// Destroys the windows it owns first, then sends WM_DESTROY and WM_NCDESTROY to the window; its
// timers, capture, update region and queued messages go with it.
Status DestroyWindow(HWND window);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
bool IsWindow(HWND window);

// The first live window of the class (and title, when given) on the machine; 0 when there is none.
HWND FindWindowW(std::string_view class_name, std::optional<std::string_view> title = std::nullopt);
// The window's process id (the machine's view: works for windows of other programs).
std::uint32_t GetWindowThreadProcessId(HWND window);

LONG_PTR GetWindowLongPtrW(HWND window, int index);
// The previous value; 0 for an unknown index or window.
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
HWND GetWindow(HWND window, UINT command);
bool IsWindowVisible(HWND window);
bool IsWindowEnabled(HWND window);
bool IsIconic(HWND window);
bool IsZoomed(HWND window);
// The previous "was disabled" answer, as Windows gives it.
bool EnableWindow(HWND window, bool enable);
// Whether the window was visible before.
bool ShowWindow(HWND window, int command);
// Sends WM_SIZE (and WM_MOVE) at once when the size (position) changes. `insert_after`: HWND_TOP,
// HWND_BOTTOM, HWND_TOPMOST, HWND_NOTOPMOST or the window to put this one under.
Status SetWindowPos(HWND window, HWND insert_after, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy,
                    UINT flags);
// A batch of SetWindowPos applied in order by EndDeferWindowPos.
struct DeferredPositions {
    struct Entry {
        HWND window, insert_after;
        std::int32_t x, y, cx, cy;
        UINT flags;
    };
    std::vector<Entry> entries;
};
DeferredPositions BeginDeferWindowPos(int expected);
void DeferWindowPos(DeferredPositions& batch, HWND window, HWND insert_after, std::int32_t x, std::int32_t y,
                    std::int32_t cx, std::int32_t cy, UINT flags);
Status EndDeferWindowPos(const DeferredPositions& batch);
Result<RECT> GetWindowRect(HWND window);
// Every window here is all client area: (0, 0, width, height).
Result<RECT> GetClientRect(HWND window);
bool ClientToScreen(HWND window, POINT& point);
bool ScreenToClient(HWND window, POINT& point);
// Top-level windows of this process, topmost first (the screen's z-order).
std::vector<HWND> z_order();
std::string GetWindowTextW(HWND window);
Status SetWindowTextW(HWND window, std::string_view title);

// Activation: WM_ACTIVATEAPP (when the process had no active window), WM_NCACTIVATE and
// WM_ACTIVATE to the window losing and the window gaining it. The previous active window or 0.
HWND SetActiveWindow(HWND window);
bool SetForegroundWindow(HWND window);
HWND GetActiveWindow();
HWND GetForegroundWindow();
HWND GetFocus();

// Recorded, for what the desktop window manager would show (corner preference, border colour).
Status DwmSetWindowAttribute(HWND window, std::uint32_t attribute, std::int64_t value);
std::optional<std::int64_t> dwm_attribute(HWND window, std::uint32_t attribute);
// The icon a window answered WM_SETICON with (DefWindowProcW records it).
HICON window_icon(HWND window, WPARAM which);

// --- Messages.
// From any thread of this process or another program. ERROR_INVALID_WINDOW_HANDLE for a window
// that does not exist (any more); ERROR_NOT_ENOUGH_QUOTA when the owner's queue holds 10,000
// posted messages.
Status PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void PostQuitMessage(int exit_code);
// Calls the window procedure at once. Only the window's own thread may send (the Parts never send
// across threads); a send to another thread's window is a programming fault.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// True with a message, false for WM_QUIT (wParam: the exit code), an error (GetMessageW would give
// -1) for a filter window that is not a window of this thread or an injected failure.
Result<bool> GetMessageW(MSG& msg, HWND filter = 0, UINT min = 0, UINT max = 0);
inline constexpr UINT PM_NOREMOVE = 0, PM_REMOVE = 1;
bool PeekMessageW(MSG& msg, HWND filter, UINT min, UINT max, UINT remove);
// After a WM_KEYDOWN (WM_SYSKEYDOWN) that makes a character, queues WM_CHAR (WM_SYSCHAR) so that it
// is the next message. True when it queued one.
bool TranslateMessage(const MSG& msg);
LRESULT DispatchMessageW(const MSG& msg);
// Blocks until the thread's queue has something GetMessageW would take (or `timeout_ms` passes on
// the process clock; UINT32_MAX: for ever). True when something is there.
bool WaitMessage(std::uint32_t timeout_ms = 0xFFFFFFFFu);

// What the end of a thread does: destroys the thread's windows (owned ones first) and drops its
// queue. Runs by itself when a thread that made windows ends; tests call it between cases.
void end_thread_windows();
// Runs `call` on the window's thread, from its message loop (DispatchMessageW of a message
// without a window), as a test or another thread needs to touch that thread's state.
Status run_on_window_thread(HWND window, std::function<void()> call);
// Tells a window of any program of the machine to re-read the display settings (ftsim does so
// after changing them); the owner sends what changed as Windows would.
Status post_display_notice(HWND window);

// --- Timers.
inline constexpr std::uint32_t USER_TIMER_MINIMUM = 0x0000000A, USER_TIMER_MAXIMUM = 0x7FFFFFFF;
// Replaces a timer of the same window and id. A period below USER_TIMER_MINIMUM is raised to it,
// one above USER_TIMER_MAXIMUM lowered to it. The id.
Result<UINT_PTR> SetTimer(HWND window, UINT_PTR id, std::uint32_t period_ms);
bool KillTimer(HWND window, UINT_PTR id);
// Whether a GetMessageW waiting only for a timer moves a virtual clock to it (the default). A
// test driving a window on another thread turns it off and moves the time itself.
void set_virtual_clock_follows_timers(bool follow);

// --- Input state.
// The window that gets every mouse message, in its client coordinates even outside it. Sends
// WM_CAPTURECHANGED to the window that held the capture. The previous holder.
HWND SetCapture(HWND window);
bool ReleaseCapture();
HWND GetCapture();
struct TRACKMOUSEEVENT {
    std::uint32_t dwFlags = 0;
    HWND hwndTrack = 0;
};
// One-shot: WM_MOUSELEAVE (WM_NCMOUSELEAVE with TME_NONCLIENT) is posted once when the pointer
// leaves the client (non-client) area of the window, then the tracking ends.
bool TrackMouseEvent(const TRACKMOUSEEVENT& track);
POINT GetCursorPos();
HCURSOR LoadCursorW(std::uint64_t instance, HCURSOR id);
// The previous cursor.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// High bit set while the key is down, low bit toggled by each press (VK_SHIFT, VK_CONTROL, VK_MENU
// and the buttons are kept like the rest).
std::int16_t GetKeyState(int vk);

// Input method: the text of the last commit for the window's context.
using HIMC = std::uint64_t;
HIMC ImmGetContext(HWND window);
bool ImmReleaseContext(HWND window, HIMC context);
// GCS_RESULTSTR: the committed text (UTF-16 code units).
std::u16string ImmGetCompositionStringW(HIMC context, std::uint32_t index);

// --- Painting.
using HRGN = std::uint64_t;
struct PAINTSTRUCT {
    HDC hdc = 0;
    bool fErase = false;  // the background still needs erasing (WM_ERASEBKGND answered 0)
    RECT rcPaint;
};
// `rect` null: the whole client area. `erase`: WM_ERASEBKGND is sent by the next BeginPaint.
bool InvalidateRect(HWND window, const RECT* rect, bool erase);
bool InvalidateRgn(HWND window, HRGN region, bool erase);
bool ValidateRect(HWND window, const RECT* rect);
// Copies the update region into `region`; the region's kind (NULLREGION, SIMPLEREGION,
// COMPLEXREGION) or ERROR (0).
int GetUpdateRgn(HWND window, HRGN region, bool erase);
bool GetUpdateRect(HWND window, RECT* rect, bool erase);
// Sends WM_ERASEBKGND when an erase was asked, fills `paint` (rcPaint: the update region's bounds)
// and validates the whole update region.
HDC BeginPaint(HWND window, PAINTSTRUCT& paint);
bool EndPaint(HWND window, const PAINTSTRUCT& paint);
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HWND WindowFromDC(HDC dc);

struct BITMAPINFOHEADER {
    std::uint32_t biSize = 40;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;  // negative: rows top-down
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 32;
    std::uint32_t biCompression = 0;  // BI_RGB
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0, biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0, biClrImportant = 0;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
};
inline constexpr std::uint32_t BI_RGB = 0, DIB_RGB_COLORS = 0, SRCCOPY = 0x00CC0020u;
// Copies (scaling nearest-neighbour when the sizes differ) 32-bit BGRA rows into the window's own
// pixels; the number of rows copied, 0 on failure.
int StretchDIBits(HDC dc, int x_dest, int y_dest, int dest_width, int dest_height, int x_src, int y_src, int src_width,
                  int src_height, const void* bits, const BITMAPINFO& info, UINT usage, std::uint32_t rop);

// --- Failure injection, in this process: the named call ("PostMessageW", "GetMessageW",
// "SetTimer", "RegisterClassExW", "CreateWindowExW", "SetWindowPos", "EndDeferWindowPos", "GetClientRect", "GetDC",
// "ReleaseDC", "StretchDIBits", "TrackMouseEvent", "DwmSetWindowAttribute", "RoActivateInstance",
// "OpenClipboard", "EmptyClipboard", "SetClipboardData", "GetClipboardData", "GlobalAlloc",
// "GlobalLock", "SystemParametersInfoW", and outside the window layer "GetTokenInformation" (of
// GetTokenUserSid), "GetModuleFileNameW" and "ConvertStringSecurityDescriptorToSecurityDescriptorW") fails
// with `code` after `skip` successful calls, `times` times (negative: for ever). Another program's calls fail
// through the machine's fault rules: {"op":"ui","match":"<call>","error":<code>}.
void inject_failure(std::string call, std::uint32_t code, int times = 1, int skip = 0);
void clear_injected_failures();
// The failure due now for the call (from either source), which it uses up.
std::optional<std::uint32_t> ui_fault(std::string_view call);

}  // namespace ft::win

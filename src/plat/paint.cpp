// Painting plumbing: update regions, BeginPaint/EndPaint, and the software present of GetDC +
// StretchDIBits into the window's own pixels.
#include "plat/ui_state.h"
#include "plat/window.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ft::win {

using namespace ui;

namespace {

// A DC is the window handle with bit 48 set: window 0x2A gives DC 0x100000000002A, and
// WindowFromDC strips the bit again.
constexpr HDC kDcTag = HDC{1} << 48;

// A window in the middle of destruction counts as gone for painting.
Window* live_window(HWND h) {
    Window* w = find(h);
    return w && !w->destroying ? w : nullptr;
}

// One row of a present: the copy is the whole cost of presenting, so it runs four pixels at a
// time where the processor allows.
void copy_row(std::uint32_t* to, const std::uint32_t* from, int count, std::uint32_t alpha_or) {
    // The SSE loop stops at the last full group of four and the plain loop copies the rest: for a
    // count of 7, four pixels go at once and three singly. OR-ing 0xFF000000 forces the alpha byte
    // to opaque.
    int x = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(alpha_or));
    for (; x + 4 <= count; x += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x),
                         _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x)), alpha));
#endif
    for (; x < count; ++x) to[x] = from[x] | alpha_or;
}

// The client area is taken as the whole window rectangle moved to the origin.
RECT client_of(const Window& w) { return {0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top}; }

// Clips the area to the client, adds it to the pending update, and wakes the window thread's queue
// so it finds the paint. It takes s.m itself, so callers invoke it without holding that lock.
bool add_update(HWND window, const Region& area, bool erase) {
    auto& s = state();
    std::lock_guard lock(s.m);
    Window* w = live_window(window);
    if (!w) return false;
    const Region clipped = Region::combine(area, Region(client_of(*w)), RGN_AND);
    w->update = Region::combine(w->update, clipped, RGN_OR);
    // An area clipped to nothing does not ask for an erase.
    if (erase && !clipped.empty()) w->erase = true;
    if (!w->update.empty()) wake(*queue_for(w->thread));
    return true;
}

}  // namespace

bool InvalidateRect(HWND window, const RECT* rect, bool erase) {
    Region area;
    {
        auto& s = state();
        std::lock_guard lock(s.m);
        Window* w = live_window(window);
        if (!w) return false;
        // A null rectangle invalidates the whole client area. The window is looked up again in
        // add_update, which returns false if it went away in between.
        area = Region(rect ? *rect : client_of(*w));
    }
    return add_update(window, area, erase);
}

bool InvalidateRgn(HWND window, HRGN region, bool erase) {
    // A null region means the whole client area, as in InvalidateRect.
    if (!region) return InvalidateRect(window, nullptr, erase);
    auto r = region_of(region);
    return r && add_update(window, *r, erase);
}

bool ValidateRect(HWND window, const RECT* rect) {
    auto& s = state();
    std::lock_guard lock(s.m);
    Window* w = live_window(window);
    if (!w) return false;
    // A null rectangle validates everything; the erase request lapses once nothing is left to
    // paint.
    w->update = rect ? Region::combine(w->update, Region(*rect), RGN_DIFF) : Region();
    if (w->update.empty()) w->erase = false;
    return true;
}

int GetUpdateRgn(HWND window, HRGN region, bool) {
    Region update;
    {
        auto& s = state();
        std::lock_guard lock(s.m);
        Window* w = live_window(window);
        if (!w) return ERROR;
        update = w->update;
    }
    // The kind is read before the region is moved into set_region.
    const int kind = update.kind();
    return set_region(region, std::move(update)) ? kind : ERROR;
}

bool GetUpdateRect(HWND window, RECT* rect, bool) {
    auto& s = state();
    std::lock_guard lock(s.m);
    Window* w = live_window(window);
    if (!w) return false;
    if (rect) *rect = w->update.bounds();
    // True only while something is still waiting to be painted.
    return !w->update.empty();
}

// Takes and clears the update region and erase flag under the lock, then sends WM_ERASEBKGND after
// releasing it. fErase ends up true only when the handler returned 0, that is, left the background
// unerased.
HDC BeginPaint(HWND window, PAINTSTRUCT& paint) {
    Region update;
    bool erase = false;
    {
        auto& s = state();
        std::lock_guard lock(s.m);
        Window* w = live_window(window);
        if (!w) return 0;
        update = std::move(w->update);
        w->update = Region();
        erase = w->erase;
        w->erase = false;
    }
    paint.hdc = window | kDcTag;
    paint.rcPaint = update.bounds();
    paint.fErase = false;
    if (erase) paint.fErase = SendMessageW(window, WM_ERASEBKGND, paint.hdc, 0) == 0;
    return paint.hdc;
}

// A window being destroyed still returns true here, but its paint is not counted.
bool EndPaint(HWND window, const PAINTSTRUCT&) {
    auto& s = state();
    std::lock_guard lock(s.m);
    Window* w = find(window);
    if (!w) return false;
    // The window took its paint: what it drew (or left) is what it wants seen.
    if (!w->destroying) painted_locked(s, *w);
    return true;
}

// A DC holds no resources: ReleaseDC only checks that it belongs to the window.
HDC GetDC(HWND window) {
    if (ui_fault("GetDC")) return 0;
    return IsWindow(window) ? (window | kDcTag) : 0;
}

int ReleaseDC(HWND window, HDC dc) {
    if (ui_fault("ReleaseDC")) return 0;
    return dc == (window | kDcTag) ? 1 : 0;
}

HWND WindowFromDC(HDC dc) { return (dc & kDcTag) ? dc & ~kDcTag : 0; }

int StretchDIBits(HDC dc, int x_dest, int y_dest, int dest_width, int dest_height, int x_src, int y_src, int src_width,
                  int src_height, const void* bits, const BITMAPINFO& info, UINT usage, std::uint32_t rop) {
    if (ui_fault("StretchDIBits")) return 0;
    const BITMAPINFOHEADER& h = info.bmiHeader;
    // Only uncompressed 32-bit bits copied with SRCCOPY are drawn; anything else draws nothing and
    // returns 0.
    if (!bits || usage != DIB_RGB_COLORS || rop != SRCCOPY || h.biBitCount != 32 || h.biCompression != BI_RGB ||
        h.biWidth <= 0 || h.biHeight == 0 || dest_width <= 0 || dest_height <= 0 || src_width <= 0 || src_height <= 0)
        return 0;
    const bool top_down = h.biHeight < 0;
    const int image_height = top_down ? -h.biHeight : h.biHeight;
    // A bottom-up image counts its source rows from the bottom.
    const int top = top_down ? y_src : image_height - y_src - src_height;
    if (x_src < 0 || top < 0 || x_src + src_width > h.biWidth || top + src_height > image_height) return 0;
    const auto* src = static_cast<const std::uint32_t*>(bits);
    const auto stride = static_cast<std::size_t>(h.biWidth);
    // Turns a top-based row into its place in memory: in that bottom-up image, row 70 is stored at
    // row 100 - 1 - 70 = 29.
    auto src_row = [&](int row) {  // top-based row of the image
        const int memory_row = top_down ? row : image_height - 1 - row;
        return src + static_cast<std::size_t>(memory_row) * stride;
    };

    auto& s = state();
    std::lock_guard lock(s.m);
    Window* w = live_window(WindowFromDC(dc));
    if (!w) return 0;
    // A layered window keeps the alpha it is given; any other window is opaque, as GDI makes it.
    const std::uint32_t alpha_or = (w->ex_style & WS_EX_LAYERED) ? 0u : 0xFF000000u;
    // The destination is clipped to the window's pixels; when nothing overlaps, the row loop does
    // not run.
    const int x0 = std::max(0, x_dest), x1 = std::min(w->pixel_width, x_dest + dest_width);
    const int y0 = std::max(0, y_dest), y1 = std::min(w->pixel_height, y_dest + dest_height);
    const bool same_size = dest_width == src_width && dest_height == src_height;
    for (int y = y0; y < y1; ++y) {
        // Nearest-row scaling done in long long to avoid overflow: stretching 100 rows to 200,
        // destination offset 51 reads source row 51 * 100 / 200 = 25.
        const int sy =
            same_size ? y - y_dest : static_cast<int>(static_cast<long long>(y - y_dest) * src_height / dest_height);
        const std::uint32_t* from = src_row(top + sy) + x_src;
        std::uint32_t* to = w->pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w->pixel_width);
        if (same_size) {
            copy_row(to + x0, from + (x0 - x_dest), x1 - x0, alpha_or);
        } else {
            for (int x = x0; x < x1; ++x)
                to[x] = from[static_cast<long long>(x - x_dest) * src_width / dest_width] | alpha_or;
        }
    }
    // Every present marks the window painted and sends the clipped rectangle to the display. The
    // return value is the requested height, not the count of rows drawn.
    if (w->visible) screen_changed_locked();
    painted_locked(s, *w);
    x11::present_locked(*w, x0, y0, x1, y1);
    return dest_height;
}

namespace ui {

// Only a window's first paint has any effect: a visible X11 window is held off the display until
// then, and this syncs it in.
void painted_locked(State& s, Window& w) {
    if (w.painted) return;
    w.painted = true;
    // The display held the window back until now.
    if (w.x11 && w.visible) x11::sync_locked(s);
}

// Returns the client width and height packed into a POINT.
std::optional<POINT> client_size(HWND window) {
    auto& s = state();
    std::lock_guard lock(s.m);
    Window* w = live_window(window);
    if (!w) return std::nullopt;
    const RECT c = client_of(*w);
    return POINT{c.right, c.bottom};
}

void present_rows(HWND window, const std::uint32_t* rows, std::int32_t width, std::int32_t height) {
    // Presents the whole image.
    present_rows(window, rows, width, height, RECT{0, 0, width, height});
}

// Rows are packed width pixels apart. The part is clipped to the image and to the window, and an
// empty result returns without marking the window painted.
void present_rows(HWND window, const std::uint32_t* rows, std::int32_t width, std::int32_t height, RECT part) {
    auto& s = state();
    std::lock_guard lock(s.m);
    Window* w = live_window(window);
    if (!w || width <= 0 || height <= 0) return;
    // A window without a redirection bitmap shows its composition content with its alpha (what
    // is transparent there shows the windows below), as a layered window does.
    const std::uint32_t alpha_or = (w->ex_style & (WS_EX_LAYERED | WS_EX_NOREDIRECTIONBITMAP)) ? 0u : 0xFF000000u;
    const int x0 = std::max(part.left, 0), y0 = std::max(part.top, 0);
    const int x1 = std::min({w->pixel_width, width, part.right}), y1 = std::min({w->pixel_height, height, part.bottom});
    if (x0 >= x1 || y0 >= y1) return;
    for (int y = y0; y < y1; ++y)
        copy_row(w->pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w->pixel_width) + x0,
                 rows + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x0, x1 - x0, alpha_or);
    if (w->visible) screen_changed_locked();
    painted_locked(s, *w);
    x11::present_locked(*w, x0, y0, x1, y1);
}

}  // namespace ui

}  // namespace ft::win

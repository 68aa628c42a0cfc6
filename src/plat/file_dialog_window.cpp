// The folder picker as a person sees it: a modal window of its own over the owner, with a title
// strip, an Up button and the path line, the subfolders of the folder shown, and OK and Cancel.
// It is a window of the layer like any other, so that it is shown, routed and driven the same
// way headless and through X11; it draws itself with Cairo.
#include "plat/file_dialog_window.h"

#include "plat/clock.h"
#include "plat/display.h"
#include "plat/file_dialog.h"
#include "plat/text.h"
#include "plat/ui_state.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ft::win::picker_window {

namespace {

constexpr std::string_view class_name = "FtFolderPicker";
constexpr float width_dip = 520, height_dip = 440;
constexpr float row_height = 28;

struct Box {
    float x = 0, y = 0, w = 0, h = 0;
    bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// Where everything is, in device-independent pixels.
struct Layout {
    Box caption{0, 0, width_dip, 40};
    Box close{width_dip - 44, 4, 36, 32};
    Box up{16, 52, 56, 32};
    Box path{80, 52, width_dip - 96, 32};
    Box list{16, 96, width_dip - 32, height_dip - 96 - 64};
    Box message{16, height_dip - 52, 280, 32};
    Box ok{width_dip - 208, height_dip - 52, 92, 32};
    Box cancel{width_dip - 108, height_dip - 52, 92, 32};
    std::size_t rows() const { return static_cast<std::size_t>(list.h / row_height); }
};

struct Picker {
    file_dialog::Browser browser;
    std::string title;
    float scale = 1;
    bool path_focus = false;  // the keyboard types into the path line (else it moves in the list)
    std::size_t top = 0;      // the first row shown
    char16_t high_surrogate = 0;
    bool done = false;
    std::optional<std::string> answer;
    // The last press in the list, for a double click.
    std::optional<std::size_t> last_row;
    std::uint64_t last_press_ms = 0;
    POINT last_press_pt;
};

Picker* picker_of(HWND window) { return reinterpret_cast<Picker*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

// No scrolling past the last row.
void clamp_top(Picker& p) {
    const std::size_t rows = std::max<std::size_t>(1, Layout{}.rows());
    const std::size_t most = p.browser.subfolders.size() > rows ? p.browser.subfolders.size() - rows : 0;
    p.top = std::min(p.top, most);
}

void keep_selection_visible(Picker& p) {
    const std::size_t rows = std::max<std::size_t>(1, Layout{}.rows());
    if (p.browser.selected) {
        const std::size_t sel = *p.browser.selected;
        if (sel < p.top) p.top = sel;
        if (sel >= p.top + rows) p.top = sel + 1 - rows;
    }
    clamp_top(p);
}

void shown_anew(Picker& p) {
    p.top = 0;
    p.last_row.reset();
    keep_selection_visible(p);
}

void finish(Picker& p, std::optional<std::string> answer) {
    p.done = true;
    p.answer = std::move(answer);
}

void rgb(cairo_t* cr, std::uint32_t c) {
    cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
}

void fill(cairo_t* cr, const Box& b, std::uint32_t c) {
    rgb(cr, c);
    cairo_rectangle(cr, b.x, b.y, b.w, b.h);
    cairo_fill(cr);
}

void outline(cairo_t* cr, const Box& b, std::uint32_t c, double width = 1) {
    rgb(cr, c);
    cairo_set_line_width(cr, width);
    cairo_rectangle(cr, b.x + width / 2, b.y + width / 2, b.w - width, b.h - width);
    cairo_stroke(cr);
}

double text_width(cairo_t* cr, const std::string& s) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    return e.x_advance;
}

// Text on the box's middle line from `x`.
void text_at(cairo_t* cr, const Box& b, double x, const std::string& s, std::uint32_t c) {
    cairo_font_extents_t f;
    cairo_font_extents(cr, &f);
    rgb(cr, c);
    cairo_move_to(cr, x, b.y + (b.h + f.ascent - f.descent) / 2);
    cairo_show_text(cr, s.c_str());
}

void button(cairo_t* cr, const Box& b, const std::string& label, bool accent) {
    fill(cr, b, accent ? 0x0067C0 : 0xFDFDFD);
    outline(cr, b, accent ? 0x005BA8 : 0xC8C8C8);
    text_at(cr, b, b.x + (b.w - text_width(cr, label)) / 2, label, accent ? 0xFFFFFF : 0x1B1B1B);
}

void draw(cairo_t* cr, const Picker& p) {
    const Layout l;
    const file_dialog::Browser& b = p.browser;
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 13);
    fill(cr, {0, 0, width_dip, height_dip}, 0xF3F3F3);
    outline(cr, {0, 0, width_dip, height_dip}, 0x9A9A9A);

    // The title strip and its close button.
    fill(cr, {1, 1, width_dip - 2, l.caption.h - 1}, 0xFFFFFF);
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, l.close.x - 8, l.caption.h);
    cairo_clip(cr);
    text_at(cr, l.caption, 16, p.title, 0x1B1B1B);
    cairo_restore(cr);
    rgb(cr, 0x1B1B1B);
    cairo_set_line_width(cr, 1.2);
    const double cx = l.close.x + l.close.w / 2, cy = l.close.y + l.close.h / 2;
    cairo_move_to(cr, cx - 5, cy - 5);
    cairo_line_to(cr, cx + 5, cy + 5);
    cairo_move_to(cr, cx + 5, cy - 5);
    cairo_line_to(cr, cx - 5, cy + 5);
    cairo_stroke(cr);

    button(cr, l.up, "Up", false);

    // The path line shows its end when it is longer than the box, with the caret after it.
    fill(cr, l.path, 0xFFFFFF);
    outline(cr, l.path, b.missing ? 0xC42B1C : p.path_focus ? 0x0067C0 : 0xC8C8C8, p.path_focus ? 2 : 1);
    cairo_save(cr);
    cairo_rectangle(cr, l.path.x + 2, l.path.y, l.path.w - 4, l.path.h);
    cairo_clip(cr);
    const double room = l.path.w - 16, wide = text_width(cr, b.path_line);
    const double tx = l.path.x + 8 - std::max(0.0, wide - room);
    text_at(cr, l.path, tx, b.path_line, 0x1B1B1B);
    if (p.path_focus) {
        rgb(cr, 0x1B1B1B);
        cairo_rectangle(cr, tx + wide + 1, l.path.y + 7, 1, l.path.h - 14);
        cairo_fill(cr);
    }
    cairo_restore(cr);

    // The subfolders, each with a folder mark; the selected one highlighted.
    fill(cr, l.list, 0xFFFFFF);
    outline(cr, l.list, !p.path_focus ? 0x0067C0 : 0xC8C8C8, !p.path_focus ? 2 : 1);
    cairo_save(cr);
    cairo_rectangle(cr, l.list.x + 2, l.list.y + 2, l.list.w - 4, l.list.h - 4);
    cairo_clip(cr);
    if (b.subfolders.empty()) text_at(cr, {l.list.x, l.list.y + 4, l.list.w, row_height}, l.list.x + 12, "No folders here", 0x6E6E6E);
    for (std::size_t i = p.top; i < b.subfolders.size() && i < p.top + l.rows(); ++i) {
        const Box row{l.list.x + 2, l.list.y + 2 + static_cast<float>(i - p.top) * row_height, l.list.w - 4, row_height};
        if (b.selected == i) fill(cr, row, 0xCCE4F7);
        rgb(cr, 0xE8B54A);
        cairo_rectangle(cr, row.x + 10, row.y + 9, 6, 3);
        cairo_rectangle(cr, row.x + 10, row.y + 11, 16, 10);
        cairo_fill(cr);
        text_at(cr, row, row.x + 36, b.subfolders[i], 0x1B1B1B);
    }
    cairo_restore(cr);

    if (b.missing) text_at(cr, l.message, l.message.x, "There is no such folder.", 0xC42B1C);
    button(cr, l.ok, "OK", true);
    button(cr, l.cancel, "Cancel", false);
}

void paint(HWND window, const Picker& p) {
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(window, ps);
    const RECT client = GetClientRect(window).value_or(RECT{});
    const int w = client.right, h = client.bottom;
    if (w > 0 && h > 0) {
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, w, h, w * 4);
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, p.scale, p.scale);
        draw(cr, p);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
        BITMAPINFO info;
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;
        (void)StretchDIBits(dc, 0, 0, w, h, 0, 0, w, h, pixels.data(), info, DIB_RGB_COLORS, SRCCOPY);
    }
    EndPaint(window, ps);
}

void press(HWND window, Picker& p, LPARAM lparam) {
    const Layout l;
    const POINT pt{ui::lo_word(lparam), ui::hi_word(lparam)};
    const float x = static_cast<float>(pt.x) / p.scale, y = static_cast<float>(pt.y) / p.scale;
    file_dialog::Browser& b = p.browser;
    if (l.close.contains(x, y) || l.cancel.contains(x, y)) return finish(p, std::nullopt);
    if (l.ok.contains(x, y)) {
        if (auto folder = file_dialog::confirm(b)) return finish(p, std::move(folder));
    } else if (l.up.contains(x, y)) {
        if (file_dialog::go_up(b)) shown_anew(p);
    } else if (l.path.contains(x, y)) {
        p.path_focus = true;
    } else if (l.list.contains(x, y)) {
        p.path_focus = false;
        const std::size_t row = p.top + static_cast<std::size_t>(std::max(0.0f, y - l.list.y - 2) / row_height);
        const std::uint64_t now = GetTickCount64();
        const bool twice = p.last_row == row && now - p.last_press_ms <= GetDoubleClickTime() &&
                           std::abs(pt.x - p.last_press_pt.x) <= GetSystemMetrics(SM_CXDOUBLECLK) &&
                           std::abs(pt.y - p.last_press_pt.y) <= GetSystemMetrics(SM_CYDOUBLECLK);
        if (row < b.subfolders.size()) {
            file_dialog::select(b, row);
            p.last_row = row;
            p.last_press_ms = now;
            p.last_press_pt = pt;
            if (twice && file_dialog::open_selected(b)) shown_anew(p);
        }
    }
    (void)InvalidateRect(window, nullptr, false);
}

void key(HWND window, Picker& p, WPARAM vk) {
    file_dialog::Browser& b = p.browser;
    switch (vk) {
    case VK_ESCAPE: return finish(p, std::nullopt);
    case VK_TAB: p.path_focus = !p.path_focus; break;
    case VK_RETURN:
        if (p.path_focus) {
            if (file_dialog::open_path_line(b)) shown_anew(p);
        } else if (b.selected) {
            if (file_dialog::open_selected(b)) shown_anew(p);
        } else if (auto folder = file_dialog::confirm(b)) {
            return finish(p, std::move(folder));
        }
        break;
    case VK_BACK:
        if (p.path_focus) {
            // The last character goes (a whole UTF-8 sequence).
            std::string& line = b.path_line;
            while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80) line.pop_back();
            if (!line.empty()) line.pop_back();
            b.missing = false;
        } else if (file_dialog::go_up(b)) {
            shown_anew(p);
        }
        break;
    case VK_UP:
    case VK_DOWN:
    case VK_HOME:
    case VK_END: {
        if (p.path_focus || b.subfolders.empty()) return;
        const std::size_t last = b.subfolders.size() - 1;
        std::size_t at = b.selected.value_or(vk == VK_UP ? last + 1 : 0);
        if (vk == VK_HOME) at = 0;
        else if (vk == VK_END) at = last;
        else if (vk == VK_UP) at = at == 0 ? 0 : at - 1;
        else if (b.selected) at = std::min(last, at + 1);
        file_dialog::select(b, at);
        keep_selection_visible(p);
        break;
    }
    default: return;
    }
    (void)InvalidateRect(window, nullptr, false);
}

void character(HWND window, Picker& p, WPARAM unit) {
    if (!p.path_focus) return;
    const auto u = static_cast<char16_t>(unit);
    char32_t cp = u;
    if (u >= 0xD800 && u < 0xDC00) {
        p.high_surrogate = u;
        return;
    }
    if (u >= 0xDC00 && u < 0xE000) {
        if (!p.high_surrogate) return;
        cp = 0x10000 + ((static_cast<char32_t>(p.high_surrogate) - 0xD800) << 10) + (u - 0xDC00);
    }
    p.high_surrogate = 0;
    if (cp < 0x20 || cp == 0x7F) return;  // Enter, Tab, Backspace and Escape come as keys
    text::append_utf8(p.browser.path_line, cp);
    p.browser.selected.reset();
    p.browser.missing = false;
    (void)InvalidateRect(window, nullptr, false);
}

LRESULT picker_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Picker* p = picker_of(window);
    if (!p) return DefWindowProcW(window, message, wparam, lparam);
    switch (message) {
    case WM_PAINT: paint(window, *p); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN: press(window, *p, lparam); return 0;
    case WM_MOUSEWHEEL: {
        const auto delta = static_cast<std::int16_t>((wparam >> 16) & 0xFFFF);
        p->top = delta > 0 ? (p->top > 3 ? p->top - 3 : 0) : p->top + 3;
        clamp_top(*p);
        (void)InvalidateRect(window, nullptr, false);
        return 0;
    }
    case WM_KEYDOWN: key(window, *p, wparam); return 0;
    case WM_CHAR: character(window, *p, wparam); return 0;
    case WM_CLOSE: finish(*p, std::nullopt); return 0;
    default: return DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace

std::optional<std::string> run(HWND owner, std::string_view title, bool disable_owner) {
    if (auto registered = RegisterClassExW({.lpszClassName = std::string(class_name),
                                            .lpfnWndProc = &picker_proc,
                                            .hCursor = LoadCursorW(0, IDC_ARROW)});
        !registered && registered.error().win32_code() != ERROR_CLASS_ALREADY_EXISTS)
        return std::nullopt;
    Picker p;
    p.title = std::string(title);
    p.browser = file_dialog::browse("C:\\");
    const std::uint32_t dpi = owner ? GetDpiForWindow(owner) : GetDpiForSystem();
    p.scale = static_cast<float>(dpi ? dpi : 96) / 96.0f;
    const auto w = static_cast<std::int32_t>(std::lround(width_dip * p.scale));
    const auto h = static_cast<std::int32_t>(std::lround(height_dip * p.scale));
    // Over the middle of the owner, or of the work area without one.
    RECT around{};
    if (!owner || !GetWindowRect(owner).ok()) (void)SystemParametersInfoW(SPI_GETWORKAREA, 0, &around, 0);
    else around = *GetWindowRect(owner);
    const std::int32_t x = around.left + (around.right - around.left - w) / 2;
    const std::int32_t y = around.top + (around.bottom - around.top - h) / 2;
    auto made = CreateWindowExW(0, class_name, title, WS_POPUP | WS_CAPTION | WS_SYSMENU, x, y, w, h, owner);
    if (!made) return std::nullopt;
    const HWND window = *made;
    (void)SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&p));
    if (disable_owner) (void)EnableWindow(owner, false);
    (void)ShowWindow(window, SW_SHOW);
    (void)SetForegroundWindow(window);
    while (!p.done && IsWindow(window) && pump_once()) {
    }
    // The owner is enabled before the picker goes, so that the activation returns to it.
    if (disable_owner) (void)EnableWindow(owner, true);
    if (IsWindow(window)) {
        (void)SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        (void)DestroyWindow(window);
    }
    return p.done ? p.answer : std::nullopt;
}

}  // namespace ft::win::picker_window

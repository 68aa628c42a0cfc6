// The folder picker as a person sees it: a modal window of its own over the owner, with a title
// strip, an Up button and the path line, the subfolders of the folder shown, and OK and Cancel.
// It is a window of the layer like any other, so that it is shown, routed and driven the same
// way headless and through X11; it draws itself with Cairo. Its own texts are in the user's
// display language, as a system dialog's are; the path line edits as a single-line edit box does.
#include "plat/file_dialog_window.h"

#include "plat/clipboard.h"
#include "plat/clock.h"
#include "plat/display.h"
#include "plat/file_dialog.h"
#include "plat/sys_color.h"
#include "plat/text.h"
#include "plat/ui_state.h"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace ft::win::picker_window {

namespace {

constexpr std::string_view class_name = "FtFolderPicker";
// Posted to the picker by its text-scale handler, which runs on a thread of its own.
constexpr UINT WM_PICKER_TEXT_SCALE = WM_APP + 0x20;
constexpr float width_dip = 520, height_dip = 440;
constexpr float font_size = 13;

struct Box {
    float x = 0, y = 0, w = 0, h = 0;
    bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// Where everything is, in device-independent pixels. As a system dialog does, it grows with the
// text scale `t`: its text, the boxes that hold text and the window itself (which keeps inside the
// work area; the list takes what is left).
struct Layout {
    float w = width_dip, h = height_dip;
    float row_height = 28;
    Box caption, close, up, path, list, message, ok, cancel;
    std::size_t rows() const { return static_cast<std::size_t>(std::max(0.0f, list.h) / row_height); }
};

Layout layout_for(float t, float room_w, float room_h) {
    Layout l;
    l.w = std::max(width_dip, std::min(width_dip * t, room_w));
    l.h = std::max(height_dip, std::min(height_dip * t, room_h));
    l.row_height = 28 * t;
    l.caption = {0, 0, l.w, 40 * t};
    l.close = {l.w - 44, (l.caption.h - 32) / 2, 36, 32};
    l.up = {16, l.caption.h + 12, 88 * t, 32 * t};
    l.path = {l.up.x + l.up.w + 8, l.up.y, l.w - (l.up.x + l.up.w + 8) - 16, 32 * t};
    l.list = {16, l.path.y + l.path.h + 12, l.w - 32, 0};
    l.message = {16, l.h - 52 * t, 280 * t, 32 * t};
    l.ok = {l.w - 208 * t, l.message.y, 92 * t, 32 * t};
    l.cancel = {l.w - 108 * t, l.message.y, 92 * t, 32 * t};
    l.list.h = l.message.y - 12 * t - l.list.y;
    return l;
}

// The colours (0xRRGGBB): the light dialog's own, or in high contrast the system colours, as a
// system dialog takes them.
struct Colours {
    std::uint32_t face = 0xF3F3F3, frame = 0x9A9A9A, caption = 0xFFFFFF, text = 0x1B1B1B;
    std::uint32_t field = 0xFFFFFF, field_text = 0x1B1B1B, edge = 0xC8C8C8, focus = 0x0067C0, missing = 0xC42B1C;
    std::uint32_t marked = 0x0067C0, marked_text = 0xFFFFFF, marked_idle = 0xCCCCCC, marked_idle_text = 0x1B1B1B;
    std::uint32_t row = 0xCCE4F7, row_text = 0x1B1B1B, grey = 0x6E6E6E, folder = 0xE8B54A, row_folder = 0xE8B54A;
    std::uint32_t button = 0xFDFDFD, button_text = 0x1B1B1B, button_edge = 0xC8C8C8;
    std::uint32_t accent = 0x0067C0, accent_text = 0xFFFFFF, accent_edge = 0x005BA8;
};

Colours colours_now() {
    HIGHCONTRASTW hc;
    if (!SystemParametersInfoW(SPI_GETHIGHCONTRAST, 0, &hc, 0) || !(hc.dwFlags & HCF_HIGHCONTRASTON)) return {};
    const auto sys = [](int index) {
        const COLORREF c = GetSysColor(index);
        return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    };
    Colours c;
    c.face = c.caption = c.button = sys(COLOR_BTNFACE);
    c.text = c.button_text = c.button_edge = c.frame = sys(COLOR_BTNTEXT);
    c.field = sys(COLOR_WINDOW);
    c.field_text = c.edge = c.folder = sys(COLOR_WINDOWTEXT);
    c.focus = c.marked = c.row = c.accent = c.accent_edge = sys(COLOR_HIGHLIGHT);
    c.marked_text = c.row_text = c.row_folder = c.accent_text = sys(COLOR_HIGHLIGHTTEXT);
    c.marked_idle = sys(COLOR_HIGHLIGHT);
    c.marked_idle_text = sys(COLOR_HIGHLIGHTTEXT);
    c.grey = sys(COLOR_GRAYTEXT);
    c.missing = sys(COLOR_HOTLIGHT);
    return c;
}

struct Picker {
    file_dialog::Browser browser;
    std::string title;
    const file_dialog::Texts* texts = nullptr;
    const char* font = "sans-serif";  // a family that has the texts' script
    float scale = 1;  // device pixels per DIP
    float text_scale = 1;
    Layout layout;
    Colours colours;
    bool path_focus = false;  // the keyboard types into the path line (else it moves in the list)
    std::size_t top = 0;  // the first row shown
    double path_scroll = 0;  // how far the path line's text is moved left to show the caret (DIPs)
    bool path_drag = false;  // the left button went down in the path line and is still down
    char16_t high_surrogate = 0;
    bool done = false;
    std::optional<std::string> answer;
    // The last press in the list or the path line, for a double click.
    std::optional<std::size_t> last_row;
    bool last_in_path = false;
    std::uint64_t last_press_ms = 0;
    POINT last_press_pt;
};

Picker* picker_of(HWND window) { return reinterpret_cast<Picker*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

// No scrolling past the last row.
void clamp_top(Picker& p) {
    const std::size_t rows = std::max<std::size_t>(1, p.layout.rows());
    const std::size_t most = p.browser.subfolders.size() > rows ? p.browser.subfolders.size() - rows : 0;
    p.top = std::min(p.top, most);
}

void keep_selection_visible(Picker& p) {
    const std::size_t rows = std::max<std::size_t>(1, p.layout.rows());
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

void use_font(cairo_t* cr, const Picker& p) {
    cairo_select_font_face(cr, p.font, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, font_size * p.text_scale);
}

// The x of every caret place in the line (one more than its code points), from the text's start.
std::vector<double> caret_places(cairo_t* cr, const std::string& line) {
    std::vector<double> xs{0};
    std::string prefix;
    for (std::size_t i = 0; i < line.size();) {
        std::size_t next = i + 1;
        while (next < line.size() && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80) ++next;
        prefix.append(line, i, next - i);
        xs.push_back(text_width(cr, prefix));
        i = next;
    }
    return xs;
}

// A scratch Cairo context with the picker's font, for measuring outside a paint.
template <class F>
auto measure(const Picker& p, F fn) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    use_font(cr, p);
    auto result = fn(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return result;
}

// The room the path line's text has, and its left edge with the text unscrolled.
constexpr double path_pad = 8;
double path_room(const Picker& p) { return p.layout.path.w - 2 * path_pad; }

// Scrolls the path line so that the caret stays inside its box.
void keep_caret_visible(Picker& p) {
    const std::vector<double> xs = measure(p, [&](cairo_t* cr) { return caret_places(cr, p.browser.path_line); });
    const double caret_x = xs[std::min(p.browser.caret, xs.size() - 1)];
    const double room = path_room(p) - 2;
    if (caret_x - p.path_scroll > room) p.path_scroll = caret_x - room;
    if (caret_x < p.path_scroll) p.path_scroll = caret_x;
    p.path_scroll = std::clamp(p.path_scroll, 0.0, std::max(0.0, xs.back() - room));
}

// The caret place nearest to a point's x (DIPs in the window).
std::size_t caret_at(const Picker& p, float x) {
    const std::vector<double> xs = measure(p, [&](cairo_t* cr) { return caret_places(cr, p.browser.path_line); });
    const double local = x - (p.layout.path.x + path_pad) + p.path_scroll;
    std::size_t best = 0;
    for (std::size_t i = 1; i < xs.size(); ++i)
        if (std::abs(xs[i] - local) < std::abs(xs[best] - local)) best = i;
    return best;
}

// Text on the box's middle line from `x`.
void text_at(cairo_t* cr, const Box& b, double x, const std::string& s, std::uint32_t c) {
    cairo_font_extents_t f;
    cairo_font_extents(cr, &f);
    rgb(cr, c);
    cairo_move_to(cr, x, b.y + (b.h + f.ascent - f.descent) / 2);
    cairo_show_text(cr, s.c_str());
}

void button(cairo_t* cr, const Colours& c, const Box& b, const std::string& label, bool accent) {
    fill(cr, b, accent ? c.accent : c.button);
    outline(cr, b, accent ? c.accent_edge : c.button_edge);
    text_at(cr, b, b.x + (b.w - text_width(cr, label)) / 2, label, accent ? c.accent_text : c.button_text);
}

void draw(cairo_t* cr, const Picker& p) {
    const Layout& l = p.layout;
    const Colours& c = p.colours;
    const file_dialog::Browser& b = p.browser;
    const file_dialog::Texts& t = *p.texts;
    use_font(cr, p);
    fill(cr, {0, 0, l.w, l.h}, c.face);
    outline(cr, {0, 0, l.w, l.h}, c.frame);

    // The title strip and its close button.
    fill(cr, {1, 1, l.w - 2, l.caption.h - 1}, c.caption);
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, l.close.x - 8, l.caption.h);
    cairo_clip(cr);
    text_at(cr, l.caption, 16, p.title, c.text);
    cairo_restore(cr);
    rgb(cr, c.text);
    cairo_set_line_width(cr, 1.2);
    const double cx = l.close.x + l.close.w / 2, cy = l.close.y + l.close.h / 2;
    cairo_move_to(cr, cx - 5, cy - 5);
    cairo_line_to(cr, cx + 5, cy + 5);
    cairo_move_to(cr, cx + 5, cy - 5);
    cairo_line_to(cr, cx - 5, cy + 5);
    cairo_stroke(cr);

    button(cr, c, l.up, std::string(t.up), false);

    // The path line, moved left as far as keeps its caret in view; the selection highlighted (in
    // grey while the list has the keyboard), the caret shown while the line has the keyboard.
    fill(cr, l.path, c.field);
    outline(cr, l.path, b.missing ? c.missing : p.path_focus ? c.focus : c.edge, p.path_focus ? 2 : 1);
    cairo_save(cr);
    cairo_rectangle(cr, l.path.x + 2, l.path.y, l.path.w - 4, l.path.h);
    cairo_clip(cr);
    const std::vector<double> xs = caret_places(cr, b.path_line);
    const double tx = l.path.x + path_pad - p.path_scroll;
    const std::size_t low = std::min({b.caret, b.anchor, xs.size() - 1});
    const std::size_t high = std::min(std::max(b.caret, b.anchor), xs.size() - 1);
    text_at(cr, l.path, tx, b.path_line, c.field_text);
    if (low < high) {
        const Box marked{static_cast<float>(tx + xs[low]), l.path.y + 6, static_cast<float>(xs[high] - xs[low]),
                         l.path.h - 12};
        fill(cr, marked, p.path_focus ? c.marked : c.marked_idle);
        // The selected part again, in the selection's text colour, inside the mark only.
        cairo_save(cr);
        cairo_rectangle(cr, marked.x, marked.y, marked.w, marked.h);
        cairo_clip(cr);
        text_at(cr, l.path, tx, b.path_line, p.path_focus ? c.marked_text : c.marked_idle_text);
        cairo_restore(cr);
    }
    if (p.path_focus) {
        rgb(cr, c.field_text);
        cairo_rectangle(cr, std::floor(tx + xs[std::min(b.caret, xs.size() - 1)]), l.path.y + 7, 1, l.path.h - 14);
        cairo_fill(cr);
    }
    cairo_restore(cr);

    // The subfolders, each with a folder mark; the selected one highlighted.
    fill(cr, l.list, c.field);
    outline(cr, l.list, !p.path_focus ? c.focus : c.edge, !p.path_focus ? 2 : 1);
    cairo_save(cr);
    cairo_rectangle(cr, l.list.x + 2, l.list.y + 2, l.list.w - 4, l.list.h - 4);
    cairo_clip(cr);
    if (b.subfolders.empty())
        text_at(cr, {l.list.x, l.list.y + 4, l.list.w, l.row_height}, l.list.x + 12, std::string(t.empty), c.grey);
    for (std::size_t i = p.top; i < b.subfolders.size() && i < p.top + l.rows(); ++i) {
        const Box row{l.list.x + 2, l.list.y + 2 + static_cast<float>(i - p.top) * l.row_height, l.list.w - 4,
                      l.row_height};
        const bool selected = b.selected == i;
        if (selected) fill(cr, row, c.row);
        // The folder mark keeps its size and sits on the row's middle line.
        const double mark_y = row.y + (row.h - 10) / 2;
        rgb(cr, selected ? c.row_folder : c.folder);
        cairo_rectangle(cr, row.x + 10, mark_y, 6, 3);
        cairo_rectangle(cr, row.x + 10, mark_y + 2, 16, 10);
        cairo_fill(cr);
        text_at(cr, row, row.x + 36, b.subfolders[i], selected ? c.row_text : c.field_text);
    }
    cairo_restore(cr);

    if (b.missing) text_at(cr, l.message, l.message.x, std::string(t.missing), c.missing);
    button(cr, c, l.ok, std::string(t.ok), true);
    button(cr, c, l.cancel, std::string(t.cancel), false);
}

void paint(HWND window, const Picker& p) {
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(window, ps);
    const RECT client = GetClientRect(window).value_or(RECT{});
    const int w = client.right, h = client.bottom;
    if (w > 0 && h > 0) {
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
        cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                                       CAIRO_FORMAT_ARGB32, w, h, w * 4);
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

// Whether a press at `pt` is the second of a double click on the same target (a list row, or the
// path line when `row` is empty); either way it becomes the last press.
bool second_click(Picker& p, POINT pt, std::optional<std::size_t> row) {
    const std::uint64_t now = GetTickCount64();
    const bool twice = p.last_row == row && p.last_in_path == !row && now - p.last_press_ms <= GetDoubleClickTime() &&
        std::abs(pt.x - p.last_press_pt.x) <= GetSystemMetrics(SM_CXDOUBLECLK) &&
        std::abs(pt.y - p.last_press_pt.y) <= GetSystemMetrics(SM_CYDOUBLECLK);
    p.last_row = row;
    p.last_in_path = !row;
    // A third press starts again.
    p.last_press_ms = twice ? 0 : now;
    p.last_press_pt = pt;
    return twice;
}

void press(HWND window, Picker& p, WPARAM keys, LPARAM lparam) {
    const Layout& l = p.layout;
    const POINT pt{ui::lo_word(lparam), ui::hi_word(lparam)};
    const float x = static_cast<float>(pt.x) / p.scale, y = static_cast<float>(pt.y) / p.scale;
    file_dialog::Browser& b = p.browser;
    if (l.close.contains(x, y) || l.cancel.contains(x, y)) return finish(p, std::nullopt);
    if (l.ok.contains(x, y)) {
        if (auto folder = file_dialog::confirm(b)) return finish(p, std::move(folder));
    } else if (l.up.contains(x, y)) {
        if (file_dialog::go_up(b)) shown_anew(p);
    } else if (l.path.contains(x, y)) {
        // The caret goes where the line was pressed (Shift extends the selection to there); a
        // double click selects the path component there.
        p.path_focus = true;
        const std::size_t at = caret_at(p, x);
        if (second_click(p, pt, std::nullopt)) {
            file_dialog::select_word(b, at);
        } else {
            file_dialog::put_caret(b, at, (keys & MK_SHIFT) != 0);
            p.path_drag = true;
            (void)SetCapture(window);
        }
        keep_caret_visible(p);
    } else if (l.list.contains(x, y)) {
        p.path_focus = false;
        const std::size_t row = p.top + static_cast<std::size_t>(std::max(0.0f, y - l.list.y - 2) / l.row_height);
        if (row < b.subfolders.size()) {
            const bool twice = second_click(p, pt, row);
            file_dialog::select(b, row);
            if (twice && file_dialog::open_selected(b)) shown_anew(p);
        }
    }
    keep_caret_visible(p);
    (void)InvalidateRect(window, nullptr, false);
}

// A drag from a press in the path line selects up to the pointer.
void drag(HWND window, Picker& p, LPARAM lparam) {
    if (!p.path_drag) return;
    const float x = static_cast<float>(ui::lo_word(lparam)) / p.scale;
    const std::size_t at = caret_at(p, x);
    if (at == p.browser.caret) return;
    file_dialog::put_caret(p.browser, at, true);
    keep_caret_visible(p);
    (void)InvalidateRect(window, nullptr, false);
}

std::optional<std::string> clipboard_text(HWND window) {
    if (!OpenClipboard(window)) return std::nullopt;
    std::optional<std::string> out;
    if (auto block = GetClipboardData(CF_UNICODETEXT)) {
        const auto* units = static_cast<const char16_t*>(GlobalLock(*block));
        if (units) {
            const std::size_t size = GlobalSize(*block) / sizeof(char16_t);
            out = text::from_wide(text::until_nul(std::u16string_view(units, size)));
            (void)GlobalUnlock(*block);
        }
    }
    (void)CloseClipboard();
    return out;
}

void put_on_clipboard(HWND window, std::string_view utf8) {
    const std::u16string wide = text::to_wide(utf8);  // with its final 0
    if (!OpenClipboard(window)) return;
    if (EmptyClipboard()) {
        const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, wide.size() * sizeof(char16_t));
        if (void* at = block ? GlobalLock(block) : nullptr) {
            std::copy(wide.begin(), wide.end(), static_cast<char16_t*>(at));
            (void)GlobalUnlock(block);
            if (!SetClipboardData(CF_UNICODETEXT, block)) (void)GlobalFree(block);
        }
    }
    (void)CloseClipboard();
}

// The path line's editing keys; false for a key it does not take.
bool path_key(HWND window, Picker& p, WPARAM vk) {
    file_dialog::Browser& b = p.browser;
    const bool shift = GetKeyState(VK_SHIFT) < 0, control = GetKeyState(VK_CONTROL) < 0;
    using file_dialog::CaretMove;
    switch (vk) {
    case VK_LEFT: file_dialog::move_caret(b, control ? CaretMove::WordLeft : CaretMove::Left, shift); break;
    case VK_RIGHT: file_dialog::move_caret(b, control ? CaretMove::WordRight : CaretMove::Right, shift); break;
    case VK_HOME: file_dialog::move_caret(b, CaretMove::Home, shift); break;
    case VK_END: file_dialog::move_caret(b, CaretMove::End, shift); break;
    case VK_BACK: file_dialog::erase(b, false); break;
    case VK_DELETE: file_dialog::erase(b, true); break;
    case 'A':
        if (!control) return false;
        file_dialog::select_all(b);
        break;
    case 'C':
    case 'X':
        if (!control) return false;
        if (b.caret != b.anchor) {
            put_on_clipboard(window, file_dialog::selected_text(b));
            if (vk == 'X') file_dialog::erase(b, false);
        }
        break;
    case 'V':
        if (!control) return false;
        if (auto pasted = clipboard_text(window)) file_dialog::insert_text(b, *pasted);
        break;
    default: return false;
    }
    keep_caret_visible(p);
    return true;
}

void key(HWND window, Picker& p, WPARAM vk) {
    file_dialog::Browser& b = p.browser;
    if (p.path_focus && path_key(window, p, vk)) {
        (void)InvalidateRect(window, nullptr, false);
        return;
    }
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
        if (file_dialog::go_up(b)) shown_anew(p);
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
    keep_caret_visible(p);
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
    // Enter, Tab, Backspace and Escape come as keys, and Ctrl with a letter as a command.
    if (cp < 0x20 || cp == 0x7F) return;
    std::string typed;
    text::append_utf8(typed, cp);
    file_dialog::insert_text(p.browser, typed);
    keep_caret_visible(p);
    (void)InvalidateRect(window, nullptr, false);
}

// The text scale as the picker takes it: between 1 and 2.25, 1 when it cannot be read.
float text_scale_now() {
    const auto settings = UISettings::activate();
    const double t = settings ? settings->TextScaleFactor() : 1.0;
    return std::isfinite(t) ? static_cast<float>(std::clamp(t, 1.0, 2.25)) : 1.0f;
}

// The work area of the monitor holding a rectangle's middle; the rectangle itself without one.
RECT work_area_around(const RECT& around) {
    MONITORINFO monitor{};
    if (GetMonitorInfoW(MonitorFromPoint({(around.left + around.right) / 2, (around.top + around.bottom) / 2},
                                         MONITOR_DEFAULTTONEAREST),
                        monitor))
        return monitor.rcWork;
    return around;
}

// Reads the text scale and the colours again and lays the picker out for them at `scale`.
void measure_for(Picker& p, float scale, const RECT& work) {
    p.scale = scale;
    p.text_scale = text_scale_now();
    p.layout = layout_for(p.text_scale, static_cast<float>(work.right - work.left) / p.scale,
                          static_cast<float>(work.bottom - work.top) / p.scale);
    p.colours = colours_now();
    keep_caret_visible(p);
}

// The window's size in device pixels for its layout.
std::int32_t device_px(float dips, float scale) { return static_cast<std::int32_t>(std::lround(dips * scale)); }

// A rectangle of the size w x h centred on `around`, moved inside `work` where it reaches past an
// edge.
RECT placed(const RECT& around, const RECT& work, std::int32_t w, std::int32_t h) {
    std::int32_t x = around.left + (around.right - around.left - w) / 2;
    std::int32_t y = around.top + (around.bottom - around.top - h) / 2;
    x = std::max(work.left, std::min(x, work.right - w));
    y = std::max(work.top, std::min(y, work.bottom - h));
    return {x, y, x + w, y + h};
}

// A setting changed while the picker is open (the text scale, high contrast, the work area, the
// DPI): as the kit's windows do, it is measured again, resized about its middle (or at the place
// Windows suggests for a new DPI), kept inside its monitor's work area and repainted.
void refit(HWND window, Picker& p, std::optional<std::uint32_t> dpi = std::nullopt,
           std::optional<RECT> suggested = std::nullopt) {
    const RECT now = GetWindowRect(window).value_or(RECT{});
    const RECT around = suggested.value_or(now);
    const RECT work = work_area_around(around);
    const std::uint32_t d = dpi.value_or(GetDpiForWindow(window));
    measure_for(p, static_cast<float>(d ? d : 96) / 96.0f, work);
    keep_selection_visible(p);
    const RECT r = placed(around, work, device_px(p.layout.w, p.scale), device_px(p.layout.h, p.scale));
    if (!(r == now))
        (void)SetWindowPos(window, 0, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    (void)InvalidateRect(window, nullptr, false);
}

LRESULT picker_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Picker* p = picker_of(window);
    if (!p) return DefWindowProcW(window, message, wparam, lparam);
    switch (message) {
    case WM_PICKER_TEXT_SCALE:
    case WM_SETTINGCHANGE:
    case WM_SYSCOLORCHANGE:
    case WM_THEMECHANGED:
    case WM_DISPLAYCHANGE: refit(window, *p); return 0;
    case WM_DPICHANGED: {
        const RECT* suggested = lparam ? std::bit_cast<const RECT*>(lparam) : nullptr;
        refit(window, *p, static_cast<std::uint32_t>((wparam >> 16) & 0xFFFF),
              suggested ? std::optional<RECT>(*suggested) : std::nullopt);
        return 0;
    }
    case WM_PAINT: paint(window, *p); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN: press(window, *p, wparam, lparam); return 0;
    case WM_MOUSEMOVE:
        if (wparam & MK_LBUTTON) drag(window, *p, lparam);
        return 0;
    case WM_LBUTTONUP:
        if (p->path_drag) {
            p->path_drag = false;
            (void)ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED: p->path_drag = false; return 0;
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

std::optional<std::string> run(HWND owner, std::string_view title, std::string folder, bool disable_owner) {
    if (auto registered = RegisterClassExW({.lpszClassName = std::string(class_name),
                                            .lpfnWndProc = &picker_proc,
                                            .hCursor = LoadCursorW(0, IDC_ARROW)});
        !registered && registered.error().win32_code() != ERROR_CLASS_ALREADY_EXISTS)
        return std::nullopt;
    Picker p;
    p.title = std::string(title);
    p.browser = file_dialog::browse(std::move(folder));
    p.texts = &file_dialog::texts_for_user();
    // The Japanese and Chinese texts (and titles) need a family with their script.
    const std::string_view language = file_dialog::language_for_user();
    if (language == "ja") p.font = "Noto Sans CJK JP";
    else if (language == "zh-tw") p.font = "Noto Sans CJK TC";
    const std::uint32_t dpi = owner ? GetDpiForWindow(owner) : GetDpiForSystem();
    // Over the middle of the owner, or of the work area without one, and inside the work area of
    // the owner's monitor.
    RECT around{};
    if (!owner || !GetWindowRect(owner).ok()) (void)SystemParametersInfoW(SPI_GETWORKAREA, 0, &around, 0);
    else around = *GetWindowRect(owner);
    const RECT work = work_area_around(around);
    measure_for(p, static_cast<float>(dpi ? dpi : 96) / 96.0f, work);
    const RECT r = placed(around, work, device_px(p.layout.w, p.scale), device_px(p.layout.h, p.scale));
    auto made = CreateWindowExW(0, class_name, title, WS_POPUP | WS_CAPTION | WS_SYSMENU, r.left, r.top,
                                r.right - r.left, r.bottom - r.top, owner);
    if (!made) return std::nullopt;
    const HWND window = *made;
    (void)SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&p));
    if (disable_owner) (void)EnableWindow(owner, false);
    (void)ShowWindow(window, SW_SHOW);
    (void)SetForegroundWindow(window);
    // The text scale's change comes on a thread of its own: it only posts to the window, which
    // measures itself again on its own thread.
    std::optional<UISettings> settings;
    UISettings::Token token = 0;
    if (auto activated = UISettings::activate()) {
        settings = *activated;
        token =
            settings->add_TextScaleFactorChanged([window] { (void)PostMessageW(window, WM_PICKER_TEXT_SCALE, 0, 0); });
    }
    while (!p.done && IsWindow(window) && pump_once()) {}
    if (settings) settings->remove_TextScaleFactorChanged(token);
    // The owner is enabled before the picker goes, so that the activation returns to it.
    if (disable_owner) (void)EnableWindow(owner, true);
    if (IsWindow(window)) {
        (void)SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        (void)DestroyWindow(window);
    }
    return p.done ? p.answer : std::nullopt;
}

}  // namespace ft::win::picker_window

/*
 * Reads the display settings from the "display" object of machine.json, field by field with
 * defaults, and caches them under a process-wide mutex until the file's identity changes. It
 * answers the Windows-shaped monitor, DPI, system-parameter and metric queries from them, placing
 * the machine's DPIs on the X server's monitors when there is one. A display notice compares the
 * settings with the baseline last told to this process's windows (noted on first use for each
 * machine), sends each window only the messages for what differs, on that window's own thread, and
 * then runs the text-scale handlers on a detached thread. The same Cache holds the file cache, the
 * baseline and the handlers, so each access takes its mutex.
 */
#include "plat/display.h"

#include "plat/sys_color.h"

#include "plat/internal.h"
#include "plat/machine.h"
#include "plat/registry.h"
#include "plat/ui_state.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>
#include <cstdio>
#include <mutex>
#include <thread>

namespace ft::win {

using nlohmann::json;

namespace {

json rect_json(const RECT& r) { return json::array({r.left, r.top, r.right, r.bottom}); }

// COLORREF keeps red in the low byte, so 0x000000FF is written as "#FF0000"; the buffer holds the
// 7 characters and the terminator.
std::string color_text(std::uint32_t colorref) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF);
    return buf;
}

std::optional<std::uint32_t> color_from(const std::string& text) {
    unsigned r, g, b;
    // Only "#" followed by six hex digits is read; for example "#FF8000" gives r=0xFF, g=0x80, b=0
    // and the COLORREF 0x000080FF.
    if (text.size() != 7 || std::sscanf(text.c_str(), "#%2x%2x%2x", &r, &g, &b) != 3) return std::nullopt;
    return r | (g << 8) | (b << 16);
}

// Each setting is read on its own: a hand-edited value of the wrong type or out of its range
// keeps that setting's default and leaves every other setting as written.

// A whole number as a 64-bit signed value (none for another type, a fraction or a larger value).
std::optional<std::int64_t> whole(const json& v) {
    // nlohmann keeps non-negative integers as unsigned, so this branch has to reject values beyond
    // the int64 maximum before converting.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::nullopt;
}

template <class T>
std::optional<T> whole_in_range(const json& v) {
    const auto w = whole(v);
    // The upper bound is compared unsigned, and only for positive values, so that uint32 and int32
    // limits both compare correctly; for uint32, -1 fails the lower bound and 5000000000 fails the
    // upper one.
    if (!w || *w < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        (*w > 0 && static_cast<std::uint64_t>(*w) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
        return std::nullopt;
    return static_cast<T>(*w);
}

template <class T>
void read_number(const json& d, const char* key, T& out) {
    const auto it = d.find(key);
    if (it == d.end()) return;
    // A floating-point setting takes any finite JSON number, an integer included.
    if constexpr (std::is_floating_point_v<T>) {
        if (it->is_number() && std::isfinite(it->get<double>())) out = it->get<double>();
    } else if (const auto v = whole_in_range<T>(*it)) {
        out = *v;
    }
}

void read_bool(const json& d, const char* key, bool& out) {
    const auto it = d.find(key);
    if (it != d.end() && it->is_boolean()) out = it->get<bool>();
}

// All four entries must be whole int32 values; one bad entry gives back the whole fallback, never
// a partly read rectangle.
RECT read_rect(const json& j, RECT fallback) {
    if (!j.is_array() || j.size() != 4) return fallback;
    std::int32_t v[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const auto x = whole_in_range<std::int32_t>(j[i]);
        if (!x) return fallback;
        v[i] = *x;
    }
    return {v[0], v[1], v[2], v[3]};
}

DisplaySettings from_json(const json& d) {
    DisplaySettings s;
    if (!d.is_object()) return s;
    // Entries that are not objects are skipped; when none is left, the default single monitor
    // stays.
    if (const auto it = d.find("monitors"); it != d.end() && it->is_array()) {
        std::vector<MonitorSetting> monitors;
        for (const json& m : *it) {
            if (!m.is_object()) continue;
            MonitorSetting ms;
            if (m.contains("rect")) ms.rect = read_rect(m["rect"], ms.rect);
            // A missing or bad work area falls back to this monitor's rectangle as read, not to
            // the default work area.
            ms.work = m.contains("work") ? read_rect(m["work"], ms.rect) : ms.rect;
            read_number(m, "dpi", ms.dpi);
            // A zero DPI becomes 96, so settings read from the file never carry a zero DPI into
            // the DPI-ratio division in handle_display_notice.
            if (ms.dpi == 0) ms.dpi = 96;
            monitors.push_back(ms);
        }
        if (!monitors.empty()) s.monitors = std::move(monitors);
    }
    read_number(d, "text_scale", s.text_scale);
    read_bool(d, "high_contrast", s.high_contrast);
    if (const auto it = d.find("high_contrast_colors"); it != d.end() && it->is_object())
        for (const auto& [index, c] : it->items()) {
            int i = 0;
            const auto [end, error] = std::from_chars(index.data(), index.data() + index.size(), i);
            // Keys must be whole decimal numbers from end to end ("12x" or "" is skipped), and
            // values must be strings that color_from accepts.
            if (error != std::errc() || end != index.data() + index.size() || !c.is_string()) continue;
            if (auto v = color_from(c.get<std::string>())) s.high_contrast_colors[i] = *v;
        }
    read_bool(d, "client_area_animation", s.client_area_animation);
    read_number(d, "caret_blink_ms", s.caret_blink_ms);
    read_number(d, "caret_width", s.caret_width);
    read_number(d, "double_click_ms", s.double_click_ms);
    read_number(d, "double_click_cx", s.double_click_cx);
    read_number(d, "double_click_cy", s.double_click_cy);
    read_bool(d, "font_smoothing", s.font_smoothing);
    if (const auto it = d.find("font_smoothing_type"); it != d.end() && it->is_string()) {
        if (auto type = font_smoothing_type_from(it->get<std::string>())) s.font_smoothing_type = *type;
    }
    return s;
}

}  // namespace

// Every field is written, in the shapes that from_json reads back, so writing and then reading
// gives the same settings.
json display_settings_json(const DisplaySettings& s) {
    json monitors = json::array();
    for (auto& m : s.monitors)
        monitors.push_back({{"rect", rect_json(m.rect)}, {"work", rect_json(m.work)}, {"dpi", m.dpi}});
    json colors = json::object();
    for (auto& [index, c] : s.high_contrast_colors) colors[std::to_string(index)] = color_text(c);
    return {{"monitors", monitors},
            {"text_scale", s.text_scale},
            {"high_contrast", s.high_contrast},
            {"high_contrast_colors", colors},
            {"client_area_animation", s.client_area_animation},
            {"caret_blink_ms", s.caret_blink_ms},
            {"caret_width", s.caret_width},
            {"double_click_ms", s.double_click_ms},
            {"double_click_cx", s.double_click_cx},
            {"double_click_cy", s.double_click_cy},
            {"font_smoothing", s.font_smoothing},
            {"font_smoothing_type", font_smoothing_type_name(s.font_smoothing_type)}};
}

namespace {

// root, ino, mtime_ns and size identify the version of machine.json that value was read from; the
// -1 starting values match no file.
struct Cache {
    std::mutex m;
    std::string root;
    ino_t ino = 0;
    std::int64_t mtime_ns = -1;
    off_t size = -1;
    DisplaySettings value;
    // What this process's windows were last told (and the app theme then).
    std::optional<DisplaySettings> told;
    std::optional<std::uint32_t> told_theme;
    std::string told_root;  // the machine they belong to
    // Text-scale handlers.
    std::map<UISettings::Token, std::function<void()>> handlers;
    UISettings::Token next_token = 1;
};

Cache& cache() {
    // Because the Cache is never destroyed, it stays valid for the detached handler threads and
    // for calls made late in process exit.
    static Cache* c = new Cache;  // process-wide, never freed
    return *c;
}

std::int64_t distance_sq(const RECT& r, POINT p) {
    // Rectangles are half-open, so a point on the right or bottom edge is one pixel outside; for r
    // = {0,0,1920,1080} and p = (1920, 500), dx is 1 and the result is 1.
    const std::int64_t dx = p.x < r.left ? r.left - p.x : p.x >= r.right ? p.x - r.right + 1 : 0;
    const std::int64_t dy = p.y < r.top ? r.top - p.y : p.y >= r.bottom ? p.y - r.bottom + 1 : 0;
    return dx * dx + dy * dy;
}

std::size_t nearest_monitor(const std::vector<MonitorSetting>& monitors, POINT p) {
    std::size_t best = 0;
    for (std::size_t i = 0; i < monitors.size(); ++i)
        if (distance_sq(monitors[i].rect, p) < distance_sq(monitors[best].rect, p)) best = i;
    return best;
}

std::vector<MonitorSetting> shown_monitors() { return shown_monitors(display_settings()); }

const char16_t kImmersiveColorSet[] = u"ImmersiveColorSet";

// The user's "AppsUseLightTheme" (nullopt: not set, which reads as light).
std::optional<std::uint32_t> apps_theme() {
    auto key = RegOpenKeyExW(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0,
                             KEY_READ);
    if (!key) return std::nullopt;
    auto v = RegQueryValueExW(*key, "AppsUseLightTheme");
    // A value of another registry type reads as not set.
    if (!v || v->type != REG_DWORD) return std::nullopt;
    return reg_dword_value(v->data);
}

}  // namespace

DisplaySettings display_settings() {
    auto& c = cache();
    auto r = machine::root();
    // Without a machine root or a machine.json the defaults are returned and the cache is left as
    // it was.
    if (!r) return {};
    struct stat st;
    if (::stat((*r + "/machine.json").c_str(), &st) != 0) return {};
    // For example, 10 s and 5 ns give 10000000005.
    const std::int64_t mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    std::lock_guard lock(c.m);
    // The stat is taken before the lock, and the file is parsed while the lock is held, so
    // concurrent callers wait for a single read.
    if (c.root == *r && c.ino == st.st_ino && c.mtime_ns == mtime_ns && c.size == st.st_size) return c.value;
    DisplaySettings value;
    // A missing or non-object "display" goes through from_json as an empty object and gives the
    // defaults.
    if (auto settings = machine::settings(); settings && settings->is_object())
        value = from_json(settings->value("display", json::object()));
    c.root = *r;
    c.ino = st.st_ino;
    c.mtime_ns = mtime_ns;
    c.size = st.st_size;
    c.value = value;
    return value;
}

Status set_display_settings(const DisplaySettings& settings) {
    // All checks come before the write, so a rejected call leaves machine.json unchanged.
    if (settings.monitors.empty()) return Error::win32("ChangeDisplaySettingsExW", ERROR_INVALID_PARAMETER);
    // A text scale that is not a number has no place in the settings (and no form in JSON).
    if (!std::isfinite(settings.text_scale)) return Error::win32("SystemParametersInfoW", ERROR_INVALID_PARAMETER);
    if (settings.font_smoothing_type != FE_FONTSMOOTHINGSTANDARD &&
        settings.font_smoothing_type != FE_FONTSMOOTHINGCLEARTYPE)
        return Error::win32("SystemParametersInfoW", ERROR_INVALID_PARAMETER);
    // The whole "display" object is replaced; keys outside it stay as they were.
    return machine::update_settings([&](json& j) { j["display"] = display_settings_json(settings); });
}

Status notify_display_change() {
    auto all = TRY(machine::read_store("windows.json"));
    if (!all.contains("windows")) return success();
    // Keys are decimal window handles; windows whose process is not alive by pid and start time
    // are skipped.
    for (auto& [id, w] : all["windows"].items())
        if (plat_internal::process_alive(w.value("pid", 0u), w.value("start", std::uint64_t{0})))
            TRY_STATUS(post_display_notice(std::stoull(id)));
    return success();
}

const char* font_smoothing_type_name(std::uint32_t type) {
    // Any value other than standard is named "cleartype".
    return type == FE_FONTSMOOTHINGSTANDARD ? "standard" : "cleartype";
}

std::optional<std::uint32_t> font_smoothing_type_from(std::string_view name) {
    if (name == "standard") return FE_FONTSMOOTHINGSTANDARD;
    if (name == "cleartype") return FE_FONTSMOOTHINGCLEARTYPE;
    return std::nullopt;
}

std::uint32_t high_contrast_color(const DisplaySettings& settings, int index) {
    if (auto it = settings.high_contrast_colors.find(index); it != settings.high_contrast_colors.end())
        return it->second;
    return high_contrast_black(index);
}

namespace {

// The X server's monitors with the machine's DPIs, monitor by monitor.
std::vector<MonitorSetting> with_dpis(const std::vector<ui::x11::ScreenMonitor>& screen,
                                      const DisplaySettings& settings) {
    std::vector<MonitorSetting> out;
    for (std::size_t i = 0; i < screen.size(); ++i) {
        MonitorSetting m;
        m.rect = screen[i].rect;
        m.work = screen[i].work;
        // DPIs are matched by position; with three X monitors and two machine monitors, the third
        // takes the first machine monitor's DPI. This needs a non-empty settings list, which
        // from_json and the defaults give.
        m.dpi = settings.monitors[i < settings.monitors.size() ? i : 0].dpi;
        out.push_back(m);
    }
    return out;
}

}  // namespace

std::vector<MonitorSetting> shown_monitors(const DisplaySettings& settings) {
    const auto screen = ui::x11::monitors();
    return screen ? with_dpis(*screen, settings) : settings.monitors;
}

std::uint32_t ui::x11::dpi_on_screen(const std::vector<ScreenMonitor>& screen, POINT p) {
    const std::vector<MonitorSetting> monitors = with_dpis(screen, display_settings());
    // With no X monitors the answer is 96.
    return monitors.empty() ? 96 : monitors[nearest_monitor(monitors, p)].dpi;
}

namespace ui {

RECT work_area_at(POINT p) {
    const std::vector<MonitorSetting> monitors = shown_monitors();
    return monitors[nearest_monitor(monitors, p)].work;
}

RECT primary_work_area() { return shown_monitors().front().work; }

// The baseline is set only once for each machine root; a later root replaces it.
void note_display_baseline() {
    auto& c = cache();
    const std::string root = machine::root().value_or("");
    {
        std::lock_guard lock(c.m);
        // The lock is released before display_settings, which takes the same non-recursive mutex
        // itself.
        if (c.told && c.told_root == root) return;
    }
    const DisplaySettings now = display_settings();
    const auto theme = apps_theme();
    std::lock_guard lock(c.m);
    // The check is repeated because another thread may have set the baseline while the lock was
    // released, and that baseline is kept.
    if (!c.told || c.told_root != root) c.told = now, c.told_theme = theme, c.told_root = root;
}

void handle_display_notice() {
    // Noting the baseline first guarantees that *c.told holds a value below.
    note_display_baseline();
    auto& c = cache();
    const DisplaySettings now = display_settings();
    const auto theme = apps_theme();
    DisplaySettings before;
    bool theme_changed = false;
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(c.m);
        before = *c.told;
        theme_changed = theme != c.told_theme;
        c.told = now;
        c.told_theme = theme;
        // Handlers are copied only when the text scale changed, so they run without the lock and
        // may add or remove handlers.
        if (now.text_scale != before.text_scale)
            for (auto& [token, h] : c.handlers) handlers.push_back(h);
    }
    // The baseline has already moved to now, so an unchanged notice sends nothing and leaves
    // nothing for a later notice to send.
    if (now == before && !theme_changed) return;
    std::vector<HWND> windows;
    {
        auto& s = state();
        std::lock_guard lock(s.m);
        // Windows being destroyed are left out of the snapshot.
        for (auto& [h, w] : s.windows)
            if (!w.destroying) windows.push_back(h);
    }
    for (HWND h : windows) {
        // Everything is captured by value because the lambda may run on another window's thread
        // after this function returns.
        auto tell = [h, now, before, theme_changed] {
            if (!IsWindow(h)) return;
            // If the rectangle cannot be read, the centre is taken as (0, 0).
            const RECT r = GetWindowRect(h).value_or(RECT{});
            const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            const std::vector<MonitorSetting> old_monitors = shown_monitors(before), new_monitors = shown_monitors(now);
            const std::uint32_t old_dpi = old_monitors[nearest_monitor(old_monitors, centre)].dpi;
            const std::uint32_t new_dpi = new_monitors[nearest_monitor(new_monitors, centre)].dpi;
            // For example, a window of 800x600 going from 96 to 144 DPI gets a suggested size of
            // 1200x900 at the same corner; the 64-bit product keeps the multiplication from
            // overflowing.
            if (old_dpi != new_dpi) {
                // The suggested rectangle keeps the corner and scales the size by the DPI ratio.
                RECT suggested{
                    r.left, r.top,
                    r.left + static_cast<std::int32_t>(static_cast<std::int64_t>(r.right - r.left) * new_dpi / old_dpi),
                    r.top + static_cast<std::int32_t>(static_cast<std::int64_t>(r.bottom - r.top) * new_dpi / old_dpi)};
                SendMessageW(h, WM_DPICHANGED, (static_cast<WPARAM>(new_dpi) << 16) | new_dpi,
                             static_cast<LPARAM>(reinterpret_cast<std::intptr_t>(&suggested)));
            }
            if (now.high_contrast != before.high_contrast || now.high_contrast_colors != before.high_contrast_colors) {
                SendMessageW(h, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
                SendMessageW(h, WM_SYSCOLORCHANGE, 0, 0);
                SendMessageW(h, WM_THEMECHANGED, 0, 0);
            }
            if (now.client_area_animation != before.client_area_animation)
                SendMessageW(h, WM_SETTINGCHANGE, SPI_SETCLIENTAREAANIMATION, 0);
            // Only the work areas and the number of monitors are compared; a change of rectangle
            // or DPI alone does not send SPI_SETWORKAREA.
            if (now.monitors.size() != before.monitors.size() ||
                !std::equal(now.monitors.begin(), now.monitors.end(), before.monitors.begin(),
                            [](const MonitorSetting& a, const MonitorSetting& b) { return a.work == b.work; }))
                SendMessageW(h, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
            if (now.caret_width != before.caret_width) SendMessageW(h, WM_SETTINGCHANGE, SPI_SETCARETWIDTH, 0);
            if (now.double_click_ms != before.double_click_ms || now.double_click_cx != before.double_click_cx ||
                now.double_click_cy != before.double_click_cy)
                SendMessageW(h, WM_SETTINGCHANGE, SPI_SETDOUBLECLICKTIME, 0);
            // A change in blink time is sent with action 0.
            if (now.caret_blink_ms != before.caret_blink_ms) SendMessageW(h, WM_SETTINGCHANGE, 0, 0);
            if (now.font_smoothing != before.font_smoothing) SendMessageW(h, WM_SETTINGCHANGE, SPI_SETFONTSMOOTHING, 0);
            if (now.font_smoothing_type != before.font_smoothing_type)
                SendMessageW(h, WM_SETTINGCHANGE, SPI_SETFONTSMOOTHINGTYPE, 0);
            // The theme change is sent with the "ImmersiveColorSet" string as lParam.
            if (theme_changed)
                SendMessageW(h, WM_SETTINGCHANGE, 0,
                             static_cast<LPARAM>(reinterpret_cast<std::intptr_t>(kImmersiveColorSet)));
        };
        bool mine;
        {
            auto& s = state();
            std::lock_guard lock(s.m);
            Window* w = find(h);
            // A window owned by this thread is told directly; any other is told through its own
            // thread, and the result of that call is ignored.
            mine = w && own(*w);
        }
        if (mine) tell();
        else (void)run_on_window_thread(h, tell);
    }
    // The text-scale event comes on a thread of its own, as the system raises it.
    if (!handlers.empty())
        std::thread([handlers] {
            for (auto& h : handlers) h();
        }).detach();
}

}  // namespace ui

HMONITOR MonitorFromPoint(POINT point, std::uint32_t flags) {
    const std::vector<MonitorSetting> monitors = shown_monitors();
    for (std::size_t i = 0; i < monitors.size(); ++i)
        if (PtInRect(monitors[i].rect, point)) return i + 1;
    if (flags == MONITOR_DEFAULTTONULL) return 0;
    if (flags == MONITOR_DEFAULTTOPRIMARY) return 1;
    // Any flag other than the null and primary ones is treated as nearest.
    return nearest_monitor(monitors, point) + 1;
}

HMONITOR MonitorFromWindow(HWND window, std::uint32_t flags) {
    auto r = GetWindowRect(window);
    // A window whose rectangle cannot be read gives 0 for MONITOR_DEFAULTTONULL and the primary
    // otherwise.
    if (!r) return flags == MONITOR_DEFAULTTONULL ? 0 : 1;
    return MonitorFromPoint({(r->left + r->right) / 2, (r->top + r->bottom) / 2}, flags);
}

bool GetMonitorInfoW(HMONITOR monitor, MONITORINFO& info) {
    const std::vector<MonitorSetting> monitors = shown_monitors();
    // Handle 0, or one past the monitor count, fails and leaves info untouched.
    if (monitor == 0 || monitor > monitors.size()) return false;
    const MonitorSetting& m = monitors[monitor - 1];
    info.rcMonitor = m.rect;
    info.rcWork = m.work;
    info.dwFlags = monitor == 1 ? MONITORINFOF_PRIMARY : 0;
    return true;
}

std::uint32_t GetDpiForWindow(HWND window) {
    if (!IsWindow(window)) return 0;
    const auto r = GetWindowRect(window);
    if (!r) return 0;
    const std::vector<MonitorSetting> monitors = shown_monitors();
    return monitors[nearest_monitor(monitors, {(r->left + r->right) / 2, (r->top + r->bottom) / 2})].dpi;
}

std::uint32_t GetDpiForSystem() { return shown_monitors().front().dpi; }

bool SystemParametersInfoW(UINT action, UINT, void* pv, UINT) {
    // The injected fault is checked first, so it fails even with a valid pv and leaves pv
    // untouched.
    if (ui_fault("SystemParametersInfoW")) return false;
    if (!pv) return false;
    const DisplaySettings s = display_settings();
    switch (action) {
    case SPI_GETWORKAREA: *static_cast<RECT*>(pv) = shown_monitors(s).front().work; return true;
    case SPI_GETHIGHCONTRAST: {
        auto* hc = static_cast<HIGHCONTRASTW*>(pv);
        hc->dwFlags = s.high_contrast ? HCF_HIGHCONTRASTON : 0;
        // The scheme name is given only while high contrast is on; otherwise it is empty.
        hc->lpszDefaultScheme = s.high_contrast ? u"High Contrast Black" : u"";
        return true;
    }
    case SPI_GETCLIENTAREAANIMATION: *static_cast<std::int32_t*>(pv) = s.client_area_animation ? 1 : 0; return true;
    case SPI_GETCARETWIDTH: *static_cast<std::uint32_t*>(pv) = s.caret_width; return true;
    case SPI_GETFONTSMOOTHING: *static_cast<std::int32_t*>(pv) = s.font_smoothing ? 1 : 0; return true;
    case SPI_GETFONTSMOOTHINGTYPE: *static_cast<std::uint32_t*>(pv) = s.font_smoothing_type; return true;
    default: return false;
    }
}

std::uint32_t GetCaretBlinkTime() { return display_settings().caret_blink_ms; }

std::uint32_t GetDoubleClickTime() { return display_settings().double_click_ms; }

// A per-monitor aware program gets the system DPI's metrics.
int GetSystemMetrics(int index) { return GetSystemMetricsForDpi(index, GetDpiForSystem()); }

int GetSystemMetricsForDpi(int index, std::uint32_t dpi) {
    // This rounds half up: SM_CXFRAME at 108 DPI is (4·108 + 48) / 96 = 5.
    auto scaled = [&](int v) { return static_cast<int>((static_cast<std::int64_t>(v) * dpi + 48) / 96); };
    switch (index) {
    case SM_CXSCREEN: {
        // The screen size is the primary monitor's rectangle in pixels and is not scaled by dpi.
        const RECT r = shown_monitors().front().rect;
        return r.right - r.left;
    }
    case SM_CYSCREEN: {
        const RECT r = shown_monitors().front().rect;
        return r.bottom - r.top;
    }
    case SM_CXICON:
    case SM_CYICON: return scaled(32);
    case SM_CXSMICON:
    case SM_CYSMICON: return scaled(16);
    case SM_CXFRAME:
    case SM_CYFRAME: return scaled(4);
    case SM_CXPADDEDBORDER: return scaled(4);
    case SM_CXDOUBLECLK: return display_settings().double_click_cx;
    case SM_CYDOUBLECLK: return display_settings().double_click_cy;
    default: return 0;
    }
}

Result<UISettings> UISettings::activate() {
    // The injected code is returned as a Win32-facility HRESULT (0x8007xxxx); on success the
    // baseline is noted, so a later notice compares against the settings in force at activation.
    if (auto code = ui_fault("RoActivateInstance")) return Error::hresult("RoActivateInstance", 0x80070000u | *code);
    ui::note_display_baseline();
    return UISettings{};
}

double UISettings::TextScaleFactor() const { return display_settings().text_scale; }

UISettings::Token UISettings::add_TextScaleFactorChanged(std::function<void()> handler) {
    auto& c = cache();
    std::lock_guard lock(c.m);
    // Tokens start at 1 and only increase, so a removed token is never handed out again.
    const Token t = c.next_token++;
    c.handlers[t] = std::move(handler);
    return t;
}

void UISettings::remove_TextScaleFactorChanged(Token token) {
    auto& c = cache();
    std::lock_guard lock(c.m);
    // An unknown token is ignored; a handler already copied by handle_display_notice may still run
    // once after it is removed.
    c.handlers.erase(token);
}

}  // namespace ft::win

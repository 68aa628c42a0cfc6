#include "plat/display.h"

#include "plat/sys_color.h"

#include "plat/internal.h"
#include "plat/machine.h"
#include "plat/registry.h"
#include "plat/ui_state.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <thread>

namespace ft::win {

using nlohmann::json;

namespace {

json rect_json(const RECT& r) { return json::array({r.left, r.top, r.right, r.bottom}); }

RECT rect_from(const json& j, RECT fallback) {
    if (!j.is_array() || j.size() != 4) return fallback;
    return {j[0].get<std::int32_t>(), j[1].get<std::int32_t>(), j[2].get<std::int32_t>(), j[3].get<std::int32_t>()};
}

std::string color_text(std::uint32_t colorref) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF);
    return buf;
}

std::optional<std::uint32_t> color_from(const std::string& text) {
    unsigned r, g, b;
    if (text.size() != 7 || std::sscanf(text.c_str(), "#%2x%2x%2x", &r, &g, &b) != 3) return std::nullopt;
    return r | (g << 8) | (b << 16);
}

DisplaySettings from_json(const json& d) {
    DisplaySettings s;
    if (!d.is_object()) return s;
    try {
        if (d.contains("monitors") && d["monitors"].is_array() && !d["monitors"].empty()) {
            s.monitors.clear();
            for (auto& m : d["monitors"]) {
                MonitorSetting ms;
                if (m.contains("rect")) ms.rect = rect_from(m["rect"], ms.rect);
                ms.work = m.contains("work") ? rect_from(m["work"], ms.rect) : ms.rect;
                ms.dpi = m.value("dpi", 96u);
                s.monitors.push_back(ms);
            }
        }
        s.text_scale = d.value("text_scale", 1.0);
        s.high_contrast = d.value("high_contrast", false);
        if (d.contains("high_contrast_colors") && d["high_contrast_colors"].is_object())
            for (auto& [index, c] : d["high_contrast_colors"].items())
                if (auto v = color_from(c.get<std::string>())) s.high_contrast_colors[std::stoi(index)] = *v;
        s.client_area_animation = d.value("client_area_animation", true);
        s.caret_blink_ms = d.value("caret_blink_ms", 530u);
        s.caret_width = d.value("caret_width", 1u);
        s.double_click_ms = d.value("double_click_ms", 500u);
        s.double_click_cx = d.value("double_click_cx", 4);
        s.double_click_cy = d.value("double_click_cy", 4);
    } catch (const json::exception&) {
        // A hand-edited value of the wrong type: the rest keeps its default.
    }
    return s;
}

}  // namespace

json display_settings_json(const DisplaySettings& s) {
    json monitors = json::array();
    for (auto& m : s.monitors) monitors.push_back({{"rect", rect_json(m.rect)}, {"work", rect_json(m.work)}, {"dpi", m.dpi}});
    json colors = json::object();
    for (auto& [index, c] : s.high_contrast_colors) colors[std::to_string(index)] = color_text(c);
    return {{"monitors", monitors}, {"text_scale", s.text_scale}, {"high_contrast", s.high_contrast},
            {"high_contrast_colors", colors}, {"client_area_animation", s.client_area_animation},
            {"caret_blink_ms", s.caret_blink_ms}, {"caret_width", s.caret_width},
            {"double_click_ms", s.double_click_ms}, {"double_click_cx", s.double_click_cx},
            {"double_click_cy", s.double_click_cy}};
}

namespace {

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
    static Cache* c = new Cache;  // process-wide, never freed
    return *c;
}

bool contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

std::int64_t distance_sq(const RECT& r, POINT p) {
    const std::int64_t dx = p.x < r.left ? r.left - p.x : p.x >= r.right ? p.x - r.right + 1 : 0;
    const std::int64_t dy = p.y < r.top ? r.top - p.y : p.y >= r.bottom ? p.y - r.bottom + 1 : 0;
    return dx * dx + dy * dy;
}

std::size_t nearest_monitor(const DisplaySettings& s, POINT p) {
    std::size_t best = 0;
    for (std::size_t i = 0; i < s.monitors.size(); ++i)
        if (distance_sq(s.monitors[i].rect, p) < distance_sq(s.monitors[best].rect, p)) best = i;
    return best;
}

const char16_t kImmersiveColorSet[] = u"ImmersiveColorSet";

// The user's "AppsUseLightTheme" (nullopt: not set, which reads as light).
std::optional<std::uint32_t> apps_theme() {
    auto key = RegOpenKeyExW(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0, KEY_READ);
    if (!key) return std::nullopt;
    auto v = RegQueryValueExW(*key, "AppsUseLightTheme");
    if (!v || v->type != REG_DWORD) return std::nullopt;
    return reg_dword_value(v->data);
}

}  // namespace

DisplaySettings display_settings() {
    auto& c = cache();
    auto r = machine::root();
    if (!r) return {};
    struct stat st;
    if (::stat((*r + "/machine.json").c_str(), &st) != 0) return {};
    const std::int64_t mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    std::lock_guard lock(c.m);
    if (c.root == *r && c.ino == st.st_ino && c.mtime_ns == mtime_ns && c.size == st.st_size) return c.value;
    DisplaySettings value;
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
    if (settings.monitors.empty()) return Error::win32("ChangeDisplaySettingsExW", ERROR_INVALID_PARAMETER);
    return machine::update_settings([&](json& j) { j["display"] = display_settings_json(settings); });
}

Status notify_display_change() {
    auto all = TRY(machine::read_store("windows.json"));
    if (!all.contains("windows")) return success();
    for (auto& [id, w] : all["windows"].items())
        if (plat_internal::process_alive(w.value("pid", 0u), w.value("start", std::uint64_t{0})))
            TRY_STATUS(post_display_notice(std::stoull(id)));
    return success();
}

std::uint32_t high_contrast_color(const DisplaySettings& settings, int index) {
    if (auto it = settings.high_contrast_colors.find(index); it != settings.high_contrast_colors.end()) return it->second;
    return high_contrast_black(index);
}

namespace ui {

RECT work_area_at(POINT p) {
    const DisplaySettings s = display_settings();
    return s.monitors[nearest_monitor(s, p)].work;
}

void note_display_baseline() {
    auto& c = cache();
    const std::string root = machine::root().value_or("");
    {
        std::lock_guard lock(c.m);
        if (c.told && c.told_root == root) return;
    }
    const DisplaySettings now = display_settings();
    const auto theme = apps_theme();
    std::lock_guard lock(c.m);
    if (!c.told || c.told_root != root) c.told = now, c.told_theme = theme, c.told_root = root;
}

void handle_display_notice() {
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
        if (now.text_scale != before.text_scale)
            for (auto& [token, h] : c.handlers) handlers.push_back(h);
    }
    if (now == before && !theme_changed) return;
    std::vector<HWND> windows;
    {
        auto& s = state();
        std::lock_guard lock(s.m);
        for (auto& [h, w] : s.windows)
            if (!w.destroying) windows.push_back(h);
    }
    for (HWND h : windows) {
        auto tell = [h, now, before, theme_changed] {
            if (!IsWindow(h)) return;
            const RECT r = GetWindowRect(h).value_or(RECT{});
            const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            const std::uint32_t old_dpi = before.monitors[nearest_monitor(before, centre)].dpi;
            const std::uint32_t new_dpi = now.monitors[nearest_monitor(now, centre)].dpi;
            if (old_dpi != new_dpi) {
                // The suggested rectangle keeps the corner and scales the size by the DPI ratio.
                RECT suggested{r.left, r.top, r.left + static_cast<std::int32_t>(static_cast<std::int64_t>(r.right - r.left) * new_dpi / old_dpi),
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
            if (now.monitors.size() != before.monitors.size() ||
                !std::equal(now.monitors.begin(), now.monitors.end(), before.monitors.begin(),
                            [](const MonitorSetting& a, const MonitorSetting& b) { return a.work == b.work; }))
                SendMessageW(h, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
            if (now.caret_width != before.caret_width) SendMessageW(h, WM_SETTINGCHANGE, SPI_SETCARETWIDTH, 0);
            if (now.double_click_ms != before.double_click_ms || now.double_click_cx != before.double_click_cx ||
                now.double_click_cy != before.double_click_cy)
                SendMessageW(h, WM_SETTINGCHANGE, SPI_SETDOUBLECLICKTIME, 0);
            if (now.caret_blink_ms != before.caret_blink_ms) SendMessageW(h, WM_SETTINGCHANGE, 0, 0);
            if (theme_changed)
                SendMessageW(h, WM_SETTINGCHANGE, 0, static_cast<LPARAM>(reinterpret_cast<std::intptr_t>(kImmersiveColorSet)));
        };
        bool mine;
        {
            auto& s = state();
            std::lock_guard lock(s.m);
            Window* w = find(h);
            mine = w && own(*w);
        }
        if (mine) tell();
        else (void)run_on_window_thread(h, tell);
    }
    // The text-scale event comes on a thread of its own, as the system raises it.
    if (!handlers.empty()) std::thread([handlers] {
        for (auto& h : handlers) h();
    }).detach();
}

}  // namespace ui

HMONITOR MonitorFromPoint(POINT point, std::uint32_t flags) {
    const DisplaySettings s = display_settings();
    for (std::size_t i = 0; i < s.monitors.size(); ++i)
        if (contains(s.monitors[i].rect, point)) return i + 1;
    if (flags == MONITOR_DEFAULTTONULL) return 0;
    if (flags == MONITOR_DEFAULTTOPRIMARY) return 1;
    return nearest_monitor(s, point) + 1;
}

HMONITOR MonitorFromWindow(HWND window, std::uint32_t flags) {
    auto r = GetWindowRect(window);
    if (!r) return flags == MONITOR_DEFAULTTONULL ? 0 : 1;
    return MonitorFromPoint({(r->left + r->right) / 2, (r->top + r->bottom) / 2}, flags);
}

bool GetMonitorInfoW(HMONITOR monitor, MONITORINFO& info) {
    const DisplaySettings s = display_settings();
    if (monitor == 0 || monitor > s.monitors.size()) return false;
    const MonitorSetting& m = s.monitors[monitor - 1];
    info.rcMonitor = m.rect;
    info.rcWork = m.work;
    info.dwFlags = monitor == 1 ? MONITORINFOF_PRIMARY : 0;
    return true;
}

std::uint32_t GetDpiForWindow(HWND window) {
    const HMONITOR m = IsWindow(window) ? MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST) : 0;
    if (!m) return 0;
    return display_settings().monitors[m - 1].dpi;
}

std::uint32_t GetDpiForSystem() { return display_settings().monitors.front().dpi; }

bool SystemParametersInfoW(UINT action, UINT, void* pv, UINT) {
    if (ui_fault("SystemParametersInfoW")) return false;
    if (!pv) return false;
    const DisplaySettings s = display_settings();
    switch (action) {
    case SPI_GETWORKAREA: *static_cast<RECT*>(pv) = s.monitors.front().work; return true;
    case SPI_GETHIGHCONTRAST: {
        auto* hc = static_cast<HIGHCONTRASTW*>(pv);
        hc->dwFlags = s.high_contrast ? HCF_HIGHCONTRASTON : 0;
        hc->lpszDefaultScheme = s.high_contrast ? u"High Contrast Black" : u"";
        return true;
    }
    case SPI_GETCLIENTAREAANIMATION: *static_cast<std::int32_t*>(pv) = s.client_area_animation ? 1 : 0; return true;
    case SPI_GETCARETWIDTH: *static_cast<std::uint32_t*>(pv) = s.caret_width; return true;
    default: return false;
    }
}

std::uint32_t GetCaretBlinkTime() { return display_settings().caret_blink_ms; }

std::uint32_t GetDoubleClickTime() { return display_settings().double_click_ms; }

// A per-monitor aware program gets the system DPI's metrics.
int GetSystemMetrics(int index) { return GetSystemMetricsForDpi(index, GetDpiForSystem()); }

int GetSystemMetricsForDpi(int index, std::uint32_t dpi) {
    auto scaled = [&](int v) { return static_cast<int>((static_cast<std::int64_t>(v) * dpi + 48) / 96); };
    switch (index) {
    case SM_CXSCREEN: {
        const RECT r = display_settings().monitors.front().rect;
        return r.right - r.left;
    }
    case SM_CYSCREEN: {
        const RECT r = display_settings().monitors.front().rect;
        return r.bottom - r.top;
    }
    case SM_CXICON: case SM_CYICON: return scaled(32);
    case SM_CXSMICON: case SM_CYSMICON: return scaled(16);
    case SM_CXFRAME: case SM_CYFRAME: return scaled(4);
    case SM_CXPADDEDBORDER: return scaled(4);
    case SM_CXDOUBLECLK: return display_settings().double_click_cx;
    case SM_CYDOUBLECLK: return display_settings().double_click_cy;
    default: return 0;
    }
}

Result<UISettings> UISettings::activate() {
    if (auto code = ui_fault("RoActivateInstance")) return Error::hresult("RoActivateInstance", 0x80070000u | *code);
    ui::note_display_baseline();
    return UISettings{};
}

double UISettings::TextScaleFactor() const { return display_settings().text_scale; }

UISettings::Token UISettings::add_TextScaleFactorChanged(std::function<void()> handler) {
    auto& c = cache();
    std::lock_guard lock(c.m);
    const Token t = c.next_token++;
    c.handlers[t] = std::move(handler);
    return t;
}

void UISettings::remove_TextScaleFactorChanged(Token token) {
    auto& c = cache();
    std::lock_guard lock(c.m);
    c.handlers.erase(token);
}

}  // namespace ft::win

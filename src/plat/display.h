// Display settings of the simulated machine, kept in machine.json ("display") like its other
// settings: monitors (rectangle, work area, DPI; by default one 1920x1080 monitor at 96 DPI with a
// 40-pixel task bar), the text scale, high contrast with its system colours, client-area
// animations, the caret's blink time (0 and INFINITE allowed) and width, the double-click time
// and size, and font smoothing with its type (standard or ClearType). The app theme is the user's "AppsUseLightTheme" registry value.
//
// Programs read them through the Windows calls below. `ftsim display ...` changes them and tells
// every window of the machine, whose owner then gets what Windows would deliver: WM_DPICHANGED
// with a suggested rectangle, WM_SETTINGCHANGE (with WM_SYSCOLORCHANGE and WM_THEMECHANGED for
// high contrast), and the text-scale event on a thread of its own.
#pragma once

#include "plat/mutex.h"  // INFINITE
#include "plat/result.h"
#include "plat/window.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ft::win {

struct MonitorSetting {
    RECT rect{0, 0, 1920, 1080};
    RECT work{0, 0, 1920, 1040};
    std::uint32_t dpi = 96;
    friend bool operator==(const MonitorSetting&, const MonitorSetting&) = default;
};

inline constexpr std::uint32_t FE_FONTSMOOTHINGSTANDARD = 0x0001, FE_FONTSMOOTHINGCLEARTYPE = 0x0002;

struct DisplaySettings {
    std::vector<MonitorSetting> monitors = std::vector<MonitorSetting>(1);
    double text_scale = 1.0;
    bool high_contrast = false;
    // COLORREF (0x00BBGGRR) by GetSysColor index, used while high contrast is on; indices not
    // listed take the "High Contrast Black" scheme (high_contrast_black in sys_color.h).
    std::map<int, std::uint32_t> high_contrast_colors;
    bool client_area_animation = true;
    std::uint32_t caret_blink_ms = 530;
    std::uint32_t caret_width = 1;
    std::uint32_t double_click_ms = 500;
    std::int32_t double_click_cx = 4, double_click_cy = 4;
    // Font smoothing and its kind (FE_FONTSMOOTHINGSTANDARD or FE_FONTSMOOTHINGCLEARTYPE).
    bool font_smoothing = true;
    std::uint32_t font_smoothing_type = FE_FONTSMOOTHINGCLEARTYPE;
    friend bool operator==(const DisplaySettings&, const DisplaySettings&) = default;
};

// The machine's settings (defaults for what is not set; defaults too without a machine). Each is
// read on its own: one of the wrong type or out of range keeps its default alone. Read again only
// when machine.json changed.
DisplaySettings display_settings();
// Writes them into the machine (the caller then tells the windows: notify_display_change).
// ERROR_INVALID_PARAMETER for no monitor, a text scale that is not finite or an unknown font
// smoothing type.
Status set_display_settings(const DisplaySettings& settings);
// The settings as machine.json keeps them (colours as "#RRGGBB" by GetSysColor index).
nlohmann::json display_settings_json(const DisplaySettings& settings);
// Tells every live window of the machine to re-read the settings.
Status notify_display_change();
// The names of the font smoothing types in machine.json and ftsim: "standard", "cleartype".
const char* font_smoothing_type_name(std::uint32_t type);
std::optional<std::uint32_t> font_smoothing_type_from(std::string_view name);
// What GetSysColor gives for `index` while high contrast is on: the configured colour, else the
// high-contrast black scheme's.
std::uint32_t high_contrast_color(const DisplaySettings& settings, int index);

// The monitors the windows are on. Shown through X11, they are the X server's (its RandR monitors,
// the primary first, or its one screen; work areas from what a window manager announces), each
// with the DPI of the machine's monitor at the same place in its list (the first one's past the
// list's end); without a display, the machine's own.
std::vector<MonitorSetting> shown_monitors(const DisplaySettings& settings);

// --- Monitors and DPI.
// The primary monitor is monitor 1 (the first of shown_monitors), as Windows numbers it:
// MONITOR_DEFAULTTOPRIMARY, MONITORINFOF_PRIMARY, SPI_GETWORKAREA, GetDpiForSystem, SM_CXSCREEN and
// the place of a CW_USEDEFAULT window all mean that one. On Windows the primary also holds the
// origin; on an X server its primary may lie elsewhere, and then the monitor at (0,0) is another
// one, which MonitorFromPoint({0, 0}, ...) gives: ask for the primary by those means, not by the
// origin.
using HMONITOR = std::uint64_t;  // 1 + the monitor's index
inline constexpr std::uint32_t MONITOR_DEFAULTTONULL = 0, MONITOR_DEFAULTTOPRIMARY = 1, MONITOR_DEFAULTTONEAREST = 2;
inline constexpr std::uint32_t MONITORINFOF_PRIMARY = 1;
struct MONITORINFO {
    RECT rcMonitor;
    RECT rcWork;
    std::uint32_t dwFlags = 0;
};
HMONITOR MonitorFromPoint(POINT point, std::uint32_t flags);
HMONITOR MonitorFromWindow(HWND window, std::uint32_t flags);
bool GetMonitorInfoW(HMONITOR monitor, MONITORINFO& info);
// The DPI of the monitor holding the window's centre; 0 for an unknown window.
std::uint32_t GetDpiForWindow(HWND window);
std::uint32_t GetDpiForSystem();

// --- System parameters.
inline constexpr UINT SPI_GETWORKAREA = 0x0030, SPI_SETWORKAREA = 0x002F, SPI_GETHIGHCONTRAST = 0x0042,
                      SPI_SETHIGHCONTRAST = 0x0043, SPI_GETCLIENTAREAANIMATION = 0x1042,
                      SPI_SETCLIENTAREAANIMATION = 0x1043, SPI_GETCARETWIDTH = 0x2006, SPI_SETCARETWIDTH = 0x2007,
                      SPI_SETDOUBLECLICKTIME = 0x0020, SPI_SETLOGICALDPIOVERRIDE = 0x009F,
                      SPI_GETFONTSMOOTHING = 0x004A, SPI_SETFONTSMOOTHING = 0x004B, SPI_GETFONTSMOOTHINGTYPE = 0x200A,
                      SPI_SETFONTSMOOTHINGTYPE = 0x200B;
inline constexpr std::uint32_t HCF_HIGHCONTRASTON = 0x00000001u;
struct HIGHCONTRASTW {
    std::uint32_t cbSize = sizeof(HIGHCONTRASTW);
    std::uint32_t dwFlags = 0;
    std::u16string lpszDefaultScheme;
};
// SPI_GETWORKAREA (RECT: the primary monitor's), SPI_GETHIGHCONTRAST (HIGHCONTRASTW),
// SPI_GETCLIENTAREAANIMATION (a 32-bit BOOL), SPI_GETCARETWIDTH (a 32-bit DWORD),
// SPI_GETFONTSMOOTHING (a 32-bit BOOL), SPI_GETFONTSMOOTHINGTYPE (a 32-bit UINT). False for
// another action or a null `pv`, and when made to fail ("SystemParametersInfoW" injected); a
// failed call leaves `pv` untouched.
bool SystemParametersInfoW(UINT action, UINT param, void* pv, UINT win_ini);
std::uint32_t GetCaretBlinkTime();
std::uint32_t GetDoubleClickTime();
inline constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXICON = 11, SM_CYICON = 12, SM_CXFRAME = 32, SM_CYFRAME = 33,
                     SM_CXDOUBLECLK = 36, SM_CYDOUBLECLK = 37, SM_CXSMICON = 49, SM_CYSMICON = 50,
                     SM_CXPADDEDBORDER = 92;
int GetSystemMetrics(int index);
int GetSystemMetricsForDpi(int index, std::uint32_t dpi);

// --- "Windows.UI.ViewManagement.UISettings" with its text scale (IUISettings2).
class UISettings {
public:
    // RoActivateInstance of the class; fails when made to ("RoActivateInstance" injected).
    static Result<UISettings> activate();
    double TextScaleFactor() const;
    using Token = std::uint64_t;
    // The handler runs on a thread of its own when the machine's text scale changes.
    Token add_TextScaleFactorChanged(std::function<void()> handler);
    void remove_TextScaleFactorChanged(Token token);
};

}  // namespace ft::win

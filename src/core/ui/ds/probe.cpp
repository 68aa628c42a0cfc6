/*
 * Reads the system conditions that a window is drawn under and writes them into an Environment.
 * probe_environment first takes every reading and then writes the fields: the window's DPI, the
 * theme mode resolved to light or dark, the text scale, high contrast and client-area animation.
 * The registry is read only when following the system. Each helper returns its default when its
 * system call fails. The language generation comes from the i18n atomic at the moment of the
 * probe.
 */
#include "core/ui/ds/probe.h"

#include "core/i18n/languages.h"
#include "plat/display.h"
#include "plat/registry.h"

#include <cmath>
#include <cstring>

namespace ft::ds {

namespace probe {

// The NaN test must come first, since both comparisons are false for NaN. For example 0.8 becomes
// 1.0, 3.0 becomes 2.25 and 1.5 is kept.
float clamp_text_scale(double factor) {
    const float scale = static_cast<float>(factor);
    if (std::isnan(scale)) return 1.0f;
    if (scale < 1.0f) return 1.0f;
    if (scale > 2.25f) return 2.25f;
    return scale;
}

bool apps_use_light_theme() {
    auto key = win::RegOpenKeyExW(
        win::HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0, win::KEY_READ);
    if (!key) return false;
    bool light = false;
    if (auto value = win::RegQueryValueExW(*key, "AppsUseLightTheme")) {
        // An 8-byte buffer, as the read takes at most that much.
        if (value->type == win::REG_DWORD && value->data.size() == 4) {
            std::uint32_t v;
            std::memcpy(&v, value->data.data(), 4);
            light = v != 0;
        } else if (value->type == win::REG_QWORD && value->data.size() == 8) {
            std::uint64_t v;
            std::memcpy(&v, value->data.data(), 8);
            // For example, 1 is light, while 0x100000001 is dark because its upper half is not
            // zero.
            light = (v >> 32) == 0 && v != 0;
        }
    }
    (void)win::RegCloseKey(*key);
    return light;
}

}  // namespace probe

namespace {

float text_scale() {
    auto settings = win::UISettings::activate();
    if (!settings) return 1.0f;
    return probe::clamp_text_scale(settings->TextScaleFactor());
}

bool high_contrast() {
    win::HIGHCONTRASTW hc;
    hc.cbSize = 16;
    if (!win::SystemParametersInfoW(win::SPI_GETHIGHCONTRAST, 16, &hc, 0)) return false;
    return (hc.dwFlags & win::HCF_HIGHCONTRASTON) != 0;
}

// The result is true only when the call succeeds and reports 0, so a failed call leaves animations
// on.
bool reduce_motion() {
    std::int32_t animate = 1;
    return win::SystemParametersInfoW(win::SPI_GETCLIENTAREAANIMATION, 0, &animate, 0) && animate == 0;
}

}  // namespace

void probe_environment(Environment& environment, win::HWND window, ThemeMode theme_mode) {
    // A reported 0 is replaced by 96 below.
    const std::uint32_t dpi = win::GetDpiForWindow(window);
    bool light;
    switch (theme_mode) {
    case ThemeMode::FollowSystem: light = probe::apps_use_light_theme(); break;
    case ThemeMode::Light: light = true; break;
    // This branch takes Dark and any number outside the three named modes.
    default: light = false; break;
    }
    const float scale = text_scale();
    const bool contrast = high_contrast();
    const bool still = reduce_motion();
    environment.generation = i18n::language_generation.load();
    environment.dpi = dpi ? dpi : 96;
    environment.text_scale = scale;
    environment.high_contrast = contrast ? 1 : 0;
    environment.reduce_motion = still ? 1 : 0;
    environment.light = light ? 1 : 0;
}

}  // namespace ft::ds

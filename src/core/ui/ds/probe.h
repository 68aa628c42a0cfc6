// Reads a window's conditions from the system: its DPI, the user's text scale, high contrast,
// whether client-area animations are wanted, the light or dark apps theme, and the language
// generation. The probe cannot fail: each reading that fails falls back to its default (96 DPI,
// text scale 1.0, high contrast off, animations on, dark).
#pragma once

#include "core/ui/ds/environment.h"
#include "plat/window.h"

#include <cstdint>

namespace ft::ds {

// How the probe picks the palette: follow the user's Windows apps theme, or force one. The wizard
// window keeps it and its preferences message carries it as these numbers.
enum class ThemeMode : std::uint8_t { FollowSystem = 0, Light = 1, Dark = 2 };

// Fills every field of `environment` for `window`. A theme mode outside the three named counts as
// dark.
void probe_environment(Environment& environment, win::HWND window, ThemeMode theme_mode);

namespace probe {
// The text scale as layout may use it: 1.0 to 2.25, and 1.0 for a value that cannot be read
// (NaN), which would otherwise pass both bounds and reach every text measurement.
float clamp_text_scale(double factor);
// Whether the user's "AppsUseLightTheme" asks for the light theme: a non-zero REG_DWORD of 4
// bytes, or a REG_QWORD of 8 bytes with its upper half 0 and not 0. Anything else is dark.
bool apps_use_light_theme();
}  // namespace probe

}  // namespace ft::ds

// System colours (user32 GetSysColor). The simulated display shows Windows' default colours, or,
// while the machine's display settings have high contrast on, the colours set there over the
// "High Contrast Black" scheme. A test may instead switch the scheme and set single colours in its
// own process.
#pragma once

#include <cstdint>

namespace ft::win {

using COLORREF = std::uint32_t;  // 0x00BBGGRR

inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_HOTLIGHT = 26;

// The colour of a display element; 0 for an index Windows does not define (0..30 are defined).
COLORREF GetSysColor(int index);
// The "High Contrast Black" scheme's colour of a display element.
COLORREF high_contrast_black(int index);

inline constexpr COLORREF RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<COLORREF>(r) | static_cast<COLORREF>(g) << 8 | static_cast<COLORREF>(b) << 16;
}

namespace testing {
// Switches the high-contrast scheme ("High Contrast Black") on in this process, over whatever the
// machine says, or off (the machine's settings hold again).
void set_high_contrast(bool on);
bool high_contrast();
// Sets one colour in this process (over the scheme in force) until the scheme is switched again.
void set_sys_color(int index, COLORREF color);
// How many times GetSysColor ran in this process.
std::uint64_t sys_color_reads();
}  // namespace testing

}  // namespace ft::win

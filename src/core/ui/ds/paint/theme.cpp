/*
 * Builds the theme of one frame. The environment's `light` value picks the light or dark palette,
 * and its `high_contrast` value sets the high-contrast flag. In high contrast, the eight system
 * colours are read with GetSysColor and each COLORREF goes through from_colorref.
 */
#include "core/ui/ds/paint/theme.h"

#include "plat/sys_color.h"

namespace ft::ds::theme {

Color from_colorref(std::uint32_t c) {
    // A COLORREF keeps red in its low byte, so the bytes are taken from low to high as red, green
    // and blue, with opacity 1. For example, 0x00123456 gives red 0x56, green 0x34 and blue 0x12.
    return Color{1.0f, static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>((c >> 8) & 0xFF),
                 static_cast<std::uint8_t>((c >> 16) & 0xFF)};
}

Theme for_frame(const Environment& environment, std::span<const EffectPhase> effects,
                motion::Transitions& transitions) {
    const Palette& palette = environment.light == 1 ? palette::light() : palette::dark();
    // The eight system colours start as default colours and caret_visible as 1; only the
    // high-contrast branch below overwrites the colours.
    Theme t{
        palette, environment, effects, transitions, environment.high_contrast == 1 ? 1u : 0u, {}, {}, {}, {}, {}, {},
        {},      {},          1};
    if (t.high_contrast == 1) {
        t.window = from_colorref(win::GetSysColor(win::COLOR_WINDOW));
        t.window_text = from_colorref(win::GetSysColor(win::COLOR_WINDOWTEXT));
        t.hot_light = from_colorref(win::GetSysColor(win::COLOR_HOTLIGHT));
        t.gray_text = from_colorref(win::GetSysColor(win::COLOR_GRAYTEXT));
        t.highlight = from_colorref(win::GetSysColor(win::COLOR_HIGHLIGHT));
        t.highlight_text = from_colorref(win::GetSysColor(win::COLOR_HIGHLIGHTTEXT));
        t.button_face = from_colorref(win::GetSysColor(win::COLOR_BTNFACE));
        t.button_text = from_colorref(win::GetSysColor(win::COLOR_BTNTEXT));
    }
    return t;
}

}  // namespace ft::ds::theme

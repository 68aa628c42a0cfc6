// The design tokens of the kit's two themes. Each palette is built once per process on first use
// and never changes; element painters read tokens as fields, and `Palette::token` looks one up by
// its CSS-like name.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ui/ds/color.h"

namespace ft::ds {

struct TokenValue {
    enum class Kind { Color = 0, Gradient = 1, Shadow = 2, Easing = 3, Text = 4 };
    Kind kind = Kind::Color;
    Color color;  // Color, by value
    const Paint* gradient = nullptr;  // Gradient, into the palette
    const std::vector<ShadowLayer>* shadow = nullptr;  // Shadow, into the palette
    std::array<float, 4> easing{};  // Easing: cubic Bézier x1, y1, x2, y2
    const std::string* text = nullptr;  // Text, into the palette
};

struct Palette {
    std::vector<ShadowLayer> sh_1, sh_2, sh_3;
    Paint surface_1, surface_2, gborder, gborder_quiet;
    std::string glow_alpha, focus, focus_inset;
    Color accent, accent_hover, accent_active, info, success, danger, danger_hover, danger_active, warning, bg, header,
        subnav, card_left, card_right, card_hover, input_bg, control_off, slider_track, border_main, border_subtle,
        text_primary, text_secondary, text_muted, btn2_bg, btn2_border, btn2_text, glow_core, glow_hot, glow_ember,
        surface_1_flat, surface_2_flat, focus_ring, scrim;
    std::array<float, 4> ease_out{};
    Color text_on_accent, control_border, accent_edge, accent_ink, thumb_edge, icon_folder, icon_drive, hover_tint,
        hover_tint_danger;

    // The token of that exact name (byte for byte, case-sensitive); none for any other name.
    std::optional<TokenValue> token(std::string_view name) const;
};

namespace palette {

// Build a fresh palette (what the once-only accessors below call).
Palette build_dark();
Palette build_light();

// The process's palettes, built on first request behind a one-time initialiser; asking for the
// light one builds the dark one first.
const Palette& dark();
const Palette& light();

// The 53 token names, in the order of the palette's fields.
const std::vector<std::string_view>& token_names();

}  // namespace palette

}  // namespace ft::ds

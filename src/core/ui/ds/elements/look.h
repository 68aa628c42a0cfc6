// What every element painter of the kit shares: the state words as painters read them, the
// colour transitions, keyboard focus rings, the disabled layer, high-contrast colours, hairline
// widths and the fixed colours outside the palette.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/ui/ds/motion.h"
#include "core/ui/ds/color.h"
#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/tree.h"
#include "plat/dwrite/dwrite.h"

namespace ft::ds::look {

// Colours outside the palette.
inline constexpr Color glow_orange = Color::hex(0xFF7A1A);
inline constexpr Color alert_red = Color::hex(0xE5484D);
inline constexpr Color success_green = Color::hex(0x2FA84F);
inline constexpr Color warning_text_light = Color::hex(0x8A5300);

// The colour at another alpha (the glow orange at 0.18, a token made transparent).
inline constexpr Color with_alpha(Color c, float alpha) { return {alpha, c.r, c.g, c.b}; }

// State colours fade in 150 ms; movement eases out.
inline constexpr motion::TransitionSpec colour_fade{150, 0, motion::Easing::of(motion::EasingKind::Ease)};
inline constexpr motion::Easing move_ease = motion::Easing::cubic(0.22f, 1.0f, 0.36f, 1.0f);

// Opacity of the layer a disabled element is drawn into outside high contrast.
inline constexpr float disabled_choice = 0.4f;  // toggle, checkbox, radio
inline constexpr float disabled_control = 0.45f;  // buttons, segmented control, slider, dropdown
inline constexpr float disabled_field = 0.5f;  // text field, text area, value box, setting card

inline bool has(const Node& n, std::uint16_t bits) { return (n.flags & bits) == bits; }
inline bool disabled(const Node& n) { return has(n, flags::DISABLED); }
inline bool hovered(const Node& n) { return has(n, flags::HOVER) && !disabled(n); }
inline bool pressed(const Node& n) { return has(n, flags::PRESSED) && !disabled(n); }
// Keyboard focus is drawn only when focus arrived by keyboard.
inline bool focus_visible(const Node& n) { return has(n, flags::FOCUS | flags::FOCUS_VISIBLE); }

inline bool high_contrast(const Theme& theme) { return theme.high_contrast == 1; }
inline bool light(const Theme& theme) { return theme.environment.light == 1; }

// The animated value of a state colour of the node.
Color fade(const Theme& theme, std::uint32_t node, std::string_view property, Color target);

// A round control's hairline border: whole device pixels, in DIPs.
float hairline(std::uint32_t dpi);

// The keyboard focus ring around a rounded rectangle: in high contrast a 2 px highlight stroke
// 4 px outside, else two spread rings (2 px in the background colour under `ring` 4 px wide).
void focus_ring(Painter& painter, Rect r, float radius, const Theme& theme, Color ring);
std::array<ShadowLayer, 2> focus_ring_layers(const Theme& theme, Color ring);

inline Rect grown(Rect r, float by) { return {r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by}; }

// How far outside its node a painter may draw (focus rings, halos, shadows): the growth of the
// node's paint-record bounds.
inline constexpr float paint_margin = 24;
inline Rect paint_bounds(Rect r) { return grown(r, paint_margin); }

// Draws what follows at the disabled opacity, outside high contrast only; pops on destruction, so
// the push and pop always pair within one painter call. With `bounds` (all that the element
// draws) the layer is clipped to them, so that its offscreen group is no larger than the element
// rather than the whole surface.
class DisabledLayer {
public:
    DisabledLayer(Painter& painter, const Theme& theme, bool disabled, float opacity,
                  std::optional<Rect> bounds = std::nullopt);
    // All that the element draws lies within `extent`: the layer's offscreen group is no larger,
    // and nothing is clipped (the operations are those of an unbounded layer).
    struct Extent {
        Rect rect;
    };
    DisabledLayer(Painter& painter, const Theme& theme, bool disabled, float opacity, Extent extent);
    ~DisabledLayer();
    DisabledLayer(const DisabledLayer&) = delete;
    DisabledLayer& operator=(const DisabledLayer&) = delete;

private:
    Painter& painter_;
    bool pushed_ = false;
    bool clipped_ = false;
};

// Switches a laid-out text's alignment while it is drawn and back when done. Painters get the tree
// read-only, but a node's layout is drawing state (the node keeps it mutable): switching it back
// leaves the tree as it was, so the record pass and the drawing pass see the same layout.
class AlignedText {
public:
    AlignedText(const text::TextLayout& layout, dwrite::TextAlignment alignment);
    ~AlignedText();
    AlignedText(const AlignedText&) = delete;
    AlignedText& operator=(const AlignedText&) = delete;

private:
    dwrite::TextLayout* layout_ = nullptr;
    dwrite::TextAlignment previous_ = dwrite::TextAlignment::Leading;
};

}  // namespace ft::ds::look

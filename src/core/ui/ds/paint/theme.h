// The drawing context of one frame that every element painter receives: the palette in force,
// high contrast with its system colours, the running node effects, the transition store and
// whether carets are drawn; and the scope the node painter carries down the tree.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/ui/ds/environment.h"
#include "core/ui/ds/geometry.h"
#include "core/ui/ds/motion.h"
#include "core/ui/ds/color.h"
#include "core/ui/ds/paint/palette.h"

namespace ft::ds {

// One running node effect of the frame (owned by the window host).
struct EffectPhase {
    std::uint8_t effect = 0;  // 0 glow border, 1 and 2 sweep, others for other painters
    std::uint32_t node = 0;
    float phase = 0;  // 0..1
};

struct Theme {
    const Palette& palette;
    const Environment& environment;
    std::span<const EffectPhase> effects;
    motion::Transitions& transitions;
    std::uint32_t high_contrast = 0;
    // The system colours, read only in high contrast; otherwise they carry no meaning (black).
    Color window, window_text, hot_light, gray_text, highlight, highlight_text, button_face, button_text;
    std::uint8_t caret_visible = 1;
};

// The scrolled dialog body of the frame, when it has one, and the clip registered descendants are
// culled against.
struct PaintScope {
    std::optional<std::uint32_t> scroll_node;
    std::optional<Rect> clip;
};

// A tooltip whose painting waits until the rest of the tree is painted.
struct DeferredPaint {
    std::optional<std::uint32_t> scroll_node;
    std::uint32_t node = 0;
    std::optional<Rect> clip;
};

namespace theme {
// The theme of a frame: the light palette when `light` is 1, else the dark one; in high contrast
// the eight system colours, read in the order window, window text, hot light, grey text,
// highlight, highlight text, button face, button text.
Theme for_frame(const Environment& environment, std::span<const EffectPhase> effects, motion::Transitions& transitions);
// A COLORREF (0x00BBGGRR) as an opaque colour.
Color from_colorref(std::uint32_t colorref);
}  // namespace theme

}  // namespace ft::ds

/*
 * Shared painter helpers: state-colour fades through the theme's transitions, device-pixel
 * hairlines, focus rings and two scope guards. DisabledLayer pushes an optional clip and then an
 * opacity layer in its constructor and pops them in its destructor; AlignedText saves a layout's
 * alignment, switches it, and restores it on destruction.
 */
#include "core/ui/ds/elements/look.h"

#include <cmath>

namespace ft::ds::look {

Color fade(const Theme& theme, std::uint32_t node, std::string_view property, Color target) {
    return theme.transitions.color(node, property, target, colour_fade);
}

float hairline(std::uint32_t dpi) {
    // Below 64 dpi, 1.5 × dpi/96 is under one device pixel and the floor would give 0. At 144 dpi,
    // s is 1.5 and floor(2.25) is 2 pixels, so the result is 2/1.5 ≈ 1.33 DIPs.
    if (dpi < 64) return 1.5f;
    const float s = static_cast<float>(dpi) / 96.0f;
    return std::floor(1.5f * s) / s;
}

std::array<ShadowLayer, 2> focus_ring_layers(const Theme& theme, Color ring) {
    return {ShadowLayer{0, 0, 0, 2, theme.palette.bg, 0}, ShadowLayer{0, 0, 0, 4, ring, 0}};
}

void focus_ring(Painter& painter, Rect r, float radius, const Theme& theme, Color ring) {
    if (high_contrast(theme)) {
        painter.stroke_rect(grown(r, 4), radius + 4, 2, Paint::solid(theme.highlight));
        return;
    }
    const auto layers = focus_ring_layers(theme, ring);
    painter.shadow(r, radius, layers, false);
}

DisabledLayer::DisabledLayer(Painter& painter, const Theme& theme, bool disabled, float opacity,
                             std::optional<Rect> bounds)
    : painter_(painter) {
    if (!disabled || high_contrast(theme)) return;
    if (bounds) {
        painter_.push_clip(*bounds);
        clipped_ = true;
    }
    painter_.push_layer(LayerMask{}, opacity);
    pushed_ = true;
}

DisabledLayer::DisabledLayer(Painter& painter, const Theme& theme, bool disabled, float opacity, Extent extent)
    : painter_(painter) {
    if (!disabled || high_contrast(theme)) return;
    painter_.push_layer(LayerMask{}, opacity, extent.rect);
    pushed_ = true;
}

DisabledLayer::~DisabledLayer() {
    // The pops run in the reverse order of the pushes: the layer, pushed inside the clip, comes
    // off first.
    if (pushed_) painter_.pop_layer();
    if (clipped_) painter_.pop_clip();
}

AlignedText::AlignedText(const text::TextLayout& layout, dwrite::TextAlignment alignment) {
    // Without a DirectWrite layout nothing is switched, and the destructor then restores nothing.
    if (!layout.dwrite_layout) return;
    layout_ = layout.dwrite_layout.get();
    previous_ = layout_->GetTextAlignment();
    (void)layout_->SetTextAlignment(alignment);
}

AlignedText::~AlignedText() {
    if (layout_) (void)layout_->SetTextAlignment(previous_);
}

}  // namespace ft::ds::look

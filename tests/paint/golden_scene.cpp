/*
 * Paints three reference pictures through a Painter (a scene of primitives, a sheet of icons,
 * shadows, orbs and glows, and a sheet of artwork) and renders any of them into a pixel bitmap.
 * SceneTarget's constructor makes the painter and its target bitmap once. Each render then begins
 * drawing, clears the bitmap, sets the scale transform and the visible rectangle, and calls the
 * chosen paint function with sizes in DIPs. The paint functions only issue painter calls in a
 * fixed order, so the pixels depend only on the palette, the size and the scale.
 */
#include "paint/golden_scene.h"

#include <cmath>

#include "core/ui/ds/paint/artwork.h"
#include "core/ui/ds/paint/gpu.h"
#include "core/ui/ds/paint/orb.h"
#include "core/ui/ds/paint/shape_draw.h"
#include "core/ui/ds/paint/theme.h"

namespace ft::ds::testing {

void paint_scene(Painter& p, const Palette& c, float w, float h) {
    p.fill_solid({0, 0, w, h}, c.bg);

    // A card on a soft shadow, filled with a rounded gradient and ringed by a gradient border.
    const Rect card{16, 16, std::round(w * 0.55f), h - 32};
    // The rounded fill is drawn inside the effect group, and the shadow is applied when end_effect
    // closes it; the stroke comes after, outside the group.
    p.begin_effect(card);
    p.fill_rect(card, 14, c.surface_1);
    p.end_effect(GroupEffect::shadow(0, 8, 12, Color::hex(0x000000, 0.45f)), 1.0f);
    p.stroke_rect(card, 14, 1, c.gborder);

    // A clipped band: a gradient pill and a line cut at the clip's edges.
    const Rect band{card.x + 12, card.y + 44, card.w - 24, 36};
    p.push_clip(band);
    // The pill starts 20 left of the band and ends 10 short of its right edge, so only its left
    // end is cut by the clip.
    p.fill_rect({band.x - 20, band.y + 6, band.w + 10, 24}, 12,
                Paint::linear_angle(90, {{c.accent, 0}, {c.glow_ember, 1}}));
    // The line runs 10 past both corners of the band, so both of its ends are cut at the clip's
    // edges.
    p.line_segment(band.x - 10, band.y - 10, band.x + band.w + 10, band.y + band.h + 10, c.text_primary);
    p.pop_clip();

    // Two buttons: an opaque border (fill inset) and a translucent one.
    p.fill_stroke_rect({card.x + 12, card.y + card.h - 44, 72, 28}, 8, c.accent, c.accent_active);
    p.fill_stroke_rect({card.x + 96, card.y + card.h - 44, 72, 28}, 8, c.btn2_bg, Color::hex(0xFFFFFF, 0.3f));
    p.fill_solid({card.x + 12, card.y + 24, 120, 6}, c.text_secondary);

    // A half-opacity layer with a rounded mask: what is drawn inside is cut to the mask.
    const Rect panel{card.x + card.w + 16, 16, w - card.x - card.w - 32, std::round(h * 0.45f)};
    p.push_layer({MaskKind::Rectangle, panel, 14}, 0.5f);
    // The fill overhangs the panel by 8 on every side, so the rounded edge comes from the layer's
    // mask, not from the fill.
    p.fill_solid({panel.x - 8, panel.y - 8, panel.w + 16, panel.h + 16}, c.accent);
    p.fill_rect({panel.x, panel.y + panel.h * 0.5f, panel.w, panel.h * 0.5f}, 0,
                Paint::linear_points(0, 0, 1, 0, {{c.info, 0}, {c.success, 1}}));
    p.pop_layer();

    // A blurred radial glow under a sharp one, and a faded group moved by half a pixel.
    const Rect glow{panel.x, panel.y + panel.h + 12, panel.w, h - panel.h - 44};
    const std::vector<ColorStop> stops = {{c.glow_core, 0},
                                          {c.glow_hot, 0.3f},
                                          {c.glow_ember, 0.55f},
                                          {Color{0, c.glow_ember.r, c.glow_ember.g, c.glow_ember.b}, 0.8f}};
    p.radial_glow(glow, 0.55f, stops, 12, 0.8f);
    p.radial({glow.x + glow.w * 0.25f, glow.y + glow.h * 0.25f, glow.w * 0.5f, glow.h * 0.5f}, stops, 0, 1.0f);
    p.begin_effect({glow.x + 8, glow.y + 8, 24, 24});
    p.fill_rect({glow.x + 8, glow.y + 8, 24, 24}, 6,
                Paint::radial_relative(0.75f, 0.38f, 0.32f, {{c.glow_core, 0}, {c.accent, 1}}));
    p.end_effect(GroupEffect::offset(0.5f, 0.5f), 0.7f);
}

void paint_artwork(Painter& p, const Palette& c, float w, float h) {
    p.fill_solid({0, 0, w, h}, c.bg);
    // The theme is told by the palette object's identity, so a copy of the light palette would get
    // the dark forms.
    const bool light = &c == &palette::light();
    const auto form = [&](LogoForm dark, LogoForm lit) { return light ? lit : dark; };
    p.logo(form(LogoForm::MarkOnDark, LogoForm::MarkOnLight), {8, 8, 96, 96});
    p.logo(form(LogoForm::SmallMarkOnDark, LogoForm::SmallMarkOnLight), {112, 8, 24, 24});
    p.logo(form(LogoForm::SmallMarkOnDark, LogoForm::SmallMarkOnLight), {116, 40, 16, 16});
    p.logo(form(LogoForm::PlateDark, LogoForm::PlateLight), {144, 8, 96, 96});
    p.app_mark({248, 8, 48, 48}, c.text_primary);
    p.app_mark({256, 64, 32, 32}, c.accent);
    p.figure({304, 8, 152, 124}, 150, c.accent, 1.0f, false);
    p.logo(form(LogoForm::LockupOnDark, LogoForm::LockupOnLight), {8, 140, 402.6f, 58.8f});
    p.paint_svg(artwork::mono_lockup(), {8, 206, 268.4f, 39.2f}, c.text_secondary);
}

void paint_sheet(Painter& p, const Palette& c, float w, float h) {
    p.fill_solid({0, 0, w, h}, c.bg);
    std::size_t i = 0;
    for (std::string_view name : icons::names()) {
        // Nineteen icons per row: for example, icon 20 goes to column 1 of row 1.
        const float col = static_cast<float>(i % 19), row = static_cast<float>(i / 19);
        p.icon(name, {8 + col * 24, 8 + row * 24, 16, 16}, c.text_primary);
        // The 24-DIP copies start at y 84 with rows 32 apart, below the 16-DIP grid.
        p.icon(name, {8 + col * 24, 84 + row * 32, 24, 24}, c.text_secondary);
        ++i;
    }
    const float y = 200;
    const Rect cards[] = {{16, y, 70, 50}, {106, y, 70, 50}, {196, y, 70, 50}};
    // The three elevations are paired by index with the three cards.
    const std::vector<ShadowLayer>* elevations[] = {&c.sh_1, &c.sh_2, &c.sh_3};
    for (int k = 0; k < 3; ++k) {
        p.shadow(cards[k], 12, *elevations[k], true);
        p.fill_rect(cards[k], 12, c.surface_1);
    }
    const ShadowLayer focus[] = {{0, 0, 0, 2, c.bg, 0}, {0, 0, 0, 4, c.focus_ring, 0}};
    p.shadow({290, y + 4, 64, 28}, 8, focus, true);
    p.fill_rect({290, y + 4, 64, 28}, 8, Paint::solid(c.accent));
    p.shadow({372, y + 4, 80, 28}, 999, focus, true);
    p.fill_rect({372, y + 4, 80, 28}, 14, Paint::solid(c.btn2_bg));
    const ShadowLayer inset[] = {{0, 0, 0, 1, c.border_subtle, 1}};
    p.fill_rect({290, y + 46, 28, 28}, 8, Paint::solid(c.bg));
    // The inset ring is drawn after its fill, while the outer shadows above come before theirs.
    p.shadow({290, y + 46, 28, 28}, 8, inset, false);
    const ShadowLayer glow[] = {{0, 6, 18, -6, Color{0.6f, 255, 122, 26}, 0}};
    p.shadow({340, y + 50, 110, 30}, 10, glow, true);
    p.fill_rect({340, y + 50, 110, 30}, 10, Paint::solid(c.accent));

    // Status orbs: live with its arcs, live at rest, off; at 14 and 12 DIPs.
    Environment env;
    // As in paint_artwork, the light theme is chosen by the palette's identity.
    env.light = &c == &palette::light() ? 1 : 0;
    motion::Transitions transitions;
    const Theme theme = theme::for_frame(env, {}, transitions);
    paint::status_orb(p, {24, y + 62, 14, 14}, 1, 1, 0.3f, theme);
    paint::status_orb(p, {48, y + 62, 14, 14}, 1, 0, 0, theme);
    paint::status_orb(p, {72, y + 62, 14, 14}, 0, 0, 0, theme);
    paint::status_orb(p, {96, y + 63, 12, 12}, 1, 1, 0.65f, theme);
    paint::status_orb(p, {118, y + 63, 12, 12}, 0, 0, 0, theme);

    // Glow borders at rest and mid-run, and a sweep half-way across.
    const EffectPhase running[] = {{0, 2, 0.45f}, {1, 3, 0.5f}};
    const Theme playing = theme::for_frame(env, running, transitions);
    const Paint inner = Paint::solid(c.bg);
    p.glow_border({16, y + 92, 120, 30}, 10, theme, 1, inner, false, true);
    p.glow_border({156, y + 92, 120, 30}, 10, playing, 2, inner, false, true);
    p.fill_rect({296, y + 92, 150, 30}, 8, Paint::solid(c.btn2_bg));
    p.sweep({296, y + 92, 150, 30}, 8, 0, playing, 3, 40, false, std::nullopt);
}

SceneTarget::SceneTarget(float w_, float h_, float scale) : w(w_), h(h_) {
    painter = Painter::create(gpu::create_device(GpuDriver::Hardware).value(), false).value();
    painter.scale = scale;
    // Pixel sizes are rounded up: 280 × 200 at 1.5 gives a 420 × 300 bitmap.
    const auto pw = static_cast<std::uint32_t>(std::ceil(w * scale));
    const auto ph = static_cast<std::uint32_t>(std::ceil(h * scale));
    bitmap =
        painter.context
            ->CreateBitmap(
                {pw, ph}, nullptr, 0,
                {{d2d::DxgiFormat::B8G8R8A8_UNORM, d2d::AlphaMode::Premultiplied}, 96, 96, d2d::BITMAP_OPTIONS_TARGET})
            .value();
    // The target is set once here; each render draws into this same bitmap.
    painter.context->SetTarget(bitmap);
}

d2d::BitmapRef SceneTarget::render(const Palette& palette, void (*paint)(Painter&, const Palette&, float, float)) {
    painter.context->BeginDraw();
    // Clearing to transparent keeps an earlier render from showing through, since the bitmap is
    // reused.
    painter.context->Clear({0, 0, 0, 0});
    // Reapplied on each render so that drawing in DIPs is scaled to pixels.
    painter.context->SetTransform(d2d::Matrix3x2F::scale(painter.scale, painter.scale));
    painter.visible = Rect{0, 0, w, h};
    paint(painter, palette, w, h);
    (void)painter.context->EndDraw();
    // The returned reference is the target's own bitmap, so a later render overwrites its pixels.
    return bitmap;
}

}  // namespace ft::ds::testing

/*
 * Builds and tears down a window's host, forwards the effect hooks to the effects module with the
 * host's tree, environment and current clock time, and paints a frame's content. paint_content
 * draws in this order: background, tree, scroll bars, then the veil of a disabled window. While
 * the dialog scroll area is drawn on its own layer this frame, the tree paint skips that area's
 * node and no scroll bars are drawn here.
 */
#include "core/ui/ds/host.h"

#include <algorithm>
#include <cmath>

#include "core/ui/ds/elements/scrollbar.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/damage.h"
#include "core/ui/ds/paint/gpu.h"
#include "plat/clock.h"

namespace ft::ds {

// The host's default `scrollbar_painter`: it only forwards to the kit's scroll bar paint.
void kit_scrollbar(Painter& painter, Rect track, Rect thumb, std::uint16_t state, const Theme& theme,
                   std::uint32_t element) {
    paint_scrollbar(painter, track, thumb, state, theme, element);
}

Host::Host() = default;

Host::~Host() {
    // The tree goes first (the window's accessibility objects hold only weak references to it);
    // the frame clock's thread is stopped and joined before its shared cells go.
    tree.reset();
    clock.stop();
}

Result<std::unique_ptr<Host>> Host::create(SharedTree tree, Environment environment) {
    // Read before the device is made, so the first text-field press measures its elapsed time from
    // the host's creation rather than from zero.
    const std::uint64_t now = win::GetTickCount64();
    // A failure below drops `tree`, the only reference the host was given.
    auto device = TRY(gpu::device());
    auto painter = TRY(Painter::create(device, false));
    auto host = std::make_unique<Host>();
    host->caret.last_click_time = now;
    host->tree = std::move(tree);
    host->environment = environment;
    host->painter = std::move(painter);
    return host;
}

void Host::start_effect(const EffectStart& start) { effects::start_effect(effect_state, start); }

effects::EffectWalk Host::armed_effects() const {
    // Walks every descendant of node 0 at the current time under the Creation rule; only a
    // high_contrast value of exactly 1 counts as high contrast.
    return effects::EffectWalk(*tree, tree->descendants(0), environment.high_contrast == 1, clock::now(),
                               effects::EffectWalk::Rule::Creation);
}

void Host::start_state_effects(win::HWND window) {
    // Under reduced motion no state effect starts at all, and nothing is kept animating.
    if (environment.reduce_motion || !tree) return;
    effects::start_state_effects(effect_state, *tree, environment, clock::now());
    effects::keep_animating(effect_state, transitions, clock, window);
}

void Host::interaction_effects(win::HWND window, std::optional<std::uint32_t> focus_before) {
    if (!tree) return;
    effects::interaction_effects(effect_state, *tree, environment, pointer.entered, pointer.left, focus_before,
                                 keyboard.focus, clock::now());
    // Run after the triggers are started, so that whatever they started keeps the frame clock
    // going and repaints.
    effects::keep_animating(effect_state, transitions, clock, window);
}

void Host::set_active(bool active) { effects::set_active(effect_state, active); }

void Host::rearm_effects() {
    if (tree) effects::rearm_effects(effect_state, *tree, environment, clock::now());
}

ScrollContext Host::scroll_context() {
    return {tree.get(), environment.dpi, frame, popups.tooltip_armed != 0, popups.menu_host != 0};
}

std::optional<Color> Host::paint_content(win::HWND window, std::uint8_t caret_visible, float width, float height) {
    Theme theme = theme::for_frame(environment, frame.phases, transitions);
    theme.caret_visible = caret_visible;
    // DIP to device scale: at 144 dpi s is 1.5, and a width of 100.3 DIPs gives ceil(150.45) = 151
    // device pixels. Part bounds are in device pixels; fills are in DIPs.
    const float s = static_cast<float>(environment.dpi) / 96.0f;
    const std::int32_t w = to_i32(std::ceil(width * s)), h = to_i32(std::ceil(height * s));
    const Color background = theme.high_contrast == 1 ? theme.window : theme.palette.bg;

    const std::uint32_t hc = theme.high_contrast == 1 ? 1 : 0;
    // When recording, the high-contrast flag goes into the record's mix and frame words, so frames
    // in different modes fingerprint differently.
    if (painter.record) {
        painter.record->mix_op(RecordOp::HighContrast, hc);
        painter.record->frame_words[2] = hc;
    }
    painter.high_contrast = static_cast<std::uint8_t>(hc);

    painter.push_part_node(part::Background, {0, 0, w, h});
    painter.fill_solid({0, 0, width, height}, background);
    painter.close_part_node();

    if (tree) {
        const std::optional<std::uint32_t> scroll_node =
            scroll.dialog_scroll.active ? std::optional<std::uint32_t>(scroll.dialog_scroll.node) : std::nullopt;
        std::optional<std::uint32_t>& skipped = paint::skipped_node();
        // The skipped node is shared paint state, so it is saved and restored around this paint
        // and the layer's choice does not reach later paints.
        const std::optional<std::uint32_t> saved = skipped;
        if (layer.this_frame) skipped = scroll.dialog_scroll.node;
        paint::paint_tree(painter, *tree, theme, scroll_node);
        skipped = saved;
    }

    if (!layer.this_frame) {
        auto paint_bar = [&](std::uint32_t kind, const std::optional<ScrollbarGeometry>& bar, std::uint16_t state) {
            if (!bar) return;
            painter.push_part_node(kind, bar_bounds(bar->track, s));
            if (scrollbar_painter) scrollbar_painter(painter, bar->track, bar->thumb, state, theme, bar->element);
            painter.close_part_node();
        };
        paint_bar(part::DialogBar, scroll.dialog_scrollbar(tree.get()), scroll.bar_state[0]);
        if (scroll.first_area.active)
            paint_bar(part::FirstAreaBar, scroll.area_scrollbar(tree.get(), scroll.first_area), scroll.bar_state[1]);
        if (scroll.second_area.active)
            paint_bar(part::SecondAreaBar, scroll.area_scrollbar(tree.get(), scroll.second_area), scroll.bar_state[2]);
        paint_bar(part::ListBar, scroll.list_scrollbar(tree.get()), scroll.bar_state[3]);
    }

    // The veil is drawn into the content only for a software surface (Software, or None with a
    // software painter); in every disabled case its colour is returned.
    if (theme.high_contrast == 1 || win::IsWindowEnabled(window)) return std::nullopt;
    const Color veil = theme.palette.scrim;
    const WindowSurface& ws = painter.window_surface;
    const bool software =
        ws.mode == WindowSurface::Software || (ws.mode == WindowSurface::None && painter.software != 0);
    if (software) {
        painter.push_part_node(part::Veil, {0, 0, w, h});
        painter.fill_rect({0, 0, width, height}, 0, Paint::solid(veil));
        painter.close_part_node();
    }
    return veil;
}

}  // namespace ft::ds

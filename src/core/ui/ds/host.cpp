#include "core/ui/ds/host.h"

#include <algorithm>
#include <cmath>

#include "core/ui/ds/elements/scrollbar.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/damage.h"
#include "core/ui/ds/paint/gpu.h"
#include "plat/clock.h"

namespace ft::ds {

namespace {

// The record bounds of a bar: its track grown by the glow room, in device pixels.
DeviceRect bar_bounds(const Rect& t, float s) {
    return {to_i32(std::floor((t.x - SCROLL_BAR_GLOW) * s)), to_i32(std::floor((t.y - SCROLL_BAR_GLOW) * s)),
            to_i32(std::ceil((t.x + t.w + SCROLL_BAR_GLOW) * s)), to_i32(std::ceil((t.y + t.h + SCROLL_BAR_GLOW) * s))};
}

// A vertical bar at the right edge of `r`.
ScrollbarGeometry vertical_bar(const Rect& r, float offset, float content, std::uint32_t element) {
    const float length = thumb_length(r.h, content);
    const float y = r.y + offset * (r.h - length) / (content - r.h);
    return {{r.x + r.w - SCROLL_BAR, r.y, SCROLL_BAR, r.h},
            {r.x + r.w - SCROLL_BAR, y, SCROLL_BAR, length},
            element,
            content};
}

bool is_descendant(const Tree& tree, std::uint32_t node, std::uint32_t ancestor) {
    for (std::optional<std::uint32_t> p = tree.at(node).parent; p && *p < tree.size(); p = tree.at(*p).parent)
        if (*p == ancestor) return true;
    return false;
}

}  // namespace

float thumb_length(float view, float content) { return std::min(std::max(view * view / content, 24.0f), view); }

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
    return effects::EffectWalk(*tree, tree->descendants(0), environment.high_contrast == 1, clock::now(),
                               effects::EffectWalk::Rule::Creation);
}

void Host::start_state_effects(win::HWND window) {
    if (environment.reduce_motion || !tree) return;
    effects::start_state_effects(effect_state, *tree, environment, clock::now());
    effects::keep_animating(effect_state, transitions, clock, window);
}

void Host::interaction_effects(win::HWND window, std::optional<std::uint32_t> focus_before) {
    if (!tree) return;
    effects::interaction_effects(effect_state, *tree, environment, pointer.entered, pointer.left, focus_before,
                                 keyboard.focus, clock::now());
    effects::keep_animating(effect_state, transitions, clock, window);
}

void Host::set_active(bool active) { effects::set_active(effect_state, active); }

void Host::rearm_effects() {
    if (tree) effects::rearm_effects(effect_state, *tree, environment, clock::now());
}

std::optional<ScrollbarGeometry> Host::dialog_scrollbar() const {
    if (!scroll.dialog_scroll.active || !scroll.show_dialog_bar || !tree || scroll.dialog_scroll.node >= tree->size())
        return std::nullopt;
    const Rect& r = tree->at(scroll.dialog_scroll.node).rect;
    const float content = tree->scroll_extent(scroll.dialog_scroll.node, scroll.dialog_scroll.offset);
    if (!(content > r.h + 0.5f)) return std::nullopt;
    return vertical_bar(r, scroll.dialog_scroll.offset, content, scroll.dialog_scroll.node);
}

std::optional<ScrollbarGeometry> Host::area_scrollbar(const ScrollArea& area) const {
    if (!tree || area.element >= tree->size()) return std::nullopt;
    const Rect& r = tree->at(area.element).rect;
    if (!(area.content > r.w + 0.5f)) return std::nullopt;
    const float length = thumb_length(r.w, area.content);
    const float x = r.x + area.offset * (r.w - length) / (area.content - r.w);
    ScrollbarGeometry bar{{r.x, r.y + r.h - SCROLL_BAR, r.w, SCROLL_BAR},
                          {x, r.y + r.h - SCROLL_BAR, length, SCROLL_BAR},
                          area.element,
                          area.content};
    if (scroll.dialog_scroll.active && scroll.dialog_scroll.node < tree->size() &&
        is_descendant(*tree, area.element, scroll.dialog_scroll.node)) {
        const Rect& view = tree->at(scroll.dialog_scroll.node).rect;
        if (bar.track.y < view.y - 0.5f || bar.track.y + bar.track.h > view.y + view.h + 0.5f) return std::nullopt;
    }
    return bar;
}

std::optional<ScrollbarGeometry> Host::list_scrollbar() const {
    if (!scroll.list_area.active || !tree || scroll.list_area.element >= tree->size()) return std::nullopt;
    const Rect& r = tree->at(scroll.list_area.element).rect;
    if (!(scroll.list_area.content > r.h + 0.5f)) return std::nullopt;
    return vertical_bar(r, scroll.list_area.offset, scroll.list_area.content, scroll.list_area.element);
}

std::optional<Color> Host::paint_content(win::HWND window, std::uint8_t caret_visible, float width, float height) {
    Theme theme = theme::for_frame(environment, frame.phases, transitions);
    theme.caret_visible = caret_visible;
    const float s = static_cast<float>(environment.dpi) / 96.0f;
    const std::int32_t w = to_i32(std::ceil(width * s)), h = to_i32(std::ceil(height * s));
    const Color background = theme.high_contrast == 1 ? theme.window : theme.palette.bg;

    const std::uint32_t hc = theme.high_contrast == 1 ? 1 : 0;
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
        paint_bar(part::DialogBar, dialog_scrollbar(), scroll.bar_state[0]);
        if (scroll.first_area.active)
            paint_bar(part::FirstAreaBar, area_scrollbar(scroll.first_area), scroll.bar_state[1]);
        if (scroll.second_area.active)
            paint_bar(part::SecondAreaBar, area_scrollbar(scroll.second_area), scroll.bar_state[2]);
        paint_bar(part::ListBar, list_scrollbar(), scroll.bar_state[3]);
    }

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

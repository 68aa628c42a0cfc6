// Forty buttons at scale 1.5 (144 DPI), painted by the kit in the record pass and in the direct
// pass into pixels, each reported with its ratio to raw Cairo drawing the same rounded fills,
// borders, icon strokes and glyph runs (the same glyphs at the same places, the stored Manrope
// font) in the same run (gradient fills as gradients). Each kit frame begins as a window's does,
// with its stacks and opaque-coverage lists emptied. Two sets: the kinds without glow or shadow (Secondary, Ghost, Danger, Icon, Small, Link),
// and a mix with Primary buttons, whose glow border and drop shadow the raw drawing leaves out.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/gpu.h"
#include "kit_painter.h"
#include "raw_cairo.h"
#include "raw_font.h"
#include "plat/d2d/trace.h"

namespace {

using namespace ft;
using Clock = std::chrono::steady_clock;
using bench::kScale;

// ---- the kit's side ----------------------------------------------------------------------------

struct Scene {
    ds::Tree tree;
    ds::Environment env;
    std::vector<std::uint32_t> buttons;
    float width = 0, height = 0;
};

Scene make_scene(bool with_primary) {
    static const std::string_view plain[] = {"btn-secondary", "btn-ghost", "btn-danger",
                                             "btn-icon",      "btn-small", "btn-link"};
    static const std::string_view mixed[] = {"btn-primary", "btn-secondary", "btn-ghost",
                                             "btn-danger",  "btn-small",     "btn-link"};
    static const std::string_view labels[] = {"Install", "Cancel", "Show details", "Remove", "Copy", "Open the log"};
    Scene s;
    s.env.dpi = 144;
    ds::Node& root = s.tree.at(0);
    root.layout.direction = ds::Direction::Row;
    root.layout.wrap = true;
    root.layout.gap = 8;
    root.layout.padding = ds::Sides::all(16);
    for (int i = 0; i < 40; ++i) {
        const std::string_view tag = (with_primary ? mixed : plain)[i % 6];
        ds::BuildProps p;
        if (tag == "btn-icon") p.icon = "sliders";
        else p.label = ds::NodeText{ds::NodeText::Static{labels[i % 6]}};
        s.buttons.push_back(ds::button::add(s.tree, 0, p, tag));
        // A few in other states, as a page has them.
        if (i % 7 == 3) s.tree.at(s.buttons.back()).flags = ds::flags::HOVER;
    }
    s.width = 700, s.height = 500;
    layout::layout_tree(s.tree, s.env, s.width, s.height);
    return s;
}

using bench::KitPainter;

// ---- raw Cairo -----------------------------------------------------------------------------------

using bench::RawFont;

// What raw Cairo draws for one button: a rounded fill, a 1 px border, and its glyphs.
struct RawButton {
    ds::Rect r;
    float radius = 10;
    ds::Color fill, border;
    bool filled = false, bordered = false;
    const ds::Paint* gradient = nullptr;  // a vertical gradient fill instead of the solid one
    std::vector<cairo_glyph_t> glyphs;
    float em = 14;
    cairo_path_t* icon = nullptr;  // 24 × 24 units, stroked into `icon_box`
    ds::Rect icon_box;
};

// The icon paths come from the kit's own icon cache, read once as a Cairo painter would keep them.
std::vector<RawButton> raw_buttons(const Scene& s, const ds::Painter& warm) {
    std::vector<RawButton> out;
    const ds::Palette& pal = ds::palette::dark();
    for (std::uint32_t b : s.buttons) {
        const ds::Node& n = s.tree.at(b);
        const ds::ButtonKind kind = ds::button::kind_of(n.tag);
        RawButton rb;
        rb.r = n.rect;
        rb.radius = kind == ds::ButtonKind::Small ? 8 : kind == ds::ButtonKind::Link ? 4 : 10;
        rb.filled = kind != ds::ButtonKind::Link && kind != ds::ButtonKind::Ghost;
        rb.fill = kind == ds::ButtonKind::Danger ? pal.danger
            : kind == ds::ButtonKind::Primary    ? pal.accent
                                                 : pal.surface_2_flat;
        if (kind == ds::ButtonKind::Secondary || kind == ds::ButtonKind::Icon || kind == ds::ButtonKind::Small)
            rb.gradient = &pal.surface_2;
        rb.bordered = kind != ds::ButtonKind::Primary && kind != ds::ButtonKind::Ghost && kind != ds::ButtonKind::Link;
        rb.border = pal.btn2_border;
        if (const auto l = s.tree.find_descendant(b, "lbl"); l && s.tree.at(*l).text_layout) {
            const ds::Node& ln = s.tree.at(*l);
            const auto runs = ln.text_layout->draw_runs();
            for (const auto& run : *runs) {
                rb.em = run.em_size;
                for (const auto& g : run.glyphs)
                    rb.glyphs.push_back(
                        {g.index, ln.layout_rect.x + g.x, ln.layout_rect.y + ln.text_layout->baseline + g.y});
            }
        }
        if (const auto i = s.tree.find_descendant(b, "i"); i && !s.tree.at(*i).variant.empty())
            if (auto it = warm.icon_cache.find(std::string(s.tree.at(*i).variant)); it != warm.icon_cache.end()) {
                rb.icon = bench::icon_path(*it->second);
                rb.icon_box = s.tree.at(*i).rect;
            }
        out.push_back(std::move(rb));
    }
    return out;
}

void rounded(cairo_t* cr, const ds::Rect& r, float radius) { bench::rounded(cr, r.x, r.y, r.w, r.h, radius); }
using bench::source;

double raw_seconds(cairo_t* cr, const std::vector<RawButton>& buttons, const RawFont& font) {
    const auto start = Clock::now();
    cairo_set_font_face(cr, font.face());
    for (const RawButton& b : buttons) {
        if (b.filled) {
            rounded(cr, b.r, b.radius);
            if (b.gradient) {
                cairo_pattern_t* g = cairo_pattern_create_linear(0, b.r.y, 0, b.r.y + b.r.h);
                for (const ds::ColorStop& st : b.gradient->stops)
                    cairo_pattern_add_color_stop_rgba(g, st.offset, st.color.r / 255.0, st.color.g / 255.0,
                                                      st.color.b / 255.0, st.color.alpha);
                cairo_set_source(cr, g);
                cairo_fill(cr);
                cairo_pattern_destroy(g);
            } else {
                source(cr, b.fill);
                cairo_fill(cr);
            }
        }
        if (b.bordered) {
            const ds::Rect in{b.r.x + 0.5f, b.r.y + 0.5f, b.r.w - 1, b.r.h - 1};
            rounded(cr, in, b.radius - 0.5f);
            source(cr, b.border);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        }
        if (b.icon) {
            cairo_save(cr);
            cairo_identity_matrix(cr);
            cairo_translate(cr, std::floor(b.icon_box.x * kScale + 0.5), std::floor(b.icon_box.y * kScale + 0.5));
            cairo_scale(cr, b.icon_box.w * kScale / 24, b.icon_box.w * kScale / 24);
            cairo_new_path(cr);
            cairo_append_path(cr, b.icon);
            source(cr, b.border);
            cairo_set_line_width(cr, 1.5);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_stroke(cr);
            cairo_restore(cr);
        }
        if (!b.glyphs.empty()) {
            cairo_set_font_size(cr, b.em);
            cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
            cairo_show_glyphs(cr, b.glyphs.data(), static_cast<int>(b.glyphs.size()));
        }
    }
    cairo_surface_flush(cairo_get_target(cr));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

RawFont& raw_font() {
    static RawFont f;
    return f;
}

void report(benchmark::State& state, double kit, double raw) {
    const auto n = static_cast<double>(state.iterations());
    state.counters["kit_us"] = kit * 1e6 / n;
    state.counters["cairo_us"] = raw * 1e6 / n;
    state.counters["ratio_vs_cairo"] = kit / raw;
}

void run(benchmark::State& state, bool with_primary, bool record) {
    Scene s = make_scene(with_primary);
    KitPainter kp(s.width, s.height);
    motion::Transitions transitions;
    const ds::Theme theme = ds::theme::for_frame(s.env, {}, transitions);
    // One frame first, so that the kit's caches are warm and its icons read.
    kp.p.context->BeginDraw();
    ds::paint::paint_tree(kp.p, s.tree, theme, std::nullopt);
    (void)kp.p.context->EndDraw();
    const std::vector<RawButton> raw = raw_buttons(s, kp.p);
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(s.width * kScale)),
                                   static_cast<int>(std::ceil(s.height * kScale)));
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, kScale, kScale);
    double kit = 0, cairo = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (record) {
            kp.p.record.emplace();
            ds::paint::paint_tree(kp.p, s.tree, theme, std::nullopt);
            benchmark::DoNotOptimize(kp.p.record->entries.data());
            kp.p.record.reset();
        } else {
            bench::begin_frame(kp.p);
            kp.p.context->BeginDraw();
            ds::paint::paint_tree(kp.p, s.tree, theme, std::nullopt);
            (void)kp.p.context->EndDraw();
        }
        kit += std::chrono::duration<double>(Clock::now() - start).count();
        cairo += raw_seconds(cr, raw, raw_font());
    }
    report(state, kit, cairo);
    for (const RawButton& b : raw)
        if (b.icon) cairo_path_destroy(b.icon);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

void BM_PlainButtonsDirect(benchmark::State& state) { run(state, false, false); }
void BM_PlainButtonsRecord(benchmark::State& state) { run(state, false, true); }
void BM_MixedButtonsDirect(benchmark::State& state) { run(state, true, false); }
void BM_MixedButtonsRecord(benchmark::State& state) { run(state, true, true); }
BENCHMARK(BM_PlainButtonsDirect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainButtonsRecord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixedButtonsDirect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixedButtonsRecord)->Unit(benchmark::kMicrosecond);

}  // namespace

// A history table of 1,000 rows (and of 100, to show the time does not follow the length) scrolled
// so that 15 rows show, painted by the kit in the direct pass at scale 1.5, against raw Cairo
// drawing the same visible rows in the same run: each row's base fill (the surface gradient) and
// bottom rule and the glyph runs of its six texts.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "core/ui/ds/elements/tables.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/palette.h"
#include "kit_raw.h"
#include "raw_cairo.h"
#include "raw_font.h"

namespace {

using namespace ft;
using Clock = std::chrono::steady_clock;
constexpr float kScale = 1.5f;
constexpr float kRowHeight = 40, kWidth = 818;
constexpr int kShown = 15;

struct Table {
    ds::Tree tree;
    ds::Environment env;
    std::vector<std::uint32_t> rows;
};

Table make_table(int length) {
    Table t;
    t.env.dpi = 144;
    t.tree.at(0).layout.direction = ds::Direction::Column;
    for (int i = 0; i < length; ++i) t.rows.push_back(ds::table_row::build(t.tree, 0, {}));
    layout::layout_tree(t.tree, t.env, kWidth, kRowHeight * static_cast<float>(length + 1));
    return t;
}

// The raw side: one visible row's rectangles and glyph runs.
struct RawRow {
    ds::Rect rect;
    std::vector<std::pair<float, std::vector<cairo_glyph_t>>> runs;  // em size, glyphs
};

std::vector<RawRow> raw_rows(const Table& t, float top) {
    std::vector<RawRow> out;
    for (std::uint32_t r : t.rows) {
        const ds::Rect& rect = t.tree.at(r).rect;
        if (rect.y + rect.h < top || rect.y > top + kShown * kRowHeight) continue;
        RawRow row{rect, {}};
        for (std::uint32_t d : t.tree.descendants(r)) {
            const ds::Node& n = t.tree.at(d);
            if (!n.text_layout) continue;
            for (const auto& run : *n.text_layout->draw_runs()) {
                std::vector<cairo_glyph_t> glyphs;
                for (const auto& k : run.glyphs)
                    glyphs.push_back({k.index, n.layout_rect.x + n.layout.padding.left + k.x,
                                      n.layout_rect.y + n.layout.padding.top + n.text_layout->baseline + k.y - top});
                row.runs.emplace_back(run.em_size, std::move(glyphs));
            }
        }
        out.push_back(std::move(row));
    }
    return out;
}

double raw_seconds(cairo_t* cr, const std::vector<RawRow>& rows, float top, const ds::Palette& p,
                   const bench::RawFont& font) {
    const auto start = Clock::now();
    cairo_set_font_face(cr, font.face());
    for (const RawRow& row : rows) {
        const ds::Rect& r = row.rect;
        // The row's base: the surface gradient, top to bottom.
        cairo_pattern_t* g = cairo_pattern_create_linear(0, r.y - top, 0, r.y - top + r.h);
        for (const ds::ColorStop& st : p.surface_1.stops)
            cairo_pattern_add_color_stop_rgba(g, st.offset, st.color.r / 255.0, st.color.g / 255.0, st.color.b / 255.0,
                                              st.color.alpha);
        cairo_set_source(cr, g);
        cairo_rectangle(cr, r.x, r.y - top, r.w, r.h);
        cairo_fill(cr);
        cairo_pattern_destroy(g);
        bench::source(cr, p.border_subtle);
        cairo_rectangle(cr, r.x, r.y - top + r.h - 1, r.w, 1);
        cairo_fill(cr);
        bench::source(cr, p.text_primary);
        for (const auto& [em, glyphs] : row.runs) {
            cairo_set_font_size(cr, em);
            cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
        }
    }
    cairo_surface_flush(cairo_get_target(cr));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_TableScrolledDirect(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    Table t = make_table(length);
    const float top = kRowHeight * static_cast<float>(length / 2);
    const float height = kShown * kRowHeight;
    bench::KitPainter kp(kWidth, height, kScale);
    // Scrolled: the rows from the middle of the table are the ones in the window.
    kp.p.context->SetTransform(d2d::Matrix3x2F::translation(0, -top) * d2d::Matrix3x2F::scale(kScale, kScale));
    kp.p.visible = ds::Rect{0, top, kWidth, height};
    motion::Transitions transitions;
    const ds::Theme theme = ds::theme::for_frame(t.env, {}, transitions);
    const std::vector<RawRow> raw = raw_rows(t, top);

    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(kWidth * kScale)),
                                   static_cast<int>(std::ceil(height * kScale)));
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, kScale, kScale);
    static const bench::RawFont font;
    double kit = 0, cairo = 0;
    for (auto _ : state) {
        kit += bench::kit_pass(kp, t.tree, theme, false);
        cairo += raw_seconds(cr, raw, top, theme.palette, font);
    }
    bench::report_ratio(state, kit, cairo);
    state.counters["rows_drawn"] = static_cast<double>(raw.size());
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_TableScrolledDirect)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

// The setup window's install page (the popup-window frame widened to 560 with its lockup, a title
// answer line, a note line with its link, a notice slot showing an error message, Cancel and
// Install), built from the element constructors and laid out at scale 1.5 (144 DPI), painted by
// the kit in the record pass and in the direct pass into pixels. Each is reported against raw
// Cairo drawing, in the same run, the same rectangle fills, rounded fills and strokes, lines and
// glyph runs: the raw side replays the drawing calls the kit issued in one traced pass (same
// shapes, same glyph indices and positions, the stored Manrope face), leaving out what a
// hand-written painter would draw from its own caches (shadows, glows, artwork and icon bitmaps).
//
// A second benchmark repaints the area of the hovered Install button only (the painter's visible
// rectangle and the clip set to it, as a frame repaints one damage rectangle). Run with
// --benchmark_repetitions=5 for the p99 across repetitions; each run also reports `iter_p99_ms`.
// Goals: the whole page under 8 ms, the one-button repaint under 1 ms.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "core/ui/ds/layout.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/gpu.h"
#include "ds/setup_pages.h"
#include "paint/percentile.h"
#include "plat/d2d/trace.h"
#include "raw_cairo.h"
#include "raw_font.h"

namespace {

using namespace ft;
using Clock = std::chrono::steady_clock;
constexpr float kScale = 1.5f;
constexpr float kWidth = 624, kHeight = 420;

// ---- the kit's side ----------------------------------------------------------------------------

struct Page {
    ds::Tree tree;
    ds::Environment env;
    ds::testing::SetupPage parts;
    Page() {
        env.dpi = 144;
        ds::Node& root = tree.at(0);
        root.layout.direction = ds::Direction::Column;
        root.layout.padding = ds::Sides::all(32);
        parts = ds::testing::install_page(tree, 0);
        layout::layout_tree(tree, env, kWidth, kHeight);
    }
};

struct KitPainter {
    ds::Painter p;
    d2d::BitmapRef bitmap;
    KitPainter() {
        p = ds::Painter::create(ds::gpu::create_device(ds::GpuDriver::Hardware).value(), false).value();
        p.scale = kScale;
        bitmap = p.context
                     ->CreateBitmap(
                         {static_cast<std::uint32_t>(kWidth * kScale), static_cast<std::uint32_t>(kHeight * kScale)},
                         nullptr, 0,
                         {{d2d::DxgiFormat::B8G8R8A8_UNORM, d2d::AlphaMode::Premultiplied},
                          96,
                          96,
                          d2d::BITMAP_OPTIONS_TARGET})
                     .value();
        p.context->SetTarget(bitmap);
    }
    // One frame as the window host paints it: begin, scale, the tree (through a clip when only a
    // damage rectangle is repainted), end.
    void frame(const Page& page, const ds::Theme& theme, const ds::Rect* damage) {
        p.context->BeginDraw();
        p.context->SetTransform(d2d::Matrix3x2F::scale(kScale, kScale));
        if (damage) {
            p.visible = *damage;
            p.push_clip(*damage);
        } else {
            p.visible.reset();
        }
        ds::paint::paint_tree(p, page.tree, theme, std::nullopt);
        if (damage) p.pop_clip();
        (void)p.context->EndDraw();
    }
    void record(const Page& page, const ds::Theme& theme) {
        p.record.emplace();
        ds::paint::paint_tree(p, page.tree, theme, std::nullopt);
        benchmark::DoNotOptimize(p.record->entries.data());
        p.record.reset();
    }
};

// ---- the raw side: the kit's drawing calls, replayed on Cairo -----------------------------------

// Numbers out of a trace line, read in order from `at`.
struct Reader {
    std::string_view s;
    std::size_t at = 0;
    float next() {
        while (at < s.size() && !(std::isdigit(static_cast<unsigned char>(s[at])) || s[at] == '-')) ++at;
        float v = 0;
        const auto r = std::from_chars(s.data() + at, s.data() + s.size(), v);
        at = static_cast<std::size_t>(r.ptr - s.data());
        return v;
    }
    bool skip_to(std::string_view what) {
        const std::size_t k = s.find(what, at);
        if (k == std::string_view::npos) return false;
        at = k + what.size();
        return true;
    }
    std::vector<float> list(std::string_view name, std::string_view end = " ") {
        std::vector<float> out;
        if (!skip_to(name)) return out;
        const std::size_t stop = s.find(end, at);
        while (at < stop) {
            out.push_back(next());
            if (at < s.size() && s[at] == ':') ++at, out.push_back(next());
            if (at < s.size() && s[at] == ',') ++at;
            else break;
        }
        return out;
    }
};

struct RawOp {
    enum class Kind { Transform, Fill, Stroke, Line, Glyphs } kind;
    double m[6]{};  // Transform
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, radius = 0, width = 1;
    double rgba[4]{0.5, 0.5, 0.5, 1};  // a gradient's colours are not in the trace: grey, as a gradient
    bool gradient = false;
    double em = 0;
    std::vector<cairo_glyph_t> glyphs;
};

void read_brush(Reader& r, RawOp& op) {
    const std::size_t solid = r.s.find("solid(", r.at), linear = r.s.find("linear(", r.at);
    if (linear < solid) {
        op.gradient = true;
        return;
    }
    if (solid == std::string_view::npos) return;
    r.at = solid + 6;
    for (double& c : op.rgba) c = r.next();
}

std::vector<RawOp> parse(const std::vector<std::string>& calls) {
    std::vector<RawOp> out;
    for (const std::string& c : calls) {
        Reader r{c};
        RawOp op{};
        if (c.rfind("SetTransform(", 0) == 0) {
            op.kind = RawOp::Kind::Transform;
            for (double& v : op.m) v = r.next();
        } else if (c.rfind("FillRectangle(", 0) == 0 || c.rfind("FillRoundedRectangle(", 0) == 0 ||
                   c.rfind("DrawRoundedRectangle(", 0) == 0) {
            op.kind = c[0] == 'F' ? RawOp::Kind::Fill : RawOp::Kind::Stroke;
            op.x0 = r.next(), op.y0 = r.next(), op.x1 = r.next(), op.y1 = r.next();
            if (c.find(" r=") != std::string::npos) op.radius = r.next(), (void)r.next();
            read_brush(r, op);
            if (op.kind == RawOp::Kind::Stroke && r.skip_to(" w=")) op.width = r.next();
        } else if (c.rfind("DrawLine(", 0) == 0) {
            op.kind = RawOp::Kind::Line;
            op.x0 = r.next(), op.y0 = r.next(), op.x1 = r.next(), op.y1 = r.next();
            read_brush(r, op);
            if (r.skip_to(" w=")) op.width = r.next();
        } else if (c.rfind("DrawGlyphRun(", 0) == 0) {
            op.kind = RawOp::Kind::Glyphs;
            const double x = r.next(), y = r.next();
            r.skip_to(" em=");
            op.em = r.next();
            const std::vector<float> ids = r.list(" glyphs="), advances = r.list(" advances="),
                                     offsets = r.list(" offsets=");
            double pen = x;
            for (std::size_t i = 0; i < ids.size(); ++i) {
                const double da = 2 * i < offsets.size() ? offsets[2 * i] : 0,
                             dy = 2 * i + 1 < offsets.size() ? offsets[2 * i + 1] : 0;
                op.glyphs.push_back({static_cast<unsigned long>(ids[i]), pen + da, y - dy});
                pen += i < advances.size() ? advances[i] : 0;
            }
            read_brush(r, op);
        } else {
            continue;
        }
        out.push_back(std::move(op));
    }
    return out;
}

using bench::RawFont;

void replay(cairo_t* cr, const std::vector<RawOp>& ops, const RawFont& font) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_set_font_face(cr, font.face());
    for (const RawOp& op : ops) {
        const auto paint_source = [&](double top, double bottom) {
            if (op.gradient) {
                cairo_pattern_t* g = cairo_pattern_create_linear(0, top, 0, bottom);
                cairo_pattern_add_color_stop_rgba(g, 0, 0.4, 0.4, 0.4, 1);
                cairo_pattern_add_color_stop_rgba(g, 1, 0.6, 0.6, 0.6, 1);
                cairo_set_source(cr, g);
                cairo_pattern_destroy(g);
            } else {
                cairo_set_source_rgba(cr, op.rgba[0], op.rgba[1], op.rgba[2], op.rgba[3]);
            }
        };
        switch (op.kind) {
        case RawOp::Kind::Transform: {
            cairo_matrix_t m;
            cairo_matrix_init(&m, op.m[0], op.m[1], op.m[2], op.m[3], op.m[4], op.m[5]);
            cairo_set_matrix(cr, &m);
            break;
        }
        case RawOp::Kind::Fill:
        case RawOp::Kind::Stroke:
            if (op.radius > 0) bench::rounded(cr, op.x0, op.y0, op.x1 - op.x0, op.y1 - op.y0, op.radius);
            else cairo_rectangle(cr, op.x0, op.y0, op.x1 - op.x0, op.y1 - op.y0);
            paint_source(op.y0, op.y1);
            if (op.kind == RawOp::Kind::Fill) {
                cairo_fill(cr);
            } else {
                cairo_set_line_width(cr, op.width);
                cairo_stroke(cr);
            }
            break;
        case RawOp::Kind::Line:
            cairo_move_to(cr, op.x0, op.y0);
            cairo_line_to(cr, op.x1, op.y1);
            paint_source(op.y0, op.y1);
            cairo_set_line_width(cr, op.width);
            cairo_stroke(cr);
            break;
        case RawOp::Kind::Glyphs:
            cairo_set_font_size(cr, op.em);
            paint_source(0, 1);
            cairo_show_glyphs(cr, op.glyphs.data(), static_cast<int>(op.glyphs.size()));
            break;
        }
    }
    cairo_identity_matrix(cr);
    cairo_surface_flush(cairo_get_target(cr));
}

// What the kit's direct pass asked the drawing layer for, captured once.
std::vector<RawOp> kit_calls(const Page& page, const ds::Theme& theme) {
    d2d::ScopedSettings traced(d2d::Backend::Pixels, /*traced=*/true);
    KitPainter kp;
    traced.trace().clear();
    kp.frame(page, theme, nullptr);
    return parse(traced.trace().texts({"SetTransform", "Fill", "Draw"}));
}

struct Raw {
    RawFont font;
    static constexpr int width = static_cast<int>(kWidth * kScale), height = static_cast<int>(kHeight * kScale);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    std::vector<RawOp> ops;
    ~Raw() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

void run(benchmark::State& state, bool record) {
    const Page page;
    motion::Transitions transitions;
    const ds::Theme theme = ds::theme::for_frame(page.env, {}, transitions);
    Raw raw;
    raw.ops = kit_calls(page, theme);
    d2d::ScopedSettings settings(d2d::Backend::Pixels, /*traced=*/false);
    KitPainter kp;
    kp.frame(page, theme, nullptr);  // caches warm, as from the window's second frame on
    double kit = 0, cairo = 0;
    std::vector<double> times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (record) kp.record(page, theme);
        else kp.frame(page, theme, nullptr);
        const auto t1 = Clock::now();
        replay(raw.cr, raw.ops, raw.font);
        const auto t2 = Clock::now();
        const double a = std::chrono::duration<double>(t1 - t0).count();
        kit += a;
        cairo += std::chrono::duration<double>(t2 - t1).count();
        times.push_back(a * 1e3);
        state.SetIterationTime(a);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["kit_ms"] = kit / n * 1e3;
    state.counters["cairo_ms"] = cairo / n * 1e3;
    state.counters["ratio_vs_cairo"] = cairo > 0 ? kit / cairo : 0;
    state.counters["iter_p99_ms"] = bench::p99(times);
    state.counters["raw_calls"] = static_cast<double>(raw.ops.size());
}

void BM_SetupPageDirect(benchmark::State& state) { run(state, false); }
void BM_SetupPageRecord(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_SetupPageDirect)->UseManualTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("p99", bench::p99);
BENCHMARK(BM_SetupPageRecord)->UseManualTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("p99", bench::p99);

// The hovered Install button's area: its rectangle grown by its focus ring and glow reach, rounded
// out to whole device pixels as a frame's damage rectangle is.
void BM_SetupPageHoveredButtonRepaint(benchmark::State& state) {
    Page page;
    page.tree.at(page.parts.install).flags = ds::flags::HOVER;
    motion::Transitions transitions;
    const ds::Theme theme = ds::theme::for_frame(page.env, {}, transitions);
    d2d::ScopedSettings settings(d2d::Backend::Pixels, /*traced=*/false);
    KitPainter kp;
    kp.frame(page, theme, nullptr);
    const ds::Rect b = page.tree.at(page.parts.install).rect;
    const float grow = 6;
    const auto out = [](float v, bool up) { return (up ? std::ceil(v * kScale) : std::floor(v * kScale)) / kScale; };
    const float x0 = out(b.x - grow, false), y0 = out(b.y - grow, false);
    const ds::Rect damage{x0, y0, out(b.x + b.w + grow, true) - x0, out(b.y + b.h + grow, true) - y0};
    std::vector<double> times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        kp.frame(page, theme, &damage);
        const double a = std::chrono::duration<double>(Clock::now() - t0).count();
        times.push_back(a * 1e3);
        state.SetIterationTime(a);
    }
    state.counters["iter_p99_ms"] = bench::p99(times);
}
BENCHMARK(BM_SetupPageHoveredButtonRepaint)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("p99", bench::p99);

}  // namespace

// A page of the selection and value controls (every catalogue state of the icon tile, value box,
// segmented control, tabs, slider, chip and entry row) and one of the window kinds (every state of
// the confirmation dialog, the popup-window frame and the scrim) at scale 1.5 (144 DPI), painted by the kit
// in the record pass and in the direct pass into pixels, each reported with its ratio to raw Cairo
// drawing the same rounded fills, strokes, layers and glyph runs in the same run. The raw side
// replays the kit's own operation list (gradients as two-stop vertical gradients) and leaves out
// what Cairo has no plain call for: the stroke icons, the blurred and spread shadows and the sweep.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "core/ui/ds/layout.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/registry.h"
#include "ds/op_reader.h"
#include "kit_raw.h"
#include "raw_cairo.h"
#include "raw_font.h"

namespace {

using namespace ft;
using Clock = std::chrono::steady_clock;
constexpr float kScale = 1.5f;
constexpr float kWidth = 1400;
constexpr std::string_view controls[] = {"icon", "valuebox", "segmented", "tabs", "slider", "chip", "entry-row"};
constexpr std::string_view windows[] = {"dialog-confirm", "popup-window", "scrim"};

// ---- the page ------------------------------------------------------------------------------------

ds::BuildProps props_for(std::string_view tag) {
    ds::BuildProps p;
    const auto text = [](std::string_view s) { return ds::NodeText{ds::NodeText::Static{s}}; };
    if (tag == "segmented" || tag == "tabs") p.texts = {text("Light"), text("Dark"), text("System")};
    if (tag == "chip") {
        p.label = text("Created");
        p.icon = "filter";
        p.texts = {text("128")};
    }
    if (tag == "slider" || tag == "valuebox") p.value = 30;
    return p;
}

struct Page {
    ds::Tree tree;
    ds::Environment env;
    float height = 0;
};

Page make_page(std::span<const std::string_view> tags, float height) {
    Page page;
    page.env.dpi = 144;
    ds::Node& root = page.tree.at(0);
    root.layout.direction = ds::Direction::Row;
    root.layout.wrap = true;
    root.layout.gap = 16;
    root.layout.line_gap = 16;
    root.layout.padding = ds::Sides::all(16);
    page.height = height;
    for (std::string_view tag : tags) {
        const ds::ElementSpec* spec = ds::registry::find_spec(tag);
        for (std::string_view variant : spec->variants) {
            const std::uint32_t n = spec->build(page.tree, 0, props_for(tag));
            spec->set_variant(page.tree, n, variant);
        }
    }
    layout::layout_tree(page.tree, page.env, kWidth, height);
    return page;
}


// ---- raw Cairo -----------------------------------------------------------------------------------


// One step of the raw drawing, read from the kit's operation list.
struct RawOp {
    enum class Kind { Fill, Stroke, PushLayer, PopLayer, PushClip, PopClip, Glyphs } kind = Kind::Fill;
    float x = 0, y = 0, w = 0, h = 0, radius = 0, width = 0, opacity = 1;
    std::vector<ds::Color> colours;  // one: solid; more: gradient stops
    std::vector<cairo_glyph_t> glyphs;
    float em = 14;
};

RawOp make(RawOp::Kind kind, std::vector<float> box = {}, float width = 0, float opacity = 1,
           std::vector<ds::Color> colours = {}) {
    RawOp o;
    o.kind = kind;
    box.resize(5, 0.0f);
    o.x = box[0], o.y = box[1], o.w = box[2], o.h = box[3], o.radius = box[4];
    o.width = width;
    o.opacity = opacity;
    o.colours = std::move(colours);
    return o;
}

std::vector<ds::Color> colours(const std::string& op) {
    std::vector<ds::Color> out;
    for (std::size_t at = op.find('#'); at != std::string::npos; at = op.find('#', at + 1)) {
        const auto v = static_cast<std::uint32_t>(std::stoul(op.substr(at + 1, 8), nullptr, 16));
        out.push_back(ds::Color{float(v >> 24) / 255, std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
    }
    return out;
}

// The glyphs of every laid-out text, in tree order, matched to the kit's text operations in turn.
std::vector<RawOp> glyph_runs(const Page& page) {
    std::vector<RawOp> out;
    for (std::uint32_t d : page.tree.descendants(0)) {
        const ds::Node& n = page.tree.at(d);
        if (!n.text_layout) continue;
        RawOp g = make(RawOp::Kind::Glyphs);
        for (const auto& run : *n.text_layout->draw_runs()) {
            g.em = run.em_size;
            for (const auto& k : run.glyphs)
                g.glyphs.push_back({k.index, n.layout_rect.x + n.layout.padding.left + k.x,
                                    n.layout_rect.y + n.layout.padding.top + n.text_layout->baseline + k.y});
        }
        out.push_back(std::move(g));
    }
    return out;
}

std::vector<RawOp> raw_ops(const Page& page, const std::vector<std::string>& trace) {
    std::vector<RawOp> out;
    const std::vector<RawOp> runs = glyph_runs(page);
    std::size_t next_run = 0;
    for (const std::string& op : trace) {
        const std::vector<float> a = ds::testing::op_args(op);
        if (ds::testing::op_is(op, "fill_rect") || ds::testing::op_is(op, "stroke_rect")) {
            const bool fill = ds::testing::op_is(op, "fill_rect");
            out.push_back(make(fill ? RawOp::Kind::Fill : RawOp::Kind::Stroke, {a[0], a[1], a[2], a[3], a[4]},
                               fill ? 0 : a[5], 1, colours(op)));
        } else if (ds::testing::op_is(op, "fill_stroke_rect")) {
            const std::vector<ds::Color> c = colours(op);
            if (c.size() == 2) out.push_back(make(RawOp::Kind::Fill, {a[0] + 1, a[1] + 1, a[2] - 2, a[3] - 2, a[4]}, 0, 1, {c[0]}));
            out.push_back(make(RawOp::Kind::Stroke, {a[0], a[1], a[2], a[3], a[4]}, 1, 1, {c.back()}));
        } else if (ds::testing::op_is(op, "push_layer")) {
            out.push_back(make(RawOp::Kind::PushLayer, {}, 0, a.back()));
        } else if (ds::testing::op_is(op, "pop_layer")) {
            out.push_back(make(RawOp::Kind::PopLayer));
        } else if (ds::testing::op_is(op, "push_clip")) {
            out.push_back(make(RawOp::Kind::PushClip, a));
        } else if (ds::testing::op_is(op, "pop_clip")) {
            out.push_back(make(RawOp::Kind::PopClip));
        } else if (ds::testing::op_is(op, "text") && next_run < runs.size()) {
            RawOp g = runs[next_run++];
            g.colours = colours(op);
            out.push_back(std::move(g));
        }
    }
    // Each layer's bounds: the union of what is drawn inside it, grown by a pixel for antialiasing.
    std::vector<std::size_t> open;
    std::vector<std::array<float, 4>> bounds;
    for (std::size_t i = 0; i < out.size(); ++i) {
        RawOp& o = out[i];
        if (o.kind == RawOp::Kind::PushLayer) {
            open.push_back(i);
            bounds.push_back({1e9f, 1e9f, -1e9f, -1e9f});
        } else if (o.kind == RawOp::Kind::PopLayer && !open.empty()) {
            RawOp& push = out[open.back()];
            const auto b = bounds.back();
            push.x = b[0] - 1, push.y = b[1] - 1, push.w = std::max(0.0f, b[2] - b[0] + 2), push.h = std::max(0.0f, b[3] - b[1] + 2);
            o.opacity = push.opacity;
            open.pop_back();
            bounds.pop_back();
            if (!bounds.empty()) {
                auto& outer = bounds.back();
                outer = {std::min(outer[0], push.x), std::min(outer[1], push.y), std::max(outer[2], push.x + push.w),
                         std::max(outer[3], push.y + push.h)};
            }
        } else if (!bounds.empty()) {
            float x0 = o.x, y0 = o.y, x1 = o.x + o.w, y1 = o.y + o.h;
            if (o.kind == RawOp::Kind::Glyphs) {
                x0 = y0 = 1e9f, x1 = y1 = -1e9f;
                for (const cairo_glyph_t& g : o.glyphs) {
                    x0 = std::min(x0, float(g.x)), x1 = std::max(x1, float(g.x) + o.em);
                    y0 = std::min(y0, float(g.y) - o.em), y1 = std::max(y1, float(g.y) + o.em / 3);
                }
            }
            auto& b = bounds.back();
            b = {std::min(b[0], x0), std::min(b[1], y0), std::max(b[2], x1), std::max(b[3], y1)};
        }
    }
    return out;
}

const bench::RawFont& raw_font() {
    static const bench::RawFont font;
    return font;
}

double raw_seconds(cairo_t* cr, const std::vector<RawOp>& ops, const bench::RawFont& font) {
    const auto start = Clock::now();
    cairo_set_font_face(cr, font.face());
    for (const RawOp& o : ops) {
        switch (o.kind) {
            case RawOp::Kind::Fill:
            case RawOp::Kind::Stroke: {
                const bool fill = o.kind == RawOp::Kind::Fill;
                const float in = fill ? 0 : o.width / 2;
                bench::rounded(cr, o.x + in, o.y + in, o.w - 2 * in, o.h - 2 * in, std::max(0.0f, o.radius - in));
                cairo_pattern_t* g = nullptr;
                if (o.colours.size() > 1) {
                    g = cairo_pattern_create_linear(0, o.y, 0, o.y + o.h);
                    for (std::size_t i = 0; i < o.colours.size(); ++i) {
                        const ds::Color& c = o.colours[i];
                        cairo_pattern_add_color_stop_rgba(g, double(i) / double(o.colours.size() - 1), c.r / 255.0,
                                                          c.g / 255.0, c.b / 255.0, c.alpha);
                    }
                    cairo_set_source(cr, g);
                } else if (!o.colours.empty()) {
                    bench::source(cr, o.colours.front());
                }
                if (fill) {
                    cairo_fill(cr);
                } else {
                    cairo_set_line_width(cr, o.width);
                    cairo_stroke(cr);
                }
                if (g) cairo_pattern_destroy(g);
                break;
            }
            case RawOp::Kind::PushLayer:
                // A group only as large as what it holds, as the kit's layer.
                cairo_save(cr);
                cairo_rectangle(cr, o.x, o.y, o.w, o.h);
                cairo_clip(cr);
                cairo_push_group(cr);
                break;
            case RawOp::Kind::PopLayer:
                cairo_pop_group_to_source(cr);
                cairo_paint_with_alpha(cr, o.opacity);
                cairo_restore(cr);
                break;
            case RawOp::Kind::PushClip:
                cairo_save(cr);
                cairo_rectangle(cr, o.x, o.y, o.w, o.h);
                cairo_clip(cr);
                break;
            case RawOp::Kind::PopClip: cairo_restore(cr); break;
            case RawOp::Kind::Glyphs:
                if (o.glyphs.empty()) break;
                cairo_set_font_size(cr, o.em);
                if (!o.colours.empty()) bench::source(cr, o.colours.front());
                cairo_show_glyphs(cr, o.glyphs.data(), static_cast<int>(o.glyphs.size()));
                break;
        }
    }
    cairo_surface_flush(cairo_get_target(cr));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void run(benchmark::State& state, bool record, std::span<const std::string_view> tags, float height) {
    Page page = make_page(tags, height);
    bench::KitPainter kp(kWidth, height, kScale);
    motion::Transitions transitions;
    const ds::Theme theme = ds::theme::for_frame(page.env, {}, transitions);

    // The kit's operations, once, for the raw side to replay.
    std::vector<std::string> trace;
    kp.p.op_trace = &trace;
    kp.p.record.emplace();
    ds::registry::paint_tree(kp.p, page.tree, theme, std::nullopt);
    kp.p.record.reset();
    kp.p.op_trace = nullptr;
    const std::vector<RawOp> raw = raw_ops(page, trace);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(kWidth * kScale)),
                                                          static_cast<int>(std::ceil(height * kScale)));
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, kScale, kScale);
    double kit = 0, cairo = 0;
    for (auto _ : state) {
        kit += bench::kit_pass(kp, page.tree, theme, record);
        cairo += raw_seconds(cr, raw, raw_font());
    }
    bench::report_ratio(state, kit, cairo);
    state.counters["raw_ops"] = static_cast<double>(raw.size());
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

void BM_ControlsPageDirect(benchmark::State& state) { run(state, false, controls, 1400); }
void BM_ControlsPageRecord(benchmark::State& state) { run(state, true, controls, 1400); }
void BM_WindowsPageDirect(benchmark::State& state) { run(state, false, windows, 3000); }
void BM_WindowsPageRecord(benchmark::State& state) { run(state, true, windows, 3000); }
BENCHMARK(BM_ControlsPageDirect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ControlsPageRecord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowsPageDirect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowsPageRecord)->Unit(benchmark::kMicrosecond);

}  // namespace

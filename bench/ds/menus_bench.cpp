// The popups the window host builds while the wizard runs, each against raw HarfBuzz shaping the
// same texts in the same run (the stored Manrope font at the tooltip's and the rows' sizes):
//  - a path tooltip's hinted text for a 215-character path (every component measured to test
//    whether it fits on a line), its first component new in each iteration (argument 0) or all of
//    its components new (argument 1) (goal: at most 1.5 times the raw shaping of its segments);
//  - a dropdown's option list of 200 options at scale 1.5 built, laid out and painted in the
//    record pass and the direct pass (goal: inside one 16.7 ms frame), against shaping its labels
//    and counts.
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "core/ui/ds/elements/menus.h"
#include "core/ui/ds/elements/tooltip.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/gpu.h"
#include "plat/d2d/trace.h"
#include "raw_shaper.h"

namespace {

using namespace ft;
// Processor time, so that other work on a shared machine does not count.
struct Clock {
    using time_point = std::clock_t;
    static time_point now() { return std::clock(); }
};
double since(Clock::time_point start) { return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC; }

void report(benchmark::State& state, double kit, double raw) {
    const auto n = static_cast<double>(state.iterations());
    state.counters["kit_us"] = kit * 1e6 / n;
    state.counters["harfbuzz_us"] = raw * 1e6 / n;
    state.counters["ratio_vs_harfbuzz"] = kit / raw;
}

// The path's segments as the tooltip cuts them: after each backslash, between "}" and "{".
std::vector<std::string> segments_of(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (path[i] == '\\' || (path[i] == '}' && i + 1 < path.size() && path[i + 1] == '{')) {
            out.push_back(path.substr(start, i + 1 - start));
            start = i + 1;
        }
    if (start < path.size()) out.push_back(path.substr(start));
    return out;
}

void BM_PathTooltipText(benchmark::State& state) {
    bench::RawShaper shaper(13);
    const ds::Environment env;
    const bool all_new = state.range(0) == 1;
    std::uint64_t n = 0;
    double kit = 0, raw = 0;
    for (auto _ : state) {
        // 215 characters: its first component, or every one, not seen before.
        const std::string salt = std::to_string(100000 + ++n % 900000);
        const std::string id = all_new ? salt : "100000";
        std::string path = "C:\\ProgramData\\Packages\\Cache" + salt + "\\{7A41C9E2-3D58-4B6F-8E12-C05D9B" + id +
            "}{B83E0F15-92C4-4D7A-A6E9-1F24D8" + id + "}\\{8D1F3C2A-5B7E-4E21-9C4A-2F6B0E" + id + "}\\Thumbnails" + id +
            "\\{4C6A2E91-D07B-4F38-B5A1-93E6F2" + id + "}\\thumb-index.dat";
        path.resize(215, 'x');
        ds::Tree tree;
        const std::uint32_t tip = ds::tooltip::add(tree, 0, ds::NodeText{}, true);
        auto start = Clock::now();
        ds::tooltip::path_text(tree, tip, path, env, true, 544);
        kit += since(start);
        benchmark::DoNotOptimize(tree.at(tip).name);
        start = Clock::now();
        std::int64_t sum = 0;
        for (const std::string& s : segments_of(path)) sum += shaper.shape(s);
        benchmark::DoNotOptimize(sum);
        raw += since(start);
    }
    report(state, kit, raw);
}
BENCHMARK(BM_PathTooltipText)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A painter drawing into pixels at scale 1.5, its drawing calls not traced.
struct ListPainter {
    d2d::ScopedSettings settings{d2d::Backend::Pixels, /*traced=*/false};
    ds::Painter p;
    ListPainter(float w, float h) {
        p = ds::Painter::create(ds::gpu::create_device(ds::GpuDriver::Hardware).value(), false).value();
        p.scale = 1.5f;
        p.context->SetTransform(d2d::Matrix3x2F::scale(1.5f, 1.5f));
        const auto bitmap = p.context
                                ->CreateBitmap({static_cast<std::uint32_t>(std::ceil(w * 1.5f)),
                                                static_cast<std::uint32_t>(std::ceil(h * 1.5f))},
                                               nullptr, 0,
                                               {{d2d::DxgiFormat::B8G8R8A8_UNORM, d2d::AlphaMode::Premultiplied},
                                                96,
                                                96,
                                                d2d::BITMAP_OPTIONS_TARGET})
                                .value();
        p.context->SetTarget(bitmap);
    }
};

void BM_OptionList200(benchmark::State& state) {
    bench::RawShaper shaper(14);
    ds::Environment env;
    env.dpi = 144;
    motion::Transitions transitions;
    const ds::Theme theme = ds::theme::for_frame(env, {}, transitions);
    // The popup shows the list in a window of at most 720 DIPs; what lies below is not drawn.
    ListPainter lp(440, 720);
    lp.p.visible = ds::Rect{0, 0, 440, 720};
    std::uint64_t n = 0;
    double kit = 0, raw = 0;
    for (auto _ : state) {
        ds::BuildProps props;
        std::vector<std::string> texts;
        for (int i = 0; i < 200; ++i) {
            texts.push_back("process-" + std::to_string(i) + "-" + std::to_string(++n) + ".exe");
            props.texts.push_back(ds::NodeText{ds::NodeText::Owned{texts.back()}});
            props.extras.push_back({1, static_cast<std::uint64_t>(i * 37)});
            texts.push_back(std::to_string(i * 37));
        }
        props.value = 3;
        auto start = Clock::now();
        ds::Tree tree;
        const std::uint32_t list = ds::dropdown_menu::build(tree, 0, props);
        layout::layout_tree(tree, env, 420, 100000);
        lp.p.record.emplace();
        ds::paint::paint_tree(lp.p, tree, theme, std::nullopt);
        lp.p.record.reset();
        lp.p.context->BeginDraw();
        ds::paint::paint_tree(lp.p, tree, theme, std::nullopt);
        (void)lp.p.context->EndDraw();
        benchmark::DoNotOptimize(tree.at(list).rect);
        kit += since(start);
        start = Clock::now();
        std::int64_t sum = 0;
        for (const std::string& t : texts) sum += shaper.shape(t);
        benchmark::DoNotOptimize(sum);
        raw += since(start);
    }
    report(state, kit, raw);
    state.counters["share_of_frame"] = kit * 1e3 / static_cast<double>(state.iterations()) / 16.7;
}
BENCHMARK(BM_OptionList200)->Unit(benchmark::kMillisecond);

}  // namespace

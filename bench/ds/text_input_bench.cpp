// One keystroke at the end of a 2,000-character text in a focused text area at 144 DPI: the new
// text stored, the tree laid out again, and both paint passes (record and direct) with the
// selection's range hit test and the caret's position hit test; reported with its ratio to raw
// HarfBuzz shaping the same text in the same run. The goal is under 4 ms a keystroke.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/ui/ds/elements/inputs.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/node_paint.h"
#include "kit_painter.h"
#include "raw_shaper.h"

namespace {

using namespace ft;
using Clock = std::chrono::steady_clock;
using bench::KitPainter;

void BM_KeystrokeAtTheEndOf2000Characters(benchmark::State& state) {
    layout::use_interface_language();
    constexpr float width = 400, height = 300;
    ds::Environment env;
    env.dpi = 144;
    ds::Tree tree;
    tree.at(0).layout.direction = ds::Direction::Column;
    tree.at(0).layout.padding = ds::Sides::all(16);
    const std::uint32_t area = ds::textarea::add(tree, 0, ds::NodeText{ds::NodeText::Static{"Why"}},
                                                 ds::NodeText{ds::NodeText::Static{"Tell me more"}});
    ds::textarea::set_text(tree, area, ds::textarea::sample_text(1999));
    tree.at(area).flags = ds::flags::FOCUS | ds::flags::FOCUS_VISIBLE;
    layout::layout_tree(tree, env, width, height);

    KitPainter kp(width, height);
    motion::Transitions transitions;
    const ds::Theme theme = ds::theme::for_frame(env, {}, transitions);
    const std::vector<char32_t> base = ds::inputs::to_chars(ds::textarea::sample_text(1994));

    double kit = 0, raw = 0;
    std::size_t n = 0;
    for (auto _ : state) {
        // The last six letters count the keystrokes, so that no cache has seen the text before.
        std::vector<char32_t> chars = base;
        for (std::size_t k = 0, v = n++; k < 6; ++k, v /= 26) chars.push_back(static_cast<char32_t>(U'a' + v % 26));
        const std::string shaped = ds::inputs::chars_to_string(std::vector<char32_t>(chars));
        const auto start = Clock::now();
        // The window host's keystroke: the text with a selection of the last ten characters.
        ds::inputs::set_text(tree, area, std::move(chars), 1990, 2000);
        layout::layout_tree(tree, env, width, height);
        kp.p.record.emplace();
        ds::paint::paint_tree(kp.p, tree, theme, std::nullopt);
        benchmark::DoNotOptimize(kp.p.record->entries.data());
        kp.p.record.reset();
        kp.p.context->BeginDraw();
        ds::paint::paint_tree(kp.p, tree, theme, std::nullopt);
        (void)kp.p.context->EndDraw();
        kit += std::chrono::duration<double>(Clock::now() - start).count();
        raw += bench::RawShaper::shared().seconds({shaped});
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["kit_ms"] = kit * 1e3 / iterations;
    state.counters["harfbuzz_ms"] = raw * 1e3 / iterations;
    state.counters["ratio_vs_harfbuzz"] = kit / raw;
}
BENCHMARK(BM_KeystrokeAtTheEndOf2000Characters)->Unit(benchmark::kMillisecond);

}  // namespace

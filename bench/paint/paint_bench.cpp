// The reference scene at 560 × 400 DIPs: painted into pixels at each scale, and the record pass
// alone (what every frame costs before anything is drawn). With repetitions the pixel runs also
// report their p99.
#include <benchmark/benchmark.h>

#include "paint/golden_scene.h"
#include "paint/percentile.h"
#include "plat/d2d/trace.h"

namespace ft::ds {
namespace {

constexpr float kWidth = 560, kHeight = 400;

void direct_paint(benchmark::State& state) {
    const float scale = static_cast<float>(state.range(0)) / 100.0f;
    d2d::ScopedSettings settings(d2d::Backend::Pixels, /*traced=*/false);
    testing::SceneTarget target(kWidth, kHeight, scale);
    for (auto _ : state) benchmark::DoNotOptimize(target.render(palette::dark()));
    state.SetLabel("scale " + std::to_string(scale).substr(0, 4));
}
BENCHMARK(direct_paint)
    ->Arg(100)
    ->Arg(150)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("p99", bench::p99);

void record_pass(benchmark::State& state) {
    d2d::ScopedSettings settings(d2d::Backend::Trace, /*traced=*/false);
    testing::SceneTarget target(kWidth, kHeight, 1.0f);
    Painter& p = target.painter;
    const DeviceRect surface{0, 0, static_cast<std::int32_t>(kWidth), static_cast<std::int32_t>(kHeight)};
    for (auto _ : state) {
        PaintRecord::begin(p, surface, 0);
        p.record->open_node(0, surface);
        testing::paint_scene(p, palette::dark(), kWidth, kHeight);
        p.record->close_node();
        benchmark::DoNotOptimize(PaintRecord::finish(p));
    }
}
BENCHMARK(record_pass)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ft::ds

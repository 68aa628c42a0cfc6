// The blur of float images and the shadow masks: blur_mask against a straightforward separable
// box blur of the same buffer in the same run (the ratio is the figure to watch), and a card's
// shadows drawn with the mask cache cold and warm.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "core/ui/ds/paint/blur.h"
#include "paint/golden_scene.h"

namespace ft::ds {
namespace {

using Clock = std::chrono::steady_clock;

blur::FloatImage card_image(int w, int h) {
    blur::FloatImage img = blur::FloatImage::blank(0, 0, w, h);
    for (int y = h / 4; y < 3 * h / 4; ++y)
        for (int x = w / 4; x < 3 * w / 4; ++x) img.at(x, y)[3] = 255;
    return img;
}

// Three box passes a direction over the alpha channel, radius r, edges repeated.
void box_blur(std::vector<float>& a, std::vector<float>& tmp, int w, int h, int r) {
    const float inv = 1.0f / static_cast<float>(2 * r + 1);
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            float sum = 0;
            for (int k = -r; k <= r; ++k) sum += a[static_cast<std::size_t>(y * w + std::clamp(k, 0, w - 1))];
            for (int x = 0; x < w; ++x) {
                tmp[static_cast<std::size_t>(y * w + x)] = sum * inv;
                sum += a[static_cast<std::size_t>(y * w + std::min(x + r + 1, w - 1))] -
                       a[static_cast<std::size_t>(y * w + std::max(x - r, 0))];
            }
        }
        for (int x = 0; x < w; ++x) {
            float sum = 0;
            for (int k = -r; k <= r; ++k) sum += tmp[static_cast<std::size_t>(std::clamp(k, 0, h - 1) * w + x)];
            for (int y = 0; y < h; ++y) {
                a[static_cast<std::size_t>(y * w + x)] = sum * inv;
                sum += tmp[static_cast<std::size_t>(std::min(y + r + 1, h - 1) * w + x)] -
                       tmp[static_cast<std::size_t>(std::max(y - r, 0) * w + x)];
            }
        }
    }
}

void blur_mask_vs_box_blur(benchmark::State& state) {
    const float sigma = static_cast<float>(state.range(0)) / 10.0f;
    const int w = 256, h = 192;
    const blur::FloatImage img = card_image(w, h);
    const int r = std::max(1, static_cast<int>(sigma * 0.87f));  // three boxes of 2r + 1 ≈ the Gaussian
    std::vector<float> a(static_cast<std::size_t>(w * h)), tmp(a.size());
    double ours = 0, raw = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(blur::blur_mask(img, {0, 0, w, h}, {0, 0, w, h}, sigma, sigma));
        auto t1 = Clock::now();
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = img.pixels[i][3];
        box_blur(a, tmp, w, h, r);
        benchmark::DoNotOptimize(a.data());
        auto t2 = Clock::now();
        ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
        raw += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["blur_mask_ms"] = ours / n;
    state.counters["box_blur_ms"] = raw / n;
    state.counters["ratio"] = raw > 0 ? ours / raw : 0;
}
BENCHMARK(blur_mask_vs_box_blur)->Arg(20)->Arg(40)->Arg(100)->Unit(benchmark::kMillisecond);

void shadow_masks(benchmark::State& state) {
    const bool warm = state.range(0) == 1;
    d2d::ScopedSettings settings(d2d::Backend::Pixels, /*traced=*/false);
    testing::SceneTarget target(560, 400, 1.5f);
    Painter& p = target.painter;
    p.context->BeginDraw();
    p.context->SetTransform(d2d::Matrix3x2F::scale(1.5f, 1.5f));
    const Palette& c = palette::dark();
    const ShadowLayer focus[] = {{0, 0, 0, 2, c.bg, 0}, {0, 0, 0, 4, c.focus_ring, 0}};
    const ShadowLayer glow[] = {{0, 6, 18, -6, Color{0.6f, 255, 122, 26}, 0}};
    for (auto _ : state) {
        if (!warm) p.bitmap_cache.clear();
        p.shadow({20, 20, 300, 160}, 12, c.sh_2, true);
        p.shadow({20, 200, 120, 32}, 8, focus, true);
        p.shadow({160, 200, 120, 32}, 10, glow, true);
    }
    (void)p.context->EndDraw();
    state.SetLabel(warm ? "warm" : "cold");
}
BENCHMARK(shadow_masks)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ft::ds

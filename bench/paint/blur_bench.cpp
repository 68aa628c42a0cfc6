// The blur of float images and the shadow masks: blur_mask against a straightforward separable
// box blur of the same buffer in the same run (the ratio is the figure to watch), and a card's
// shadows drawn with the mask cache cold and warm.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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

// Three box passes a direction over `ch` interleaved channels, radius r, edges repeated.
void box_blur(std::vector<float>& a, std::vector<float>& tmp, int w, int h, int r, int ch = 1) {
    const float inv = 1.0f / static_cast<float>(2 * r + 1);
    const auto at = [ch](int x, int y, int w_, int c) { return static_cast<std::size_t>((y * w_ + x) * ch + c); };
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y)
            for (int c = 0; c < ch; ++c) {
                float sum = 0;
                for (int k = -r; k <= r; ++k) sum += a[at(std::clamp(k, 0, w - 1), y, w, c)];
                for (int x = 0; x < w; ++x) {
                    tmp[at(x, y, w, c)] = sum * inv;
                    sum += a[at(std::min(x + r + 1, w - 1), y, w, c)] - a[at(std::max(x - r, 0), y, w, c)];
                }
            }
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < ch; ++c) {
                float sum = 0;
                for (int k = -r; k <= r; ++k) sum += tmp[at(x, std::clamp(k, 0, h - 1), w, c)];
                for (int y = 0; y < h; ++y) {
                    a[at(x, y, w, c)] = sum * inv;
                    sum += tmp[at(x, std::min(y + r + 1, h - 1), w, c)] - tmp[at(x, std::max(y - r, 0), w, c)];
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

// The drawing layer's blur effect as the painter's effect groups use it (a card recorded into a
// command list, blurred and drawn back) against the same box blur of the buffer the effect blurs:
// the card grown by 3σ on every side, in four channels (the effect blurs colour too).
void effect_blur_vs_box_blur(benchmark::State& state) {
    const float sigma = static_cast<float>(state.range(0)) / 10.0f;
    const int cw = 128, ch = 96, pad = static_cast<int>(std::ceil(3 * sigma));
    const int w = cw + 2 * pad, h = ch + 2 * pad;
    d2d::ScopedSettings settings(d2d::Backend::Pixels, /*traced=*/false);
    testing::SceneTarget target(256 + 2.0f * static_cast<float>(pad), 192 + 2.0f * static_cast<float>(pad), 1.0f);
    Painter& p = target.painter;
    const int r = std::max(1, static_cast<int>(sigma * 0.87f));
    std::vector<float> a(static_cast<std::size_t>(w * h * 4)), tmp(a.size()), card(a.size());
    for (int y = pad; y < pad + ch; ++y)
        for (int x = pad; x < pad + cw; ++x)
            for (int c = 0; c < 4; ++c) card[static_cast<std::size_t>((y * w + x) * 4 + c)] = c == 3 ? 255.0f : 160.0f;
    const Rect whole{0, 0, target.w, target.h};
    const Rect shape{64, 48, static_cast<float>(cw), static_cast<float>(ch)};
    double ours = 0, raw = 0;
    p.context->BeginDraw();
    for (auto _ : state) {
        auto t0 = Clock::now();
        p.begin_effect(whole);
        p.fill_solid(shape, Color{1, 40, 90, 200});
        p.end_effect(GroupEffect::blur_by(sigma), 1);
        auto t1 = Clock::now();
        std::copy(card.begin(), card.end(), a.begin());
        box_blur(a, tmp, w, h, r, 4);
        benchmark::DoNotOptimize(a.data());
        auto t2 = Clock::now();
        ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
        raw += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    (void)p.context->EndDraw();
    const double n = static_cast<double>(state.iterations());
    state.counters["effect_ms"] = ours / n;
    state.counters["box_blur_ms"] = raw / n;
    state.counters["ratio"] = raw > 0 ? ours / raw : 0;
}
BENCHMARK(effect_blur_vs_box_blur)->Arg(20)->Arg(40)->Arg(100)->Unit(benchmark::kMillisecond);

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

// What the kit's drawing benchmarks share: the kit's painter drawing into a pixel bitmap, one timed
// pass of it over a tree, and the ratio report against the raw side.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>

#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/gpu.h"
#include "core/ui/ds/paint/painter.h"
#include "plat/d2d/trace.h"

namespace ft::bench {

// The kit's painter at `scale` over a transparent bitmap of w × h DIPs, without the call trace.
struct KitPainter {
    d2d::ScopedSettings settings{d2d::Backend::Pixels, /*traced=*/false};
    ds::Painter p;
    d2d::BitmapRef bitmap;
    KitPainter(float w, float h, float scale) {
        p = ds::Painter::create(ds::gpu::create_device(ds::GpuDriver::Hardware).value(), false).value();
        p.scale = scale;
        p.context->SetTransform(d2d::Matrix3x2F::scale(scale, scale));
        bitmap = p.context
                     ->CreateBitmap({static_cast<std::uint32_t>(std::ceil(w * scale)),
                                     static_cast<std::uint32_t>(std::ceil(h * scale))},
                                    nullptr, 0,
                                    {{d2d::DxgiFormat::B8G8R8A8_UNORM, d2d::AlphaMode::Premultiplied},
                                     96,
                                     96,
                                     d2d::BITMAP_OPTIONS_TARGET})
                     .value();
        p.context->SetTarget(bitmap);
    }
};

// One pass of the kit over the tree, in seconds: the record pass (fingerprints only) or the direct
// pass into the bitmap.
inline double kit_pass(KitPainter& kp, const ds::Tree& tree, const ds::Theme& theme, bool record) {
    const auto start = std::chrono::steady_clock::now();
    if (record) {
        kp.p.record.emplace();
        ds::paint::paint_tree(kp.p, tree, theme, std::nullopt);
        benchmark::DoNotOptimize(kp.p.record->entries.data());
        kp.p.record.reset();
    } else {
        kp.p.context->BeginDraw();
        ds::paint::paint_tree(kp.p, tree, theme, std::nullopt);
        (void)kp.p.context->EndDraw();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The kit's and raw Cairo's time per iteration and their ratio.
inline void report_ratio(benchmark::State& state, double kit, double raw) {
    const auto n = static_cast<double>(state.iterations());
    state.counters["kit_us"] = kit * 1e6 / n;
    state.counters["cairo_us"] = raw * 1e6 / n;
    state.counters["ratio_vs_cairo"] = kit / raw;
}
}  // namespace ft::bench

// What the kit's drawing benchmarks share: the kit's painter drawing into a pixel bitmap, and the
// stored Manrope font as a Cairo font face for the raw side.
#pragma once

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/gpu.h"
#include "core/ui/ds/paint/painter.h"
#include "plat/d2d/trace.h"
#include "stored_font.h"

namespace ft::bench {

// The kit's painter at `scale` over a transparent bitmap of w × h DIPs, without the call trace.
struct KitPainter {
    d2d::ScopedSettings settings{d2d::Backend::Pixels, /*traced=*/false};
    ds::Painter p;
    d2d::BitmapRef bitmap;
    KitPainter(float w, float h, float scale) {
        p = ds::Painter::create(ds::gpu::create_device(ds::gpu::HARDWARE).value(), false).value();
        p.scale = scale;
        p.context->SetTransform(d2d::Matrix3x2F::scale(scale, scale));
        bitmap = p.context
                     ->CreateBitmap({static_cast<std::uint32_t>(std::ceil(w * scale)),
                                     static_cast<std::uint32_t>(std::ceil(h * scale))},
                                    nullptr, 0,
                                    {{d2d::DxgiFormat::B8G8R8A8_UNORM, d2d::AlphaMode::Premultiplied}, 96, 96,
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
        ds::registry::paint_tree(kp.p, tree, theme, std::nullopt);
        benchmark::DoNotOptimize(kp.p.record->entries.data());
        kp.p.record.reset();
    } else {
        kp.p.context->BeginDraw();
        ds::registry::paint_tree(kp.p, tree, theme, std::nullopt);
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

// The stored Manrope font as a Cairo font face, loaded once per process.
class RawFont {
public:
    RawFont() {
        ttf_ = manrope_ttf();
        if (FT_Init_FreeType(&library_) ||
            FT_New_Memory_Face(library_, ttf_.data(), static_cast<FT_Long>(ttf_.size()), 0, &face_))
            std::abort();
        cairo_face_ = cairo_ft_font_face_create_for_ft_face(face_, 0);
    }
    ~RawFont() {
        cairo_font_face_destroy(cairo_face_);
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    RawFont(const RawFont&) = delete;
    RawFont& operator=(const RawFont&) = delete;
    cairo_font_face_t* face() const { return cairo_face_; }

    static const RawFont& get() {
        static const RawFont font;
        return font;
    }

private:
    std::vector<std::uint8_t> ttf_;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    cairo_font_face_t* cairo_face_ = nullptr;
};

}  // namespace ft::bench

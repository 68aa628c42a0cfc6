// The kit's painter on the pixel back end, drawing into a bitmap of the given size in DIPs at the
// benchmarks' scale of 1.5 (144 DPI).
#pragma once

#include <cmath>
#include <cstdint>

#include "core/ui/ds/paint/gpu.h"
#include "core/ui/ds/paint/painter.h"
#include "plat/d2d/trace.h"

namespace ft::bench {

inline constexpr float kScale = 1.5f;

struct KitPainter {
    d2d::ScopedSettings settings{d2d::Backend::Pixels, /*traced=*/false};
    ds::Painter p;
    d2d::BitmapRef bitmap;
    KitPainter(float width, float height) {
        p = ds::Painter::create(ds::gpu::create_device(ds::GpuDriver::Hardware).value(), false).value();
        p.scale = kScale;
        p.context->SetTransform(d2d::Matrix3x2F::scale(kScale, kScale));
        const auto w = static_cast<std::uint32_t>(std::ceil(width * kScale));
        const auto h = static_cast<std::uint32_t>(std::ceil(height * kScale));
        bitmap = p.context
                     ->CreateBitmap({w, h}, nullptr, 0,
                                    {{d2d::DxgiFormat::B8G8R8A8_UNORM, d2d::AlphaMode::Premultiplied},
                                     96,
                                     96,
                                     d2d::BITMAP_OPTIONS_TARGET})
                     .value();
        p.context->SetTarget(bitmap);
    }
};

}  // namespace ft::bench

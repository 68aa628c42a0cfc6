// A painter on a device of its own, drawing either into the trace (what it asks the drawing layer
// to do) or into a pixel bitmap.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ui/ds/paint/gpu.h"
#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "plat/d2d/device.h"

namespace ft::ds::testing {

struct TracePainter {
    d2d::ScopedSettings settings;
    Painter p;

    explicit TracePainter(float scale = 1.0f, d2d::Backend backend = d2d::Backend::Trace) : settings(backend) {
        p = Painter::create(gpu::create_device(GpuDriver::Hardware).value(), false).value();
        p.scale = scale;
        p.context->SetTransform(d2d::Matrix3x2F::scale(scale, scale));
        settings.trace().clear();
    }
    // The traced calls whose text starts with one of the prefixes.
    std::vector<std::string> calls(std::initializer_list<std::string_view> prefixes = {}) const {
        return settings.trace().texts(prefixes);
    }
    // The drawing calls only.
    std::vector<std::string> draws() const {
        return calls({"Fill", "Draw", "PushAxis", "PopAxis", "PushLayer", "PopLayer"});
    }
    void clear() { settings.trace().clear(); }
};

// A painter drawing into a transparent bitmap of w × h DIPs at the scale.
struct PixelPainter : TracePainter {
    d2d::BitmapRef bitmap;

    PixelPainter(float w, float h, float scale = 1.0f) : TracePainter(scale, d2d::Backend::Pixels) {
        const auto pw = static_cast<std::uint32_t>(std::ceil(w * scale));
        const auto ph = static_cast<std::uint32_t>(std::ceil(h * scale));
        bitmap = p.context
                     ->CreateBitmap({pw, ph}, nullptr, 0,
                                    {{d2d::DxgiFormat::B8G8R8A8_UNORM, d2d::AlphaMode::Premultiplied},
                                     96,
                                     96,
                                     d2d::BITMAP_OPTIONS_TARGET})
                     .value();
        p.context->SetTarget(bitmap);
        p.context->BeginDraw();
    }
    // Ends the drawing and gives the bitmap's pixels.
    const d2d::Surface& finish() {
        EXPECT_EQ(p.context->EndDraw(), d2d::S_OK);
        return bitmap->pixels();
    }
};

// The environment, running effects and transition store of one frame, and its theme.
struct FrameTheme {
    Environment env;
    motion::Transitions transitions;
    std::vector<EffectPhase> effects;
    Theme theme() { return theme::for_frame(env, effects, transitions); }
};

}  // namespace ft::ds::testing

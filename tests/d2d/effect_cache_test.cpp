// The device's store of computed effect pictures: a picture is drawn again from the store only
// when every value it was made from is the same, what it draws then is exactly what computing it
// draws, and a lost device keeps nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plat/d2d/device.h"

namespace ft::d2d {
namespace {

// A blurred, faded radial glow drawn as the kit draws one: the gradient recorded into a command
// list on a second context, blurred, faded by a colour matrix, and drawn under a clip.
struct Glow {
    Ellipse ellipse{{40, 40}, 14, 9};
    std::vector<GradientStop> stops{
        {0, {1, 0.8f, 0.2f, 1}}, {0.5f, {0.9f, 0.3f, 0.1f, 0.8f}}, {1, {0.9f, 0.3f, 0.1f, 0}}};
    float brush_opacity = 1;
    Matrix3x2F transform = Matrix3x2F::scale(1.5f, 1.5f) * Matrix3x2F::translation(-20, -20);
    AntialiasMode antialias = AntialiasMode::PerPrimitive;
    RectF list_clip{0, 0, 80, 80};
    float sigma = 4;
    float fade = 0.7f;
    RectF clip{10, 10, 70, 70};
};

struct CacheCanvas {
    DeviceRef device;
    DeviceContextRef dc, pooled;
    BitmapRef target;

    CacheCanvas() {
        auto dxgi = query_dxgi_device(D3D11CreateDevice(DriverType::Warp, 0, 7).value()).value();
        device = D2D1CreateFactory(FactoryType::SingleThreaded).value()->CreateDevice(dxgi).value();
        dc = device->CreateDeviceContext(DeviceContextOptions::None).value();
        pooled = device->CreateDeviceContext(DeviceContextOptions::None).value();
        target =
            dc->CreateBitmap({80, 80}, nullptr, 0,
                             {{DxgiFormat::B8G8R8A8_UNORM, AlphaMode::Premultiplied}, 96, 96, BITMAP_OPTIONS_TARGET})
                .value();
        dc->SetTarget(target);
    }

    // Records `draw` into a closed command list on the second context.
    CommandListRef record(const std::function<void(DeviceContext&)>& draw) {
        CommandListRef list = pooled->CreateCommandList().value();
        pooled->SetTarget(list);
        pooled->BeginDraw();
        draw(*pooled);
        EXPECT_EQ(pooled->EndDraw(), S_OK);
        pooled->SetTarget(nullptr);
        EXPECT_EQ(list->Close(), S_OK);
        return list;
    }

    // Draws the picture under the clip onto a cleared target; the target's pixels afterwards.
    std::vector<std::uint32_t> draw_image(const ImageRef& image, RectF clip) {
        dc->BeginDraw();
        dc->Clear({0.1f, 0.2f, 0.3f, 1});
        dc->PushAxisAlignedClip(clip, AntialiasMode::Aliased);
        dc->DrawImage(image, InterpolationMode::Linear, CompositeMode::SourceOver);
        dc->PopAxisAlignedClip();
        EXPECT_EQ(dc->EndDraw(), S_OK);
        std::vector<std::uint32_t> px;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 80; ++x) px.push_back(target->pixels().pixel(x, y));
        return px;
    }

    ImageRef glow_image(const Glow& g) {
        const CommandListRef list = record([&](DeviceContext& c) {
            c.SetAntialiasMode(g.antialias);
            c.PushAxisAlignedClip(g.list_clip, AntialiasMode::Aliased);
            c.SetTransform(g.transform);
            BrushRef brush = c.CreateRadialGradientBrush(
                                  {g.ellipse.point, {0, 0}, g.ellipse.radius_x, g.ellipse.radius_y},
                                  c.CreateGradientStopCollection(g.stops, Gamma::Gamma_2_2, ExtendMode::Clamp).value())
                                 .value();
            brush->SetOpacity(g.brush_opacity);
            c.FillEllipse(g.ellipse, brush);
            c.SetTransform(Matrix3x2F::identity());
            c.PopAxisAlignedClip();
        });
        EffectRef blur = dc->CreateEffect(EffectId::GaussianBlur).value();
        blur->SetInput(0, list);
        EXPECT_EQ(blur->SetValue(GAUSSIANBLUR_PROP_STANDARD_DEVIATION, g.sigma), S_OK);
        EffectRef fade = dc->CreateEffect(EffectId::ColorMatrix).value();
        fade->SetInput(0, blur->GetOutput());
        Matrix5x4F m;
        for (int i = 0; i < 3; ++i) m.m[i][i] = 1;
        m.m[3][3] = g.fade;
        EXPECT_EQ(fade->SetValue(COLORMATRIX_PROP_COLOR_MATRIX, m), S_OK);
        return fade->GetOutput();
    }

    std::vector<std::uint32_t> draw(const Glow& g) { return draw_image(glow_image(g), g.clip); }

    EffectCache& cache() { return device->effect_cache(); }
};

// What the glow draws computed afresh, on a device that has never seen it.
std::vector<std::uint32_t> computed(const Glow& g) {
    CacheCanvas fresh;
    return fresh.draw(g);
}

TEST(EffectCache, OnlyTheSameValuesDrawFromTheStore) {
    struct Case {
        const char* change;
        std::function<void(Glow&)> apply;
        bool hit;
    };
    const Case cases[] = {
        {"nothing", [](Glow&) {}, true},
        {"a smaller clip inside the stored one",
         [](Glow& g) {
             g.clip = {20, 25, 50, 60};
         },
         true},
        {"a larger clip",
         [](Glow& g) {
             g.clip = {0, 0, 80, 80};
         },
         false},
        {"the ellipse's centre", [](Glow& g) { g.ellipse.point.x += 0.25f; }, false},
        {"the ellipse's radius", [](Glow& g) { g.ellipse.radius_y = 10; }, false},
        {"a stop's colour", [](Glow& g) { g.stops[1].color.g = 0.31f; }, false},
        {"a stop's position", [](Glow& g) { g.stops[1].position = 0.55f; }, false},
        {"one more stop",
         [](Glow& g) {
             g.stops.push_back({1, {0, 0, 0, 0}});
         },
         false},
        {"the brush's opacity", [](Glow& g) { g.brush_opacity = 0.9f; }, false},
        {"the transform", [](Glow& g) { g.transform.dx += 1; }, false},
        {"the antialiasing", [](Glow& g) { g.antialias = AntialiasMode::Aliased; }, false},
        {"the recorded clip",
         [](Glow& g) {
             g.list_clip = {0, 0, 60, 80};
         },
         false},
        {"the blur", [](Glow& g) { g.sigma = 4.5f; }, false},
        {"the fade", [](Glow& g) { g.fade = 0.69f; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        ScopedSettings settings(Backend::Pixels, /*traced=*/false);
        CacheCanvas canvas;
        const Glow base;
        canvas.draw(base);
        ASSERT_EQ(canvas.cache().size(), 1u);
        Glow changed = base;
        c.apply(changed);
        const std::uint64_t hits = canvas.cache().hits(), misses = canvas.cache().misses();
        const std::vector<std::uint32_t> drawn = canvas.draw(changed);
        EXPECT_EQ(canvas.cache().hits() - hits, c.hit ? 1u : 0u);
        EXPECT_EQ(canvas.cache().misses() - misses, c.hit ? 0u : 1u);
        // Stored or not, the pixels are the ones computing the picture gives.
        EXPECT_TRUE(drawn == computed(changed));
    }
}

// A recorded bitmap can change its pixels between two frames: a picture drawn from one is never
// kept, so the change shows.
TEST(EffectCache, APictureOfABitmapIsComputedEveryTime) {
    ScopedSettings settings(Backend::Pixels, /*traced=*/false);
    CacheCanvas canvas;
    const std::uint32_t red[16] = {0xffff0000u, 0xffff0000u, 0xffff0000u, 0xffff0000u, 0xffff0000u, 0xffff0000u,
                                   0xffff0000u, 0xffff0000u, 0xffff0000u, 0xffff0000u, 0xffff0000u, 0xffff0000u,
                                   0xffff0000u, 0xffff0000u, 0xffff0000u, 0xffff0000u};
    const BitmapProperties1 props{{DxgiFormat::B8G8R8A8_UNORM, AlphaMode::Premultiplied}, 96, 96, BITMAP_OPTIONS_NONE};
    BitmapRef picture = canvas.dc->CreateBitmap({4, 4}, nullptr, 0, props).value();
    const BitmapRef filled = canvas.dc->CreateBitmap({4, 4}, red, 16, props).value();
    const auto blurred = [&] {
        const CommandListRef list = canvas.record([&](DeviceContext& c) {
            c.DrawBitmap(picture, {30, 30, 50, 50}, 1, InterpolationMode::NearestNeighbor, nullptr);
        });
        EffectRef blur = canvas.dc->CreateEffect(EffectId::GaussianBlur).value();
        blur->SetInput(0, list);
        EXPECT_EQ(blur->SetValue(GAUSSIANBLUR_PROP_STANDARD_DEVIATION, 2.0f), S_OK);
        return canvas.draw_image(blur->GetOutput(), {0, 0, 80, 80});
    };
    const std::vector<std::uint32_t> empty = blurred();
    ASSERT_EQ(picture->CopyFromBitmap({0, 0}, *filled, {0, 0, 4, 4}), S_OK);
    const std::vector<std::uint32_t> red_glow = blurred();
    EXPECT_NE(empty[40 * 80 + 40], red_glow[40 * 80 + 40]);
    EXPECT_EQ(canvas.cache().size(), 0u);
    EXPECT_EQ(canvas.cache().hits(), 0u);
}

TEST(EffectCache, ALostDeviceKeepsNothing) {
    for (const HRESULT loss : {DXGI_ERROR_DEVICE_REMOVED, DXGI_ERROR_DEVICE_RESET, D2DERR_RECREATE_TARGET}) {
        ScopedSettings settings(Backend::Pixels, /*traced=*/false);
        CacheCanvas canvas;
        const Glow glow;
        canvas.draw(glow);
        ASSERT_EQ(canvas.cache().size(), 1u);
        inject("EndDraw", loss);
        canvas.dc->BeginDraw();
        EXPECT_EQ(canvas.dc->EndDraw(), loss);
        EXPECT_EQ(canvas.cache().size(), 0u);
        // The next frame computes the glow again.
        const std::uint64_t misses = canvas.cache().misses();
        EXPECT_TRUE(canvas.draw(glow) == computed(glow));
        EXPECT_EQ(canvas.cache().misses(), misses + 1);
    }
    // Any other failure of the end of drawing leaves the store as it was.
    ScopedSettings settings(Backend::Pixels, /*traced=*/false);
    CacheCanvas canvas;
    canvas.draw(Glow{});
    inject("EndDraw", E_FAIL);
    canvas.dc->BeginDraw();
    EXPECT_EQ(canvas.dc->EndDraw(), E_FAIL);
    EXPECT_EQ(canvas.cache().size(), 1u);
}

// Many different pictures keep at most the store's bound, the latest ones.
TEST(EffectCache, KeepsTheMostRecentWithinItsBound) {
    ScopedSettings settings(Backend::Pixels, /*traced=*/false);
    CacheCanvas canvas;
    Glow g;
    const std::size_t n = EffectCache::MAX_ENTRIES + 5;
    for (std::size_t i = 0; i < n; ++i) {
        g.ellipse.point.x = 30 + static_cast<float>(i) * 0.5f;
        canvas.draw(g);
    }
    EXPECT_EQ(canvas.cache().size(), EffectCache::MAX_ENTRIES);
    const std::uint64_t hits = canvas.cache().hits();
    canvas.draw(g);  // the last one is kept
    EXPECT_EQ(canvas.cache().hits(), hits + 1);
    g.ellipse.point.x = 30;  // the first one is not
    canvas.draw(g);
    EXPECT_EQ(canvas.cache().hits(), hits + 1);
}

}  // namespace
}  // namespace ft::d2d

// The effects computed over premultiplied pixels: what they keep (the amount of ink), where they
// put the picture, and how far they grow it.
#include <gtest/gtest.h>

#include <cmath>

#include "plat/d2d/device.h"

namespace ft::d2d {
namespace {

struct Recorder {
    ScopedSettings settings{Backend::Pixels, /*traced=*/false};
    DeviceContextRef dc;
    CommandListRef list;

    // A command list holding an opaque white square (10, 10)–(20, 20).
    Recorder() {
        auto dxgi = query_dxgi_device(D3D11CreateDevice(DriverType::Warp, 0, 7).value()).value();
        auto device = D2D1CreateFactory(FactoryType::SingleThreaded).value()->CreateDevice(dxgi).value();
        dc = device->CreateDeviceContext(DeviceContextOptions::None).value();
        list = dc->CreateCommandList().value();
        dc->SetTarget(list);
        dc->BeginDraw();
        dc->FillRectangle({10, 10, 20, 20}, dc->CreateSolidColorBrush({1, 1, 1, 1}).value());
        EXPECT_EQ(dc->EndDraw(), S_OK);
        dc->SetTarget(nullptr);
        EXPECT_EQ(list->Close(), S_OK);
    }
    EffectRef effect(EffectId id, ImageRef input) {
        EffectRef e = dc->CreateEffect(id).value();
        e->SetInput(0, std::move(input));
        return e;
    }
};

double alpha_sum(const PixelImage& img) {
    double sum = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) sum += img.pixels.pixel(x, y) >> 24;
    return sum / 255.0;
}

TEST(Effects, CommandListRendersAtItsDevicePosition) {
    Recorder r;
    PixelImage img = render_image(*r.list);
    EXPECT_EQ(img.x, 10);
    EXPECT_EQ(img.y, 10);
    EXPECT_EQ(img.width(), 10);
    EXPECT_DOUBLE_EQ(alpha_sum(img), 100.0);
}

TEST(Effects, BlurKeepsTheInkAndGrowsByThreeDeviations) {
    for (float sigma : {1.0f, 6.0f}) {
        Recorder r;
        EffectRef blur = r.effect(EffectId::GaussianBlur, r.list);
        ASSERT_EQ(blur->SetValue(GAUSSIANBLUR_PROP_STANDARD_DEVIATION, sigma), S_OK);
        PixelImage img = render_image(*blur);
        const int pad = static_cast<int>(std::ceil(3 * sigma));
        EXPECT_EQ(img.x, 10 - pad) << sigma;
        EXPECT_EQ(img.width(), 10 + 2 * pad) << sigma;
        EXPECT_NEAR(alpha_sum(img), 100.0, 1.5) << sigma;
        // The centre stays the brightest point and the picture stays symmetric.
        const int c = 15 - img.x;
        EXPECT_GE(img.pixels.pixel(c, c) >> 24, img.pixels.pixel(c - 4, c) >> 24);
        EXPECT_EQ(img.pixels.pixel(c - 3, c) >> 24, img.pixels.pixel(c + 2, c) >> 24) << sigma;
    }
}

TEST(Effects, ShadowIsTheTintedBlurredAlpha) {
    Recorder r;
    EffectRef shadow = r.effect(EffectId::Shadow, r.list);
    ASSERT_EQ(shadow->SetValue(SHADOW_PROP_BLUR_STANDARD_DEVIATION, 0.0f), S_OK);
    ASSERT_EQ(shadow->SetValue(SHADOW_PROP_COLOR, ColorF{1, 0, 0, 0.5f}), S_OK);
    PixelImage img = render_image(*shadow);
    EXPECT_EQ(img.pixels.pixel(5, 5), 0x80800000u);  // red at half alpha where the square was
}

TEST(Effects, AffineMovesByFractionsWithLinearInterpolation) {
    Recorder r;
    EffectRef moved = r.effect(EffectId::AffineTransform2D, r.list);
    ASSERT_EQ(moved->SetValue(AFFINE_PROP_TRANSFORM_MATRIX, Matrix3x2F::translation(0.5f, 0)), S_OK);
    PixelImage img = render_image(*moved);
    EXPECT_EQ(img.x, 10);
    EXPECT_EQ(img.width(), 11);
    EXPECT_NEAR(static_cast<int>(img.pixels.pixel(0, 5) >> 24), 128, 2);   // left edge half covered
    EXPECT_EQ(img.pixels.pixel(5, 5) >> 24, 255u);
    EXPECT_NEAR(static_cast<int>(img.pixels.pixel(10, 5) >> 24), 128, 2);  // right edge half covered
}

TEST(Effects, ColorMatrixWorksOnStraightColour) {
    Recorder r;
    EffectRef m = r.effect(EffectId::ColorMatrix, r.list);
    Matrix5x4F half_alpha;
    half_alpha.m[0][0] = half_alpha.m[1][1] = 1;
    half_alpha.m[2][2] = 0;  // no blue
    half_alpha.m[3][3] = 0.5f;
    ASSERT_EQ(m->SetValue(COLORMATRIX_PROP_COLOR_MATRIX, half_alpha), S_OK);
    ASSERT_EQ(m->SetValue(COLORMATRIX_PROP_CLAMP_OUTPUT, std::uint32_t{1}), S_OK);
    EXPECT_EQ(render_image(*m).pixels.pixel(5, 5), 0x80808000u);
}

TEST(Effects, CompositeLaysInputsInOrder) {
    Recorder r;
    EffectRef shadow = r.effect(EffectId::Shadow, r.list);
    ASSERT_EQ(shadow->SetValue(SHADOW_PROP_COLOR, ColorF{0, 0, 0, 1}), S_OK);
    ASSERT_EQ(shadow->SetValue(SHADOW_PROP_BLUR_STANDARD_DEVIATION, 0.0f), S_OK);
    EffectRef moved = r.effect(EffectId::AffineTransform2D, shadow->GetOutput());
    ASSERT_EQ(moved->SetValue(AFFINE_PROP_TRANSFORM_MATRIX, Matrix3x2F::translation(3, 3)), S_OK);
    EffectRef both = r.effect(EffectId::Composite, moved->GetOutput());
    both->SetInput(1, r.list);
    PixelImage img = render_image(*both);
    EXPECT_EQ(img.width(), 13);
    EXPECT_EQ(img.pixels.pixel(5, 5), 0xffffffffu);    // the picture over its shadow
    EXPECT_EQ(img.pixels.pixel(11, 11), 0xff000000u);  // the shadow where the picture is not
    EXPECT_EQ(img.pixels.pixel(11, 1), 0u);
}

}  // namespace
}  // namespace ft::d2d

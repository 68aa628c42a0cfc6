// The effects computed over premultiplied pixels: what they keep (the amount of ink), where they
// put the picture, and how far they grow it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "plat/d2d/device.h"

// Blocks of 8 KiB and more taken through operator new while `large_blocks` points somewhere: the
// effects' pixel buffers and float planes are such blocks.
namespace {
thread_local std::size_t* large_blocks = nullptr;
}  // namespace

void* operator new(std::size_t n) {
    if (large_blocks && n >= (std::size_t{8} << 10)) ++*large_blocks;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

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
    EXPECT_NEAR(static_cast<int>(img.pixels.pixel(0, 5) >> 24), 128, 2);  // left edge half covered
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
    EXPECT_EQ(img.pixels.pixel(5, 5), 0xffffffffu);  // the picture over its shadow
    EXPECT_EQ(img.pixels.pixel(11, 11), 0xff000000u);  // the shadow where the picture is not
    EXPECT_EQ(img.pixels.pixel(11, 1), 0u);
}

// A picture with soft edges and colour everywhere: an antialiased ellipse at a fraction of a
// pixel, a translucent square over it and an opaque bar.
CommandListRef varied_picture(DeviceContext& dc) {
    CommandListRef list = dc.CreateCommandList().value();
    dc.SetTarget(list);
    dc.BeginDraw();
    dc.FillEllipse({{30.3f, 24.6f}, 17.2f, 11.7f}, dc.CreateSolidColorBrush({0.9f, 0.5f, 0.1f, 1}).value());
    dc.FillRectangle({22.5f, 15, 47, 39.5f}, dc.CreateSolidColorBrush({0.1f, 0.3f, 0.8f, 0.6f}).value());
    dc.FillRectangle({8, 40, 52, 44}, dc.CreateSolidColorBrush({1, 1, 1, 1}).value());
    EXPECT_EQ(dc.EndDraw(), S_OK);
    dc.SetTarget(nullptr);
    EXPECT_EQ(list->Close(), S_OK);
    return list;
}

EffectRef blurred(Recorder& r, const ImageRef& in, float sigma) {
    EffectRef e = r.effect(EffectId::GaussianBlur, in);
    (void)e->SetValue(GAUSSIANBLUR_PROP_STANDARD_DEVIATION, sigma);
    return e;
}

struct Chain {
    const char* name;
    std::function<ImageRef(Recorder&, const ImageRef&)> make;
};

const Chain kChains[] = {
    {"blur 1.5 (kernel)", [](Recorder& r, const ImageRef& in) { return ImageRef(blurred(r, in, 1.5f)); }},
    {"blur 4 (boxes)", [](Recorder& r, const ImageRef& in) { return ImageRef(blurred(r, in, 4.0f)); }},
    {"blur 12, faded",
     [](Recorder& r, const ImageRef& in) {
         EffectRef fade = r.effect(EffectId::ColorMatrix, blurred(r, in, 12.0f));
         Matrix5x4F m;
         for (int i = 0; i < 3; ++i) m.m[i][i] = 1;
         m.m[3][3] = 0.7f;
         (void)fade->SetValue(COLORMATRIX_PROP_COLOR_MATRIX, m);
         return ImageRef(fade);
     }},
    {"shadow 6 moved under the picture",
     [](Recorder& r, const ImageRef& in) {
         EffectRef sh = r.effect(EffectId::Shadow, in);
         (void)sh->SetValue(SHADOW_PROP_BLUR_STANDARD_DEVIATION, 6.0f);
         (void)sh->SetValue(SHADOW_PROP_COLOR, ColorF{0.2f, 0, 0.4f, 0.5f});
         EffectRef moved = r.effect(EffectId::AffineTransform2D, sh);
         (void)moved->SetValue(AFFINE_PROP_TRANSFORM_MATRIX, Matrix3x2F::translation(3, 5));
         EffectRef both = r.effect(EffectId::Composite, moved);
         both->SetInput(1, in);
         return ImageRef(both);
     }},
    {"offset by fractions of a blur",
     [](Recorder& r, const ImageRef& in) {
         EffectRef moved = r.effect(EffectId::AffineTransform2D, blurred(r, in, 3.0f));
         (void)moved->SetValue(AFFINE_PROP_TRANSFORM_MATRIX, Matrix3x2F::translation(0.4f, -2.7f));
         return ImageRef(moved);
     }},
};

// Inside what is needed an effect gives exactly the pixels it gives whole, and it gives nothing
// outside it: a blur cut to its clip must not change at the cut.
TEST(Effects, WhatIsNeededIsTheSamePixelsAsTheWholePicture) {
    const PixelRect needs[] = {
        {0, 0, 15, 15}, {12, -5, 30, 22}, {25, 25, 27, 27}, {-60, 30, 140, 31}, {-80, -80, 160, 160}};
    for (const Chain& chain : kChains) {
        Recorder r;
        const ImageRef image = chain.make(r, varied_picture(*r.dc));
        const PixelImage whole = render_image(*image);
        ASSERT_GT(whole.width(), 0) << chain.name;
        for (const PixelRect& need : needs) {
            const PixelImage cut = render_image(*image, &need);
            SCOPED_TRACE(std::string(chain.name) + " need " + std::to_string(need.left) + "," +
                         std::to_string(need.top));
            ASSERT_GT(cut.width(), 0);
            EXPECT_GE(cut.x, need.left);
            EXPECT_GE(cut.y, need.top);
            EXPECT_LE(cut.x + cut.width(), need.right);
            EXPECT_LE(cut.y + cut.height(), need.bottom);
            int differing = 0;
            for (int y = need.top; y < need.bottom; ++y)
                for (int x = need.left; x < need.right; ++x)
                    differing += whole.pixels.pixel(x - whole.x, y - whole.y) != cut.pixels.pixel(x - cut.x, y - cut.y);
            EXPECT_EQ(differing, 0);
        }
        // Wholly beyond the blur's reach nothing is computed.
        const PixelRect far{200, 200, 240, 240};
        EXPECT_EQ(render_image(*image, &far).width(), 0) << chain.name;
    }
}

// Once warm, rendering a blurred picture again takes no large block: its pixel buffers and float
// planes are reused, not allocated per frame.
TEST(Effects, ARepeatedBlurTakesNoNewLargeBlocks) {
    Recorder r;
    const ImageRef image = kChains[3].make(r, varied_picture(*r.dc));
    const PixelRect need{0, 0, 60, 60};
    const std::uint32_t first = render_image(*image, &need).pixels.pixel(30, 30);
    {
        // The count sees such blocks.
        std::size_t blocks = 0;
        large_blocks = &blocks;
        std::vector<float> block(1 << 12);
        large_blocks = nullptr;
        EXPECT_EQ(blocks, 1u);
    }
    std::size_t blocks = 0;
    large_blocks = &blocks;
    for (int frame = 0; frame < 3; ++frame) {
        const PixelImage again = render_image(*image, &need);
        EXPECT_EQ(again.pixels.pixel(30, 30), first);
    }
    large_blocks = nullptr;
    EXPECT_EQ(blocks, 0u);
}

// Many small pictures given back at once (the pictures a device kept, say) fill the spare
// buffers before a frame's large ones come back: those must still be kept and reused.
TEST(Effects, SmallBuffersGivenBackDoNotCrowdOutLargeOnes) {
    std::size_t blocks = 0;
    // A thread of its own, whose spare buffers start empty.
    std::thread([&] {
        Recorder r;
        const ImageRef image = kChains[3].make(r, varied_picture(*r.dc));
        {
            std::vector<PixelImage> small;
            for (int i = 0; i < 20; ++i) small.push_back(render_image(*r.list));
        }
        const PixelRect need{0, 0, 60, 60};
        (void)render_image(*image, &need);
        (void)render_image(*image, &need);
        large_blocks = &blocks;
        for (int frame = 0; frame < 3; ++frame) (void)render_image(*image, &need);
        large_blocks = nullptr;
    }).join();
    EXPECT_EQ(blocks, 0u);
}

}  // namespace
}  // namespace ft::d2d

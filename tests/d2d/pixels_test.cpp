// The Cairo back end draws what it is told, in premultiplied B8G8R8A8, under the transform, clips
// and layers it was given.
#include <gtest/gtest.h>

#include "plat/d2d/device.h"

namespace ft::d2d {
namespace {

// A device context drawing into a fresh transparent bitmap.
struct PixelTarget {
    // Members are initialised in declaration order, so the Pixels back end is selected before the
    // constructor body creates the device context.
    ScopedSettings settings{Backend::Pixels, /*traced=*/false};
    DeviceContextRef dc;
    BitmapRef bitmap;

    // Builds the same factory, device and context chain as the geometry tests. It gives them a
    // transparent w×h target, 40×40 by default, and leaves the context in BeginDraw.
    explicit PixelTarget(std::uint32_t w = 40, std::uint32_t h = 40) {
        auto dxgi = query_dxgi_device(D3D11CreateDevice(DriverType::Hardware, 0, 7).value()).value();
        auto device = D2D1CreateFactory(FactoryType::SingleThreaded).value()->CreateDevice(dxgi).value();
        dc = device->CreateDeviceContext(DeviceContextOptions::None).value();
        bitmap =
            dc->CreateBitmap({w, h}, nullptr, 0,
                             {{DxgiFormat::B8G8R8A8_UNORM, AlphaMode::Premultiplied}, 96, 96, BITMAP_OPTIONS_TARGET})
                .value();
        dc->SetTarget(bitmap);
        dc->BeginDraw();
    }
    // Each read ends the draw (which must return S_OK) so the pixels are current. It then reopens
    // drawing, so later fills in the same test still work.
    std::uint32_t at(int x, int y) {
        EXPECT_EQ(dc->EndDraw(), S_OK);
        dc->BeginDraw();
        return bitmap->pixels().pixel(x, y);
    }
    BrushRef solid(ColorF c) { return dc->CreateSolidColorBrush(c).value(); }
};

TEST(Pixels, SolidFillIsPremultipliedAndFollowsTheTransform) {
    PixelTarget t;
    // The matrix scales by 2 and shifts x by 4. The rectangle 0..5 therefore covers device x 4..14
    // and y 0..10.
    t.dc->SetTransform(Matrix3x2F{2, 0, 0, 2, 4, 0});
    t.dc->FillRectangle({0, 0, 5, 5}, t.solid({1, 0, 0, 0.5f}));
    // Red 1.0 at alpha 0.5 becomes alpha 0x80 with red premultiplied to 0x80.
    EXPECT_EQ(t.at(4, 0), 0x80800000u);  // inside: red at half alpha, premultiplied
    EXPECT_EQ(t.at(13, 9), 0x80800000u);
    EXPECT_EQ(t.at(14, 0), 0u);  // (5·2 + 4) is the first pixel outside
    EXPECT_EQ(t.at(4, 10), 0u);
}

TEST(Pixels, AliasedClipCutsOnWholePixelsAndPopRestores) {
    PixelTarget t;
    // The right clip edge of 10.5 falls mid-pixel. Aliased clipping must take or drop column 10
    // whole, while column 9 is fully inside.
    t.dc->PushAxisAlignedClip({0, 0, 10.5f, 40}, AntialiasMode::Aliased);
    t.dc->FillRectangle({0, 0, 40, 20}, t.solid({0, 0, 1, 1}));
    t.dc->PopAxisAlignedClip();
    // This fill is unclipped and reaches x = 30 only because PopAxisAlignedClip restored the full
    // target.
    t.dc->FillRectangle({0, 20, 40, 40}, t.solid({0, 1, 0, 1}));
    const std::uint32_t edge = t.at(10, 5);
    EXPECT_TRUE(edge == 0u || edge == 0xff0000ffu) << std::hex << edge;  // never half covered
    EXPECT_EQ(t.at(9, 5), 0xff0000ffu);
    EXPECT_EQ(t.at(30, 5), 0u);
    EXPECT_EQ(t.at(30, 30), 0xff00ff00u);
}

TEST(Pixels, LayerWithOpacityAndRoundedMask) {
    PixelTarget t;
    auto factory = D2D1CreateFactory(FactoryType::SingleThreaded).value();
    auto mask = factory->CreateRoundedRectangleGeometry({{0, 0, 40, 40}, 12, 12}).value();
    // The layer has infinite bounds, a rounded-rectangle geometric mask with radius 12, the
    // identity transform and opacity 0.5.
    t.dc->PushLayer({infinite_rect(), mask, AntialiasMode::PerPrimitive, Matrix3x2F{}, 0.5f},
                    t.dc->CreateLayer().value());
    t.dc->FillRectangle({0, 0, 40, 40}, t.solid({1, 1, 1, 1}));
    t.dc->PopLayer();
    // Premultiplied half of opaque white puts 0x80 in every channel.
    EXPECT_EQ(t.at(20, 20), 0x80808080u);  // half of opaque white
    EXPECT_EQ(t.at(0, 0), 0u);  // the rounded corner is masked away
}

TEST(Pixels, LinearGradientClampsBeyondItsEnds) {
    PixelTarget t;
    const GradientStop stops[] = {{0, {0, 0, 0, 1}}, {1, {1, 1, 1, 1}}};
    auto collection = t.dc->CreateGradientStopCollection(stops, Gamma::Gamma_2_2, ExtendMode::Clamp).value();
    // The gradient runs from x = 10 to x = 30. Clamp holds black before 10 and white after 30, and
    // x = 20 is halfway. The blue byte there is only checked to within 8 of 128.
    t.dc->FillRectangle({0, 0, 40, 40}, t.dc->CreateLinearGradientBrush({{10, 0}, {30, 0}}, collection).value());
    EXPECT_EQ(t.at(2, 5), 0xff000000u);
    EXPECT_EQ(t.at(37, 5), 0xffffffffu);
    const std::uint32_t mid = t.at(20, 5) & 0xff;
    EXPECT_NEAR(static_cast<int>(mid), 128, 8);
}

TEST(Pixels, ClearRespectsTheClip) {
    PixelTarget t;
    t.dc->FillRectangle({0, 0, 40, 40}, t.solid({1, 1, 1, 1}));
    t.dc->PushAxisAlignedClip({0, 0, 20, 40}, AntialiasMode::Aliased);
    // Clear obeys the clip, so only x < 20 is cleared and the white fill survives on the right.
    t.dc->Clear({0, 0, 0, 0});
    t.dc->PopAxisAlignedClip();
    EXPECT_EQ(t.at(5, 5), 0u);
    EXPECT_EQ(t.at(30, 5), 0xffffffffu);
}

}  // namespace
}  // namespace ft::d2d

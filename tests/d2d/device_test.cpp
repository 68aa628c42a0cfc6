// Device creation, injected failures, the trace back end and glyph runs.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <filesystem>

#include "plat/d2d/device.h"

namespace ft::d2d {
namespace {

// Builds a context through the whole chain (hardware D3D11 device, its DXGI interface, a
// single-threaded factory, a device); each step's value() is taken directly, so the helper expects
// every step to succeed.
DeviceContextRef make_context() {
    auto dxgi = query_dxgi_device(D3D11CreateDevice(DriverType::Hardware, 0, 7).value()).value();
    auto device = D2D1CreateFactory(FactoryType::SingleThreaded).value()->CreateDevice(dxgi).value();
    return device->CreateDeviceContext(DeviceContextOptions::None).value();
}

TEST(Device, InjectedFailuresCarryTheirHresultAndAreUsedUp) {
    ScopedSettings s(Backend::Trace);
    // With no count given, one matching call fails; the identical call below then succeeds, so the
    // injection is spent.
    inject("D3D11CreateDevice(HARDWARE)", DXGI_ERROR_UNSUPPORTED);
    auto first = D3D11CreateDevice(DriverType::Hardware, D3D11_CREATE_DEVICE_BGRA_SUPPORT, D3D11_SDK_VERSION);
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error().hresult_code(), DXGI_ERROR_UNSUPPORTED);
    EXPECT_TRUE(D3D11CreateDevice(DriverType::Hardware, 0, 7).ok());

    DeviceContextRef dc = make_context();
    // Count 1 with skip 1: the first EndDraw passes, the second returns the injected HRESULT, and
    // the third succeeds because the single failure is used up.
    inject("EndDraw", DXGI_ERROR_DEVICE_REMOVED, 1, /*skip=*/1);
    dc->BeginDraw();
    EXPECT_EQ(dc->EndDraw(), S_OK);
    dc->BeginDraw();
    EXPECT_EQ(dc->EndDraw(), DXGI_ERROR_DEVICE_REMOVED);
    dc->BeginDraw();
    EXPECT_EQ(dc->EndDraw(), S_OK);
}

TEST(Device, UnbalancedPushesFailTheDraw) {
    ScopedSettings s(Backend::Trace);
    DeviceContextRef dc = make_context();
    dc->BeginDraw();
    // The clip is never popped, and EndDraw reports that open push as a failure.
    dc->PushAxisAlignedClip({0, 0, 1, 1}, AntialiasMode::Aliased);
    EXPECT_TRUE(failed(dc->EndDraw()));
}

TEST(Device, TraceRecordsCallsWithTheirArguments) {
    ScopedSettings s(Backend::Trace);
    DeviceContextRef dc = make_context();
    // Drops the calls recorded while make_context built the device, so that only the calls below
    // are compared.
    s.trace().clear();
    dc->SetTransform(Matrix3x2F::scale(1.5f, 1.5f));
    // The brush is created while the arguments are evaluated, so its call is traced after
    // SetTransform and before the fill.
    dc->FillRoundedRectangle({{1, 2, 3.25f, 4}, 2, 2}, dc->CreateSolidColorBrush({1, 0, 0, 0.5f}).value());
    EXPECT_EQ(s.trace().texts(),
              (std::vector<std::string>{"SetTransform(1.5,0,0,1.5,0,0)", "CreateSolidColorBrush(1,0,0,0.5)",
                                        "FillRoundedRectangle(1,2,3.25,4 r=2,2 solid(1,0,0,0.5))"}));
    EXPECT_EQ(s.trace().calls().back().object, dc->id());
}

// A system font opened with FreeType, as the text layer hands faces over.
class SystemFace : public GlyphFace {
public:
    // If FT_New_Face fails, face_ stays null, which the glyph test asserts against before use.
    explicit SystemFace(const char* path) {
        FT_Init_FreeType(&library_);
        if (FT_New_Face(library_, path, 0, &face_) != 0) face_ = nullptr;
    }
    ~SystemFace() override {
        if (face_) FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    FT_Face ft_face() const override { return face_; }
    // The trace prints this id, and the test below looks for "face=7".
    std::uint64_t id() const override { return 7; }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

TEST(Device, GlyphRunIsTracedAndDrawn) {
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "DejaVu Sans is not installed";
    // The pixel back end rasterises into the bitmap, and the trace is still read afterwards.
    ScopedSettings s(Backend::Pixels);
    DeviceContextRef dc = make_context();
    auto bitmap =
        dc->CreateBitmap({64, 32}, nullptr, 0,
                         {{DxgiFormat::B8G8R8A8_UNORM, AlphaMode::Premultiplied}, 96, 96, BITMAP_OPTIONS_TARGET})
            .value();
    dc->SetTarget(bitmap);
    dc->BeginDraw();
    dc->SetTextAntialiasMode(TextAntialiasMode::Grayscale);
    auto face = std::make_shared<SystemFace>(path);
    ASSERT_NE(face->ft_face(), nullptr);
    const auto h = static_cast<std::uint16_t>(FT_Get_Char_Index(face->ft_face(), 'H'));
    // Two H glyphs at em size 20, the second offset 20 to the right, as the traced
    // "offsets=0:0,20:0" confirms.
    GlyphRun run{face, 20, {h, h}, {}, {{0, 0}, {20, 0}}, false, 0};
    // The origin (4, 24) puts the glyphs from x=4 and x=24 on a baseline at y=24, matching the ink
    // windows 4–22 and 24–42 over rows 10–24.
    dc->DrawGlyphRun({4, 24}, run, dc->CreateSolidColorBrush({1, 1, 1, 1}).value(), MeasuringMode::Natural);
    ASSERT_EQ(dc->EndDraw(), S_OK);
    const auto glyph_text = s.trace().texts({"DrawGlyphRun"});
    ASSERT_EQ(glyph_text.size(), 1u);
    EXPECT_NE(glyph_text[0].find("face=7 em=20"), std::string::npos) << glyph_text[0];
    EXPECT_NE(glyph_text[0].find("offsets=0:0,20:0"), std::string::npos) << glyph_text[0];
    // Both H stems are drawn: ink in the left and in the right glyph, none above the cap height.
    auto ink = [&](int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += (bitmap->pixels().pixel(x, y) >> 24) > 128;
        return n;
    };
    EXPECT_GT(ink(4, 22, 10, 24), 20);
    EXPECT_GT(ink(24, 42, 10, 24), 20);
    EXPECT_EQ(ink(0, 64, 0, 6), 0);
}

}  // namespace
}  // namespace ft::d2d

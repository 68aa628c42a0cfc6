// Bitmaps, opacity masks, path geometries with their sink, the exclusion of one geometry by
// another, stroke styles and stroked realizations, in both back ends.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plat/d2d/device.h"

namespace ft::d2d {
namespace {

// Keeps the factory, context and target bitmap referenced together, so the target outlives every
// draw and read in a test.
struct Canvas {
    FactoryRef factory;
    DeviceContextRef dc;
    BitmapRef target;
};

// Creates a single-threaded factory, a hardware D3D11 device seen through DXGI, then a D2D device
// and its context. It gives the context a w×h premultiplied B8G8R8A8 target at 96 DPI. Every
// creation is unwrapped with value().
Canvas make_canvas(int w, int h) {
    Canvas c;
    c.factory = D2D1CreateFactory(FactoryType::SingleThreaded).value();
    auto dxgi = query_dxgi_device(D3D11CreateDevice(DriverType::Hardware, 0, 7).value()).value();
    c.dc = c.factory->CreateDevice(dxgi).value()->CreateDeviceContext(DeviceContextOptions::None).value();
    c.target =
        c.dc->CreateBitmap({static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)}, nullptr, 0,
                           {{DxgiFormat::B8G8R8A8_UNORM, AlphaMode::Premultiplied}, 96, 96, BITMAP_OPTIONS_TARGET})
            .value();
    // The target must be set before BeginDraw, so that drawing calls made straight after
    // make_canvas land on this bitmap.
    c.dc->SetTarget(c.target);
    c.dc->BeginDraw();
    return c;
}

// Pending drawing is flushed into the pixel store before the read. Alpha is the top byte of a
// packed B8G8R8A8 pixel, e.g. 0x80800000 >> 24 = 0x80 = 128.
std::uint32_t alpha_at(const Canvas& c, int x, int y) {
    c.target->pixels().flush();
    return c.target->pixels().pixel(x, y) >> 24;
}

// One byte per A8 pixel, so the row pitch equals the width w. The vector is held by value, so its
// bytes stay alive for the duration of the CreateBitmap call.
BitmapRef a8(DeviceContext& dc, std::vector<std::uint8_t> bytes, std::uint32_t w, std::uint32_t h) {
    return dc.CreateBitmap({w, h}, bytes.data(), w, {{DxgiFormat::A8_UNORM, AlphaMode::Premultiplied}, 96, 96, 0})
        .value();
}

// The mask is 4×2 with both rows equal, so source column n holds the same value on either row. The
// first call maps source column 1 onto device column 0, one to one. The second call maps the
// single source column 2 onto device columns 3 to 7. Columns 1, 2 and 8 are covered by no
// destination, so they must stay transparent.
TEST(Bitmaps, OpacityMaskMapsSourceToDestinationAndStretchesOneColumn) {
    ScopedSettings s(Backend::Pixels, /*traced=*/false);
    Canvas c = make_canvas(12, 2);
    // Columns 0..3 of the mask: 10, 200, 90, 40.
    BitmapRef m = a8(*c.dc, {10, 200, 90, 40, 10, 200, 90, 40}, 4, 2);
    BrushRef black = c.dc->CreateSolidColorBrush({0, 0, 0, 1}).value();
    // Aliased mode keeps each covered pixel at the full mask value; antialiased edge coverage
    // would scale the checked alphas below 200 and 90.
    c.dc->SetAntialiasMode(AntialiasMode::Aliased);
    // One to one: column 1 to device column 0.
    c.dc->FillOpacityMask(m, black, OpacityMaskContent::Graphics, {0, 0, 1, 2}, {1, 0, 2, 2});
    // Column 2 stretched over five device columns: every one reads that column alone.
    c.dc->FillOpacityMask(m, black, OpacityMaskContent::Graphics, {3, 0, 8, 2}, {2, 0, 3, 2});
    EXPECT_EQ(alpha_at(c, 0, 0), 200u);
    EXPECT_EQ(alpha_at(c, 1, 0), 0u);
    for (int x = 3; x < 8; ++x) EXPECT_EQ(alpha_at(c, x, 1), 90u) << x;
    // Column 8 is the first column past the destination's right edge at x = 8.
    EXPECT_EQ(alpha_at(c, 8, 0), 0u);
}

// The pitch of 8 bytes is 2 pixels × 4 bytes. The destination {1,1,3,3} is the same 2×2 size as
// the source, so nearest-neighbour sampling copies each pixel unchanged. The half-alpha 0x80008000
// also passes through without being premultiplied a second time.
TEST(Bitmaps, DrawBitmapNearestNeighbourCopiesPixels) {
    ScopedSettings s(Backend::Pixels, /*traced=*/false);
    Canvas c = make_canvas(4, 4);
    const std::uint32_t px[4] = {0xff0000ffu, 0x80008000u, 0x00000000u, 0xffffffffu};
    BitmapRef b =
        c.dc->CreateBitmap({2, 2}, px, 8, {{DxgiFormat::B8G8R8A8_UNORM, AlphaMode::Premultiplied}, 96, 96, 0}).value();
    c.dc->DrawBitmap(b, {1, 1, 3, 3}, 1.0f, InterpolationMode::NearestNeighbor, nullptr);
    c.target->pixels().flush();
    EXPECT_EQ(c.target->pixels().pixel(1, 1), 0xff0000ffu);
    EXPECT_EQ(c.target->pixels().pixel(2, 1), 0x80008000u);
    EXPECT_EQ(c.target->pixels().pixel(2, 2), 0xffffffffu);
    // (0,0) lies outside the destination rectangle and keeps the cleared, transparent value.
    EXPECT_EQ(c.target->pixels().pixel(0, 0), 0u);
}

// The Trace back end records segments instead of rasterising, so describe() can render them as
// M/L/Q/C commands. Only the figure ended with FigureEnd::Closed gains a Z.
TEST(Geometries, SinkBuildsFiguresAndRejectsCallsOutOfOrder) {
    ScopedSettings s(Backend::Trace);
    FactoryRef f = D2D1CreateFactory(FactoryType::SingleThreaded).value();
    auto path = f->CreatePathGeometry().value();
    auto sink = open_path_geometry(path).value();
    sink->BeginFigure({1, 2}, FigureBegin::Filled);
    sink->AddLine({3, 4});
    sink->AddQuadraticBezier({5, 6}, {7, 8});
    sink->AddBezier({1, 1}, {2, 2}, {3, 3});
    sink->EndFigure(FigureEnd::Closed);
    sink->BeginFigure({0, 0}, FigureBegin::Filled);
    sink->AddLine({1, 0});
    sink->EndFigure(FigureEnd::Open);
    EXPECT_EQ(sink->Close(), S_OK);
    EXPECT_EQ(path->describe(), "path(M1,2 L3,4 Q5,6 7,8 C1,1 2,2 3,3 Z M0,0 L1,0)");
    EXPECT_FALSE(open_path_geometry(path).ok());  // a path geometry opens once

    auto bad = f->CreatePathGeometry().value();
    auto bad_sink = open_path_geometry(bad).value();
    // AddLine with no BeginFigure before it puts the sink in a state whose Close must report
    // failure.
    bad_sink->AddLine({1, 1});  // no figure begun
    EXPECT_TRUE(failed(bad_sink->Close()));
    auto open_figure = f->CreatePathGeometry().value();
    auto open_sink = open_path_geometry(open_figure).value();
    // The figure is begun but never ended; Close must fail for this too.
    open_sink->BeginFigure({0, 0}, FigureBegin::Filled);
    EXPECT_TRUE(failed(open_sink->Close()));
}

TEST(Geometries, ExclusionCutsTheInnerShapeOutOfTheOuter) {
    ScopedSettings s(Backend::Pixels, /*traced=*/false);
    Canvas c = make_canvas(20, 20);
    // The rounded rectangle has radii 0, so it covers exactly x and y from 2 to 18.
    GeometryRef outer = c.factory->CreateRoundedRectangleGeometry({{2, 2, 18, 18}, 0, 0}).value();
    // The inner shape reaches outside the outer one: only the overlap is cut.
    GeometryRef inner = c.factory->CreateRectangleGeometry({6, 6, 24, 14}).value();
    auto ring = c.factory->CreatePathGeometry().value();
    auto sink = open_path_geometry(ring).value();
    // Exclude writes the outer shape minus the inner shape into the ring's sink, flattened at a
    // tolerance of 0.25. The sink must still be closed before the ring is used.
    ASSERT_EQ(outer->CombineWithGeometry(inner, CombineMode::Exclude, nullptr, 0.25f, *sink), S_OK);
    ASSERT_EQ(sink->Close(), S_OK);
    EXPECT_EQ(ring->describe(), "exclude(rounded(2,2,18,18 r=0,0) rect(6,6,24,14))");
    c.dc->FillGeometry(ring, c.dc->CreateSolidColorBrush({0, 0, 1, 1}).value());
    // (3,3) is inside the outer shape and above and left of the inner one. (10,10) is inside both,
    // so it is cut. (16,16) lies below the inner shape's bottom edge at y = 14.
    EXPECT_EQ(alpha_at(c, 3, 3), 255u);
    EXPECT_EQ(alpha_at(c, 10, 10), 0u);
    EXPECT_EQ(alpha_at(c, 16, 16), 255u);
    EXPECT_EQ(alpha_at(c, 19, 10), 0u);  // outside both: the inner's overhang is not filled
    auto other = c.factory->CreatePathGeometry().value();
    auto other_sink = open_path_geometry(other).value();
    // The test expects Union into a sink to be refused with E_INVALIDARG, while Exclude succeeds.
    EXPECT_EQ(outer->CombineWithGeometry(inner, CombineMode::Union, nullptr, 0.25f, *other_sink), E_INVALIDARG);
}

TEST(Geometries, StrokedRealizationDrawsWhatDrawGeometryDraws) {
    ScopedSettings s(Backend::Pixels, /*traced=*/false);
    StrokeStyleProperties round;
    round.start_cap = round.end_cap = round.dash_cap = CapStyle::Round;
    round.line_join = LineJoin::Round;
    round.miter_limit = 4;
    // Each canvas has its own factory and context. The stroke style comes from a's factory but is
    // also used for b's realization.
    Canvas a = make_canvas(16, 16), b = make_canvas(16, 16);
    StrokeStyleRef style = a.factory->CreateStrokeStyle(round).value();
    auto path = a.factory->CreatePathGeometry().value();
    auto sink = open_path_geometry(path).value();
    sink->BeginFigure({3, 3}, FigureBegin::Filled);
    sink->AddLine({12, 12});
    sink->EndFigure(FigureEnd::Open);
    ASSERT_EQ(sink->Close(), S_OK);
    BrushRef brush = a.dc->CreateSolidColorBrush({0, 0, 0, 1}).value();
    a.dc->DrawGeometry(path, brush, 2, style);
    b.dc->DrawGeometryRealization(b.dc->CreateStrokedGeometryRealization(path, 0.25f, 2, style).value(), brush);
    a.target->pixels().flush();
    b.target->pixels().flush();
    // Counting covered pixels stops two empty targets from passing the equality check trivially.
    int covered = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            EXPECT_EQ(a.target->pixels().pixel(x, y), b.target->pixels().pixel(x, y));
            covered += a.target->pixels().pixel(x, y) != 0;
        }
    EXPECT_GT(covered, 10);
    // Round caps reach beyond the end point by half the width.
    EXPECT_GT(alpha_at(a, 2, 2), 0u);
}

TEST(Geometries, TraceNamesEveryNewCall) {
    ScopedSettings s(Backend::Trace);
    Canvas c = make_canvas(4, 4);
    GeometryRef e = c.factory->CreateEllipseGeometry({{5, 6}, 2, 3}).value();
    BitmapRef m = a8(*c.dc, {1, 2, 3, 4}, 2, 2);
    BrushRef brush = c.dc->CreateSolidColorBrush({1, 0, 0, 1}).value();
    // Clearing after setup leaves only the three draw calls. Each one names its arguments by their
    // describe() text.
    s.trace().clear();
    c.dc->FillGeometry(e, brush);
    c.dc->FillOpacityMask(m, brush, OpacityMaskContent::Graphics, {1, 1, 3, 3}, {0, 0, 2, 2});
    c.dc->DrawBitmap(m, {0, 0, 2, 2}, 1, InterpolationMode::NearestNeighbor, nullptr);
    EXPECT_EQ(s.trace().texts(),
              (std::vector<std::string>{"FillGeometry(ellipse(5,6 r=2,3) solid(1,0,0,1))",
                                        "FillOpacityMask(bitmap(2x2 a8) solid(1,0,0,1) dest=1,1,3,3 src=0,0,2,2)",
                                        "DrawBitmap(bitmap(2x2 a8) dest=0,0,2,2 opacity=1 nearest)"}));
}

// With y growing downwards, +90° about (10,10) takes the point 10 to the right of the centre to
// the point 10 below it. The centre itself stays fixed.
TEST(Geometries, RotateMatrixTurnsClockwiseAboutTheCentre) {
    const Matrix3x2F m = D2D1MakeRotateMatrix(90, {10, 10});
    const Point2F p = m.transform({20, 10});
    EXPECT_NEAR(p.x, 10, 1e-4);
    EXPECT_NEAR(p.y, 20, 1e-4);
    const Point2F c = m.transform({10, 10});
    EXPECT_NEAR(c.x, 10, 1e-4);
    EXPECT_NEAR(c.y, 10, 1e-4);
}

}  // namespace
}  // namespace ft::d2d

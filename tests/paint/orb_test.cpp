// The status orb: its geometry and snapping, the states (high contrast, off, live, orbiting), the
// arcs' phase, and the dash walk of the orbit against the path library's dashing.
#include <gtest/gtest.h>

#include <cmath>

#include "core/ui/ds/paint/orb.h"
#include "fixture.h"
#include "skpath/dash.h"
#include "skpath/svg.h"

namespace ft::ds {
namespace {

using testing::TracePainter;

// A frame whose high-contrast system colours are fixed.
struct Frame : testing::FrameTheme {
    Theme theme;
    explicit Frame(std::uint8_t high_contrast = 0) : theme(make(high_contrast)) {}
    Theme make(std::uint8_t high_contrast) {
        env.high_contrast = high_contrast;
        Theme t = FrameTheme::theme();
        t.window_text = Color::hex(0x111111);
        t.highlight = Color::hex(0x2222ff);
        t.gray_text = Color::hex(0x777777);
        return t;
    }
};

TEST(Orb, GeometryAndStatesInTheTrace) {
    {
        TracePainter tp(1.0f);
        Frame f(1);
        paint::status_orb(tp.p, {10, 20, 12, 12}, 1, 1, 0.3f, f.theme);
        // u = 6/7: ring radius 5.357, stroke 1.286, dot radius 3.857; no effects or arcs.
        const float u = 12.0f / 14;
        EXPECT_EQ(tp.draws(),
                  (std::vector<std::string>{"DrawEllipse(" + d2d::num(10 + 7 * u) + "," + d2d::num(20 + 7 * u) +
                                                " r=" + d2d::num(6.25f * u) + "," + d2d::num(6.25f * u) + " solid(" +
                                                d2d::num(0x11 / 255.0f) + "," + d2d::num(0x11 / 255.0f) + "," +
                                                d2d::num(0x11 / 255.0f) + ",1) w=" + d2d::num(1.5f * u) + ")",
                                            "FillEllipse(" + d2d::num(10 + 7 * u) + "," + d2d::num(20 + 7 * u) +
                                                " r=" + d2d::num(4.5f * u) + "," + d2d::num(4.5f * u) + " solid(" +
                                                d2d::num(0x22 / 255.0f) + "," + d2d::num(0x22 / 255.0f) + ",1,1))"}));
        EXPECT_TRUE(tp.calls({"CreateCommandList", "DrawGeometry"}).empty());
    }
    {
        TracePainter tp(1.0f);
        Frame f;
        paint::status_orb(tp.p, {0, 0, 14, 14}, 0, 1, 0.3f, f.theme);  // off: no arcs, no glow
        EXPECT_EQ(tp.draws().size(), 2u);
        EXPECT_TRUE(tp.calls({"CreateCommandList", "DrawGeometry"}).empty());
    }
    {
        TracePainter tp(1.0f);
        Frame f;
        paint::status_orb(tp.p, {0, 0, 14, 14}, 1, 1, 0.3f, f.theme);  // live and orbiting
        EXPECT_EQ(tp.calls({"DrawGeometry"}).size(), 2u);  // the blurred arc and the core
        EXPECT_EQ(tp.calls({"CreateCommandList"}).size(), 2u);  // glow and blur groups
        EXPECT_EQ(tp.calls({"FillEllipse"}).size(), 1u);
        tp.clear();
        paint::status_orb(tp.p, {0, 0, 14, 14}, 1, 1, 1.0f, f.theme);  // run over: no arcs
        EXPECT_TRUE(tp.calls({"DrawGeometry"}).empty());
        EXPECT_EQ(tp.calls({"CreateCommandList"}).size(), 1u);
    }
}

TEST(Orb, SnapsItsCornerToDevicePixels) {
    TracePainter tp(1.25f);
    Frame f;
    paint::status_orb(tp.p, {10.3f, 0, 14, 14}, 0, 0, 0, f.theme);
    // x = round(12.875)/1.25 = 10.4; the centre 7 units further.
    EXPECT_EQ(tp.calls({"DrawEllipse"}).at(0).rfind("DrawEllipse(" + d2d::num(13 / 1.25f + 7) + ",", 0), 0u);
}

std::string dashed_text(float phase_percent, float on, float off) {
    auto path = skpath::svg::parse_path(paint::ORBIT_PATH);
    float length = 0;
    skpath::ContourMeasureIter it(*path, false, 1.0f);
    while (auto c = it.next()) length += c->length;
    auto dashed =
        skpath::dash::dash_path(*path, {on * length / 100, off * length / 100}, phase_percent * length / 100, 1.0f);
    d2d::Factory f;
    return Painter::build_path_geometry(f, *dashed)->describe();
}

TEST(Orb, ArcsAreThePathLibrarysDashes) {
    TracePainter tp(1.0f);
    paint::orbit_arcs(tp.p, 0, 0, 1, 0.9f, 12, 88, -50, Color::hex(0xFFF1E2));
    const auto draws = tp.calls({"DrawGeometry"});
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].rfind("DrawGeometry(" + dashed_text(-50, 12, 88) + " ", 0), 0u);
    // Phase 0 starts at the top of the ring; a quarter of the run (−50 %) half-way round.
    EXPECT_EQ(dashed_text(0, 12, 88).rfind("path(M7,0.75 ", 0), 0u);
    const std::string half = dashed_text(-50, 12, 88);
    float x = 0, y = 0;
    ASSERT_EQ(std::sscanf(half.c_str(), "path(M%f,%f", &x, &y), 2);
    EXPECT_NEAR(x, 7, 0.05);
    EXPECT_NEAR(y, 13.25, 0.05);
}

TEST(Orb, RecordModeFingerprintsWithoutDashing) {
    TracePainter tp(1.0f);
    Frame f;
    PaintRecord::begin(tp.p, {0, 0, 100, 100}, 0);
    paint::status_orb(tp.p, {0, 0, 14, 14}, 1, 1, 0.3f, f.theme);
    const auto a = PaintRecord::finish(tp.p);
    PaintRecord::begin(tp.p, {0, 0, 100, 100}, 0);
    paint::status_orb(tp.p, {0, 0, 14, 14}, 1, 1, 0.35f, f.theme);
    const auto b = PaintRecord::finish(tp.p);
    // Without an open node every operation is an entry of its own; only the arcs' differ.
    ASSERT_EQ(a.size(), b.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differing += a[i].hash != b[i].hash;
    EXPECT_EQ(differing, 2u);
    EXPECT_TRUE(tp.calls({"Draw", "Fill", "CreateCommandList"}).empty());
}

}  // namespace
}  // namespace ft::ds

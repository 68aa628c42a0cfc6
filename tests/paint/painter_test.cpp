// The rectangle primitives as the drawing layer receives them: snapping, radius clamping,
// trimming to the visible band, borders, gradients and the brush caches.
#include <gtest/gtest.h>

#include "paint/fixture.h"

namespace ft::ds {
namespace {

using testing::TracePainter;

// Drives Painter's rectangle, line, clip and brush calls through TracePainter and compares the
// text of each recorded drawing call. The cases cover when a rectangle is snapped to device
// pixels, how radii are clamped, how tall gradient fills are trimmed to the visible band and where
// borders sit. They also check how gradient stops are expanded and how the solid-brush and
// stop-collection caches are bounded and emptied. Once PaintRecord::begin is called, the same
// calls must go into the record and reach the drawing layer not at all.
const Color kRed = Color::hex(0xFF0000);
const Paint kSolid = Paint::solid(kRed);
// An angle of 180 runs from top to bottom, as AngleGradientDirections shows.
const Paint kGradient = Paint::linear_angle(180, {{kRed, 0}, {Color::hex(0x0000FF), 1}});

// One fill_rect call and its expected outcome; drawn is compared as a prefix, so a case can stop
// before the brush text it does not care about.
struct FillCase {
    const char* what;
    Rect rect;
    float radius;
    const Paint* paint;
    float scale;
    // When set, it is the band a tall non-solid fill is trimmed to; Rect is x, y, width, height,
    // so {0, 100, 800, 600} spans y 100 to 700.
    std::optional<Rect> visible;
    std::string drawn;  // the drawing call, or "" for none
};

TEST(Painter, FillRectSnapsClampsAndTrims) {
    // Worked numbers from the cases: at scale 1.5, top 5 becomes round(7.5)/1.5 = 5.333 and left
    // 10.3 becomes round(15.45)/1.5 = 10. A square gradient trimmed to the band keeps 4 on each
    // side (96 to 704), and radius 8 widens that to 20 (80 to 720). A rectangle 10.4 high snaps to
    // 10, so radius 50 is clamped to 5.
    const FillCase cases[] = {
        {"solid square fill is not snapped",
         {10.3f, 5, 20, 10},
         0,
         &kSolid,
         1,
         {},
         "FillRectangle(10.3,5,30.3,15 solid(1,0,0,1))"},
        {"a radius snaps",
         {10.3f, 5, 20, 10},
         4,
         &kSolid,
         1,
         {},
         "FillRoundedRectangle(10,5,30,15 r=4,4 solid(1,0,0,1))"},
        {"a gradient snaps", {10.3f, 5.6f, 20, 10}, 0, &kGradient, 1, {}, "FillRectangle(10,6,30,16 linear"},
        {"radius clamped to half the snapped height",
         {0, 0, 40, 10.4f},
         50,
         &kSolid,
         1,
         {},
         "FillRoundedRectangle(0,0,40,10 r=5,5"},
        {"negative radius is square", {0, 0, 40, 10}, -3, &kGradient, 1, {}, "FillRectangle(0,0,40,10 linear"},
        {"snapped to zero width", {10.1f, 0, 0.3f, 10}, 4, &kSolid, 1, {}, ""},
        {"snapping at scale 1.5",
         {10.3f, 5, 20, 10},
         4,
         &kSolid,
         1.5f,
         {},
         "FillRoundedRectangle(10,5.3333335,30,15.333334 r=4,4"},
        {"trimmed to the visible band",
         {0, 0, 800, 5000},
         0,
         &kGradient,
         1,
         Rect{0, 100, 800, 600},
         "FillRectangle(0,96,800,704 linear"},
        {"trim margin grows with the radius",
         {0, 0, 800, 5000},
         8,
         &kGradient,
         1,
         Rect{0, 100, 800, 600},
         "FillRoundedRectangle(0,80,800,720 r=8,8"},
        {"wholly outside the band: untrimmed",
         {0, 2000, 800, 100},
         0,
         &kGradient,
         1,
         Rect{0, 100, 800, 600},
         "FillRectangle(0,2000,800,2100 linear"},
        {"solid square fill is never trimmed",
         {0, 0, 800, 5000},
         0,
         &kSolid,
         1,
         Rect{0, 100, 800, 600},
         "FillRectangle(0,0,800,5000 solid"},
    };
    // Each case gets a fresh painter at its own scale, so caches and coverage cannot carry over
    // between cases.
    for (const FillCase& c : cases) {
        TracePainter t(c.scale);
        t.p.visible = c.visible;
        t.p.fill_rect(c.rect, c.radius, *c.paint);
        const auto draws = t.draws();
        if (c.drawn.empty()) {
            EXPECT_TRUE(draws.empty()) << c.what;
            // Nothing drawn, but the coverage is still noted.
            EXPECT_EQ(t.p.opacity_groups.back().opaque.size(), 1u) << c.what;
            continue;
        }
        ASSERT_EQ(draws.size(), 1u) << c.what;
        // Only the prefix is compared, and the full call is printed on failure.
        EXPECT_EQ(draws[0].substr(0, c.drawn.size()), c.drawn) << c.what << ": " << draws[0];
    }
}

TEST(Painter, StrokeLiesInsideTheRectangle) {
    TracePainter t(1.5f);
    t.p.stroke_rect({10.3f, 5, 20, 10}, 4, 2, kSolid);
    t.p.stroke_rect({10.3f, 5, 20, 10}, 0, 2, kSolid);
    // The stroke sits half its width inside the edge, so width 2 moves each side in by 1 and the
    // radius from 4 to 3. The rounded rectangle is snapped first (10.3 to 10, 5 to 5.333 at scale
    // 1.5); the square one keeps 10.3. Both are sent as rounded rectangles.
    EXPECT_EQ(t.draws(),
              (std::vector<std::string>{"DrawRoundedRectangle(11,6.3333335,29,14.333334 r=3,3 solid(1,0,0,1) w=2)",
                                        "DrawRoundedRectangle(11.3,6,29.3,14 r=0,0 solid(1,0,0,1) w=2)"}));
}

TEST(Painter, FillStrokeRectAtScaleTwo) {
    const Color opaque = Color::hex(0x808080), translucent = Color::hex(0x808080, 0.5f);
    struct Case {
        float radius;
        Color border;
        std::string fill;
    } cases[] = {
        {0, opaque, "FillRectangle(11,21,39,39 solid"},  // one DIP in
        {6, opaque, "FillRoundedRectangle(10.5,20.5,39.5,39.5 r=5.5,5.5"},  // one device pixel in
        {0, translucent, "FillRectangle(10,20,40,40 solid"},  // as passed
        {6, translucent, "FillRoundedRectangle(10,20,40,40 r=6,6"},
    };
    // In every case the border is one DIP wide and centred half a DIP inside the rectangle (10 to
    // 10.5, 40 to 39.5). An opaque border lets the fill shrink beneath it; a translucent one
    // leaves the fill as passed.
    for (const Case& c : cases) {
        TracePainter t(2.0f);
        t.p.fill_stroke_rect({10, 20, 30, 20}, c.radius, Color::hex(0x102030), c.border);
        const auto draws = t.draws();
        ASSERT_EQ(draws.size(), 2u);
        EXPECT_EQ(draws[0].substr(0, c.fill.size()), c.fill) << draws[0];
        EXPECT_TRUE(draws[1].starts_with("DrawRoundedRectangle(10.5,20.5,39.5,39.5")) << draws[1];
        EXPECT_NE(draws[1].find("w=1)"), std::string::npos) << draws[1];
    }
    TracePainter no_fill(2.0f);
    // With no fill colour only the border is drawn.
    no_fill.p.fill_stroke_rect({10, 20, 30, 20}, 0, std::nullopt, opaque);
    EXPECT_EQ(no_fill.draws().size(), 1u);
}

TEST(Painter, ExpandStopsInterpolatesPremultiplied) {
    // Transparent black to red: the first stop takes red, so no dark fringe appears.
    auto fade = Painter::expand_stops(std::vector<ColorStop>{{Color::hex(0, 0), 0}, {kRed, 1}});
    // Two stops become 17, which is 16 equal steps, so index 8 is position 0.5.
    ASSERT_EQ(fade.size(), 17u);
    EXPECT_EQ(fade[0], (d2d::GradientStop{0, {1, 0, 0, 0}}));
    EXPECT_EQ(fade[8], (d2d::GradientStop{0.5f, {1, 0, 0, 0.5f}}));
    EXPECT_EQ(fade[16], (d2d::GradientStop{1, {1, 0, 0, 1}}));

    // Red to half-transparent blue: half way, the straight colour leans to red as alpha does.
    auto mix = Painter::expand_stops(std::vector<ColorStop>{{kRed, 0}, {Color::hex(0x0000FF, 0.5f), 1}});
    // At the midpoint alpha is (1 + 0.5)/2 = 0.75, premultiplied red is 1/2 = 0.5 and blue is
    // 0.5·1/2 = 0.25; dividing by alpha gives straight values of 0.667 and 0.333.
    EXPECT_NEAR(mix[8].color.a, 0.75f, 1e-6f);
    EXPECT_NEAR(mix[8].color.r, 0.5f / 0.75f, 1e-6f);
    EXPECT_NEAR(mix[8].color.b, 0.25f / 0.75f, 1e-6f);

    // A single stop has nothing to interpolate and comes out as one stop.
    EXPECT_EQ(Painter::expand_stops(std::vector<ColorStop>{{kRed, 0.3f}}).size(), 1u);
    // A transparent last stop takes the colour of the stop before it.
    auto tail = Painter::expand_stops(std::vector<ColorStop>{{kRed, 0}, {kRed, 0.5f}, {Color::hex(0xFFFFFF, 0), 0.5f}});
    EXPECT_EQ(tail.back(), (d2d::GradientStop{0.5f, {1, 0, 0, 0}}));
}

TEST(Painter, AngleGradientDirections) {
    struct Case {
        float angle;
        d2d::Point2F start, end;
    } cases[] = {{90, {0, 50}, {200, 50}}, {0, {100, 100}, {100, 0}}, {180, {100, 0}, {100, 100}}};
    for (const Case& c : cases) {
        TracePainter t;
        d2d::BrushRef b = t.p.brush({0, 0, 200, 100}, Paint::linear_angle(c.angle, {{kRed, 0}, {kRed, 1}}));
        ASSERT_TRUE(b);
        const auto& lp = b->linear_properties();
        EXPECT_NEAR(lp.start.x, c.start.x, 1e-4) << c.angle;
        EXPECT_NEAR(lp.start.y, c.start.y, 1e-4) << c.angle;
        EXPECT_NEAR(lp.end.x, c.end.x, 1e-4) << c.angle;
        EXPECT_NEAR(lp.end.y, c.end.y, 1e-4) << c.angle;
    }
}

TEST(Painter, OtherGradientKindsMapToTheRectangle) {
    TracePainter t;
    d2d::BrushRef radial = t.p.brush({10, 20, 100, 50}, Paint::radial_at(0.25f, 0.5f, {{kRed, 0}, {kRed, 1}}));
    // Centre (10 + 0.25·100, 20 + 0.5·50) = (35, 45); the radii are 75·√2 and 25·√2, from the
    // distances to the far sides. This kind expands to 17 stops.
    EXPECT_EQ(radial->describe(), "radial(35,45 106.06602,35.35534 stops=17)");
    d2d::BrushRef points = t.p.brush({10, 20, 100, 50}, Paint::linear_points(0, 0, 1, 1, {{kRed, 0}, {kRed, 1}}));
    // linear_points keeps unit-square end points and places them with a transform that scales by
    // width and height and translates to the corner; its two stops are not expanded.
    EXPECT_EQ(points->describe(), "linear(0,0 1,1 stops=2) transform=[100,0,0,50,10,20]");
    d2d::BrushRef relative =
        t.p.brush({10, 20, 100, 50}, Paint::radial_relative(0.75f, 0.38f, 0.32f, {{kRed, 0}, {kRed, 1}}));
    // Centre (10 + 0.38·100, 20 + 0.32·50) = (48, 36); the radii are 0.75 of the width and the
    // height.
    EXPECT_EQ(relative->describe(), "radial(48,36 75,37.5 stops=2)");
}

TEST(Painter, GradientStopCacheIsEmptiedAt256) {
    TracePainter t;
    auto gradient = [](int i) { return Paint::linear_angle(90, {{Color::hex(std::uint32_t(i)), 0}, {kRed, 1}}); };
    // 256 distinct first colours fill the stop-collection cache to 256 without emptying it.
    for (int i = 0; i < 256; ++i) t.p.fill_rect({0, 0, 10, 10}, 0, gradient(i));
    EXPECT_EQ(t.p.stop_collections.size(), 256u);
    t.p.fill_rect({0, 0, 10, 10}, 0, gradient(0));  // a hit makes nothing
    EXPECT_EQ(t.calls({"CreateGradientStopCollection"}).size(), 256u);
    // The 257th distinct gradient empties the cache and leaves only its own collection, so the
    // cache is cleared whole rather than trimmed entry by entry.
    t.p.fill_rect({0, 0, 10, 10}, 0, gradient(256));
    EXPECT_EQ(t.p.stop_collections.size(), 1u);
    EXPECT_EQ(t.calls({"CreateGradientStopCollection"}).size(), 257u);
}

TEST(Painter, SolidBrushCacheIsBounded) {
    TracePainter t;
    t.p.fill_solid({0, 0, 1, 1}, Color::hex(0x123456, 0.5f));
    // 0.5·255 = 127.5 and 0.501·255 = 127.755 round to the same byte, 128.
    t.p.fill_solid({0, 0, 1, 1}, Color::hex(0x123456, 0.501f));  // the same alpha byte: same brush
    EXPECT_EQ(t.calls({"CreateSolidColorBrush"}).size(), 1u);
    // A colour transition makes a new key every frame; the cache must not grow without bound.
    for (std::uint32_t i = 0; i < 5000; ++i) t.p.fill_solid({0, 0, 1, 1}, Color::hex(i, 0.25f));
    EXPECT_LE(t.p.solid_brushes.size(), Painter::MAX_SOLID_BRUSHES);
    TracePainter fresh;
    // 1024 distinct colours fit without clearing; the 1025th empties the cache and keeps only
    // itself.
    for (std::uint32_t i = 0; i < 1024; ++i) fresh.p.fill_solid({0, 0, 1, 1}, Color::hex(i));
    EXPECT_EQ(fresh.p.solid_brushes.size(), 1024u);
    fresh.p.fill_solid({0, 0, 1, 1}, Color::hex(5000));
    EXPECT_EQ(fresh.p.solid_brushes.size(), 1u);
}

TEST(Painter, FailedBrushDrawsNothingAndCachesNothing) {
    TracePainter t;
    // The injected failure lasts one call: the repeated gradient fill below draws, and nothing
    // from the failed attempt was cached.
    d2d::inject("CreateSolidColorBrush", d2d::E_OUTOFMEMORY);
    t.p.fill_rect({0, 0, 10, 10}, 0, kSolid);
    EXPECT_TRUE(t.draws().empty());
    EXPECT_TRUE(t.p.solid_brushes.empty());
    EXPECT_TRUE(t.p.opacity_groups.back().opaque.empty());  // no brush in the unsnapped path: no coverage
    d2d::inject("CreateGradientStopCollection", d2d::E_OUTOFMEMORY);
    t.p.fill_rect({0, 0, 10, 10}, 0, kGradient);
    EXPECT_TRUE(t.draws().empty());
    EXPECT_TRUE(t.p.stop_collections.empty());
    t.p.fill_rect({0, 0, 10, 10}, 0, kGradient);
    EXPECT_EQ(t.draws().size(), 1u);
}

TEST(Painter, ClipsAndLines) {
    TracePainter t(2.0f);
    // The clip passes straight through at scale 2, its width and height turned into right and
    // bottom: 1 + 3 = 4 and 2 + 4 = 6.
    t.p.push_clip({1, 2, 3, 4});
    t.p.line_segment(0, 0, 5, 5, kRed);
    t.p.pop_clip();
    t.p.pop_clip();  // nothing left to pop
    EXPECT_EQ(t.draws(),
              (std::vector<std::string>{"PushAxisAlignedClip(1,2,4,6 per-primitive)",
                                        "DrawLine(0,0 5,5 solid(1,0,0,1) w=1)", "PopAxisAlignedClip"}));
    // The extra pop issues no call and leaves the layer stack empty.
    EXPECT_TRUE(t.p.layer_stack.empty());
}

TEST(Painter, RecordModeDrawsNothing) {
    TracePainter t;
    PaintRecord::begin(t.p, {0, 0, 100, 100}, 0);
    t.p.fill_rect({0, 0, 10, 10}, 4, kGradient);
    t.p.fill_stroke_rect({0, 0, 10, 10}, 4, kRed, kRed);
    t.p.push_clip({0, 0, 5, 5});
    t.p.pop_clip();
    t.p.radial_glow({0, 0, 10, 10}, 0.5f, kGradient.stops, 30, 1);
    const auto entries = PaintRecord::finish(t.p);
    // No drawing or creation call reaches the drawing layer, and no stop collection is cached.
    EXPECT_TRUE(t.calls().empty());
    EXPECT_TRUE(t.p.stop_collections.empty());
    EXPECT_EQ(entries.size(), 3u);  // one root entry per lone operation; clips mix into open nodes only
}

}  // namespace
}  // namespace ft::ds

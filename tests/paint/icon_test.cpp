// Stroke icons: the whole set read with geometry, names outside it, the realization cache, the
// snapped and rotated placement, the reader's rules and the path-geometry bridge with its conic
// split.
#include <gtest/gtest.h>

#include <cmath>

#include "core/ui/ds/paint/shape_draw.h"
#include "fixture.h"
#include "skpath/path_builder.h"
#include "skpath/svg.h"

namespace ft::ds {
namespace {

using testing::TracePainter;

// Checks the stroke-icon set through TracePainter, whose text trace of drawing calls lets each
// test count creations and draws. A name goes through icons::document to markup, and icons::read
// turns that markup into IconShape values. Painter::icon and icon_rotated keep those shapes per
// name in icon_cache and draw them, as stroked geometry realizations when unrotated and as plain
// geometry when turned. Painter::build_path_geometry is checked on its own for how finely it
// splits conics into quadratics and how it drops lone moves. Dropping the window surface must
// empty every device-side cache.
TEST(Icons, EveryNameOfTheSetReadsWithGeometry) {
    TracePainter tp(1.0f);
    // The count pins the size of the set, so an icon added or removed fails here as well as in the
    // loop.
    ASSERT_EQ(icons::names().size(), 57u);
    for (std::string_view name : icons::names()) {
        const std::string_view doc = icons::document(name);
        ASSERT_FALSE(doc.empty()) << name;
        // Every document uses a 24-unit box and a 1.5 stroke; the placement tests below derive
        // their scale from that 24.
        EXPECT_NE(doc.find("viewBox=\"0 0 24 24\""), std::string_view::npos) << name;
        EXPECT_NE(doc.find("stroke-width=\"1.5\""), std::string_view::npos) << name;
        const std::vector<IconShape> shapes = icons::read(doc);
        EXPECT_FALSE(shapes.empty()) << name;
        // Every element of the document became a shape: none was skipped.
        std::size_t elements = 0;
        // Each tag is matched with its trailing space, and the search restarts at at + 1, so every
        // occurrence is counted, not just the first.
        for (std::string_view tag : {"<path ", "<circle ", "<rect "})
            for (std::size_t at = doc.find(tag); at != std::string_view::npos; at = doc.find(tag, at + 1)) ++elements;
        EXPECT_EQ(shapes.size(), elements) << name;
        // The draw fills icon_cache under the name, which is what the two following checks read.
        tp.p.icon(name, {0, 0, 24, 24}, Color::hex(0));
        ASSERT_TRUE(tp.p.icon_cache.contains(std::string(name)));
        // A cached shape whose geometry was not built fails here, naming the icon.
        for (const IconShape& s : *tp.p.icon_cache.at(std::string(name))) EXPECT_TRUE(s.geometry) << name;
    }
    // Spot checks on three documents whose element counts are known.
    EXPECT_EQ(icons::read(icons::document("check")).size(), 1u);
    EXPECT_EQ(icons::read(icons::document("palette")).size(), 5u);
    EXPECT_EQ(icons::read(icons::document("more-horizontal")).size(), 3u);
}

TEST(Icons, UnknownNameDrawsNothingYetIsFingerprinted) {
    TracePainter tp(1.0f);
    tp.p.icon("Check", {0, 0, 16, 16}, Color::hex(0));  // names are case-sensitive
    EXPECT_TRUE(tp.draws().empty());
    // The miss still leaves an entry under the exact name asked for, holding no shapes.
    ASSERT_TRUE(tp.p.icon_cache.contains("Check"));
    EXPECT_TRUE(tp.p.icon_cache.at("Check")->empty());

    // In record mode an icon call becomes one entry even when nothing is drawn, and the name feeds
    // its hash, so two unknown names give different fingerprints.
    PaintRecord::begin(tp.p, {0, 0, 100, 100}, 0);
    tp.p.icon("no-such-icon", {0, 0, 16, 16}, Color::hex(0));
    const auto one = PaintRecord::finish(tp.p);
    PaintRecord::begin(tp.p, {0, 0, 100, 100}, 0);
    tp.p.icon("no-such-icon2", {0, 0, 16, 16}, Color::hex(0));
    const auto two = PaintRecord::finish(tp.p);
    ASSERT_EQ(one.size(), 1u);
    ASSERT_EQ(two.size(), 1u);
    EXPECT_NE(one[0].hash, two[0].hash);
    PaintRecord::begin(tp.p, {0, 0, 100, 100}, 0);
    tp.p.icon_rotated("no-such-icon", {0, 0, 16, 16}, Color::hex(0), 0);
    EXPECT_NE(PaintRecord::finish(tp.p).at(0).hash, one[0].hash);  // its own tag
}

TEST(Icons, RealizationsPerNameScaleAndStroke) {
    // Scale 1.5 makes the device placement differ from the DIP rectangle, which is what the
    // transform checks trace.
    TracePainter tp(1.5f);
    tp.p.icon("check", {10.2f, 4, 16, 16}, Color::hex(0));
    tp.p.icon("check", {30, 4, 16, 16}, Color::hex(0xff0000));  // another place and colour: same entry
    // The 2.5 is a different stroke and makes a second realization key; colour and position make
    // none, so the four draws share two realizations.
    icons::draw(tp.p, "check", {50, 4, 16, 16}, Color::hex(0), 0, 2.5f);
    tp.p.icon_rotated("check", {70, 4, 16, 16}, Color::hex(0), 360);  // counts as 0
    EXPECT_EQ(tp.p.realization_cache.size(), 2u);
    EXPECT_EQ(tp.calls({"CreateStrokedGeometryRealization"}).size(), 2u);
    EXPECT_EQ(tp.calls({"DrawGeometryRealization"}).size(), 4u);
    // q = 16 · 1.5 / 24 = 1; left = floor(1.5·10.2 + 0.5) = 15, top = 6.
    const auto transforms = tp.calls({"SetTransform"});
    ASSERT_GE(transforms.size(), 2u);
    EXPECT_EQ(transforms[0], "SetTransform(1,0,0,1,15,6)");
    EXPECT_EQ(transforms[1], "SetTransform(1.5,0,0,1.5,0,0)");  // restored
}

TEST(Icons, RotationTurnsAboutTheSnappedCentreWithoutRealizations) {
    TracePainter tp(1.0f);
    // A real turn of 90 bypasses realizations: the shapes go through DrawGeometry under a rotated
    // transform.
    tp.p.icon_rotated("chevron-right", {10, 20, 24, 24}, Color::hex(0), 90);
    EXPECT_TRUE(tp.p.realization_cache.empty());
    EXPECT_EQ(tp.calls({"DrawGeometry("}).size(), 1u);
    // Rotating by 90° about (22, 32): icon point (0, 0), placed at (10, 20), goes to (34, 20).
    const d2d::Matrix3x2F T = d2d::Matrix3x2F::translation(10, 20) * d2d::D2D1MakeRotateMatrix(90, {22, 32});
    const d2d::Point2F p = T.transform({0, 0});
    EXPECT_NEAR(p.x, 34, 1e-4);
    EXPECT_NEAR(p.y, 20, 1e-4);
    const auto transforms = tp.calls({"SetTransform"});
    ASSERT_FALSE(transforms.empty());
    // The expected text is built with the trace's own number formatting, so float printing cannot
    // cause a mismatch.
    EXPECT_EQ(transforms[0],
              "SetTransform(" + d2d::num(T.m11) + "," + d2d::num(T.m12) + "," + d2d::num(T.m21) + "," +
                  d2d::num(T.m22) + "," + d2d::num(T.dx) + "," + d2d::num(T.dy) + ")");
}

TEST(IconReader, AttributesRectsAndBadElements) {
    EXPECT_EQ(icons::parse_attr("rect x=\"1\" rx=\"2\"", "x"), std::optional<std::string_view>("1"));
    EXPECT_EQ(icons::parse_attr("rect rx=\"2\"", "x"), std::nullopt);  // "x" does not match inside " rx"
    EXPECT_EQ(icons::parse_attr("rect x=\"2", "x"), std::nullopt);  // no closing quote
    // Only three of the five elements become shapes. The path "Mxyz" cannot be read and a path
    // without d has nothing to read, so both are dropped. The rect, the circle with one bad number
    // and the good path remain.
    const auto shapes = icons::read(
        "<svg viewBox=\"0 0 24 24\"><rect x=\"1\" y=\"2\" width=\"3\" height=\"4\" ry=\"5\"/>"
        "<path d=\"Mxyz\"/><path/><circle cx=\"1e1\" cy=\"bad\" r=\"2\"/><path d=\"M1 1L2 2\"/></svg>");
    ASSERT_EQ(shapes.size(), 3u);
    const auto& rect = std::get<IconRect>(shapes[0].shape);
    EXPECT_EQ(rect.rx, 0);  // ry is not read: square corners
    EXPECT_EQ(rect.height, 4);
    const auto& circle = std::get<IconCircle>(shapes[1].shape);
    // 1e1 reads as 10, so exponent notation is accepted.
    EXPECT_EQ(circle.cx, 10);
    EXPECT_EQ(circle.cy, 0);  // unreadable numbers count as 0
    EXPECT_TRUE(std::holds_alternative<skpath::Path>(shapes[2].shape));
}

// Counts quadratic segments across all figures; the conic tests use it to see how finely a conic
// was split.
std::size_t quads_in(const d2d::Geometry& g) {
    std::size_t n = 0;
    for (const d2d::Figure& f : g.figures)
        for (const auto& s : f.segments) n += s.kind == d2d::Figure::Segment::Kind::Quad;
    return n;
}

TEST(PathGeometry, ConicsSplitByTheirSizeAndMovesLeaveNoFigure) {
    TracePainter tp(1.0f);
    d2d::Factory& f = *tp.p.factory;
    // A quarter circle of radius 13.5 (w = cos 45°): |k|·|p0 − 2c + p| = 0.0429·19.09 = 0.82 → 16.
    skpath::PathBuilder big;
    big.move_to({13.5f, 0});
    big.conic_to({13.5f, 13.5f}, {0, 13.5f}, 0.70710677f);
    EXPECT_EQ(quads_in(*Painter::build_path_geometry(f, *std::move(big).finish())), 16u);
    // A flat conic (w near 1, small): 2 curves.
    skpath::PathBuilder flat;
    flat.move_to({0, 0});
    flat.conic_to({1, 1}, {2, 0}, 0.99f);
    EXPECT_EQ(quads_in(*Painter::build_path_geometry(f, *std::move(flat).finish())), 2u);
    // Growing arcs need more curves, never fewer.
    std::size_t last = 0;
    // Radii run from 0.5 to 30 with the quarter-circle weight; each count must be no smaller than
    // the one before, and radius 30 gives the same 16 as radius 13.5 above.
    for (float r : {0.5f, 2.0f, 8.0f, 30.0f}) {
        skpath::PathBuilder b;
        b.move_to({r, 0});
        b.conic_to({r, r}, {0, r}, 0.70710677f);
        const std::size_t n = quads_in(*Painter::build_path_geometry(f, *std::move(b).finish()));
        EXPECT_GE(n, last);
        last = n;
    }
    EXPECT_EQ(last, 16u);

    skpath::PathBuilder moves;
    moves.move_to({1, 1});
    moves.move_to({2, 2});
    moves.line_to({3, 3});
    moves.move_to({4, 4});
    // Only the move followed by a line starts a figure: the first move is overtaken by the second,
    // and the trailing move has no segment.
    const auto g = Painter::build_path_geometry(f, *std::move(moves).finish());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->describe(), "path(M2,2 L3,3)");
}

TEST(PathGeometry, ArcTextRoundTripsThroughTheParser) {
    TracePainter tp(1.0f);
    tp.p.arc_segment(20, 30, 0, Color::hex(0));
    const auto draws = tp.calls({"DrawGeometry("});
    ASSERT_EQ(draws.size(), 1u);
    // From the top (20, 16.5) clockwise to the right (33.5, 30), the path style's round caps.
    EXPECT_EQ(draws[0].rfind("DrawGeometry(path(M20,16.5 Q", 0), 0u);
    EXPECT_NE(draws[0].find(" 33.5,30) solid(0,0,0,1) w=1 style(round miter-or-bevel miter=4))"), std::string::npos);
    // The same quarter arc, as SVG arc text with radius 13.5, must build a geometry that describes
    // identically, so the painter's arc and the parser's arc split into the same quadratics.
    auto parsed = skpath::svg::parse_path("M20 16.5A13.5 13.5 0 0 1 33.5 30");
    ASSERT_TRUE(parsed);
    // The substring keeps the geometry text between "DrawGeometry(" and the parenthesis before "
    // solid", leaving out the brush and stroke style.
    EXPECT_EQ(Painter::build_path_geometry(*tp.p.factory, *parsed)->describe(),
              draws[0].substr(std::string("DrawGeometry(").size(),
                              draws[0].find(") solid") + 1 - std::string("DrawGeometry(").size()));
}

TEST(Icons, DroppingTheSurfaceEmptiesTheDeviceCaches) {
    TracePainter tp(1.0f);
    // One icon fills both the icon and realization caches, so the drop has something to empty.
    tp.p.icon("bell", {0, 0, 24, 24}, Color::hex(0));
    ASSERT_FALSE(tp.p.icon_cache.empty());
    ASSERT_FALSE(tp.p.realization_cache.empty());
    surface::drop_window_surface(tp.p);
    EXPECT_TRUE(tp.p.icon_cache.empty());
    EXPECT_TRUE(tp.p.realization_cache.empty());
    // icon_style belongs to the device too and is released along with the surface.
    EXPECT_FALSE(tp.p.icon_style);
    EXPECT_TRUE(tp.p.bitmap_cache.empty());
}

}  // namespace
}  // namespace ft::ds

/*
 * Tests check PathBuilder's contour and conic rules, the bounds and per-verb weights of the
 * finished path, and how Segments walks a path. Each check builds a path, finishes it, and
 * compares the result either as text from path_text or as a list of PathSegment values. finish is
 * called on an rvalue, so it consumes the builder. It yields an optional path, which prints as
 * "none" when the builder had nothing it could keep.
 */
#include "skpath/path_builder.h"

#include "skpath/path_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace ft::skpath {
namespace {

using testing::path_text;

using testing::kInf;
using testing::kNaN;

// Each case records the builder calls it makes and the exact text it expects, so a change to
// implicit moves, close handling, conic weight folding or the rejection rules shows up as a named
// failing case.
TEST(PathBuilder, ContourRules) {
    struct Case {
        const char* what;
        std::function<void(PathBuilder&)> build;
        const char* expected;
    };
    const Case cases[] = {
        {"a second move replaces the first",
         [](PathBuilder& b) {
             b.move_to(1, 1);
             b.move_to(2, 2);
             b.line_to(3, 3);
         },
         "M2,2 L3,3"},
        {"a drawing verb on a new builder starts at the origin", [](PathBuilder& b) { b.line_to(5, 5); }, "M0,0 L5,5"},
        {"a drawing verb after close starts at the closed contour's start",
         [](PathBuilder& b) {
             b.move_to(1, 1);
             b.line_to(2, 1);
             b.close();
             b.line_to(4, 4);
         },
         "M1,1 L2,1 Z M1,1 L4,4"},
        {"close twice appends one close",
         [](PathBuilder& b) {
             b.move_to(0, 0);
             b.line_to(1, 0);
             b.close();
             b.close();
         },
         "M0,0 L1,0 Z"},
        {"close on an empty builder appends nothing",
         [](PathBuilder& b) {
             b.close();
             b.line_to(3, 3);
         },
         "M0,0 L3,3"},
        {"conic weight 1 is a quadratic",
         [](PathBuilder& b) {
             b.conic_to({1, 2}, {3, 4}, 1.0f);
         },
         "M0,0 Q1,2 3,4"},
        {"conic weight 0 is a line to the end",
         [](PathBuilder& b) {
             // A weight of zero or below, or NaN, still leaves a drawable segment: the expected
             // text keeps the end point and drops the control point, giving a straight line.
             b.conic_to({1, 2}, {3, 4}, 0.0f);
         },
         "M0,0 L3,4"},
        {"conic weight -1 is a line to the end",
         [](PathBuilder& b) {
             b.conic_to({1, 2}, {3, 4}, -1.0f);
         },
         "M0,0 L3,4"},
        {"conic weight NaN is a line to the end",
         [](PathBuilder& b) {
             b.conic_to({1, 2}, {3, 4}, kNaN);
         },
         "M0,0 L3,4"},
        {"infinite conic weight is the two legs",
         [](PathBuilder& b) {
             // An infinite weight pulls the curve onto its control polygon, so the expected text
             // is two lines, start to control and control to end.
             b.conic_to({1, 2}, {3, 4}, kInf);
         },
         "M0,0 L1,2 L3,4"},
        {"other conic weights stay conics",
         [](PathBuilder& b) {
             b.move_to(1, 0);
             b.conic_to({1, 1}, {0, 1}, 0.5f);
         },
         "M1,0 K0.5 1,1 0,1"},
        {"a lone move finishes to none", [](PathBuilder& b) { b.move_to(1, 1); }, "none"},
        {"an empty builder finishes to none", [](PathBuilder&) {}, "none"},
        {"a NaN coordinate finishes to none",
         [](PathBuilder& b) {
             b.move_to(0, 0);
             b.line_to(kNaN, 1);
         },
         "none"},
        {"an infinite coordinate finishes to none",
         [](PathBuilder& b) {
             b.move_to(0, 0);
             b.quad_to({1, kInf}, {2, 2});
         },
         "none"},
        {"a width reaching the largest float finishes to none",
         [](PathBuilder& b) {
             // Each coordinate is finite, but the span 3e38 - (-3e38) = 6e38 is larger than the
             // largest float, about 3.4e38, so the width cannot be held and finish rejects the
             // path.
             b.move_to(-3e38f, 0);
             b.line_to(3e38f, 0);
         },
         "none"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh builder, because finish consumes the builder and no state may
        // carry over between cases.
        PathBuilder b;
        c.build(b);
        EXPECT_EQ(path_text(std::move(b).finish()), c.expected) << c.what;
    }
}

TEST(PathBuilder, BoundsHoldEveryPointIncludingControls) {
    PathBuilder line;
    line.move_to(0, 0);
    line.line_to(10, 0);
    EXPECT_EQ(std::move(line).finish()->bounds(), (Rect{0, 0, 10, 0}));

    PathBuilder curve;
    curve.move_to(2, 3);
    curve.cubic_to({-4, 9}, {7, -1}, {5, 5});
    // The bounds take the control points as well as the curve: x over {2, -4, 7, 5} runs from -4
    // to 7, and y over {3, 9, -1, 5} runs from -1 to 9.
    EXPECT_EQ(std::move(curve).finish()->bounds(), (Rect{-4, -1, 7, 9}));
}

TEST(PathBuilder, WeightsFollowVerbOrder) {
    PathBuilder b;
    b.move_to(0, 0);
    b.line_to(1, 0);
    b.conic_to({2, 0}, {2, 1}, 0.25f);
    b.close();
    const auto path = std::move(b).finish();
    ASSERT_TRUE(path);
    // There is one weight per verb, and every verb other than a conic holds 1. So move, line,
    // conic at 0.25 and close give {1, 1, 0.25, 1}.
    EXPECT_EQ(std::vector<float>(path->weights().begin(), path->weights().end()),
              (std::vector<float>{1.0f, 1.0f, 0.25f, 1.0f}));
}

// Pulls segments until next returns an empty value, so the vector holds the whole iteration in
// order.
std::vector<PathSegment> all_segments(const Path& path, bool auto_close) {
    std::vector<PathSegment> out;
    Segments it(path, auto_close);
    while (auto s = it.next()) out.push_back(*s);
    return out;
}

TEST(Segments, AutoCloseAddsTheClosingLineOnlyWhenAwayFromTheStart) {
    using S = PathSegment;
    PathBuilder open_end;
    open_end.move_to(0, 0);
    open_end.line_to(10, 0);
    open_end.conic_to({10, 10}, {5, 10}, 0.5f);
    open_end.close();
    const auto triangle = std::move(open_end).finish();
    ASSERT_TRUE(triangle);
    // The conic ends at (5,10), away from the start (0,0). With auto_close on, a line back to
    // (0,0) comes before the close; with it off, only the close is emitted.
    EXPECT_EQ(all_segments(*triangle, true),
              (std::vector<S>{S::move_to({0, 0}), S::line_to({10, 0}), S::conic_to(0.5f, {10, 10}, {5, 10}),
                              S::line_to({0, 0}), S::close()}));
    EXPECT_EQ(
        all_segments(*triangle, false),
        (std::vector<S>{S::move_to({0, 0}), S::line_to({10, 0}), S::conic_to(0.5f, {10, 10}, {5, 10}), S::close()}));

    PathBuilder back_home;
    back_home.move_to(0, 0);
    back_home.line_to(10, 0);
    back_home.line_to(0, 0);
    back_home.close();
    back_home.line_to(3, 3);  // a second contour, injected at the first one's start
    const auto home = std::move(back_home).finish();
    ASSERT_TRUE(home);
    // This contour already ends at its start, so no closing line is added. The line after close
    // opens a second contour with a move to (0,0).
    EXPECT_EQ(all_segments(*home, true),
              (std::vector<S>{S::move_to({0, 0}), S::line_to({10, 0}), S::line_to({0, 0}), S::close(),
                              S::move_to({0, 0}), S::line_to({3, 3})}));
}

}  // namespace
}  // namespace ft::skpath

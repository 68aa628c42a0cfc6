#include "skpath/path_geometry.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace ft::skpath {
namespace {

using path_geometry::chop_cubic_at;
using path_geometry::conic_to_quads;

TEST(ChopCubicAt, HalvesAtTheParameter) {
    const auto halves = chop_cubic_at({0, 0}, {0, 10}, {10, 10}, {10, 0}, 0.5f);
    const std::array<Point, 7> expected{{{0, 0}, {0, 5}, {2.5f, 7.5f}, {5, 7.5f}, {7.5f, 7.5f}, {10, 5}, {10, 0}}};
    EXPECT_EQ(halves, expected);

    // At the ends one half collapses onto the end point and the other is the curve itself.
    const auto at_start = chop_cubic_at({1, 2}, {3, 5}, {7, 1}, {9, 9}, 0.0f);
    EXPECT_EQ(at_start[3], (Point{1, 2}));
    EXPECT_EQ(at_start[4], (Point{3, 5}));
    EXPECT_EQ(at_start[5], (Point{7, 1}));
}

float radius(Point p) { return std::hypot(p.x, p.y); }

TEST(ConicToQuads, QuarterCircleSplitsOnTheCircle) {
    const Conic quarter{{1, 0}, {1, 1}, {0, 1}, std::sqrt(2.0f) / 2.0f};

    std::array<Point, 4> one_level{};
    conic_to_quads(quarter, one_level, 1);
    const Point shared = one_level[1];
    EXPECT_EQ(shared.x, shared.y);  // the conic is symmetric about the diagonal
    EXPECT_NEAR(radius(shared), 1.0f, 1e-6f);
    EXPECT_EQ(one_level[3], (Point{0, 1}));

    std::array<Point, 8> two_levels{};
    conic_to_quads(quarter, two_levels, 2);
    for (std::size_t i = 1; i < two_levels.size(); i += 2) EXPECT_NEAR(radius(two_levels[i]), 1.0f, 1e-6f) << i;
    EXPECT_EQ(two_levels[3], shared);
    EXPECT_EQ(two_levels[7], (Point{0, 1}));
}

TEST(ConicToQuads, LevelZeroIsTheQuadraticWithTheSameControl) {
    const Conic c{{0, 0}, {3, 7}, {9, 1}, 0.3f};
    std::array<Point, 2> out{};
    conic_to_quads(c, out, 0);
    EXPECT_EQ(out, (std::array<Point, 2>{{{3, 7}, {9, 1}}}));
}

TEST(ConicToQuads, ControlOutsideTheEndsRangeIsSplitWithoutClamping) {
    // p1.y lies above both ends, so the curve is not monotonic in y and its peak (the midpoint)
    // must survive rather than be pulled back to the ends' y.
    const Conic hump{{0, 0}, {5, 20}, {10, 0}, 0.5f};
    std::array<Point, 4> out{};
    conic_to_quads(hump, out, 1);
    EXPECT_NEAR(out[1].x, 5.0f, 1e-6f);
    EXPECT_NEAR(out[1].y, 20.0f / 3.0f, 1e-5f);
}

TEST(ConicToQuads, MonotonicConicStaysWithinItsEndsDespiteRounding) {
    // Along a horizontal line the f32 midpoint formula does not return the line's y exactly for
    // these values; the monotonic fix-up must pull every point back onto it.
    for (const float y : {0.37f, 0.74f, 1.85f, 3.7f}) {
        const Conic flat{{0, y}, {4, y}, {10, y}, 0.05f};
        std::array<Point, 8> out{};
        conic_to_quads(flat, out, 2);
        for (const Point& p : out) EXPECT_EQ(p.y, y) << y;
    }
}

TEST(ConicToQuadsDeathTest, TooSmallBufferIsFatal) {
    const Conic c{{0, 0}, {1, 1}, {2, 0}, 0.5f};
    std::array<Point, 3> out{};
    EXPECT_DEATH(conic_to_quads(c, out, 1), "buffer too small");
}

}  // namespace
}  // namespace ft::skpath

#include "skpath/dash.h"

#include "skpath/path_builder.h"
#include "skpath/path_geometry.h"
#include "skpath/path_text.h"
#include "skpath/svg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace ft::skpath {
namespace {

using testing::path_text;

using testing::kNaN;

Path parse(const char* data) {
    auto path = svg::parse_path(data);
    EXPECT_TRUE(path) << data;
    return *path;
}

std::vector<ContourMeasure> measure_all(const Path& path, bool force_closed = false, float scale = 1.0f) {
    std::vector<ContourMeasure> out;
    ContourMeasureIter it(path, force_closed, scale);
    while (auto m = it.next()) out.push_back(std::move(*m));
    return out;
}

std::string stretch(const ContourMeasure& m, float start, float stop, bool with_move = true) {
    PathBuilder b;
    m.get_segment(start, stop, with_move, b);
    return path_text(std::move(b).finish());
}

TEST(ContourMeasure, StraightLineIsOneSegment) {
    const auto measures = measure_all(parse("M0 0 L100 0"));
    ASSERT_EQ(measures.size(), 1u);
    EXPECT_EQ(measures[0].length, 100.0f);
    EXPECT_FALSE(measures[0].is_closed);
    EXPECT_EQ(measures[0].segments, (std::vector<MeasureSegment>{{100.0f, 0, kMaxT, SegmentKind::Line}}));
}

TEST(ContourMeasure, GetSegmentOnALine) {
    const auto m = measure_all(parse("M0 0 L100 0")).at(0);
    struct Case {
        float start, stop;
        const char* expected;
    };
    const Case cases[] = {
        {25, 75, "M25,0 L75,0"},   {-10, 50, "M0,0 L50,0"},  // clamped to the contour
        {90, 200, "M90,0 L100,0"}, {50, 50, "M50,0 L50,0"},  // a zero-length stretch is a line to its own start
        {80, 20, "none"},  // reversed
        {kNaN, 20, "none"},        {10, kNaN, "none"},
    };
    for (const Case& c : cases) EXPECT_EQ(stretch(m, c.start, c.stop), c.expected) << c.start << ".." << c.stop;

    // Without a move the stretch continues from the builder's own last point.
    PathBuilder b;
    b.move_to(7, 7);
    m.get_segment(50, 50, false, b);
    EXPECT_EQ(path_text(std::move(b).finish()), "M7,7 L7,7");
}

TEST(ContourMeasure, ClosedContours) {
    const auto square = measure_all(parse("M0 0 L10 0 L10 10 L0 10 Z")).at(0);
    EXPECT_EQ(square.length, 40.0f);
    EXPECT_TRUE(square.is_closed);
    ASSERT_EQ(square.segments.size(), 4u);
    EXPECT_EQ(square.segments.back(), (MeasureSegment{40.0f, 3, kMaxT, SegmentKind::Line}));

    const auto already_closed = measure_all(parse("M0 0 L10 0 L10 10 L0 10 L0 0 Z")).at(0);
    EXPECT_EQ(already_closed.length, 40.0f);
    EXPECT_TRUE(already_closed.is_closed);
    EXPECT_EQ(already_closed.segments.size(), 4u);
}

TEST(ContourMeasure, LoneMoveMeasuresZero) {
    const auto measures = measure_all(parse("M0 0 L10 0 M5 5"));
    ASSERT_EQ(measures.size(), 2u);
    EXPECT_EQ(measures[1].length, 0.0f);
    EXPECT_TRUE(measures[1].segments.empty());
}

TEST(ContourMeasure, ContourWithNonFiniteLengthIsPassedOver) {
    // The first contour runs twice across almost the whole f32 range, so its length overflows;
    // the contour after it must still be measured.
    PathBuilder b;
    b.move_to(-1.5e38f, 0);
    b.line_to(1.5e38f, 0);
    b.line_to(-1.5e38f, 0);
    b.move_to(0, 0);
    b.line_to(10, 0);
    const auto path = std::move(b).finish();
    ASSERT_TRUE(path);
    const auto measures = measure_all(*path);
    ASSERT_EQ(measures.size(), 1u);
    EXPECT_EQ(measures[0].length, 10.0f);
    EXPECT_EQ(path_text(dash::dash_path(*path, {2, 3}, 0, 1)), "M0,0 L2,0 M5,0 L7,0");
}

TEST(ContourMeasure, StatusRingLength) {
    const auto measures = measure_all(parse("M7 .75A6.25 6.25 0 1 1 6.99 .75"));
    ASSERT_EQ(measures.size(), 1u);
    EXPECT_FALSE(measures[0].is_closed);
    // Three 120-degree conics, each flattened into four chords at the default tolerance; chords
    // make the length a little short of the circumference 2 pi 6.25 = 39.27.
    EXPECT_EQ(measures[0].segments.size(), 12u);
    EXPECT_NEAR(measures[0].length, 38.806f, 1e-3f);
}

// A point of a stretch must lie on the original curve: measured against a dense sampling.
float distance_to_curve(Point p, const std::vector<Point>& samples) {
    float best = std::numeric_limits<float>::max();
    for (const Point& s : samples) best = std::min(best, std::hypot(p.x - s.x, p.y - s.y));
    return best;
}

TEST(ContourMeasure, StretchesOfCurvesKeepTheirKindAndLieOnTheCurve) {
    struct Case {
        const char* data;
        Verb kind;
        std::function<Point(float)> at;
    };
    const Case cases[] = {
        {"M0 0 Q50 80 100 0", Verb::Quad,
         [](float t) {
             return Point{100 * t, 2 * (1 - t) * t * 80};
         }},
        {"M0 0 C0 60 100 60 100 0", Verb::Cubic,
         [](float t) {
             const float u = 1 - t;
             return Point{3 * u * t * t * 100 + t * t * t * 100, 3 * u * u * t * 60 + 3 * u * t * t * 60};
         }},
        {"M0 0 A40 40 0 0 1 80 0", Verb::Conic,
         [](float t) {
             return Point{40 - 40 * std::cos(3.14159265f * t), -40 * std::sin(3.14159265f * t)};
         }},
    };
    for (const Case& c : cases) {
        std::vector<Point> samples;
        for (int i = 0; i <= 20000; ++i) samples.push_back(c.at(float(i) / 20000));
        const auto m = measure_all(parse(c.data)).at(0);
        ASSERT_GT(m.segments.size(), 2u) << c.data;  // flattened into several pieces

        const std::pair<float, float> stretches[] = {{0.0f, m.length},
                                                     {0.0f, m.length * 0.4f},
                                                     {m.length * 0.3f, m.length},
                                                     {m.length * 0.25f, m.length * 0.75f}};
        for (const auto& [a, b] : stretches) {
            PathBuilder out;
            m.get_segment(a, b, true, out);
            const auto part = std::move(out).finish();
            ASSERT_TRUE(part) << c.data;
            for (std::size_t i = 1; i < part->verbs().size(); ++i) EXPECT_EQ(part->verbs()[i], c.kind) << c.data;
            EXPECT_LT(distance_to_curve(part->points().front(), samples), 0.05f) << c.data << " " << a;
            EXPECT_LT(distance_to_curve(part->points().back(), samples), 0.05f) << c.data << " " << b;
        }
        // The whole contour comes back as the original curve.
        EXPECT_EQ(stretch(m, 0, m.length), path_text(parse(c.data))) << c.data;
    }
}

TEST(ContourMeasure, DistanceToSegmentContinuesAcrossPiecesOfOneCurve) {
    const auto m = measure_all(parse("M0 0 Q50 80 100 0")).at(0);
    float previous_t = -1;
    for (float d = 0; d <= m.length; d += m.length / 64) {
        const auto pos = dash::distance_to_segment(m, d);
        ASSERT_TRUE(pos) << d;
        EXPECT_GT(pos->t, previous_t) << d;
        previous_t = pos->t;
    }
    EXPECT_EQ(dash::distance_to_segment(m, m.length)->t, 1.0f);
    EXPECT_FALSE(dash::distance_to_segment(m, m.length * 1.01f));
}

// The dashes of a path along the x axis as (start, end) pairs.
std::vector<std::pair<float, float>> x_dashes(const Path& path) {
    std::vector<std::pair<float, float>> out;
    const auto pts = path.points();
    for (std::size_t vi = 0, pi = 0; vi < path.verbs().size(); ++vi, ++pi) {
        if (path.verbs()[vi] == Verb::Move) {
            out.push_back({pts[pi].x, pts[pi].x});
        } else {
            out.back().second = pts[pi].x;
        }
    }
    return out;
}

TEST(DashPath, LineDashes) {
    const Path line = parse("M0 0 L100 0");
    using Dashes = std::vector<std::pair<float, float>>;
    struct Case {
        std::array<float, 2> intervals;
        float phase;
        Dashes expected;
    };
    const Case cases[] = {
        {{10, 10}, -5, {{5, 15}, {25, 35}, {45, 55}, {65, 75}, {85, 95}}},  // starts with 5 off
        {{10, 10}, 25, {{0, 5}, {15, 25}, {35, 45}, {55, 65}, {75, 85}, {95, 100}}},
        {{30, 20}, -130, {{0, 10}, {30, 60}, {80, 100}}},
        {{0, 25}, 0, {{0, 0}, {25, 25}, {50, 50}, {75, 75}}},  // dots; none at the very end
        {{10, 0},
         3,
         {{0, 7}, {7, 17}, {17, 27}, {27, 37}, {37, 47}, {47, 57}, {57, 67}, {67, 77}, {77, 87}, {87, 97}, {97, 100}}},
    };
    for (const Case& c : cases) {
        const auto dashed = dash::dash_path(line, c.intervals, c.phase, 1);
        ASSERT_TRUE(dashed) << c.phase;
        const Dashes got = x_dashes(*dashed);
        ASSERT_EQ(got.size(), c.expected.size()) << c.phase;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, c.expected[i].first, 1e-5f) << c.phase << " dash " << i;
            EXPECT_NEAR(got[i].second, c.expected[i].second, 1e-5f) << c.phase << " dash " << i;
        }
    }
    // A phase beyond the pattern is reduced exactly: 25 into [10, 10] is 5.
    EXPECT_EQ(path_text(dash::dash_path(line, {10, 10}, 25, 1)), path_text(dash::dash_path(line, {10, 10}, 5, 1)));
    EXPECT_EQ(x_dashes(*dash::dash_path(line, {10, 10}, -5, 1)).front().first, 5.0f);
}

TEST(DashPath, InvalidPatternsGiveNone) {
    const Path line = parse("M0 0 L100 0");
    using testing::kInf;
    const std::array<float, 2> patterns[] = {{0, 0}, {-1, 5}, {5, -1}, {kNaN, 5}, {kInf, 5}};
    for (const auto& p : patterns) EXPECT_FALSE(dash::dash_path(line, p, 0, 1)) << p[0] << "/" << p[1];
    EXPECT_FALSE(dash::dash_path(line, {10, 10}, kNaN, 1));
    EXPECT_FALSE(dash::dash_path(line, {10, 10}, kInf, 1));
}

TEST(DashPath, ClosedContourJoinsTheDashAcrossItsStart) {
    const Path square = parse("M0 0 L10 0 L10 10 L0 10 Z");
    EXPECT_EQ(path_text(dash::dash_path(square, {10, 10}, 5, 1)), "M10,5 L10,10 L5,10 M0,5 L0,0 L5,0");
}

TEST(DashPath, LoneMoveAppendsNothing) {
    EXPECT_EQ(path_text(dash::dash_path(parse("M0 0 L10 0 M5 5"), {4, 2}, 0, 1)), "M0,0 L4,0 M6,0 L10,0");
}

TEST(DashPath, GivesUpAboveAMillionDashes) {
    EXPECT_EQ(path_text(dash::dash_path(parse("M0 0 L10000001 0"), {5, 5}, 0, 1)), "none");
}

}  // namespace
}  // namespace ft::skpath

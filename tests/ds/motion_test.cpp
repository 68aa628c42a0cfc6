/*
 * Checks the easing curves against a double-precision bisection model, and drives a Transitions
 * store through time by setting its `now` field between value queries. Each transition test builds
 * a store and queries a (node, property) pair with a target and a TransitionSpec. It then checks
 * the sampled lanes, or the stored Transition that find returns. The tests cover delays,
 * reversals, the finished threshold, premultiplied colour lanes and keyframe tracks, with a death
 * test for sampling an empty track.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/ui/ds/motion.h"

namespace ft::motion {
namespace {

// The same bisection in double precision.
double model_ease(const Easing& e, double p) {
    // Linear skips the curve and only clamps, so p = −0.5 gives 0 and 1.5 gives 1.
    if (e.kind == EasingKind::Linear) return std::clamp(p, 0.0, 1.0);
    // Outside (0, 1) the model pins the end values, matching the exact equalities the test expects
    // of ease there.
    if (p <= 0) return 0;
    if (p >= 1) return 1;
    // Control values c[0] and c[2] shape the x coordinate, and c[1] and c[3] shape the y
    // coordinate.
    const auto c = control_points(e);
    // One coordinate of a cubic Bézier running from 0 to 1, with inner control values a and b, at
    // parameter s.
    const auto bez = [](double a, double b, double s) {
        return 3 * a * s * (1 - s) * (1 - s) + 3 * b * s * s * (1 - s) + s * s * s;
    };
    double low = 0, high = 1;
    // Thirty halvings narrow the parameter interval to a width of 2^−30.
    for (int i = 0; i < 30; ++i) {
        const double m = (low + high) / 2;
        // This assumes x grows with s, so a p above the curve's x at m means the answer lies in
        // the upper half.
        if (p > bez(c[0], c[2], m)) low = m;
        else high = m;
    }
    // The y value at the middle of the final interval is the model's answer.
    return bez(c[1], c[3], (low + high) / 2);
}

TEST(Motion, EasingFollowsTheBisectionModel) {
    // The last curve has y controls outside [0, 1] (−0.3 and 1.4), so it may overshoot between the
    // ends while the ends still clamp.
    const Easing kinds[] = {Easing::of(EasingKind::Linear),        Easing::of(EasingKind::Ease),
                            Easing::of(EasingKind::EaseIn),        Easing::of(EasingKind::EaseOut),
                            Easing::of(EasingKind::EaseInOut),     Easing::cubic(0.2f, 0.8f, 0.4f, 1.0f),
                            Easing::cubic(0.6f, -0.3f, 0.3f, 1.4f)};
    for (const Easing& e : kinds) {
        SCOPED_TRACE(static_cast<int>(e.kind));
        EXPECT_EQ(ease(e, 0.0f), 0.0f);
        EXPECT_EQ(ease(e, 1.0f), 1.0f);
        EXPECT_EQ(ease(e, -0.5f), 0.0f);
        EXPECT_EQ(ease(e, 1.5f), 1.0f);
        // 199 interior samples at steps of 1/200; the ends are checked exactly above.
        for (int i = 1; i < 200; ++i) {
            const float p = static_cast<float>(i) / 200.0f;
            EXPECT_NEAR(ease(e, p), model_ease(e, p), 1e-6) << p;
        }
    }
    // The model takes its control points from the same control_points, so these fixed values pin
    // the curves themselves.
    EXPECT_NEAR(ease(Easing::of(EasingKind::Ease), 0.5f), 0.8024033f, 1e-6);
    EXPECT_NEAR(ease(Easing::of(EasingKind::EaseInOut), 0.25f), 0.1291619f, 1e-6);
}

constexpr Lanes kZero{0, 0, 0, 0};
// Only the first lane moves, and the tests read lane [0].
constexpr Lanes kOne{1, 0, 0, 0};
constexpr TransitionSpec kLinear200{200, 0, Easing::of(EasingKind::Linear)};

// A store whose first query set (node 1, "x") to `from` at time 0, retargeted to `to` at `at`.
Transitions running(Lanes from, Lanes to, double at, TransitionSpec spec = kLinear200) {
    // The first query only records a value; moving `now` and asking for a new target starts the
    // run at `at`.
    Transitions t;
    t.value(1, "x", from, spec);
    t.now = at;
    t.value(1, "x", to, spec);
    return t;
}

TEST(Motion, TransitionsOverTime) {
    struct Case {
        const char* what;
        TransitionSpec spec;
        std::vector<std::pair<double, float>> samples;  // (time after the retarget at 1000, value)
    };
    const Case cases[] = {
        {"linear run", kLinear200, {{0, 0}, {100, 0.5f}, {199, 0.995f}, {200, 1}, {5000, 1}}},
        {"eased run", {200, 0, Easing::of(EasingKind::Ease)}, {{0, 0}, {100, 0.8024033f}, {200, 1}}},
        {"positive delay holds the old value",
         {200, 50, Easing::of(EasingKind::Linear)},
         {{49, 0}, {50, 0}, {150, 0.5f}, {250, 1}}},
        {"negative delay starts part-way",
         {200, -50, Easing::of(EasingKind::Linear)},
         {{0, 0.25f}, {100, 0.75f}, {150, 1}}},
        {"zero duration jumps after the delay", {0, 30, Easing::of(EasingKind::Linear)}, {{0, 0}, {29.9, 0}, {30, 1}}},
        {"zero duration, no delay", {0, 0, Easing::of(EasingKind::Linear)}, {{0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Transitions t = running(kZero, kOne, 1000, c.spec);
        for (auto [dt, v] : c.samples) {
            t.now = 1000 + dt;
            // Querying with the same target as the run does not retarget, so this reads the
            // running value.
            EXPECT_NEAR(t.value(1, "x", kOne, c.spec)[0], v, 1e-6) << dt;
        }
    }
}

TEST(Motion, FirstQueryShowsTheTargetAndRunsNothing) {
    Transitions t;
    t.now = 500;
    // No earlier value exists, so the target shows at once; the stored run still ends at 500 + 200
    // = 700.
    EXPECT_EQ(t.value(3, "opacity", kOne, kLinear200), kOne);
    EXPECT_FALSE(t.is_running(3, "opacity"));
    // The stored run has not finished, though nothing moves: the frame clock keeps going for it.
    EXPECT_TRUE(t.any_running());
    t.now = 700;
    EXPECT_FALSE(t.any_running());
}

TEST(Motion, ReversalShortensTheWayBack) {
    // Reversal at 100: half-way back to zero, the way back covers 0.5 of the spec, so 200 × 0.5 =
    // 100 ms; at 150 the value is 0.5 × (1 − 50 / 100) = 0.25.
    Transitions t = running(kZero, kOne, 0);
    t.now = 100;  // half-way, linear
    EXPECT_NEAR(t.value(1, "x", kZero, kLinear200)[0], 0.5f, 1e-6);
    const Transition* tr = t.find(1, "x");
    EXPECT_NEAR(tr->shortening, 0.5f, 1e-6);
    EXPECT_EQ(tr->reverse_start, kOne);
    t.now = 150;
    EXPECT_NEAR(t.value(1, "x", kZero, kLinear200)[0], 0.25f, 1e-6);
    t.now = 200;  // the way back took 100 ms
    EXPECT_NEAR(t.value(1, "x", kZero, kLinear200)[0], 0.0f, 1e-6);
    EXPECT_FALSE(t.is_running(1, "x"));

    // A reversal with a negative delay: the delay is shortened too.
    Transitions d = running(kZero, kOne, 0, {200, -40, Easing::of(EasingKind::Linear)});
    d.now = 80;  // progress (80 + 40) / 200 = 0.6
    d.value(1, "x", kZero, {200, -40, Easing::of(EasingKind::Linear)});
    EXPECT_NEAR(d.find(1, "x")->shortening, 0.6f, 1e-6);
    // From 0.6 back to 0 over 0.6 × 200 = 120 ms, starting 0.6 × 40 = 24 ms in.
    EXPECT_NEAR(d.value(1, "x", kZero, {200, -40, Easing::of(EasingKind::Linear)})[0], 0.6f * (1 - 24.0f / 120.0f),
                1e-5);

    // Retargeting elsewhere than back resets the shortening.
    Transitions e = running(kZero, kOne, 0);
    e.now = 100;
    // A target of 2 is not the run's start, so the run restarts from the current 0.5 at full
    // length.
    e.value(1, "x", Lanes{2, 0, 0, 0}, kLinear200);
    EXPECT_EQ(e.find(1, "x")->shortening, 1.0f);
    EXPECT_NEAR(e.find(1, "x")->reverse_start[0], 0.5f, 1e-6);
}

TEST(Motion, FinishedThresholdAndRunningState) {
    Transitions t = running(kZero, kOne, 0, {1e9, 0, Easing::of(EasingKind::Linear)});
    // With 1e9 ms, 2^−24 of the run remains here, more than the 2^−25 threshold, so it still runs.
    t.now = 1e9 * (1 - std::ldexp(1.0, -24));
    EXPECT_TRUE(t.is_running(1, "x"));
    EXPECT_TRUE(t.any_running());
    t.now = 1e9 * (1 - std::ldexp(1.0, -26));  // within 2^−25 of the end
    EXPECT_FALSE(t.is_running(1, "x"));
    EXPECT_FALSE(t.any_running());

    // From equal to to: any_running still counts the unfinished run, is_running does not.
    Transitions same = running(kOne, kOne, 0);
    // The stored run is copied, given equal ends, and written back under the same key.
    Transition tr = *same.find(1, "x");
    tr.from = kOne;
    tr.to = kOne;
    tr.start = 0;
    same.insert({1, "x"}, tr);
    same.now = 50;
    EXPECT_FALSE(same.is_running(1, "x"));
    EXPECT_TRUE(same.any_running());
    // insert returns a value when it replaces an existing key and nothing for a new key.
    const auto replaced = same.insert({1, "x"}, tr);
    EXPECT_TRUE(replaced.has_value());
    EXPECT_FALSE(same.insert({2, "x"}, tr).has_value());
}

TEST(Motion, ColoursEaseThroughPremultipliedLanes) {
    Transitions t;
    const ds::Color red{1.0f, 255, 0, 0};
    // A fully transparent blue: its premultiplied lanes are all zero.
    const ds::Color clear{0.0f, 0, 0, 255};
    t.color(1, "background-color", red, kLinear200);
    t.now = 1000;
    // At the retarget instant the run has not moved, so red still shows.
    EXPECT_EQ(t.color(1, "background-color", clear, kLinear200).r, 255);
    t.now = 1100;
    const ds::Color mid = t.color(1, "background-color", clear, kLinear200);
    EXPECT_NEAR(mid.alpha, 0.5f, 1e-6);
    EXPECT_EQ(mid.r, 255);  // 127.5 / 0.5
    EXPECT_EQ(mid.b, 0);
    t.now = 1200;
    const ds::Color end = t.color(1, "background-color", clear, kLinear200);
    // Premultiplied lanes reach all zeros, so the end colour carries no blue, unlike the target.
    EXPECT_EQ(end.alpha, 0.0f);
    EXPECT_EQ(end.r, 0);
    EXPECT_EQ(end.g, 0);
    EXPECT_EQ(end.b, 0);
    t.now = 1300;
    EXPECT_EQ(t.color(1, "background-color", clear, kLinear200).r, 0);
}

TEST(Motion, KeyframeTracks) {
    // Four keys, the fifth slot unused; the two keys at 0.5 make a jump from 3 to 10.
    const KeyframeTrack track{{{{0.0f, 1.0f}, {0.5f, 3.0f}, {0.5f, 10.0f}, {1.0f, 0.0f}, {}}}, 4};
    const Easing linear = Easing::of(EasingKind::Linear);
    struct Case {
        float x, value;
    };
    // 0.25 lies half-way from (0, 1) to (0.5, 3), giving 2; 0.75 is half-way from (0.5, 10) to (1,
    // 0), giving 5; x outside [0, 1] holds the end values.
    const Case cases[] = {{-1, 1},    {0, 1}, {0.25f, 2}, {0.5f, 3}, {0.50001f, 10.0f - 10.0f * 0.00002f},
                          {0.75f, 5}, {1, 0}, {7, 0}};
    for (const Case& c : cases) EXPECT_NEAR(sample_track(track, c.x, linear), c.value, 1e-4) << c.x;
    // A single key gives its value for any x.
    const KeyframeTrack one{{{{0.3f, 4.0f}, {}, {}, {}, {}}}, 1};
    EXPECT_EQ(sample_track(one, 0.0f, linear), 4.0f);
    EXPECT_EQ(sample_track(one, 9.0f, linear), 4.0f);
    // The easing applies within the segment: local progress 0.5 eased gives 1 + 2 × ease(0.5).
    EXPECT_NEAR(sample_track(track, 0.25f, Easing::of(EasingKind::Ease)), 1 + 2 * 0.8024033f, 1e-5);
}

TEST(MotionDeathTest, AnEmptyTrackIsFatal) {
    const KeyframeTrack none{{}, 0};
    EXPECT_DEATH(sample_track(none, 0.5f, Easing{}), "keyframe track");
}

}  // namespace
}  // namespace ft::motion

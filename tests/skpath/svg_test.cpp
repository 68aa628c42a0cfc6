#include "skpath/svg.h"

#include "skpath/path_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace ft::skpath {
namespace {

using testing::path_text;

std::string parsed(std::string_view data) { return path_text(svg::parse_path(data)); }

TEST(ParsePath, Cases) {
    struct Case {
        const char* data;
        const char* expected;
    };
    const Case cases[] = {
        // Commands, implicit repeats and relative forms.
        {"M10 10 20 20", "M10,10 L20,20"},
        {"m10 10 l5 0 5 0", "M10,10 L15,10 L20,10"},
        {"M1 1 h2 v3 H0 V-1", "M1,1 L3,1 L3,4 L0,4 L0,-1"},
        {"m1 1 c1 1 2 2 3 3", "M1,1 C2,2 3,3 4,4"},
        {"M0,0,L10,10", "M0,0 L10,10"},
        {"M0 0 L10 10 20", "M0,0 L10,10"},  // an incomplete group is dropped
        {"M0 0 L10", "none"},
        {"M0 0 h10 V10 z", "M0,0 L10,0 L10,10 Z"},
        {"M0 0 h10 V10 z l5 5", "M0,0 L10,0 L10,10 Z M0,0 L5,5"},
        {"M0 0 X L5 5", "M0,0 Z M0,0 L5,5"},  // a letter that is no command closes
        // Smooth curves reflect the previous control only after a curve of their own kind.
        {"M0 0 C0 10 10 10 10 0 S20 -10 20 0", "M0,0 C0,10 10,10 10,0 C10,-10 20,-10 20,0"},
        {"M0 0 Q5 10 10 0 T20 0", "M0,0 Q5,10 10,0 Q15,-10 20,0"},
        {"M0 0 Q5 10 10 0 S20 -10 20 0", "M0,0 Q5,10 10,0 C10,0 20,-10 20,0"},
        {"M0 0 L10 0 T20 0", "M0,0 L10,0 Q10,0 20,0"},
        // Where tokenizing stops, and what the numbers read as.
        {"10 10 M0 0", "none"},
        {"M0 0 L10 0 ; L20 0", "M0,0 L10,0"},
        {"M0 0 L10 0 \xc3\xa9 L20 0", "M0,0 L10,0"},
        {"M1.5.5 L0 0", "M1.5,0.5 L0,0"},
        {"M1-2 L0 0", "M1,-2 L0,0"},
        {"M+5 -.5 L0 0", "M5,-0.5 L0,0"},
        {"M1e2 0 L0 0", "M100,0 L0,0"},
        {"M1E-1 0 L0 0", "M0.1,0 L0,0"},
        {"M1e 0 L0 0", "none"},
        {"M- 0 L0 0", "none"},
        {"M0 0 L5 5 L1e39 0", "none"},  // out of range reads as infinity, not as a stop
        {"M0 0 L-1e39 0", "none"},
        {"M0 0 L1e-50 5", "M0,0 L0,5"},  // below the smallest float reads as zero
        // Arcs.
        {"M0 0 A0 5 0 0 1 10 0", "M0,0 L10,0"},
        {"M0 0 A5 5 0 0 1 0 0", "M0,0 L0,0"},
        {"M0 0 A5 5 0 0 1 10 0", "M0,0 K0.70710677 0,-5 5,-5 K0.70710677 10,-5 10,0"},
        {"M0 0 A5 5 0 0 0 10 0", "M0,0 K0.70710677 0,5 5,5 K0.70710677 10,5 10,0"},
        {"M0 0 A1 1 0 0 1 10 0", "M0,0 K0.70710677 0,-5 5,-5 K0.70710677 10,-5 10,0"},  // radii grown to fit
        {"M0 0 A5 5 90 0 1 10 0", "M0,0 K0.70710677 0,-5 5,-5 K0.70710677 10,-5 10,0"},  // a rotated circle
        {"M0 0 L5 5 A1e39 1e39 0 0 1 9 9", "M0,0 L5,5 L9,9"},  // overflowing radii draw the chord
        // Regression pins, checked by the property tests below: packed flags (a half circle whose
        // radii are grown to fit; f32 rounding of the centre leaves it a hair over 180 degrees) and
        // the status ring (three 120-degree conics ending exactly at the given end).
        {"M0 0 a1 1 0 11 5 5",
         "M0,0 K0.7069847 2.5000002,-2.5017266 5.0008636,-0.00086316746 K0.7069847 7.501726,2.5000002 5,5"},
        {"M7 .75A6.25 6.25 0 1 1 6.99 .75",
         "M7,0.75 K0.5002309 17.818651,0.7586539 12.406825,10.126441 K0.5002309 6.9949994,19.494226 "
         "1.5831746,10.12644 K0.5002309 -3.8286521,0.7586559 6.99,0.75"},
    };
    for (const Case& c : cases) EXPECT_EQ(parsed(c.data), c.expected) << c.data;
}

TEST(ParsePath, ArcFlagsMayBePacked) {
    // Flags are single bytes: "11" is both flags, and the number after them needs no separator.
    const std::string both = parsed("M0 0 a1 1 0 1 1 5 5");
    EXPECT_EQ(parsed("M0 0 a1 1 0 11 5 5"), both);
    EXPECT_EQ(parsed("M0 0 a1 1 0 115 5"), both);
    EXPECT_NE(parsed("M0 0 a1 1 0 00 5 5"), both);
    EXPECT_NE(parsed("M0 0 a1 1 0 10 5 5"), both);
}

TEST(ParsePath, StatusRing) {
    const auto ring = svg::parse_path("M7 .75A6.25 6.25 0 1 1 6.99 .75");
    ASSERT_TRUE(ring);
    ASSERT_EQ(ring->verbs().size(), 4u);
    EXPECT_EQ(ring->verbs()[0], Verb::Move);
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(ring->verbs()[i], Verb::Conic);
        // cos(120 degrees / 2) = 0.5 for an exact third of a turn; the small gap adds a little.
        EXPECT_NEAR(ring->weights()[i], 0.5002309f, 1e-6f);
    }
    EXPECT_EQ(ring->points().front(), (Point{7, 0.75f}));
    EXPECT_EQ(ring->points().back(), (Point{6.99f, 0.75f}));  // lands exactly on the end
    // Every conic end lies on the circle of radius 6.25 through both ends (centre (6.995, 7)).
    for (std::size_t i = 2; i < ring->points().size(); i += 2) {
        const Point p = ring->points()[i];
        EXPECT_NEAR(std::hypot(p.x - 6.995f, p.y - 7), 6.25f, 1e-4f) << i;
    }
}

}  // namespace
}  // namespace ft::skpath

/*
 * Lays out small trees with layout_tree at a given size and environment, then checks the resulting
 * rectangles against worked numbers. The cases cover Fixed, Fit and Fill sizing in each direction,
 * wrapping and line sharing, collapsing, share_leftover's bounds, capped and shrinking children,
 * justify, align and baseline, centring on text, half rounding, edge snapping, text scale growth,
 * shared columns and relayout after an environment change. Each test holds a FixedText while it
 * lays out, and the expected text sizes use 7 DIPs a character and 21 tall. Seeded random trees
 * then check that rects are finite, on the pixel grid, adjacent and stable, and that NaN, infinite
 * and negative sizes do not break a later normal layout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "ds/layout_fixture.h"

namespace ft::layout {
namespace {

using ds::Align;
using ds::Direction;
using ds::Justify;
using ds::Node;
using ds::Rect;
using ds::SizeSpec;
using namespace ds::testing;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Formats a rect for failure messages.
std::string show(const Rect& r) {
    return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.w) + ", " +
        std::to_string(r.h) + ")";
}

// Compares each field within 1e-4 so that float rounding in layout does not fail exact
// expectations.
void expect_rect(const Rect& got, const Rect& want) {
    EXPECT_NEAR(got.x, want.x, 1e-4) << show(got);
    EXPECT_NEAR(got.y, want.y, 1e-4) << show(got);
    EXPECT_NEAR(got.w, want.w, 1e-4) << show(got);
    EXPECT_NEAR(got.h, want.h, 1e-4) << show(got);
}

// A container under the root with three children: Fixed 50 × 20, the label "abcd" (28 × 21) and
// Fill × Fill, laid out in 400 × 300.
TEST(Layout, FixedFitAndFillPerDirection) {
    struct Case {
        Direction direction;
        float gap;
        Rect fixed, fit, fill;
    };
    // Row, gap 0: Fixed 50 at x 0, the label 28 wide at 50, and Fill taking 400 − 78 = 322 and the
    // full height. With gap 10: 60 and 98, leaving 302. Column does the same along y: 20, then 41
    // with 259 left. Stack puts every child at the origin, and Fill takes the whole 400 × 300.
    const Case cases[] = {
        {Direction::Row, 0, {0, 0, 50, 20}, {50, 0, 28, 21}, {78, 0, 322, 300}},
        {Direction::Row, 10, {0, 0, 50, 20}, {60, 0, 28, 21}, {98, 0, 302, 300}},
        {Direction::Column, 0, {0, 0, 50, 20}, {0, 20, 28, 21}, {0, 41, 400, 259}},
        {Direction::Column, 10, {0, 0, 50, 20}, {0, 30, 28, 21}, {0, 61, 400, 239}},
        {Direction::Stack, 10, {0, 0, 50, 20}, {0, 0, 28, 21}, {0, 0, 400, 300}},
    };
    FixedText text;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.direction));
        ds::Tree t;
        Node container = box(SizeSpec::fill(), SizeSpec::fill(), c.direction);
        container.layout.gap = c.gap;
        const auto k = t.push_node(0, std::move(container));
        const auto a = t.push_node(k, box(SizeSpec::fixed(50), SizeSpec::fixed(20)));
        const auto b = t.push_node(k, label("abcd"));
        const auto f = t.push_node(k, box(SizeSpec::fill(), SizeSpec::fill()));
        // The root is laid out in 400 × 300, and the Fill × Fill container takes all of it.
        layout_tree(t, Environment{}, 400, 300);
        expect_rect(t.nodes[k].rect, {0, 0, 400, 300});
        expect_rect(t.nodes[a].rect, c.fixed);
        expect_rect(t.nodes[b].rect, c.fit);
        expect_rect(t.nodes[f].rect, c.fill);
    }

    // A Fit container takes its content's size; Fill takes the room; Fixed clamps to its limits.
    ds::Tree t;
    Node row = box(SizeSpec::fit(), SizeSpec::fit(), Direction::Row);
    row.layout.gap = 5;
    row.layout.padding = ds::Sides{1, 2, 3, 4};
    const auto r = t.push_node(0, std::move(row));
    t.push_node(r, box(SizeSpec::fixed(50), SizeSpec::fixed(20)));
    t.push_node(r, label("abcd"));
    Node clamped = box(SizeSpec::fixed(500), SizeSpec::fixed(10));
    clamped.layout.max_width = 120;
    const auto c = t.push_node(0, std::move(clamped));
    layout_tree(t, Environment{}, 400, 300);
    // Width is left padding 4 + 50 + gap 5 + 28 + right padding 2 = 89, and height is top 1 + the
    // tallest child 21 + bottom 3 = 25.
    expect_rect(t.nodes[r].rect, {0, 0, 4 + 50 + 5 + 28 + 2, 1 + 21 + 3});
    // A Fixed width of 500 is clamped by max_width to 120.
    expect_rect(t.nodes[c].rect, {0, 0, 120, 10});
}

// Three children of 100 with gap 8 break before the third when 8 + 208 + 100 > width + 0.01.
TEST(Layout, WrappingAtItsTolerance) {
    struct Case {
        float width;
        Rect third;
        float height;
    };
    // At 315 the third child breaks onto a second line at y 20 + 8 = 28, for a height of 48. At
    // 316 it fits at x 216. At 90 every child gets its own line, so the third is at 2 × 28 = 56
    // and the height is 76.
    const Case cases[] = {{315, {0, 28, 100, 20}, 48}, {316, {216, 0, 100, 20}, 20}, {90, {0, 56, 100, 20}, 76}};
    FixedText text;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        ds::Tree t;
        Node row = box(SizeSpec::fixed(c.width), SizeSpec::fit(), Direction::Row);
        row.layout.wrap = true;
        row.layout.gap = 8;
        const auto r = t.push_node(0, std::move(row));
        std::uint32_t last = 0;
        for (int i = 0; i < 3; ++i) last = t.push_node(r, box(SizeSpec::fixed(100), SizeSpec::fixed(20)));
        // The row's own Fixed width sets the wrap limit, not the 1000 × 1000 layout size.
        layout_tree(t, Environment{}, 1000, 1000);
        expect_rect(t.nodes[last].rect, c.third);
        EXPECT_EQ(t.nodes[r].rect.h, c.height);
    }
}

TEST(Layout, WrappedLinesShareSpareHeightOrCentre) {
    FixedText text;
    for (bool centre : {false, true}) {
        ds::Tree t;
        Node row = box(SizeSpec::fixed(100), SizeSpec::fixed(90), Direction::Row);
        row.layout.wrap = true;
        row.layout.center_lines = centre;
        const auto r = t.push_node(0, std::move(row));
        std::vector<std::uint32_t> kids;
        // Each 80-wide child fills a 100-wide row alone, so the three children make three lines.
        for (int i = 0; i < 3; ++i) kids.push_back(t.push_node(r, box(SizeSpec::fixed(80), SizeSpec::fill())));
        for (auto k : kids) t.nodes[k].layout.min_height = 20;
        layout_tree(t, Environment{}, 1000, 1000);
        // Three lines of 20 in 90: 30 spare.
        if (centre) {
            // Centred, the lines keep their 20 and the block of 60 sits 15 down, so the lines
            // start at 15, 35 and 55.
            expect_rect(t.nodes[kids[0]].rect, {0, 15, 80, 20});
            expect_rect(t.nodes[kids[2]].rect, {0, 55, 80, 20});
        } else {
            // Shared, each line gets 10 of the 30 spare rows, so lines of 30 start at 0, 30 and
            // 60.
            expect_rect(t.nodes[kids[0]].rect, {0, 0, 80, 30});
            expect_rect(t.nodes[kids[2]].rect, {0, 60, 80, 30});
        }
    }
    // A line other than the first starts below the previous line's last child.
    ds::Tree t;
    Node row = box(SizeSpec::fixed(100), SizeSpec::fit(), Direction::Row);
    row.layout.wrap = true;
    const auto r = t.push_node(0, std::move(row));
    // 30 + 40 = 70 fits the 100-wide row, and the 50-wide third child would make 120, so it wraps.
    t.push_node(r, box(SizeSpec::fixed(30), SizeSpec::fixed(10)));
    t.push_node(r, box(SizeSpec::fixed(40), SizeSpec::fixed(10)));
    Node indented = box(SizeSpec::fixed(50), SizeSpec::fixed(10));
    indented.layout.indent_to_previous = true;
    const auto i = t.push_node(r, std::move(indented));
    layout_tree(t, Environment{}, 1000, 1000);
    // The wrapped child starts at x 30, under where the 40-wide child starts, one line of 10 down.
    expect_rect(t.nodes[i].rect, {30, 10, 50, 10});
}

// Row children: "abcdefghij" (70), a Fill child with a 16-character text (natural 112) and a
// 70-wide text that gives way at half the room beside the first.
TEST(Layout, Collapsing) {
    struct Case {
        float width;
        bool collapsed;
        Rect fill;
    };
    const Case cases[] = {
        // left 300 − 140 − 20 = 140, demand min(0.5 × (300 − 80), 112) = 110: kept.
        {300, false, {80, 0, 140, 21}},
        // left 200 − 140 − 20 = 40 < demand 60: dropped with its gap.
        {200, true, {80, 0, 120, 21}},
    };
    FixedText text;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        ds::Tree t;
        Node row = box(SizeSpec::fixed(c.width), SizeSpec::fit(), Direction::Row);
        row.layout.gap = 10;
        const auto r = t.push_node(0, std::move(row));
        t.push_node(r, label("abcdefghij"));
        Node fill = box(SizeSpec::fill(), SizeSpec::fit());
        // Sixteen characters give a natural width of 16 × 7 = 112, the cap used in the demand.
        fill.text = ds::NodeText{ds::NodeText::Static{"0123456789abcdef"}};
        const auto f = t.push_node(r, std::move(fill));
        Node drop = label("ABCDEFGHIJ");
        drop.layout.collapse_share = 0.5f;
        const auto d = t.push_node(r, std::move(drop));
        layout_tree(t, Environment{}, 1000, 1000);
        EXPECT_EQ(t.nodes[d].collapsed, c.collapsed);
        expect_rect(t.nodes[f].rect, c.fill);
        if (c.collapsed) expect_rect(t.nodes[d].rect, {c.width, 0, 0, 0});
        else expect_rect(t.nodes[d].rect, {230, 0, 70, 21});
    }
}

TEST(Layout, ShareLeftover) {
    using Bounds = std::vector<std::pair<float, float>>;
    struct Case {
        const char* what;
        float amount;
        Bounds bounds;
        std::vector<float> shares;
    };
    const Case cases[] = {
        {"even", 100, {{0, kInf}, {0, kInf}}, {50, 50}},
        {"a minimum above the share", 100, {{60, kInf}, {0, kInf}}, {60, 40}},
        {"a maximum below the share", 100, {{0, 30}, {0, kInf}}, {30, 70}},
        {"nothing to share", -20, {{0, 10}}, {0}},
        {"both bounds bind", 10, {{8, 9}, {7, kInf}}, {8, 7}},
        {"no items", 50, {}, {}},
        {"a NaN minimum is ignored", 100, {{kNaN, 50}, {0, kInf}}, {50, 50}},
        {"a NaN maximum is ignored", 100, {{0, kNaN}}, {100}},
        {"min above max clamps to max", 100, {{80, 20}, {0, kInf}}, {20, 80}},
        {"a NaN amount shares nothing", kNaN, {{0, 10}, {5, kInf}}, {0, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // share_leftover returns one share per bound, in the same order.
        const auto got = share_leftover(c.amount, c.bounds);
        ASSERT_EQ(got.size(), c.shares.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.shares[i]) << i;
    }
}

TEST(Layout, FillNaturalCapAndShrinkableOverflow) {
    FixedText text;
    {
        // A capped Fill child with natural width 70 + 5 + 5 takes 80 of 200 spare; no one else
        // takes the rest.
        ds::Tree t;
        const auto r = t.push_node(0, box(SizeSpec::fixed(300), SizeSpec::fit(), Direction::Row));
        t.push_node(r, box(SizeSpec::fixed(100), SizeSpec::fixed(10)));
        Node capped = box(SizeSpec::fill(), SizeSpec::fit());
        capped.layout.fill_natural_cap = true;
        capped.layout.padding.left = capped.layout.padding.right = 5;
        capped.text = ds::NodeText{ds::NodeText::Static{"abcdefghij"}};
        const auto c = t.push_node(r, std::move(capped));
        const auto after = t.push_node(r, box(SizeSpec::fixed(10), SizeSpec::fixed(10)));
        layout_tree(t, Environment{}, 1000, 1000);
        // The capped Fill child takes its natural 70 + 5 + 5 = 80 and no more.
        expect_rect(t.nodes[c].rect, {100, 0, 80, 21});
        // The next child follows right after at 100 + 80 = 180, so the rest of the row stays
        // empty.
        EXPECT_EQ(t.nodes[after].rect.x, 180);
    }
    struct Case {
        Direction direction;
        float floor;
        std::array<float, 3> sizes;
    };
    const Case cases[] = {
        {Direction::Row, 0, {42, 28, 30}},
        {Direction::Row, 50, {50, 28, 30}},  // a floor stops the give
        {Direction::Column, 0, {42, 28, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.floor);
        const bool row = c.direction == Direction::Row;
        ds::Tree t;
        const auto r = t.push_node(0, box(SizeSpec::fixed(100), SizeSpec::fixed(100), c.direction));
        std::vector<std::uint32_t> kids;
        for (float v : {60.0f, 40.0f, 30.0f}) {
            Node n = row ? box(SizeSpec::fixed(v), SizeSpec::fixed(10)) : box(SizeSpec::fixed(10), SizeSpec::fixed(v));
            n.layout.shrinkable = v != 30;
            kids.push_back(t.push_node(r, std::move(n)));
        }
        t.nodes[kids[0]].layout.min_width = c.floor;
        layout_tree(t, Environment{}, 1000, 1000);
        // layout_rect is checked, so the sizes are exact rather than snapped to the pixel grid.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(row ? t.nodes[kids[i]].layout_rect.w : t.nodes[kids[i]].layout_rect.h, c.sizes[i], 1e-4);
    }
}

TEST(Layout, JustifyAlignAndBaseline) {
    FixedText text;
    struct Case {
        Justify justify;
        Align align;
        float dpi_scale;
        float x, y;  // of the first child
    };
    // Children of 60 + 40 in a row 101 wide leave 1 spare. Centred, that is half of 1, or 0.5, at
    // both scales. End moves the first child by the whole 1 and down to 50 − 20 = 30. Centred on
    // the cross axis it sits at (50 − 20) / 2 = 15.
    const Case cases[] = {
        {Justify::Center, Align::Start, 1.0f, 0.5f, 0},  // round(64) / 2 / 64
        {Justify::Center, Align::Start, 1.5f, 0.5f, 0},  // round(96) / 2 / 96
        {Justify::End, Align::End, 1.0f, 1, 30},        {Justify::Start, Align::Center, 1.0f, 0, 15},
        {Justify::Start, Align::Center, 1.25f, 0, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi_scale);
        ds::Tree t;
        Node row = box(SizeSpec::fixed(101), SizeSpec::fixed(50), Direction::Row);
        row.layout.justify = c.justify;
        row.layout.align = c.align;
        const auto r = t.push_node(0, std::move(row));
        const auto a = t.push_node(r, box(SizeSpec::fixed(60), SizeSpec::fixed(20)));
        t.push_node(r, box(SizeSpec::fixed(40), SizeSpec::fixed(20)));
        layout_tree(t, at_scale(c.dpi_scale), 1000, 1000);
        EXPECT_NEAR(t.nodes[a].layout_rect.x, c.x, 1e-6);
        EXPECT_NEAR(t.nodes[a].layout_rect.y, c.y, 1e-6);
    }

    // Baseline: body text (baseline 14), caption text with 4 on top (baseline 11 + 4) and a box
    // without text (its height, 30) line up on 30; the Row is 30 + 7 tall (the body's descent).
    ds::Tree t;
    Node row = box(SizeSpec::fit(), SizeSpec::fit(), Direction::Row);
    row.layout.align = Align::Baseline;
    const auto r = t.push_node(0, std::move(row));
    const auto body = t.push_node(r, label("Ab"));
    Node caption = label("Ab");
    caption.layout.text_style = text::Style::named(text::Style::Kind::Caption);
    caption.layout.padding.top = 4;
    const auto cap = t.push_node(r, std::move(caption));
    const auto plain = t.push_node(r, box(SizeSpec::fixed(10), SizeSpec::fixed(30)));
    layout_tree(t, Environment{}, 1000, 1000);
    // With baselines lined up on 30, the body text sits at 30 − 14 = 16 and the caption at 30 − 15
    // = 15.
    EXPECT_EQ(t.nodes[body].layout_rect.y, 16);
    EXPECT_EQ(t.nodes[cap].layout_rect.y, 15);
    EXPECT_EQ(t.nodes[plain].layout_rect.y, 0);
    // The row's height is 30 plus the body's descent of 7.
    EXPECT_EQ(t.nodes[r].layout_rect.h, 37);
}

TEST(Layout, CenterOnTextNarrowsToTheTextAndMovesTheSiblings) {
    FixedText text;
    ds::Tree t;
    const auto r = t.push_node(0, box(SizeSpec::fixed(200), SizeSpec::fit(), Direction::Row));
    const auto icon = t.push_node(r, box(SizeSpec::fixed(20), SizeSpec::fixed(20)));
    Node centred = box(SizeSpec::fill(), SizeSpec::fit());
    centred.text = ds::NodeText{ds::NodeText::Static{"abcd"}};
    centred.layout.center_on_text = true;
    const auto c = t.push_node(r, std::move(centred));
    // The Fill child narrows to its 28-wide text, and the spare 180 − 28 = 152 is split in half.
    layout_tree(t, Environment{}, 1000, 1000);
    // 180 − 28 = 152 spare: everything moves right by 76.
    expect_rect(t.nodes[c].rect, {96, 0, 28, 21});
    expect_rect(t.nodes[icon].rect, {76, 0, 20, 20});
}

TEST(Layout, HalfRoundingAndEdgeSnapping) {
    struct Half {
        float leftover, s, offset;
    };
    // A leftover of 1 halves to 0.5, and −1 to −0.5. A leftover of 1/64 or −1/64 rounds to 0, and
    // NaN gives 0. A huge leftover gives a bounded, finite offset rather than half of 1e30.
    const Half halves[] = {
        {1, 1, 0.5f},      {1, 1.5f, 0.5f},    {0.3f, 1.25f, 0.15f}, {-1, 1, -0.5f},
        {1.0f / 64, 1, 0}, {-1.0f / 64, 1, 0}, {kNaN, 1, 0},         {1e30f, 2, 2147483647 / 2 / 128.0f}};
    for (const Half& h : halves) EXPECT_FLOAT_EQ(half_round(h.leftover, h.s), h.offset) << h.leftover << " at " << h.s;

    // A node at x 10.2 with width 20.2 after a spacer: edges, not sizes, are rounded.
    struct Snap {
        float s;
        float x, w;
    };
    // The node's edges are 10.2 and 30.4 DIPs, rounded to device pixels. At 1.25 they are 12.75 →
    // 13 and 38 → 38, giving 10.4 and 20. At 1.5 they are 15.3 → 15 and 45.6 → 46, giving 10 and
    // 20.667. At 2 they are 20.4 → 20 and 60.8 → 61, giving 10 and 20.5.
    const Snap snaps[] = {
        {1, 10, 20}, {1.25f, 10.4f, 20}, {1.5f, 10, 20.666666f}, {1.75f, 10.285714f, 20}, {2, 10, 20.5f}};
    FixedText text;
    for (const Snap& c : snaps) {
        SCOPED_TRACE(c.s);
        ds::Tree t;
        const auto r = t.push_node(0, box(SizeSpec::fill(), SizeSpec::fill(), Direction::Row));
        const auto spacer = t.push_node(r, box(SizeSpec::fixed(10.2f), SizeSpec::fixed(5)));
        const auto n = t.push_node(r, box(SizeSpec::fixed(20.2f), SizeSpec::fixed(5)));
        layout_tree(t, at_scale(c.s), 100, 100);
        EXPECT_NEAR(t.nodes[n].rect.x, c.x, 1e-4);
        EXPECT_NEAR(t.nodes[n].rect.w, c.w, 1e-4);
        // The spacer's right edge and the node's left edge come from the same rounded value, so no
        // gap or overlap appears.
        EXPECT_FLOAT_EQ(t.nodes[spacer].rect.x + t.nodes[spacer].rect.w, t.nodes[n].rect.x);
        // layout_rect keeps the unrounded position.
        EXPECT_FLOAT_EQ(t.nodes[n].layout_rect.x, 10.2f);
    }
}

TEST(Layout, TextScaleGrowth) {
    FixedText text;
    struct Case {
        const char* what;
        std::function<void(Node&)> set;
        float text_scale;
        float width, height;
    };
    // At text scale 2 the label "ab" is 28 × 42. A fixed 32 grows by the full scale to 64 and by
    // half of it to 48. min_width 30 scales to 60, max_width 10 to 20, and min_height 100 by half
    // to 150. At text scale 1 a high-contrast border adds nothing outside high contrast.
    const Case cases[] = {
        {"padding growth", [](Node& n) { n.layout.padding_growth.left = 4; }, 2, 4 + 28, 42},
        {"fixed scales half",
         [](Node& n) {
             n.layout.width = SizeSpec::fixed(32);
             n.layout.fixed_scales_half = true;
         },
         2, 48, 42},
        {"fixed scales",
         [](Node& n) {
             n.layout.width = SizeSpec::fixed(32);
             n.layout.fixed_scales = true;
         },
         2, 64, 42},
        {"fixed at 1.5, half",
         [](Node& n) {
             n.layout.width = SizeSpec::fixed(33);
             n.layout.fixed_scales_half = true;
         },
         1.5f, 41, 31.5f},
        {"min width scales",
         [](Node& n) {
             n.layout.min_width = 30;
             n.layout.min_width_scales = true;
         },
         2, 60, 42},
        {"max width scales",
         [](Node& n) {
             n.layout.max_width = 10;
             n.layout.max_width_scales = true;
         },
         2, 20, 42},
        {"min height half",
         [](Node& n) {
             n.layout.min_height = 100;
             n.layout.min_height_scales_half = true;
         },
         2, 28, 150},
        {"high-contrast border only in high contrast", [](Node& n) { n.layout.hc_border = 3; }, 1, 14, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ds::Tree t;
        Node n = label("ab");
        c.set(n);
        const auto i = t.push_node(0, std::move(n));
        layout_tree(t, at_scale(1, c.text_scale), 1000, 1000);
        EXPECT_FLOAT_EQ(t.nodes[i].layout_rect.w, c.width);
        EXPECT_FLOAT_EQ(t.nodes[i].layout_rect.h, c.height);
    }
    ds::Tree hc;
    Node bordered = label("ab");
    bordered.layout.hc_border = 3;
    const auto b = hc.push_node(0, std::move(bordered));
    Environment high;
    high.high_contrast = 1;
    layout_tree(hc, high, 1000, 1000);
    // In high contrast the 3-DIP border is added on each side: 14 + 6.
    EXPECT_EQ(hc.nodes[b].layout_rect.w, 14 + 6);

    // Hit areas grow to 24 × 24.
    for (auto [scale, grow] : {std::pair{1.0f, 5.0f}, {2.0f, 0.0f}}) {
        ds::Tree t;
        Node small = box(SizeSpec::fixed(24), SizeSpec::fixed(14));
        small.layout.hit_size = std::array<float, 2>{24, 14};
        const auto i = t.push_node(0, std::move(small));
        layout_tree(t, at_scale(1, scale), 100, 100);
        EXPECT_EQ(t.nodes[i].hit_grow, (std::array<float, 2>{0, grow}));
    }

    // A Fill-height child of a Column counts with its stored minimum unless it covers its content.
    for (bool covers : {false, true}) {
        ds::Tree t;
        const auto col = t.push_node(0, box(SizeSpec::fit(), SizeSpec::fit(), Direction::Column));
        Node fill = label("ab");
        fill.layout.height = SizeSpec::fill();
        fill.layout.min_height = 10;
        fill.layout.fill_covers_content = covers;
        t.push_node(col, std::move(fill));
        t.push_node(col, box(SizeSpec::fixed(5), SizeSpec::fixed(40)));
        layout_tree(t, Environment{}, 1000, 1000);
        // A Fill child not covering its content counts as its minimum of 10. Covering, it counts
        // as its text's 21, and the column adds the 40-tall sibling.
        EXPECT_EQ(t.nodes[col].layout_rect.h, covers ? 21 + 40 : 10 + 40);
    }
}

// A Fit node in shared column 1 and a narrower one in the same column.
ds::Tree shared_tree(float width) {
    ds::Tree t;
    const auto col = t.push_node(0, box(SizeSpec::fill(), SizeSpec::fit(), Direction::Column));
    Node wide = box(SizeSpec::fit(), SizeSpec::fixed(10));
    wide.layout.share_width = 1;
    wide.layout.min_width = width;
    t.push_node(col, std::move(wide));
    Node narrow = box(SizeSpec::fit(), SizeSpec::fixed(10));
    narrow.layout.share_width = 1;
    narrow.layout.min_width = 50;
    t.push_node(col, std::move(narrow));
    return t;
}

TEST(Layout, SharedColumnsMeasureAtMostTwice) {
    FixedText text;
    // The thread's table is cleared first, so widths left by earlier tests do not change the pass
    // counts.
    thread_shared_widths().clear();
    ds::Tree t = shared_tree(100);
    // Sets node 2's minimum, lays out, and returns how many root measures the layout took.
    const auto passes = [&](float width) {
        t.nodes[2].layout.min_width = width;
        const auto before = detail::root_measures();
        layout_tree(t, Environment{}, 500, 500);
        return detail::root_measures() - before;
    };
    // Node 3 then takes the column's width of 100.
    EXPECT_EQ(passes(100), 2u);  // the first table differs from the empty one
    EXPECT_EQ(t.nodes[3].layout_rect.w, 100);
    EXPECT_EQ(passes(100), 1u);
    // A change of 0.005 is within the tolerance and needs no second pass. A change of 0.03 is not,
    // so it triggers a second pass.
    EXPECT_EQ(passes(100.005f), 1u);
    EXPECT_EQ(passes(100.03f), 2u);
    EXPECT_EQ(passes(140), 2u);
    // The narrow node follows the column to 140.
    EXPECT_EQ(t.nodes[3].layout_rect.w, 140);

    // A new tree starts from the thread's table: one pass, and the narrow node already wide.
    ds::Tree rebuilt = shared_tree(140);
    const auto before = detail::root_measures();
    layout_tree(rebuilt, Environment{}, 500, 500);
    // The new tree finds 140 already in the thread's table, so one pass suffices.
    EXPECT_EQ(detail::root_measures() - before, 1u);
    EXPECT_EQ(rebuilt.nodes[3].layout_rect.w, 140);

    // Without shared nodes both tables are emptied.
    ds::Tree plain;
    plain.push_node(0, label("x"));
    layout_tree(plain, Environment{}, 100, 100);
    // With no shared nodes, both the current and previous tables are emptied.
    EXPECT_TRUE(plain.shared_widths.empty());
    EXPECT_TRUE(plain.shared_widths_prev.empty());
}

TEST(Layout, AnEnvironmentChangeLaysEveryTextOutAgain) {
    FixedText text;
    ds::Tree t;
    const auto col = t.push_node(0, box(SizeSpec::fill(), SizeSpec::fit(), Direction::Column));
    for (std::string_view s : {"one", "two", "three"}) t.push_node(col, label(s));
    Environment env;
    layout_tree(t, env, 300, 300);
    // At least three text layouts, one per label.
    const int first = text.layouts;
    EXPECT_GE(first, 3);
    layout_tree(t, env, 300, 300);
    // The same environment again lays out no text.
    EXPECT_EQ(text.layouts, first);  // unchanged: nothing laid out
    env.reduce_motion = 1;
    env.light = 1;
    layout_tree(t, env, 300, 300);
    // Motion and light settings leave text layouts alone.
    EXPECT_EQ(text.layouts, first);  // these do not affect text
    struct Change {
        const char* what;
        std::function<void(Environment&)> change;
    };
    const Change changes[] = {
        {"dpi", [](Environment& e) { e.dpi = 144; }},
        {"text scale", [](Environment& e) { e.text_scale = 1.25f; }},
        {"generation", [](Environment& e) { ++e.generation; }},
        {"high contrast", [](Environment& e) { e.high_contrast = 1; }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        const int before = text.layouts;
        c.change(env);
        layout_tree(t, env, 300, 300);
        // Each of these changes lays out all three labels again, and the tree records the new
        // environment.
        EXPECT_EQ(text.layouts - before, 3);
        EXPECT_TRUE(t.layout_env == env);
    }
}

// ---- random trees -------------------------------------------------------------------------------

SizeSpec random_size(std::mt19937& rng, bool wild) {
    // Each size kind has an equal chance.
    std::uniform_int_distribution<int> kind(0, 2);
    std::uniform_real_distribution<float> value(0, 300);
    const float special[] = {kNaN, kInf, -kInf, -50, 1e30f, 0};
    switch (kind(rng)) {
    // In wild trees a quarter of the Fixed sizes are special: NaN, ±infinity, negative, huge or
    // zero.
    case 0: return SizeSpec::fixed(wild && rng() % 4 == 0 ? special[rng() % 6] : value(rng));
    case 1: return SizeSpec::fit();
    default: return SizeSpec::fill();
    }
}

float random_length(std::mt19937& rng, bool wild, float most) {
    const float special[] = {kNaN, kInf, -kInf, -10};
    // In wild trees one length in five is NaN, ±infinity or negative.
    if (wild && rng() % 5 == 0) return special[rng() % 4];
    return std::uniform_real_distribution<float>(0, most)(rng);
}

ds::Tree random_tree(std::mt19937& rng, bool wild) {
    static const std::string_view words[] = {"Install", "Ferntracker records which process created each file",
                                             "C:\\Program Files\\Ferntracker", "ok", ""};
    ds::Tree t;
    // Between 1 and 60 nodes are added.
    const int count = 1 + static_cast<int>(rng() % 60);
    for (int i = 0; i < count; ++i) {
        // The parent is picked among nodes already present, starting with the root, so every new
        // node attaches to a valid parent.
        const auto parent = static_cast<std::uint32_t>(rng() % t.size());
        Node n = box(random_size(rng, wild), random_size(rng, wild), static_cast<Direction>(rng() % 3));
        ds::LayoutStyle& st = n.layout;
        if (rng() % 3 == 0) n.text = ds::NodeText{ds::NodeText::Static{words[rng() % 5]}};
        if (rng() % 8 == 0) n.texts = {ds::NodeText{ds::NodeText::Static{words[rng() % 5]}}};
        st.gap = rng() % 2 ? 0 : random_length(rng, wild, 12);
        st.wrap = rng() % 4 == 0;
        st.wrap_text = rng() % 3 == 0;
        st.align = static_cast<Align>(rng() % 5);
        st.justify = static_cast<Justify>(rng() % 3);
        if (rng() % 4 == 0) st.padding = ds::Sides::all(random_length(rng, wild, 10));
        if (rng() % 5 == 0) st.min_width = random_length(rng, wild, 120);
        if (rng() % 5 == 0) st.max_width = random_length(rng, wild, 400);
        if (rng() % 6 == 0) st.min_height = random_length(rng, wild, 60);
        if (rng() % 8 == 0) st.shrinkable = true;
        if (rng() % 8 == 0) st.collapse_share = 0.5f;
        if (rng() % 8 == 0) st.fill_natural_cap = true;
        if (rng() % 8 == 0) st.natural_width_floor = true;
        if (rng() % 8 == 0) st.word_width_floor = true;
        if (rng() % 10 == 0) st.center_on_text = true;
        // Shared columns settle over several calls by design; their own test covers them.
        if (wild && rng() % 10 == 0) st.share_width = 1 + rng() % 2;
        if (rng() % 10 == 0) st.fit_min = 9;
        if (rng() % 10 == 0) st.break_fraction = random_length(rng, wild, 1);
        if (rng() % 10 == 0) st.max_width_fraction = random_length(rng, wild, 1);
        if (rng() % 12 == 0) n.hidden = true;
        t.push_node(parent, std::move(n));
    }
    return t;
}

// True when v scaled by s lies within 0.01 of a whole device pixel.
bool on_grid(float v, float s) { return std::fabs(v * s - std::round(v * s)) < 1e-2f; }

TEST(Layout, RandomTreesGiveFiniteSnappedAdjacentStableRectangles) {
    FixedText text;
    // A fixed seed builds the same trees on each run with a given standard library.
    std::mt19937 rng(20261214);
    for (int round = 0; round < 300; ++round) {
        ds::Tree t = random_tree(rng, false);
        // DPI scale runs from 1 to 2 in steps of 0.25, and text scale from 1 to 2.25.
        const float s = 1.0f + static_cast<float>(rng() % 5) * 0.25f;
        const float width = std::uniform_real_distribution<float>(50, 900)(rng);
        const Environment env = at_scale(s, 1.0f + static_cast<float>(rng() % 6) * 0.25f);
        layout_tree(t, env, width, 600);
        std::vector<Rect> first;
        for (std::uint32_t i = 0; i < t.size(); ++i) {
            const Rect& r = t.nodes[i].rect;
            SCOPED_TRACE("round " + std::to_string(round) + " node " + std::to_string(i) + " " + show(r));
            ASSERT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h));
            // All four edges must be on the device grid.
            EXPECT_TRUE(on_grid(r.x, s) && on_grid(r.y, s) && on_grid(r.x + r.w, s) && on_grid(r.y + r.h, s));
            first.push_back(r);
            const Node& n = t.nodes[i];
            // Adjacency is checked only for unwrapped Rows and Columns with no gap and no child
            // centred on its text, since those can leave space between children.
            const bool flow =
                (n.layout.direction == Direction::Row && !n.layout.wrap) || n.layout.direction == Direction::Column;
            const bool narrowed = std::any_of(n.children.begin(), n.children.end(),
                                              [&](std::uint32_t c) { return t.nodes[c].layout.center_on_text; });
            if (!flow || n.layout.gap != 0 || narrowed) continue;
            std::vector<std::uint32_t> shown;
            // Collapsed children are skipped, because their gap is dropped with them.
            for (auto c : n.children)
                if (!t.nodes[c].collapsed) shown.push_back(c);
            for (std::size_t k = 0; k + 1 < shown.size(); ++k) {
                const Rect& a = t.nodes[shown[k]].rect;
                const Rect& b = t.nodes[shown[k + 1]].rect;
                if (n.layout.direction == Direction::Row) EXPECT_NEAR(a.x + a.w, b.x, 1e-3);
                else EXPECT_NEAR(a.y + a.h, b.y, 1e-3);
            }
        }
        // A second layout with the same inputs must give the same rects.
        layout_tree(t, env, width, 600);
        for (std::uint32_t i = 0; i < t.size(); ++i)
            ASSERT_EQ(t.nodes[i].rect, first[i]) << "round " << round << " node " << i;
    }
}

TEST(Layout, NaNInfiniteAndNegativeSizesNeverCrash) {
    FixedText text;
    std::mt19937 rng(7);
    const float widths[] = {kNaN, kInf, -100, 0, 320, 1e30f};
    for (int round = 0; round < 300; ++round) {
        ds::Tree t = random_tree(rng, true);
        // Both the width and the height are drawn from NaN, infinity, negative, zero, normal and
        // huge values.
        const float w = widths[rng() % 6], h = widths[rng() % 6];
        // An odd scale pair and the odd size must not crash the layout.
        layout_tree(t, at_scale(1.5f, 2.25f), w, h);
        layout_tree(t, at_scale(1.0f), 500, 500);
        // A normal layout afterwards must give a root of exactly 500 × 500, so the bad values
        // leave nothing behind.
        EXPECT_EQ(t.nodes[0].rect, (Rect{0, 0, 500, 500}));
    }
}

}  // namespace
}  // namespace ft::layout

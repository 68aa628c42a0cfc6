// The value box and the slider: clamping and step states, the number's cell and placement, focus
// and disabled looks through the operation trace, the slider's fraction over its stops and bad
// values, the value box and unit kept in step, and the thumb's growth while dragged.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/i18n/message.h"
#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/slider.h"
#include "core/ui/ds/elements/valuebox.h"
#include "ds/control_scene.h"

// A namespace of this file's own: test files are compiled together in batches.
namespace ft::ds::value_controls_test {
namespace {

using testing::colour_of;
using testing::ControlScene;
using testing::op_args;
using testing::ops_named;

constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Reads the number as displayed, from the first descendant tagged num with its text resolved
// through i18n. The dereference assumes the box has such a child.
std::string shown(const Tree& t, std::uint32_t box) {
    return i18n::resolve_text(t.at(*t.find_descendant(box, "num")).text);
}

struct Steps {
    bool down_off, up_off;
};
// Gathers the disabled state of the step buttons. A step with variant up sets up_off and any other
// step sets down_off, so if there are several of one kind, the last one seen wins.
Steps steps(const Tree& t, std::uint32_t box) {
    Steps s{};
    for (std::uint32_t d : t.descendants(box))
        if (t.at(d).tag == "step")
            (t.at(d).variant == "up" ? s.up_off : s.down_off) = (t.at(d).flags & flags::DISABLED) != 0;
    return s;
}

// Build properties that carry only an initial value; everything else keeps its default.
BuildProps with_value(float v) {
    BuildProps p;
    p.value = v;
    return p;
}

TEST(ValueBox, SetValueClampsShowsAndSetsTheSteps) {
    struct Case {
        float value;
        float stored;
        std::string text;
        bool down_off, up_off;
    };
    // sample_spec clamps to 1..365. 400 and +inf store 365, while -5, -inf and NaN store the
    // minimum 1. A step is disabled exactly when the value sits on its bound, and 30 shows both
    // steps on.
    const Case cases[] = {
        {365, 365, "365", false, true}, {1, 1, "1", true, false},    {400, 365, "365", false, true},
        {30, 30, "30", false, false},   {-5, 1, "1", true, false},   {nan_value, 1, "1", true, false},
        {inf, 365, "365", false, true}, {-inf, 1, "1", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Tree t;
        // Each case builds at 30, so it starts with both steps enabled.
        const std::uint32_t box = valuebox::build(t, 0, with_value(30));
        valuebox::set_value(t, box, c.value, valuebox::sample_spec);
        EXPECT_EQ(t.at(box).value, c.stored);
        EXPECT_EQ(shown(t, box), c.text);
        EXPECT_EQ(steps(t, box).down_off, c.down_off);
        EXPECT_EQ(steps(t, box).up_off, c.up_off);
    }
}

TEST(ValueBox, TheBuilderKeepsItsValueRawAndFractionsShowTheSpecsDecimals) {
    Tree t;
    // build stores 400 unclamped, unlike set_value. It still disables the up step, since 400 is
    // above the maximum.
    const std::uint32_t box = valuebox::build(t, 0, with_value(400));
    EXPECT_EQ(t.at(box).value, 400);
    EXPECT_EQ(shown(t, box), "400");
    EXPECT_TRUE(steps(t, box).up_off);
    // unit_spec shows one decimal only when there is a fraction, and it groups thousands with a
    // comma.
    EXPECT_EQ(valuebox::format_value(46.5f, valuebox::unit_spec), "46.5");
    EXPECT_EQ(valuebox::format_value(46, valuebox::unit_spec), "46");
    EXPECT_EQ(valuebox::format_value(1234, valuebox::unit_spec), "1,234");
    const Node& n = t.at(box);
    ASSERT_TRUE(n.interaction);
    // Arguments as small change, large change, minimum, maximum: steps of 1 and 10 over the range
    // 1..365.
    EXPECT_EQ(n.interaction->kind, InteractionKind::range(1, 10, 1, 365));
    EXPECT_EQ(n.name_key, "options.storage.retention_days.name");
}

TEST(ValueBox, RebuildKeepsTheIndexAndShowsTheUnitSpec) {
    Tree t;
    const std::uint32_t box = valuebox::build(t, 0, with_value(30));
    // Keeps a child of the first build to show later that the rebuild replaces the whole subtree.
    const std::uint32_t old_box_child = t.at(box).children.front();
    valuebox::set_variant(t, box, "decimal");
    // The rebuilt box is still the root's last child, so its index and its place among its
    // siblings are kept.
    EXPECT_EQ(t.at(0).children.back(), box);
    EXPECT_EQ(shown(t, box), "46.5");
    EXPECT_EQ(t.at(box).name_key, "options.storage.size_limit.label");
    // The decimal variant moves to unit_spec, whose maximum is 931 instead of 365, and shows 46.5.
    EXPECT_EQ(t.at(box).interaction->kind.max, 931);
    const auto now = t.descendants(box);
    // The old child's index no longer appears among the box's descendants.
    EXPECT_EQ(std::find(now.begin(), now.end(), old_box_child), now.end());
    valuebox::set_variant(t, box, "with-unit");
    EXPECT_EQ(shown(t, box), "46");
}

// The unit-style box ends with its MB / GB picker (GB shown), which follows the box's state words;
// the plain box has none.
TEST(ValueBox, TheUnitFormAppendsItsUnitPickerAfterTheBox) {
    Tree t;
    const std::uint32_t plain = valuebox::build(t, 0, with_value(30));
    EXPECT_FALSE(t.find_descendant(plain, "dropdown"));
    // Each unit-style variant, the open one included, yields exactly two children: the inner box,
    // then the dropdown.
    for (const std::string_view word : {"with-unit", "with-unit-open", "decimal"}) {
        SCOPED_TRACE(word);
        Tree u;
        const std::uint32_t box = valuebox::build(u, 0, with_value(30));
        valuebox::set_variant(u, box, word);
        const std::vector<std::uint32_t>& kids = u.at(box).children;
        ASSERT_EQ(kids.size(), 2u);
        EXPECT_EQ(u.at(kids[0]).tag, "box");
        const Node& picker = u.at(kids[1]);
        EXPECT_EQ(picker.tag, "dropdown");
        EXPECT_EQ(picker.variant, "unit");
        EXPECT_EQ(picker.name_key, "options.storage.size_unit.name");
        // value 1 selects texts[1], which is why the picker's label reads GB.
        EXPECT_EQ(picker.value, 1);
        ASSERT_EQ(picker.texts.size(), 2u);
        EXPECT_EQ(i18n::resolve_text(picker.texts[0]), "MB");
        EXPECT_EQ(i18n::resolve_text(picker.texts[1]), "GB");
        EXPECT_EQ(i18n::resolve_text(u.at(picker.children.front()).text), "GB");
        EXPECT_EQ(look::has(picker, flags::OPEN), word == "with-unit-open");
        // Setting the parent to disabled carries through to the picker.
        valuebox::set_variant(u, box, "disabled");
        EXPECT_TRUE(look::disabled(u.at(kids[1])));
    }
    // The stepped slider's box carries the picker too, the plain slider's none.
    Tree sl;
    // The stepped slider takes a value on its own scale, 47104 here. Only the stepped slider's box
    // gets a picker.
    const std::uint32_t stepped = slider::add(sl, 0, with_value(47104), true);
    const std::uint32_t plain_slider = slider::add(sl, 0, with_value(30), false);
    EXPECT_TRUE(sl.find_descendant(stepped, "dropdown"));
    EXPECT_FALSE(sl.find_descendant(plain_slider, "dropdown"));
}

TEST(ValueBox, TheNumberCellIsAsWideAsItsDigitsWhateverTheValue) {
    // 9 and 365 give the same cell width, so the width follows the spec's digit count and not the
    // value shown.
    for (const float v : {9.0f, 365.0f}) {
        ControlScene s;
        const std::uint32_t box = valuebox::build(s.tree, 0, with_value(v));
        s.lay_out();
        const Node& num = s.tree.at(*s.tree.find_descendant(box, "num"));
        // The cell is three digit widths plus 4 px of padding on each side.
        EXPECT_FLOAT_EQ(num.layout_rect.w, 3 * text::measure_digit_width() + 8);

        // The number ends at the cell's right edge less its padding, its width rounded up to 1/64 px.
        const auto ops = s.frame_ops();
        // Only the number is drawn in the primary text colour, so exactly one text op is expected.
        const auto texts = ops_named(ops, "text", colour_of(s.theme().palette.text_primary));
        ASSERT_EQ(texts.size(), 1u);
        const auto a = op_args(texts.front());
        // The text width is rounded up to 1/64 px after subtracting 0.001, so float noise on an
        // exact multiple adds no extra step. For example, 20.0 gives ceil(1279.936) / 64 = 20, and
        // 20.01 gives 1281 / 64 = 20.015625.
        const float w = std::ceil((num.text_layout->width - 0.001f) * 64) / 64;
        // a[0] is the text's x. Adding the rounded width must reach the cell's right edge minus 4
        // px of padding, so the number is right-aligned.
        EXPECT_NEAR(a[0] + w, num.rect.x + num.rect.w - 4, 0.01);
    }
}

TEST(ValueBox, FocusShowsAHaloOrRingAndASteadyCaret) {
    // The normal and high-contrast themes draw focus differently; each gets its own scene and
    // build.
    for (const bool contrast : {false, true}) {
        SCOPED_TRACE(contrast);
        ControlScene s(contrast);
        const std::uint32_t box = valuebox::build(s.tree, 0, with_value(30));
        valuebox::set_variant(s.tree, box, "focus");
        s.lay_out();
        const Theme th = s.theme();
        const Rect r = s.tree.at(*s.tree.find_descendant(box, "box")).rect;
        const auto ops = s.frame_ops();
        const auto strokes = ops_named(ops, "stroke_rect");
        // Matches a stroke around the inner box r grown by "by" px on each side: x moves left by
        // "by" and the width grows by twice that, with the given corner radius and line width.
        const auto grown = [&](const std::string& op, float by, float radius, float width) {
            const auto a = op_args(op);
            return std::abs(a[0] - (r.x - by)) < 0.01f && std::abs(a[2] - (r.w + 2 * by)) < 0.01f && a[4] == radius &&
                a[5] == width;
        };
        const bool halo = std::any_of(strokes.begin(), strokes.end(), [&](const std::string& op) {
            // In the normal theme, focus draws a 3 px halo 3 px out, with radius 11, in a fixed
            // translucent colour.
            return grown(op, 3, 11, 3) && op.find(colour_of(Color{0.18f, 255, 122, 26})) != std::string::npos;
        });
        const bool ring = std::any_of(strokes.begin(), strokes.end(), [&](const std::string& op) {
            // In high contrast, focus draws a 2 px ring in the theme highlight, 4 px out, with
            // radius 12.
            return grown(op, 4, 12, 2) && op.find(colour_of(th.highlight)) != std::string::npos;
        });
        EXPECT_EQ(halo, !contrast);
        EXPECT_EQ(ring, contrast);
        // The caret colour follows the theme: window text in high contrast and accent ink
        // otherwise. The check below expects a 1 px width.
        const Color caret = contrast ? th.window_text : th.palette.accent_ink;
        const auto carets = ops_named(ops, "fill_rect", colour_of(caret));
        ASSERT_EQ(carets.size(), 1u);
        EXPECT_EQ(op_args(carets.front())[2], 1);
        // Steady: the caret shows also in a frame where a blinking caret would be off.
        EXPECT_EQ(ops_named(s.frame_ops(530), "fill_rect", colour_of(caret)).size(), 1u);
    }
}

TEST(ValueBox, DisabledIsOneHalfLayerWithMutedStepsAndNoSecondLayer) {
    ControlScene s;
    const std::uint32_t box = valuebox::build(s.tree, 0, with_value(30));
    valuebox::set_variant(s.tree, box, "disabled");
    // Disabled turns off both steps at 30, where the enabled box has both on.
    EXPECT_TRUE(steps(s.tree, box).down_off && steps(s.tree, box).up_off);
    s.lay_out();
    const auto ops = s.frame_ops();
    const auto layers = ops_named(ops, "push_layer");
    // There is one 0.5 opacity layer for the whole box; the steps get no layer of their own.
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_FLOAT_EQ(op_args(layers.front()).back(), 0.5f);
    // Both step icons are drawn in the muted text colour.
    EXPECT_EQ(ops_named(ops, "icon", colour_of(s.theme().palette.text_muted)).size(), 2u);
    EXPECT_TRUE(ops_named(ops, "sweep").empty());

    // In an enabled box only the disabled step is dimmed, on its own.
    ControlScene e;
    const std::uint32_t b2 = valuebox::build(e.tree, 0, with_value(30));
    // at-max disables only the up step, and that step alone is drawn under a 0.45 layer.
    valuebox::set_variant(e.tree, b2, "at-max");
    e.lay_out();
    const auto dimmed = ops_named(e.frame_ops(), "push_layer");
    ASSERT_EQ(dimmed.size(), 1u);
    EXPECT_FLOAT_EQ(op_args(dimmed.front()).back(), 0.45f);
}

TEST(ValueBoxDeath, AReversedOrNaNRangeIsFatalWithTheRangeInTheMessage) {
    Tree t;
    const std::uint32_t box = valuebox::build(t, 0, with_value(3));
    // As the message shows, ValueSpec's first two fields are min and max, so 5 > 1 is fatal.
    EXPECT_DEATH(valuebox::set_value(t, box, 3, ValueSpec{5, 1, 1, 0, 3}),
                 "min > max, or either was NaN. min = 5, max = 1");
    // A NaN minimum fails the same check and prints as NaN.
    EXPECT_DEATH(valuebox::set_value(t, box, 3, ValueSpec{nan_value, 1, 1, 0, 3}),
                 "min > max, or either was NaN. min = NaN, max = 1");
}

// ---- slider --------------------------------------------------------------------------------------

float fraction_of(float value, bool stepped, std::optional<std::pair<float, float>> range = std::nullopt) {
    // Each call builds a fresh slider. When a range is given, the interaction's min and max are
    // overwritten before the fraction is read.
    Tree t;
    const std::uint32_t s = slider::add(t, 0, with_value(value), stepped);
    // The comma operator keeps both assignments under the if.
    if (range) t.at(s).interaction->kind.min = range->first, t.at(s).interaction->kind.max = range->second;
    return slider::fraction(t, s);
}

TEST(Slider, PlainFractionAndBadValues) {
    struct Case {
        float value;
        std::optional<std::pair<float, float>> range;
        float f;
    };
    // The plain fraction is (value - 1) / 364, clamped to 0..1, so 183 gives 182 / 364 = 0.5. NaN
    // and -inf give 0 and +inf gives 1. An empty, reversed or NaN range gives 0 instead of
    // dividing.
    const Case cases[] = {
        {1, {}, 0},
        {183, {}, 0.5f},
        {365, {}, 1},
        {400, {}, 1},
        {-3, {}, 0},
        {nan_value, {}, 0},
        {inf, {}, 1},
        {-inf, {}, 0},
        {5, {{5, 5}}, 0},
        {5, {{9, 2}}, 0},
        {5, {{nan_value, 9}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_FLOAT_EQ(fraction_of(c.value, false, c.range), c.f);
    }
}

TEST(Slider, StoppedFractionGivesEveryStopAnEqualShare) {
    // 953344 yields 27 stops. When the maximum is 50, that is the only stop, and when it is 20,
    // the maximum itself is the only stop.
    EXPECT_EQ(slider::stops(953344).size(), 27u);
    EXPECT_EQ(slider::stops(50), std::vector<float>{50});
    EXPECT_EQ(slider::stops(20), std::vector<float>{20});
    // Stops rise in uneven steps and end at the maximum.
    EXPECT_EQ(slider::stops(1000), (std::vector<float>{50, 100, 200, 300, 500, 750, 1000}));
    struct Case {
        float value, max, f;
    };
    // With n stops, each of the n - 1 gaps gets 1 / (n - 1), and the value moves linearly inside
    // its gap. Among the 27 stops, 1024 is index 6 and 1536 is index 7, so 1280 gives 6.5 / 26.
    // Among 1000's seven stops, 750 is index 5, so 875 gives 5.5 / 6. A single stop always gives
    // 0.
    const Case cases[] = {
        {40, 953344, 0},
        {50, 953344, 0},
        {1024, 953344, 6.0f / 26},
        {1280, 953344, 6.5f / 26},
        {1536, 953344, 7.0f / 26},
        {953344, 953344, 1},
        {2e6f, 953344, 1},
        {750, 1000, 5.0f / 6},
        {875, 1000, 5.5f / 6},
        {30, 50, 0},
        {80, 50, 0},
        {nan_value, 953344, 0},
        {inf, 953344, 1},
        {-inf, 953344, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " of " + std::to_string(c.max));
        // Each case sets the range to 50..max, so the fraction is taken over exactly those stops.
        EXPECT_NEAR(fraction_of(c.value, true, std::pair{50.0f, c.max}), c.f, 1e-6);
    }
}

TEST(Slider, SetValueKeepsTheValueBoxAndTheUnitInStep) {
    struct Case {
        bool stepped;
        float value;
        std::string box, unit;
    };
    // The stepped slider's box shows the value divided by 1024 (47104 gives 46, 1536 gives 1.5)
    // and has no unit node. The plain slider shows "day" for 1 and "days" otherwise, and it clamps
    // 400 to 365.
    const Case cases[] = {
        {true, 47104, "46", ""}, {true, 1536, "1.5", ""},     {false, 1, "1", "day"},
        {false, 2, "2", "days"}, {false, 400, "365", "days"}, {false, nan_value, "1", "days"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Tree t;
        // Building at 100 and then moving checks set_value's update rather than the text written
        // by build.
        const std::uint32_t s = slider::add(t, 0, with_value(100), c.stepped);
        slider::set_value(t, s, c.value);
        EXPECT_EQ(shown(t, *t.find_descendant(s, "valuebox")), c.box);
        const auto unit = t.find_descendant(s, "unit");
        EXPECT_EQ(unit.has_value(), !c.stepped);
        if (unit) {
            EXPECT_EQ(i18n::resolve_text(t.at(*unit).text), c.unit);
        }
    }
}

TEST(Slider, TicksOnInnerStopsAndTheDisabledLook) {
    ControlScene s;
    const std::uint32_t st = slider::build(s.tree, 0, with_value(30));
    slider::set_variant(s.tree, st, "stepped");
    s.lay_out();
    const Palette& p = s.theme().palette;
    // The stepped slider's 27 stops give 25 inner ticks, since the two ends get none.
    EXPECT_EQ(ops_named(s.frame_ops(), "fill_rect", "1.00,6.00,0.00 " + colour_of(p.border_main)).size(), 25u);

    ControlScene d;
    const std::uint32_t ds = slider::build(d.tree, 0, with_value(30));
    slider::set_variant(d.tree, ds, "disabled");
    d.lay_out();
    const auto ops = d.frame_ops();
    const auto layers = ops_named(ops, "push_layer");
    ASSERT_GE(layers.size(), 2u);  // the slider's, then the disabled value box's
    // The slider's own layer comes first, at 0.45 opacity.
    EXPECT_FLOAT_EQ(op_args(layers.front()).back(), 0.45f);
    // The filled part (29 of 364 steps of the 200 px track) in control-off, without the gradient.
    EXPECT_EQ(ops_named(ops, "fill_rect", "15.93,6.00,3.00 " + colour_of(d.theme().palette.control_off)).size(), 1u);
    // Disabled also drops the gradient fill and the accent-edge stroke.
    EXPECT_TRUE(ops_named(ops, "fill_rect", "gradient").empty());
    EXPECT_TRUE(ops_named(ops, "stroke_rect", colour_of(d.theme().palette.accent_edge)).empty());
}

TEST(Slider, DraggingGrowsTheThumbOver150msWithTheGlow) {
    ControlScene s;
    const std::uint32_t st = slider::build(s.tree, 0, with_value(180));
    s.lay_out();
    // Returns the size argument of the single white fill, which is the thumb, in the frame drawn
    // at time "now" in ms.
    const auto thumb = [&](double now) {
        const auto fills = ops_named(s.frame_ops(now), "fill_rect", colour_of(Color::hex(0xFFFFFF)));
        EXPECT_EQ(fills.size(), 1u);
        return fills.empty() ? 0.0f : op_args(fills.front())[2];
    };
    EXPECT_FLOAT_EQ(thumb(0), 18);
    s.tree.at(st).flags |= flags::ACTIVE;
    // Setting ACTIVE starts the growth: 18 at 1000, between 18 and 19.8 at 1075, and 19.8 at 1150,
    // 150 ms later.
    const float start = thumb(1000);
    const float middle = thumb(1075);
    const float end = thumb(1150);
    EXPECT_FLOAT_EQ(start, 18);
    EXPECT_GT(middle, 18);
    EXPECT_LT(middle, 19.8f);
    EXPECT_NEAR(end, 19.8f, 0.01);
    // The halo and glow fade in with the growth: the dark theme's thumb edge is transparent, so
    // the orange halo and glow are the layers left.
    const std::string glow = colour_of(look::with_alpha(look::glow_orange, 0.25f)) + " " +
        colour_of(look::with_alpha(look::glow_orange, 0.6f));
    // Clears ACTIVE and draws once so the thumb settles, then sets ACTIVE again so a fresh growth
    // starts at 3000.
    s.tree.at(st).flags &= static_cast<std::uint16_t>(~flags::ACTIVE);
    (void)thumb(2000);
    s.tree.at(st).flags |= flags::ACTIVE;
    (void)thumb(3000);
    // At 75 ms the shadow does not yet hold the full-strength glow pair; by 150 ms it does.
    const auto shadows = ops_named(s.frame_ops(3075), "shadow");
    ASSERT_EQ(shadows.size(), 1u);
    EXPECT_EQ(shadows.front().find(glow), std::string::npos) << "half-way: " << shadows.front();
    EXPECT_NE(ops_named(s.frame_ops(3150), "shadow").front().find(glow), std::string::npos);
    // Leaving ACTIVE fades the glow out: half-way it is still there, fainter, and at the end the
    // resting shadow is all that is left.
    s.tree.at(st).flags &= static_cast<std::uint16_t>(~flags::ACTIVE);
    (void)thumb(4000);
    // Half-way through the fade, the shadow's sixth argument is still at least 2, above its
    // resting 1.
    const auto fading = ops_named(s.frame_ops(4075), "shadow");
    ASSERT_EQ(fading.size(), 1u);
    EXPECT_GE(op_args(fading.front())[5], 2) << fading.front();
    // At 150 ms only the resting shadow is left, with argument 1 and the resting colour.
    const auto rest = ops_named(s.frame_ops(4150), "shadow");
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(op_args(rest.front())[5], 1) << rest.front();
    EXPECT_NE(rest.front().find(colour_of(Color{0.4f, 0, 0, 0})), std::string::npos) << rest.front();
}

TEST(Slider, BadValuesLeaveNoNaNOrInfinityInTheOperations) {
    // Each bad value is tried on both slider kinds, with and without an empty range where min
    // equals max.
    for (const bool stepped : {false, true})
        for (const float v : {nan_value, inf, -inf, 1e30f, -1e30f}) {
            SCOPED_TRACE(std::to_string(v) + (stepped ? " stepped" : " plain"));
            for (const bool empty_range : {false, true}) {
                ControlScene s;
                const std::uint32_t st = slider::add(s.tree, 0, with_value(0), stepped);
                if (empty_range) s.tree.at(st).interaction->kind.max = s.tree.at(st).interaction->kind.min;
                slider::set_value(s.tree, st, v);
                s.lay_out();
                // Every op string is searched for "nan" and "inf", so a non-finite value printed
                // into any argument fails the test.
                for (const std::string& op : s.frame_ops()) {
                    EXPECT_EQ(op.find("nan"), std::string::npos) << op;
                    EXPECT_EQ(op.find("inf"), std::string::npos) << op;
                }
            }
        }
}

}  // namespace
}  // namespace ft::ds::value_controls_test

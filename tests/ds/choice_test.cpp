// The icon tile, the segmented control and tabs, the chip and the entry row: their catalogue
// words, selection, wrapping and the painters' colours and fades through the operation trace.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/i18n/message.h"
#include "core/ui/ds/elements/choice.h"
#include "core/ui/ds/elements/entry_row.h"
#include "core/ui/ds/elements/icon.h"
#include "ds/control_scene.h"

// A namespace of this file's own: test files are compiled together in batches.
namespace ft::ds::choice_controls_test {
namespace {

using testing::colour_of;
using testing::ControlScene;
using testing::op_args;
using testing::ops_named;

// Each test builds one control into a Tree, either bare to inspect node flags, children and
// catalogue text, or inside a ControlScene that lays it out and records painter operations.
// set_variant applies catalogue words, and the tests also set state flags directly. The scene must
// be laid out before frame_ops is read. frame_ops takes a time in milliseconds, so calls with
// rising times step fades forward. ops_named filters the recorded operations by name and by a
// colour string from colour_of, and op_args splits out an operation's numeric arguments.
constexpr std::uint16_t HOVER_ACTIVE = flags::HOVER | flags::ACTIVE;

// Gives n member texts from the four-name table, so n must be at most four, and stores value,
// which the controls use to pick the selected member.
BuildProps members(std::size_t n, float value = 0) {
    static constexpr std::string_view names[] = {"Light", "Dark", "System", "Contrast"};
    BuildProps p;
    for (std::size_t i = 0; i < n; ++i) p.texts.push_back(testing::stat(names[i]));
    p.value = value;
    return p;
}

// ---- icon ----------------------------------------------------------------------------------------

TEST(Icon, HoverAndAccentExcludeEachOther) {
    // Each case applies its words in order, then compares only the HOVER and ACTIVE bits.
    struct Case {
        std::vector<std::string_view> words;
        std::uint16_t expected;
    };
    // The last of "hover" and "accent" wins, e.g. "hover" then "accent" leaves only ACTIVE. Any
    // other word, such as "default" or "focus", clears both bits.
    const Case cases[] = {
        {{"hover"}, flags::HOVER},           {{"accent"}, flags::ACTIVE}, {{"hover", "accent"}, flags::ACTIVE},
        {{"accent", "hover"}, flags::HOVER}, {{"accent", "default"}, 0},  {{"hover", "focus"}, 0},
    };
    for (const Case& c : cases) {
        Tree t;
        const std::uint32_t i = icon::build(t, 0, BuildProps{});
        // A freshly built icon shows the chevron-down glyph before any word is applied.
        EXPECT_EQ(t.at(i).variant, "chevron-down");
        for (std::string_view w : c.words) icon::set_variant(t, i, w);
        EXPECT_EQ(t.at(i).flags & HOVER_ACTIVE, c.expected);
    }
}

// Hover is applied before layout, so the first frame already has the full hover fill with no fade
// in. Going back to "default" starts a fade out at time 0 that is partway at 75 ms and gone by 150
// ms.
TEST(Icon, LeavingHoverFadesTheTileOutAndThenDrawsNoFill) {
    ControlScene s;
    const std::uint32_t i = icon::build(s.tree, 0, BuildProps{});
    icon::set_variant(s.tree, i, "hover");
    s.lay_out();
    const Color hover = s.theme().palette.card_hover;
    ASSERT_EQ(ops_named(s.frame_ops(0), "fill_rect", colour_of(hover)).size(), 1u);
    icon::set_variant(s.tree, i, "default");
    (void)s.frame_ops(0);
    const auto mid = ops_named(s.frame_ops(75), "fill_rect");
    ASSERT_EQ(mid.size(), 1u);
    // Colour strings begin with '#' followed by two hex alpha digits, so this reads the fill's
    // alpha.
    const std::string alpha = mid.front().substr(mid.front().find('#') + 1, 2);
    const int a = std::stoi(alpha, nullptr, 16);
    // Bounds of 20 and 235 accept any mid-fade alpha and reject a fill still near full strength or
    // near nothing.
    EXPECT_GT(a, 20);
    EXPECT_LT(a, 235);
    EXPECT_TRUE(ops_named(s.frame_ops(150), "fill_rect").empty());
    // With the fill gone, the glyph is still drawn, in the secondary text colour.
    EXPECT_EQ(ops_named(s.frame_ops(150), "icon", colour_of(s.theme().palette.text_secondary)).size(), 1u);
}

// ---- segmented control and tabs -------------------------------------------------------------------

TEST(Choice, TheValueSelectsOneMemberOrNone) {
    struct Case {
        float value;
        std::optional<std::uint32_t> selected;
    };
    // selected_position(value, 3) clamps negatives and NaN to member 0 and truncates fractions, so
    // 0.9 gives 0 and 2.7 gives 2. Values of 3 or more select nothing.
    const Case cases[] = {{-1, 0},
                          {0, 0},
                          {0.9f, 0},
                          {2.7f, 2},
                          {3, std::nullopt},
                          {std::numeric_limits<float>::quiet_NaN(), 0},
                          {1e9f, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(selection::selected_position(c.value, 3), c.selected);
        // Segmented controls and tabs share the same selection rule, so both builders are checked
        // against every case.
        for (auto build : {&segmented::build, &tabs::build}) {
            Tree t;
            const std::uint32_t n = build(t, 0, members(3, c.value));
            // Exactly the member at the selected position carries SELECTED, and no member does
            // when the position is nullopt.
            for (std::uint32_t k = 0; k < 3; ++k)
                EXPECT_EQ((t.at(t.at(n).children[k]).flags & flags::SELECTED) != 0, c.selected == k);
            const Node& m = t.at(t.at(n).children[1]);
            // Members belong to a group keyed by the control's node, and only the control itself
            // is a tab stop.
            EXPECT_EQ(m.interaction->group, n);
            EXPECT_FALSE(m.interaction->tab_stop);
            EXPECT_TRUE(t.at(n).interaction->tab_stop);
        }
    }
}

TEST(Choice, SegmentsWrapAndTabsNever) {
    for (const bool tab_list : {false, true}) {
        ControlScene s;
        // Root padding is removed so the full 150 px width goes to the four members.
        s.tree.at(0).layout.padding = {};
        const std::uint32_t n = (tab_list ? tabs::build : segmented::build)(s.tree, 0, members(4));
        s.lay_out(150);
        const auto& c = s.tree.at(n).children;
        // The members sit on one line when every member's top equals the first member's top.
        const bool one_line = std::all_of(
            c.begin(), c.end(), [&](std::uint32_t m) { return s.tree.at(m).rect.y == s.tree.at(c.front()).rect.y; });
        // At 150 px the four segments wrap onto more than one row, while the tab list keeps all
        // four on a single row.
        EXPECT_EQ(one_line, tab_list);
    }
}

// Both controls are disabled and each has a hovered second member. Only the segmented control is
// drawn through an opacity layer.
TEST(Choice, DisabledSegmentedIsOneLayerWithoutHoverFillAndDisabledTabsHaveNone) {
    ControlScene s;
    // Only the control carries DISABLED: its enabled members still lose their hover fill.
    const std::uint32_t seg = segmented::build(s.tree, 0, members(3));
    s.tree.at(seg).flags |= flags::DISABLED;
    s.tree.at(s.tree.at(seg).children[1]).flags |= flags::HOVER;
    const std::uint32_t tab = tabs::build(s.tree, 0, members(3));
    s.tree.at(tab).flags |= flags::DISABLED;
    s.tree.at(s.tree.at(tab).children[1]).flags |= flags::HOVER;
    s.lay_out();
    const auto ops = s.frame_ops();
    const auto layers = ops_named(ops, "push_layer");
    ASSERT_EQ(layers.size(), 1u);
    // The last argument of push_layer is the layer's opacity, 0.45 for a disabled segmented
    // control.
    EXPECT_FLOAT_EQ(op_args(layers.front()).back(), 0.45f);
    // Only the tab list's hovered tab is filled.
    const auto hovered = ops_named(ops, "fill_rect", colour_of(s.theme().palette.card_hover));
    ASSERT_EQ(hovered.size(), 1u);
    // A fill_rect's first argument is its x, which identifies the filled member as the tab.
    EXPECT_FLOAT_EQ(op_args(hovered.front())[0], s.tree.at(s.tree.at(tab).children[1]).rect.x);
}

TEST(Choice, SegmentedWordsMakeTheOverLimitSample) {
    struct Case {
        std::string_view word;
        std::uint16_t control, first, second;
    };
    // Each word yields the two-member sample with the first member selected, even though the
    // control was built with value 1. "disabled" marks the control and both members, "hover"
    // hovers the second, and "focus" gives the first visible focus. An unknown word such as
    // "other" still trims the sample.
    const Case cases[] = {
        {"disabled", flags::DISABLED, flags::SELECTED | flags::DISABLED, flags::DISABLED},
        {"hover", 0, flags::SELECTED, flags::HOVER},
        {"focus", 0, flags::SELECTED | flags::FOCUS | flags::FOCUS_VISIBLE, 0},
        {"other", 0, flags::SELECTED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Tree t;
        const std::uint32_t seg = segmented::build(t, 0, members(3, 1));
        const std::uint32_t third = t.at(seg).children[2];
        segmented::set_variant(t, seg, c.word);
        const auto& m = t.at(seg).children;
        ASSERT_EQ(m.size(), 2u);
        // The dropped third member is detached, not left with a stale parent.
        EXPECT_FALSE(t.at(third).parent);
        EXPECT_EQ(t.at(seg).flags, c.control);
        EXPECT_EQ(t.at(m[0]).flags, c.first);
        EXPECT_EQ(t.at(m[1]).flags, c.second);
        // The sample swaps in catalogue text for both the control's name and the second member's
        // label.
        EXPECT_EQ(t.at(seg).name_key, "options.storage.over_limit.label");
        EXPECT_EQ(i18n::resolve_text(t.at(t.at(m[1]).children[0]).text), "Remove oldest records");
    }
    Tree t;
    const std::uint32_t seg = segmented::build(t, 0, members(3, 1));
    // "default" keeps all three members built from the props.
    segmented::set_variant(t, seg, "default");
    EXPECT_EQ(t.at(seg).children.size(), 3u);
}

// Hover is set at 100 ms and the fill reaches full strength by 250 ms, a 150 ms fade. Hover is
// cleared at 300 ms, the fade out is half way at 375 ms, and it is done at 450 ms.
TEST(Choice, HoverFadesIn150msAndOutToTheTextsHue) {
    ControlScene s;
    const std::uint32_t seg = segmented::build(s.tree, 0, members(3));
    const std::uint32_t m = s.tree.at(seg).children[1];
    s.lay_out();
    EXPECT_TRUE(ops_named(s.frame_ops(0), "fill_rect", colour_of(s.theme().palette.card_hover)).empty());
    s.tree.at(m).flags |= flags::HOVER;
    (void)s.frame_ops(100);
    // The fade runs as a background-color transition keyed by the member's node.
    EXPECT_TRUE(s.frame.transitions.is_running(m, "background-color"));
    EXPECT_EQ(ops_named(s.frame_ops(250), "fill_rect", colour_of(s.theme().palette.card_hover)).size(), 1u);
    s.tree.at(m).flags &= static_cast<std::uint16_t>(~flags::HOVER);
    (void)s.frame_ops(300);
    // Half way out the fill is the hover colour at half strength: it fades, it does not darken.
    const Color hover = s.theme().palette.card_hover;
    // Dropping '#' and the two alpha digits leaves the hue, so any alpha of the hover colour
    // matches.
    const std::string rgb = colour_of(hover).substr(3);
    const auto fading = ops_named(s.frame_ops(375), "fill_rect", rgb);
    ASSERT_EQ(fading.size(), 1u);
    const int a = std::stoi(fading.front().substr(fading.front().find('#') + 1, 2), nullptr, 16);
    EXPECT_GT(a, 20);
    EXPECT_LT(a, 235);
    EXPECT_EQ(ops_named(s.frame_ops(450), "fill_rect").size(), 2u);  // the track and the selected segment
}

TEST(Choice, HighContrastMemberColours) {
    // Passing true builds the scene with the high-contrast theme.
    ControlScene s(true);
    const std::uint32_t seg = segmented::build(s.tree, 0, members(3));
    const auto& c = s.tree.at(seg).children;
    s.tree.at(c[2]).flags |= flags::HOVER;
    s.lay_out();
    const Theme th = s.theme();
    const auto ops = s.frame_ops();
    // The selected first member and the hovered third member both take the highlight fill and
    // highlight text. The remaining member uses button text.
    EXPECT_EQ(ops_named(ops, "fill_rect", colour_of(th.highlight)).size(), 2u);  // selected and hovered
    EXPECT_EQ(ops_named(ops, "text", colour_of(th.highlight_text)).size(), 2u);
    EXPECT_EQ(ops_named(ops, "text", colour_of(th.button_text)).size(), 1u);
    EXPECT_TRUE(ops_named(ops, "shadow").empty());

    ControlScene d(true);
    const std::uint32_t seg2 = segmented::build(d.tree, 0, members(3));
    // In high contrast, "disabled" greys the two sample members' texts and the one outline with
    // gray_text instead of using an opacity layer.
    segmented::set_variant(d.tree, seg2, "disabled");
    d.lay_out();
    const auto dops = d.frame_ops();
    EXPECT_EQ(ops_named(dops, "text", colour_of(d.theme().gray_text)).size(), 2u);
    EXPECT_EQ(ops_named(dops, "stroke_rect", colour_of(d.theme().gray_text)).size(), 1u);
    EXPECT_TRUE(ops_named(dops, "push_layer").empty());
}

// A word that needs a member the control lacks ends the process, and the message names the word,
// the member number, the control and its member count. "hover" needs member 2 and "focus" needs
// member 3.
TEST(ChoiceDeath, CatalogueWordsNeedTheirMembers) {
    Tree t;
    const std::uint32_t one = segmented::build(t, 0, members(1));
    EXPECT_DEATH(segmented::set_variant(t, one, "hover"), "\"hover\" needs member 2 of \"segmented\", which has 1");
    const std::uint32_t two = tabs::build(t, 0, members(2));
    EXPECT_DEATH(tabs::set_variant(t, two, "focus"), "\"focus\" needs member 3 of \"tabs\", which has 2");
    const std::uint32_t none = tabs::build(t, 0, BuildProps{});
    EXPECT_DEATH(tabs::set_variant(t, none, "active"), "needs member 2 of \"tabs\", which has 0");
}

// ---- chip ----------------------------------------------------------------------------------------

BuildProps chip_props(bool icon, bool count) {
    // The label is always present, while the icon and the count text are each optional.
    BuildProps p;
    p.label = testing::stat("Created");
    if (icon) p.icon = "filter";
    if (count) p.texts = {testing::stat("128")};
    return p;
}

TEST(Chip, PartsFollowThePropsAndSetPartsWithoutCountDetachesIt) {
    Tree t;
    // Parts are tagged "i", "lbl" and "count", in that order, and only the ones the props ask for
    // are built.
    EXPECT_EQ(testing::tags_of(t, chip::build(t, 0, chip_props(false, false))), (std::vector<std::string_view>{"lbl"}));
    const std::uint32_t c = chip::build(t, 0, chip_props(true, true));
    EXPECT_EQ(testing::tags_of(t, c), (std::vector<std::string_view>{"i", "lbl", "count"}));
    const std::uint32_t count = t.at(c).children[2];
    // Passing nullopt for the count detaches the existing count node and replaces the icon and the
    // label.
    chip::set_parts(t, c, "cpu", testing::stat("Process"), std::nullopt);
    EXPECT_EQ(testing::tags_of(t, c), (std::vector<std::string_view>{"i", "lbl"}));
    EXPECT_FALSE(t.at(count).parent);
    EXPECT_EQ(t.at(t.at(c).children[0]).variant, "cpu");
    EXPECT_EQ(i18n::resolve_text(t.at(t.at(c).children[1]).text), "Process");
}

TEST(Chip, SelectedColoursAndTheCountOnePixelLower) {
    ControlScene s;
    const std::uint32_t c = chip::build(s.tree, 0, chip_props(true, true));
    chip::set_variant(s.tree, c, "selected");
    s.lay_out();
    const Palette& p = s.theme().palette;
    const auto ops = s.frame_ops();
    EXPECT_EQ(ops_named(ops, "icon", colour_of(p.accent_ink)).size(), 1u);
    const auto label = ops_named(ops, "text", colour_of(p.text_primary));
    const auto count = ops_named(ops, "text", colour_of(p.accent_ink));
    ASSERT_EQ(label.size(), 1u);
    ASSERT_EQ(count.size(), 1u);
    const Node& k = s.tree.at(*s.tree.find_descendant(c, "count"));
    // The count is drawn one pixel below its layout top plus top padding. The label gets no such
    // offset.
    EXPECT_NEAR(op_args(count.front())[1], k.layout_rect.y + k.layout.padding.top + 1, 0.01);
    // The selected background mixes 88% of card_left with 12% of accent, rounding each channel,
    // and is fully opaque.
    const Color mix{1.0f, static_cast<std::uint8_t>(std::round(0.88f * p.card_left.r + 0.12f * p.accent.r)),
                    static_cast<std::uint8_t>(std::round(0.88f * p.card_left.g + 0.12f * p.accent.g)),
                    static_cast<std::uint8_t>(std::round(0.88f * p.card_left.b + 0.12f * p.accent.b))};
    EXPECT_EQ(ops_named(ops, "fill_rect", colour_of(mix)).size(), 1u);
}

// Unlike the segments, a chip shows its hover fill on the very next frame at the same time 0, with
// no fade.
TEST(Chip, StateChangesRepaintInTheSameFrame) {
    ControlScene s;
    const std::uint32_t c = chip::build(s.tree, 0, chip_props(true, true));
    s.lay_out();
    const Color hover = s.theme().palette.card_hover;
    EXPECT_TRUE(ops_named(s.frame_ops(0), "fill_rect", colour_of(hover)).empty());
    s.tree.at(c).flags |= flags::HOVER;
    EXPECT_EQ(ops_named(s.frame_ops(0), "fill_rect", colour_of(hover)).size(), 1u);
}

TEST(Chip, TheRemoveButtonHoverCircleAndItsName) {
    ControlScene s;
    const std::uint32_t c = chip::build(s.tree, 0, chip_props(true, true));
    chip::set_variant(s.tree, c, "removable");
    // "removable" adds a chip-x button whose accessible name comes from the catalogue sample, not
    // from the chip's own label.
    const std::uint32_t x = *s.tree.find_descendant(c, "chip-x");
    EXPECT_EQ(i18n::resolve_text(*s.tree.at(x).name), "Remove filter User: alex.morgan");
    // Right padding shrinks to 9 to make room for the button.
    EXPECT_EQ(s.tree.at(c).layout.padding.right, 9);
    s.tree.at(x).flags |= flags::HOVER;
    s.lay_out();
    const Palette& p = s.theme().palette;
    const auto ops = s.frame_ops();
    const auto circle = ops_named(ops, "fill_rect", colour_of(p.card_right));
    ASSERT_EQ(circle.size(), 1u);
    const auto a = op_args(circle.front());
    // The hover circle is an 18 px wide fill with 9 as its fifth argument, half its width.
    EXPECT_EQ(a[2], 18);
    EXPECT_EQ(a[4], 9);
    // The icon operation lists the glyph name before the colour, and the glyph stays in primary
    // text colour on hover.
    EXPECT_EQ(ops_named(ops, "icon", "x " + colour_of(p.text_primary)).size(), 1u);
}

TEST(Chip, HighContrastUsesOneColourForEveryText) {
    // A selected chip in high contrast draws its label, count and icon all in highlight_text, or
    // all in gray_text when disabled.
    for (const bool disabled : {false, true}) {
        ControlScene s(true);
        const std::uint32_t c = chip::build(s.tree, 0, chip_props(true, true));
        chip::set_variant(s.tree, c, "selected");
        if (disabled) s.tree.at(c).flags |= flags::DISABLED;
        s.lay_out();
        const Color text = disabled ? s.theme().gray_text : s.theme().highlight_text;
        const auto ops = s.frame_ops();
        // Both texts must match the one colour, with no third text drawn.
        EXPECT_EQ(ops_named(ops, "text").size(), 2u);
        EXPECT_EQ(ops_named(ops, "text", colour_of(text)).size(), 2u);
        EXPECT_EQ(ops_named(ops, "icon", colour_of(text)).size(), 1u);
    }
}

// ---- entry row -----------------------------------------------------------------------------------

TEST(EntryRow, WhichRowsAreFilled) {
    struct Case {
        std::uint16_t row, button;
        bool filled;
    };
    // Hover or pointer-inside fills the row unless the row is disabled. Focus on the row, or on
    // its small button, fills it even when the row is disabled.
    const Case cases[] = {
        {0, 0, false},
        {flags::HOVER, 0, true},
        {flags::POINTER_INSIDE, 0, true},
        {flags::HOVER | flags::DISABLED, 0, false},
        {flags::POINTER_INSIDE | flags::DISABLED, 0, false},
        {flags::FOCUS | flags::DISABLED, 0, true},
        {flags::DISABLED, flags::FOCUS, true},
        {0, flags::FOCUS | flags::FOCUS_VISIBLE, true},
    };
    for (const Case& c : cases) {
        ControlScene s;
        const std::uint32_t r = entry_row::build(s.tree, 0, BuildProps{});
        s.tree.at(r).flags |= c.row;
        s.tree.at(*s.tree.find_descendant(r, "btn-small")).flags |= c.button;
        s.lay_out();
        const auto fills = ops_named(s.frame_ops(), "fill_rect", colour_of(s.theme().palette.card_hover));
        const bool row_filled = std::any_of(fills.begin(), fills.end(), [&](const std::string& op) {
            // The row's own fill is told apart from other hover-coloured fills by spanning the
            // row's full width with 8 as its fifth argument.
            return op_args(op)[2] == s.tree.at(r).rect.w && op_args(op)[4] == 8;
        });
        EXPECT_EQ(row_filled, c.filled) << c.row << " " << c.button;
    }
}

TEST(EntryRow, TwoLinesPutsTheTrailingPartBelowAndRightAlignsTheStatus) {
    for (const bool two : {false, true}) {
        ControlScene s;
        const std::uint32_t r = entry_row::build(s.tree, 0, BuildProps{});
        // "two-lines" moves the trailing part under the value.
        if (two) entry_row::set_variant(s.tree, r, "two-lines");
        s.lay_out();
        const Node& v = s.tree.at(*s.tree.find_descendant(r, "er-val"));
        const Node& end = s.tree.at(*s.tree.find_descendant(r, "er-end"));
        const Node& st = s.tree.at(*s.tree.find_descendant(r, "er-meta"));
        if (two) {
            // In two-line mode the trailing part starts 4 px below the value's bottom. On one line
            // it overlaps the value vertically.
            EXPECT_NEAR(end.layout_rect.y, v.layout_rect.y + v.layout_rect.h + 4, 0.01);
        } else {
            EXPECT_LT(end.layout_rect.y, v.layout_rect.y + v.layout_rect.h - 1);
        }
        // The status cell has room for "Not tracked"; "Tracked" is drawn at its right end.
        const auto texts = ops_named(s.frame_ops(), "text", colour_of(s.theme().palette.text_secondary));
        ASSERT_EQ(texts.size(), 1u);
        // Slack is the cell width minus the text width. The cell is sized for the longer status,
        // so the shorter one is right-aligned by that amount.
        const float slack = st.layout_rect.w - st.text_layout->width;
        EXPECT_GT(slack, 0);
        EXPECT_NEAR(op_args(texts.front())[0], st.layout_rect.x + slack, 0.01);
        if (two) {
            EXPECT_NEAR(op_args(texts.front())[1], st.layout_rect.y, 0.01);
        }
    }
}

TEST(EntryRow, AStatusWiderThanItsCellGetsNoNegativeSlack) {
    ControlScene s;
    const std::uint32_t r = entry_row::build(s.tree, 0, BuildProps{});
    s.lay_out();
    Node& st = s.tree.at(*s.tree.find_descendant(r, "er-meta"));
    // Halving the cell width makes the slack negative, and the text then stays at the cell's left
    // edge rather than shifting left of it.
    st.layout_rect.w = st.text_layout->width / 2;
    const auto texts = ops_named(s.frame_ops(), "text", colour_of(s.theme().palette.text_secondary));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NEAR(op_args(texts.front())[0], st.layout_rect.x, 0.5);
}

TEST(EntryRow, AppendDetachesEarlierChildrenAndNamesTheButtonAfterTheValue) {
    Tree t;
    const std::uint32_t r = entry_row::build(t, 0, BuildProps{});
    const std::vector<std::uint32_t> before = t.at(r).children;
    // Applying a word rebuilds the row. Every earlier child is detached and no longer reachable
    // among the row's descendants.
    entry_row::set_variant(t, r, "disabled");
    for (std::uint32_t old : before) {
        EXPECT_FALSE(t.at(old).parent);
        const auto d = t.descendants(r);
        EXPECT_EQ(std::find(d.begin(), d.end(), old), d.end());
    }
    const std::uint32_t b = *t.find_descendant(r, "btn-small");
    EXPECT_TRUE(t.at(b).flags & flags::DISABLED);
    // The rebuilt small button is disabled and named after the value path.
    EXPECT_EQ(i18n::resolve_text(*t.at(b).name), "Remove D:\\Media\\Albums from the list");
    const Node& st = t.at(*t.find_descendant(r, "er-meta"));
    // The status node holds two texts, and the second is "Tracked".
    ASSERT_EQ(st.texts.size(), 2u);
    EXPECT_EQ(i18n::resolve_text(st.texts[1]), "Tracked");
    // sample_for maps a word to its sample name. "two-lines" has one and "shown" gets an empty
    // name.
    EXPECT_EQ(entry_row::sample_for("two-lines"), "two-lines");
    EXPECT_EQ(entry_row::sample_for("shown"), "");
}

}  // namespace
}  // namespace ft::ds::choice_controls_test

// Choices: the toggle's transition targets and layers, the check box's colours, mark and label,
// and the radio group's structure, state words and painting.
#include <gtest/gtest.h>

#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/selection.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/paint/op_trace.h"
#include "ds/element_fixture.h"
#include "paint/fixture.h"

namespace ft::ds {
namespace {

using testing::has_op;
using testing::TracePainter;

// A message key with no arguments, for labels and options.
NodeText key(std::string_view k) { return NodeText{NodeText::Key{k, {}}}; }

// A tree with a column root plus a theme frame. High contrast is set in the constructor, before
// any element is built or laid out.
struct Scene {
    Tree tree;
    testing::FrameTheme frame;
    explicit Scene(bool contrast = false) {
        frame.env.high_contrast = contrast ? 1 : 0;
        tree.at(0).layout.direction = Direction::Column;
    }
    // Lays out in a 600 by 600 room. The paint helpers read the rectangles this produces, so call
    // it after building and before ops.
    void lay_out() { layout::layout_tree(tree, frame.env, 600, 600); }
    // Paints a node through the registry spec for its tag, the path the renderer uses. The tag
    // must have a registered spec, since the lookup is dereferenced. `scale` goes to the trace
    // painter and changes device-pixel rounding.
    std::vector<std::string> ops(std::uint32_t node, float scale = 1.0f) {
        TracePainter tp(scale);
        std::vector<std::string> out;
        tp.p.op_trace = &out;
        const Theme theme = frame.theme();
        registry::find_spec(tree.at(node).tag)->paint(tp.p, tree, node, theme);
        return out;
    }
};

TEST(Toggle, BuildAndTransitionTargets) {
    // Only a value above zero turns the toggle on: 0 and -1 stay off, 0.5 turns on. Name key and
    // hit growth do not depend on the value.
    for (float v : {0.0f, -1.0f, 0.5f}) {
        Tree t;
        BuildProps p;
        p.value = v;
        const std::uint32_t n = toggle::build(t, 0, p);
        EXPECT_EQ((t.at(n).flags & flags::ON) != 0, v > 0);
        EXPECT_EQ(t.at(n).name_key, "options.tray.autostart.label");
        EXPECT_EQ(t.at(n).hit_grow, (std::array<float, 2>{0, 1}));
    }
    struct Case {
        std::string_view word;
        float x, w, glow;
    };
    // Thumb position, width and glow target per state word. Pressed widens the thumb from 16 to 20
    // and moves it from 18 to 14, so 18 + 16 = 14 + 20 = 34 and its far edge stays put.
    // disabled-on keeps the on position but drops the glow, and hover-off matches off.
    const Case cases[] = {{"off", 0, 16, 0},
                          {"on", 18, 16, 1},
                          {"pressed", 14, 20, 1},
                          {"disabled-on", 18, 16, 0},
                          {"hover-off", 0, 16, 0}};
    for (const Case& c : cases) {
        Scene s;
        const std::uint32_t n = toggle::build(s.tree, 0, {});
        toggle::set_variant(s.tree, n, c.word);
        s.lay_out();
        (void)s.ops(n);
        // The transitions exist only after a paint, which is why ops is called and discarded
        // above; find's result is dereferenced, so a missing one would crash.
        const auto target = [&](std::string_view prop) { return s.frame.transitions.find(n, prop)->to[0]; };
        EXPECT_EQ(target("thumb-x"), c.x) << c.word;
        EXPECT_EQ(target("thumb-w"), c.w) << c.word;
        EXPECT_EQ(target("box-shadow"), c.glow) << c.word;
        // Thumb motion takes 250 ms and the track colour 200 ms, whatever the state word.
        EXPECT_EQ(s.frame.transitions.find(n, "thumb-x")->duration, 250);
        EXPECT_EQ(s.frame.transitions.find(n, "background-color")->duration, 200);
    }
}

// Off at rest at time 0, switched on at 100 and inspected at 150, mid-transition. There the
// gradient is masked by a layer while the grey fades, and the thumb moves through an offset
// effect. By 1000 the effect and the layer are gone and only the glow shadow remains.
TEST(Toggle, OnGradientGlowLayerAndTheMovingThumb) {
    Scene s;
    s.frame.env.light = 1;  // the light palette has an edge colour
    const std::uint32_t n = toggle::build(s.tree, 0, {});
    s.lay_out();
    (void)s.ops(n);  // off, at rest
    s.tree.at(n).flags = flags::ON;
    s.frame.transitions.now = 100;
    (void)s.ops(n);
    s.frame.transitions.now = 150;
    auto ops = s.ops(n);
    EXPECT_TRUE(has_op(ops, "gradient1"));
    EXPECT_TRUE(has_op(ops, "push_layer")) << "the gradient masked while the grey fades";
    EXPECT_TRUE(has_op(ops, "stroke_rect(")) << "the edge ring";
    EXPECT_TRUE(has_op(ops, "begin_effect")) << "the thumb moves through the offset effect";
    s.frame.transitions.now = 1000;
    ops = s.ops(n);
    EXPECT_FALSE(has_op(ops, "begin_effect"));
    EXPECT_FALSE(has_op(ops, "push_layer"));
    EXPECT_TRUE(has_op(ops, "shadow(")) << "the glow";

    Scene dim;
    const std::uint32_t d = toggle::build(dim.tree, 0, {});
    toggle::set_variant(dim.tree, d, "disabled-on");
    dim.lay_out();
    // A disabled toggle is drawn inside a layer, and some operation carries 0.40. The two checks
    // may hit different operations.
    EXPECT_TRUE(has_op(dim.ops(d), "push_layer(") && has_op(dim.ops(d), "0.40"));
    // High contrast drops the dimming layer, the gradient and the glow, even for disabled-on.
    Scene hc(true);
    const std::uint32_t h = toggle::build(hc.tree, 0, {});
    toggle::set_variant(hc.tree, h, "disabled-on");
    hc.lay_out();
    const auto hops = hc.ops(h);
    EXPECT_FALSE(has_op(hops, "push_layer"));
    EXPECT_FALSE(has_op(hops, "gradient"));
    EXPECT_FALSE(has_op(hops, "shadow("));
}

TEST(Checkbox, BoxColoursMarkHairlineAndLabel) {
    const Palette& p = palette::dark();
    testing::FrameTheme f;
    struct Case {
        std::uint16_t flags;
        Color fill, border;
    };
    // On and mixed fill with the accent and its edge. Hover lifts the border to text_secondary,
    // but not when disabled; plain idle keeps input_bg and control_border.
    const Case cases[] = {{flags::ON, p.accent, p.accent_edge},
                          {flags::MIXED, p.accent, p.accent_edge},
                          {flags::HOVER, p.input_bg, p.text_secondary},
                          {flags::HOVER | flags::DISABLED, p.input_bg, p.control_border},
                          {0, p.input_bg, p.control_border}};
    // Each case passes a different node number to paint_box.
    std::uint32_t node = 10;
    for (const Case& c : cases) {
        const auto [fill, border] = checkbox::paint_box(f.theme(), node++, c.flags);
        EXPECT_EQ(fill, c.fill);
        EXPECT_EQ(border, c.border);
    }
    testing::FrameTheme hf;
    hf.env.high_contrast = 1;
    const Theme h = hf.theme();
    // In high contrast a checked disabled box keeps the highlight fill with a gray_text border.
    // Selected and active count like on, hover shows the highlight only as border, and idle uses
    // button colours.
    EXPECT_EQ(checkbox::paint_box(h, 1, flags::ON | flags::DISABLED), std::make_pair(h.highlight, h.gray_text));
    EXPECT_EQ(checkbox::paint_box(h, 2, flags::SELECTED), std::make_pair(h.highlight, h.highlight));
    EXPECT_EQ(checkbox::paint_box(h, 3, flags::DISABLED | flags::ACTIVE), std::make_pair(h.highlight, h.gray_text));
    EXPECT_EQ(checkbox::paint_box(h, 4, flags::HOVER), std::make_pair(h.button_face, h.highlight));
    EXPECT_EQ(checkbox::paint_box(h, 5, 0), std::make_pair(h.button_face, h.button_text));

    Scene s;
    BuildProps props;
    props.label = key("common.dialog.dont_show.label");
    const std::uint32_t c = checkbox::build(s.tree, 0, props);
    // On, mixed and disabled together: the mark drawn is the minus, and the box is dimmed.
    s.tree.at(c).flags = flags::ON | flags::MIXED | flags::DISABLED;
    s.lay_out();
    const auto ops = s.ops(c);
    EXPECT_TRUE(has_op(ops, "mark(") && has_op(ops, "minus"));
    // The label comes after the layer closes: full strength.
    std::size_t pop = 0, text = 0;
    // Keeps the last index of each kind. The text must come after the last pop, so the label is
    // not inside the dimming layer.
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (ops[i].rfind("pop_layer", 0) == 0) pop = i;
        if (ops[i].rfind("text(", 0) == 0) text = i;
    }
    EXPECT_GT(text, pop);
    // Border widths: whole device pixels.
    for (const auto& [scale, width] : {std::pair{1.0f, "1.00"}, {1.5f, "1.33"}, {2.0f, "1.50"}, {0.5f, "1.50"}}) {
        bool found = false;
        for (const std::string& o : s.ops(c, scale))
            found |= o.rfind("stroke_rect(", 0) == 0 && o.find(std::string(",6.00,") + width) != std::string::npos;
        EXPECT_TRUE(found) << scale;
    }
    // The mark is one record operation.
    TracePainter tp;
    // In record mode the whole mark is one entry holding one operation, keyed -2.
    tp.p.record.emplace();
    checkbox::paint_mark(tp.p, "check", {0, 0, 12, 12}, p.text_on_accent);
    ASSERT_EQ(tp.p.record->op_counts.size(), 1u);
    EXPECT_EQ(tp.p.record->op_counts[0], 1u);
    EXPECT_EQ(tp.p.record->entries[0].key, -2);
}

// High contrast label colour: button_text when the check box sits in a node tagged dialog-confirm,
// window_text otherwise. The dialog is a bare node with only its tag set.
TEST(Checkbox, HighContrastLabelInsideAndOutsideTheDialog) {
    for (bool dialog : {false, true}) {
        Scene s(true);
        std::uint32_t parent = 0;
        if (dialog) {
            Node d;
            d.tag = "dialog-confirm";
            parent = s.tree.push_node(0, std::move(d));
        }
        BuildProps props;
        props.label = key("common.dialog.dont_show.label");
        const std::uint32_t c = checkbox::build(s.tree, parent, props);
        s.lay_out();
        const Theme t = s.frame.theme();
        const std::string want = trace_colour(dialog ? t.button_text : t.window_text);
        bool found = false;
        for (const std::string& o : s.ops(c)) found |= o.rfind("text(", 0) == 0 && o.find(want) != std::string::npos;
        EXPECT_TRUE(found) << dialog;
    }
}

TEST(Radio, GroupStructureSelectionAndVariants) {
    const std::vector<NodeText> options = {key("setup.survey.reason_one_problem.label"),
                                           key("setup.survey.reason_price.label"),
                                           key("setup.survey.reason_other.label")};
    struct Case {
        bool has;
        std::uint32_t selected;
        int expected;  // -1: none
    };
    // Cases: a valid selection picks that option. With `has` false, nothing is selected even
    // though index 1 is passed, and index 3 is past the three options, so nothing is selected.
    for (const Case& c : {Case{true, 1, 1}, Case{false, 1, -1}, Case{true, 3, -1}}) {
        Tree t;
        const std::uint32_t g = radio::add_group(t, 0, options, c.has, c.selected, key("setup.survey.question.label"));
        std::vector<std::string_view> tags;
        for (std::uint32_t k : t.at(g).children) tags.push_back(t.at(k).tag);
        // Options alternate with gap nodes: three options make five children, with no gap at
        // either end.
        EXPECT_EQ(tags, (std::vector<std::string_view>{"rdo", "gap", "rdo", "gap", "rdo"}));
        const auto opts = radio::option_nodes(t, g);
        ASSERT_EQ(opts.size(), 3u);
        int chosen = -1;
        for (std::size_t i = 0; i < opts.size(); ++i) {
            // Each option points back at its group node, which is what ties the radios together.
            EXPECT_EQ(t.at(opts[i]).interaction->group, g);
            if (t.at(opts[i]).flags & flags::SELECTED) chosen = static_cast<int>(i);
        }
        EXPECT_EQ(chosen, c.expected);
    }
    // A group with no options builds and reports none. set_variant on it stops the program with a
    // "no option" message.
    Tree empty;
    const std::uint32_t e = radio::add_group(empty, 0, {}, true, 0, key("setup.survey.question.label"));
    EXPECT_TRUE(radio::option_nodes(empty, e).empty());
    EXPECT_DEATH(radio::set_variant(empty, e, "checked"), "no option");

    // The registry builder: texts, question and selection from the props.
    Tree b;
    BuildProps props;
    props.texts = options;
    // A value of 2.7 selects the option at index 2.
    props.value = 2.7f;
    const std::uint32_t g = radio::build(b, 0, props);
    EXPECT_TRUE(b.at(radio::option_nodes(b, g)[2]).flags & flags::SELECTED);
    // disabled-checked collapses the group to a single option, with both group and option disabled
    // and that option selected.
    radio::set_variant(b, g, "disabled-checked");
    ASSERT_EQ(radio::option_nodes(b, g).size(), 1u);
    EXPECT_EQ(b.at(g).children.size(), 1u);
    EXPECT_TRUE(b.at(g).flags & flags::DISABLED);
    EXPECT_EQ(b.at(radio::option_nodes(b, g)[0]).flags & (flags::DISABLED | flags::SELECTED),
              flags::DISABLED | flags::SELECTED);
}

TEST(Radio, CircleAndDotMotionPressedTintAndDisabledGroup) {
    Scene s;
    const std::vector<NodeText> options = {key("setup.survey.reason_price.label"),
                                           key("setup.survey.reason_other.label")};
    // Two options with the first selected. The first paint aims box0's opacity at 1.
    const std::uint32_t g = radio::add_group(s.tree, 0, options, true, 0, key("setup.survey.question.label"));
    s.lay_out();
    (void)s.ops(g);
    const auto opts = radio::option_nodes(s.tree, g);
    const std::uint32_t box0 = *s.tree.find_descendant(opts[0], "box");
    const std::uint32_t box1 = *s.tree.find_descendant(opts[1], "box");
    EXPECT_EQ(s.frame.transitions.find(box0, "opacity")->to[0], 1);
    // Deselecting: the dot shrinks toward 0.4 while it fades.
    s.tree.at(opts[0]).flags = 0;
    s.tree.at(opts[1]).flags = flags::PRESSED;
    s.frame.transitions.now = 10;
    (void)s.ops(g);
    EXPECT_EQ(s.frame.transitions.find(box0, "opacity")->to[0], 0);
    EXPECT_FLOAT_EQ(s.frame.transitions.find(box0, "scale")->to[0], 0.4f);
    const Palette& p = palette::dark();
    // The pressed tint mixes 78% input background with 22% accent, each channel rounded to a byte.
    const auto mix = [](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>(std::round(0.78f * a + 0.22f * b));
    };
    const Color tint{1, mix(p.input_bg.r, p.accent.r), mix(p.input_bg.g, p.accent.g), mix(p.input_bg.b, p.accent.b)};
    s.frame.transitions.now = 1000;
    // Asking for box1's fill with the tint as target at 1000 gives the tint itself, because the
    // paint at 10 already aimed it there and the fade is over.
    EXPECT_EQ(s.frame.transitions.color(box1, "background-color", tint, look::colour_fade), tint);

    // A disabled group dims every option but not the labels.
    s.tree.at(g).flags = flags::DISABLED;
    s.tree.at(opts[1]).flags = 0;
    const auto ops = s.ops(g);
    int layers = 0;
    bool text_inside = false;
    int depth = 0;
    for (const std::string& o : ops) {
        if (o.rfind("push_layer", 0) == 0) ++layers, ++depth;
        if (o.rfind("pop_layer", 0) == 0) --depth;
        if (o.rfind("text(", 0) == 0 && depth > 0) text_inside = true;
    }
    EXPECT_EQ(layers, 2);
    EXPECT_FALSE(text_inside);
    // High contrast drops the layers and draws in window_text instead.
    Scene hc(true);
    const std::uint32_t hg = radio::add_group(hc.tree, 0, options, true, 0, key("setup.survey.question.label"));
    hc.tree.at(hg).flags = flags::DISABLED;
    hc.lay_out();
    const auto hops = hc.ops(hg);
    EXPECT_FALSE(has_op(hops, "push_layer"));
    EXPECT_TRUE(has_op(hops, trace_colour(hc.frame.theme().window_text)));
}

}  // namespace
}  // namespace ft::ds

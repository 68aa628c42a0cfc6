// The dropdown: its width rules, the shown option and picking (bad indices included), the list
// mode the window host reads, and the painter's colours, chevron, focus ring and disabled layer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/i18n/languages.h"
#include "core/ui/ds/elements/dropdown.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/paint/op_trace.h"
#include "paint/fixture.h"

namespace ft::ds {
namespace {

using testing::TracePainter;

// Tests build one dropdown under a column root and check it through layout results and painted
// operations. dd_plain and dd_key make fixed or keyed option texts, and dd_props packs them with a
// start value and a flag into BuildProps. DropScene owns the tree and the frame fixture, so every
// width or paint call sees the env (text scale, contrast, language generation) as it stands at
// that moment. Paint checks route the painter's op strings into a vector and compare only the name
// before the first parenthesis, or a colour token cut from the text. They compare exact geometry
// only where a rect is rebuilt by hand.
NodeText dd_plain(std::string_view s) { return NodeText{NodeText::Static{s}}; }
NodeText dd_key(std::string_view k) { return NodeText{NodeText::Key{k, {}}}; }

// value is the index of the option shown at build, held as a float. With flag set, keyed options
// get one text per language (see NineLanguageCandidatesWithTheFlag).
BuildProps dd_props(std::vector<NodeText> options, float value = 0, bool flag = false) {
    BuildProps p;
    p.texts = std::move(options);
    p.value = value;
    p.flag = flag;
    return p;
}

struct DropScene {
    Tree tree;
    testing::FrameTheme frame;
    std::uint32_t node = 0;
    // The env is not passed to build, only to layout and paint, so these settings take effect at
    // the first width or ops call.
    explicit DropScene(BuildProps props, float text_scale = 1.0f, bool contrast = false) {
        frame.env.text_scale = text_scale;
        frame.env.high_contrast = contrast ? 1 : 0;
        tree.at(0).layout.direction = Direction::Column;
        node = dropdown::build(tree, 0, props);
    }
    // Each call lays out the whole tree again with the given width and a height of 400, so tree or
    // env changes made between calls show up in the result.
    float width(float room = 900) {
        layout::layout_tree(tree, frame.env, room, 400);
        return tree.at(node).rect.w;
    }
    // Dereferences the lookup of the child named lbl, so the scene needs a built label child; the
    // bare tree further down does not call this.
    const Node& label() { return tree.at(*tree.find_descendant(node, "lbl")); }
    // now sets the transition clock before painting, so the chevron angle depends on time since
    // the first paint that saw a flag change.
    std::vector<std::string> ops(double now = 0) {
        layout::layout_tree(tree, frame.env, 900, 400);
        frame.transitions.now = now;
        std::vector<std::string> out;
        TracePainter tp;
        tp.p.op_trace = &out;
        const Theme theme = frame.theme();
        dropdown::paint(tp.p, tree, node, theme);
        return out;
    }
};

// Long enough to pass the 260 cap at both text scales tried below.
const std::string dd_long_plain = "Every file written by a process started from the scheduler";

TEST(Dropdown, WidthRules) {
    // Short options: the minimum.
    EXPECT_EQ(DropScene(dd_props({dd_plain("Any"), dd_plain("All")})).width(), 170);
    // A long plain option: at most 260 (growing with the text scale); the label shrinks.
    for (float scale : {1.0f, 1.5f}) {
        // value 1 shows the long option, so the label gets less room than its text needs.
        DropScene s(dd_props({dd_plain("Any"), dd_plain(dd_long_plain)}, 1), scale);
        // The cap scales with the text: 260 at scale 1 and 390 at 1.5.
        EXPECT_EQ(s.width(), 260 * scale);
        EXPECT_TRUE(s.label().layout.shrinkable);
        EXPECT_FALSE(s.label().layout.wrap_text);
        // A label narrower than its laid-out text (plus 1 for rounding) shows that it was shrunk
        // rather than widened.
        EXPECT_LT(s.label().rect.w, s.label().text_layout->width + 1);
    }
    // A keyed option selected at build: as wide as the widest option, past 260 but never past
    // the room offered.
    {
        // The default value 0 selects the keyed option.
        DropScene s(dd_props({dd_key("common.settings.read_only.body"), dd_plain("Any")}));
        const float w = s.width();
        EXPECT_GT(w, 300);
        const Node& l = s.label();
        EXPECT_TRUE(l.layout.wrap_text);
        // Wrapping is on, but the box grows to fit, so the text still takes one line.
        EXPECT_EQ(l.text_layout->line_count, 1u);
        // Offered only 280, the dropdown takes exactly 280 and no more.
        EXPECT_EQ(s.width(280), 280);
    }
    // The chevron always finds its room beside the widest option.
    {
        DropScene s(dd_props({dd_plain("Process name"), dd_plain("A somewhat longer option")}));
        s.width();
        const Node& chevron = s.tree.at(*s.tree.find_descendant(s.node, "i"));
        EXPECT_GE(s.label().rect.w + 0.01f, s.label().text_layout->width);
        // The chevron's right edge stays at least 11 inside the dropdown's right edge, with 0.01
        // allowed for float rounding.
        EXPECT_LE(chevron.rect.x + chevron.rect.w, s.tree.at(s.node).rect.x + s.tree.at(s.node).rect.w - 11 + 0.01f);
    }
    // Picking never changes the width.
    {
        DropScene s(dd_props({dd_plain("Any"), dd_plain("A much longer option than the first")}));
        const float before = s.width();
        // The width must not follow the shown option, either to the longer one or back.
        dropdown::set_selected(s.tree, s.node, 1);
        EXPECT_EQ(s.width(), before);
        dropdown::set_selected(s.tree, s.node, 0);
        EXPECT_EQ(s.width(), before);
    }
}

TEST(Dropdown, NineLanguageCandidatesWithTheFlag) {
    const BuildProps props = dd_props({dd_key("history.filter.time_any.label"), dd_plain("Custom")}, 0, true);
    DropScene s(props);
    const Node& l = s.label();
    // Nine language candidates for the keyed option, then the one plain option.
    ASSERT_EQ(l.texts.size(), 10u);
    // The first candidate is an owned English string, not the key itself.
    EXPECT_EQ(std::get<NodeText::Owned>(l.texts[0].value).text, "Any time");
    EXPECT_EQ(std::get<NodeText::Static>(l.texts[9].value).text, "Custom");
    EXPECT_EQ(s.tree.at(s.node).layout.min_width, 0);
    EXPECT_EQ(s.tree.at(s.node).list_matches_width, 1);
    EXPECT_EQ(dropdown::list_mode(s.tree, s.node), dropdown::ListMode::MatchWidth);
    // Switching the language keeps the width.
    const float english = s.width();
    // Raising the env generation makes the next layout see the new language. English is restored
    // before the comparison so a failure does not leave German set for later tests.
    i18n::write_current_language(i18n::language_index("de"));
    s.frame.env.generation = i18n::language_generation.load();
    const float german = s.width();
    i18n::write_current_language(i18n::ENGLISH);
    EXPECT_EQ(english, german);

    // Without the flag each option keeps a single text and the list keeps its natural width.
    DropScene plain(dd_props({dd_key("history.filter.time_any.label"), dd_plain("Custom")}));
    EXPECT_EQ(plain.label().texts.size(), 2u);
    EXPECT_EQ(plain.tree.at(plain.node).list_matches_width, 0);
    EXPECT_EQ(dropdown::list_mode(plain.tree, plain.node), dropdown::ListMode::Natural);
}

TEST(Dropdown, ShownOptionAndPicking) {
    struct Build {
        float value;
        std::string_view shown;  // empty: no text
    };
    // -1 and NaN fall back to the first option; 2 and 1e30 lie past the last option and leave the
    // label empty.
    const Build builds[] = {{0, "A"}, {1, "B"},   {-1, "A"}, {std::numeric_limits<float>::quiet_NaN(), "A"},
                            {2, ""},  {1e30f, ""}};
    for (const Build& b : builds) {
        DropScene s(dd_props({dd_plain("A"), dd_plain("B")}, b.value));
        const NodeText& t = s.label().text;
        if (b.shown.empty()) {
            EXPECT_TRUE(std::holds_alternative<NodeText::None>(t.value)) << b.value;
        } else {
            EXPECT_EQ(std::get<NodeText::Static>(t.value).text, b.shown) << b.value;
        }
        // The value is stored as given in every case. NaN never equals itself, so it is checked
        // with isnan.
        EXPECT_TRUE(std::isnan(b.value) ? std::isnan(s.tree.at(s.node).value) : s.tree.at(s.node).value == b.value);
    }

    DropScene s(dd_props({dd_plain("Plain"), dd_key("history.filter.time_24h.label")}));
    dropdown::set_selected(s.tree, s.node, 1);
    EXPECT_EQ(s.tree.at(s.node).value, 1);
    // A keyed option turns on wrapping and turns off shrinking; choosing the plain option at index
    // 0 turns both back the other way.
    EXPECT_TRUE(s.label().layout.wrap_text);
    EXPECT_FALSE(s.label().layout.shrinkable);
    // Indices outside the options, a negative one passed as it would arrive, change nothing.
    const int negative = -1;
    for (std::uint32_t bad :
         {2u, 3u, static_cast<std::uint32_t>(negative), std::numeric_limits<std::uint32_t>::max()}) {
        dropdown::set_selected(s.tree, s.node, bad);
        EXPECT_EQ(s.tree.at(s.node).value, 1);
        EXPECT_EQ(std::get<NodeText::Key>(s.label().text.value).key, "history.filter.time_24h.label");
    }
    dropdown::set_selected(s.tree, s.node, 0);
    EXPECT_FALSE(s.label().layout.wrap_text);
    EXPECT_TRUE(s.label().layout.shrinkable);

    // The open specimen shows its second option.
    dropdown::set_variant(s.tree, s.node, "open");
    EXPECT_EQ(s.tree.at(s.node).flags, flags::OPEN);
    EXPECT_EQ(s.tree.at(s.node).value, 1);

    // Without a label only the value changes.
    Tree bare;
    // A node with no label child: set_selected must still store the value without needing the
    // label.
    const std::uint32_t d = bare.push_node(0, Node{});
    bare.at(d).texts = {dd_plain("x"), dd_plain("y")};
    dropdown::set_selected(bare, d, 1);
    EXPECT_EQ(bare.at(d).value, 1);
}

TEST(Dropdown, UnitStyle) {
    Tree t;
    // The last argument picks the compact unit style: fit-width label, no minimum width, height
    // 32.
    const std::uint32_t d = dropdown::add(t, 0, dd_props({dd_plain("MB"), dd_plain("GB")}, 1), true);
    const Node& n = t.at(d);
    EXPECT_EQ(n.variant, "unit");
    EXPECT_EQ(n.layout.min_width, 0);
    EXPECT_EQ(n.layout.min_height, 32);
    EXPECT_EQ(n.layout.gap, 6);
    EXPECT_EQ(n.layout.padding.left, 11);
    const Node& l = t.at(*t.find_descendant(d, "lbl"));
    EXPECT_EQ(l.layout.width.kind, SizeKind::Fit);
    EXPECT_FALSE(l.layout.wrap_text);
    EXPECT_TRUE(l.layout.shrinkable);
}

// Returns the text before the first '(' (the whole string if none), which is the op name.
std::string dd_name(const std::string& op) { return op.substr(0, op.find('(')); }

TEST(DropdownPaint, OpenTurnsTheChevronOver200msWithTheAccentInkBorder) {
    DropScene s(dd_props({dd_plain("A"), dd_plain("B")}));
    // Reads the fifth number of the first icon op as the chevron angle; -1 means no icon was
    // painted.
    const auto angle_at = [&](double now) {
        const auto ops = s.ops(now);
        float x, y, w, h, a;
        for (const std::string& op : ops)
            if (dd_name(op) == "icon" && std::sscanf(op.c_str(), "icon(%f,%f,%f,%f,%f", &x, &y, &w, &h, &a) == 5)
                return a;
        return -1.0f;
    };
    EXPECT_EQ(angle_at(0), 0);
    s.tree.at(s.node).flags |= flags::OPEN;
    // The turn starts at the first paint after the flag changes (now 10), so it runs 200 ms until
    // 210. At 110 it is half way in time, and easing puts the angle past 90.
    EXPECT_EQ(angle_at(10), 0);
    const float mid = angle_at(110);
    EXPECT_GT(mid, 90);  // eased out: well past half way at half time
    EXPECT_LT(mid, 180);
    EXPECT_EQ(angle_at(210), 180);
    const auto ops = s.ops(400);
    const auto border =
        std::find_if(ops.begin(), ops.end(), [](const std::string& op) { return dd_name(op) == "stroke_rect"; });
    ASSERT_NE(border, ops.end());
    // While open, the border uses the dark palette's accent_ink, and the chevron uses it too.
    EXPECT_NE(border->find(trace_colour(palette::dark().accent_ink)), std::string::npos);
    const auto icon = std::find_if(ops.begin(), ops.end(), [](const std::string& op) { return dd_name(op) == "icon"; });
    EXPECT_NE(icon->find("chevron-down " + trace_colour(palette::dark().accent_ink)), std::string::npos);
    s.tree.at(s.node).flags &= static_cast<std::uint16_t>(~flags::OPEN);
    // Closing starts at the paint at 410, so the chevron is still at 180 there and back to 0 by
    // 700.
    EXPECT_EQ(angle_at(410), 180);
    EXPECT_EQ(angle_at(700), 0);
}

TEST(DropdownPaint, FocusRingDisabledLayerAndHighContrast) {
    constexpr std::uint16_t keyboard = flags::FOCUS | flags::FOCUS_VISIBLE;
    struct Case {
        std::uint16_t flags;
        bool contrast;
        std::vector<std::string> names;
    };
    // Plain focus adds nothing. Keyboard focus adds a shadow first. Disabled wraps the painting in
    // a layer unless high contrast is on, and high-contrast keyboard focus draws a ring stroke
    // instead of the shadow.
    const Case cases[] = {
        {0, false, {"fill_rect", "stroke_rect", "text", "icon"}},
        {flags::FOCUS, false, {"fill_rect", "stroke_rect", "text", "icon"}},
        {keyboard, false, {"shadow", "fill_rect", "stroke_rect", "text", "icon"}},
        {flags::DISABLED, false, {"push_layer", "fill_rect", "stroke_rect", "text", "icon", "pop_layer"}},
        {flags::DISABLED, true, {"fill_rect", "stroke_rect", "text", "icon"}},
        {keyboard, true, {"stroke_rect", "fill_rect", "stroke_rect", "text", "icon"}},
    };
    for (const Case& c : cases) {
        DropScene s(dd_props({dd_plain("A"), dd_plain("B")}), 1.0f, c.contrast);
        s.tree.at(s.node).flags = c.flags;
        const auto ops = s.ops();
        std::vector<std::string> names;
        for (const std::string& op : ops) names.push_back(dd_name(op));
        EXPECT_EQ(names, c.names) << c.flags << " " << c.contrast;
        if (c.flags == flags::DISABLED && !c.contrast) {
            // The disabled layer's op ends with an opacity of 0.45.
            EXPECT_NE(ops[0].find(",0.45)"), std::string::npos) << ops[0];
        }
        if (c.flags == keyboard && c.contrast) {
            const Rect& r = s.tree.at(s.node).rect;
            char buf[120];
            // The ring sits 4 outside the rect on each side (so width and height grow by 8), with
            // radius 14, line width 2, in the theme's highlight colour.
            std::snprintf(buf, sizeof buf, "stroke_rect(%.2f,%.2f,%.2f,%.2f,14.00,2.00 %s)", r.x - 4, r.y - 4, r.w + 8,
                          r.h + 8, trace_colour(s.frame.theme().highlight).c_str());
            EXPECT_EQ(ops[0], buf);
        }
    }
}

TEST(DropdownPaint, HighContrastColourTable) {
    struct Case {
        std::uint16_t flags;
        int fill, border, text;  // 0 button face, 1 highlight, 2 grey text, 3 button text, 4 highlight text
    };
    // For example, DISABLED | OPEN gives a button-face fill, a highlight border because the list
    // is open, and grey text because the control is disabled.
    const Case cases[] = {
        {flags::SELECTED, 1, 1, 4},
        {flags::ON | flags::DISABLED, 1, 2, 2},
        {flags::MIXED | flags::DISABLED | flags::OPEN, 1, 1, 2},
        {flags::DISABLED, 0, 2, 2},
        {flags::DISABLED | flags::ACTIVE, 1, 2, 2},
        {flags::DISABLED | flags::OPEN, 0, 1, 2},
        {flags::ACTIVE, 1, 1, 4},
        {flags::HOVER, 0, 1, 1},
        {0, 0, 3, 3},
        {flags::OPEN, 0, 1, 3},
    };
    for (const Case& c : cases) {
        DropScene s(dd_props({dd_plain("A")}), 1.0f, true);
        s.tree.at(s.node).flags = c.flags;
        const Theme t = s.frame.theme();
        // The order matches the indices in the Case comment.
        const Color table[] = {t.button_face, t.highlight, t.gray_text, t.button_text, t.highlight_text};
        const auto ops = s.ops();
        // Fill, border, then the text colour twice: once for the label text and once for the
        // chevron icon.
        std::vector<std::string> want = {trace_colour(table[c.fill]), trace_colour(table[c.border]),
                                         trace_colour(table[c.text]), trace_colour(table[c.text])};
        std::vector<std::string> got;
        for (const std::string& op : ops)
            if (dd_name(op) != "shadow") got.push_back(op.substr(op.find('#'), 9));
        EXPECT_EQ(got, want) << c.flags;
    }
}

}  // namespace
}  // namespace ft::ds

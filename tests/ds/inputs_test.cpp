// Text inputs: code-point positions through UTF-8 and UTF-16, the caret over the real layout and a
// failing hit test, keeping the caret in view, the border and halo motion, storing texts, the
// field and text area painters through the drawing trace, and the text area's counter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/ui/ds/elements/data_b.h"
#include "core/ui/ds/elements/inputs.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/op_trace.h"
#include "ds/element_fixture.h"
#include "paint/fixture.h"
#include "plat/display.h"
#include "plat/dwrite/dwrite.h"
#include "plat/testing/sim_machine.h"
#include "plat/window.h"

namespace ft::ds {
namespace {

using testing::has_op;
using testing::TracePainter;

// Moves the string into an owned NodeText, so a label built from a test-local string does not
// point into that string's storage.
NodeText owned(std::string s) { return NodeText{NodeText::Owned{std::move(s)}}; }

// Lays out text in one fixed custom style under a default environment. Passing a wrap width also
// switches wrapping on, because the last argument is true only when a width is given. Single-line
// and multi-line tests therefore share one helper.
text::TextLayout layout_of(std::string_view s, std::optional<float> wrap = std::nullopt) {
    return text::layout_styled(s, text::Style::custom(130, 145, 400), Environment{}, wrap, wrap.has_value()).value();
}

// The x that DirectWrite itself reports for a UTF-16 position. It is the reference against which
// caret_x's code-point positions are checked. If the hit test fails, that is recorded as a test
// failure and x stays 0.
float hit_x(const text::TextLayout& l, std::uint32_t utf16) {
    float x = 0, y = 0;
    dwrite::HitTestMetrics m{};
    EXPECT_EQ(l.dwrite_layout->HitTestTextPosition(utf16, false, &x, &y, &m), dwrite::S_OK);
    return x;
}

// Clears every injected DirectWrite and Win32 failure when it leaves scope. An injection made
// after it is declared lasts to the end of the test, even when an ASSERT returns early, and cannot
// reach the next test.
struct Injected {
    ~Injected() {
        dwrite::testing::clear_injected_failures();
        win::clear_injected_failures();
    }
};

// ---- positions ---------------------------------------------------------------------------------------

TEST(TextPositions, BadUtf8BecomesReplacementCharactersWithinTheText) {
    struct Case {
        std::string bytes;
        std::u32string chars;
    };
    // The expected strings fix how many replacement characters each kind of bad input yields. A
    // sequence that starts but is cut short gives one, an overlong form or one above U+10FFFF
    // gives one per byte, and a surrogate gives one. Counts and UTF-16 positions must then agree
    // with these.
    const Case cases[] = {
        {"a\xE2\x82", U"a\uFFFD"},  // cut short at the end: one for the started sequence
        {"\xE2\x82z", U"\uFFFDz"},  // cut short before another character
        {"\x80z", U"\uFFFDz"},  // a lone continuation byte
        {"\xC0\xAF", U"\uFFFD\uFFFD"},  // overlong
        {"\xED\xA0\x80!", U"\uFFFD!"},  // a surrogate: one character, as one UTF-16 unit
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"", U""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // to_chars, count_chars and utf16_position must agree on each case. Asking for position
        // 1000, past every text here, must clamp to the whole text's UTF-16 length as
        // text::to_utf16 computes it.
        const std::vector<char32_t> chars = inputs::to_chars(c.bytes);
        EXPECT_EQ(std::u32string(chars.begin(), chars.end()), c.chars);
        EXPECT_EQ(inputs::count_chars(c.bytes), c.chars.size());
        // What the layout sees: every character is one UTF-16 unit except those above U+FFFF.
        EXPECT_EQ(inputs::utf16_position(c.bytes, 1000), text::to_utf16(c.bytes).size());
    }
    // For valid input that mixes one-, two-, three- and four-byte sequences, a round trip through
    // code points must give back exactly the same bytes.
    const std::string valid = "C:\\Users\\Zoë\\\xF0\x9F\x98\x80 日本";
    EXPECT_EQ(inputs::chars_to_string(inputs::to_chars(valid)), valid);
    // In the other direction, code points with no UTF-8 form, a lone surrogate and one above
    // U+10FFFF, each become one replacement character, while valid ones pass through unchanged.
    EXPECT_EQ(inputs::chars_to_string({0xD800, 0x110000, U'a'}),
              "\xEF\xBF\xBD\xEF\xBF\xBD"
              "a");
}

TEST(TextPositions, CaretOverTheRealLayoutCountsCodePoints) {
    const std::string s =
        "a\xF0\x9F\x98\x80"
        "b";  // a, U+1F600, b: UTF-16 positions 0, 1, 3, 4
    const text::TextLayout l = layout_of(s);
    ASSERT_TRUE(l.dwrite_layout);
    // Caret index 2 counts two code points, a and the emoji, but the emoji takes two UTF-16 units.
    // It must therefore match hit_x(3), not hit_x(2). The strict increases show that no two code
    // points share an x.
    EXPECT_FLOAT_EQ(inputs::caret_x(l, s, 0), 0);
    EXPECT_FLOAT_EQ(inputs::caret_x(l, s, 1), hit_x(l, 1));
    EXPECT_FLOAT_EQ(inputs::caret_x(l, s, 2), hit_x(l, 3));  // after the emoji, before b
    EXPECT_GT(inputs::caret_x(l, s, 2), inputs::caret_x(l, s, 1));
    EXPECT_GT(inputs::caret_x(l, s, 3), inputs::caret_x(l, s, 2));
    // Past the end stops at the end.
    EXPECT_FLOAT_EQ(inputs::caret_x(l, s, 99), inputs::caret_x(l, s, 3));

    // Several lines: the caret's line top and height.
    const std::string para = "first line\nsecond line\n\nfourth";
    // The wrap width of 400 is wide enough that only the hard breaks make lines. Index 11 is the
    // first code point after "first line" (10 characters) and its break. Index 23 follows "second
    // line" (11 more) and its break, at 22, so it is the start of the empty third line.
    const text::TextLayout m = layout_of(para, 400.0f);
    const inputs::CaretPoint start = inputs::caret_point(m, para, 0);
    const inputs::CaretPoint second = inputs::caret_point(m, para, 11);
    const inputs::CaretPoint empty = inputs::caret_point(m, para, 23);
    // Every line has the same height, so the top of line n is n times the first line's height,
    // within 0.01.
    EXPECT_EQ(start.top, 0);
    EXPECT_GT(start.height, 0);
    EXPECT_NEAR(second.top, start.height, 0.01f);
    EXPECT_FLOAT_EQ(second.x, 0);
    EXPECT_NEAR(empty.top, 2 * start.height, 0.01f);
    // After a closing line break the caret starts the next, empty line.
    const std::string broken = "ab\n";
    // With a trailing break and the caret at 3, past the break, the caret must land on a new empty
    // line at x 0, not after "ab".
    const text::TextLayout b = layout_of(broken, 400.0f);
    const inputs::CaretPoint after = inputs::caret_point(b, broken, 3);
    EXPECT_NEAR(after.top, inputs::caret_point(b, broken, 0).height, 0.01f);
    EXPECT_FLOAT_EQ(after.x, 0);

    // The guard is declared before the injection so that the failure stays in force for the rest
    // of the test and is cleared when the test ends.
    Injected cleanup;
    // With every HitTestTextPosition failing, caret_x falls back to 0 and caret_point returns the
    // fixed fallback. The fallback's three values are pinned on the next lines, so any change to
    // them shows up here.
    dwrite::testing::inject_failure("HitTestTextPosition", dwrite::E_FAIL, -1);
    EXPECT_EQ(inputs::caret_x(l, s, 2), 0);
    EXPECT_EQ(inputs::caret_point(m, para, 11), inputs::kCaretFallback);
    EXPECT_EQ(inputs::kCaretFallback, (inputs::CaretPoint{0, 0, 20.3f}));
}

// ---- the text field --------------------------------------------------------------------------------

// A field in a column, laid out, with its frame's theme.
struct Field {
    Tree tree;
    testing::FrameTheme frame;
    std::uint32_t node = 0;
    // Builds one input_text node under a column root, giving it a label only when the text is not
    // empty, then lays the tree out in 600 by 400. High contrast is set on the frame's
    // environment, so every later paint's theme sees it.
    explicit Field(std::string text, bool contrast = false) {
        frame.env.high_contrast = contrast ? 1 : 0;
        tree.at(0).layout.direction = Direction::Column;
        BuildProps p;
        if (!text.empty()) p.label = owned(std::move(text));
        node = input_text::build(tree, 0, p);
        lay_out();
    }
    void lay_out() { layout::layout_tree(tree, frame.env, 600, 400); }
    Node& n() { return tree.at(node); }
    // Paints the field through a tracing painter and returns the recorded operation strings.
    // Passing caret_visible 0 paints with the blink off, so a test can compare frames with and
    // without the caret.
    std::vector<std::string> ops(std::uint8_t caret_visible = 1) {
        TracePainter tp;
        std::vector<std::string> out;
        tp.p.op_trace = &out;
        Theme theme = frame.theme();
        theme.caret_visible = caret_visible;
        input_text::paint(tp.p, tree, node, theme);
        return out;
    }
};

// Runs on the simulated machine, whose display settings and Win32 failures the test changes.
class CaretWidth : public ft::testing::SimMachine {};

TEST_F(CaretWidth, FromTheSettingAtLeastTwoAndTwoWhenTheQueryFails) {
    EXPECT_EQ(inputs::caret_width(), 2);  // Windows' default of 1
    // A system caret width of 3 is above the minimum of 2, so it is taken as it is.
    win::DisplaySettings s = win::display_settings();
    s.caret_width = 3;
    ASSERT_TRUE(win::set_display_settings(s).ok());
    EXPECT_EQ(inputs::caret_width(), 3);
    Injected cleanup;
    // While SystemParametersInfoW fails, caret_width answers 2. The next call reads 3 again, so
    // the failed query is not remembered.
    win::inject_failure("SystemParametersInfoW", 5);
    EXPECT_EQ(inputs::caret_width(), 2);
    EXPECT_EQ(inputs::caret_width(), 3);
}

// caret_metrics returns the field's horizontal scroll and also writes it to scroll_x. Here w is
// the visible text area's width, t the full text width and g the caret width. g is added at the
// end so the caret's own width stays inside the view.
TEST(TextField, CaretMetricsKeepTheCaretInView) {
    const std::string long_text(80, 'w');
    Field f(long_text);
    const float w = f.tree.at(*f.tree.find_descendant(f.node, "area")).rect.w;
    const float t = f.n().text_layout->width;
    const float g = inputs::caret_width();
    ASSERT_GT(t, w);
    const auto x_at = [&](std::uint32_t c) { return inputs::caret_x(*f.n().text_layout, long_text, c); };
    struct Case {
        bool focus;
        float scroll;
        std::uint32_t caret;
        float expected;
    };
    // The expected values follow one rule. Scroll is 0 when unfocused. A caret already in view
    // keeps the scroll. A caret past the right edge scrolls to caret x minus w plus g, so its
    // right edge meets the area's edge. A caret left of the view scrolls to its x. The result is
    // clamped to at most t + g - w.
    const Case cases[] = {
        {false, 50, 80, 0},  // unfocused: the start
        {true, 0, 80, t + g - w},  // at the end of a long text
        {true, 0, 40, x_at(40) - w + g},  // right past the view
        {true, 300, 10, x_at(10)},  // left of it: the caret at the left edge
        {true, 20, 5, std::min(20.0f, x_at(5))},  // inside the view: stays
        {true, t + 500, 80, t + g - w},  // never past the end
    };
    for (const Case& c : cases) {
        // The flags are replaced outright, so each case has either FOCUS alone or nothing set.
        f.n().flags = c.focus ? flags::FOCUS : 0;
        f.n().scroll_x = c.scroll;
        f.n().caret = c.caret;
        EXPECT_NEAR(inputs::caret_metrics(f.tree, f.node), c.expected, 0.01f) << c.caret << " " << c.scroll;
        // Comparing against the stored scroll_x shows the result is written back. Computing again
        // from it gives the same value.
        EXPECT_EQ(f.n().scroll_x, inputs::caret_metrics(f.tree, f.node));
    }
    // Without its text area the field never scrolls.
    Tree bare;
    // A bare node has no "area" descendant. caret_metrics then resets scroll_x to 0 even while the
    // node is focused.
    const std::uint32_t b = bare.push_node(0, Node{});
    bare.at(b).flags = flags::FOCUS;
    bare.at(b).scroll_x = 30;
    EXPECT_EQ(inputs::caret_metrics(bare, b), 0);
    EXPECT_EQ(bare.at(b).scroll_x, 0);
}

TEST(TextField, BorderTargetsAndAHaloThatFadesOut) {
    struct Case {
        bool light, contrast;
        std::uint16_t flags;
        Color border;
        std::size_t halo;
    };
    const Palette& dark = palette::dark();
    const Palette& light = palette::light();
    testing::FrameTheme probe;
    probe.env.high_contrast = 1;
    const Theme hct = probe.theme();
    // Each case gives the expected border and number of halo layers. Error wins over focus and
    // disabled wins over hover. In high contrast every state takes a system colour and there is
    // never a halo.
    const Case cases[] = {
        {false, false, flags::ERROR | flags::FOCUS, dark.danger, 1},
        {false, false, flags::FOCUS, dark.accent, 1},
        {true, false, flags::HOVER, Color{1, 184, 184, 184}, 0},
        {false, false, flags::HOVER, dark.btn2_border, 0},
        {false, false, flags::HOVER | flags::DISABLED, dark.border_main, 0},
        {true, false, 0, light.border_main, 0},
        {false, true, flags::FOCUS | flags::ERROR, hct.highlight, 0},
        {false, true, flags::ON | flags::DISABLED, hct.gray_text, 0},
        {false, true, flags::DISABLED, hct.gray_text, 0},
        {false, true, flags::HOVER, hct.highlight, 0},
        {false, true, 0, hct.button_text, 0},
    };
    for (const Case& c : cases) {
        testing::FrameTheme f;
        f.env.light = c.light;
        f.env.high_contrast = c.contrast;
        const inputs::BorderState b = inputs::border_color(f.theme(), 7, c.flags);
        EXPECT_EQ(b.border, c.border) << c.flags;
        EXPECT_EQ(b.halo.size(), c.halo);
    }
    // The red halo of an error, then the error cleared: the layer fades over 150 ms.
    testing::FrameTheme f;
    auto halo = inputs::border_color(f.theme(), 3, flags::ERROR).halo;
    ASSERT_EQ(halo.size(), 1u);
    // The error halo is pinned exactly. Its alpha of 0.15 is where the fade checked below starts.
    EXPECT_EQ(halo[0], (ShadowLayer{0, 0, 0, 3, Color{0.15f, 229, 72, 77}, 0}));
    f.transitions.now = 1000;
    // The first call with the error cleared, at time 1000, still gives the full layer. At 1075 it
    // is partly faded and at 1150 it is gone.
    EXPECT_EQ(inputs::border_color(f.theme(), 3, 0).halo.size(), 1u);
    f.transitions.now = 1075;
    halo = inputs::border_color(f.theme(), 3, 0).halo;
    ASSERT_EQ(halo.size(), 1u);
    EXPECT_GT(halo[0].color.alpha, 0);
    EXPECT_LT(halo[0].color.alpha, 0.15f);
    EXPECT_EQ(halo[0].color.r, 229);  // the colour stays while its alpha fades
    f.transitions.now = 1150;
    EXPECT_TRUE(inputs::border_color(f.theme(), 3, 0).halo.empty());
}

// set_text stores the anchor and caret exactly as given, here 1 and 4. The clear button is exposed
// to UI Automation only while the text is non-empty.
TEST(TextField, SetTextExposesTheClearButtonOnlyWithText) {
    Field f("");
    const std::uint32_t clear = *f.tree.find_descendant(f.node, "clear");
    EXPECT_TRUE(f.tree.at(clear).no_uia);
    inputs::set_text(f.tree, f.node, inputs::to_chars("D:\\x"), 1, 4);
    EXPECT_FALSE(f.tree.at(clear).no_uia);
    EXPECT_EQ(inputs::field_text(f.tree, f.node), "D:\\x");
    EXPECT_EQ(f.n().anchor, 1u);
    EXPECT_EQ(f.n().caret, 4u);
    inputs::set_text(f.tree, f.node, {}, 0, 0);
    EXPECT_TRUE(f.tree.at(clear).no_uia);
    // The same index is looked up in a freshly built field that has text. Its clear button is
    // exposed from the start.
    EXPECT_TRUE(Field("x").tree.at(clear).no_uia == false);
}

TEST(TextField, PainterSteps) {
    // Empty and unfocused: the placeholder, no caret, no clear button.
    Field empty("");
    auto ops = empty.ops();
    EXPECT_TRUE(has_op(ops, "text("));
    // The clear button is traced as an icon op that contains " x ". None must appear for an empty
    // field.
    EXPECT_FALSE(has_op(ops, "icon(") && has_op(ops, " x "));
    // Focused and empty: a caret at the left edge of the text area.
    empty.n().flags = flags::FOCUS;
    const Rect area = empty.tree.at(*empty.tree.find_descendant(empty.node, "area")).rect;
    ops = empty.ops();
    bool caret = false;
    // A caret is a fill_rect whose first number begins like area.x. to_string prints six decimals
    // and the first five characters are compared, so area.x 12.5 gives "12.50".
    for (const std::string& o : ops) caret |= o.rfind("fill_rect(" + std::to_string(area.x).substr(0, 5), 0) == 0;
    EXPECT_TRUE(caret) << ::testing::PrintToString(ops);
    // With the blink off the caret is not drawn, so the trace differs from the one painted with it
    // on.
    EXPECT_NE(ops, empty.ops(0));  // no caret while the blink is off

    // A selection from either end is the same highlight.
    const std::string s =
        "ab\xF0\x9F\x98\x80"
        "cd";
    Field sel(s);
    sel.n().flags = flags::FOCUS;
    sel.n().anchor = 1, sel.n().caret = 4;
    // Code points 1 to 4 span b, the emoji and c. The highlight must be identical whichever end
    // the anchor is at.
    const auto forward = sel.ops(0);
    sel.n().anchor = 4, sel.n().caret = 1;
    EXPECT_EQ(sel.ops(0), forward);
    const float x1 = inputs::caret_x(*sel.n().text_layout, s, 1), x4 = inputs::caret_x(*sel.n().text_layout, s, 4);
    EXPECT_TRUE(has_op(forward, trace_colour(Color{0.35f, 255, 122, 26}))) << ::testing::PrintToString(forward);
    char width[32];
    // The selection rectangle's width, x4 minus x1, printed with two decimals between commas, must
    // appear in some traced op.
    std::snprintf(width, sizeof width, ",%.2f,", x4 - x1);
    EXPECT_TRUE(has_op(forward, width));

    // Disabled: a half-opacity layer and no caret; in high contrast neither layer nor halo.
    Field off("abc");
    off.n().flags = flags::DISABLED | flags::FOCUS;
    ops = off.ops();
    // A disabled field is dimmed through a layer. In high contrast there is no layer, and a
    // stroked rectangle draws the focus ring.
    EXPECT_TRUE(has_op(ops, "push_layer"));
    Field hc("abc", true);
    hc.n().flags = flags::DISABLED | flags::FOCUS;
    ops = hc.ops();
    EXPECT_FALSE(has_op(ops, "push_layer"));
    EXPECT_TRUE(has_op(ops, "stroke_rect(")) << "the high-contrast focus ring";
}

// The first traced operation that starts with the name, split into its numbers.
std::vector<float> op_numbers(const std::vector<std::string>& ops, std::string_view name, std::string_view with = {}) {
    // Skips ops that do not start with name or do not contain with; an empty with matches any op.
    // strtof then reads numbers one after another, skipping one comma after each and any leading
    // spaces. The first character that starts no number ends the list, so "a(1.5,2,3) x" gives
    // 1.5, 2 and 3.
    for (const std::string& o : ops) {
        if (o.rfind(name, 0) != 0 || o.find(with) == std::string::npos) continue;
        std::vector<float> out;
        const char* p = o.c_str() + name.size();
        char* end = nullptr;
        for (float v = std::strtof(p, &end); end != p; v = std::strtof(p, &end)) {
            out.push_back(v);
            p = end + (*end == ',' ? 1 : 0);
        }
        return out;
    }
    // No matching op gives an empty list, which the tests read as "not drawn".
    return {};
}

TEST(TextField, LongTextCutUnlessFocusedThenScrolledToTheCaret) {
    const std::string long_text = "C:\\Users\\Public\\Documents\\Reports\\Quarterly\\2026\\Drafts";
    Field f(long_text);
    const Rect area = f.tree.at(*f.tree.find_descendant(f.node, "area")).rect;
    (void)f.ops();
    EXPECT_TRUE(f.n().text_layout->fitted) << "unfocused: cut with an ellipsis";
    EXPECT_EQ(f.n().scroll_x, 0);
    f.n().flags = flags::FOCUS;
    // count_chars gives the length in code points, which is the unit the caret and anchor are kept
    // in.
    f.n().anchor = f.n().caret = inputs::count_chars(long_text);
    const auto ops = f.ops();
    EXPECT_FALSE(f.n().text_layout->fitted) << "focused: the whole text";
    const float scroll = f.n().scroll_x;
    EXPECT_GT(scroll, 0);
    const std::vector<float> text = op_numbers(ops, "text(");
    ASSERT_FALSE(text.empty());
    EXPECT_NEAR(text[0], area.x - scroll, 0.01f);
    // The caret's right edge sits at the area's right edge.
    const std::vector<float> caret = op_numbers(ops, "fill_rect(", trace_colour(palette::dark().accent_ink));
    ASSERT_EQ(caret.size(), 5u);
    // The caret's x plus its width, the first and third numbers, equals the area's right edge
    // within 0.02.
    EXPECT_NEAR(caret[0] + caret[2], area.x + area.w, 0.02f);
    // Leaving the field brings its start back.
    f.n().flags = 0;
    (void)f.ops();
    EXPECT_EQ(f.n().scroll_x, 0);
}

TEST(TextField, ClearButtonOnlyWithTextAndItsHoverColours) {
    // Only the clear button's icon op contains " x ", so an empty result means the button was not
    // drawn.
    const auto clear_icon = [](Field& f) { return op_numbers(f.ops(), "icon(", " x "); };
    Field empty("");
    EXPECT_TRUE(clear_icon(empty).empty());
    Field filled("abc");
    EXPECT_FALSE(clear_icon(filled).empty());
    const std::uint32_t clear = *filled.tree.find_descendant(filled.node, "clear");
    // Hovering the clear button changes its glyph colour to text_primary and adds a card_hover
    // fill.
    filled.tree.at(clear).flags = flags::HOVER;
    const auto ops = filled.ops();
    EXPECT_TRUE(has_op(ops, "x " + trace_colour(palette::dark().text_primary)));
    EXPECT_TRUE(has_op(ops, trace_colour(palette::dark().card_hover)));
}

TEST(TextField, ReadOnlyFolderFieldIgnoresHoverAndIsNeverDimmed) {
    testing::FrameTheme frame;
    Tree tree;
    tree.at(0).layout.direction = Direction::Column;
    Node f;
    f.tag = "input-text";
    f.variant = "readonly";
    f.layout.direction = Direction::Row;
    f.layout.width = SizeSpec::fixed(300);
    f.layout.height = SizeSpec::fit();
    f.layout.min_height = 40;
    f.layout.align = Align::Center;
    f.layout.gap = 8;
    f.layout.padding = {1, 9, 1, 13};
    // The read-only variant is built by hand: a row holding a 16 by 16 folder icon and a path cell
    // 250 wide.
    const std::uint32_t node = tree.push_node(0, std::move(f));
    Node icon;
    icon.tag = "i";
    icon.variant = "folder";
    icon.layout.width = SizeSpec::fixed(16);
    icon.layout.height = SizeSpec::fixed(16);
    tree.push_node(node, std::move(icon));
    data_b::append_path_cell(tree, node, "C:\\Program Files\\A very long folder name\\that goes on\\Ferntracker", 250);
    layout::layout_tree(tree, frame.env, 600, 400);
    const auto paint = [&](std::uint16_t fl) {
        tree.at(node).flags = fl;
        TracePainter tp;
        std::vector<std::string> ops;
        tp.p.op_trace = &ops;
        const Theme theme = frame.theme();
        input_text::paint(tp.p, tree, node, theme);
        return ops;
    };
    // Hover must not change a single traced operation, and disabled must add no dimming layer.
    EXPECT_EQ(paint(flags::HOVER), paint(0));
    EXPECT_FALSE(has_op(paint(flags::DISABLED), "push_layer"));
    // The folder icon centred on the path's first line.
    const std::uint32_t path = *tree.find_descendant(node, "c-path");
    const std::vector<float> drawn = op_numbers(paint(0), "icon(", "folder");
    ASSERT_EQ(drawn.size(), 5u);
    // The folder icon's second traced number equals first_line_center for the path at size 16, so
    // the icon lines up with the path's first line.
    EXPECT_FLOAT_EQ(drawn[1], paint::first_line_center(tree, path, 16, 1.0f));
    // The path is cut to its cell and keeps its end.
    EXPECT_TRUE(has_op(paint(0), "text("));
}

// ---- the text area ------------------------------------------------------------------------------------

struct Area {
    Tree tree;
    testing::FrameTheme frame;
    std::uint32_t node = 0;
    explicit Area(float text_scale = 1.0f) {
        frame.env.text_scale = text_scale;
        tree.at(0).layout.direction = Direction::Column;
        // The constructor does not lay out, so tests that need geometry call lay_out first.
        node = textarea::add(tree, 0, NodeText{NodeText::Static{"Why"}}, NodeText{NodeText::Static{"Tell me"}});
    }
    void lay_out() { layout::layout_tree(tree, frame.env, 600, 1000); }
    std::string counter_variant() { return std::string(tree.at(*tree.find_descendant(node, "count")).variant); }
    float slot_value() { return tree.at(*tree.find_descendant(node, "slot")).value; }
    std::string counter_text() { return i18n::resolve_text(tree.at(*tree.find_descendant(node, "n")).text); }
    std::vector<std::string> ops() {
        TracePainter tp;
        std::vector<std::string> out;
        tp.p.op_trace = &out;
        const Theme theme = frame.theme();
        textarea::paint(tp.p, tree, node, theme);
        return out;
    }
};

TEST(TextArea, TreeAsBuilt) {
    Area a;
    const Node& n = a.tree.at(a.node);
    // The node's value holds the character limit, 2000, which the counter text shows.
    EXPECT_EQ(n.value, 2000);
    ASSERT_TRUE(n.name);
    EXPECT_EQ(i18n::resolve_text(*n.name), "Why");
    EXPECT_EQ(n.interaction->kind.tag, InteractionTag::TextArea);
    std::vector<std::string_view> tags;
    for (std::uint32_t d : a.tree.descendants(a.node)) tags.push_back(a.tree.at(d).tag);
    // The middle child has an empty tag.
    const std::vector<std::string_view> top = {"ta-box", "", "ta-foot"};
    std::vector<std::string_view> children;
    for (std::uint32_t c : n.children) children.push_back(a.tree.at(c).tag);
    EXPECT_EQ(children, top);
    EXPECT_TRUE(a.tree.at(*a.tree.find_descendant(a.node, "ta-text")).no_uia);
    EXPECT_TRUE(a.tree.at(*a.tree.find_descendant(a.node, "w")).hidden);
    EXPECT_EQ(a.counter_variant(), "");
    EXPECT_EQ(a.counter_text(), "0 / 2,000");
    EXPECT_EQ(a.slot_value(), 0);
    a.lay_out();
    const Node& count = a.tree.at(*a.tree.find_descendant(a.node, "count"));
    const Node& reserve = a.tree.at(*a.tree.find_descendant(a.node, "w"));
    // The hidden "w" node is sized for the widest counter. The visible counter must match its
    // width within half a pixel.
    EXPECT_NEAR(count.rect.w, reserve.rect.w, 0.5f) << "as wide as 2,000 / 2,000";
}

TEST(TextArea, CounterLimitAndCut) {
    struct Case {
        std::uint32_t chars;
        std::string variant;
        float slot;
        std::uint32_t stored;
    };
    // No variant below 1900, "near" from 1900 to 1999, "full" with slot 1 at 2000. Longer input is
    // cut to 2000, and the caret and anchor end up after the stored text.
    const Case cases[] = {{1899, "", 0, 1899},
                          {1900, "near", 0, 1900},
                          {1999, "near", 0, 1999},
                          {2000, "full", 1, 2000},
                          {2500, "full", 1, 2000}};
    for (const Case& c : cases) {
        Area a;
        textarea::set_text(a.tree, a.node, textarea::sample_text(c.chars));
        EXPECT_EQ(a.counter_variant(), c.variant) << c.chars;
        EXPECT_EQ(a.slot_value(), c.slot);
        EXPECT_EQ(inputs::count_chars(inputs::field_text(a.tree, a.node)), c.stored);
        EXPECT_EQ(a.tree.at(a.node).caret, c.stored);
        EXPECT_EQ(a.tree.at(a.node).anchor, c.stored);
    }
    // Characters above U+FFFF count once; a megabyte stops at the maximum.
    Area wide;
    std::string emoji;
    // 2100 four-byte characters are cut to 2000 characters, which is 8000 bytes, because the limit
    // counts code points.
    for (int i = 0; i < 2100; ++i) emoji += "\xF0\x9F\x98\x80";
    textarea::set_text(wide.tree, wide.node, emoji);
    EXPECT_EQ(inputs::field_text(wide.tree, wide.node).size(), 2000u * 4);
    EXPECT_EQ(wide.counter_text(), "2,000 / 2,000");
    Area big;
    // A megabyte of single-byte characters is cut to 2000 bytes.
    textarea::set_text(big.tree, big.node, std::string(1 << 20, 'x'));
    EXPECT_EQ(inputs::field_text(big.tree, big.node).size(), 2000u);
    EXPECT_EQ(textarea::sample_text(250).size(), 250u);
    // Past position 102, sample_text(204) repeats sample_text(102).
    EXPECT_EQ(textarea::sample_text(204).substr(102), textarea::sample_text(102));
}

TEST(TextArea, SetTextThroughTheHelperReachesTheTextAndClearsTheScrollKey) {
    Area a;
    a.lay_out();
    a.tree.at(a.node).flags = flags::FOCUS;
    (void)a.ops();
    // A focused paint sets the caret view key. inputs::set_text on a text area writes the ta-text
    // child, resets the key to 0 and refreshes the counter.
    EXPECT_NE(a.tree.at(a.node).caret_view_key, 0u);
    inputs::set_text(a.tree, a.node, inputs::to_chars("hello"), 0, 5);
    EXPECT_EQ(i18n::resolve_text(a.tree.at(*a.tree.find_descendant(a.node, "ta-text")).text), "hello");
    EXPECT_EQ(a.tree.at(a.node).caret_view_key, 0u);
    EXPECT_EQ(a.counter_text(), "5 / 2,000");
}

TEST(TextArea, ScrollsToTheCaretOnceAndShowsTheBarFromTheFifthLine) {
    Area a;
    std::string text;
    for (int i = 1; i <= 4; ++i) text += "line " + std::to_string(i) + "\n";
    // Dropping the final break leaves exactly four lines instead of a fifth, empty one.
    text.pop_back();
    textarea::set_text(a.tree, a.node, text);
    a.lay_out();
    a.tree.at(a.node).flags = flags::FOCUS;
    auto ops = a.ops();
    EXPECT_EQ(a.tree.at(a.node).scroll_y, 0);
    // The scroll bar is detected by a traced op with a radius of 999.
    const auto radius_999 = [](const std::vector<std::string>& o) { return has_op(o, ",999.00 "); };
    EXPECT_FALSE(radius_999(ops)) << "four lines: no scroll bar";

    textarea::set_text(a.tree, a.node, text + "\nline 5\nline 6\nline 7\nline 8");
    a.lay_out();
    ops = a.ops();
    EXPECT_TRUE(radius_999(ops));
    const Node& t = a.tree.at(*a.tree.find_descendant(a.node, "ta-text"));
    const float v = 81.2f, h = t.text_layout->height;
    EXPECT_NEAR(a.tree.at(a.node).scroll_y, h - v, 0.01f) << "the caret's line at the bottom";
    // Moving the caret to the top without a new text keeps the offset; a new text scale brings
    // the caret's line into view again.
    a.tree.at(a.node).caret = 0;
    (void)a.ops();
    EXPECT_NEAR(a.tree.at(a.node).scroll_y, h - v, 0.01f);
    a.frame.env.text_scale = 2.0f;
    a.lay_out();
    (void)a.ops();
    EXPECT_EQ(a.tree.at(a.node).scroll_y, 0);
    // At text scale 2 the viewport holds four lines of the larger text.
    const Node& area = a.tree.at(*a.tree.find_descendant(a.node, "area"));
    EXPECT_NEAR(area.rect.h, 97.2f * 2, 0.5f);
    // Equivalently, the top padding is 8 at text scale 2: 16 less 8 for the one step above scale
    // 1.
    EXPECT_NEAR(area.layout.padding.top + 8 * (2.0f - 1), 16, 0.01f);
}

TEST(TextArea, ThumbAtLeast18AndAtTheBottomAtTheLargestOffsetNoTrackInHighContrast) {
    for (bool contrast : {false, true}) {
        Area a;
        a.frame.env.high_contrast = contrast;
        textarea::set_text(a.tree, a.node, textarea::sample_text(2000));
        a.lay_out();
        // set_text leaves the caret at the end of the text, so this paint scrolls to the largest
        // offset.
        const auto ops = a.ops();  // the caret at the end: the largest offset
        const Rect box = a.tree.at(*a.tree.find_descendant(a.node, "ta-box")).rect;
        const Theme t = a.frame.theme();
        const std::string thumb_colour =
            contrast ? trace_colour(t.window_text) : trace_colour(Color{0.28f, 128, 128, 128});
        const std::vector<float> thumb = op_numbers(ops, "fill_rect(", thumb_colour);
        ASSERT_EQ(thumb.size(), 5u) << ::testing::PrintToString(ops);
        EXPECT_EQ(thumb[3], 18) << "a long text gives the shortest thumb";
        // The thumb is the fill_rect in the thumb colour. Its height is the fourth number and its
        // bottom, y plus height, sits one pixel above the box's bottom.
        EXPECT_NEAR(thumb[1] + thumb[3], box.y + box.h - 1, 0.01f);
        EXPECT_EQ(has_op(ops, trace_colour(Color{0.08f, 128, 128, 128})), !contrast) << "the track";
        if (contrast) {
            // The counter too, in the window text colour.
            const Node& count = a.tree.at(*a.tree.find_descendant(a.node, "count"));
            EXPECT_EQ(count.variant, "full");
            EXPECT_TRUE(has_op(ops, "text(") && has_op(ops, trace_colour(t.window_text)));
        }
    }
}

TEST(TextArea, SelectionShowsASliverOnAnEmptyLineAndNothingWhenTheHitTestFails) {
    Area a;
    textarea::set_text(a.tree, a.node, "one\n\nthree");
    a.lay_out();
    Node& n = a.tree.at(a.node);
    n.flags = flags::FOCUS;
    n.anchor = 0;
    // The selection runs from 0 to 9 and covers "one", the empty line and "thre". That gives one
    // rectangle per line, and the empty line gets a 2-wide sliver.
    n.caret = 9;
    const std::string sel = trace_colour(Color{0.35f, 255, 122, 26});
    int rects = 0;
    bool sliver = false;
    for (const std::string& o : a.ops())
        if (o.find(sel) != std::string::npos) {
            ++rects;
            sliver |= o.find(",2.00,") != std::string::npos;
        }
    EXPECT_EQ(rects, 3);
    EXPECT_TRUE(sliver);
    Injected cleanup;
    dwrite::testing::inject_failure("HitTestTextRange", dwrite::E_FAIL, -1);
    // With HitTestTextRange failing, no selection rectangle is drawn at all.
    EXPECT_FALSE(has_op(a.ops(), sel));
}

}  // namespace
}  // namespace ft::ds

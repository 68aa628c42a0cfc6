// The answer line, the note line and the usage bar: their trees, variant words and layout, and
// what their painters draw through the operation trace.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/ui/ds/elements/data.h"
#include "core/ui/ds/elements/data_b.h"
#include "core/ui/ds/samples.h"
#include "core/ui/ds/elements/parts.h"
#include "core/ui/ds/elements/popups.h"
#include "ds/element_scene.h"
#include "ds/setup_pages.h"

namespace ft::ds {
namespace {

using testing::count_calls;
using testing::rect_args;
using testing::Scene;
using testing::stat;
using testing::tags_of;

// Returns the message key a text holds. std::get throws std::bad_variant_access when the text is
// not a key.
const NodeText::Key& message_key_of(const NodeText& t) { return std::get<NodeText::Key>(t.value); }

// Flattens a keyed text's arguments to "name=value " pairs in order. Integers are written as
// digits, sizes as bytes with "B" and strings as written; any other kind leaves a bare "name=".
// Example: "used=110100480B limit=524288000B ".
std::string arg_text(const NodeText& t) {
    std::string out;
    for (const TextArg& a : message_key_of(t).args) {
        out += std::string(a.name) + "=";
        if (const auto* i = std::get_if<ArgValue::Int>(&a.value.value)) out += std::to_string(i->value) + " ";
        else if (const auto* z = std::get_if<ArgValue::Size>(&a.value.value)) out += std::to_string(z->bytes) + "B ";
        else if (const auto* s = std::get_if<ArgValue::Str>(&a.value.value)) out += s->text + " ";
    }
    return out;
}

// ---- answer line ---------------------------------------------------------------------------------

TEST(AnswerLine, ThreeAlternativesOneShownAndTheWordsThatChooseThem) {
    Tree t;
    // Built with empty options, the line holds three alternatives stacked on one another, so its
    // size can cover all of them while only one shows.
    const std::uint32_t l = answer_line::build(t, 0, {});
    const Node& line = t.at(l);
    EXPECT_EQ(line.tag, "answer-line");
    EXPECT_EQ(line.layout.direction, Direction::Stack);
    EXPECT_EQ(tags_of(t, l), (std::vector<std::string_view>{"alt", "alt", "alt"}));
    EXPECT_EQ(tags_of(t, line.children[0]), std::vector<std::string_view>{"ans"});
    // Only the error alternative has an icon before its answer, and that icon keeps fixed scales.
    EXPECT_EQ(tags_of(t, line.children[2]), (std::vector<std::string_view>{"ic-err", "ans"}));
    const Node& icon = t.at(t.at(line.children[2]).children[0]);
    EXPECT_EQ(icon.variant, "x-circle");
    EXPECT_TRUE(icon.layout.fixed_scales);
    const Node& found = t.at(t.at(line.children[0]).children[0]);
    EXPECT_EQ(message_key_of(found.text).key, "lookup.answer.found.title");
    EXPECT_EQ(message_key_of(found.text).args.at(0).name, "process");
    EXPECT_EQ(found.layout.text_style, text::Style::custom(200, 125, 600));
    EXPECT_EQ(message_key_of(t.at(t.at(line.children[1]).children[0]).text).key, "lookup.answer.no_record.title");
    EXPECT_EQ(message_key_of(t.at(t.at(line.children[2]).children[1]).text).key, "history.results.error.title");

    // Each word is paired with the alternative it must leave shown: found 0, miss 1, and error or
    // any other word, the empty one included, 2. The repeated words check that switching back
    // works from a different state.
    const std::pair<std::string_view, std::size_t> words[] = {{"found", 0}, {"miss", 1}, {"error", 2}, {"default", 2},
                                                              {"hover", 2}, {"", 2},     {"miss", 1},  {"found", 0}};
    for (const auto& [word, shown] : words) {
        answer_line::set_variant(t, l, word);
        SCOPED_TRACE(word);
        // Every alternative except the shown one is marked no_uia.
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(t.at(line.children[i]).no_uia, i != shown);
        // Words such as hover do not become state flags on the line.
        EXPECT_EQ(t.at(l).flags, 0) << "no state words";
    }
}

TEST(AnswerLine, SwitchingAnswersKeepsTheSizeOfTheLargest) {
    Scene s;
    const std::uint32_t l = answer_line::build(s.tree, 0, {});
    s.lay_out(800);
    // Laid out with the default variant, the line's box already equals the widest and the tallest
    // alternative, even if those are different alternatives.
    const Rect first = s.tree.at(l).rect;
    float widest = 0, tallest = 0;
    for (std::uint32_t a : s.tree.at(l).children) {
        widest = std::max(widest, s.tree.at(a).rect.w);
        tallest = std::max(tallest, s.tree.at(a).rect.h);
    }
    EXPECT_FLOAT_EQ(first.w, widest);
    EXPECT_FLOAT_EQ(first.h, tallest);
    // Laying out again after each switch leaves the box unchanged, so a shorter answer does not
    // move what follows the line.
    for (std::string_view word : {"miss", "found", "error"}) {
        answer_line::set_variant(s.tree, l, word);
        s.lay_out(800);
        EXPECT_FLOAT_EQ(s.tree.at(l).rect.w, first.w) << word;
        EXPECT_FLOAT_EQ(s.tree.at(l).rect.h, first.h) << word;
    }
}

TEST(AnswerLinePaint, OnlyTheShownAnswerWithItsIconCentredOnTheText) {
    // Runs once in normal and once in high contrast, where text and icon both take window_text.
    for (bool contrast : {false, true}) {
        Scene s(false, contrast);
        const std::uint32_t l = answer_line::build(s.tree, 0, {});
        s.lay_out(800);
        const Theme theme = s.frame.theme();
        const Color ink = contrast ? theme.window_text : theme.palette.text_primary;
        const Color danger = contrast ? theme.window_text : theme.palette.danger;
        for (std::string_view word : {"found", "miss"}) {
            answer_line::set_variant(s.tree, l, word);
            const auto ops = s.ops(l);
            // A text-only answer paints a single text op, and nothing from the hidden
            // alternatives.
            ASSERT_EQ(ops.size(), 1u) << word;
            EXPECT_TRUE(testing::fb_holds(ops[0], "text(") && testing::fb_holds(ops[0], trace_colour(ink))) << ops[0];
        }
        answer_line::set_variant(s.tree, l, "error");
        const std::uint32_t alt = s.tree.at(l).children[2];
        const std::uint32_t icon = s.tree.at(alt).children[0], ans = s.tree.at(alt).children[1];
        const Rect ir = s.tree.at(icon).rect;
        // The row centres the 20 px icon on the 25 px line box: it reaches into the text, so it is
        // moved onto the first line's centre.
        ASSERT_GT(ir.y + ir.h, s.tree.at(ans).rect.y + 0.5f);
        // The expected icon y is the centre of the answer's first text line for an icon of this
        // height at scale 1, not the laid-out y.
        const float y = paint::first_line_center(s.tree, ans, ir.h, 1.0f);
        const auto ops = s.ops(l);
        // The icon comes first, then the answer text in the ink colour.
        ASSERT_EQ(ops.size(), 2u);
        EXPECT_EQ(ops[0], "icon(" + rect_args({ir.x, y, ir.w, ir.h}) + ",0.00 x-circle " + trace_colour(danger) + ")");
        EXPECT_TRUE(testing::fb_holds(ops[1], trace_colour(ink)));
    }
}

TEST(AnswerLinePaint, AnIconAboveItsTextStaysWhereItWasLaidOutAndEmptyPartsDrawNothing) {
    // A hand-built line whose alternative is a column, so the icon sits above its text and does
    // not reach into it.
    Scene s;
    Node line;
    line.tag = "answer-line";
    line.layout.width = SizeSpec::fit();
    line.layout.height = SizeSpec::fit();
    const std::uint32_t l = s.tree.push_node(0, std::move(line));
    Node alt;
    alt.tag = "alt";
    alt.layout.direction = Direction::Column;
    alt.layout.width = SizeSpec::fit();
    alt.layout.height = SizeSpec::fit();
    const std::uint32_t a = s.tree.push_node(l, alt);
    Node icon;
    icon.tag = "ic-err";
    icon.variant = "x-circle";
    icon.layout.width = SizeSpec::fixed(20);
    icon.layout.height = SizeSpec::fixed(20);
    const std::uint32_t i = s.tree.push_node(a, icon);
    Node ans;
    ans.tag = "ans";
    ans.text = stat("Couldn't open history");
    ans.layout.width = SizeSpec::fit();
    ans.layout.height = SizeSpec::fit();
    s.tree.push_node(a, ans);
    // An alternative without an answer: only its icon, where it lies.
    const std::uint32_t b = s.tree.push_node(l, alt);
    const std::uint32_t j = s.tree.push_node(b, icon);
    s.lay_out(600);
    const Color danger = s.frame.theme().palette.danger;
    const auto ops = s.ops(l);
    // With no variant set, both alternatives paint: icon, text, then the second icon. Each icon is
    // drawn at its laid-out rect.
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0], "icon(" + rect_args(s.tree.at(i).rect) + ",0.00 x-circle " + trace_colour(danger) + ")");
    EXPECT_EQ(ops[1].substr(0, 5), "text(");
    EXPECT_EQ(ops[2], "icon(" + rect_args(s.tree.at(j).rect) + ",0.00 x-circle " + trace_colour(danger) + ")");

    // A line with no children and no sizes paints nothing.
    Scene empty;
    Node bare;
    bare.tag = "answer-line";
    const std::uint32_t e = empty.tree.push_node(0, bare);
    empty.lay_out(600);
    EXPECT_TRUE(empty.ops(e).empty());
}

// ---- note line -----------------------------------------------------------------------------------

TEST(NoteLine, DefaultTextAndPaddingAndTheThreeVariants) {
    // Each case holds the word, the note's expected key and flattened arguments, the line's
    // variant, the trailing child's tag (empty when there is none), the gap and the note's weight.
    struct Case {
        std::string_view word, key, args, variant, trailing;
        float gap;
        std::uint16_t weight;
    };
    // with-link and over-limit add a trailing link, and with-copy adds a small copy button with a
    // gap of 10. over-limit alone sets the "over" variant and weight 500. An unknown word such as
    // hover gives the default.
    const Case cases[] = {
        {"default", "options.updates.version.body", "version=1.1.8 ", "", "", 12, 400},
        {"with-link", "history.size.limit.label", "used=110100480B limit=524288000B ", "", "btn-link", 12, 400},
        {"over-limit", "history.size.over.label", "used=536870912B limit=524288000B ", "over", "btn-link", 12, 500},
        {"with-copy", "help.about.debug.label", "", "", "btn-small", 10, 400},
        {"hover", "options.updates.version.body", "version=1.1.8 ", "", "", 12, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Tree t;
        const std::uint32_t l = note_line::build(t, 0, {});
        // Each case starts from a fresh line, so no variant carries over from the one before.
        note_line::set_variant(t, l, c.word);
        const Node& line = t.at(l);
        EXPECT_EQ(line.tag, "note-line");
        EXPECT_EQ(line.layout.padding.left, 16);
        EXPECT_EQ(line.layout.padding.right, 16);
        EXPECT_EQ(line.layout.gap, c.gap);
        EXPECT_EQ(line.variant, c.variant);
        const Node& note = t.at(line.children.at(0));
        EXPECT_EQ(note.tag, "note");
        EXPECT_EQ(message_key_of(note.text).key, c.key);
        EXPECT_EQ(arg_text(note.text), c.args);
        EXPECT_EQ(note.layout.text_style, text::Style::custom(120, 140, c.weight));
        // Default and unknown words leave the note alone; every other word adds exactly one child
        // after it.
        ASSERT_EQ(line.children.size(), c.trailing.empty() ? 1u : 2u);
        if (c.trailing.empty()) continue;
        const Node& end = t.at(line.children[1]);
        EXPECT_EQ(end.tag, c.trailing);
        // The trailing child's label is found by its tag, and the optional is dereferenced as
        // present.
        const Node& label = t.at(*t.find_descendant(line.children[1], "lbl"));
        if (c.trailing == "btn-small") {
            EXPECT_EQ(end.name_key, "help.about.debug_copy.name");
            EXPECT_EQ(message_key_of(label.text).key, "help.about.copy.label");
            EXPECT_EQ(t.at(*t.find_descendant(line.children[1], "i")).variant, "copy");
        } else {
            EXPECT_EQ(message_key_of(label.text).key, "history.size.options.label");
        }
    }
    // The sample lookup hands over-limit back unchanged.
    EXPECT_EQ(data::sample_for("over-limit"), "over-limit");
}

TEST(NoteLine, SetTextChangesOnlyTheFirstChild) {
    Tree t;
    const std::uint32_t l = note_line::build(t, 0, {});
    note_line::set_variant(t, l, "with-copy");
    const std::uint32_t label = *t.find_descendant(t.at(l).children[1], "lbl");
    // Replacing the text touches only the note (first child); the copy button's label keeps its
    // key.
    note_line::set_text(t, l, stat("Version 2.0"));
    EXPECT_EQ(std::get<NodeText::Static>(t.at(t.at(l).children[0]).text.value).text, "Version 2.0");
    EXPECT_EQ(message_key_of(t.at(label).text).key, "help.about.copy.label");
}

// A note-line without children cannot take a text or be painted. Both calls end the process with a
// message containing "without its text".
TEST(NoteLineDeathTest, ALineWithoutChildrenIsAFault) {
    Tree t;
    Node bare;
    bare.tag = "note-line";
    const std::uint32_t l = t.push_node(0, bare);
    EXPECT_DEATH(note_line::set_text(t, l, stat("x")), "without its text");
    Scene s;
    const std::uint32_t m = s.tree.push_node(0, bare);
    EXPECT_DEATH(s.ops(m), "without its text");
}

TEST(NoteLinePaint, ColourByVariantAndContrastThenItsChildren) {
    struct Case {
        std::string_view word;
        bool light, contrast;
    };
    // The cases cover the dark and light defaults, over-limit in both normal and high contrast,
    // and the link variant.
    for (const Case c : {Case{"default", false, false}, Case{"default", true, false}, Case{"over-limit", false, false},
                         Case{"over-limit", true, true}, Case{"with-link", false, false}}) {
        SCOPED_TRACE(std::string(c.word) + (c.contrast ? " hc" : ""));
        Scene s(c.light, c.contrast);
        const std::uint32_t l = note_line::build(s.tree, 0, {});
        note_line::set_variant(s.tree, l, c.word);
        s.lay_out(600);
        const Theme theme = s.frame.theme();
        // The ink is window_text in high contrast, primary for over-limit and secondary otherwise.
        const Color ink = c.contrast ? theme.window_text
            : c.word == "over-limit" ? theme.palette.text_primary
                                     : theme.palette.text_secondary;
        const auto ops = s.ops(l);
        ASSERT_FALSE(ops.empty());
        const Node& note = s.tree.at(s.tree.at(l).children[0]);
        // The note's text is the first op, drawn in that ink.
        EXPECT_TRUE(testing::fb_holds(ops[0], "text(") && testing::fb_holds(ops[0], trace_colour(ink))) << ops[0];
        // The note starts 16 right of the line, the line's left padding.
        EXPECT_FLOAT_EQ(note.rect.x - s.tree.at(l).rect.x, 16);
        // A link draws its own label after the text.
        EXPECT_EQ(count_calls(ops, "text("), c.word == "default" ? 1 : 2);
    }
}

// ---- usage bar -----------------------------------------------------------------------------------

std::uint32_t find(const Tree& t, std::uint32_t n, std::string_view tag) { return *t.find_descendant(n, tag); }

TEST(UsageBar, TreeAndTheVariantTable) {
    Tree t;
    const std::uint32_t b = usage_bar::build(t, 0, {});
    std::vector<std::string_view> tags;
    // descendants lists the bar itself first; untagged containers show up as empty tags.
    for (std::uint32_t d : t.descendants(b)) tags.push_back(t.at(d).tag);
    EXPECT_EQ(tags,
              (std::vector<std::string_view>{"usage-bar", "", "usage-top", "", "usage-val", "", "track", "", "",
                                             "usage-sub", "usage-note"}));
    // The value node carries two texts. The first defaults to 1048576000 bytes used of a
    // 1048576000 limit, shown as 100 percent.
    EXPECT_EQ(t.at(find(t, b, "usage-val")).texts.size(), 2u);
    EXPECT_EQ(arg_text(t.at(find(t, b, "usage-val")).texts[0]), "used=1048576000B limit=1048576000B percent=100 ");
    EXPECT_EQ(t.at(find(t, b, "usage-note")).texts.size(), 2u);
    // No node of the bar takes interaction.
    for (std::uint32_t d : t.descendants(b)) EXPECT_FALSE(t.at(d).interaction);

    struct Case {
        std::string_view word, variant;
        float value;
        std::string_view value_key, value_args;
        std::int64_t records;
        std::string_view note_key, note_variant;
    };
    // The fill value and the shown percent are checked apart. 110100480/524288000 is 0.21 and
    // shows 21. 536870912/524288000 is about 1.024 and shows 102, while the fill value stays 1.0.
    // 471859200/524288000 is 0.9. limit-off has value 0 and shows only the used size. drive-free
    // adds the free-space note. An unknown word gives the normal case.
    const Case cases[] = {
        {"normal", "", 0.21f, "options.storage.usage_value.label", "used=110100480B limit=524288000B percent=21 ",
         128406, "", ""},
        {"over", "over", 1.0f, "options.storage.usage_value.label", "used=536870912B limit=524288000B percent=102 ",
         673880, "", ""},
        {"warning", "warning", 0.9f, "options.storage.usage_value.label",
         "used=471859200B limit=524288000B percent=90 ", 561204, "", ""},
        {"limit-off", "off", 0.0f, "options.storage.usage_off.label", "used=110100480B ", 128406, "", ""},
        {"drive-free", "", 0.21f, "options.storage.usage_value.label", "used=110100480B limit=524288000B percent=21 ",
         128406, "options.storage.drive_free.body", "free"},
        {"anything", "", 0.21f, "options.storage.usage_value.label", "used=110100480B limit=524288000B percent=21 ",
         128406, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Tree u;
        const std::uint32_t bar = usage_bar::build(u, 0, {});
        usage_bar::set_variant(u, bar, c.word);
        EXPECT_EQ(u.at(bar).variant, c.variant);
        EXPECT_FLOAT_EQ(u.at(bar).value, c.value);
        const Node& val = u.at(find(u, bar, "usage-val"));
        EXPECT_EQ(message_key_of(val.text).key, c.value_key);
        EXPECT_EQ(arg_text(val.text), c.value_args);
        const Node& sub = u.at(find(u, bar, "usage-sub"));
        EXPECT_EQ(message_key_of(sub.text).key, "options.storage.usage_records.label");
        EXPECT_EQ(arg_text(sub.text), "count=" + std::to_string(c.records) + " ");
        const Node& note = u.at(find(u, bar, "usage-note"));
        // Variants without a note leave its text as None.
        if (c.note_key.empty()) EXPECT_TRUE(std::holds_alternative<NodeText::None>(note.text.value));
        else EXPECT_EQ(message_key_of(note.text).key, c.note_key);
        EXPECT_EQ(note.variant, c.note_variant);
    }
}

TEST(UsageBar, UnavailableDetachesTheSecondaryLineForGoodAndFreeStays) {
    Tree t;
    const std::uint32_t b = usage_bar::build(t, 0, {});
    const std::uint32_t sub = find(t, b, "usage-sub");
    // unavailable sets value 0.42 and the unavailable note, and detaches usage-sub from the bar
    // while its index stays valid in the node table.
    usage_bar::fill(t, b, "unavailable");
    EXPECT_EQ(t.at(b).variant, "unavailable");
    EXPECT_FLOAT_EQ(t.at(b).value, 0.42f);
    EXPECT_FALSE(t.find_descendant(b, "usage-sub"));
    EXPECT_LT(sub, t.size()) << "still in the node table";
    EXPECT_EQ(message_key_of(t.at(find(t, b, "usage-note")).text).key, "options.storage.usage_unavailable.label");
    // Later fills neither reattach the records line nor reset the note's "free" variant from
    // drive-free, though normal clears the note's text.
    usage_bar::fill(t, b, "drive-free");
    usage_bar::fill(t, b, "normal");
    EXPECT_FALSE(t.find_descendant(b, "usage-sub")) << "no later variant puts it back";
    EXPECT_EQ(t.at(find(t, b, "usage-note")).variant, "free") << "nor resets the note's look";
    EXPECT_TRUE(std::holds_alternative<NodeText::None>(t.at(find(t, b, "usage-note")).text.value));
}

TEST(UsageBar, WidthGrowsWithTheTextButNeverPastTheRoom) {
    // The bar is 300 wide at scale 1 and 450 at 1.5, capped at the 200 of room. The track spans
    // the same width and is 8 high in each case.
    for (auto [scale, room, want] :
         {std::tuple{1.0f, 800.0f, 300.0f}, std::tuple{1.5f, 800.0f, 450.0f}, std::tuple{1.0f, 200.0f, 200.0f}}) {
        Scene s(false, false, scale);
        const std::uint32_t b = usage_bar::build(s.tree, 0, {});
        s.lay_out(room);
        EXPECT_FLOAT_EQ(s.tree.at(b).rect.w, want);
        EXPECT_FLOAT_EQ(s.tree.at(find(s.tree, b, "track")).rect.w, want);
        EXPECT_FLOAT_EQ(s.tree.at(find(s.tree, b, "track")).rect.h, 8);
    }
}

TEST(UsageBarPaint, FillInsideTheTrackMaskForEveryValue) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Values outside 0..1 and NaN are included. NaN fails value > 0 like 0 and -0.25, so no fill
    // is expected for them.
    for (float value : {0.0f, 0.5f, 1.0f, 1.5f, -0.25f, nan}) {
        for (bool contrast : {false, true}) {
            SCOPED_TRACE(std::to_string(value) + (contrast ? " hc" : ""));
            Scene s(false, contrast);
            const std::uint32_t b = usage_bar::build(s.tree, 0, {});
            s.lay_out(600);
            s.tree.at(b).value = value;
            const Theme theme = s.frame.theme();
            const Palette& p = theme.palette;
            const Rect tr = s.tree.at(find(s.tree, b, "track")).rect;
            std::vector<std::string> want;
            // High contrast draws a button_face track with a 1-wide window_text outline; otherwise
            // the track is slider_track. Both use radius 4.
            if (contrast) {
                want.push_back("fill_rect(" + rect_args(tr) + ",4.00 " + trace_colour(theme.button_face) + ")");
                want.push_back("stroke_rect(" + rect_args(tr) + ",4.00,1.00 " + trace_colour(theme.window_text) + ")");
            } else {
                want.push_back("fill_rect(" + rect_args(tr) + ",4.00 " + trace_colour(p.slider_track) + ")");
            }
            // A positive value fills tr.w * value from the left inside a layer masked to the
            // track. A value of 1.5 draws a rect 1.5 tracks wide that the mask clips.
            if (value > 0) {
                const std::string paint = contrast
                    ? trace_colour(theme.highlight)
                    : trace_paint(Paint::linear_angle(90, {{p.glow_ember, 0}, {p.accent, 1}}));
                want.push_back("push_layer(1.00," + rect_args(tr) + ",4.00,1.00)");
                want.push_back("fill_rect(" + rect_args({tr.x, tr.y, tr.w * value, tr.h}) + ",4.00 " + paint + ")");
                want.push_back("pop_layer()");
            }
            const auto ops = s.ops(b);
            std::vector<std::string> shapes;
            // Text ops are dropped so only the shapes are compared, in order.
            for (const std::string& o : ops)
                if (o.rfind("text(", 0) != 0) shapes.push_back(o);
            EXPECT_EQ(shapes, want);
        }
    }
}

TEST(UsageBarPaint, TonesAndTextColoursPerThemeAndContrast) {
    struct Case {
        std::string_view word;
        bool light;
    };
    for (bool contrast : {false, true}) {
        for (const Case c : {Case{"normal", false}, Case{"over", false}, Case{"over", true}, Case{"warning", false},
                             Case{"warning", true}, Case{"drive-free", true}, Case{"limit-off", false}}) {
            SCOPED_TRACE(std::string(c.word) + (c.light ? " light" : " dark") + (contrast ? " hc" : ""));
            Scene s(c.light, contrast);
            const std::uint32_t b = usage_bar::build(s.tree, 0, {});
            usage_bar::set_variant(s.tree, b, c.word);
            s.lay_out(600);
            const Theme theme = s.frame.theme();
            const Palette& p = theme.palette;
            // The default value colour is primary and the default fill is the ember-to-accent
            // gradient. over uses a danger fill and warning a warning fill, each with its own
            // value colour per theme. High contrast overrides all of them with window_text and
            // highlight.
            Color value = p.text_primary;
            std::string fill = trace_paint(Paint::linear_angle(90, {{p.glow_ember, 0}, {p.accent, 1}}));
            if (c.word == "over") {
                value = Color::hex(c.light ? 0xB42328 : 0xF26B6F);
                fill = trace_colour(p.danger);
            } else if (c.word == "warning") {
                value = c.light ? Color::hex(0x8A5300) : p.warning;
                fill = trace_colour(p.warning);
            }
            const Color secondary = contrast ? theme.window_text : p.text_secondary;
            if (contrast) value = theme.window_text, fill = trace_colour(theme.highlight);
            const auto ops = s.ops(b);
            // limit-off has value 0, so no fill in the expected paint appears.
            EXPECT_EQ(count_calls(ops, "fill_rect(", fill), c.word == "limit-off" ? 0 : 1);
            std::vector<std::string> texts;
            for (const std::string& o : ops)
                if (o.rfind("text(", 0) == 0) texts.push_back(o.substr(o.rfind(' ') + 1));
            const Color note = contrast ? theme.window_text : p.text_secondary;
            std::vector<std::string> want = {trace_colour(secondary) + ")", trace_colour(value) + ")",
                                             trace_colour(secondary) + ")"};
            // Only drive-free has note text, and it is drawn last.
            if (c.word == "drive-free") want.push_back(trace_colour(note) + ")");
            EXPECT_EQ(texts, want) << "title, value, records (and the note)";
        }
    }
}

// The x of the last glyph run drawn in the colour.
float last_run_x(const std::vector<std::string>& calls, Color c) {
    float x = std::numeric_limits<float>::quiet_NaN();
    for (const std::string& call : calls)
        if (call.rfind("DrawGlyphRun(", 0) == 0 && testing::fb_holds(call, testing::fb_solid(c)))
            x = std::stof(call.substr(13));
    return x;
}

TEST(UsageBarPaint, UnavailableShowsTrackTitleAndALeadingNoteOthersATrailingOne) {
    for (std::string_view word : {"unavailable", "drive-free"}) {
        SCOPED_TRACE(word);
        Scene s;
        const std::uint32_t b = usage_bar::build(s.tree, 0, {});
        usage_bar::set_variant(s.tree, b, word);
        s.lay_out(600);
        const Palette& p = s.frame.theme().palette;
        const auto ops = s.ops(b);
        const Node& note = s.tree.at(find(s.tree, b, "usage-note"));
        ASSERT_TRUE(note.text_layout);
        // The note's ink is primary when unavailable and secondary for drive-free. There it is
        // shared with the title and records line, hence three texts in it.
        const Color ink = word == "unavailable" ? p.text_primary : p.text_secondary;
        if (word == "unavailable") {
            EXPECT_EQ(count_calls(ops, "push_layer("), 0) << "no fill although the value is 0.42";
            EXPECT_EQ(count_calls(ops, "text("), 2) << "the title and the note only";
        }
        // The note is drawn last, in its colour (the title and the records line share the secondary one).
        EXPECT_EQ(count_calls(ops, "text(", trace_colour(ink)), word == "unavailable" ? 1 : 3);
        EXPECT_TRUE(testing::fb_holds(ops.back(), trace_colour(ink)));
        // s.paint gives the lower-level draw calls, where the glyph run's x shows how the note was
        // aligned.
        const float x = last_run_x(s.paint(b), ink);
        const float width = note.text_layout->width;
        // The unavailable note starts at its rect's left. The drive-free note ends at the right
        // edge, so x is rect.x + rect.w minus the laid-out text width.
        if (word == "unavailable") EXPECT_NEAR(x, note.rect.x, 1.0f);
        else EXPECT_NEAR(x, note.rect.x + note.rect.w - width, 1.5f) << "against the trailing edge";
        // The layout is left as the painter found it.
        EXPECT_EQ(note.text_layout->dwrite_layout->GetTextAlignment(), dwrite::TextAlignment::Leading);
    }
}

TEST(UsageBarPaint, TheWizardsBarDrawsTrackFillAndStepLabelOnly) {
    Scene s;
    // The wizard's progress page holds a usage bar at value 0.4.
    const std::uint32_t frame = testing::progress_page(s.tree, 0, 0.4f).frame;
    const std::uint32_t b = find(s.tree, frame, "usage-bar");
    // An extra label pushed into the bar lets the check show that the bar's painter does not draw
    // it.
    Node other = parts::fit_text("lbl", text::Style::custom(120, 100, 400));
    other.text = stat("Not the bar's");
    s.tree.push_node(b, std::move(other));
    s.lay_out(700);
    const Palette& p = s.frame.theme().palette;
    const Rect tr = s.tree.at(find(s.tree, b, "track")).rect;
    const auto ops = s.ops(b);
    // Five ops: the track fill, the layer push, the 0.4 fill, the layer pop and the step label in
    // secondary (only the first, third and fifth are checked here).
    ASSERT_EQ(ops.size(), 5u);
    EXPECT_EQ(ops[0], "fill_rect(" + rect_args(tr) + ",4.00 " + trace_colour(p.slider_track) + ")");
    EXPECT_EQ(ops[2],
              "fill_rect(" + rect_args({tr.x, tr.y, tr.w * 0.4f, tr.h}) + ",4.00 " +
                  trace_paint(Paint::linear_angle(90, {{p.glow_ember, 0}, {p.accent, 1}})) + ")");
    EXPECT_TRUE(testing::fb_holds(ops[4], "text(") && testing::fb_holds(ops[4], trace_colour(p.text_secondary)));
}

TEST(DataElements, RegistryRecordsPointAtTheirFunctions) {
    struct Case {
        std::string_view tag;
        ElementPainter paint;
        ElementBuilder build;
        VariantSetter set_variant;
        SampleLookup sample_for;
        ControlType role;
    };
    const Case cases[] = {
        {"answer-line", &answer_line::paint, &answer_line::build, &answer_line::set_variant, &registry::sample_none,
         ControlType::Text},
        {"note-line", &note_line::paint, &note_line::build, &note_line::set_variant, &data::sample_for,
         ControlType::Text},
        {"usage-bar", &usage_bar::paint, &usage_bar::build, &usage_bar::set_variant, &registry::sample_none,
         ControlType::ProgressBar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        // Each registry record must point at the element's own painter, builder, variant setter
        // and sample lookup, and carry its control role.
        const ElementSpec* spec = registry::find_spec(c.tag);
        ASSERT_TRUE(spec);
        EXPECT_EQ(spec->paint, c.paint);
        EXPECT_EQ(spec->build, c.build);
        EXPECT_EQ(spec->set_variant, c.set_variant);
        EXPECT_EQ(spec->sample_for, c.sample_for);
        EXPECT_EQ(spec->role, c.role);
    }
    // The frame's painter is live; its specimen builder and setter come with the window specimens.
    const ElementSpec* frame = registry::find_spec("popup-window");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->paint, &popup_window::paint);
    EXPECT_EQ(frame->sample_for, &popups::sample_for);
    EXPECT_EQ(frame->role, ControlType::Window);
}

}  // namespace
}  // namespace ft::ds

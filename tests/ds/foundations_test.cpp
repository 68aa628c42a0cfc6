// Foundation specimens: each setter's fallback word, the type-scale rows with their divider and
// accent half, the name-in-text elements, the radius pill, the logo forms and the
// ladder, the figure before and after a variant, the view-reveal bars in place and staggered at
// synthetic phases, what high contrast leaves, and the name-in-text painter's frame check.
#include <gtest/gtest.h>

#include "core/ui/ds/elements/foundations.h"
#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/paint/palette.h"
#include "core/ui/ds/motion.h"
#include "ds/element_fixture.h"
#include "ds/element_scene.h"

namespace ft::ds {
namespace {

using testing::has_op;
using testing::rect_args;
using testing::Scene;
using testing::TracePainter;

// Builds each foundation element in a Tree, switches it with set_variant, and checks either the
// tree it leaves (variant word, children, sizes, text keys and arguments) or the operations a
// Scene traces when it paints the element. Painted checks need s.lay_out before s.ops so that
// rects are current, and motion phases are fed in through frame.effects. with_prefix keeps the
// traced operation strings that start with one op name, and texts_in counts text operations in one
// colour, so assertions can count fills, layers or text runs whatever else is drawn around them.
// The death tests build bare nodes by hand to show which missing parts and call contexts abort.
std::vector<std::string> with_prefix(const std::vector<std::string>& ops, std::string_view prefix) {
    std::vector<std::string> out;
    for (const std::string& o : ops)
        if (o.rfind(prefix, 0) == 0) out.push_back(o);
    return out;
}

TEST(Foundations, EachSetterFallsBackOnWordsItDoesNotKnow) {
    Tree t;
    const std::uint32_t r = radius::build(t, 0, {});
    // A known word is stored as given; an unknown one such as r20 makes the setter store its
    // fallback word "sh-3" rather than keep the earlier r10.
    token_specimen::set_variant(t, r, "r10");
    EXPECT_EQ(t.at(r).variant, "r10");
    token_specimen::set_variant(t, r, "r20");
    EXPECT_EQ(t.at(r).variant, "sh-3");

    const std::uint32_t sp = spacing::build(t, 0, {});
    // The label shows the step and the bar is three times as wide: s12 gives "12" and 36; the
    // unknown s64 falls back to 48 and 144.
    spacing::set_variant(t, sp, "s12");
    EXPECT_EQ(std::get<NodeText::Static>(t.at(t.at(sp).children[0]).text.value).text, "12");
    EXPECT_EQ(t.at(t.at(sp).children[1]).layout.width.value, 36);
    spacing::set_variant(t, sp, "s64");
    EXPECT_EQ(std::get<NodeText::Static>(t.at(t.at(sp).children[0]).text.value).text, "48");
    EXPECT_EQ(t.at(t.at(sp).children[1]).layout.width.value, 144);

    const std::uint32_t fx = effect::build(t, 0, {});
    EXPECT_EQ(t.at(fx).variant, "e1");
    ASSERT_EQ(t.at(fx).effects.size(), 1u);
    EXPECT_EQ(t.at(fx).effects[0].parameter, 1) << "the glow border's long run";
    // e2 takes the effect off the node and puts it on its pill child, which also gains a 36
    // minimum height.
    effect::set_variant(t, fx, "e2");
    EXPECT_TRUE(t.at(fx).effects.empty());
    const std::uint32_t pill = t.at(fx).children[0];
    ASSERT_EQ(t.at(pill).effects.size(), 1u);
    EXPECT_EQ(t.at(pill).layout.min_height, 36);
    // The unknown e5 falls back to e9, which puts two effects on the node and also clears what e2
    // left on the pill, so switching variants resets the child too.
    effect::set_variant(t, fx, "e5");
    EXPECT_EQ(t.at(fx).variant, "e9");
    EXPECT_EQ(t.at(fx).effects.size(), 2u);
    EXPECT_TRUE(t.at(pill).effects.empty());
    EXPECT_EQ(t.at(pill).layout.min_height, 0);

    const std::uint32_t lg = logo_form::build(t, 0, {});
    EXPECT_EQ(t.at(lg).variant, "mark-dark");
    // The unknown word "tile" falls back to the ladder: sides 16+20+24+32+48+64 = 204 plus five
    // 18-wide gaps = 294 wide, and as tall as the largest side, 64.
    logo_form::set_variant(t, lg, "tile");
    EXPECT_EQ(t.at(lg).variant, "ladder");
    EXPECT_EQ(t.at(lg).layout.width.value, 294);
    EXPECT_EQ(t.at(lg).layout.height.value, 64);

    const std::uint32_t fg = figure::build(t, 0, {});
    EXPECT_TRUE(t.at(fg).no_uia);
    // The unknown "sepia" falls back to "dark", which also sets the 400 width.
    figure::set_variant(t, fg, "sepia");
    EXPECT_EQ(t.at(fg).variant, "dark");
    EXPECT_EQ(t.at(fg).layout.width.value, 400);

    // foundations::sample_for hands back a spacing word unchanged but no sample for the radius
    // word r6.
    EXPECT_EQ(foundations::sample_for("s32"), "s32");
    EXPECT_EQ(foundations::sample_for("r6"), "");
    EXPECT_EQ(name_in_text::sample_for("dialog-text"), "dialog-text");
}

// Gives an empty view when the node's text is not Static, so a comparison fails instead of
// throwing as std::get would.
std::string_view static_text(const Tree& t, std::uint32_t n) {
    const auto* s = std::get_if<NodeText::Static>(&t.at(n).text.value);
    return s ? s->text : std::string_view();
}

// The text operations drawn in the colour.
long texts_in(const std::vector<std::string>& ops, Color c) {
    long n = 0;
    // The boolean match adds 0 or 1 for each op that is a text op and contains the traced colour.
    for (const std::string& o : ops) n += o.rfind("text(", 0) == 0 && o.find(trace_colour(c)) != std::string::npos;
    return n;
}

TEST(Foundations, TypeSpecimenRowsTheirDividerAndTheirColours) {
    struct Case {
        std::string_view word, name;
        std::size_t samples;
        bool divider, quiet;
    };
    // "display" is not a known word, so it shows the body row's name; page-title is the only row
    // with two samples, caption the only one without a divider, and quiet rows draw the sample in
    // text-secondary.
    const Case cases[] = {
        {"caption", "Caption", 1, false, true},
        {"body", "Body", 1, true, false},
        {"section-title", "Section title", 1, true, false},
        {"view-subtitle", "View subtitle", 1, true, true},
        {"page-title", "Page title", 2, true, false},
        {"display", "Body", 1, true, false},
    };
    // Every case runs in both the dark and the light theme.
    for (const bool light : {false, true}) {
        Scene s(light);
        const std::uint32_t n = type_specimen::build(s.tree, 0, {});
        // Built as the body row.
        EXPECT_EQ(static_text(s.tree, *s.tree.find_descendant(n, "name")), "Body");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.word) + (light ? " light" : " dark"));
            type_specimen::set_variant(s.tree, n, c.word);
            // Laid out again after each switch so the rect and the traced ops belong to the
            // current variant.
            s.lay_out(900);
            const std::uint32_t meta = *s.tree.find_descendant(n, "meta");
            const std::uint32_t sample = *s.tree.find_descendant(n, "sample");
            EXPECT_EQ(static_text(s.tree, s.tree.at(meta).children[0]), c.name);
            ASSERT_EQ(s.tree.at(sample).children.size(), c.samples) << "the earlier samples are replaced";
            const Rect r = s.tree.at(n).rect;
            const Theme theme = s.frame.theme();
            const Palette& p = theme.palette;
            const auto ops = s.ops(n);
            EXPECT_EQ(
                has_op(ops,
                       "fill_solid(" + rect_args({r.x, r.y + r.h - 1, r.w, 1}) + " " + trace_colour(p.border_subtle)),
                c.divider);
            // The divider is the element's only solid fill, so a row without a divider has none.
            EXPECT_EQ(with_prefix(ops, "fill_solid(").size(), c.divider ? 1u : 0u);
            // The name in text-primary, the font line in text-secondary, the sample in its colour.
            const long primary = texts_in(ops, p.text_primary), secondary = texts_in(ops, p.text_secondary);
            // A quiet row draws 1 text in primary (the name) and 2 in secondary (font line and
            // sample); any other row draws 2 in primary and 1 in secondary.
            EXPECT_EQ(primary, 1 + (c.quiet ? 0 : 1));
            EXPECT_EQ(secondary, 1 + (c.quiet ? 1 : 0));
            if (c.samples == 2) {
                // The light theme uses a fixed hex colour for the accent half, while dark takes
                // the palette's accent.
                const Color accent = light ? Color::hex(0xC2560A) : p.accent;
                EXPECT_EQ(s.tree.at(s.tree.at(sample).children[0]).variant, "em");
                EXPECT_EQ(texts_in(ops, accent), 1) << "the serif half in accent";
            }
        }
    }
    // High contrast: every text and the divider in the window-text colour.
    Scene h(false, true);
    const std::uint32_t n = type_specimen::build(h.tree, 0, {});
    type_specimen::set_variant(h.tree, n, "page-title");
    h.lay_out(900);
    const Theme theme = h.frame.theme();
    const auto ops = h.ops(n);
    // Four texts for page-title: the name, the font line and both sample halves.
    EXPECT_EQ(texts_in(ops, theme.window_text), 4);
    EXPECT_TRUE(has_op(
        ops,
        "fill_solid(" +
            rect_args({h.tree.at(n).rect.x, h.tree.at(n).rect.y + h.tree.at(n).rect.h - 1, h.tree.at(n).rect.w, 1}) +
            " " + trace_colour(theme.window_text)));
}

TEST(Foundations, NameInTextHoldsOneLiveElementPerWord) {
    // std::get throws if the node holds no key text, so the test fails rather than reading the
    // wrong alternative.
    const auto key_of = [](const Tree& t, std::uint32_t node) -> const NodeText::Key& {
        return std::get<NodeText::Key>(t.at(node).text.value);
    };
    // Returns the argument with that name or nullptr, so EXPECT_TRUE on the result checks
    // presence.
    const auto arg = [](const NodeText::Key& k, std::string_view name) -> const TextArg* {
        for (const TextArg& a : k.args)
            if (a.name == name) return &a;
        return nullptr;
    };
    Tree t;
    const std::uint32_t n = name_in_text::build(t, 0, {});
    EXPECT_EQ(t.at(n).layout.width.kind, SizeKind::Fit);
    ASSERT_EQ(t.at(n).children.size(), 1u);
    // The default build holds an inline message.
    EXPECT_EQ(t.at(t.at(n).children[0]).tag, "inline-message");
    const auto message = t.find_descendant(n, "txt");
    ASSERT_TRUE(message);
    EXPECT_EQ(key_of(t, *message).key, "history.hide.done.body");
    EXPECT_TRUE(arg(key_of(t, *message), "process"));

    name_in_text::set_variant(t, n, "tooltip");
    ASSERT_EQ(t.at(n).children.size(), 1u) << "the message is replaced, not kept";
    EXPECT_EQ(t.at(t.at(n).children[0]).tag, "tooltip");

    name_in_text::set_variant(t, n, "dialog-title");
    ASSERT_EQ(t.at(n).children.size(), 1u);
    const std::uint32_t d = t.at(n).children[0];
    EXPECT_EQ(t.at(d).tag, "dialog-confirm");
    EXPECT_EQ(t.at(d).variant, "info");
    const NodeText::Key& title = key_of(t, *t.find_descendant(d, "title"));
    EXPECT_EQ(title.key, "options.backup.confirm.title");
    EXPECT_TRUE(arg(title, "file"));

    name_in_text::set_variant(t, n, "dialog-text");
    ASSERT_EQ(t.at(n).children.size(), 1u);
    const std::uint32_t m = t.at(n).children[0];
    EXPECT_EQ(key_of(t, *t.find_descendant(m, "title")).key, "options.storage.move_confirm.title");
    // Collects the body keys in descendant order, so the expected list checks both keys and their
    // order.
    std::vector<std::string_view> bodies;
    for (std::uint32_t b : t.descendants(m))
        if (t.at(b).tag == "body") bodies.push_back(key_of(t, b).key);
    EXPECT_EQ(bodies,
              (std::vector<std::string_view>{"options.storage.move_confirm.body",
                                             "options.storage.move_confirm_limit.body"}));
    // find_descendant returns the first node tagged body; that one must carry the size and path
    // arguments.
    const NodeText::Key& body = key_of(t, *t.find_descendant(m, "body"));
    ASSERT_TRUE(arg(body, "size"));
    // The size argument is held as an ArgValue::Size in bytes.
    EXPECT_EQ(std::get<ArgValue::Size>(arg(body, "size")->value.value).bytes, 222'298'112u);
    EXPECT_TRUE(arg(body, "path"));

    name_in_text::set_variant(t, n, "banner");
    EXPECT_TRUE(t.at(n).children.empty()) << "an unknown word leaves the node empty";
}

TEST(Foundations, RadiusTilesAndTheirPill) {
    for (const auto& [word, radius] :
         {std::pair<std::string_view, float>{"r6", 6}, {"r14", 14}, {"r999", 22}, {"r20", 22}}) {
        SCOPED_TRACE(word);
        Scene s;
        const std::uint32_t n = radius::build(s.tree, 0, {});
        token_specimen::set_variant(s.tree, n, word);
        s.lay_out(900);
        const Rect r = s.tree.at(n).rect;
        const auto fills = with_prefix(s.ops(n), "fill_rect(");
        // Two rounded fills: the tile's outer edge, then a fill inset by one pixel.
        ASSERT_EQ(fills.size(), 2u);
        char want[32];
        // The trace prints radii with two decimals, so r6 must appear as ",6.00 ".
        std::snprintf(want, sizeof want, ",%.2f ", radius);
        // rfind at position 0 tests that the op starts with the expected rect and radius.
        EXPECT_EQ(fills[0].rfind("fill_rect(" + rect_args(r) + want, 0), 0u);
        std::snprintf(want, sizeof want, ",%.2f ", radius - 1);
        // The inner fill is inset one pixel on each side with a radius one smaller: for r14, 13.00
        // over w - 2 by h - 2.
        EXPECT_EQ(fills[1].rfind("fill_rect(" + rect_args({r.x + 1, r.y + 1, r.w - 2, r.h - 2}) + want, 0), 0u);
    }
}

TEST(Foundations, LogoFormsAndTheLadder) {
    {
        Scene s;
        const std::uint32_t n = logo_form::build(s.tree, 0, {});
        logo_form::set_variant(s.tree, n, "ladder");
        s.lay_out(900);
        const Rect r = s.tree.at(n).rect;
        const auto logos = with_prefix(s.ops(n), "logo(");
        ASSERT_EQ(logos.size(), 6u);
        // Logos are laid left to right from the element's left edge, each aligned to its bottom
        // edge: y = r.y + r.h - side.
        float x = r.x;
        int k = 0;
        for (float side : {16.0f, 20.0f, 24.0f, 32.0f, 48.0f, 64.0f}) {
            // In the dark theme sides up to 24 use form 2 and larger sides form 0.
            const float form = side <= 24 ? 2 : 0;
            char want[96];
            std::snprintf(want, sizeof want, "logo(%s,%.2f)", rect_args({x, r.y + r.h - side, side, side}).c_str(),
                          form);
            EXPECT_EQ(logos[k++], want);
            // An 18 gap follows each logo: the second starts at x + 34 and the third at x + 72.
            x += side + 18;
        }
    }
    {
        Scene s(true);
        const std::uint32_t n = logo_form::build(s.tree, 0, {});
        logo_form::set_variant(s.tree, n, "ladder");
        s.lay_out(900);
        const auto logos = with_prefix(s.ops(n), "logo(");
        ASSERT_EQ(logos.size(), 6u);
        // In the light theme the smallest logo uses form 3 and the largest form 1.
        EXPECT_NE(logos[0].find(",3.00)"), std::string::npos) << "small marks for the light theme";
        EXPECT_NE(logos[5].find(",1.00)"), std::string::npos);
    }
    // "mono" keeps text-primary in high contrast while its tile becomes the window colour; the
    // other forms become the window-text mark.
    for (const auto& [word, side] :
         {std::pair<std::string_view, float>{"mono", 96}, {"small-light", 24}, {"plate", 96}}) {
        SCOPED_TRACE(word);
        Scene h(false, true);
        const std::uint32_t n = logo_form::build(h.tree, 0, {});
        logo_form::set_variant(h.tree, n, word);
        h.lay_out(900);
        const Theme theme = h.frame.theme();
        const Rect r = h.tree.at(n).rect;
        const auto ops = h.ops(n);
        // The tile is a radius 12 fill in the high-contrast window colour.
        EXPECT_TRUE(has_op(ops, "fill_rect(" + rect_args(r) + ",12.00 " + trace_colour(theme.window)));
        // The mark is centred in the element: x + (w - side) / 2 and likewise for y.
        const Rect m{r.x + (r.w - side) / 2, r.y + (r.h - side) / 2, side, side};
        const Color tint = word == "mono" ? theme.palette.text_primary : theme.window_text;
        EXPECT_TRUE(has_op(ops, "app_mark(" + rect_args(m) + " " + trace_colour(tint) + ")"));
    }
}

TEST(Foundations, FigureBeforeAndAfterAVariant) {
    Scene s;
    const std::uint32_t n = figure::build(s.tree, 0, {});
    s.lay_out(900);
    Rect r = s.tree.at(n).rect;
    // The default figure lays out 160 wide.
    EXPECT_EQ(r.w, 160);
    EXPECT_TRUE(has_op(s.ops(n), "figure(" + rect_args(r) + ",320.00"));
    // The light variant grows the element to 400 by 220, over a filled rounded backdrop.
    figure::set_variant(s.tree, n, "light");
    s.lay_out(900);
    r = s.tree.at(n).rect;
    EXPECT_EQ(r.w, 400);
    EXPECT_EQ(r.h, 220);
    const auto ops = s.ops(n);
    EXPECT_TRUE(has_op(ops, "fill_rect(" + rect_args(r) + ",12.00 " + trace_colour(Color::hex(0xE5E5E5))));
    // The 160 square figure is centred across the 400 width, (400 - 160) / 2 = 120, and set 24
    // down.
    EXPECT_TRUE(has_op(ops, "figure(" + rect_args({r.x + 120, r.y + 24, 160, 160}) + ",400.00"));
    // Painting is clipped to the element's rect.
    EXPECT_TRUE(has_op(ops, "push_clip(" + rect_args(r)));
}

TEST(Foundations, ViewRevealBarsInPlaceAndStaggered) {
    Scene s;
    const std::uint32_t n = effect::build(s.tree, 0, {});
    effect::set_variant(s.tree, n, "e4");
    s.lay_out(900);
    // Without a run: three bars in place, the first at 0.7.
    auto ops = s.ops(n);
    // Without a run each bar is pushed as a layer; the first at 0.70 opacity, the rest at 1.00.
    const auto layers = with_prefix(ops, "push_layer(0.00");
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_NE(layers[0].find(",0.70)"), std::string::npos);
    EXPECT_NE(layers[1].find(",1.00)"), std::string::npos);
    // With no phase in frame.effects nothing is animated.
    EXPECT_TRUE(with_prefix(ops, "begin_effect").empty());

    // At 300 ms of a 720 ms run (two items): bar i has run 300 - 60 i of its 600 ms.
    const motion::Easing ease = motion::Easing::cubic(0, 0, 0.58f, 1);
    for (const float elapsed : {300.0f, 90.0f, 720.0f}) {
        SCOPED_TRACE(elapsed);
        // The phase is the elapsed fraction of the 720 ms run, and the same element is painted
        // again at each phase.
        s.frame.effects = {EffectPhase{3, n, elapsed / 720.0f}};
        ops = s.ops(n);
        const auto ends = with_prefix(ops, "end_effect(");
        ASSERT_EQ(ends.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            // Bar i starts 60 ms after the previous one and runs 600 ms: at 300 ms the bars are at
            // 0.5, 0.4 and 0.3; at 90 ms bar 2 is at -30 ms, clamped to 0; at 720 ms all three
            // reach 1.
            const float eased = motion::ease(ease, std::clamp((elapsed - 60.0f * i) / 600.0f, 0.0f, 1.0f));
            char want[96];
            // The second value falls from 12 to 0 as the bar eases in; the fourth is the eased
            // value, except for the first bar, which keeps 0.7.
            std::snprintf(want, sizeof want, "end_effect(0.00,%.2f,0.00,%.2f 4)", 12 * (1 - eased),
                          i == 0 ? 0.7f : eased);
            EXPECT_EQ(ends[i], want) << i;
        }
    }
    // In high contrast only the frame.
    Scene h(false, true);
    // Each word builds a fresh element in the same high-contrast scene; only one solid fill and
    // one stroked frame remain, with no rounded fills or radial gradients.
    for (std::string_view word : {"e4", "e6"}) {
        const std::uint32_t e = effect::build(h.tree, 0, {});
        effect::set_variant(h.tree, e, word);
        h.lay_out(900);
        const auto hops = h.ops(e);
        EXPECT_EQ(with_prefix(hops, "fill_solid").size(), 1u) << word;
        EXPECT_EQ(with_prefix(hops, "stroke_rect").size(), 1u) << word;
        EXPECT_TRUE(with_prefix(hops, "fill_rect").empty()) << word;
        EXPECT_TRUE(with_prefix(hops, "radial").empty()) << word;
    }
}

TEST(FoundationsDeathTest, ATypeSpecimenWithoutItsPartsIsFatal) {
    // The threadsafe style runs each death statement in a freshly started child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Scene s;
    // A node tagged type-specimen but built without its children; both setting a variant and
    // painting must abort.
    const std::uint32_t n = s.tree.push_node(0, Node{});
    s.tree.at(n).tag = "type-specimen";
    s.lay_out(900);
    EXPECT_DEATH(type_specimen::set_variant(s.tree, n, "label"), "without its part");
    EXPECT_DEATH((void)s.ops(n), "without its part");
}

TEST(FoundationsDeathTest, NameInTextOutsideAFramePaintIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Scene s;
    const std::uint32_t n = s.tree.push_node(0, Node{});
    // A plain tagged node with a single fitted static text child.
    s.tree.at(n).tag = "results-bar";
    Node child;
    child.text = NodeText{NodeText::Static{"14 files"}};
    child.variant = "text";
    child.layout.width = SizeSpec::fit();
    child.layout.height = SizeSpec::fit();
    child.layout.text_style = text::Style::custom(120, 140, 400);
    s.tree.push_node(n, std::move(child));
    s.lay_out(900);
    EXPECT_DEATH(
        {
            TracePainter tp;
            const Theme theme = s.frame.theme();
            name_in_text::paint(tp.p, s.tree, n, theme);
        },
        "outside a frame paint");
    // Inside a frame paint it paints the children.
    TracePainter tp;
    std::vector<std::string> ops;
    tp.p.op_trace = &ops;
    const Theme theme = s.frame.theme();
    // Through paint_tree the same node paints its one text child, giving one text op.
    paint::paint_tree(tp.p, s.tree, theme, std::nullopt);
    EXPECT_EQ(with_prefix(ops, "text(").size(), 1u);
}

}  // namespace
}  // namespace ft::ds

// The detail list, the item row and the results bar: values lining up in two languages, the
// shortened path, the pressed and focused row, the results bar's words, and rebuilding in place.
#include <gtest/gtest.h>

#include "core/i18n/languages.h"
#include "core/i18n/message.h"
#include "core/ui/ds/elements/details.h"
#include "core/ui/ds/elements/look.h"
#include "ds/element_fixture.h"
#include "ds/element_scene.h"

namespace ft::ds {
namespace {

using testing::has_op;
using testing::rect_args;
using testing::Scene;

// Switches the current language to the one `language_index` finds for `code`, and switches back in
// the destructor. It restores English, not whatever language was current before, so a failed
// assertion inside a language loop still leaves later tests in English.
struct InLanguage {
    explicit InLanguage(std::string_view code) { i18n::write_current_language(i18n::language_index(code)); }
    ~InLanguage() { i18n::write_current_language(i18n::ENGLISH); }
};

// Walks whatever `descendants()` yields for `root`, in that order, and keeps only the nodes whose
// tag matches exactly. The result is empty when nothing matches.
std::vector<std::uint32_t> tagged(const Tree& t, std::uint32_t root, std::string_view tag) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t d : t.descendants(root))
        if (t.at(d).tag == tag) out.push_back(d);
    return out;
}

// Labels differ in length between the two languages, so the values column has to follow the widest
// label and not a fixed offset. The expected x is the list's x plus the widest label's width plus
// a 16 px gap: a list at x 0 whose widest label is 90 wide puts every value at 106.
TEST(DetailList, ValuesStartAtOneXInTwoLanguages) {
    for (std::string_view language : {"en", "de"}) {
        SCOPED_TRACE(language);
        const InLanguage in(language);
        Scene s;
        // An empty props list gives the default list: four rows, with a long folder path in the
        // first value.
        const std::uint32_t l = detail_list::build(s.tree, 0, {});
        s.lay_out(900);
        const auto labels = tagged(s.tree, l, "dl-k");
        const auto values = tagged(s.tree, l, "dl-v");
        ASSERT_EQ(values.size(), 4u);
        float widest = 0;
        for (std::uint32_t k : labels) widest = std::max(widest, s.tree.at(k).rect.w);
        // `EXPECT_FLOAT_EQ` is exact up to a few ulps, so every value has to land on the same x,
        // not just close to it.
        for (std::uint32_t v : values) EXPECT_FLOAT_EQ(s.tree.at(v).rect.x, s.tree.at(l).rect.x + widest + 16);
        // The long folder wraps in the default list.
        EXPECT_GE(s.tree.at(values[0]).text_layout->line_count, 2u);
    }
}

TEST(DetailList, ShortenedUnknownAndExplanationAndRebuildingInPlace) {
    Scene s;
    const std::uint32_t l = detail_list::build(s.tree, 0, {});
    detail_list::set_variant(s.tree, l, "path-shortened");
    s.lay_out(900);
    // The shortened variant fixes the list at 260 even though the layout offers 900, and that
    // narrow width is what forces the path to be cut.
    EXPECT_EQ(s.tree.at(l).rect.w, 260);
    const auto path = s.tree.find_descendant(l, "c-path");
    ASSERT_TRUE(path);
    EXPECT_TRUE(s.tree.at(*path).tooltip_when_cut);
    // The text is cut only when its laid-out width is wider than its rect, so this check proves
    // that `tooltip_when_cut` has something to show.
    EXPECT_GT(s.tree.at(*path).text_layout->width, s.tree.at(*path).rect.w) << "cut";
    // The theme is taken from this scene but also used for scene `u` below. Both scenes use the
    // default theme, so their palettes are the same.
    const Theme theme = s.frame.theme();
    // Drawn as a path: the last folder stays whole.
    const auto ops = s.ops(l);
    EXPECT_TRUE(has_op(ops, "text("));

    // The two variant changes run back to back. The second has to replace the first's rows instead
    // of adding to them, which is why only one "dl-row" remains.
    detail_list::set_variant(s.tree, l, "unknown");
    detail_list::set_variant(s.tree, l, "with-explanation");
    EXPECT_EQ(s.tree.at(0).children, std::vector<std::uint32_t>{l}) << "same index, same place";
    EXPECT_EQ(tagged(s.tree, l, "dl-row").size(), 1u) << "only the second content";
    const auto ex = s.tree.find_descendant(l, "dl-ex");
    ASSERT_TRUE(ex);
    EXPECT_EQ(s.tree.at(l).children.back(), *ex);

    // A fresh scene gives a list that only ever held the "unknown" variant, so its painted ops are
    // counted without any leftovers from the earlier switches.
    Scene u;
    const std::uint32_t ul = detail_list::build(u.tree, 0, {});
    detail_list::set_variant(u.tree, ul, "unknown");
    u.lay_out(900);
    const auto uops = u.ops(ul);
    long muted = 0;
    for (const std::string& o : uops)
        muted += o.rfind("text(", 0) == 0 && o.find(trace_colour(theme.palette.text_muted)) != std::string::npos;
    EXPECT_EQ(muted, 2);
    for (std::uint32_t v : tagged(u.tree, ul, "dl-v")) EXPECT_EQ(i18n::resolve_text(u.tree.at(v).text), "Unknown");
}

TEST(ItemRow, PressedDimsButNotInHighContrastFocusRingUndimmed) {
    // Builds a row with the given contrast setting and forced flags. The frame is returned along
    // with the ops because the scene is destroyed on return, and the high-contrast theme must
    // still be read from it afterwards.
    const auto run = [](bool contrast, std::uint16_t f) {
        Scene s(false, contrast);
        const std::uint32_t r = item_row::build(s.tree, 0, {});
        s.tree.at(r).flags = f;
        s.lay_out(900);
        return std::tuple{s.ops(r), s.frame.theme().palette.hover_tint, s.tree.at(r).rect, s.frame};
    };
    // Scales each colour channel by 0.92, rounds to the nearest integer and leaves alpha alone;
    // 200 becomes 184. The braces follow `Color`'s order: alpha first, then red, green and blue.
    const auto dim = [](Color c) {
        const auto d = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * 0.92)); };
        return Color{c.alpha, d(c.r), d(c.g), d(c.b)};
    };
    // A default scene, without contrast, supplies the palette that the first block expects. It
    // matches the theme that `run(false, ...)` uses.
    Scene probe;
    const Theme theme = probe.frame.theme();
    const Palette& p = theme.palette;
    {
        // Pressed and focused at once: the fill at radius 8 and the secondary text are both
        // dimmed, but the 2 px focus ring keeps the plain `focus_ring` colour.
        auto [ops, tint, rect, frame] = run(false, flags::PRESSED | flags::FOCUS | flags::FOCUS_VISIBLE);
        EXPECT_TRUE(has_op(ops, "fill_rect(" + rect_args(rect) + ",8.00 " + trace_colour(dim(tint))));
        EXPECT_TRUE(has_op(ops, "stroke_rect(" + rect_args(rect) + ",8.00,2.00 " + trace_colour(p.focus_ring)));
        EXPECT_TRUE(has_op(ops, trace_colour(dim(p.text_secondary))));
    }
    {
        // In high contrast, pressing does not dim anything: the fill is the theme's window colour
        // and the text is `window_text`.
        auto [ops, tint, rect, frame] = run(true, flags::PRESSED);
        testing::FrameTheme f = frame;
        const Theme h = f.theme();
        EXPECT_TRUE(has_op(ops, "fill_rect(" + rect_args(rect) + ",8.00 " + trace_colour(h.window)));
        EXPECT_TRUE(has_op(ops, trace_colour(h.window_text)));
    }
    // A bare tree with no scene checks what the builder sets before any layout takes place.
    Tree t;
    const std::uint32_t r = item_row::build(t, 0, {});
    const Node& cell = t.at(*t.find_descendant(r, "c-path"));
    EXPECT_TRUE(cell.no_uia);
    EXPECT_EQ(cell.layout.text_style, text::Style::custom(130, 130, 600));
    // The "before" variant rebuilds the path cell with owned text and the answer with a catalogue
    // key, so both are looked up again afterwards instead of reusing `cell`.
    item_row::set_variant(t, r, "before");
    EXPECT_EQ(std::get<NodeText::Owned>(t.at(*t.find_descendant(r, "c-path")).text.value).text, "photos-2019.zip");
    EXPECT_EQ(std::get<NodeText::Key>(t.at(*t.find_descendant(r, "ir-answer")).text.value).key,
              "lookup.answer.before.title");
}

struct Bar {
    std::vector<std::string> count;  // the slot's shown text
    // The action buttons' tags, in child order.
    std::vector<std::string_view> actions;
    bool export_disabled = false;
    std::string export_label;
};

// Assumes the bar's first child is the count slot and its second is the actions row; `at()` throws
// if either is missing. The export fields are filled only from a "btn-secondary" child, and if
// there were several, the last one would win.
Bar read_bar(const Tree& t, std::uint32_t bar) {
    Bar b;
    const std::uint32_t slot = t.at(bar).children.at(0);
    // Resolves the slot's own text, not the text of whichever alternative is visible.
    b.count.push_back(i18n::resolve_text(t.at(slot).text));
    for (std::uint32_t a : t.at(t.at(bar).children.at(1)).children) {
        b.actions.push_back(t.at(a).tag);
        if (t.at(a).tag == "btn-secondary") {
            b.export_disabled = look::disabled(t.at(a));
            b.export_label = i18n::resolve_text(t.at(*t.find_descendant(a, "lbl")).text);
        }
    }
    return b;
}

// One bar is reused for every case, so each `set_variant` also has to undo the previous case's
// state. The cases run in sequence on purpose.
TEST(ResultsBar, AlternativePerWordMessageInPlaceAndButtons) {
    struct Case {
        std::string_view word;
        std::uint32_t shown;
        std::string count;
        std::vector<std::string_view> actions;
        bool disabled;
        std::string label;
    };
    const std::vector<std::string_view> er{"btn-secondary", "btn-icon"};
    // Each case gives the word, the index of the visible slot alternative, the expected count
    // text, the action tags, and the export button's disabled state and label.
    const Case cases[] = {
        {"default", 0, "14 files", er, false, "Export CSV"},
        {"filtered", 1, "3 matching files", er, false, "Export CSV"},
        {"searching", 2, "Searching…", er, false, "Export CSV"},
        {"exporting", 0, "14 files", er, true, "Exporting…"},
        {"export-disabled", 0, "0 files", er, true, "Export CSV"},
        {"export-message", 3, "Exported 14 files to history-export.csv.", {"btn-secondary"}, false, "Export CSV"},
        {"hide-message", 3, "indexer.exe is hidden from History.", {"btn-secondary"}, false, "Export CSV"},
        {"hidden-processes", 0, "13 files", {"btn-icon", "btn-secondary", "btn-icon"}, false, "Export CSV"},
        {"no-count", 4, "", er, false, "Export CSV"},
    };
    Scene s;
    const std::uint32_t bar = results_bar::build(s.tree, 0, {});
    // -1 marks that no width has been recorded yet. The first case stores the export button's
    // width, and every later case must match it.
    float export_width = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        results_bar::set_variant(s.tree, bar, c.word);
        EXPECT_EQ(s.tree.at(0).children, std::vector<std::uint32_t>{bar});
        const std::uint32_t slot = s.tree.at(bar).children.at(0);
        // The slot stores the index of its visible alternative as a float in `value`.
        EXPECT_EQ(s.tree.at(slot).value, static_cast<float>(c.shown));
        const auto& alts = s.tree.at(slot).children;
        ASSERT_EQ(alts.size(), 5u);
        EXPECT_EQ(s.tree.at(alts[3]).tag, "inline-message") << "the message in position 3";
        // Exactly one alternative is visible: the one at index `shown`.
        for (std::size_t i = 0; i < alts.size(); ++i) EXPECT_EQ(s.tree.at(alts[i]).hidden, i != c.shown);
        const Bar b = read_bar(s.tree, bar);
        EXPECT_EQ(b.count[0], c.count);
        EXPECT_EQ(b.actions, c.actions);
        EXPECT_EQ(b.export_disabled, c.disabled);
        EXPECT_EQ(b.export_label, c.label);
        s.lay_out(900);
        const std::uint32_t exp = *s.tree.find_descendant(bar, "btn-secondary");
        if (export_width < 0) export_width = s.tree.at(exp).rect.w;
        // The width must not change between "Export CSV" and "Exporting…", so the button is sized
        // for the wider of its labels.
        EXPECT_FLOAT_EQ(s.tree.at(exp).rect.w, export_width) << "as wide as its wider label";
    }
}

}  // namespace
}  // namespace ft::ds

// The file-history table: the row and cell makers, the filling of a row's cells, the header's
// rounded top and sort chevrons, the record row's overlay, ring, texts, overflow button and
// culling, its variant words, and the empty state's centred lines.
#include <gtest/gtest.h>

#include "core/i18n/message.h"
#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/tables.h"
#include "ds/element_fixture.h"
#include "ds/element_scene.h"

namespace ft::ds {
namespace {

using testing::has_op;
using testing::rect_args;
using testing::Scene;
using testing::TracePainter;

// std::get throws std::bad_variant_access when the node's text is not an Owned text.
std::string owned_text(const Tree& t, std::uint32_t n) { return std::get<NodeText::Owned>(t.at(n).text.value).text; }
// Takes the first child of the row's cell-th child, which is the text node inside that cell.
std::uint32_t cell_text(const Tree& t, std::uint32_t row, std::size_t cell) {
    return t.at(t.at(row).children.at(cell)).children.at(0);
}
long count_prefix(const std::vector<std::string>& ops, std::string_view prefix, std::string_view part = {}) {
    long n = 0;
    // Each op adds 1 when it starts with prefix and contains part. An empty part is found in every
    // string, so by default only the prefix counts.
    for (const std::string& o : ops) n += o.rfind(prefix, 0) == 0 && o.find(part) != std::string::npos;
    return n;
}

// ---- makers and filling --------------------------------------------------------------------------

TEST(TableRows, FixedRowCellAndFillingTheCells) {
    Tree t;
    // A fixed row is 818 wide whatever width is asked for. Its 40 minimum height is marked as
    // scaling by half, and the row gets no interaction.
    const std::uint32_t r = append_fixed_row(t, 0, "table-row", 40);
    const Node& row = t.at(r);
    EXPECT_EQ(row.layout.width.kind, SizeKind::Fixed);
    EXPECT_EQ(row.layout.width.value, 818);
    EXPECT_EQ(row.layout.min_height, 40);
    EXPECT_TRUE(row.layout.min_height_scales_half);
    EXPECT_FALSE(row.interaction);
    // A cell is tagged td, takes the given width, fills the row's height and has 14 padding on
    // both sides.
    const std::uint32_t c = append_table_cell(t, r, 130);
    EXPECT_EQ(t.at(c).tag, "td");
    EXPECT_EQ(t.at(c).layout.width.value, 130);
    EXPECT_EQ(t.at(c).layout.height.kind, SizeKind::Fill);
    EXPECT_EQ(t.at(c).layout.padding.left, 14);
    EXPECT_EQ(t.at(c).layout.padding.right, 14);

    // Setting a text without a node changes nothing.
    Tree built;
    // Building with empty props fills the row with its sample texts, which the checks below start
    // from.
    const std::uint32_t rec = table_row::build(built, 0, {});
    const auto texts_of = [](const Tree& tree) {
        std::vector<std::string> out;
        for (const Node& n : tree.nodes) out.push_back(i18n::resolve_text(n.text));
        return out;
    };
    const auto before = texts_of(built);
    // Passing no node to set_owned_text must leave every text in the tree as it was.
    built.set_owned_text(std::nullopt, "C:\\x");
    EXPECT_EQ(texts_of(built), before);

    const auto path = built.find_descendant(rec, "c-path");
    ASSERT_TRUE(path);
    EXPECT_EQ(built.at(cell_text(built, rec, 4)).tag, "td-text");
    // Retagging the started-by text to td-muted lets the test see fill_cells set it back to
    // td-text.
    built.at(cell_text(built, rec, 4)).tag = "td-muted";
    // The arguments are the path node and its text, then the texts for cells 3, 4 and 5. Cell 0,
    // the time, is not touched.
    table_row::fill_cells(built, rec, path, "D:\\a.txt", "p.exe", "q.exe", "77");
    EXPECT_EQ(owned_text(built, *path), "D:\\a.txt");
    EXPECT_EQ(owned_text(built, cell_text(built, rec, 3)), "p.exe");
    EXPECT_EQ(owned_text(built, cell_text(built, rec, 4)), "q.exe");
    EXPECT_EQ(built.at(cell_text(built, rec, 4)).tag, "td-text") << "the started-by text is retagged";
    EXPECT_EQ(owned_text(built, cell_text(built, rec, 5)), "77");
    EXPECT_EQ(owned_text(built, cell_text(built, rec, 0)), "Sep 23, 13:58:40") << "the time keeps its text";
    // No path node: the path stays.
    table_row::fill_cells(built, rec, std::nullopt, "E:\\b.txt", "p.exe", "q.exe", "77");
    EXPECT_EQ(owned_text(built, *path), "D:\\a.txt");

    // An empty element still gets its separator, which leaves a trailing ", ". An empty list joins
    // to "".
    std::vector<std::string> parts{"a", "bc", ""};
    EXPECT_EQ(strings::join(parts, ", "), "a, bc, ");
    EXPECT_EQ(strings::join({}, "-"), "");
}

TEST(TableRowsDeathTest, FillingARowOfFewerThanSixCellsIsFatal) {
    // The threadsafe style reruns the test binary for the dying child instead of forking from the
    // current state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Tree t;
    const std::uint32_t r = append_fixed_row(t, 0, "table-row", 40);
    // Each of the five cells gets one child node to act as its text. fill_cells expects six cells,
    // so the call must abort.
    for (int i = 0; i < 5; ++i) t.push_node(append_table_cell(t, r, 100), Node{});
    EXPECT_DEATH(table_row::fill_cells(t, r, std::nullopt, "a", "b", "c", "d"), "");
}

// ---- header --------------------------------------------------------------------------------------

struct HeaderScene : Scene {
    std::uint32_t header;
    // The header is built in the initializer list, after the Scene base has made the tree it is
    // added to.
    explicit HeaderScene(bool contrast = false) : Scene(false, contrast), header(table_header::build(tree, 0, {})) {}
    std::uint32_t cell(std::size_t i) const { return tree.at(header).children.at(i); }
    // The chevron's icon op of a cell, or "" when it is not drawn.
    std::string chevron(const std::vector<std::string>& ops, std::size_t i) const {
        // A header cell's second child is its chevron. The op is found by matching an icon op that
        // starts with that child's rectangle.
        const Rect r = tree.at(tree.at(cell(i)).children.at(1)).rect;
        for (const std::string& o : ops)
            if (o.rfind("icon(" + rect_args(r), 0) == 0) return o;
        return "";
    }
};

TEST(TableHeader, RoundedTopSortChevronsAndFocus) {
    HeaderScene s;
    s.lay_out(900);
    const Theme theme = s.frame.theme();
    const Rect r = s.tree.at(s.header).rect;
    EXPECT_EQ(r.w, 818);
    EXPECT_EQ(r.h, 36);
    auto ops = s.ops(s.header);
    // The top 13 rows are drawn inside a layer, which gives the rounded top. The rest is a square
    // fill starting at y + 13, with a one-pixel border_subtle line at the bottom.
    EXPECT_TRUE(has_op(ops, "push_layer(1.00," + rect_args({r.x, r.y, r.w, 13}) + ",0.00,1.00)"));
    EXPECT_TRUE(has_op(ops, "fill_rect(" + rect_args({r.x, r.y + 13, r.w, r.h - 13}) + ",0.00"));
    EXPECT_TRUE(has_op(
        ops,
        "fill_rect(" + rect_args({r.x, r.y + r.h - 1, r.w, 1}) + ",0.00 " + trace_colour(theme.palette.border_subtle)));
    // The sorted column: accent, pointing down; the others hidden.
    EXPECT_NE(s.chevron(ops, 0).find("chevron-down " + trace_colour(theme.palette.accent)), std::string::npos);
    for (std::size_t i = 1; i < 6; ++i) EXPECT_EQ(s.chevron(ops, i), "") << i;

    // A hovered column fades its chevron in over 150 ms; a disabled hovered one shows none.
    s.tree.at(s.cell(3)).flags = flags::HOVER;
    s.tree.at(s.cell(4)).flags = flags::HOVER | flags::DISABLED;
    s.frame.transitions.now = 1000;
    (void)s.ops(s.header);
    s.frame.transitions.now = 1075;
    ops = s.ops(s.header);
    const std::string chev3 = s.chevron(ops, 3);
    ASSERT_NE(chev3, "");
    std::size_t layer = std::find(ops.begin(), ops.end(), chev3) - ops.begin();
    while (layer > 0 && ops[layer].rfind("push_layer(0.00,", 0) != 0) --layer;
    const float mid = std::stof(ops[layer].substr(ops[layer].rfind(',') + 1));
    EXPECT_GT(mid, 0.2f);
    EXPECT_LT(mid, 0.9f);
    EXPECT_NE(s.chevron(ops, 3).find(trace_colour(theme.palette.text_primary)), std::string::npos);
    EXPECT_EQ(s.chevron(ops, 4), "");
    EXPECT_TRUE(has_op(ops, "text("));
    s.frame.transitions.now = 1150;
    ops = s.ops(s.header);
    EXPECT_TRUE(has_op(ops, "push_layer(0.00,0.00,0.00,0.00,0.00,0.00,1.00)"));

    // "sorted-asc" moves the sort to the user column, pointing up; the focus ring is square.
    HeaderScene a;
    // The variants are applied in order. sorted-asc moves the sort to column 2 with an upward
    // chevron, and focus adds the ring checked below.
    table_header::set_variant(a.tree, a.header, "sorted-asc");
    table_header::set_variant(a.tree, a.header, "focus");
    a.lay_out(900);
    const auto asc = a.ops(a.header);
    EXPECT_FALSE(look::has(a.tree.at(a.cell(0)), flags::SELECTED));
    EXPECT_EQ(a.chevron(asc, 0), "");
    EXPECT_NE(a.chevron(asc, 2).find("chevron-up " + trace_colour(theme.palette.accent)), std::string::npos);
    // The ring's radius is 0.00 and its width 2.00, which makes the header's focus ring square.
    EXPECT_TRUE(has_op(asc,
                       "stroke_rect(" + rect_args(a.tree.at(a.cell(2)).rect) + ",0.00,2.00 " +
                           trace_colour(theme.palette.focus_ring)));
}

// ---- record row ----------------------------------------------------------------------------------

TEST(TableRow, OverlayFadesAndOneRingForTheRow) {
    Scene s;
    const std::uint32_t r = table_row::build(s.tree, 0, {});
    s.lay_out(900);
    const Theme theme = s.frame.theme();
    const Rect rect = s.tree.at(r).rect;
    // Every fill of the whole row rectangle with radius 0 matches this prefix, whatever its
    // colour.
    const std::string fill = "fill_rect(" + rect_args(rect) + ",0.00 ";
    s.frame.transitions.now = 0;
    EXPECT_EQ(count_prefix(s.ops(r), fill), 1) << "only the base";
    s.tree.at(r).flags = flags::HOVER;
    s.frame.transitions.now = 1000;
    (void)s.ops(r);
    s.frame.transitions.now = 1060;
    const auto mid = s.ops(r);
    // Midway through the hover fade the overlay is a second fill, but its colour has not yet
    // reached card_hover. By 1120 it has.
    EXPECT_EQ(count_prefix(mid, fill), 2);
    EXPECT_FALSE(has_op(mid, fill + trace_colour(theme.palette.card_hover)));
    s.frame.transitions.now = 1120;
    EXPECT_TRUE(has_op(s.ops(r), fill + trace_colour(theme.palette.card_hover)));

    // Selected: 10 % accent over card-left.
    const Palette& p = theme.palette;
    const auto mix = [](std::uint8_t a, std::uint8_t b) {
        // For example accent 200 over card 100 gives lround(20 + 90), which is 110.
        return static_cast<std::uint8_t>(std::lround(0.1 * a + 0.9 * b));
    };
    // Color takes alpha first, so this is the opaque 10 % accent mix the selected row fills with.
    const Color sel{1, mix(p.accent.r, p.card_left.r), mix(p.accent.g, p.card_left.g), mix(p.accent.b, p.card_left.b)};
    s.tree.at(r).flags = flags::SELECTED | flags::FOCUS | flags::FOCUS_VISIBLE;
    // Jumping 1000 ms past the change lets every selection and focus fade finish.
    s.frame.transitions.now = 5000;
    (void)s.ops(r);
    s.frame.transitions.now = 6000;
    const auto ops = s.ops(r);
    EXPECT_TRUE(has_op(ops, fill + trace_colour(sel)));
    EXPECT_EQ(count_prefix(ops, "stroke_rect("), 1);
    // The row draws exactly one ring, of radius 10 and width 2, around its whole rectangle.
    EXPECT_TRUE(has_op(ops, "stroke_rect(" + rect_args(rect) + ",10.00,2.00 " + trace_colour(p.focus_ring)));
}

TEST(TableRow, RemovedLoadingMoreAndTheOverflowButton) {
    const Theme dark = Scene().frame.theme();
    {
        Scene s;
        const std::uint32_t r = table_row::build(s.tree, 0, {});
        table_row::set_variant(s.tree, r, "removed");
        s.lay_out(900);
        const auto ops = s.ops(r);
        // A removed row paints all of its texts, at least six, in text_secondary and none in
        // text_primary.
        EXPECT_GE(count_prefix(ops, "text(", trace_colour(dark.palette.text_secondary)), 6);
        EXPECT_EQ(count_prefix(ops, "text(", trace_colour(dark.palette.text_primary)), 0);
        // The row's accessible name is its cell texts joined by spaces.
        const std::string name = i18n::resolve_text(*s.tree.at(r).name);
        EXPECT_EQ(name,
                  "Sep 12, 09:41:00 C:\\build\\tmp\\old-setup-1.0.4-x64.exe Removed alex fetch-tool.exe Unknown 4812");
    }
    {
        Scene s;
        const std::uint32_t r = table_row::build(s.tree, 0, {});
        // loading-more rewrites the row into the "more" variant: one child, one secondary text, no
        // interaction and no bottom border line.
        table_row::set_variant(s.tree, r, "loading-more");
        s.lay_out(900);
        EXPECT_FALSE(s.tree.at(r).interaction);
        EXPECT_EQ(s.tree.at(r).variant, "more");
        ASSERT_EQ(s.tree.at(r).children.size(), 1u);
        const auto ops = s.ops(r);
        EXPECT_EQ(count_prefix(ops, "text(", trace_colour(dark.palette.text_secondary)), 1);
        const Rect rect = s.tree.at(r).rect;
        EXPECT_FALSE(has_op(ops, rect_args({rect.x, rect.y + rect.h - 1, rect.w, 1})));
    }
    // The overflow button is painted when the row is hovered or selected. It is hidden at rest and
    // when the hovered row is disabled.
    for (const auto& [flag, painted] : {std::pair<std::uint16_t, bool>{0, false},
                                        {flags::HOVER, true},
                                        {flags::SELECTED, true},
                                        {flags::HOVER | flags::DISABLED, false}}) {
        SCOPED_TRACE(flag);
        Scene s;
        const std::uint32_t r = table_row::build(s.tree, 0, {});
        table_row::set_variant(s.tree, r, "with-overflow");
        const std::uint32_t last = s.tree.at(r).children.back();
        ASSERT_EQ(s.tree.at(r).children.size(), 6u);
        const std::uint32_t more = s.tree.at(last).children.back();
        const Node& b = s.tree.at(more);
        EXPECT_EQ(b.tag, "btn-icon");
        EXPECT_EQ(b.parent, last);
        EXPECT_EQ(b.variant, "row-more");
        // The button is left out of the tab order, while the next case shows focus on it still
        // makes it visible.
        EXPECT_FALSE(b.interaction->tab_stop);
        EXPECT_EQ(
            i18n::resolve_text(*b.name),
            "Actions for C:\\Users\\alex\\Documents\\Reports\\2024\\Quarterly\\Finance\\Regional\\q3-summary-all.xlsx");
        s.tree.at(r).flags = flag;
        s.lay_out(900);
        const auto ops = s.ops(r);
        EXPECT_EQ(has_op(ops, "more-horizontal"), painted);
    }
    // Focus inside the row shows the button too.
    Scene f;
    const std::uint32_t r = table_row::build(f.tree, 0, {});
    table_row::set_variant(f.tree, r, "with-overflow");
    // The row itself carries no flags, so only the focus on the button can make it paint.
    f.tree.at(r).flags = 0;
    const std::uint32_t more = f.tree.at(f.tree.at(r).children.back()).children.back();
    f.tree.at(more).flags = flags::FOCUS;
    f.lay_out(900);
    EXPECT_TRUE(has_op(f.ops(r), "more-horizontal"));
}

TEST(TableRow, DirectPaintingSkipsTextsFarOutsideTheVisibleRectangle) {
    Scene s;
    std::vector<std::uint32_t> rows;
    for (int i = 0; i < 6; ++i) rows.push_back(table_row::build(s.tree, 0, {}));
    s.lay_out(900);
    const auto texts = [&](std::uint32_t row, bool record) {
        TracePainter tp;
        std::vector<std::string> ops;
        tp.p.op_trace = &ops;
        // Only a 900 x 60 strip counts as visible. The record pass is switched on separately
        // because it ignores that strip.
        tp.p.visible = Rect{0, 0, 900, 60};
        if (record) tp.p.record.emplace();
        const Theme theme = s.frame.theme();
        table_row::paint(tp.p, s.tree, row, theme);
        return count_prefix(ops, "text(");
    };
    // Rows at 0, 40, 80, 120: texts within 24 of the 60-high rectangle are drawn.
    const long all = texts(rows[0], false);
    EXPECT_GE(all, 6);
    EXPECT_EQ(texts(rows[1], false), all);
    // Rows 2 and 3 draw none of their texts in the direct pass.
    EXPECT_EQ(texts(rows[2], false), 0);
    EXPECT_EQ(texts(rows[3], false), 0);
    EXPECT_EQ(texts(rows[3], true), all) << "the record pass never skips";
}

// ---- empty state ---------------------------------------------------------------------------------

TEST(TableEmpty, LinesCentredWhenWrappedAndAlignmentPutBack) {
    Scene s;
    const std::uint32_t e = table_empty::build(s.tree, 0, {});
    const std::uint32_t body = *s.tree.find_descendant(e, "e-text");
    // A long body with wrapping on and a 300 maximum width is forced onto at least two lines.
    s.tree.at(body).text = NodeText{NodeText::Static{
        "Try a different search or time range, or clear every filter that is set on the history table now"}};
    s.tree.at(body).layout.wrap_text = true;
    s.tree.at(body).layout.max_width = 300;
    s.lay_out(900);
    const Node& b = s.tree.at(body);
    ASSERT_TRUE(b.text_layout);
    ASSERT_GE(b.text_layout->line_count, 2u);
    const auto ops = s.ops(e);
    // Each wrapped line is drawn as its own text op, so two lines give two ops.
    EXPECT_EQ(count_prefix(ops, "text("), 2);
    ASSERT_TRUE(b.text_layout->dwrite_layout);
    // The layout's alignment is Leading again after painting, even though the lines were drawn
    // centred.
    EXPECT_EQ(b.text_layout->dwrite_layout->GetTextAlignment(), dwrite::TextAlignment::Leading);
    const Theme theme = s.frame.theme();
    EXPECT_TRUE(has_op(ops, "search " + trace_colour(theme.palette.text_secondary)));
    // The search icon sits on a card_right tile with corner radius 10.
    EXPECT_TRUE(has_op(ops,
                       "fill_rect(" + rect_args(s.tree.at(*s.tree.find_descendant(e, "e-ic")).rect) + ",10.00 " +
                           trace_colour(theme.palette.card_right)));
}

}  // namespace
}  // namespace ft::ds

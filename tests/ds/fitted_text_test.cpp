/*
 * Checks how a name is cut to fit a box. split_tail picks the tail that is kept whole,
 * fit_with_ellipsis cuts the head with an ellipsis and sets the tail against the room's right
 * edge, and draw_fitted_text caches fitted results. Most tests install FixedText so every width is
 * exact; one uses the platform fonts and allows a pixel of difference. FittedNode lays a label out
 * wide and then narrows its box, which is the state draw_fitted_text sees. The cache is shared, so
 * tests either compare its size before and after a draw or first fill it to its bound.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/ui/ds/elements/data_b.h"
#include "ds/layout_fixture.h"
#include "paint/fixture.h"

namespace ft::data_b {
namespace {

using namespace ds::testing;

// 14 px: 7 a character and 21 a line; fitted at a height of 19.5, 6.5 a character.
const text::Style kCustom = text::Style::custom(130, 130, 400);

// In every case the head followed by the tail rebuilds the text. The rules apply in order: a
// backslash splits just after the last one; otherwise a final upper-case drive label becomes the
// tail; otherwise the last dot past the start; otherwise the whole text is head.
TEST(FittedText, SplitRules) {
    struct Case {
        std::string_view text, head, tail;
    };
    const Case cases[] = {
        {"C:\\Users\\Work\\Downloads\\setup.msi", "C:\\Users\\Work\\Downloads\\", "setup.msi"},
        {"a\\b.txt (C:)", "a\\", "b.txt (C:)"},  // the backslash rule comes first
        {"Backup (D:)", "Backup", " (D:)"},  // a drive label
        {"Backup (d:)", "Backup (d:)", ""},  // a lower-case letter is no drive label
        {"Disk.v2 (d:)", "Disk", ".v2 (d:)"},  // ... so the dot decides
        {" (D:)", " (D:)", ""},  // a label needs six bytes
        {"archive.tar.gz", "archive.tar", ".gz"},  // the last dot
        {".bashrc", ".bashrc", ""},  // a leading dot only: no tail
        {".config.json", ".config", ".json"},
        {"README", "README", ""},
        {"\\\\\\", "\\\\\\", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const auto [head, tail] = split_tail(c.text);
        EXPECT_EQ(head, c.head) << c.text;
        EXPECT_EQ(tail, c.tail) << c.text;
    }
}

// At 6.5 a character, the drive label's five-character tail is 32.5 wide, so the shift is 60 -
// 32.5 = 27.5. A room of 50 is narrower than the 58.5-wide tail, so the tail itself is cut at
// shift 0. With no tail, the empty tail sits at the edge, so the shift equals the room.
TEST(FittedText, TheTailEndsAtTheRightEdgeOrStandsAlone) {
    FixedText text;
    struct Case {
        const char* what;
        std::string_view text;
        float room;
        float shift;
        bool head_cut, tail_cut;
    };
    const Case cases[] = {
        // Tail "setup.msi" 58.5 wide; 71.5 left beside it for the cut head.
        {"path", "C:\\Users\\Work\\Downloads\\setup.msi", 130, 71.5f, true, false},
        {"the ellipsis does not fit beside the tail", "C:\\Users\\Work\\Downloads\\setup.msi", 50, 0, false, true},
        {"no tail: the head is cut alone", "READMEFILEISLONG", 30, 30, true, false},
        {"drive label", "A very long backup volume (D:)", 60, 27.5f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = fit_with_ellipsis(c.text, kCustom, c.room, 19.5f);
        ASSERT_TRUE(r);
        EXPECT_FLOAT_EQ(r->shift, c.shift);
        EXPECT_EQ(r->head_layout.fitted, c.head_cut);
        EXPECT_EQ(r->tail_layout.fitted, c.tail_cut);
        // At shift 0 no head is placed before the tail, so the edge check is skipped.
        if (c.shift > 0) {
            EXPECT_FLOAT_EQ(r->shift + r->tail_layout.width, c.room) << "the tail ends at the room's edge";
        }
    }
    // A text that cannot be laid out gives no result.
    EXPECT_FALSE(fit_with_ellipsis("bad\x7F\\name", kCustom, 50, 19.5f));
}

// A node laid out with its text, then given a layout box `room` wide.
struct FittedNode {
    ds::Tree tree;
    std::uint32_t node;
    FittedNode(std::string text, float room) {
        ds::Node n = label("");
        n.text = ds::NodeText{ds::NodeText::Owned{std::move(text)}};
        n.layout.text_style = kCustom;
        node = tree.push_node(0, std::move(n));
        // The node is laid out 1000 wide so the text is measured uncut. The box width set
        // afterwards then differs from the text_layout's width, and drawing compares the two.
        layout::layout_tree(tree, ds::Environment{}, 1000, 100);
        tree.nodes[node].layout_rect.w = room;
    }
};

TEST(FittedText, DrawsUnchangedWithinTolerance) {
    for (auto [over, fits] : {std::pair{0.4f, true}, {0.6f, false}}) {
        FixedText text;
        FittedNode f("C:\\Users\\setup.msi", 0);
        f.tree.nodes[f.node].layout_rect.w = f.tree.nodes[f.node].text_layout->width - over;
        TracePainter t;
        const auto before = detail::fit_cache_size();
        draw_fitted_text(t.p, f.tree, f.node, ds::Color::hex(0), 0);
        EXPECT_EQ(detail::fit_cache_size() == before, fits) << over;
    }
}

TEST(FittedText, TheCacheIsEmptiedAtItsBound) {
    FixedText text;
    TracePainter t;
    // Each name is at least 20 characters, so at least 140 wide; none fits in 40, and each draw
    // adds an entry. The assertion ends the loop if draws stop adding entries.
    for (std::size_t i = 0; detail::fit_cache_size() < kFitCacheLimit; ++i) {
        FittedNode f("C:\\folder\\file " + std::to_string(i) + ".txt", 40);
        draw_fitted_text(t.p, f.tree, f.node, ds::Color::hex(0), 0);
        ASSERT_LT(i, 2 * kFitCacheLimit);
    }
    FittedNode again("C:\\folder\\file 0.txt", 40);  // already cached: no change
    draw_fitted_text(t.p, again.tree, again.node, ds::Color::hex(0), 0);
    EXPECT_EQ(detail::fit_cache_size(), kFitCacheLimit);
    // A new name arriving at the bound empties the cache before its own fit is stored.
    FittedNode fresh("C:\\folder\\another.txt", 40);
    draw_fitted_text(t.p, fresh.tree, fresh.node, ds::Color::hex(0), 0);
    EXPECT_EQ(detail::fit_cache_size(), 1u);
}

// No FixedText is installed, so the platform text back end measures the glyphs.
TEST(FittedText, WithRealFontsTheTailEndsAtTheRoomsRightEdge) {
    const auto r = fit_with_ellipsis("C:\\Users\\Work\\Downloads\\setup.msi", kCustom, 120, 17);
    ASSERT_TRUE(r);
    ASSERT_GT(r->shift, 0);
    const auto tail = r->tail_layout.draw_runs();
    ASSERT_TRUE(tail && !tail->empty());
    EXPECT_NEAR(r->shift + tail->back().end_x, 120, 1.0f);
    const auto head = r->head_layout.draw_runs();
    EXPECT_LE(head->back().end_x, r->shift + 0.5f);
    EXPECT_TRUE(r->head_layout.fitted);

    // Drawn: the head with its ellipsis, then the tail.
    FittedNode f("C:\\Users\\Work\\Downloads\\setup.msi", 120);
    TracePainter t;
    draw_fitted_text(t.p, f.tree, f.node, ds::Color::hex(0), 0);
    // One glyph run is drawn for each run of the head and of the tail in the direct call's fit.
    EXPECT_EQ(t.calls({"DrawGlyphRun"}).size(), head->size() + tail->size());
}

// File names are outside input.
TEST(FittedText, OutsideNamesGiveACleanResult) {
    const std::string cases[] = {
        "",
        "\\\\\\\\",
        std::string(10000, 'a') + ".txt",
        "C:\\" + std::string(10000, 'x'),
        "bad \xFF\xFE utf-8 \xC3\\tail \xE2\x82",
        "\xF0\x9F\x98\x80\\\xF0\x9F",
    };
    for (const std::string& name : cases) {
        SCOPED_TRACE(name.size());
        // For any room, NaN included, the shift stays finite and at most one past the larger of
        // the room and the head's width.
        for (float room : {0.0f, 1.0f, 80.0f, std::numeric_limits<float>::quiet_NaN()}) {
            const auto r = fit_with_ellipsis(name, kCustom, room, 17);
            ASSERT_TRUE(r);
            EXPECT_TRUE(std::isfinite(r->shift));
            EXPECT_LE(r->shift, std::max(std::isnan(room) ? 0.0f : room, r->head_layout.width) + 1);
        }
        ds::Tree t;
        ds::Node n = label("");
        n.text = ds::NodeText{ds::NodeText::Owned{name}};
        n.layout.wrap_text = true;
        const auto i = t.push_node(0, std::move(n));
        layout::layout_tree(t, ds::Environment{}, 200, 200);
        EXPECT_TRUE(std::isfinite(t.nodes[i].rect.w));
    }
}

}  // namespace
}  // namespace ft::data_b

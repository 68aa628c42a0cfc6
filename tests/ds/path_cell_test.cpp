// Path and wide cells: what the makers set, and the way containing painters draw a path cell.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/ui/ds/elements/data_b.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/registry.h"
#include "paint/fixture.h"

namespace ft::data_b {
namespace {

TEST(PathCell, FieldsOfBothMakers) {
    ds::Tree t;
    std::string path = "C:\\Program Files\\Ferntracker";
    // No width limit in practice: the largest float.
    const std::uint32_t cell = append_path_cell(t, 0, path, std::numeric_limits<float>::max());
    path[0] = 'D';  // the cell keeps its own copy
    const ds::Node& c = t.at(cell);
    EXPECT_EQ(c.tag, "c-path");
    EXPECT_EQ(c.parent, 0u);
    // The text is held as the Owned alternative of the node's text variant.
    EXPECT_EQ(std::get<ds::NodeText::Owned>(c.text.value).text, "C:\\Program Files\\Ferntracker");
    ASSERT_TRUE(c.role);
    EXPECT_EQ(c.role->control_type, static_cast<std::uint8_t>(ds::ControlType::Text));
    EXPECT_TRUE(c.role->patterns.empty());
    EXPECT_EQ(c.layout.width.kind, ds::SizeKind::Fit);
    EXPECT_EQ(c.layout.height.kind, ds::SizeKind::Fit);
    EXPECT_EQ(c.layout.min_width, 0);
    EXPECT_EQ(c.layout.max_width, std::numeric_limits<float>::max());
    EXPECT_EQ(c.layout.text_style, text::Style::custom(130, 130, 400));
    EXPECT_TRUE(c.tooltip_when_cut);
    EXPECT_EQ(c.layout.direction, ds::Direction::Row);
    EXPECT_EQ(c.layout.align, ds::Align::Start);
    EXPECT_FALSE(c.interaction);
    EXPECT_FALSE(c.no_uia);
    // The nested cell is the next node pushed, so its index is cell + 1; its max_width follows the
    // argument.
    EXPECT_EQ(append_path_cell(t, cell, "x", 10000), cell + 1);
    EXPECT_EQ(t.at(cell + 1).layout.max_width, 10000);

    // A wide cell fills the width, wraps its row with a gap of 10 and carries no role or text
    // style.
    const std::uint32_t wide = append_wide_cell(t, 0);
    const ds::Node& w = t.at(wide);
    EXPECT_EQ(w.tag, "c-wide");
    EXPECT_FALSE(w.role);
    EXPECT_EQ(w.layout.width.kind, ds::SizeKind::Fill);
    EXPECT_EQ(w.layout.height.kind, ds::SizeKind::Fit);
    EXPECT_EQ(w.layout.min_height, 0);
    EXPECT_TRUE(std::isinf(w.layout.max_width));
    EXPECT_EQ(w.layout.direction, ds::Direction::Row);
    EXPECT_TRUE(w.layout.wrap);
    EXPECT_EQ(w.layout.gap, 10);
    EXPECT_EQ(w.layout.align, ds::Align::Center);
    EXPECT_EQ(w.layout.justify, ds::Justify::Start);
    EXPECT_FALSE(w.layout.text_style);
    // It is appended as the root's last child.
    EXPECT_EQ(t.at(0).children.back(), wide);
}

// The glyph ids of each traced glyph run.
std::vector<std::size_t> glyph_counts(const std::vector<std::string>& runs) {
    std::vector<std::size_t> out;
    for (const std::string& r : runs) {
        // Counts comma-separated ids after "glyphs=", one more than the commas: "glyphs=4,7,9 "
        // gives 3.
        const std::size_t at = r.find("glyphs=") + 7;
        const std::string ids = r.substr(at, r.find(' ', at) - at);
        out.push_back(static_cast<std::size_t>(std::count(ids.begin(), ids.end(), ',')) + 1);
    }
    return out;
}

TEST(PathCell, DrawnWholeWithinHalfAPixelElseCutKeepingItsEnd) {
    struct Case {
        std::string_view path;
        float over;
        std::size_t kept;  // glyphs of the last run; 0: drawn whole
    };
    const Case cases[] = {
        {"C:\\Users\\Work\\Downloads\\setup.msi", 0.4f, 0}, {"C:\\Users\\Work\\Downloads\\setup.msi", 0.6f, 9},
        {"C:\\Users\\Work\\Downloads\\setup.msi", 80, 9},   {"Backup volume of the office (D:)", 40, 5},
        {"Quarterly numbers of every region.xlsx", 40, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.over));
        ds::Tree t;
        ds::Node& root = t.at(0);
        root.layout.direction = ds::Direction::Column;
        root.layout.padding = ds::Sides::all(16);
        const std::uint32_t cell = append_path_cell(t, 0, c.path, 10000);
        t.at(cell).layout.padding.top = 3;
        // The 900-wide surface leaves room for each path at its natural width before the box is
        // shrunk.
        layout::layout_tree(t, ds::Environment{}, 900, 200);
        ds::Node& n = t.at(cell);
        ASSERT_TRUE(n.text_layout);
        const float natural = n.text_layout->width;
        n.layout_rect.x += 0.3f;  // drawn from the unsnapped edge
        // Shrinks the drawing box by `over` below the text's natural width.
        n.layout_rect.w = natural - c.over;
        ds::testing::TracePainter tp;
        draw_path_cell(tp.p, t, cell, ds::Color::hex(0x202020));
        const auto runs = tp.calls({"DrawGlyphRun"});
        ASSERT_FALSE(runs.empty());
        // The uncut layout's run count; a cut draws more runs than this, and its last run holds
        // the kept end.
        const std::size_t whole = n.text_layout->draw_runs()->size();
        // The first run starts at the unsnapped left edge (glyphs sit on quarter pixels), its
        // baseline below the unsnapped top plus the top padding.
        const float x = std::stof(runs[0].substr(13)), y = std::stof(runs[0].substr(runs[0].find(',') + 1));
        EXPECT_NEAR(x, n.layout_rect.x, 0.25f);
        EXPECT_NEAR(y, n.layout_rect.y + 3 + n.text_layout->baseline, 0.5f);
        if (c.kept == 0) {
            EXPECT_EQ(runs.size(), whole);
        } else {
            EXPECT_GT(runs.size(), whole);
            EXPECT_EQ(glyph_counts(runs).back(), c.kept);
        }
    }
}

}  // namespace
}  // namespace ft::data_b

// The count row: number columns as wide as their widest text with the numbers ending at one x,
// its name, and its look with and without an interaction, pressed and in high contrast.
#include <gtest/gtest.h>

#include "core/i18n/message.h"
#include "core/ui/ds/elements/count_row.h"
#include "core/ui/ds/elements/look.h"
#include "ds/element_fixture.h"
#include "ds/element_scene.h"

namespace ft::ds {
namespace {

using testing::has_op;
using testing::rect_args;
using testing::Scene;

// The x at which each traced text of the ops ends (x + width).
std::vector<float> text_ends(const std::vector<std::string>& ops) {
    // Collects, in order, the right edge of every traced text op by reading its first three
    // numbers as x, y and width. For example, "text(10.00,4.00,35.50 …" gives 45.5. A field that
    // fails to parse stays 0.
    std::vector<float> out;
    for (const std::string& o : ops) {
        // An rfind starting at position 0 can only match at the front, so this keeps just the ops
        // that begin with "text(".
        if (o.rfind("text(", 0) != 0) continue;
        float x = 0, y = 0, w = 0;
        std::sscanf(o.c_str(), "text(%f,%f,%f", &x, &y, &w);
        out.push_back(x + w);
    }
    return out;
}

TEST(CountRow, ColumnsAsWideAsTheirWidestTextNumbersEndingAtOneX) {
    Scene s;
    // Both rows get every row's created and deleted values, so each column can be sized to the
    // widest text in it, here "1,284" against "37".
    const std::vector<std::string> created{"1,284", "37"}, deleted{"2", "5"};
    const std::uint32_t a = count_row::append(s.tree, 0, "C:\\Users\\alex\\Music", "1,284", "2", created, deleted);
    const std::uint32_t b = count_row::append(s.tree, 0, "D:\\Media", "37", "5", created, deleted);
    s.lay_out(900);
    const auto cell = [&](std::uint32_t row, std::size_t i) { return s.tree.at(row).children.at(i); };
    // The created cell (second child) has one width in both rows and its right edge at one x,
    // although the two numbers differ in length.
    EXPECT_EQ(s.tree.at(cell(a, 1)).rect.w, s.tree.at(cell(b, 1)).rect.w);
    EXPECT_FLOAT_EQ(s.tree.at(cell(a, 1)).rect.x + s.tree.at(cell(a, 1)).rect.w,
                    s.tree.at(cell(b, 1)).rect.x + s.tree.at(cell(b, 1)).rect.w);
    // Numbers narrower than the heading: the column is as wide as "Deleted".
    Scene h;
    // A lone fit node with the Deleted heading's message and this style, laid out in a scene of
    // its own, gives the width that the deleted cell (third child) must equal.
    Node heading;
    heading.text = NodeText{NodeText::Key{"tracked.counts.col_deleted.label", {}}};
    heading.layout.text_style = text::Style::custom(130, 120, 400);
    heading.layout.width = SizeSpec::fit();
    heading.layout.height = SizeSpec::fit();
    const std::uint32_t hn = h.tree.push_node(0, std::move(heading));
    h.lay_out(900);
    EXPECT_FLOAT_EQ(s.tree.at(cell(a, 2)).rect.w, h.tree.at(hn).rect.w);

    // Each row traces at least its name and its two numbers. The last two texts are the created
    // and deleted numbers, whose right ends must agree across rows within 0.01.
    const auto ea = text_ends(s.ops(a)), eb = text_ends(s.ops(b));
    ASSERT_EQ(ea.size(), eb.size());
    ASSERT_GE(ea.size(), 3u);
    EXPECT_NEAR(ea[ea.size() - 2], eb[eb.size() - 2], 0.01) << "created numbers end together";
    EXPECT_NEAR(ea.back(), eb.back(), 0.01) << "deleted numbers end together";

    const Node& row = s.tree.at(a);
    // The row's accessible name joins the folder with both labelled counts.
    EXPECT_EQ(row.interaction->group, 0u);
    EXPECT_EQ(i18n::resolve_text(*row.name), "C:\\Users\\alex\\Music: Created 1,284, Deleted 2");
}

TEST(CountRow, LookByStateInNormalAndHighContrast) {
    struct Case {
        bool contrast, interaction;
        std::uint16_t flags;
        bool background;
        bool dimmed;
        bool ring;
    };
    // Pointer inside or pressed shows the card background, and pressed also dims it and the text.
    // Disabled hides it, even when hovered. An inert row shows none of it, even when hovered and
    // focused. Only visible focus draws the ring. In high contrast, pressing fills with highlight
    // and nothing is dimmed.
    const Case cases[] = {
        {false, true, 0, false, false, false},
        {false, true, flags::POINTER_INSIDE, true, false, false},
        {false, true, flags::PRESSED, true, true, false},
        {false, true, flags::HOVER | flags::DISABLED, false, false, false},
        {false, false, flags::HOVER | flags::FOCUS | flags::FOCUS_VISIBLE, false, false, false},
        {false, true, flags::FOCUS | flags::FOCUS_VISIBLE, false, false, true},
        {true, true, flags::PRESSED, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.flags) + (c.contrast ? " hc" : "") + (c.interaction ? "" : " inert"));
        Scene s(false, c.contrast);
        const std::uint32_t r = count_row::build(s.tree, 0, {});
        // Resetting interaction makes the row inert, which the expected text colour below turns
        // into the secondary one.
        if (!c.interaction) s.tree.at(r).interaction.reset();
        s.tree.at(r).flags = c.flags;
        s.lay_out(900);
        const Theme t = s.frame.theme();
        const auto ops = s.ops(r);
        // Scales each colour channel by 0.92 and rounds, keeping alpha first as Color takes it: a
        // channel of 200 becomes 184.
        const auto dim = [](Color x) {
            return Color{x.alpha, static_cast<std::uint8_t>(std::lround(x.r * 0.92)),
                         static_cast<std::uint8_t>(std::lround(x.g * 0.92)),
                         static_cast<std::uint8_t>(std::lround(x.b * 0.92))};
        };
        Color bg = c.contrast ? t.highlight : t.palette.card_hover;
        Color text = c.contrast ? (c.background ? t.highlight_text : t.button_text)
            : !c.interaction    ? t.palette.text_secondary
                                : t.palette.text_primary;
        if (c.dimmed) bg = dim(bg), text = dim(text);
        // The background is a fill of the row's own rect with radius 8, present only where the
        // case expects it.
        EXPECT_EQ(has_op(ops, "fill_rect(" + rect_args(s.tree.at(r).rect) + ",8.00 " + trace_colour(bg)), c.background);
        long texts = 0;
        // Counts the text ops drawn in the expected colour; each bool adds 0 or 1.
        for (const std::string& o : ops)
            texts += o.rfind("text(", 0) == 0 && o.find(trace_colour(text)) != std::string::npos;
        EXPECT_GE(texts, 3);
        // The focus ring is a stroke of the row's rect with radius 8 and width 2.
        EXPECT_EQ(has_op(ops, "stroke_rect(" + rect_args(s.tree.at(r).rect) + ",8.00,2.00"), c.ring);
    }
}

}  // namespace
}  // namespace ft::ds
